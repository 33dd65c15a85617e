// Pictures as cameras, phones and desktop tools write them, up to the
// reader's side and beyond a camera's size, decode at a thumbnail's size:
// JPEGs of the common writers' settings (sampling, quality, Huffman tables
// of their own, progressive scans, arithmetic coding, restart markers) and
// PNGs of every layout encoders use (data in chunks of 256 bytes to 64 KB
// or one a row, 16 bits a sample, transparency, interlacing). What a decode
// may take is checked elsewhere: the limit here leaves room for a loaded
// machine. The 8K rows make this program long: it runs once, not under the
// sanitizers.

#include "encodedpictures.h"
#include "safeimagereadertest.h"

#include <QCoreApplication>

#include <functional>

using namespace encodedpictures;
using namespace safeimagereadertest;

namespace {

struct Writer
{
    QString name;
    std::function<QByteArray(const QImage&)> write;
    bool alpha = false; // the picture it is given has transparency
};

Writer Jpeg(const QString& name, JpegSettings settings)
{
    return {name, [settings](const QImage& photo) { return WriteJpeg(photo, settings); }};
}

Writer Png(const QString& name, PngSettings settings)
{
    return {name, [settings](const QImage& photo) { return WritePng(photo, settings); }, settings.alpha};
}

JpegSettings Progressive(JpegSettings s)
{
    s.progressive = true;
    s.optimize = true;
    return s;
}

JpegSettings Arithmetic(JpegSettings s)
{
    s.arithmetic = true;
    return s;
}

// One photo at a time: the 8K ones are 140 MB each.
const QImage& PhotoOf(const QSize& size, bool alpha)
{
    static QImage photo;
    if (photo.size() != size || photo.hasAlphaChannel() != alpha)
        photo = Photo(size, alpha);
    return photo;
}

} // namespace

Q_DECLARE_METATYPE(Writer)

class TestSafeImageReaderEncoders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void decodes_data();
    void decodes();
};

void TestSafeImageReaderEncoders::initTestCase()
{
    SafeImageReader::SetDecodeLimitMs(kRoomyDecodeLimitMs);
}

void TestSafeImageReaderEncoders::cleanupTestCase()
{
    SafeImageReader::SetDecodeLimitMs(SafeImageReader::kMaxDecodeMs);
}

