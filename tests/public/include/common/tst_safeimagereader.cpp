// Pictures from the network decoded within their bounds: sizes at and
// beyond the bound told by the header alone, decoding at a scaled size,
// data that is no picture or a broken one, formats that no sender uses
// (an icon around a huge picture, a compressed SVG that inflates to
// gigabytes), compressed data that inflates without end, JPEG layouts whose
// every coefficient the decoder keeps, the time limit in CPU time, files,
// and the budget: the GUI thread never waits for it, and hostile pictures
// leave it to the usual ones. Refusals cost no memory. Large pictures are
// decoded on a worker, as the reader's callers must.

#include "decodebudget.h"
#include "decodeclock.h"
#include "hostilepictures.h"
#include "peakmemory.h"
#include "safeimagereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <future>
#include <thread>
#include <vector>

#include <png.h>

namespace {

struct Decoded
{
    QImage image;
    SafeImageReader::Result result = SafeImageReader::Broken;
    qint64 cpuMs = 0;
    qint64 wallMs = 0;
    qint64 ownMs = 0; // on the clock, less the time the thread was ready to run but others had the CPU
};

// The nanoseconds this thread has waited, ready to run, for a CPU.
qint64 ThreadRunQueueNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).toLongLong();
}

// Decoded on a thread of its own: CPU time is that thread's.
Decoded DecodeOnWorker(const QByteArray& data, const QSize& scaled, int quality = -1)
{
    Decoded out;
    std::thread([&] {
        QElapsedTimer wall;
        const qint64 queued = ThreadRunQueueNs();
        wall.start();
        const qint64 cpu = DecodeClock::ThreadCpuNs();
        out.image = SafeImageReader::read(data, scaled, &out.result, quality);
        out.cpuMs = (DecodeClock::ThreadCpuNs() - cpu) / 1000000;
        out.wallMs = wall.elapsed();
        out.ownMs = std::max<qint64>(0, out.wallMs - (ThreadRunQueueNs() - queued) / 1000000);
    }).join();
    return out;
}

QImage Pattern(const QSize& size, bool alpha = false)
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

QByteArray Encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return data;
}

QByteArray Encoded(const QSize& size, const char* format, bool progressive = false)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return Encoded(image, format, progressive);
}

// An RGBA PNG written by libpng, interlaced (Adam7) or not.
QByteArray PngOf(const QImage& picture, bool interlaced)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), int(n));
        },
        nullptr);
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
int LargestDifference(const QImage& a, const QImage& b)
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

qint64 Median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

class TestSafeImageReader : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void scaledAsItComes_data();
    void scaledAsItComes();
    void timeLimit_data();
    void timeLimit();
    void eightAtOnce_data();
    void eightAtOnce();
    void guiThreadNeverWaits();
    void largeShareLeavesTheRest();
    void hostilePicturesLeaveTheRest();
    void largeDecodeOnGuiThread_data();
    void largeDecodeOnGuiThread();
    void file();
};

void TestSafeImageReader::read_data()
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
    // 128 MiB of coefficients: at a thumbnail's size within the share, whole not.
    QTest::newRow("progressive 8192 square grey JPEG at a thumbnail's size")
        << HostilePictures::progressiveGreyJpeg(8192) << QSize(101, 57) << D << QSize(101, 57) << 160;
    QTest::newRow("progressive 8192 square grey JPEG, whole")
        << HostilePictures::progressiveGreyJpeg(8192) << none << int(SafeImageReader::TooLarge) << none << refusedMiB;
}

