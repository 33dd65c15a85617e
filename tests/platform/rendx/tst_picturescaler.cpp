// The window's scaling and colour conversion against a reference conversion
// of the same picture: planes that are linear functions of the position, so
// the exact colour of every destination pixel is known whatever filter scales.

#include "picturescaler.h"

#include <QRect>
#include <QTest>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <random>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <memory>

namespace {

// av_frame_free() wants the address of the pointer and sets it to null. Here that is the
// parameter's own copy, which is enough, as unique_ptr does not use the pointer again after the
// deleter.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Sample values at luma position (x, y), continuous.
double lumaAt(double x, double y) { return 20 + 2.6 * x + 0.9 * y; }
// Centred on (31, 18), the middle of a 63x37 picture, so that the slopes stay inside a byte: U
// runs there from 60.4 to 195.6 and V from 54.8 to 201.2. Steeper slopes or much larger pictures
// would be clamped in sample(), and the planes would no longer be linear.
double uAt(double x, double y) { return 128 + 1.6 * (x - 31) - 1.0 * (y - 18); }
double vAt(double x, double y) { return 128 - 1.2 * (x - 31) + 2.0 * (y - 18); }

// Clamps before rounding, since converting an out-of-range value to uint8_t would wrap: 256 would
// come out as 0.
uint8_t sample(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// A picture of the format whose rows are padded beyond its width, as the
// decoder's are. Chroma samples hold the value at their centre.
FramePtr makePicture(AVPixelFormat format, int width, int height)
{
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = width;
    f->height = height;
    // Format and size have to be set before this call, which derives the planes and row lengths
    // from them. On failure the caller gets null and has to check for it.
    if (av_frame_get_buffer(f.get(), 64) < 0)
        return nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    // Shifting the negated size rounds up instead of down: 63 columns give 32 chroma columns,
    // where 63 >> 1 would give 31 and lose the last one.
    const int cw = -((-width) >> sx), ch = -((-height) >> sy);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f->data[0][y * f->linesize[0] + x] = sample(lumaAt(x, y));
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            // With halved chroma, sample x covers luma columns 2x and 2x + 1, so its centre lies
            // at 2x + 0.5: sample 3 covers 6 and 7 and takes the value at 6.5. Without subsampling
            // the positions are the same.
            const double lx = sx ? 2 * x + 0.5 : x, ly = sy ? 2 * y + 0.5 : y;
            const uint8_t u = sample(uAt(lx, ly)), v = sample(vAt(lx, ly));
            // NV12 keeps U and V alternating in one plane, U first; the planar formats have a
            // plane for each.
            if (format == AV_PIX_FMT_NV12) {
                f->data[1][y * f->linesize[1] + 2 * x] = u;
                f->data[1][y * f->linesize[1] + 2 * x + 1] = v;
            } else {
                f->data[1][y * f->linesize[1] + x] = u;
                f->data[2][y * f->linesize[2] + x] = v;
            }
        }
    }
    return f;
}

// Noise in every plane of a planar picture, its rows' padding included.
void fillWithNoise(AVFrame* f, std::mt19937& random)
{
    // The descriptor gives the height of the chroma planes. Three planes are filled whatever the
    // format, so it must not be called with NV12, which has two.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? -((-f->height) >> d->log2_chroma_h) : f->height;
        // Counting by linesize rather than width puts noise into the padding as well, so a
        // conversion that reads past the picture's edge can show up in the result.
        for (int i = 0; i < rows * f->linesize[p]; ++i)
            f->data[p][i] = uint8_t(random());
    }
}

// BT.601, limited or full range.
void reference(double y, double u, double v, bool full, int rgb[3])
{
    // Chroma is stored with 128 as its zero; 128 in both planes leaves a pure grey.
    u -= 128, v -= 128;
    double r, g, b;
    if (full) {
        r = y + 1.402 * v;
        g = y - 0.344136 * u - 0.714136 * v;
        b = y + 1.772 * u;
    } else {
        // Limited range puts black at 16 and white at 235, so the 219 steps between are stretched
        // to 255: 1.164383 * 219 = 255. The chroma factors are larger than the full-range ones for
        // the same reason.
        const double l = 1.164383 * (y - 16);
        r = l + 1.596027 * v;
        g = l - 0.391762 * u - 0.812968 * v;
        b = l + 2.017232 * u;
    }
    // sample() clips as well as rounds, since some YUV triples lie outside the RGB cube.
    rgb[0] = sample(r), rgb[1] = sample(g), rgb[2] = sample(b);
}

} // namespace

