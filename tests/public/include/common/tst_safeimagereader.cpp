// Pictures from the network decoded within their bounds: sizes at and
// beyond the bound told by the header alone, decoding at a scaled size,
// data that is no picture or a broken one, formats that no sender uses
// (an icon around a huge picture, a compressed SVG that inflates to
// gigabytes), compressed data that inflates without end, JPEG layouts whose
// every coefficient the decoder keeps, scans past what any encoder writes
// (behind segments that skip nothing too), the time limit in CPU time,
// files, and the budget: the GUI thread never waits for it, hostile
// pictures leave it to the usual ones, and its lane of costly decodes is
// for what costs more than a camera's largest picture; what a decode pays is
// counted as it pays it against its plan and its lane, and a receiver's
// group drops its work and bounds its page's CPU time. Large pictures are
// decoded on a worker, as the reader's callers must. Limits are passed on a
// clock the tests drive. What the decodes cost the process's memory is
// tst_safeimagereader_memory's (the sanitizers keep freed memory); the
// pictures of common encoders up to 8K are tst_safeimagereader_encoders'.
// This program runs under the sanitizers too.

#include "encodedpictures.h"
#include "safeimagereadertest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace safeimagereadertest;

class TestSafeImageReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void read_data();
    void read();
    void scaledAsItComes_data();
    void scaledAsItComes();
    void timeLimit_data();
    void timeLimit();
    void layouts_data();
    void layouts();
    void scansPastWhatEncodersWrite();
    void largeByCost_data();
    void largeByCost();
    void costCountedAsPaid_data();
    void costCountedAsPaid();
    void groupsDropAndBound();
    void pageBoundIsARate();
    void cameraPictureBesideCostlyOnes();
    void queueOfOversizedMovesOn();
    void guiThreadNeverWaits();
    void largeShareLeavesTheRest();
    void hostilePicturesLeaveTheRest();
    void largeDecodeOnGuiThread_data();
    void largeDecodeOnGuiThread();
    void file();
};

void TestSafeImageReader::initTestCase()
{
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
}

void TestSafeImageReader::read_data()
{
    AddReadRows();
}

void TestSafeImageReader::read()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, scaled);
    QFETCH(int, result);
    QFETCH(QSize, size);
    SafeImageReader::SetDecodeLimitMs(kRoomyDecodeLimitMs);
    const Decoded got = DecodeOnWorker(data, scaled);
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
    qInfo() << got.cpuMs << "ms of CPU," << got.wallMs << "ms";
    QCOMPARE(int(got.result), result);
    QCOMPARE(got.image.isNull(), result != SafeImageReader::Decoded);
    if (!got.image.isNull())
        QCOMPARE(got.image.size(), size);
    // Refused from the header, before anything is decoded: the clock is
    // asked once a read of it and never a row.
    if (result == SafeImageReader::TooLarge || result == SafeImageReader::NotAnImage) {
        SafeImageReader::Result again = SafeImageReader::Decoded;
        const qint64 asks = AsksOf(data, scaled, &again);
        QCOMPARE(int(again), result);
        QVERIFY2(asks < 16, qPrintable(QString::number(asks)));
    }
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

// A decode that passes the limit ends there, at the first ask of the clock
// past it, wherever it spends its time: a failure, not a late picture. The
// clock is the test's, a millisecond an ask: the decoder's reads, rows and
// scans each ask it, and it stops on any machine.
void TestSafeImageReader::timeLimit_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<int>("limitMs");
    // More than the header's reads: the limit passes among the rows.
    QTest::newRow("PNG whole") << HostilePictures::blackPng(8192, 8192, 8) << QSize() << 50;
    QTest::newRow("PNG at a thumbnail's size") << HostilePictures::blackPng(8192, 8192, 8) << QSize(101, 57) << 50;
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
    Decoded got;
    qint64 asks = 0;
    {
        const DrivenClock clock(1000000);
        got = DecodeOnWorker(data, scaled);
        asks = DrivenClock::asks();
    }
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
    QCOMPARE(got.result, SafeImageReader::TimedOut);
    QVERIFY(got.image.isNull());
    // Its start, the asks within the limit, and the one past it.
    QVERIFY2(asks <= limitMs + 2, qPrintable(QString::number(asks)));
    // The same picture is decoded when the limit leaves it room.
    SafeImageReader::SetDecodeLimitMs(kRoomyDecodeLimitMs);
    QCOMPARE(DecodeOnWorker(data, QSize(16, 16)).result, SafeImageReader::Decoded);
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
}

