#pragma once

// What the tests of the picture reader share: decoding on a thread of its
// own with its CPU time, pictures made for them, and the table of pictures
// read with what each comes to. Header only.

#include "decodeaccount.h"
#include "decodebudget.h"
#include "encodedpictures.h"
#include "decodegroup.h"
#include "decodeclock.h"
#include "decodecost.h"
#include "hostilepictures.h"
#include "safeimagereader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <png.h>

namespace safeimagereadertest {

// Under AddressSanitizer the reader's own code runs several times slower:
// its time limits and the tests' bounds of CPU time stretch by this much.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlower = 4;
#else
constexpr int kSlower = 1;
#endif
// The reader's limit in these tests.
constexpr int kDecodeLimitMs = SafeImageReader::kMaxDecodeMs * kSlower;
// A limit for the rows that check what a decode gives, not how long it may
// take: the costliest pictures the rows decode take a third of the reader's
// limit on an idle machine and all of it on a loaded one (time limits have
// tests of their own).
constexpr int kRoomyDecodeLimitMs = kDecodeLimitMs * 8;

struct Decoded
{
    QImage image;
    SafeImageReader::Result result = SafeImageReader::Broken;
    qint64 cpuMs = 0;
    qint64 wallMs = 0;
    qint64 ownMs = 0; // on the clock, less the time the thread was ready to run but others had the CPU
};

// The nanoseconds this thread has waited, ready to run, for a CPU.
inline qint64 ThreadRunQueueNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).toLongLong();
}

// Decoded on a thread of its own within terms: CPU time is that thread's.
inline Decoded DecodeOnWorker(const QByteArray& data, const QSize& scaled, const SafeImageReader::Terms& terms)
{
    Decoded out;
    std::thread([&] {
        QElapsedTimer wall;
        const qint64 queued = ThreadRunQueueNs();
        wall.start();
        const qint64 cpu = DecodeClock::ThreadCpuNs();
        out.image = SafeImageReader::read(data, scaled, terms, &out.result);
        out.cpuMs = (DecodeClock::ThreadCpuNs() - cpu) / 1000000;
        out.wallMs = wall.elapsed();
        out.ownMs = std::max<qint64>(0, out.wallMs - (ThreadRunQueueNs() - queued) / 1000000);
    }).join();
    return out;
}

inline Decoded DecodeOnWorker(const QByteArray& data, const QSize& scaled, int quality = -1)
{
    SafeImageReader::Terms terms;
    terms.quality = quality;
    return DecodeOnWorker(data, scaled, terms);
}

inline Decoded DecodeInLane(const QByteArray& data, const QSize& scaled, SafeImageReader::Lane lane)
{
    SafeImageReader::Terms terms;
    terms.lane = lane;
    return DecodeOnWorker(data, scaled, terms);
}

// A clock the test drives in place of the decoding thread's CPU time: every
// ask of a decode's clock moves it on by a step. Decodes then pass a limit
// after as many asks on any machine, and the asks a decode made measure how
// far it got. One decode at a time while it is set.
class DrivenClock
{
public:
    explicit DrivenClock(qint64 stepNs)
    {
        s_step = stepNs;
        s_asks = 0;
        DecodeClock::SetCpuSource(&Now);
    }
    ~DrivenClock() { DecodeClock::SetCpuSource(nullptr); }
    DrivenClock(const DrivenClock&) = delete;
    DrivenClock& operator=(const DrivenClock&) = delete;
    static qint64 asks() { return s_asks; }

private:
    static qint64 Now() { return ++s_asks * s_step; }
    static inline std::atomic<qint64> s_asks{0};
    static inline std::atomic<qint64> s_step{1};
};

// The asks of a decode on a worker, on a clock of a nanosecond an ask
// (never near a limit); its result in result.
inline qint64 AsksOf(const QByteArray& data, const QSize& scaled, SafeImageReader::Result* result = nullptr,
                     QImage* image = nullptr)
{
    const DrivenClock clock(1);
    const Decoded got = DecodeOnWorker(data, scaled);
    if (result)
        *result = got.result;
    if (image)
        *image = got.image;
    return DrivenClock::asks();
}

inline QImage Pattern(const QSize& size, bool alpha = false)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgba(x * 255 / size.width(), y * 255 / size.height(), (x + y) * 255 / (size.width() + size.height()),
                            alpha ? 64 + x * 191 / size.width() : 255);
    }
    return image;
}

inline QByteArray Encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return data;
}

inline QByteArray Encoded(const QSize& size, const char* format, bool progressive = false)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return Encoded(image, format, progressive);
}

// An RGBA PNG written by libpng, interlaced (Adam7) or not.
inline QByteArray PngOf(const QImage& picture, bool interlaced)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    encodedpictures::PngWriteTo(png, &out);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(image.constScanLine(y));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The largest difference of a colour channel between two pictures of one size.
inline int LargestDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int most = 0;
    for (int r = 0; r < x.height(); ++r) {
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

inline qint64 Median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}