// Checks the scaler in three ways: against exact colours worked out from linear planes, against
// libyuv on noise, and against itself, where converting in bands, with wide rows or on several
// threads must give the same bytes as one plain conversion. QtTest runs the private slots and
// calls each one ending in _data first, to fill the table for its test.
class TestPictureScaler : public QObject
{
    Q_OBJECT

private slots:
    void matchesReference_data();
    void matchesReference();
    void shrinksLikeLibyuv_data();
    void shrinksLikeLibyuv();
    void rejectsBadRegions();
    void convertsRowsAsTheyCome_data();
    void convertsRowsAsTheyCome();
    void rowsTakeNoOtherRoute();
    void wideRowsGiveTheSamePixels_data();
    void wideRowsGiveTheSamePixels();
    void scalersAtWorkTogether();
};

void TestPictureScaler::matchesReference_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("dstFormat");
    QTest::addColumn<bool>("libyuv");
    QTest::addColumn<int>("tolerance"); // largest error of one channel of one pixel

    // Odd in both directions, so the chroma planes have to be rounded up to 32x19.
    const QSize odd(63, 37);
    // A null QRect becomes a region of zeros and stands for the whole picture, here and in the
    // other tables.
    QTest::newRow("limited 4:2:0, odd size, unscaled")
        << int(AV_PIX_FMT_YUV420P) << odd << QRect() << odd << int(AV_PIX_FMT_BGR0) << true << 3;
    QTest::newRow("full 4:2:0, odd size, unscaled")
        << int(AV_PIX_FMT_YUVJ420P) << odd << QRect() << odd << int(AV_PIX_FMT_BGR0) << true << 3;
    // The region starts at even positions, where a chroma sample starts too, but has an odd size,
    // so its last column and row have half a chroma sample each.
    QTest::newRow("limited 4:2:0, odd crop, shrunk")
        << int(AV_PIX_FMT_YUV420P) << odd << QRect(10, 6, 41, 25) << QSize(17, 11) << int(AV_PIX_FMT_BGR0) << true
        << 4;
    QTest::newRow("full 4:2:0, odd crop, shrunk to odd size")
        << int(AV_PIX_FMT_YUVJ420P) << odd << QRect(10, 6, 41, 25) << QSize(19, 13) << int(AV_PIX_FMT_BGRA)
        << true << 4;
    QTest::newRow("limited 4:2:0, shrunk by 4")
        << int(AV_PIX_FMT_YUV420P) << QSize(64, 40) << QRect() << QSize(16, 10) << int(AV_PIX_FMT_BGR0) << true
        << 4;
    QTest::newRow("full 4:2:0, crop, enlarged")
        << int(AV_PIX_FMT_YUVJ420P) << odd << QRect(20, 8, 21, 13) << QSize(50, 31) << int(AV_PIX_FMT_BGR0)
        << true << 6;
    QTest::newRow("limited 4:2:0, doubled")
        << int(AV_PIX_FMT_YUV420P) << QSize(32, 18) << QRect() << QSize(64, 36) << int(AV_PIX_FMT_BGR0) << true << 6;
    QTest::newRow("limited 4:2:2, odd crop, enlarged to odd size")
        << int(AV_PIX_FMT_YUV422P) << odd << QRect(10, 6, 21, 13) << QSize(61, 37) << int(AV_PIX_FMT_BGRA) << true
        << 6;
    QTest::newRow("limited 4:2:0, crop, unscaled")
        << int(AV_PIX_FMT_YUV420P) << odd << QRect(12, 4, 33, 21) << QSize(33, 21) << int(AV_PIX_FMT_BGR0) << true
        << 4;
    QTest::newRow("limited 4:2:2, crop, shrunk")
        << int(AV_PIX_FMT_YUV422P) << odd << QRect(10, 6, 41, 25) << QSize(30, 20) << int(AV_PIX_FMT_BGR0) << true
        << 4;
    QTest::newRow("full 4:4:4, crop, shrunk")
        << int(AV_PIX_FMT_YUVJ444P) << odd << QRect(10, 6, 41, 25) << QSize(30, 20) << int(AV_PIX_FMT_BGR0) << true
        << 4;
    // Five bits per channel come in steps of about 8 levels, hence the wider tolerance.
    QTest::newRow("limited 4:2:0 to 16-bit, crop, shrunk")
        << int(AV_PIX_FMT_YUV420P) << odd << QRect(10, 6, 41, 25) << QSize(30, 20) << int(AV_PIX_FMT_RGB565LE)
        << true << 10;
    QTest::newRow("NV12 through swscale, crop, shrunk")
        << int(AV_PIX_FMT_NV12) << odd << QRect(10, 6, 41, 25) << QSize(30, 20) << int(AV_PIX_FMT_BGR0) << false
        << 8;
}