// Layouts a hostile sender may choose that are within the bounds decode,
// however little or much they cost: data in empty chunks, progressive
// scans as many as encoders write, arithmetic coding, segments whose length
// skips nothing; the costliest of them at the reader's side limit are
// tst_safeimagereader_encoders'.
void TestSafeImageReader::layouts_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("same"); // decodes to the same picture, when given
    const QByteArray camera = Encoded(Pattern({1280, 720}), "JPEG");
    QTest::newRow("PNG behind 340,000 empty data chunks") << HostilePictures::emptyChunksPng(16, 340000) << QByteArray();
    QTest::newRow("PNG behind 64 empty data chunks") << HostilePictures::emptyChunksPng(16, 64) << QByteArray();
    QTest::newRow("progressive camera JPEG") << Encoded(Pattern({3840, 2160}), "JPEG", true) << QByteArray();
    QTest::newRow("progressive JPEG of 1080p in 12 scans") << HostilePictures::manyScanJpeg(1920, 12) << QByteArray();
    QTest::newRow("arithmetic-coded JPEG of 1080p") << HostilePictures::arithmeticJpeg(1920) << QByteArray();
    QTest::newRow("JPEG with a segment of length 0 after its frame header")
        << HostilePictures::shortSegmentJpeg(camera, 0) << camera;
    QTest::newRow("JPEG with a segment of length 1 after its frame header")
        << HostilePictures::shortSegmentJpeg(camera, 1) << camera;
}

void TestSafeImageReader::layouts()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, same);
    const Decoded got = DecodeOnWorker(data, QSize(101, 57));
    qInfo() << data.size() << "bytes," << got.cpuMs << "ms of CPU," << got.wallMs << "ms";
    QCOMPARE(got.result, SafeImageReader::Decoded);
    QCOMPARE(got.image.size(), QSize(101, 57));
    if (!same.isEmpty())
        QCOMPARE(got.image, DecodeOnWorker(same, QSize(101, 57)).image);
}

// A JPEG whose scans walk its blocks more often than any encoder's do is
// refused when its scan past that starts, however its segments are laid
// out (one whose length reads 0 or 1 skips nothing, and the scans after it
// count all the same): it gets no further than a picture of as many blocks
// with as many scans as encoders may write, which decodes.
void TestSafeImageReader::scansPastWhatEncodersWrite()
{
    const int most = DecodeCost::kMostPasses;
    SafeImageReader::Result result = SafeImageReader::Broken;
    const qint64 within = AsksOf(HostilePictures::manyScanJpeg(1024, 768, most), QSize(101, 57), &result);
    QCOMPARE(result, SafeImageReader::Decoded);
    const std::vector<std::pair<const char*, QByteArray>> past{
        {"one scan past", HostilePictures::manyScanJpeg(1024, 768, most + 1)},
        {"127 scans", HostilePictures::manyScanJpeg(1024, 768, 127)},
        {"127 scans behind a segment of length 0",
         HostilePictures::shortSegmentJpeg(HostilePictures::manyScanJpeg(1024, 768, 127), 0)},
        {"127 scans behind a segment of length 1",
         HostilePictures::shortSegmentJpeg(HostilePictures::manyScanJpeg(1024, 768, 127), 1)},
    };
    for (const auto& picture : past) {
        for (const QSize& size : {QSize(101, 57), QSize()}) {
            const qint64 asks = AsksOf(picture.second, size, &result);
            qInfo() << picture.first << size << ":" << asks << "asks, against" << within << "for one within";
            QCOMPARE(result, SafeImageReader::TooLarge);
            QVERIFY2(asks < within, picture.first);
        }
    }
}

