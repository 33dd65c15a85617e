#pragma once

// HostilePictures: pictures that a broken or hostile camera or server may
// send, made in a few kilobytes to megabytes: sizes far beyond any camera's,
// formats that wrap other pictures, and compressed streams that inflate to
// gigabytes. The simulator serves them; the reader's tests decode them.
// Pure functions, any thread.

#include <QByteArray>

class HostilePictures
{
public:
    // A black PNG of any size, all zero, so that it compresses about a
    // thousand times: grey of 1, 2, 4 or 8 bits per pixel, or of another
    // colour type of 8 bits per sample (6: transparent RGBA).
    static QByteArray blackPng(quint32 width, quint32 height, int depth = 1, int colourType = 0);
    // A side x side 8-bit grey PNG whose pixel data is compressedBytes long
    // and inflates to about a thousand times that.
    static QByteArray inflatingPng(quint32 side, int compressedBytes);
    // A side x side black PNG with that many compressed text chunks of
    // compressedBytes each, every one inflating to about a thousand times that.
    static QByteArray textInflatingPng(quint32 side, int chunks, int compressedBytes);
    // An icon file whose directory names one side x side picture, which is the PNG given.
    static QByteArray icoWrapping(const QByteArray& png, int side);
    // A compressed SVG file (gzip) of compressedBytes that inflates to about
    // a thousand times that.
    static QByteArray inflatingSvgz(int compressedBytes);
    // A sequential (baseline) grey JPEG of side x side with 3 (YCbCr) or 4
    // (CMYK) components at full resolution, each component in a scan of its
    // own, as any encoder may write: a decoder keeps every coefficient of the
    // picture until the last scan (384 and 512 MiB at 8192). About 32 bytes
    // a 1000 pixels of each component.
    static QByteArray scanPerComponentJpeg(int side, int components);
    // A progressive grey JPEG of side x side: its first scan (about 16 bytes
    // a 1000 pixels) is all a decoder reads for long; the later scan is a
    // few bytes, yet every block of the picture is worked again after it.
    static QByteArray progressiveGreyJpeg(int side);
    // A progressive grey JPEG of side x side whose every scan after the
    // first walks all the picture's blocks again: scans in all, each a few
    // bytes.
    static QByteArray manyScanJpeg(int side, int scans);
    static QByteArray manyScanJpeg(int width, int height, int scans);
    // A progressive grey JPEG of side x side, arithmetic-coded, with no
    // coded data at all (about 200 bytes): a decoder works out every block
    // of it from nothing, and keeps every coefficient meanwhile.
    static QByteArray arithmeticJpeg(int side);
    // A black transparent (RGBA) PNG of side x side whose every row names
    // filter (0 to 4; 4: Paeth, the slowest to undo), Adam7-interlaced or
    // not: about a thousand times smaller than its pixels.
    static QByteArray filteredRgbaPng(quint32 side, int filter, bool interlaced);
    // A black grey side x side PNG whose pixel data comes after emptyChunks
    // empty data chunks.
    static QByteArray emptyChunksPng(quint32 side, int emptyChunks);
    // The JPEG given with an application segment right after its frame
    // header whose length field reads length (0 or 1: shorter than the field
    // itself, so nothing to skip; a decoder reads on from the next byte).
    static QByteArray shortSegmentJpeg(const QByteArray& jpeg, int length);

private:
    // A deflate stream without zlib's frame: one literal zero, then matches
    // of 258 zeros at two bits each for compressedBytes bytes.
    static QByteArray zeroDeflate(int compressedBytes);
    static QByteArray pngChunk(const char* type, const QByteArray& data);
    static QByteArray pngHeader(quint32 width, quint32 height, int depth, int colourType = 0);
    static QByteArray jpegSegment(int marker, const QByteArray& data);
};