void TestSafeImageReader::read()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, scaled);
    QFETCH(int, result);
    QFETCH(QSize, size);
    QFETCH(int, peakMiB);
    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    const Decoded got = DecodeOnWorker(data, scaled);
    const long grown = peakmemory::PeakKiB() - before;
    qInfo() << got.cpuMs << "ms of CPU," << got.wallMs << "ms, peak grown by" << grown / 1024 << "MiB";
    QCOMPARE(int(got.result), result);
    QCOMPARE(got.image.isNull(), result != SafeImageReader::Decoded);
    if (!got.image.isNull())
        QCOMPARE(got.image.size(), size);
    QVERIFY2(got.cpuMs < SafeImageReader::kMaxDecodeMs, qPrintable(QString::number(got.cpuMs)));
    // Refused from the header or the decoder's, before anything is decoded.
    if (result == SafeImageReader::TooLarge || result == SafeImageReader::NotAnImage)
        QVERIFY2(got.cpuMs < 100, qPrintable(QString::number(got.cpuMs)));
    QVERIFY2(grown < peakMiB * 1024, qPrintable(QString::number(grown / 1024)));
    QCOMPARE(DecodeBudget::HeldBytes(), 0);
}

// Larger pictures shrunk as their rows come out of the decoder look as the
// whole picture shrunk does; the passes of an interlaced PNG add up to the
// same picture; a CMYK JPEG comes out in its colours.
void TestSafeImageReader::scaledAsItComes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QImage>("whole");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<int>("tolerance");
    const QImage opaque = Pattern({1600, 1200});
    const QImage clear = Pattern({1600, 1200}, true);
    QTest::newRow("PNG") << PngOf(opaque, false) << opaque << QSize(200, 150) << 12;
    QTest::newRow("transparent PNG") << PngOf(clear, false) << clear << QSize(200, 150) << 12;
    QTest::newRow("interlaced transparent PNG") << PngOf(clear, true) << clear << QSize(200, 150) << 12;
    QTest::newRow("interlaced PNG, not a whole share of its size")
        << PngOf(opaque, true) << opaque << QSize(333, 777) << 12;
    // Compression changes colours a little.
    QTest::newRow("JPEG") << Encoded(opaque, "JPEG") << opaque << QSize(150, 113) << 24;
    QTest::newRow("JPEG at most of its size") << Encoded(opaque, "JPEG") << opaque << QSize(1500, 1100) << 40;
    QImage cmyk(512, 512, QImage::Format_RGB32);
    cmyk.fill(qRgb(64, 64, 64)); // every sample of the CMYK picture is 128
    QTest::newRow("CMYK JPEG") << HostilePictures::scanPerComponentJpeg(512, 4) << cmyk << QSize(64, 64) << 1;
    QImage cmykLarge(1024, 1024, QImage::Format_RGB32);
    cmykLarge.fill(qRgb(64, 64, 64));
    QTest::newRow("CMYK JPEG shrunk as it comes")
        << HostilePictures::scanPerComponentJpeg(2048, 4) << cmykLarge << QSize(1000, 1000) << 1;
}

void TestSafeImageReader::scaledAsItComes()
{
    QFETCH(QByteArray, data);
    QFETCH(QImage, whole);
    QFETCH(QSize, scaled);
    QFETCH(int, tolerance);
    QVERIFY(!data.isEmpty());
    const Decoded got = DecodeOnWorker(data, scaled);
    QCOMPARE(got.result, SafeImageReader::Decoded);
    QCOMPARE(got.image.size(), scaled);
    const QImage expected = whole.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int difference = LargestDifference(got.image, expected);
    QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
    if (QByteArray(QTest::currentDataTag()).startsWith("interlaced")) {
        const QByteArray plain = PngOf(whole, false);
        QCOMPARE(DecodeOnWorker(plain, scaled).image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 got.image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

// A decode that passes the limit ends there, in CPU time about the limit,
// wherever it spends it: a failure, not a late picture.
void TestSafeImageReader::timeLimit_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<int>("limitMs");
    QTest::newRow("PNG whole") << HostilePictures::blackPng(8192, 8192, 8) << QSize() << 5;
    QTest::newRow("PNG at a thumbnail's size") << HostilePictures::blackPng(8192, 8192, 8) << QSize(101, 57) << 5;
    // Under 64 KB: the decoder is handed all of it at once, and the time
    // goes in the passes after that read.
    QTest::newRow("progressive JPEG after its last read")
        << HostilePictures::progressiveGreyJpeg(4096) << QSize() << 20;
    QTest::newRow("progressive JPEG while it reads")
        << HostilePictures::progressiveGreyJpeg(8192) << QSize(101, 57) << 20;
    QTest::newRow("JPEG of components in scans of their own")
        << HostilePictures::scanPerComponentJpeg(4096, 3) << QSize(101, 57) << 20;
}

void TestSafeImageReader::timeLimit()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, scaled);
    QFETCH(int, limitMs);
    SafeImageReader::SetDecodeLimitMs(limitMs);
    const Decoded got = DecodeOnWorker(data, scaled);
    SafeImageReader::SetDecodeLimitMs(SafeImageReader::kMaxDecodeMs);
    qInfo() << got.cpuMs << "ms of CPU," << got.wallMs << "ms";
    QCOMPARE(got.result, SafeImageReader::TimedOut);
    QVERIFY(got.image.isNull());
    QVERIFY2(got.cpuMs < limitMs + 100, qPrintable(QString::number(got.cpuMs)));
    QCOMPARE(DecodeOnWorker(data, QSize(16, 16)).result, SafeImageReader::Decoded);
}