void TestSafeImageReaderEncoders::decodes_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QSize>("size");
    const JpegSettings cjpeg = CjpegDefault(), magick = ImageMagickDefault(), camera = CameraDefault();
    JpegSettings pillow; // quality 75, 4:2:0, the standard tables
    JpegSettings ffmpeg; // 4:2:2, no tables of its own
    ffmpeg.quality = 85;
    ffmpeg.v = 1;
    JpegSettings grey = cjpeg;
    grey.grey = true;
    PngSettings png, pillowPng, crushed512, crushed256, rowChunks, deep, interlaced;
    pillowPng.chunkBytes = 65536;
    crushed512.chunkBytes = 512;
    crushed256.chunkBytes = 256;
    rowChunks.chunkPerRow = true;
    deep.depth = 16;
    interlaced.interlaced = true;
    PngSettings rgba = png, deepRgba = deep, crushedRgba = crushed512, interlacedRgba = interlaced;
    rgba.alpha = deepRgba.alpha = crushedRgba.alpha = interlacedRgba.alpha = true;

    // Every layout at sizes a camera or phone makes.
    const std::vector<Writer> every{
        Jpeg("cjpeg", cjpeg),
        Jpeg("cjpeg -optimize", [&] { JpegSettings s = cjpeg; s.optimize = true; return s; }()),
        Jpeg("cjpeg -progressive", Progressive(cjpeg)),
        Jpeg("cjpeg -arithmetic", Arithmetic(cjpeg)),
        Jpeg("cjpeg -arithmetic -progressive", Arithmetic(Progressive(cjpeg))),
        Jpeg("cjpeg -grayscale -progressive", Progressive(grey)),
        Jpeg("ImageMagick", magick),
        Jpeg("ImageMagick -interlace JPEG", Progressive(magick)),
        Jpeg("Pillow", pillow),
        Jpeg("Pillow progressive", Progressive(pillow)),
        Jpeg("ffmpeg", ffmpeg),
        Jpeg("camera with restart markers", camera),
        Png("PNG", png),
        Png("Pillow PNG", pillowPng),
        Png("pngcrush -max 512", crushed512),
        Png("pngcrush -max 256", crushed256),
        Png("PNG of a chunk a row", rowChunks),
        Png("transparent PNG", rgba),
        Png("16-bit PNG", deep),
        Png("transparent 16-bit PNG", deepRgba),
        Png("interlaced PNG", interlaced),
        Png("interlaced transparent PNG", interlacedRgba),
    };
    for (const QSize& size : {QSize(320, 240), QSize(1280, 720), QSize(1920, 1080)})
        for (const Writer& w : every)
            QTest::addRow("%s %dx%d", qPrintable(w.name), size.width(), size.height()) << w << size;

    // The costlier layouts at the sizes of large cameras, desktop tools and
    // the reader's side limit.
    const std::vector<std::pair<Writer, std::vector<QSize>>> large{
        {Jpeg("camera with restart markers", camera), {{4096, 3072}, {4608, 3456}, {8192, 4320}}},
        {Jpeg("cjpeg", cjpeg), {{8192, 4320}}},
        {Jpeg("cjpeg -progressive", Progressive(cjpeg)), {{6000, 4000}, {8192, 4320}}},
        {Jpeg("ImageMagick -interlace JPEG", Progressive(magick)), {{6000, 4000}, {8192, 4320}}},
        {Jpeg("Pillow progressive", Progressive(pillow)), {{6000, 4000}, {8192, 4320}}},
        {Jpeg("cjpeg -arithmetic -progressive", Arithmetic(Progressive(cjpeg))), {{2560, 1440}, {3840, 2160}}},
        {Jpeg("ImageMagick arithmetic progressive", Arithmetic(Progressive(magick))), {{2560, 1440}}},
        {Jpeg("cjpeg -arithmetic", Arithmetic(cjpeg)), {{8192, 4320}}},
        {Jpeg("ImageMagick arithmetic", Arithmetic(magick)), {{8192, 4320}}},
        {Png("pngcrush -max 512", crushed512), {{3840, 2160}}},
        {Png("transparent pngcrush -max 512", crushedRgba), {{3840, 2160}}},
        {Png("PNG", png), {{8192, 4320}}},
        {Png("transparent PNG", rgba), {{8192, 4320}}},
        {Png("transparent 16-bit PNG", deepRgba), {{4096, 3072}}},
        {Png("interlaced transparent PNG", interlacedRgba), {{4096, 3072}}},
    };
    for (const auto& kind : large)
        for (const QSize& size : kind.second)
            QTest::addRow("%s %dx%d", qPrintable(kind.first.name), size.width(), size.height()) << kind.first << size;
}

void TestSafeImageReaderEncoders::decodes()
{
    QFETCH(Writer, writer);
    QFETCH(QSize, size);
    const QByteArray data = writer.write(PhotoOf(size, writer.alpha));
    QVERIFY(!data.isEmpty());
    const Decoded got = DecodeOnWorker(data, QSize(202, 114));
    qInfo() << data.size() / 1024 << "KB," << got.cpuMs << "ms of CPU, result" << got.result;
    QCOMPARE(got.result, SafeImageReader::Decoded);
    QCOMPARE(got.image.size(), QSize(202, 114));
    QCOMPARE(DecodeBudget::HeldBytes(), 0);
}

QTEST_GUILESS_MAIN(TestSafeImageReaderEncoders)
#include "tst_safeimagereader_encoders.moc"