void TestPictureScaler::matchesReference()
{
    QFETCH(int, format);
    QFETCH(QSize, picture);
    QFETCH(QRect, crop);
    QFETCH(QSize, window);
    QFETCH(int, dstFormat);
    QFETCH(bool, libyuv);
    QFETCH(int, tolerance);

    const FramePtr frame = makePicture(AVPixelFormat(format), picture.width(), picture.height());
    QVERIFY(frame);
    // Only these two full-range formats occur in the table. A row with another one has to be added
    // here, or it would be judged by the limited-range formula.
    const bool full = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ444P;
    const bool rgb565 = dstFormat == AV_PIX_FMT_RGB565LE;
    const int bpp = rgb565 ? 2 : 4;
    const int stride = window.width() * bpp + 20; // padded rows must stay untouched
    // The fill value marks bytes that nothing has written; the loop below looks for it in the 20
    // bytes after each row.
    std::vector<uint8_t> dst(size_t(stride) * size_t(window.height()), 0xAB);

    PictureScaler scaler;
    const CropRect region{crop.x(), crop.y(), crop.width(), crop.height()};
    QVERIFY(scaler.convert(frame.get(), region, dst.data(), stride, window.width(), window.height(), dstFormat));
    // Also checks which route was taken, since the expected chroma positions below differ between
    // the routes.
    QCOMPARE(scaler.lastUsedLibyuv(), libyuv);

    const QRect area = crop.isNull() ? QRect(QPoint(0, 0), picture) : crop;
    // Enlarged pictures are converted at their own size with the chroma
    // interpolated to every pixel, then scaled: chroma and light then lie at
    // the same place. Doubled ones are scaled in YUV like shrunk ones.
    const bool enlarged = window.width() * window.height() > area.width() * area.height()
        && window != area.size() * 2;
    // Chroma is expected at half resolution only where libyuv scales in YUV. 4:2:2 halves it
    // across but not down, so it is missing from the vertical condition, and 4:4:4 is in neither.
    const bool halfChromaX = libyuv && !enlarged && format != AV_PIX_FMT_YUVJ444P;
    const bool halfChromaY = libyuv && !enlarged && (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P);
    // Luma position of the chroma sample that destination pixel d takes.
    const auto chromaAt = [](int d, int dstLength, int cropStart, int cropLength) {
        // Both divisions of a position by two drop the remainder, so pixels 0 and 1 share a
        // sample. With 41 columns from 10 on shrunk to 17, there are 21 source and 9 destination
        // samples: pixel 0 takes c = 5 + 0.5 * 21 / 9 - 0.5 = 5.67, which is luma position 11.83.
        const int dstChroma = (dstLength + 1) / 2, srcChroma = (cropLength + 1) / 2;
        const double c = cropStart / 2 + (d / 2 + 0.5) * srcChroma / dstChroma - 0.5;
        return 2 * c + 0.5;
    };
    double sum = 0;
    for (int dy = 0; dy < window.height(); ++dy) {
        const uint8_t* row = dst.data() + ptrdiff_t(dy) * stride;
        // Without this check a row written too wide would go unnoticed, as the next row would
        // cover only what lies beyond the padding.
        for (int b = window.width() * bpp; b < stride; ++b)
            QVERIFY2(row[b] == 0xAB, qPrintable(QStringLiteral("row %1: byte %2 past the pixels written").arg(dy).arg(b)));
        for (int dx = 0; dx < window.width(); ++dx) {
            // Centre of the destination pixel in the picture's luma pixels.
            const double sx = area.x() + (dx + 0.5) * area.width() / window.width() - 0.5;
            // Positions name pixel centres, hence the half added before scaling and taken off
            // after it. Unscaled, this gives exactly area.y() + dy; 25 rows from 6 on shrunk to 11
            // put row 0 at 6 + 0.5 * 25 / 11 - 0.5 = 6.64.
            const double sy = area.y() + (dy + 0.5) * area.height() / window.height() - 0.5;
            // Scaled in YUV, the chroma is at half the window's resolution
            // and each sample serves its two pixels.
            const double cx = halfChromaX ? chromaAt(dx, window.width(), area.x(), area.width()) : sx;
            const double cy = halfChromaY ? chromaAt(dy, window.height(), area.y(), area.height()) : sy;
            int want[3];
            // Luma is rounded to a whole level, as it is in the picture, while chroma stays
            // continuous because it is mostly a blend of several samples.
            reference(sample(lumaAt(sx, sy)), uAt(cx, cy), vAt(cx, cy), full, want);
            int got[3];
            if (rgb565) {
                // The 16-bit pixel is little-endian, red in the top five bits. Each channel is
                // widened to eight bits by repeating its top bits below, so that full scale stays
                // full scale: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
                const uint16_t p = uint16_t(row[2 * dx] | row[2 * dx + 1] << 8);
                got[0] = (p >> 11) << 3 | (p >> 13), got[1] = ((p >> 5) & 63) << 2 | ((p >> 9) & 3),
                got[2] = (p & 31) << 3 | ((p >> 2) & 7);
            } else {
                const uint8_t* px = row + 4 * dx; // B G R X in memory
                got[0] = px[2], got[1] = px[1], got[2] = px[0];
            }
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(got[c] - want[c]);
                sum += diff;
                QVERIFY2(diff <= tolerance,
                    qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, reference %5")
                                   .arg(dx).arg(dy).arg(c).arg(got[c]).arg(want[c])));
            }
        }
    }
    // A swapped range or a shifted plane may stay within a pixel's tolerance
    // in places, never on average.
    const double mean = sum / (3.0 * window.width() * window.height());
    // The limit is tighter than that of single pixels: an error of 2 levels everywhere would pass
    // a tolerance of 3 but fails the mean of 1.5.
    QVERIFY2(mean <= (rgb565 ? 3.0 : libyuv ? 1.5 : 2.5), qPrintable(QStringLiteral("mean error %1").arg(mean)));
}