// Eight at once, as the alarm pool decodes: the process grows by less than
// 300 MB, and none takes more than 1.2 s of CPU.
void TestSafeImageReader::eightAtOnce_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    for (const int components : {3, 4})
        QTest::addRow("8192 square JPEG of %d components in scans of their own", components)
            << HostilePictures::scanPerComponentJpeg(8192, components) << int(SafeImageReader::TooLarge);
    // One at a time in the large pictures' share: a late one may time out.
    QTest::newRow("progressive 8192 square grey JPEG")
        << HostilePictures::progressiveGreyJpeg(8192) << int(SafeImageReader::Decoded);
}

void TestSafeImageReader::eightAtOnce()
{
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    std::vector<Decoded> got(8);
    std::vector<std::thread> threads;
    for (Decoded& one : got)
        threads.emplace_back([&data, &one] { one = DecodeOnWorker(data, QSize(101, 57)); });
    for (std::thread& t : threads)
        t.join();
    const long grown = peakmemory::PeakKiB() - before;
    int decoded = 0;
    qint64 mostCpu = 0;
    for (const Decoded& one : got) {
        mostCpu = std::max(mostCpu, one.cpuMs);
        if (one.result == SafeImageReader::Decoded)
            ++decoded;
        else if (result == SafeImageReader::Decoded)
            QCOMPARE(one.result, SafeImageReader::TimedOut);
        else
            QCOMPARE(int(one.result), result);
    }
    qInfo() << "peak grown by" << grown / 1024 << "MiB; most CPU" << mostCpu << "ms;" << decoded << "decoded";
    QVERIFY2(grown < 300 * 1000 * 1000 / 1024, qPrintable(QString::number(grown / 1024)));
    QVERIFY2(mostCpu <= 1200, qPrintable(QString::number(mostCpu)));
    if (result == SafeImageReader::Decoded)
        QVERIFY(decoded > 0);
}

// With the budget taken, a decode on the GUI thread is refused at once
// rather than wait; given the budget, it decodes.
void TestSafeImageReader::guiThreadNeverWaits()
{
    const QByteArray picture = Encoded({1280, 720}, "JPEG");
    std::vector<std::unique_ptr<DecodeBudget>> taken;
    taken.emplace_back(new DecodeBudget(DecodeBudget::kLargeShareBytes, 0, QDeadlineTimer()));
    while (DecodeBudget::HeldBytes() < DecodeBudget::kTotalBytes)
        taken.emplace_back(new DecodeBudget(
            std::min(DecodeBudget::kUsualBytes, DecodeBudget::kTotalBytes - DecodeBudget::HeldBytes()), 0,
            QDeadlineTimer()));
    for (const auto& share : taken)
        QVERIFY(share->held());
    SafeImageReader::Result got = SafeImageReader::Decoded;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(SafeImageReader::read(picture, QSize(), &got).isNull());
    QCOMPARE(got, SafeImageReader::Busy);
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    taken.clear();
    QCOMPARE(SafeImageReader::read(picture, QSize(), &got).size(), QSize(1280, 720));
    QCOMPARE(got, SafeImageReader::Decoded);
}

