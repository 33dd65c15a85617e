/*
 * Checks the clip maker by reading its output back. Clips are encoded into memory or a temporary
 * folder, then parsed with TvsStreamReader and compared with the spec they were made from, record
 * by record or by count. Single pictures, colours and overlay boxes are also asked for directly,
 * without encoding. QTest runs the slots one by one, and each builds its own specs, so they share
 * no state and need no order.
 */
#include "clipmaker.h"
#include "tvsstreamreader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestClipMaker : public QObject
{
    Q_OBJECT

private slots:
    void recordsMatchTheClipSpec();
    void picturesTellCamerasApart();
    void rejectsBadSpecs_data();
    void rejectsBadSpecs();
    void cachedClipIsMadeOnce();
};

void TestClipMaker::recordsMatchTheClipSpec()
{
    ClipSpec spec;
    spec.serial = QStringLiteral("E2ETEST01");
    spec.channel = 3;
    spec.width = 320;
    spec.height = 180;
    spec.fps = 10;
    spec.seconds = 3;
    spec.startTimeMs = 1714979289000;

    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY2(ClipMaker::make(spec, &out, &error), qPrintable(error));
    out.close();

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TvsStreamReader reader(&in);
    tvs::TvsHeader header;
    QVERIFY(reader.readHeader(&header));
    QCOMPARE(int(header.width), 320);
    QCOMPARE(int(header.height), 180);
    // The rate is held in hundredths: 10 * 100 = 1000.
    QCOMPARE(int(header.fpsTimes100), 1000);
    QCOMPARE(int(header.encrypted), 0);
    QCOMPARE(uint64_t(header.startTimeMs), uint64_t(spec.startTimeMs)); // packed: compare a copy

    // Per picture: an overlay record with its box, then the video record,
    // both stamped with the picture's time; a key frame every second.
    int pictures = 0;
    uint32_t lastSequence = 0;
    bool first = true;
    TvsStreamReader::Record overlay, video;
    // Each turn takes two records, so an overlay without its video record fails at once. A read
    // error can end the loop too, which is why error() is checked after it.
    while (reader.next(&overlay)) {
        QVERIFY(reader.next(&video));
        QCOMPARE(int(overlay.head.type), int(tvs::RecordOverlay));
        QCOMPARE(int(video.head.type), int(tvs::RecordVideo));
        // At 10 fps a picture lasts 100 ms, so picture 12 is stamped startTimeMs + 1200. The 100
        // must change with spec.fps.
        const uint64_t expectedTime = uint64_t(spec.startTimeMs) + uint64_t(pictures) * 100;
        QCOMPARE(uint64_t(overlay.head.timestampMs), expectedTime);
        QCOMPARE(uint64_t(video.head.timestampMs), expectedTime);
        // Expects key frames at pictures 0, 10 and 20 of the 30, and at no others.
        QCOMPARE(bool(video.head.flags & tvs::FlagKeyFrame), pictures % spec.fps == 0);
        // The first record has none before it and may carry sequence 0, so it is not compared with
        // lastSequence's starting value.
        QVERIFY(first || overlay.head.sequence > lastSequence);
        QVERIFY(video.head.sequence > overlay.head.sequence);
        lastSequence = video.head.sequence;
        first = false;
        QVERIFY(video.payload.size() > 4);
        // The length is given because the literal starts with zero bytes, where a plain C string
        // would end.
        QCOMPARE(video.payload.left(4), QByteArray("\x00\x00\x00\x01", 4)); // Annex B

        QCOMPARE(overlay.payload.size(), int(4 + sizeof(tvs::TvsOverlayBox)));
        QCOMPARE(overlay.payload.at(0), char(1));
        tvs::TvsOverlayBox box;
        // Copied out, since a box at offset 4 of a byte array need not be aligned for direct
        // access.
        memcpy(&box, overlay.payload.constData() + 4, sizeof box);
        const tvs::TvsOverlayBox expected = ClipMaker::overlayBox(spec, pictures);
        QCOMPARE(box.x, expected.x);
        QCOMPARE(box.w, expected.w);
        QCOMPARE(box.colorRgb, uint32_t(ClipMaker::kOverlayColor));
        ++pictures;
    }
    QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
    // 10 * 3 = 30. Without this count an empty or shortened clip would pass the loop.
    QCOMPARE(pictures, spec.fps * spec.seconds);
    // The box moves.
    QVERIFY(ClipMaker::overlayBox(spec, 0).x != ClipMaker::overlayBox(spec, 5).x);
}