// The large pictures' lane and places are for decodes that cost more than
// a camera's largest picture shown at the same size: a 16-MP camera's
// picture is not one, whole or small; progressive or arithmetic-coded
// pictures of a camera's size and PNGs of many megapixels are.
void TestSafeImageReader::largeByCost_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<bool>("large");
    using namespace encodedpictures;
    const QByteArray sixteen = WriteJpeg(Photo({4608, 3456}), CameraDefault());
    QTest::newRow("16-MP camera picture at a thumbnail's size") << sixteen << QSize(202, 114) << false;
    QTest::newRow("16-MP camera picture at the big picture's size") << sixteen << QSize(1280, 720) << false;
    QTest::newRow("1080p camera picture, whole") << WriteJpeg(Photo({1920, 1080}), CameraDefault()) << QSize() << false;
    JpegSettings progressive = ImageMagickDefault();
    progressive.progressive = true;
    QTest::newRow("progressive 4096x3072 picture at a thumbnail's size")
        << WriteJpeg(Photo({4096, 3072}), progressive) << QSize(202, 114) << true;
    JpegSettings arithmetic = CameraDefault();
    arithmetic.arithmetic = true;
    QTest::newRow("arithmetic-coded 4096x3072 picture at a thumbnail's size")
        << WriteJpeg(Photo({4096, 3072}), arithmetic) << QSize(202, 114) << true;
    QTest::newRow("4096x3072 PNG at a thumbnail's size")
        << WritePng(Photo({4096, 3072}), PngSettings()) << QSize(202, 114) << true;
    // 2048 square, about a byte a block, every coefficient of every block
    // worked out: priced by its coefficients, not its few bytes.
    QTest::newRow("arithmetic 2048 square JPEG, every block's last coefficient set, at a row's size")
        << FullBandArithmeticJpeg(2048) << QSize(101, 57) << true;
}

void TestSafeImageReader::largeByCost()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, scaled);
    QFETCH(bool, large);
    QVERIFY(!data.isEmpty());
    // A walk of the file: off the GUI thread.
    bool got = !large;
    std::thread([&] { got = SafeImageReader::isLarge(data, scaled); }).join();
    QCOMPARE(got, large);
}

// What a decode pays is counted as it pays it, scan by scan and pass by
// pass, against the lane it was given: in the usual lane a picture that
// its header prices below a camera's picture at a row's size but costs
// more leaves the lane (Outgrown) having cost about as much as a camera's
// picture at that size does, and in any lane a decode that comes to twice
// its plan is stopped there. The CPU times are compared with a 16-MP
// camera picture's decoded at the same size in the same run (the usual
// lane's bound is about what it costs).
void TestSafeImageReader::costCountedAsPaid_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("usual");  // the result in the usual lane
    QTest::addColumn<int>("large");  // in the large lane, and in any lane
    QTest::addColumn<bool>("cheap"); // the usual lane's try costs no more than twice the camera's picture
    using namespace encodedpictures;
    const int D = SafeImageReader::Decoded, O = SafeImageReader::Outgrown, T = SafeImageReader::TooLarge;
    // 3,419 bytes: priced as one walk, it walks its blocks 16 times, every
    // coefficient of every block worked out in each.
    QTest::newRow("arithmetic 1152 square JPEG whose scans walk 16 times")
        << RepeatedArithmeticScansJpeg(1152, 16) << O << T << true;
    // The components in turn: it walks the picture once, as planned,
    // before a component comes again.
    QTest::newRow("arithmetic 1152 square JPEG whose scans walk 16 times, the components in turn")
        << RepeatedArithmeticScansJpeg(1152, 16, true) << O << T << true;
    QTest::newRow("arithmetic 3840 square JPEG whose scans walk 16 times")
        << RepeatedArithmeticScansJpeg(3840, 16) << O << T << true;
    // 2,798 bytes, every pixel expanded to four bytes in its pass: priced
    // as it costs, planned for the large lane.
    QTest::newRow("interlaced 4700 square palette PNG with transparency") << InterlacedPalettePng(4700) << O << D << true;
    // About a byte a block, every coefficient of every block worked out:
    // planned by its coefficients, the large lane's.
    QTest::newRow("arithmetic 2048 square JPEG, every block's last coefficient set")
        << FullBandArithmeticJpeg(2048) << O << D << true;
    QTest::newRow("16-MP camera picture") << WriteJpeg(Photo({4608, 3456}), CameraDefault()) << D << D << false;
    QTest::newRow("1080p PNG") << WritePng(Photo({1920, 1080}), PngSettings()) << D << D << true;
}

