#include "safeimagereader.h"

#include <QBuffer>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QImageReader>
#include <QSemaphore>
#include <QString>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

std::atomic<int> g_decodeLimitMs{SafeImageReader::kMaxDecodeMs};

// More scans than any encoder writes: each scan of a progressive JPEG walks
// the whole picture again.
constexpr int kMaxJpegScans = 128;

enum class Kind { None, Png, Jpeg };

struct Header
{
    Kind kind = Kind::None;
    QSize size;
    qint64 decodedBits = 0;  // bits per pixel of what the decoder makes
    bool progressive = false;
    int components = 0;
    bool dataTooLong = false; // more compressed data than the pixels can need
    int scans = 0;
    QByteArray pixelsOnly; // a PNG with the chunks that make its pixels only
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

// The chunks that make the pixels. Text and profiles are left out: the
// decoder would inflate each of them whole, however long, and keep them.
bool PixelChunk(quint32 type)
{
    switch (type) {
    case 0x49484452u: // IHDR
    case 0x504c5445u: // PLTE
    case 0x74524e53u: // tRNS
    case 0x67414d41u: // gAMA
    case 0x49444154u: // IDAT
    case 0x49454e44u: // IEND
        return true;
    default:
        return false;
    }
}

// The signature, the header chunk, and the length of the compressed pixel
// data against what the pixels can need (deflate's stored blocks are the
// longest a real encoder writes).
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
    const bool grey = colour == 0 || colour == 3;
    h->decodedBits = depth == 16 ? 64 : (depth == 1 && grey) ? 1 : colour == 3 ? 8 : 32;
    if (!WithinBound(h->size) || sizeOnly)
        return;
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const qint64 rowBytes = (qint64(w) * channels * depth + 7) / 8;
    const qint64 raw = qint64(ht) * (1 + rowBytes);
    // Interlaced passes add a filter byte per row of each pass.
    const qint64 most = raw + raw / 64 + 8 * qint64(ht) + 1024;
    qint64 idat = 0;
    h->pixelsOnly = data.left(8);
    for (qint64 at = 8; at + 12 <= n;) {
        const qint64 length = Be32(p + at);
        const quint32 type = Be32(p + at + 4);
        if (type == 0x49444154u) // "IDAT"
            idat += length;
        if (PixelChunk(type))
            h->pixelsOnly.append(data.constData() + at, int(std::min(n - at, 12 + length)));
        if (type == 0x49454e44u) // "IEND"
            break;
        at += 12 + length;
    }
    h->dataTooLong = idat > most;
}

// The frame header's size and kind and the number of scans, read from the
// markers without decoding; up to the frame header only when sizeOnly.
void ParseJpeg(const QByteArray& data, Header* h, bool sizeOnly)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 n = data.size();
    qint64 at = 2;
    while (at + 1 < n) {
        if (p[at] != 0xff) {
            ++at; // stray bytes between segments: the decoder skips them too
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
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (at + 2 > n)
            break;
        const int length = Be16(p + at);
        if (length < 2)
            break;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame && !h->size.isValid() && at + 8 <= n) {
            h->size = QSize(Be16(p + at + 5), Be16(p + at + 3));
            h->components = p[at + 7];
            h->progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
        }
        if (sizeOnly && h->size.isValid())
            break;
        at += length;
        if (marker != 0xda)
            continue;
        ++h->scans;
        // The entropy-coded data runs to the next marker that is neither a
        // stuffed byte nor a restart.
        while (at + 1 < n && !(p[at] == 0xff && p[at + 1] != 0 && !(p[at + 1] >= 0xd0 && p[at + 1] <= 0xd7)))
            ++at;
    }
    if (!h->size.isEmpty())
        h->decodedBits = h->components == 1 ? 8 : 32;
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

// Bytes the decode holds at its peak.
qint64 DecodeBytes(const Header& h, const QSize& scaled)
{
    const qint64 pixels = qint64(h.size.width()) * h.size.height();
    const bool scaling = scaled.isValid() && !scaled.isEmpty() && scaled != h.size;
    const qint64 out = scaling ? qint64(scaled.width()) * scaled.height() * 4 : 0;
    if (h.kind == Kind::Png) {
        // Whole in its own format; shrunk a band of rows at a time.
        const qint64 band = scaling ? qint64(h.size.width()) * 4 * (h.size.height() / std::max(1, scaled.height()) + 2) : 0;
        return pixels * h.decodedBits / 8 + band + out;
    }
    // A JPEG is decoded at a power of two no smaller than the size asked
    // for; a progressive one keeps every coefficient until its last scan.
    const qint64 decoded = scaling ? std::min(pixels, 4 * qint64(scaled.width()) * scaled.height()) : pixels;
    return decoded * h.decodedBits / 8 + out + (h.progressive ? pixels * std::max(1, h.components) * 2 : 0);
}

QSemaphore& Budget()
{
    static QSemaphore budget(SafeImageReader::kDecodeBudgetMiB * 1024); // KiB
    return budget;
}

class BudgetShare
{
public:
    BudgetShare(qint64 bytes, const QDeadlineTimer& deadline)
        : m_kib(int((bytes + 1023) / 1024))
    {
        m_held = Budget().tryAcquire(m_kib, int(std::max<qint64>(0, deadline.remainingTime())));
    }
    ~BudgetShare()
    {
        if (m_held)
            Budget().release(m_kib);
    }
    bool held() const { return m_held; }

private:
    int m_kib;
    bool m_held = false;
};