// Live windows shrink pictures by odd factors, which the scaler does with
// rows of its own: on noise, where a sample taken one pixel off shows at
// once, the result must be libyuv's bilinear shrink and conversion.
void TestPictureScaler::shrinksLikeLibyuv_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QSize>("window");
    // The factors run from about 1.01 (640 to 633) over 1.34 and 2.68 up to 6.4 (1920 to 300),
    // none of them a whole number.
    QTest::newRow("640x360 into 478x268") << QSize(640, 360) << QRect() << QSize(478, 268);
    QTest::newRow("1280x720 into 478x268") << QSize(1280, 720) << QRect() << QSize(478, 268);
    QTest::newRow("640x360 into 633x351") << QSize(640, 360) << QRect() << QSize(633, 351);
    QTest::newRow("1920x1080 into 459x258") << QSize(1920, 1080) << QRect() << QSize(459, 258);
    QTest::newRow("1280x720 crop into 301x171") << QSize(1280, 720) << QRect(100, 50, 611, 413) << QSize(301, 171);
    QTest::newRow("1920x1080 into 300x170, beyond the rows") << QSize(1920, 1080) << QRect() << QSize(300, 170);
}

void TestPictureScaler::shrinksLikeLibyuv()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, crop);
    QFETCH(QSize, window);
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = picture.width();
    frame->height = picture.height();
    QVERIFY(av_frame_get_buffer(frame.get(), 64) >= 0);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    fillWithNoise(frame.get(), random);
    const QRect area = crop.isNull() ? QRect(QPoint(0, 0), picture) : crop;
    const int w = window.width(), h = window.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;

    // One buffer holds the three scaled planes one after another: for 478x268, 128104 bytes of Y,
    // then 32026 each of U and V.
    std::vector<uint8_t> planes(size_t(w) * h + 2 * size_t(cw) * ch);
    uint8_t *y = planes.data(), *u = y + size_t(w) * h, *v = u + size_t(cw) * ch;
    // Address of a sample in plane p, with x and yy counted in that plane's own samples; callers
    // halve the region's start for chroma, which is exact only because the regions start at even
    // positions.
    const auto at = [&](int p, int x, int yy) { return frame->data[p] + yy * frame->linesize[p] + x; };
    QCOMPARE(libyuv::I420Scale(at(0, area.x(), area.y()), frame->linesize[0], at(1, area.x() / 2, area.y() / 2),
                 frame->linesize[1], at(2, area.x() / 2, area.y() / 2), frame->linesize[2], area.width(),
                 area.height(), y, w, u, cw, v, cw, w, h, libyuv::kFilterBilinear),
        0);
    // What libyuv calls ARGB lies in memory as B, G, R, A, the same order as the scaler's BGR0, so
    // the bytes can be compared directly.
    std::vector<uint8_t> expected(size_t(w) * h * 4);
    QCOMPARE(libyuv::I420ToARGBMatrix(y, w, u, cw, v, cw, expected.data(), w * 4, &libyuv::kYuvI601Constants, w, h),
        0);

    std::vector<uint8_t> got(size_t(w) * h * 4);
    PictureScaler scaler;
    const CropRect region{crop.x(), crop.y(), crop.width(), crop.height()};
    QVERIFY(scaler.convert(frame.get(), region, got.data(), w * 4, w, h, AV_PIX_FMT_BGR0));
    QVERIFY(scaler.lastUsedLibyuv());
    double sum = 0;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // The fourth byte of a BGR0 pixel is undefined, while libyuv writes alpha there.
        if (i % 4 == 3)
            continue;
        const int diff = std::abs(int(got[i]) - int(expected[i]));
        sum += diff;
        worst = std::max(worst, diff);
    }
    // Weights of 7 bits against libyuv's own rounding: a level or two.
    const double mean = sum / (3.0 * w * h);
    // Both limits are needed: the worst value lets single pixels round differently, and the mean
    // catches a small error that is spread over the whole picture.
    QVERIFY2(worst <= 8 && mean <= 0.5, qPrintable(QStringLiteral("worst %1, mean %2").arg(worst).arg(mean)));
}