// The pictures read: the data, the size asked (invalid: whole), the
// result, the size of the picture read, and the most the decode may grow
// the process by (MiB).
inline void AddReadRows()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<int>("result");
    QTest::addColumn<QSize>("size"); // of the image read
    QTest::addColumn<int>("peakMiB"); // the most the decode may grow the process by
    const QSize none;
    const int D = SafeImageReader::Decoded;
    const int refusedMiB = 16;
    QTest::newRow("PNG") << Encoded({64, 32}, "PNG") << none << D << QSize(64, 32) << 96;
    QTest::newRow("camera JPEG, whole") << Encoded({3840, 2160}, "JPEG") << none << D << QSize(3840, 2160) << 96;
    QTest::newRow("camera JPEG at a thumbnail's size")
        << Encoded({3840, 2160}, "JPEG") << QSize(202, 114) << D << QSize(202, 114) << 96;
    QTest::newRow("progressive camera JPEG at a thumbnail's size")
        << Encoded({3840, 2160}, "JPEG", true) << QSize(202, 114) << D << QSize(202, 114) << 96;
    QTest::newRow("PNG at a thumbnail's size") << Encoded({640, 360}, "PNG") << QSize(101, 57) << D << QSize(101, 57)
                                               << 96;
    // Grey, 8 bits a pixel whole.
    QTest::newRow("8192 square: the bound") << HostilePictures::blackPng(8192, 8192) << none << D << QSize(8192, 8192)
                                            << 160;
    QTest::newRow("8193 wide") << HostilePictures::blackPng(8193, 1) << none << int(SafeImageReader::TooLarge) << none
                               << refusedMiB;
    QTest::newRow("8193 high") << HostilePictures::blackPng(1, 8193) << none << int(SafeImageReader::TooLarge) << none
                               << refusedMiB;
    QTest::newRow("20000 square, scaled or not") << HostilePictures::blackPng(20000, 20000) << QSize(101, 57)
                                                 << int(SafeImageReader::TooLarge) << none << refusedMiB;
    QTest::newRow("no picture") << QByteArray("this is not a picture") << none << int(SafeImageReader::NotAnImage)
                                << none << refusedMiB;
    QTest::newRow("empty") << QByteArray() << none << int(SafeImageReader::NotAnImage) << none << refusedMiB;
    QByteArray cut = Encoded({640, 360}, "PNG");
    cut.truncate(cut.size() - 20); // the end of its data and its end chunk
    QTest::newRow("PNG cut short") << cut << none << int(SafeImageReader::Broken) << none << refusedMiB;
    QTest::newRow("BMP: no sender's format") << Encoded({64, 32}, "BMP") << none << int(SafeImageReader::NotAnImage)
                                             << none << refusedMiB;
    const QByteArray huge = HostilePictures::blackPng(20000, 20000, 2);
    QTest::newRow("icon of 16 square around a 20000 square PNG")
        << HostilePictures::icoWrapping(huge, 16) << none << int(SafeImageReader::NotAnImage) << none << refusedMiB;
    const int bomb = 4 * 1024 * 1024; // inflates to about 4 GB
    QTest::newRow("SVGZ inflating to 4 GB") << HostilePictures::inflatingSvgz(bomb) << none
                                            << int(SafeImageReader::NotAnImage) << none << refusedMiB;
    QTest::newRow("16 square PNG inflating to 4 GB")
        << HostilePictures::inflatingPng(16, bomb) << none << int(SafeImageReader::Broken) << none << refusedMiB;
    // The text is not the picture's: left unread.
    QTest::newRow("PNG with text inflating to 4 GB")
        << HostilePictures::textInflatingPng(16, 500, 8 * 1024) << none << D << QSize(16, 16) << refusedMiB;
    // Shrunk a row at a time: the picture is never held.
    QTest::newRow("8192 square of 8 bits at a thumbnail's size")
        << HostilePictures::blackPng(8192, 8192, 8) << QSize(101, 57) << D << QSize(101, 57) << refusedMiB;
    QTest::newRow("4950 square RGBA at a thumbnail's size")
        << HostilePictures::blackPng(4950, 4950, 8, 6) << QSize(101, 57) << D << QSize(101, 57) << refusedMiB;
    // Components in scans of their own: every coefficient is kept (384 and
    // 512 MiB), beyond what a decode may hold, whatever size is asked.
    for (const int components : {3, 4}) {
        const QByteArray picture = HostilePictures::scanPerComponentJpeg(8192, components);
        QTest::addRow("8192 square JPEG of %d components in scans of their own at a thumbnail's size", components)
            << picture << QSize(101, 57) << int(SafeImageReader::TooLarge) << none << refusedMiB;
        QTest::addRow("8192 square JPEG of %d components in scans of their own, whole", components)
            << picture << none << int(SafeImageReader::TooLarge) << none << refusedMiB;
    }
    // Its 96 MiB of coefficients fit the large pictures' share.
    QTest::newRow("4096 square JPEG of 3 components in scans of their own at a thumbnail's size")
        << HostilePictures::scanPerComponentJpeg(4096, 3) << QSize(101, 57) << D << QSize(101, 57) << 120;
    QTest::newRow("CMYK JPEG in scans of their own, whole")
        << HostilePictures::scanPerComponentJpeg(512, 4) << none << D << QSize(512, 512) << refusedMiB;
    // 128 MiB of coefficients, and 64 MiB more whole.
    QTest::newRow("progressive 8192 square grey JPEG at a thumbnail's size")
        << HostilePictures::progressiveGreyJpeg(8192) << QSize(101, 57) << D << QSize(101, 57) << 160;
    QTest::newRow("progressive 8192 square grey JPEG, whole")
        << HostilePictures::progressiveGreyJpeg(8192) << none << D << QSize(8192, 8192) << 224;
    // The large pictures' share holds the 216 MiB of coefficients of 6144
    // square in three full components with what the decode needs besides;
    // 6208 square, 4.5 MiB more of them, is just past it.
    QTest::newRow("6144 square JPEG of 3 components in scans of their own: within the large share")
        << HostilePictures::scanPerComponentJpeg(6144, 3) << QSize(101, 57) << D << QSize(101, 57) << 240;
    QTest::newRow("6208 square JPEG of 3 components in scans of their own: just past the large share")
        << HostilePictures::scanPerComponentJpeg(6208, 3) << QSize(101, 57) << int(SafeImageReader::TooLarge) << none
        << refusedMiB;
}

} // namespace safeimagereadertest
