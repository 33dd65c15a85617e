// Pictures decoded straight at another size, enlarged, shrunk or both (one
// axis each way), above and below the size that is scaled as the rows come:
// each is compared with the whole picture decoded and scaled smoothly, in
// its mean and largest difference per channel. An enlarged picture has no
// black rows or columns.

#include "safeimagereader.h"
#include "safeimagereadertest.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <png.h>

namespace {

// Smooth colours that change across and down (no two rows or columns
// alike), with transparency when asked.
QImage Pattern(const QSize& size, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int r = int(128 + 100 * std::sin(x / 37.0 + y / 53.0));
            const int g = int(128 + 100 * std::cos(x / 29.0 - y / 41.0));
            const int b = (x + y) * 255 / (size.width() + size.height());
            line[x] = qRgba(r, g, b, alpha ? int(160 + 90 * std::sin(x / 45.0 + y / 31.0)) : 255);
        }
    }
    return image;
}

QByteArray Written(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.write(image);
    return data;
}

// Read on a thread of its own, as large pictures are.
QImage ReadOnWorker(const QByteArray& data, const QSize& size, SafeImageReader::Result* result)
{
    QImage image;
    std::thread([&] { image = SafeImageReader::read(data, size, result); }).join();
    return image;
}

struct Difference
{
    double mean[4] = {};
    int largest[4] = {};
    int blackRows = 0;
    int blackColumns = 0;
};

// Per channel (red, green, blue, alpha, premultiplied); rows and columns that
// are black where the reference is not.
Difference Compare(const QImage& got, const QImage& reference)
{
    const QImage a = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = reference.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Difference d;
    std::vector<qint64> sums(4, 0);
    std::vector<int> darkInColumn(size_t(a.width()), 0);
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        int darkInRow = 0;
        for (int x = 0; x < a.width(); ++x) {
            const int diff[4] = {std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                 std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))};
            for (int c = 0; c < 4; ++c) {
                sums[size_t(c)] += diff[c];
                d.largest[c] = std::max(d.largest[c], diff[c]);
            }
            const bool dark = (p[x] & 0xffffffu) == 0 && (q[x] & 0xffffffu) != 0;
            darkInRow += dark;
            darkInColumn[size_t(x)] += dark;
        }
        d.blackRows += darkInRow == a.width();
    }
    for (int n : darkInColumn)
        d.blackColumns += n == a.height();
    for (int c = 0; c < 4; ++c)
        d.mean[c] = double(sums[size_t(c)]) / (qint64(a.width()) * a.height());
    return d;
}

} // namespace

class TestScaledPictures : public QObject
{
    Q_OBJECT
private slots:
    void scaled_data();
    void scaled();
};

void TestScaledPictures::scaled_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<double>("meanBound");
    QTest::addColumn<int>("largestBound");

    const QSize fullHd(1920, 1080);
    const QImage opaque = Pattern(fullHd, false);
    const QImage clear = Pattern(fullHd, true);
    const QImage small = Pattern({800, 600}, false);
    const QByteArray jpeg = Written(opaque, "JPEG");
    const QByteArray grey = Written(opaque.convertToFormat(QImage::Format_Grayscale8), "JPEG");
    const QByteArray png = Written(opaque, "PNG");
    const QByteArray alphaPng = Written(clear, "PNG");
    const QByteArray interlaced = safeimagereadertest::PngOf(clear, true);
    const QByteArray smallJpeg = Written(small, "JPEG");
    const QByteArray smallPng = Written(small, "PNG");

    struct Case
    {
        const char* name;
        const QByteArray* data;
        QSize target;
        double mean;
        int largest;
    };
    // A JPEG shrunk as it comes is decoded at a smaller DCT size first: its
    // colours differ more from the whole picture scaled.
    const Case cases[] = {
        {"JPEG 1080p up to 1440p", &jpeg, {2560, 1440}, 1.0, 8},
        {"JPEG 1080p up to 4K", &jpeg, {3840, 2160}, 1.0, 8},
        {"JPEG 1080p down across, up down", &jpeg, {1850, 1100}, 1.5, 8},
        {"JPEG 1080p up across, down down", &jpeg, {2400, 700}, 1.5, 8},
        {"JPEG 1080p down", &jpeg, {960, 540}, 2.0, 24},
        {"JPEG 1080p at its size", &jpeg, fullHd, 0.0, 0},
        {"grey JPEG 1080p up", &grey, {2560, 1440}, 1.0, 8},
        {"PNG 1080p up to 1440p", &png, {2560, 1440}, 1.0, 8},
        {"PNG 1080p up to 4K", &png, {3840, 2160}, 1.0, 8},
        {"PNG 1080p down across, up down", &png, {1850, 1100}, 1.5, 8},
        {"PNG 1080p up across, down down", &png, {2400, 700}, 1.5, 8},
        {"PNG 1080p down", &png, {960, 540}, 1.0, 8},
        {"PNG 1080p at its size", &png, fullHd, 0.0, 0},
        {"transparent PNG 1080p up", &alphaPng, {2560, 1440}, 1.0, 8},
        {"interlaced transparent PNG 1080p up and down", &interlaced, {2560, 900}, 1.5, 8},
        {"interlaced transparent PNG 1080p up to 4K", &interlaced, {3840, 2160}, 1.0, 8},
        {"JPEG 800x600 up", &smallJpeg, {1600, 1200}, 0.0, 0},
        {"JPEG 800x600 down across, up down", &smallJpeg, {700, 900}, 0.0, 0},
        {"PNG 800x600 up", &smallPng, {1600, 1200}, 0.0, 0},
        {"PNG 800x600 down", &smallPng, {400, 300}, 0.0, 0},
    };
    for (const Case& c : cases)
        QTest::newRow(c.name) << *c.data << c.target << c.mean << c.largest;
}

void TestScaledPictures::scaled()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, target);
    QFETCH(double, meanBound);
    QFETCH(int, largestBound);
    QVERIFY(!data.isEmpty());
    SafeImageReader::Result result = SafeImageReader::Broken;
    const QImage whole = ReadOnWorker(data, QSize(), &result);
    QCOMPARE(result, SafeImageReader::Decoded);
    const QImage got = ReadOnWorker(data, target, &result);
    QCOMPARE(result, SafeImageReader::Decoded);
    QCOMPARE(got.size(), target);
    // Pictures below the rows' bound are decoded whole and scaled the same
    // way: exactly the reference.
    const QImage reference = whole.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                 .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Difference d = Compare(got, reference);
    const QString figures = QStringLiteral("mean %1 %2 %3 %4, largest %5 %6 %7 %8, black rows %9, columns %10")
                                .arg(d.mean[0], 0, 'f', 2).arg(d.mean[1], 0, 'f', 2).arg(d.mean[2], 0, 'f', 2)
                                .arg(d.mean[3], 0, 'f', 2).arg(d.largest[0]).arg(d.largest[1]).arg(d.largest[2])
                                .arg(d.largest[3]).arg(d.blackRows).arg(d.blackColumns);
    qInfo().noquote() << figures;
    QCOMPARE(d.blackRows, 0);
    QCOMPARE(d.blackColumns, 0);
    for (int c = 0; c < 4; ++c) {
        QVERIFY2(d.mean[c] <= meanBound, qPrintable(figures));
        QVERIFY2(d.largest[c] <= largestBound, qPrintable(figures));
    }
}

QTEST_GUILESS_MAIN(TestScaledPictures)
#include "tst_scaledpictures.moc"