void TestPictureScaler::rejectsBadRegions()
{
    const FramePtr frame = makePicture(AV_PIX_FMT_YUV420P, 63, 37);
    QVERIFY(frame);
    std::vector<uint8_t> dst(32 * 4 * 16, 0xAB);
    // One scaler takes all the bad calls in turn, and the destination is looked at once at the
    // end: a refused call must not have written anything.
    PictureScaler scaler;
    // Columns 40 to 63 are asked for and the last one is 62; in the next call rows 30 to 37 are
    // asked for and the last one is 36.
    QVERIFY(!scaler.convert(frame.get(), CropRect{40, 0, 24, 16}, dst.data(), 32 * 4, 32, 16, AV_PIX_FMT_BGR0));
    QVERIFY(!scaler.convert(frame.get(), CropRect{0, 30, 24, 8}, dst.data(), 32 * 4, 32, 16, AV_PIX_FMT_BGR0));
    // An odd start would fall in the middle of a chroma sample.
    QVERIFY(!scaler.convert(frame.get(), CropRect{3, 0, 24, 16}, dst.data(), 32 * 4, 32, 16, AV_PIX_FMT_BGR0));
    // A row of 32 pixels needs 128 bytes and the stride is 124, so rows would overlap.
    QVERIFY(!scaler.convert(frame.get(), CropRect(), dst.data(), 31 * 4, 32, 16, AV_PIX_FMT_BGR0));
    // RGB24 has three bytes per pixel and is not among the destination formats taken.
    QVERIFY(!scaler.convert(frame.get(), CropRect(), dst.data(), 32 * 4, 32, 16, AV_PIX_FMT_RGB24));
    QVERIFY(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xAB; }));
}

void TestPictureScaler::convertsRowsAsTheyCome_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("dstFormat");
    QTest::addColumn<int>("first"); // rows of the first hand-over
    QTest::addColumn<int>("step");  // rows of each one after it

    // As a decoder hands them over: the first band short by the rows its
    // filter still changes, then one row of blocks at a time; and row by row,
    // where a strip made one row too soon shows.
    const int yuv420 = AV_PIX_FMT_YUV420P, bgr0 = AV_PIX_FMT_BGR0;
    // The ready rows go 12, 28, 44 and so on to 348, then 360: 23 calls, with the last step cut at
    // the picture's height.
    QTest::newRow("640x360 into a window of 16")
        << yuv420 << QSize(640, 360) << QRect() << QSize(478, 268) << bgr0 << 12 << 16;
    QTest::newRow("640x360, row by row") << yuv420 << QSize(640, 360) << QRect() << QSize(478, 268) << bgr0 << 1 << 1;
    // The region starts at row 66, so the first calls have nothing to convert, and ends at row 354
    // of 720, so the last ones come when all its rows have long been there.
    QTest::newRow("1280x720, a region lower down")
        << yuv420 << QSize(1280, 720) << QRect(64, 66, 512, 288) << QSize(478, 268) << int(AV_PIX_FMT_BGRA) << 12
        << 16;
    QTest::newRow("a region lower down, row by row")
        << yuv420 << QSize(640, 360) << QRect(32, 42, 512, 288) << QSize(301, 171) << bgr0 << 1 << 1;
    // 75 rows have 38 chroma rows, the last one belonging to a single luma row, and steps of 7
    // often end between the two luma rows of a chroma sample.
    QTest::newRow("odd sizes, full range, 7 rows at a time")
        << int(AV_PIX_FMT_YUVJ420P) << QSize(99, 75) << QRect() << QSize(61, 41) << bgr0 << 7 << 7;
    QTest::newRow("4:2:2, row by row")
        << int(AV_PIX_FMT_YUV422P) << QSize(640, 360) << QRect() << QSize(478, 268) << bgr0 << 1 << 1;
    QTest::newRow("RGB 5:6:5")
        << yuv420 << QSize(640, 360) << QRect() << QSize(478, 268) << int(AV_PIX_FMT_RGB565LE) << 12 << 16;
    // A step of 0 works only because the first hand-over covers the whole picture; with fewer rows
    // the loop in the test would never end.
    QTest::newRow("all at once") << yuv420 << QSize(640, 360) << QRect() << QSize(478, 268) << bgr0 << 360 << 0;
}

