// Pictures from the network decoded within the pixel bound: sizes at and
// beyond the bound told by the header alone, decoding at a scaled size,
// data that is no picture or a broken one, and files.

#include "safeimagereader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray Be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

quint32 Crc(const QByteArray& bytes)
{
    quint32 c = 0xffffffffu;
    for (const char ch : bytes) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xedb88320u ^ (c >> 1)) : (c >> 1);
    }
    return c ^ 0xffffffffu;
}

QByteArray Chunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    return Be32(quint32(data.size())) + typed + Be32(Crc(typed));
}

// A black 1-bit grey PNG of any size in a few kilobytes.
QByteArray BlackPng(quint32 width, quint32 height)
{
    QByteArray header = Be32(width) + Be32(height);
    header.append(char(1));
    header.append(char(0));
    header.append(3, '\0');
    const QByteArray raw(int(height) * int(1 + (width + 7) / 8), '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", qCompress(raw, 9).mid(4))
        + Chunk("IEND", QByteArray());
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
}

void TestSafeImageReader::read()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, scaled);
    QFETCH(int, result);
    QFETCH(QSize, size);
    SafeImageReader::Result got = SafeImageReader::Decoded;
    QElapsedTimer clock;
    clock.start();
    const QImage image = SafeImageReader::read(data, scaled, &got);
    QCOMPARE(int(got), result);
    QCOMPARE(image.isNull(), result != SafeImageReader::Decoded);
    if (!image.isNull())
        QCOMPARE(image.size(), size);
    if (result == SafeImageReader::TooLarge)
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed()))); // refused unread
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