void TestSafeImageReader::costCountedAsPaid()
{
    QFETCH(QByteArray, data);
    QFETCH(int, usual);
    QFETCH(int, large);
    QFETCH(bool, cheap);
    QVERIFY(!data.isEmpty());
    const QSize row(101, 57);
    static const QByteArray camera = encodedpictures::WriteJpeg(encodedpictures::Photo({4608, 3456}),
                                                                encodedpictures::CameraDefault());
    SafeImageReader::SetDecodeLimitMs(kRoomyDecodeLimitMs);
    std::vector<qint64> tried, cameraMs;
    for (int round = 0; round < 3; ++round) {
        const Decoded inUsual = DecodeInLane(data, row, SafeImageReader::UsualLane);
        QCOMPARE(int(inUsual.result), usual);
        QCOMPARE(inUsual.image.isNull(), usual != SafeImageReader::Decoded);
        tried.push_back(inUsual.cpuMs);
        const Decoded reference = DecodeInLane(camera, row, SafeImageReader::UsualLane);
        QCOMPARE(reference.result, SafeImageReader::Decoded);
        cameraMs.push_back(reference.cpuMs);
    }
    const Decoded inLarge = DecodeInLane(data, row, SafeImageReader::LargeLane);
    const Decoded anywhere = DecodeInLane(data, row, SafeImageReader::AnyLane);
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
    QCOMPARE(int(inLarge.result), large);
    QCOMPARE(int(anywhere.result), large);
    qInfo() << data.size() << "bytes: in the usual lane" << tried << "ms of CPU, result" << usual
            << "; the camera's picture" << cameraMs << "ms; in the large lane" << inLarge.cpuMs << "ms, result"
            << large;
    if (cheap)
        QVERIFY2(Median(tried) <= 2 * Median(cameraMs) + 5,
                 qPrintable(QStringLiteral("%1 ms against %2 ms").arg(Median(tried)).arg(Median(cameraMs))));
    QCOMPARE(DecodeBudget::HeldBytes(), 0);
}

namespace {

// A source of CPU time for the clocks that ends a group after so many asks
// (a millisecond an ask): a receiver that goes while its picture decodes.
std::atomic<qint64> g_asks{0};
std::atomic<qint64> g_endAfter{-1};
DecodeGroup* g_toEnd = nullptr;

qint64 EndingSource()
{
    const qint64 asks = ++g_asks;
    if (asks == g_endAfter && g_toEnd)
        g_toEnd->end();
    return asks * 1000000;
}

// The clock that gives a page its time back, moved on by the test.
std::atomic<qint64> g_wallMs{0};

qint64 WallNow()
{
    return g_wallMs;
}

} // namespace

