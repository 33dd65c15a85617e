#pragma once

// JpegDecoder: a JPEG decoded by libjpeg(-turbo) within bounds that the
// library itself enforces. The memory it may take for a picture whose scans
// each bring part of it (progressive, or components in scans of their own,
// where every coefficient of the picture is kept until the last scan) is
// its share of DecodeBudget, set as the library's limit: with no backing
// store, the library fails rather than allocate past it. The time is the
// DecodeClock, asked by the library's progress monitor between rows and
// passes. A picture shown smaller is decoded smaller by the DCT's own
// scaling, then shrunk a few rows at a time. Any thread, one decode a call.

#include "safeimagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

class DecodeClock;

class JpegDecoder
{
public:
    // scaledSize invalid or empty: the picture whole. quality below 50 is
    // quicker and rougher.
    static SafeImageReader::Result Decode(const QByteArray& data, const QSize& scaledSize, int quality,
                                          const DecodeClock& clock, QImage* image);
};
