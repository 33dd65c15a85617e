/*
 * Turns picture bytes into a QImage, or into a plan of what that would cost. The reading overloads
 * lead to the anonymous Decode, which tells the format by signature, opens a DecodeAccount for the
 * call, runs PngDecoder or JpegDecoder and checks what comes back. The size and cost queries go
 * through PlanOf, which asks the same decoders for a plan and yields no pixels. A refusal is a
 * null image, with the reason in result when the caller gave one. Calls share one piece of state
 * here, the atomic time limit, loaded as an account is created.
 */
#include "safeimagereader.h"

#include "guithreadcheck.h"

#include "decodeaccount.h"
#include "decodebudget.h"
#include "decodeclock.h"
#include "decodecost.h"
#include "jpegdecoder.h"
#include "pngdecoder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <new>

// The limit is written twice, in MiB in the header and in bytes in DecodeBudget: 352 * 1024 * 1024
// = 369098752. Changing one without the other stops the build.
static_assert(DecodeBudget::kTotalBytes == qint64(SafeImageReader::kDecodeBudgetMiB) * 1024 * 1024,
              "one budget");

namespace {

// Atomic because decodes on several threads load it while SetDecodeLimitMs may store it. A decode
// under way keeps the value its account was given.
std::atomic<int> g_decodeLimitMs{SafeImageReader::kMaxDecodeMs};

enum class Kind { None, Png, Jpeg };

// Told from the first bytes only; everything after them is the decoder's to read.
Kind KindOf(const QByteArray& data)
{
    // The lengths are given by hand and the literals wrapped without a copy. Data shorter than a
    // signature, empty data included, does not match and ends as None.
    if (data.startsWith(QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8)))
        return Kind::Png;
    if (data.startsWith(QByteArray::fromRawData("\xff\xd8\xff", 3)))
        return Kind::Jpeg;
    return Kind::None;
}

// Both ends count: a side of 8192 passes, 8193 and 0 do not, nor does a default QSize, whose sides
// are -1.
bool WithinBound(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= SafeImageReader::kMaxSide
        && size.height() <= SafeImageReader::kMaxSide;
}

bool Scaling(const QSize& scaledSize)
{
    // QSize calls 0 x 50 valid, so it is isEmpty that makes a zero side mean the whole picture.
    return scaledSize.isValid() && !scaledSize.isEmpty();
}

// What the decoder makes of the header: the plan of a decode at scaledSize.
SafeImageReader::Result PlanOf(const QByteArray& data, const QSize& scaledSize, DecodeCost::Plan* plan)
{
    // No lane and no group: planning is held to the time limit but charged to no receiver's page.
    DecodeAccount account(g_decodeLimitMs.load(), SafeImageReader::AnyLane, scaledSize, nullptr);
    switch (KindOf(data)) {
    case Kind::Png:
        return PngDecoder::Plan(data, scaledSize, account, plan);
    case Kind::Jpeg:
        return JpegDecoder::Plan(data, scaledSize, account, plan);
    case Kind::None:
        break;
    }
    return SafeImageReader::NotAnImage;
}

QImage Decode(const QByteArray& data, const QSize& scaledSize, SafeImageReader::Result* result,
             const SafeImageReader::Terms& terms)
{
    using R = SafeImageReader;
    const auto refuse = [result](R::Result r) {
        if (result)
            *result = r;
        return QImage();
    };
    const Kind kind = KindOf(data);
    if (kind == Kind::None)
        return refuse(R::NotAnImage);
    // Just the size asked for is tested here, before an account exists; the picture's own size is
    // the decoder's to judge.
    if (Scaling(scaledSize) && !WithinBound(scaledSize))
        return refuse(R::TooLarge);
    // An empty size becomes the invalid one, so below scaled.isValid() means exactly that a size
    // was asked for.
    const QSize scaled = Scaling(scaledSize) ? scaledSize : QSize();
    DecodeAccount account(g_decodeLimitMs.load(), terms.lane, scaled, terms.group);
    // Work for a receiver that has gone is not started.
    R::Result got = terms.group ? account.check() : R::Decoded;
    // Without a group, got is Decoded merely to pass this test; no picture exists yet.
    if (got != R::Decoded)
        return refuse(got);
    QImage image;
    try {
        got = kind == Kind::Png ? PngDecoder::Decode(data, scaled, account, &image)
                                : JpegDecoder::Decode(data, scaled, terms.quality, account, &image);
    } catch (const std::bad_alloc&) {
        got = R::Broken;
    }
    // A caller told Decoded may rely on the size: asked for 320 x 180, a picture of 320 x 179 is
    // Broken. For a whole picture there is no size to compare, so null is the one test.
    if (got == R::Decoded && (image.isNull() || (scaled.isValid() && image.size() != scaled)))
        got = R::Broken;
    if (got != R::Decoded)
        return refuse(got);
    if (result)
        *result = R::Decoded;
    return image;
}