// Work for a receiver that has gone is dropped before it starts and
// stopped where it runs; a page's receivers together spend at most their
// page's CPU time, and a receiver that goes takes its share out. On a
// clock the test drives, a millisecond an ask.
void TestSafeImageReader::groupsDropAndBound()
{
    const QByteArray costly = HostilePictures::blackPng(4096, 4096, 8);
    const QByteArray small = Encoded({320, 240}, "JPEG");
    const QSize row(101, 57);
    SafeImageReader::SetDecodeLimitMs(kRoomyDecodeLimitMs * 100);
    DecodeClock::SetCpuSource(&EndingSource);
    const auto asksOf = [&](const QByteArray& data, const std::shared_ptr<DecodeGroup>& group,
                            SafeImageReader::Result* result) {
        const qint64 was = g_asks;
        SafeImageReader::Terms terms;
        terms.group = group;
        *result = DecodeOnWorker(data, row, terms).result;
        return g_asks - was;
    };
    SafeImageReader::Result result = SafeImageReader::Broken;
    const qint64 whole = asksOf(costly, std::make_shared<DecodeGroup>(), &result);
    QCOMPARE(result, SafeImageReader::Decoded);
    // Undisturbed, the costly picture asks every few rows.
    QVERIFY2(whole > 4096 / DecodeAccount::kRowsBetweenClocks, qPrintable(QString::number(whole)));

    // Gone before it starts: nothing decoded.
    auto gone = std::make_shared<DecodeGroup>();
    gone->end();
    QVERIFY(asksOf(costly, gone, &result) <= 1);
    QCOMPARE(result, SafeImageReader::Dropped);

    // Gone while it runs: stopped at its next ask.
    auto going = std::make_shared<DecodeGroup>(std::make_shared<DecodeGroup>());
    g_toEnd = going.get();
    g_endAfter = g_asks + 100;
    const qint64 cut = asksOf(costly, going, &result);
    g_toEnd = nullptr;
    QCOMPARE(result, SafeImageReader::Dropped);
    QVERIFY2(cut <= 102, qPrintable(QString::number(cut)));

    // A page of 200 ms: its first receiver spends it, the next is refused
    // at once; the time comes back on the clock, not when a receiver goes.
    DecodeGroup::SetWallSource(&WallNow);
    auto page = std::make_shared<DecodeGroup>(200);
    auto first = std::make_shared<DecodeGroup>(page);
    auto second = std::make_shared<DecodeGroup>(page);
    const qint64 spending = asksOf(costly, first, &result);
    QCOMPARE(result, SafeImageReader::TimedOut);
    QVERIFY2(spending <= 2 * 200 + 4, qPrintable(QString::number(spending)));
    QVERIFY(page->spent());
    QVERIFY(asksOf(small, second, &result) <= 3);
    QCOMPARE(result, SafeImageReader::TimedOut);
    first->end();
    QVERIFY(page->spent());
    g_wallMs += DecodeGroup::kPageRefillMs;
    QVERIFY(!page->spent());
    asksOf(small, second, &result);
    QCOMPARE(result, SafeImageReader::Decoded);
    DecodeGroup::SetWallSource(nullptr);
    DecodeClock::SetCpuSource(nullptr);
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
}

// A page's bound is what its costly decodes take at a time, never a total:
// a receiver that decodes far more than the page's CPU time of ordinary
// pictures over a day keeps decoding, in the usual lane at once and in the
// large lane as the clock gives the time back; with the page's time spent
// by hostile rows, its ordinary rows still decode. On clocks the test
// drives: 50 ms of CPU an ask, a minute between the large lane's decodes.
void TestSafeImageReader::pageBoundIsARate()
{
    const QByteArray ordinary = Encoded({320, 240}, "JPEG");
    const QByteArray hostile = HostilePictures::blackPng(4096, 4096, 8);
    const QSize row(101, 57);
    SafeImageReader::SetDecodeLimitMs(kRoomyDecodeLimitMs * 100);
    DecodeGroup::SetWallSource(&WallNow);
    const auto decode = [&](const QByteArray& data, const std::shared_ptr<DecodeGroup>& group,
                            SafeImageReader::Lane lane) {
        SafeImageReader::Terms terms;
        terms.lane = lane;
        terms.group = group;
        return DecodeOnWorker(data, row, terms).result;
    };
    struct Lane
    {
        const char* name;
        SafeImageReader::Lane lane;
        qint64 wallStepMs;
    };
    for (const Lane& lane : {Lane{"usual", SafeImageReader::UsualLane, 0},
                             Lane{"large", SafeImageReader::LargeLane, DecodeGroup::kPageRefillMs}}) {
        const DrivenClock clock(50 * 1000000);
        auto page = std::make_shared<DecodeGroup>();
        auto receiver = std::make_shared<DecodeGroup>(page);
        int decoded = 0;
        while (DrivenClock::asks() * 50 <= 3 * DecodeGroup::kPageCpuMs) {
            const SafeImageReader::Result r = decode(ordinary, receiver, lane.lane);
            QVERIFY2(r == SafeImageReader::Decoded,
                     qPrintable(QStringLiteral("%1 lane: picture %2 after %3 ms: %4")
                                    .arg(QLatin1String(lane.name))
                                    .arg(decoded)
                                    .arg(DrivenClock::asks() * 50)
                                    .arg(int(r))));
            ++decoded;
            g_wallMs += lane.wallStepMs;
        }
    }
    {
        const DrivenClock clock(50 * 1000000);
        auto page = std::make_shared<DecodeGroup>();
        std::vector<std::shared_ptr<DecodeGroup>> hostileRows;
        for (int i = 0; i < 3; ++i) {
            hostileRows.push_back(std::make_shared<DecodeGroup>(page));
            decode(hostile, hostileRows.back(), SafeImageReader::LargeLane);
        }
        QVERIFY(page->spent());
        QCOMPARE(decode(hostile, std::make_shared<DecodeGroup>(page), SafeImageReader::LargeLane),
                 SafeImageReader::TimedOut);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(decode(ordinary, std::make_shared<DecodeGroup>(page), SafeImageReader::UsualLane),
                     SafeImageReader::Decoded);
        QCOMPARE(decode(ordinary, hostileRows.front(), SafeImageReader::UsualLane), SafeImageReader::Decoded);
    }
    DecodeGroup::SetWallSource(nullptr);
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
}