// Reads fail once the deadline has passed: the decoder then stops at its next read.
class DeadlineBuffer : public QBuffer
{
public:
    DeadlineBuffer(QByteArray* data, const QDeadlineTimer& deadline)
        : QBuffer(data)
        , m_deadline(deadline)
    {
    }
    bool expired() const { return m_expired; }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        if (m_deadline.hasExpired()) {
            m_expired = true;
            return -1;
        }
        return QBuffer::readData(data, maxlen);
    }

private:
    QDeadlineTimer m_deadline;
    bool m_expired = false;
};

// The picture stretched to size by averaging the pixels each target pixel
// covers, converting a band of rows at a time to 32 bits: a large picture of
// few bits per pixel is never held whole in 32 bits.
QImage Shrink(const QImage& source, const QSize& size)
{
    const bool alpha = source.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const int sw = source.width(), sh = source.height(), tw = size.width(), th = size.height();
    if (qint64(sw) * sh <= 1024 * 1024 || (tw >= sw && th >= sh))
        return source.convertToFormat(format).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Far smaller: sixteen samples a pixel, taken in the source's own format,
    // then averaged; the whole is not walked.
    if (sw >= 8 * tw && sh >= 8 * th) {
        const QImage sampled = source.scaled(size * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (sampled.isNull())
            return QImage();
        return sampled.convertToFormat(format).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage out(size, format);
    if (out.isNull())
        return QImage();
    std::vector<quint64> sums(static_cast<size_t>(tw) * 4);
    std::vector<int> counts(static_cast<size_t>(tw));
    for (int y = 0; y < th; ++y) {
        const int y0 = int(qint64(y) * sh / th);
        const int y1 = std::max(y0 + 1, int(qint64(y + 1) * sh / th));
        const QImage band = source.copy(0, y0, sw, y1 - y0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (band.isNull())
            return QImage();
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int r = 0; r < band.height(); ++r) {
            const auto* line = reinterpret_cast<const QRgb*>(band.constScanLine(r));
            for (int x = 0; x < tw; ++x) {
                const int x0 = int(qint64(x) * sw / tw);
                const int x1 = std::max(x0 + 1, int(qint64(x + 1) * sw / tw));
                quint64* s = &sums[size_t(x) * 4];
                for (int i = x0; i < x1; ++i) {
                    const QRgb px = line[i];
                    s[0] += qAlpha(px);
                    s[1] += qRed(px);
                    s[2] += qGreen(px);
                    s[3] += qBlue(px);
                }
                counts[size_t(x)] += x1 - x0;
            }
        }
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < tw; ++x) {
            const quint64* s = &sums[size_t(x) * 4];
            const quint64 c = quint64(std::max(1, counts[size_t(x)]));
            target[x] = qRgba(int(s[1] / c), int(s[2] / c), int(s[3] / c), alpha ? int(s[0] / c) : 255);
        }
    }
    return out;
}

QImage Decode(QByteArray data, const QSize& scaledSize, SafeImageReader::Result* result, int quality)
{
    using R = SafeImageReader;
    const QDeadlineTimer deadline(g_decodeLimitMs.load());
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
    if (header.dataTooLong || header.scans > kMaxJpegScans)
        return refuse(R::Broken);
    const bool scaling = scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != header.size;
    if (scaling && !WithinBound(scaledSize))
        return refuse(R::TooLarge);
    const qint64 bytes = DecodeBytes(header, scaling ? scaledSize : QSize());
    if (bytes > qint64(R::kDecodeBudgetMiB) * 1024 * 1024)
        return refuse(R::TooLarge);
    const BudgetShare share(bytes, deadline);
    if (!share.held())
        return refuse(R::TimedOut);

    if (!header.pixelsOnly.isEmpty())
        data = header.pixelsOnly;
    DeadlineBuffer buffer(&data, deadline);
    if (!buffer.open(QIODevice::ReadOnly))
        return refuse(R::NotAnImage);
    const bool png = header.kind == Kind::Png;
    QImageReader reader(&buffer, png ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    reader.setAutoDetectImageFormat(false);
    // The PNG decoder would scale a whole 32-bit copy: it is shrunk here instead.
    if (scaling && !png)
        reader.setScaledSize(scaledSize);
    if (quality >= 0)
        reader.setQuality(quality);
    QImage image;
    try {
        image = reader.read();
        if (buffer.expired())
            return refuse(R::TimedOut);
        const QSize expected = scaling && !png ? scaledSize : header.size;
        if (image.isNull() || image.size() != expected)
            return refuse(R::Broken);
        if (scaling && png)
            image = Shrink(image, scaledSize);
    } catch (const std::bad_alloc&) {
        return refuse(R::Broken);
    }
    if (image.isNull())
        return refuse(R::Broken);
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (result)
            *result = NotAnImage;
        return QImage();
    }
    return read(&file, scaledSize, result, quality);
}

QSize SafeImageReader::boundedSize(const QByteArray& data)
{
    const Header header = Parse(data, true);
    return header.kind != Kind::None && WithinBound(header.size) ? header.size : QSize();
}

QSize SafeImageReader::boundedSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // Quick enough for the GUI thread; a JPEG frame header comes after its
    // metadata, which no camera makes this long.
    return boundedSize(file.read(1024 * 1024));
}
