#include "safeimagereader.h"

#include "guithreadcheck.h"

#include "decodebudget.h"
#include "decodeclock.h"
#include "jpegdecoder.h"
#include "pngdecoder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

static_assert(DecodeBudget::kTotalBytes == qint64(SafeImageReader::kDecodeBudgetMiB) * 1024 * 1024,
              "one budget");

namespace {

std::atomic<int> g_decodeLimitMs{SafeImageReader::kMaxDecodeMs};

enum class Kind { None, Png, Jpeg };

// What a decode may cost, against the largest picture a camera makes in 32
// bits, at any size it is shown at (all of a picture is decoded before it is
// shrunk): pixels gone through in every pass or scan, counted in bytes.
constexpr qint64 kCameraBytes = DecodeBudget::kOversizedPixels * 4;
constexpr qint64 kMostWorkBytes = 2 * kCameraBytes;
// An arithmetic-coded block costs a decoder about as much as this many of a
// Huffman-coded one; no camera codes so.
constexpr qint64 kArithmeticWeight = 8;

struct Header
{
    Kind kind = Kind::None;
    QSize size;
    bool dataTooLong = false; // more compressed data than the pixels can need
    bool tooCostly = false;   // a layout far costlier to decode than any camera's picture
};

quint32 Be32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

int Be16(const uchar* p)
{
    return int(p[0]) << 8 | int(p[1]);
}

bool WithinBound(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= SafeImageReader::kMaxSide
        && size.height() <= SafeImageReader::kMaxSide;
}

// The signature, the header chunk, and the length of the compressed pixel
// data against what the pixels can need (deflate's stored blocks are the
// longest a real encoder writes): a quick refusal before the decoder starts.
void ParsePng(const QByteArray& data, Header* h, bool sizeOnly)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 n = data.size();
    if (n < 33 || Be32(p + 12) != 0x49484452u) // "IHDR"
        return;
    const quint32 w = Be32(p + 16), ht = Be32(p + 20);
    const int depth = p[24], colour = p[25];
    if (w == 0 || ht == 0 || w > 0x7fffffffu || ht > 0x7fffffffu)
        return;
    h->size = QSize(int(w), int(ht));
    if (!WithinBound(h->size) || sizeOnly)
        return;
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const qint64 rowBytes = (qint64(w) * channels * depth + 7) / 8;
    const qint64 raw = qint64(ht) * (1 + rowBytes);
    // Interlaced passes add a filter byte per row of each pass.
    const qint64 most = raw + raw / 64 + 8 * qint64(ht) + 1024;
    qint64 idat = 0;
    qint64 chunks = 0;
    for (qint64 at = 8; at + 12 <= n; ++chunks) {
        const qint64 length = Be32(p + at);
        const quint32 type = Be32(p + at + 4);
        if (type == 0x49444154u) // "IDAT"
            idat += length;
        if (type == 0x49454e44u) // "IEND"
            break;
        at += 12 + length;
    }
    h->dataTooLong = idat > most;
    // Every row is inflated and its filter undone, whatever size it is shown
    // at (interlaced or not, about alike).
    const qint64 work = raw;
    // Encoders write chunks of kilobytes; each one is a call and a check.
    const bool choppy = chunks > 256 + n / 1024;
    h->tooCostly = work > kMostWorkBytes || choppy;
}

// The frame header's size, read from the markers without decoding; unless
// sizeOnly, the scans too, skipping their coded data: every scan goes
// through the picture's blocks again.
void ParseJpeg(const QByteArray& data, Header* h, bool sizeOnly)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 n = data.size();
    qint64 at = 2;
    qint64 scans = 0;
    bool arithmetic = false;
    while (at + 1 < n) {
        if (p[at] != 0xff) {
            // Stray bytes between segments, and coded data: the decoder skips them too.
            const void* next = std::memchr(p + at, 0xff, size_t(n - at));
            if (!next)
                break;
            at = static_cast<const uchar*>(next) - p;
            continue;
        }
        const uchar marker = p[at + 1];
        at += 2;
        if (marker == 0xff) {
            --at; // fill byte
            continue;
        }
        if (marker == 0xd9)
            break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // a stuffed byte or a restart in coded data
        if (at + 2 > n)
            break;
        const int length = Be16(p + at);
        if (length < 2)
            break;
        if (marker == 0xda) {
            if (!h->size.isValid() || sizeOnly)
                break;
            ++scans;
        }
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame && at + 8 <= n && !h->size.isValid()) {
            h->size = QSize(Be16(p + at + 5), Be16(p + at + 3));
            arithmetic = marker >= 0xc9;
            if (sizeOnly)
                break;
        }
        at += length;
    }
    if (!h->size.isValid())
        return;
    const qint64 work = qint64(h->size.width()) * h->size.height() * 4 * qMax<qint64>(1, scans)
        * (arithmetic ? kArithmeticWeight : 1);
    h->tooCostly = work > kMostWorkBytes * 8;
}