// The file's bytes, or false when it cannot be read or is longer than any picture.
bool ReadAll(QIODevice* device, QByteArray* data)
{
    if (!device || !device->isReadable())
        return false;
    // One byte more than the limit is asked for, so a longer source shows itself by filling it,
    // without its length being known beforehand. A read that yields nothing passes, and Decode
    // then refuses the empty data as NotAnImage.
    try {
        *data = device->read(SafeImageReader::kMaxFileBytes + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return data->size() <= SafeImageReader::kMaxFileBytes;
}

} // namespace

void SafeImageReader::SetDecodeLimitMs(int ms)
{
    g_decodeLimitMs = ms;
}

namespace {

SafeImageReader::Terms WithQuality(int quality)
{
    // Lane and group keep their defaults, so a read by quality alone skips the check for a lost
    // receiver in Decode.
    SafeImageReader::Terms terms;
    terms.quality = quality;
    return terms;
}

} // namespace

QImage SafeImageReader::read(const QByteArray& data, const QSize& scaledSize, Result* result, int quality)
{
    return Decode(data, scaledSize, result, WithQuality(quality));
}

QImage SafeImageReader::read(const QByteArray& data, const QSize& scaledSize, const Terms& terms, Result* result)
{
    return Decode(data, scaledSize, result, terms);
}

namespace {

QImage DecodeDevice(QIODevice* device, const QSize& scaledSize, SafeImageReader::Result* result,
                    const SafeImageReader::Terms& terms)
{
    QByteArray data;
    if (!ReadAll(device, &data)) {
        // ReadAll gives no reason, so the device is asked again: one that is still readable is
        // reported as TooLarge, a null or unreadable one as NotAnImage.
        if (result)
            *result = device && device->isReadable() ? SafeImageReader::TooLarge : SafeImageReader::NotAnImage;
        return QImage();
    }
    return Decode(data, scaledSize, result, terms);
}

QImage DecodeFile(const QString& path, const QSize& scaledSize, SafeImageReader::Result* result,
                  const SafeImageReader::Terms& terms)
{
    // A file's pictures come from cameras and the service, of any size: the
    // disk read and the decode wait off the GUI thread.
    TavloAssertOffGuiThread("SafeImageReader::readFile");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (result)
            *result = SafeImageReader::NotAnImage;
        return QImage();
    }
    return DecodeDevice(&file, scaledSize, result, terms);
}

} // namespace

QImage SafeImageReader::read(QIODevice* device, const QSize& scaledSize, Result* result, int quality)
{
    return DecodeDevice(device, scaledSize, result, WithQuality(quality));
}

QImage SafeImageReader::readFile(const QString& path, const QSize& scaledSize, Result* result, int quality)
{
    return DecodeFile(path, scaledSize, result, WithQuality(quality));
}

QImage SafeImageReader::readFile(const QString& path, const QSize& scaledSize, const Terms& terms, Result* result)
{
    return DecodeFile(path, scaledSize, result, terms);
}

bool SafeImageReader::isLarge(const QByteArray& data, const QSize& scaledSize)
{
    TavloAssertOffGuiThread("SafeImageReader::isLarge");
    bool large = false;
    planShare(data, scaledSize, &large);
    return large;
}

// large must not be null: it is written before the header is looked at, so it is false whenever -1
// is returned.
double SafeImageReader::planShare(const QByteArray& data, const QSize& scaledSize, bool* large)
{
    TavloAssertOffGuiThread("SafeImageReader::planShare");
    DecodeCost::Plan plan;
    *large = false;
    if (PlanOf(data, Scaling(scaledSize) ? scaledSize : QSize(), &plan) != Decoded)
        return -1;
    *large = plan.large || plan.bytes > DecodeBudget::kUsualBytes;
    // Divided as doubles to keep the fraction: 0.5 is half the work of a camera's picture at the
    // planned target, 2.0 twice it.
    return double(plan.work) / double(DecodeCost::CameraPicture(plan.target));
}

QSize SafeImageReader::boundedSize(const QByteArray& data)
{
    DecodeCost::Plan plan;
    // The result is not looked at; the size left in the plan decides alone.
    PlanOf(data, QSize(), &plan);
    return WithinBound(plan.size) ? plan.size : QSize();
}

QSize SafeImageReader::boundedSize(const QString& path)
{
    // Up to a megabyte of a file on any disk: off the GUI thread, as readFile.
    TavloAssertOffGuiThread("SafeImageReader::boundedSize");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // A JPEG frame header comes after its metadata, which no camera makes this long.
    return boundedSize(file.read(1024 * 1024));
}
