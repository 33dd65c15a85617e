#pragma once

// PngDecoder: a PNG decoded by libpng within bounds that the library
// enforces: the size of the picture (kMaxSide), the memory any chunk may
// take, ancillary chunks (text, profiles) skipped unread, not inflated. The
// rows are read one at a time; a picture shown smaller is shrunk as they
// come (RowScaler), so that a thumbnail never holds the whole picture. The
// time is the DecodeClock, asked at every row and every read. The memory
// held is the decode's share of DecodeBudget. Any thread, one decode a call.

#include "safeimagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

class DecodeClock;

class PngDecoder
{
public:
    // scaledSize invalid or empty: the picture whole.
    static SafeImageReader::Result Decode(const QByteArray& data, const QSize& scaledSize, const DecodeClock& clock,
                                          QImage* image);
};