// The large pictures' share full, a usual picture decodes at once; a large
// one waits for the share until its time is up.
void TestSafeImageReader::largeShareLeavesTheRest()
{
    const DecodeBudget large(DecodeBudget::kLargeShareBytes, 0, QDeadlineTimer());
    QVERIFY(large.held());
    SafeImageReader::SetDecodeLimitMs(100);
    const Decoded usual = DecodeOnWorker(Encoded({3840, 2160}, "JPEG"), QSize(1280, 720));
    const Decoded waiting = DecodeOnWorker(HostilePictures::scanPerComponentJpeg(4096, 3), QSize(101, 57));
    SafeImageReader::SetDecodeLimitMs(SafeImageReader::kMaxDecodeMs);
    QCOMPARE(usual.result, SafeImageReader::Decoded);
    QCOMPARE(waiting.result, SafeImageReader::TimedOut);
    QVERIFY2(waiting.cpuMs < 50, qPrintable(QString::number(waiting.cpuMs)));
}

// While eight hostile pictures (4950 square RGBA PNGs of 100 KB) decode at
// a thumbnail's size without pause, usual pictures decode, none refused,
// within twice their time alone. Alone and beside them alternate. What is
// compared is a decode's time on the clock less its time waiting for a CPU
// of a machine that other programs load: a wait behind the hostile
// pictures counts, the machine's load does not.
void TestSafeImageReader::hostilePicturesLeaveTheRest()
{
    const QByteArray hostile = HostilePictures::blackPng(4950, 4950, 8, 6);
    QVERIFY(hostile.size() < 110 * 1024);
    struct Usual
    {
        const char* name;
        QByteArray data;
        QSize scaled;
        std::vector<qint64> alone, beside, wallAlone, wallBeside;
    };
    std::vector<Usual> usual{{"1080p JPEG whole", Encoded(Pattern({1920, 1080}), "JPEG"), QSize(), {}, {}, {}, {}},
                             {"1080p PNG at a thumbnail's size", Encoded(Pattern({1920, 1080}), "PNG"),
                              QSize(202, 114), {}, {}, {}, {}},
                             {"4K JPEG at the big picture's size", Encoded(Pattern({3840, 2160}), "JPEG"),
                              QSize(1280, 720), {}, {}, {}, {}}};
    std::atomic<int> hostileDone{0};
    for (int round = 0; round < 6; ++round) {
        const bool beside = round % 2 == 1;
        std::atomic<bool> stop{false};
        std::vector<std::thread> hostiles;
        if (beside) {
            const int was = hostileDone;
            for (int i = 0; i < 8; ++i)
                hostiles.emplace_back([&] {
                    while (!stop) {
                        SafeImageReader::read(hostile, QSize(101, 57));
                        ++hostileDone;
                    }
                });
            // Under way before the usual ones start.
            QTRY_VERIFY_WITH_TIMEOUT(hostileDone > was, 30000);
        }
        for (Usual& u : usual) {
            for (int k = 0; k < 5; ++k) {
                const Decoded got = DecodeOnWorker(u.data, u.scaled);
                QCOMPARE(got.result, SafeImageReader::Decoded);
                (beside ? u.beside : u.alone).push_back(got.ownMs);
                (beside ? u.wallBeside : u.wallAlone).push_back(got.wallMs);
            }
        }
        stop = true;
        for (std::thread& t : hostiles)
            t.join();
    }
    for (const Usual& u : usual) {
        const qint64 alone = Median(u.alone), beside = Median(u.beside);
        qInfo() << u.name << ": alone" << alone << "ms (on the clock" << Median(u.wallAlone)
                << "ms), beside eight hostile pictures" << beside << "ms (on the clock" << Median(u.wallBeside) << "ms)";
        // A few ms of slack for a time slice lost on a loaded machine.
        QVERIFY2(beside <= 2 * alone + 10, u.name);
    }
}

