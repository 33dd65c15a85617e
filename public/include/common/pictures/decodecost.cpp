#include "decodecost.h"

#include <algorithm>

namespace {

// A walk over one block by one scan: a Huffman-coded scan's is its share of
// the loop (the data is priced apart, a run of zeros is one code); an
// arithmetic-coded block is worked out decision by decision, data or none,
// a few decisions for each coefficient of the scan's band up to the last
// one set (which any block may set: priced as the band, at what the slower
// cores pay, so that a picture of a byte a block whose every coefficient
// is worked out costs more than a camera's picture at a row's size).
constexpr qint64 kVisit[] = {10, 10, 32, 32};
constexpr qint64 kArithmeticCoefficient = 20;
// A byte of coded data, decoded.
constexpr qint64 kCodedByte[] = {10, 150, 150, 300};
// A pixel at the DCT's scale: inverse transform, colours, scaling.
constexpr qint64 kDecodedPixel = 6;
// A byte a PNG's rows inflate, its filter undone; a pixel taken on:
// expanded to four bytes (a palette's or transparency's look-up, low bit
// depths unpacked), put into its row (an interlaced pass's a few pixels
// apart) and scaled.
constexpr qint64 kInflatedByte = 5;
constexpr qint64 kPngPixel = 10;
constexpr qint64 kInterlacedPixel = 20;
// A row asked of the library (in each pass, whether the row is in it or
// not); a byte of the file read (chunks, their checks).
constexpr qint64 kPngRow = 40;
constexpr qint64 kPngFileByte = 1;
// A byte of memory held, mapped at its first write (a page fault in a
// virtual machine costs about 11 us) and cleared.
constexpr qint64 kHeldByte = 3;

} // namespace

qint64 DecodeCost::Jpeg(Coding coding, qint64 blocks, qint64 coefficients, qint64 codedBytes, qint64 decodedPixels,
                        qint64 heldBytes)
{
    const bool arithmetic = coding == Arithmetic || coding == ProgressiveArithmetic;
    const qint64 walk = blocks * kVisit[coding] + (arithmetic ? coefficients * kArithmeticCoefficient : 0);
    return std::max(walk, codedBytes * kCodedByte[coding]) + decodedPixels * kDecodedPixel + heldBytes * kHeldByte;
}

qint64 DecodeCost::Png(qint64 inflatedBytes, qint64 sourcePixels, bool interlaced, qint64 heldBytes)
{
    return inflatedBytes * kInflatedByte + sourcePixels * (interlaced ? kInterlacedPixel : kPngPixel)
        + heldBytes * kHeldByte;
}

qint64 DecodeCost::PngCalls(qint64 rows, qint64 fileBytes)
{
    return rows * kPngRow + fileBytes * kPngFileByte;
}

int DecodeCost::DctScale(const QSize& source, const QSize& target)
{
    if (!target.isValid() || target.isEmpty())
        return 8;
    int num = 1;
    for (; num < 8; ++num) {
        if ((qint64(source.width()) * num + 7) / 8 >= target.width()
            && (qint64(source.height()) * num + 7) / 8 >= target.height())
            break;
    }
    return num;
}

qint64 DecodeCost::CameraPicture(const QSize& target)
{
    const QSize camera(4096, 3072);
    const int num = DctScale(camera, target);
    const qint64 decoded = (qint64(camera.width()) * num + 7) / 8 * ((qint64(camera.height()) * num + 7) / 8);
    // Decoded in one scan, it holds the picture at that scale and little else.
    return Jpeg(Huffman, 3 * kCameraPixels / 64, 3 * kCameraPixels, kCameraPixels / 2, decoded, 4 * decoded);
}