// With the places of the costly decodes all taken, a 16-MP camera's picture
// decodes at once; a progressive picture of a camera's size waits for a
// place, and gives up after the queue's wait.
void TestSafeImageReader::cameraPictureBesideCostlyOnes()
{
    using namespace encodedpictures;
    JpegSettings progressive = ImageMagickDefault();
    progressive.progressive = true;
    const QByteArray camera = WriteJpeg(Photo({4608, 3456}), CameraDefault());
    const QByteArray costly = WriteJpeg(Photo({4096, 3072}), progressive);
    std::vector<std::unique_ptr<DecodeBudget>> places;
    for (int i = 0; i < DecodeBudget::kOversizedAtOnce; ++i)
        places.emplace_back(new DecodeBudget(1024, true, QDeadlineTimer()));
    DecodeBudget::SetQueuedWaitMs(200);
    const Decoded usual = DecodeOnWorker(camera, QSize(202, 114));
    const Decoded waiting = DecodeOnWorker(costly, QSize(202, 114));
    DecodeBudget::SetQueuedWaitMs(DecodeBudget::kQueuedWaitMs);
    QCOMPARE(usual.result, SafeImageReader::Decoded);
    QCOMPARE(waiting.result, SafeImageReader::TimedOut);
    places.clear();
    QCOMPARE(DecodeOnWorker(costly, QSize(202, 114)).result, SafeImageReader::Decoded);
}

// Oversized decodes queued for memory: the one release that makes room for
// both wakes them together, and the first to get its place wakes the next,
// which does not wait out its time though it fits (the queue's wait is long
// here: a wake-up lost would show on any machine). One that does not get a
// place gives up after the queue's shorter wait, not its own ceiling.
void TestSafeImageReader::queueOfOversizedMovesOn()
{
    const bool oversized = true;
    const qint64 each = 10 * DecodeBudget::kMiB;
    const int queueWaitMs = 20000;
    DecodeBudget::SetQueuedWaitMs(queueWaitMs);
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<DecodeBudget> large(new DecodeBudget(DecodeBudget::kLargeShareBytes, 0, QDeadlineTimer()));
        std::vector<std::unique_ptr<DecodeBudget>> rest;
        while (DecodeBudget::HeldBytes() + each / 2 < DecodeBudget::kTotalBytes)
            rest.emplace_back(new DecodeBudget(
                std::min(DecodeBudget::kUsualBytes, DecodeBudget::kTotalBytes - DecodeBudget::HeldBytes() - each / 2),
                0, QDeadlineTimer()));
        // Each holds its share, as a decode does, until both have answered.
        std::vector<std::future<std::unique_ptr<DecodeBudget>>> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.push_back(std::async(std::launch::async, [&] {
                return std::unique_ptr<DecodeBudget>(new DecodeBudget(each, oversized, QDeadlineTimer(60000)));
            }));
        QTRY_COMPARE(DecodeBudget::QueuedOversized(), 2);
        QElapsedTimer clock;
        clock.start();
        large.reset(); // room for both at once
        std::vector<std::unique_ptr<DecodeBudget>> got;
        for (auto& waiter : waiters)
            got.push_back(waiter.get());
        for (const auto& budget : got)
            QCOMPARE(budget->outcome(), DecodeBudget::Held);
        // Not at the end of the queue's wait.
        QVERIFY2(clock.elapsed() < queueWaitMs / 2, qPrintable(QString::number(clock.elapsed())));
    }

    const int shortWaitMs = 300;
    DecodeBudget::SetQueuedWaitMs(shortWaitMs);
    std::vector<std::unique_ptr<DecodeBudget>> places;
    for (int i = 0; i < DecodeBudget::kOversizedAtOnce; ++i)
        places.emplace_back(new DecodeBudget(1024, oversized, QDeadlineTimer()));
    QElapsedTimer clock;
    clock.start();
    auto late = std::async(std::launch::async, [&] {
        return DecodeBudget(1024, oversized, QDeadlineTimer(60000)).outcome();
    });
    QCOMPARE(late.get(), DecodeBudget::TimedOut);
    DecodeBudget::SetQueuedWaitMs(DecodeBudget::kQueuedWaitMs);
    QVERIFY2(clock.elapsed() >= shortWaitMs - 50 && clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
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
    // A wait would last until the decode's ceiling on the clock.
    QVERIFY2(clock.elapsed() < kDecodeLimitMs, qPrintable(QString::number(clock.elapsed())));
    taken.clear();
    QCOMPARE(SafeImageReader::read(picture, QSize(), &got).size(), QSize(1280, 720));
    QCOMPARE(got, SafeImageReader::Decoded);
}