Header Parse(const QByteArray& data, bool sizeOnly = false)
{
    Header h;
    if (data.startsWith(QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8))) {
        h.kind = Kind::Png;
        ParsePng(data, &h, sizeOnly);
    } else if (data.startsWith(QByteArray::fromRawData("\xff\xd8\xff", 3))) {
        h.kind = Kind::Jpeg;
        ParseJpeg(data, &h, sizeOnly);
    }
    return h;
}

QImage Decode(const QByteArray& data, const QSize& scaledSize, SafeImageReader::Result* result, int quality)
{
    using R = SafeImageReader;
    const DecodeClock clock(g_decodeLimitMs.load());
    const Header header = Parse(data);
    const auto refuse = [result](R::Result r) {
        if (result)
            *result = r;
        return QImage();
    };
    if (header.kind == Kind::None)
        return refuse(R::NotAnImage);
    if (!header.size.isValid() || header.size.isEmpty())
        return refuse(R::UnknownSize);
    if (!WithinBound(header.size))
        return refuse(R::TooLarge);
    if (header.dataTooLong)
        return refuse(R::Broken);
    if (header.tooCostly)
        return refuse(R::TooLarge);
    const bool scaling = scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != header.size;
    if (scaling && !WithinBound(scaledSize))
        return refuse(R::TooLarge);
    QImage image;
    R::Result got = R::Broken;
    try {
        got = header.kind == Kind::Png ? PngDecoder::Decode(data, scaling ? scaledSize : QSize(), clock, &image)
                                       : JpegDecoder::Decode(data, scaling ? scaledSize : QSize(), quality, clock, &image);
    } catch (const std::bad_alloc&) {
        got = R::Broken;
    }
    // The frame the decoder read must be the one the header named.
    const QSize expected = scaling ? scaledSize : header.size;
    if (got == R::Decoded && (image.isNull() || image.size() != expected))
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

QImage SafeImageReader::read(const QByteArray& data, const QSize& scaledSize, Result* result, int quality)
{
    return Decode(data, scaledSize, result, quality);
}

QImage SafeImageReader::read(QIODevice* device, const QSize& scaledSize, Result* result, int quality)
{
    QByteArray data;
    if (!ReadAll(device, &data)) {
        if (result)
            *result = device && device->isReadable() ? TooLarge : NotAnImage;
        return QImage();
    }
    return Decode(data, scaledSize, result, quality);
}

QImage SafeImageReader::readFile(const QString& path, const QSize& scaledSize, Result* result, int quality)
{
    // A file's pictures come from cameras and the service, of any size: the
    // disk read and the decode wait off the GUI thread.
    TavloAssertOffGuiThread("SafeImageReader::readFile");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (result)
            *result = NotAnImage;
        return QImage();
    }
    return read(&file, scaledSize, result, quality);
}

bool SafeImageReader::isLarge(const QByteArray& data, const QSize& scaledSize)
{
    const Header header = Parse(data, true);
    if (header.kind == Kind::None || !WithinBound(header.size))
        return false;
    const QSize out = scaledSize.isValid() && !scaledSize.isEmpty() ? scaledSize : header.size;
    return qint64(header.size.width()) * header.size.height() > DecodeBudget::kOversizedPixels
        || qint64(out.width()) * out.height() * 4 > DecodeBudget::kUsualBytes;
}

QSize SafeImageReader::boundedSize(const QByteArray& data)
{
    const Header header = Parse(data, true);
    return header.kind != Kind::None && WithinBound(header.size) ? header.size : QSize();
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
