#pragma once

// JpegDecoder: a JPEG decoded by libjpeg(-turbo) within bounds that the
// library itself enforces. Everything about the file is what libjpeg reads:
// its frame, its segments and its scans. Each scan is counted when libjpeg
// starts it, before its data is decoded: the blocks the scans walk in all
// stay within DecodeCost::kMostPasses walks of the picture's, or the
// picture is refused there. The memory it may take for a picture whose scans
// each bring part of it (progressive, or components in scans of their own,
// where every coefficient of the picture is kept until the last scan) is
// its share of DecodeBudget, set as the library's limit: with no backing
// store, the library fails rather than allocate past it. The time is the
// DecodeClock, asked by the library's progress monitor between rows and
// passes. What it pays is counted as it pays it (DecodeAccount): each
// scan's walk as it starts, the bytes as they are read, the rows as they
// come. A picture shown smaller is decoded smaller by the DCT's own
// scaling, then shrunk a few rows at a time. Any thread, one decode a call.

#include "decodecost.h"
#include "safeimagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

class DecodeAccount;

class JpegDecoder
{
public:
    // scaledSize invalid or empty: the picture whole. quality below 50 is
    // quicker and rougher.
    static SafeImageReader::Result Decode(const QByteArray& data, const QSize& scaledSize, int quality,
                                          DecodeAccount& account, QImage* image);
    // What decoding data at scaledSize takes, from the header alone; Decoded
    // when it is within the bounds so far, else the refusal (plan->size is
    // the picture's whenever the frame header was read).
    static SafeImageReader::Result Plan(const QByteArray& data, const QSize& scaledSize, DecodeAccount& account,
                                        DecodeCost::Plan* plan);
};