// The large pictures' share full, a usual picture decodes at once; a large
// one waits for the share until its time on the clock is up, having
// decoded nothing (its CPU time is the test's, far from the limit).
void TestSafeImageReader::largeShareLeavesTheRest()
{
    const DecodeBudget large(DecodeBudget::kLargeShareBytes, false, QDeadlineTimer());
    QVERIFY(large.held());
    SafeImageReader::SetDecodeLimitMs(100);
    SafeImageReader::Result usual = SafeImageReader::Broken, waiting = SafeImageReader::Broken;
    AsksOf(Encoded({3840, 2160}, "JPEG"), QSize(1280, 720), &usual);
    const qint64 asks = AsksOf(HostilePictures::scanPerComponentJpeg(4096, 3), QSize(101, 57), &waiting);
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
    QCOMPARE(usual, SafeImageReader::Decoded);
    QCOMPARE(waiting, SafeImageReader::TimedOut);
    QVERIFY2(asks < 16, qPrintable(QString::number(asks)));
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

// With the check on (TAVLO_ASSERT_OFF_GUI=1), a decode of a large picture,
// any read of a picture file or a walk of a picture to tell whether it is
// large on the GUI thread aborts the program; a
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
    QTest::newRow("size of a small JPEG file") << QStringLiteral("size") << true
                                               << QByteArray("SafeImageReader::boundedSize called on the GUI thread");
    // Whether a picture is large is a walk of its file: a decode in the
    // usual lane finds it out off the GUI thread.
    QTest::newRow("whether a 1080p JPEG is large") << QStringLiteral("islarge") << true
                                                   << QByteArray("SafeImageReader::isLarge called on the GUI thread");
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
    const auto sizeOf = [](const QString& path) {
        return std::async(std::launch::async, [&] { return SafeImageReader::boundedSize(path); }).get();
    };
    QVERIFY(!sizeOf(big).isValid());
    QCOMPARE(readFile(fine, QSize(64, 36), &got).size(), QSize(64, 36));
    QCOMPARE(got, SafeImageReader::Decoded);
    QCOMPARE(sizeOf(fine), QSize(640, 360));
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
        if (kind == "file" || kind == "size") {
            QFile small(QStringLiteral("small.jpg"));
            if (!small.open(QIODevice::WriteOnly) || small.write(Encoded({64, 36}, "JPEG")) <= 0)
                return 2;
            small.close();
            if (kind == "size")
                return SafeImageReader::boundedSize(small.fileName()) == QSize(64, 36) ? 0 : 1;
            SafeImageReader::readFile(small.fileName(), QSize(), &result);
            return result == SafeImageReader::Decoded ? 0 : 1;
        }
        if (kind == "islarge")
            return SafeImageReader::isLarge(data, QSize(101, 57)) ? 1 : 0;
        SafeImageReader::read(data, kind == "large" ? QSize(101, 57) : QSize(), &result);
        return result == (kind == "huge" ? SafeImageReader::TooLarge : SafeImageReader::Decoded) ? 0 : 1;
    }
    TestSafeImageReader test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_safeimagereader.moc"