// With the check on (TAVLO_ASSERT_OFF_GUI=1), a decode of a large picture
// or any read of a picture file on the GUI thread aborts the program; a
// small picture in memory, and one refused from its header, do not. This
// program itself decodes, as a child.
void TestSafeImageReader::largeDecodeOnGuiThread_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("aborts");
    QTest::addColumn<QByteArray>("says");
    const QByteArray large = "decode of a large picture called on the GUI thread";
    QTest::newRow("4096 square PNG at a thumbnail's size") << QStringLiteral("large") << true << large;
    QTest::newRow("1080p JPEG whole") << QStringLiteral("1080p") << false << large;
    QTest::newRow("20000 square PNG, refused from its header") << QStringLiteral("huge") << false << large;
    QTest::newRow("small JPEG file") << QStringLiteral("file") << true
                                     << QByteArray("SafeImageReader::readFile called on the GUI thread");
}

void TestSafeImageReader::largeDecodeOnGuiThread()
{
    QFETCH(QString, picture);
    QFETCH(bool, aborts);
    QFETCH(QByteArray, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    child.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVLO_ASSERT_OFF_GUI"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--decode-on-gui-thread"), picture});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray said = child.readAllStandardError();
    QCOMPARE(child.exitStatus() == QProcess::CrashExit, aborts);
    QCOMPARE(said.contains(says), aborts);
    if (!aborts)
        QCOMPARE(child.exitCode(), 0);
}

void TestSafeImageReader::file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() ? f.fileName() : QString();
    };
    const QString big = write("big.jpg", HostilePictures::blackPng(20000, 20000)); // the name's suffix is not believed
    const QString fine = write("fine.jpg", Encoded({640, 360}, "JPEG"));
    QVERIFY(!big.isEmpty() && !fine.isEmpty());
    // Files are read off the GUI thread, as the program reads them.
    const auto readFile = [](const QString& path, const QSize& size, SafeImageReader::Result* result) {
        return std::async(std::launch::async, [&] { return SafeImageReader::readFile(path, size, result); }).get();
    };
    SafeImageReader::Result got = SafeImageReader::Decoded;
    QVERIFY(readFile(big, QSize(), &got).isNull());
    QCOMPARE(got, SafeImageReader::TooLarge);
    QVERIFY(!SafeImageReader::boundedSize(big).isValid());
    QCOMPARE(readFile(fine, QSize(64, 36), &got).size(), QSize(64, 36));
    QCOMPARE(got, SafeImageReader::Decoded);
    QCOMPARE(SafeImageReader::boundedSize(fine), QSize(640, 360));
    QVERIFY(readFile(dir.filePath("missing.png"), QSize(), &got).isNull());
    QCOMPARE(got, SafeImageReader::NotAnImage);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child of largeDecodeOnGuiThread: one decode on this, the first, thread.
    if (argc == 3 && qstrcmp(argv[1], "--decode-on-gui-thread") == 0) {
        const QByteArray kind = argv[2];
        const QByteArray data = kind == "large" ? HostilePictures::blackPng(4096, 4096, 8)
            : kind == "huge"                    ? HostilePictures::blackPng(20000, 20000)
                                                : Encoded({1920, 1080}, "JPEG");
        SafeImageReader::Result result = SafeImageReader::Broken;
        if (kind == "file") {
            QFile small(QStringLiteral("small.jpg"));
            if (!small.open(QIODevice::WriteOnly) || small.write(Encoded({64, 36}, "JPEG")) <= 0)
                return 2;
            small.close();
            SafeImageReader::readFile(small.fileName(), QSize(), &result);
            return result == SafeImageReader::Decoded ? 0 : 1;
        }
        SafeImageReader::read(data, kind == "large" ? QSize(101, 57) : QSize(), &result);
        return result == (kind == "huge" ? SafeImageReader::TooLarge : SafeImageReader::Decoded) ? 0 : 1;
    }
    TestSafeImageReader test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_safeimagereader.moc"
