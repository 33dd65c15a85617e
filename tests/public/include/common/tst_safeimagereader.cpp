// Pictures from the network decoded within their bounds: sizes at and
// beyond the bound told by the header alone, decoding at a scaled size,
// data that is no picture or a broken one, formats that no sender uses
// (an icon around a huge picture, a compressed SVG that inflates to
// gigabytes), compressed data that inflates without end, the time limit, and
// files. Refusals cost no memory.

#include "hostilepictures.h"
#include "peakmemory.h"
#include "safeimagereader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray BlackPng(quint32 width, quint32 height)
{
    return HostilePictures::blackPng(width, height);
}

QByteArray Encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

} // namespace

class TestSafeImageReader : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void timeLimit();
    void file();
};

void TestSafeImageReader::read_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<int>("result");
    QTest::addColumn<QSize>("size"); // of the image read
    const QSize none;
    QTest::newRow("PNG") << Encoded({64, 32}, "PNG") << none << int(SafeImageReader::Decoded) << QSize(64, 32);
    QTest::newRow("camera JPEG, whole") << Encoded({3840, 2160}, "JPEG") << none << int(SafeImageReader::Decoded)
                                        << QSize(3840, 2160);
    QTest::newRow("camera JPEG at a thumbnail's size")
        << Encoded({3840, 2160}, "JPEG") << QSize(202, 114) << int(SafeImageReader::Decoded) << QSize(202, 114);
    QTest::newRow("PNG at a thumbnail's size") << Encoded({640, 360}, "PNG") << QSize(101, 57)
                                               << int(SafeImageReader::Decoded) << QSize(101, 57);
    QTest::newRow("8192 square: the bound") << BlackPng(8192, 8192) << none << int(SafeImageReader::Decoded)
                                            << QSize(8192, 8192);
    QTest::newRow("8193 wide") << BlackPng(8193, 1) << none << int(SafeImageReader::TooLarge) << none;
    QTest::newRow("8193 high") << BlackPng(1, 8193) << none << int(SafeImageReader::TooLarge) << none;
    QTest::newRow("20000 square, scaled or not") << BlackPng(20000, 20000) << QSize(101, 57)
                                                 << int(SafeImageReader::TooLarge) << none;
    QTest::newRow("no picture") << QByteArray("this is not a picture") << none << int(SafeImageReader::NotAnImage)
                                << none;
    QTest::newRow("empty") << QByteArray() << none << int(SafeImageReader::NotAnImage) << none;
    QByteArray cut = Encoded({640, 360}, "PNG");
    cut.truncate(cut.size() - 20); // the end of its data and its end chunk
    QTest::newRow("PNG cut short") << cut << none << int(SafeImageReader::Broken) << none;
    QTest::newRow("BMP: no sender's format") << Encoded({64, 32}, "BMP") << none << int(SafeImageReader::NotAnImage)
                                             << none;
    const QByteArray huge = HostilePictures::blackPng(20000, 20000, 2);
    QTest::newRow("icon of 16 square around a 20000 square PNG")
        << HostilePictures::icoWrapping(huge, 16) << none << int(SafeImageReader::NotAnImage) << none;
    const int bomb = 4 * 1024 * 1024; // inflates to about 4 GB
    QTest::newRow("SVGZ inflating to 4 GB") << HostilePictures::inflatingSvgz(bomb) << none
                                            << int(SafeImageReader::NotAnImage) << none;
    QTest::newRow("16 square PNG inflating to 4 GB")
        << HostilePictures::inflatingPng(16, bomb) << none << int(SafeImageReader::Broken) << none;
    // The text is not the picture's: left unread.
    QTest::newRow("PNG with text inflating to 4 GB")
        << HostilePictures::textInflatingPng(16, 500, 8 * 1024) << none << int(SafeImageReader::Decoded)
        << QSize(16, 16);
    QTest::newRow("8192 square of 8 bits at a thumbnail's size")
        << HostilePictures::blackPng(8192, 8192, 8) << QSize(101, 57) << int(SafeImageReader::Decoded)
        << QSize(101, 57);
}

void TestSafeImageReader::read()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, scaled);
    QFETCH(int, result);
    QFETCH(QSize, size);
    SafeImageReader::Result got = SafeImageReader::Decoded;
    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    QElapsedTimer clock;
    clock.start();
    const QImage image = SafeImageReader::read(data, scaled, &got);
    const qint64 ms = clock.elapsed();
    const long grown = peakmemory::PeakKiB() - before;
    qInfo() << ms << "ms, peak grown by" << grown / 1024 << "MiB";
    QCOMPARE(int(got), result);
    QCOMPARE(image.isNull(), result != SafeImageReader::Decoded);
    if (!image.isNull())
        QCOMPARE(image.size(), size);
    QVERIFY2(ms < SafeImageReader::kMaxDecodeMs, qPrintable(QString::number(ms)));
    // Refused from the header, before anything is decoded.
    if (result == SafeImageReader::TooLarge || result == SafeImageReader::NotAnImage)
        QVERIFY2(ms < 100, qPrintable(QString::number(ms)));
    // Refused, nothing grew; a picture shrunk to a thumbnail held its 8 bits
    // whole (64 MiB) and a band of 32-bit rows, never the whole in 32 bits.
    QVERIFY2(grown < (image.isNull() || image.width() < 200 ? 96 : 512) * 1024,
             qPrintable(QString::number(grown / 1024)));
}

// A decode that passes the limit ends there: a failure, not a late picture.
void TestSafeImageReader::timeLimit()
{
    const QByteArray picture = HostilePictures::blackPng(8192, 8192, 8);
    SafeImageReader::SetDecodeLimitMs(5);
    SafeImageReader::Result got = SafeImageReader::Decoded;
    QElapsedTimer clock;
    clock.start();
    const QImage image = SafeImageReader::read(picture, QSize(), &got);
    const qint64 ms = clock.elapsed();
    SafeImageReader::SetDecodeLimitMs(SafeImageReader::kMaxDecodeMs);
    QCOMPARE(got, SafeImageReader::TimedOut);
    QVERIFY(image.isNull());
    QVERIFY2(ms < 500, qPrintable(QString::number(ms)));
    QCOMPARE(SafeImageReader::read(picture, QSize(16, 16), &got).size(), QSize(16, 16));
    QCOMPARE(got, SafeImageReader::Decoded);
}

void TestSafeImageReader::file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() ? f.fileName() : QString();
    };
    const QString big = write("big.jpg", BlackPng(20000, 20000)); // the name's suffix is not believed
    const QString fine = write("fine.jpg", Encoded({640, 360}, "JPEG"));
    QVERIFY(!big.isEmpty() && !fine.isEmpty());
    SafeImageReader::Result got = SafeImageReader::Decoded;
    QVERIFY(SafeImageReader::readFile(big, QSize(), &got).isNull());
    QCOMPARE(got, SafeImageReader::TooLarge);
    QVERIFY(!SafeImageReader::boundedSize(big).isValid());
    QCOMPARE(SafeImageReader::readFile(fine, QSize(64, 36), &got).size(), QSize(64, 36));
    QCOMPARE(got, SafeImageReader::Decoded);
    QCOMPARE(SafeImageReader::boundedSize(fine), QSize(640, 360));
    QVERIFY(SafeImageReader::readFile(dir.filePath("missing.png"), QSize(), &got).isNull());
    QCOMPARE(got, SafeImageReader::NotAnImage);
}

QTEST_GUILESS_MAIN(TestSafeImageReader)
#include "tst_safeimagereader.moc"
