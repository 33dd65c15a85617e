#pragma once

// DecodeCost: what decoding a picture costs the CPU, worked out from what
// the decoders read with libjpeg and libpng themselves (the frame and scans
// libjpeg takes, the header and data chunks libpng takes), in units of about
// a nanosecond of one desktop core. A JPEG's work is the larger of its
// scans' walks over the picture's blocks and its coded data, each priced by
// its coding (arithmetic coding and progressive scans cost several times
// sequential Huffman coding; an arithmetic-coded walk by the coefficients
// of its scans' bands, which its decoder works out one by one whatever few
// bytes they take), plus the pixels decoded at the DCT's scale; a
// PNG's, the bytes its rows inflate in all passes, its pixels expanded and
// the calls it makes. A decoder counts what it pays at the same prices as
// it pays it (DecodeAccount). The
// memory a decode holds costs too: the system maps it page by page as the
// decoder first writes it (the coefficients of a progressive picture are
// all cleared before its first scan). The same
// prices say what a camera's largest picture costs shown at the same size:
// a decode that costs more is a large one (its own lane, DecodeBudget's
// oversized places), one that costs no more is a usual one, whatever its
// size in pixels. Pure functions, any thread.

#include <QSize>
#include <QtGlobal>

class DecodeCost
{
public:
    enum Coding { Huffman, ProgressiveHuffman, Arithmetic, ProgressiveArithmetic };

    // What a decode takes, worked out by its decoder from the header the
    // library read, before anything is decoded.
    struct Plan
    {
        QSize size;     // of the picture
        QSize target;   // what the caller gets
        qint64 bytes = 0; // the memory the decode holds at most
        qint64 work = 0;  // its cost, its scans taken as encoders write them
        bool large = false; // costs more than a camera's largest picture shown at target
    };

    // A camera's largest picture: 4096 x 3072, every component at full
    // resolution, sequential Huffman coding at 4 bits a pixel (a camera's
    // best quality).
    static constexpr qint64 kCameraPixels = 4096 * 3072;
    // The walks over all of a picture's blocks that an encoder's scans make
    // at most (libjpeg's progressive script: 4.7 to 6; other scripts a few
    // more): a JPEG whose scans walk them more often is refused when its
    // scan past that starts, before it is decoded.
    static constexpr int kMostPasses = 16;
    // The walks a progressive JPEG's scans are taken to make before they
    // are read, and the coefficients of a block their bands cover in all
    // (libjpeg's script: 128 to 191).
    static constexpr int kUsualPasses = 6;
    static constexpr int kUsualProgressiveCoefficients = 3 * 64;

    // A JPEG of that coding whose scans visit blocks blocks in all, and in
    // them coefficients (each block's scan's band), with codedBytes of
    // data, decoded to decodedPixels at the DCT's scale, holding heldBytes
    // of memory.
    static qint64 Jpeg(Coding coding, qint64 blocks, qint64 coefficients, qint64 codedBytes, qint64 decodedPixels,
                       qint64 heldBytes);
    // A PNG whose rows inflate to inflatedBytes in all passes, of
    // sourcePixels (interlaced: each put in its row a pass at a time),
    // holding heldBytes of memory.
    static qint64 Png(qint64 inflatedBytes, qint64 sourcePixels, bool interlaced, qint64 heldBytes);
    // That many rows asked of libpng and bytes of the file read.
    static qint64 PngCalls(qint64 rows, qint64 fileBytes);
    // A camera's largest picture decoded for target (invalid: whole), at the
    // DCT scale that target takes.
    static qint64 CameraPicture(const QSize& target);
    // More than a camera's largest picture shown at target costs.
    static bool Large(qint64 work, const QSize& target) { return work > CameraPicture(target); }
    // The smallest of the DCT's scales (n/8) at which source is no smaller
    // than target on either axis; 8 for an invalid target.
    static int DctScale(const QSize& source, const QSize& target);
};