void TestClipMaker::picturesTellCamerasApart()
{
    ClipSpec a;
    a.serial = QStringLiteral("CAMA00001");
    ClipSpec a2 = a;
    a2.channel = 2;
    ClipSpec b = a;
    b.serial = QStringLiteral("CAMB00002");
    const QRgb ca = ClipMaker::backgroundColor(a), ca2 = ClipMaker::backgroundColor(a2),
               cb = ClipMaker::backgroundColor(b);
    auto distance = [](QRgb x, QRgb y) {
        // Sums the differences of the three channels, giving 0 to 765. A shift of 10 in each makes
        // 30, which is still too close for the checks below.
        return qAbs(qRed(x) - qRed(y)) + qAbs(qGreen(x) - qGreen(y)) + qAbs(qBlue(x) - qBlue(y));
    };
    QVERIFY(distance(ca, ca2) > 30);
    QVERIFY(distance(ca, cb) > 30);

    const QImage picture = ClipMaker::framePicture(a, 7);
    QCOMPARE(picture.size(), QSize(a.width, a.height));
    // An exact match, so whatever is drawn over the background must leave this corner pixel free.
    QCOMPARE(picture.pixel(4, 4), ca);
    // Pictures change from frame to frame (clock and square).
    QVERIFY(picture != ClipMaker::framePicture(a, 8));
    // The overlay colour never appears in a picture.
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            QVERIFY(picture.pixel(x, y) != (0xFF000000u | ClipMaker::kOverlayColor));
}

void TestClipMaker::rejectsBadSpecs_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("seconds");
    // Each row is meant to trip one limit while the rest stays usable: 641 is odd but not too
    // large, 8192 is even but too wide.
    QTest::newRow("odd width") << 641 << 360 << 15 << 1;
    QTest::newRow("too small") << 8 << 8 << 15 << 1;
    QTest::newRow("too large") << 8192 << 360 << 15 << 1;
    QTest::newRow("no fps") << 640 << 360 << 0 << 1;
    QTest::newRow("no time") << 640 << 360 << 15 << 0;
}

void TestClipMaker::rejectsBadSpecs()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, fps);
    QFETCH(int, seconds);
    ClipSpec spec;
    spec.serial = QStringLiteral("X");
    spec.width = width;
    spec.height = height;
    spec.fps = fps;
    spec.seconds = seconds;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!ClipMaker::make(spec, &out, &error));
    QVERIFY(!error.isEmpty());
    // A spec has to be refused before the first write, so that no partial clip is left in the
    // output.
    QVERIFY(bytes.isEmpty());
}

void TestClipMaker::cachedClipIsMadeOnce()
{
    QTemporaryDir dir;
    ClipSpec spec;
    spec.serial = QStringLiteral("CACHE/1"); // not a file name as it is
    spec.width = 640;
    spec.height = 360;
    spec.fps = 15;
    spec.seconds = 10;
    QElapsedTimer timer;
    timer.start();
    QString error;
    const QString path = ClipMaker::cachedClip(spec, dir.path() + QStringLiteral("/clips"), &error);
    const qint64 ms = timer.elapsed();
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    qInfo("640x360, 15 fps, 10 s encoded in %lld ms", static_cast<long long>(ms));
    // The file must lie directly in clips; a slash kept from the serial would put it a folder
    // deeper.
    QVERIFY(QFileInfo(path).dir().path().endsWith(QStringLiteral("/clips")));
    const QDateTime made = QFileInfo(path).lastModified();
    // A clip made again at once could get the same file time; the pause lets a rewrite show in the
    // comparison below.
    QTest::qWait(20);
    QCOMPARE(ClipMaker::cachedClip(spec, dir.path() + QStringLiteral("/clips")), path);
    QCOMPARE(QFileInfo(path).lastModified(), made);

    tvs::TvsHeader header;
    QVector<TvsStreamReader::Record> records;
    QVERIFY2(TvsStreamReader::readFile(path, &header, &records, &error), qPrintable(error));
    // 15 fps for 10 s gives 150 pictures, each with an overlay and a video record.
    QCOMPARE(records.size(), 2 * 150);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestClipMaker)
#include "tst_clipmaker.moc"