// Rows not yet handed over hold other values: a row converted before its
// source rows are there comes out different from the whole conversion.
void TestPictureScaler::convertsRowsAsTheyCome()
{
    QFETCH(int, format);
    QFETCH(QSize, picture);
    QFETCH(QRect, crop);
    QFETCH(QSize, window);
    QFETCH(int, dstFormat);
    QFETCH(int, first);
    QFETCH(int, step);

    // The linear planes are overwritten at once. Both pictures then take their noise from one
    // generator, one after the other, so they differ while having the same layout.
    const FramePtr real = makePicture(AVPixelFormat(format), picture.width(), picture.height());
    const FramePtr coming = makePicture(AVPixelFormat(format), picture.width(), picture.height());
    QVERIFY(real && coming);
    std::mt19937 random(5);
    fillWithNoise(real.get(), random);
    fillWithNoise(coming.get(), random);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
    const int chromaRows = -((-picture.height()) >> d->log2_chroma_h);
    const CropRect region = crop.isNull() ? CropRect() : CropRect{crop.x(), crop.y(), crop.width(), crop.height()};
    const int bytes = dstFormat == AV_PIX_FMT_RGB565LE ? 2 : 4;
    const int stride = window.width() * bytes + 8;
    std::vector<uint8_t> expected(size_t(stride) * size_t(window.height()), 0);
    std::vector<uint8_t> made(expected.size(), 0);
    PictureScaler whole, rows;
    QVERIFY(whole.convert(real.get(), region, expected.data(), stride, window.width(), window.height(), dstFormat));

    int ready = 0, next = 0, calls = 0;
    while (ready < picture.height()) {
        const int upTo = std::min(picture.height(), ready == 0 ? first : ready + step);
        for (int p = 0; p < 3; ++p) {
            const int shift = p ? d->log2_chroma_h : 0;
            const int from = ready >> shift;
            // A chroma row counts as handed over only when both its luma rows are: with 7 of 75
            // rows ready, chroma rows 0 to 2 are copied. At the end the count is taken directly,
            // as 75 >> 1 = 37 would leave out the 38th.
            const int to = upTo == picture.height() ? (p ? chromaRows : upTo) : upTo >> shift;
            for (int y = from; y < to; ++y)
                memcpy(coming->data[p] + y * coming->linesize[p], real->data[p] + y * real->linesize[p],
                    size_t(coming->linesize[p]));
        }
        ready = upTo;
        // Each call goes on at the row where the one before stopped, and the destination builds up
        // over the calls, so it must be the same buffer throughout.
        const int now = rows.convertReady(coming.get(), region, made.data(), stride, window.width(),
            window.height(), dstFormat, next, ready);
        // A call may find nothing new and return the same row, but never an earlier one. This
        // includes calls after the window is complete.
        QVERIFY2(now >= next, qPrintable(QStringLiteral("at %1 rows: %2").arg(ready).arg(now)));
        // The result is the next call's start, and a start inside a strip is refused, as
        // rowsTakeNoOtherRoute() checks.
        QVERIFY(now == window.height() || now % PictureScaler::stripRows() == 0);
        next = now;
        ++calls;
    }
    QCOMPARE(next, window.height());
    // Makes sure the rows really came in several bands; otherwise the comparison below would show
    // nothing about converting early.
    QVERIFY(calls > 1 || first >= picture.height());
    // Row by row, so that a wrong row says where it is.
    for (int y = 0; y < window.height(); ++y) {
        // Only the pixels are compared, not the 8 bytes of padding after them.
        if (memcmp(made.data() + size_t(y) * stride, expected.data() + size_t(y) * stride,
                size_t(window.width()) * bytes)
            != 0)
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
}

void TestPictureScaler::wideRowsGiveTheSamePixels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("dstFormat");
    const int yuv420 = AV_PIX_FMT_YUV420P, bgr0 = AV_PIX_FMT_BGR0;
    // Widths that end in a part of a group and of a conversion block, steps
    // the wide shrink takes and one it leaves to the narrow rows (over 2).
    QTest::newRow("640x360 into 478x268") << yuv420 << QSize(640, 360) << QRect() << QSize(478, 268) << bgr0;
    QTest::newRow("640x360 into 633x351") << yuv420 << QSize(640, 360) << QRect() << QSize(633, 351) << bgr0;
    QTest::newRow("1280x720, a region into 301x171")
        << yuv420 << QSize(1280, 720) << QRect(100, 50, 612, 414) << QSize(301, 171) << int(AV_PIX_FMT_BGRA);
    QTest::newRow("1920x1080 into 459x258, narrow shrink")
        << yuv420 << QSize(1920, 1080) << QRect() << QSize(459, 258) << bgr0;
    QTest::newRow("full-range 4:2:2 into 385x217")
        << int(AV_PIX_FMT_YUVJ422P) << QSize(640, 360) << QRect() << QSize(385, 217) << bgr0;
    // At 31 pixels the rows consist of nothing but the leftover part.
    QTest::newRow("narrower than a group") << yuv420 << QSize(64, 36) << QRect() << QSize(31, 17) << bgr0;
    QTest::newRow("RGB 5:6:5") << yuv420 << QSize(640, 360) << QRect() << QSize(478, 268)
                               << int(AV_PIX_FMT_RGB565LE);
}

