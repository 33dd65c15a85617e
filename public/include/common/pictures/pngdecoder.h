#pragma once

// PngDecoder: a PNG decoded by libpng within bounds that the library
// enforces: the memory any chunk may take, ancillary chunks (text,
// profiles) skipped unread, not inflated. The size is the header libpng
// read (past kMaxSide too large), and the pixel data libpng reads is
// counted as it reads it: more than the rows can need at deflate's worst is
// a broken picture, refused before the rest is inflated. The
// rows are read one at a time; a picture shown smaller is shrunk as they
// come (RowScaler), so that a thumbnail never holds the whole picture. What
// it pays is counted row by row of every pass, as each row is inflated and
// expanded (DecodeAccount), and so is the time, at every row and every
// run of reads. The memory
// held is the decode's share of DecodeBudget. Any thread, one decode a call.

#include "decodecost.h"
#include "safeimagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

class DecodeAccount;

class PngDecoder
{
public:
    // scaledSize invalid or empty: the picture whole.
    static SafeImageReader::Result Decode(const QByteArray& data, const QSize& scaledSize, DecodeAccount& account,
                                          QImage* image);
    // What decoding data at scaledSize takes, from the header alone; Decoded
    // when it is within the bounds so far, else the refusal (plan->size is
    // the picture's whenever the header was read).
    static SafeImageReader::Result Plan(const QByteArray& data, const QSize& scaledSize, DecodeAccount& account,
                                        DecodeCost::Plan* plan);
};