// The 512-bit rows, where the processor has them, against the narrow ones:
// the same bytes, and none written past a row's width.
void TestPictureScaler::wideRowsGiveTheSamePixels()
{
    QFETCH(int, format);
    QFETCH(QSize, picture);
    QFETCH(QRect, crop);
    QFETCH(QSize, window);
    QFETCH(int, dstFormat);
    // Not a failure and not skipped: the test then compares the narrow rows with themselves, but
    // still checks for writes past the width.
    if (!PictureScaler::hasWideRows())
        qInfo("this processor has no 512-bit rows: both conversions take the narrow ones");
    const FramePtr frame = makePicture(AVPixelFormat(format), picture.width(), picture.height());
    QVERIFY(frame);
    std::mt19937 random(11);
    fillWithNoise(frame.get(), random);
    const CropRect region = crop.isNull() ? CropRect() : CropRect{crop.x(), crop.y(), crop.width(), crop.height()};
    const int bytes = dstFormat == AV_PIX_FMT_RGB565LE ? 2 : 4;
    // 64 bytes are the length of one 512-bit register, so a store that begins within the pixels
    // and runs over ends in the padding, even in the last row.
    const int stride = window.width() * bytes + 64;
    std::vector<uint8_t> narrow(size_t(stride) * size_t(window.height()), 0xAB);
    std::vector<uint8_t> wide(narrow);
    // The switch is static and would stay off for the tests that follow. QVERIFY returns from the
    // function when it fails, so only a destructor is sure to turn it on again.
    struct AllowAgain {
        ~AllowAgain() { PictureScaler::allowWideRows(true); }
    } allowAgain;
    PictureScaler::allowWideRows(false);
    QVERIFY(PictureScaler().convert(frame.get(), region, narrow.data(), stride, window.width(), window.height(),
        dstFormat));
    PictureScaler::allowWideRows(true);
    QVERIFY(PictureScaler().convert(frame.get(), region, wide.data(), stride, window.width(), window.height(),
        dstFormat));
    for (int y = 0; y < window.height(); ++y) {
        // Compares the whole stride, padding included, so an overrun by one of the two conversions
        // shows here.
        if (memcmp(wide.data() + size_t(y) * stride, narrow.data() + size_t(y) * stride, size_t(stride)) != 0)
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
    // The comparison above would miss an overrun that both conversions share, so the padding of
    // the first row is also checked against the fill value.
    QVERIFY(std::all_of(wide.begin() + window.width() * bytes, wide.begin() + stride, [](uint8_t b) {
        return b == 0xAB;
    }));
}

// Rows ahead of the picture only on the route that converts in strips; the
// others leave the destination alone and say so.
void TestPictureScaler::rowsTakeNoOtherRoute()
{
    const FramePtr frame = makePicture(AV_PIX_FMT_YUV420P, 640, 360);
    QVERIFY(frame);
    // Sized for the largest window of the list, 1280x720.
    std::vector<uint8_t> dst(1280 * 720 * 4, 0xAB);
    PictureScaler scaler;
    const struct {
        QSize window;
        int fromRow;
    } cases[] = {
        {{640, 360}, 0},   // unscaled
        {{1280, 720}, 0},  // doubled
        {{800, 450}, 0},   // enlarged
        {{320, 180}, 0},   // halved: libyuv's own rows
        {{160, 90}, 0},    // shrunk by a whole factor: boxes
        {{478, 268}, 8},   // not where a strip starts
        {{478, 268}, -16},
    };
    for (const auto& c : cases) {
        // All 360 rows are reported ready, so -1 can only come from the route or from the starting
        // row, not from rows still to come.
        QCOMPARE(scaler.convertReady(frame.get(), CropRect(), dst.data(), c.window.width() * 4, c.window.width(),
                     c.window.height(), AV_PIX_FMT_BGR0, c.fromRow, 360),
            -1);
    }
    // The window is one that strips can serve; it is the odd start of the region that is refused.
    QCOMPARE(scaler.convertReady(frame.get(), CropRect{3, 0, 400, 200}, dst.data(), 478 * 4, 478, 268,
                 AV_PIX_FMT_BGR0, 0, 360),
        -1);
    QVERIFY(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xAB; }));
    // Nothing to make yet is no failure.
    QCOMPARE(scaler.convertReady(frame.get(), CropRect(), dst.data(), 478 * 4, 478, 268, AV_PIX_FMT_BGR0, 0, 0), 0);
}

// Scalers on threads of their own share their scratch planes: each must get
// planes of its own and of its size while it converts.
void TestPictureScaler::scalersAtWorkTogether()
{
    // Each thread writes only to its own job, and the main thread reads the counts after joining,
    // so no lock is needed.
    struct Job {
        QSize picture, window;
        FramePtr frame;
        std::vector<uint8_t> expected;
        int mismatches = 0;
    };
    // Sized once and not changed afterwards, because the threads hold references to the elements.
    std::vector<Job> jobs(4);
    // Windows of different sizes and factors, so that planes handed to the wrong scaler would be
    // of the wrong size or hold another picture's rows.
    const QSize sizes[4][2] = {{{1280, 720}, {478, 268}}, {{1920, 1080}, {960, 540}}, {{640, 360}, {320, 180}},
        {{1280, 720}, {200, 112}}};
    std::mt19937 random(11);
    for (size_t j = 0; j < jobs.size(); ++j) {
        Job& job = jobs[j];
        job.picture = sizes[j][0];
        job.window = sizes[j][1];
        job.frame.reset(av_frame_alloc());
        job.frame->format = AV_PIX_FMT_YUV420P;
        job.frame->width = job.picture.width();
        job.frame->height = job.picture.height();
        QVERIFY(av_frame_get_buffer(job.frame.get(), 64) >= 0);
        fillWithNoise(job.frame.get(), random);
        job.expected.resize(size_t(job.window.width()) * job.window.height() * 4);
        // The expected pixels are made before the first thread starts, when no other scaler is at
        // work.
        PictureScaler alone;
        QVERIFY(alone.convert(job.frame.get(), CropRect(), job.expected.data(), job.window.width() * 4,
            job.window.width(), job.window.height(), AV_PIX_FMT_BGR0));
    }
    PictureScaler::freeSpareScratch();

    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        threads.emplace_back([&job] {
            PictureScaler scaler;
            std::vector<uint8_t> got(job.expected.size());
            for (int round = 0; round < 40; ++round) {
                // Cleared each round, so that the right pixels of the round before cannot pass for
                // a conversion that wrote nothing.
                std::fill(got.begin(), got.end(), 0);
                if (!scaler.convert(job.frame.get(), CropRect(), got.data(), job.window.width() * 4,
                        job.window.width(), job.window.height(), AV_PIX_FMT_BGR0)
                    || got != job.expected)
                    ++job.mismatches;
                // Called halfway by each thread while others may be converting: it must not take
                // away planes in use, and the rounds after it must manage without the spare ones.
                if (round == 20)
                    PictureScaler::freeSpareScratch();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // The threads only count; the check is made here, because a failing QCOMPARE returns from the
    // function it stands in, which in a thread would be the lambda.
    for (const Job& job : jobs)
        QCOMPARE(job.mismatches, 0);
}

// The class is declared in a .cpp file, so the code that moc generates for it has to be included
// below, after the declaration.
QTEST_GUILESS_MAIN(TestPictureScaler)
#include "tst_picturescaler.moc"
