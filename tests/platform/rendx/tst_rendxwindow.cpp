// Drawing into X11 windows; runs under the test X server.

#include "picturescaler.h"
#include "rendx.h"
#include "rendxtestsupport.h"
#include "tvsstreamreader.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QImage>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <mutex>
#include <vector>

#include "testskip.h"

namespace {

constexpr unsigned kSourceBuffer = 4194304;

std::atomic<int> g_displayed{0};
std::atomic<int> g_displayedOn[RENDX_MAX_PORT]; // by port

void onDisplay(RENDX_DISPLAY_INFO* info)
{
    ++g_displayed;
    if (info->nPort >= 0 && info->nPort < RENDX_MAX_PORT)
        ++g_displayedOn[info->nPort];
}

// A plain black window of the test's own connection, top-level or inside
// another, at x, y.
class TestWindow
{
public:
    TestWindow(int width, int height, unsigned long parent = 0, int x = 0, int y = 0)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, parent ? parent : DefaultRootWindow(m_display), x, y,
            unsigned(width), unsigned(height), 0, 0, BlackPixel(m_display, DefaultScreen(m_display)));
        XSelectInput(m_display, m_window, StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XEvent event;
        do
            XNextEvent(m_display, &event);
        while (event.type != MapNotify);
        XSelectInput(m_display, m_window, NoEventMask);
    }
    ~TestWindow()
    {
        destroy();
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_window != 0; }
    unsigned long id() const { return m_window; }
    void resize(int width, int height)
    {
        XResizeWindow(m_display, m_window, unsigned(width), unsigned(height));
        XSync(m_display, False);
    }
    void setMapped(bool mapped)
    {
        if (mapped)
            XMapWindow(m_display, m_window);
        else
            XUnmapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    void destroy()
    {
        if (!m_window)
            return;
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
        m_window = 0;
    }
    QImage grab() const
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, m_window, &attributes);
        XImage* image = XGetImage(m_display, m_window, 0, 0, unsigned(attributes.width),
            unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return QImage();
        QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                out.setPixel(x, y, 0xFF000000u | uint32_t(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return out;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// Largest difference of a colour channel between the mean colours of the
// cells of a 4x4 grid: robust against the scalers' different edges.
int cellDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1000;
    int worst = 0;
    const int cw = a.width() / 4, ch = a.height() / 4;
    for (int cy = 0; cy < 4; ++cy) {
        for (int cx = 0; cx < 4; ++cx) {
            qint64 sum[2][3] = {{0, 0, 0}, {0, 0, 0}};
            for (int y = cy * ch; y < (cy + 1) * ch; ++y) {
                for (int x = cx * cw; x < (cx + 1) * cw; ++x) {
                    const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
                    sum[0][0] += qRed(pa), sum[0][1] += qGreen(pa), sum[0][2] += qBlue(pa);
                    sum[1][0] += qRed(pb), sum[1][1] += qGreen(pb), sum[1][2] += qBlue(pb);
                }
            }
            for (int c = 0; c < 3; ++c)
                worst = qMax(worst, int(qAbs(sum[0][c] - sum[1][c]) / (cw * ch)));
        }
    }
    return worst;
}

// The window's background is black: a picture fills it up to each corner.
bool filled(const QImage& image, QSize size)
{
    if (image.size() != size)
        return false;
    const int r = size.width() - 3, b = size.height() - 3;
    for (const QPoint p : {QPoint(2, 2), QPoint(r, 2), QPoint(2, b), QPoint(r, b)})
        if (image.pixel(p) == 0xFF000000u)
            return false;
    return true;
}

int overlayPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 220 && qGreen(p) < 40 && qBlue(p) > 220;
        }
    return n;
}

QImage jpegOf(int port)
{
    QByteArray buffer(1920 * 1080 * 3 / 2, 0);
    unsigned written = 0;
    if (!Rendx_GetJPEG(port, reinterpret_cast<unsigned char*>(buffer.data()), unsigned(buffer.size()), &written))
        return QImage();
    return QImage::fromData(reinterpret_cast<const uchar*>(buffer.constData()), int(written), "JPEG")
        .convertToFormat(QImage::Format_RGB32);
}

// A port playing the live stream s into window, counting its pictures in
// g_displayed (from 0); -1 when a step fails.
int playLive(const TestStream& s, unsigned long window)
{
    int port = -1;
    if (!Rendx_GetPort(&port))
        return -1;
    g_displayed = 0;
    if (Rendx_OpenStream(port, s.header.constData(), 48, kSourceBuffer)
        && Rendx_SetDisplayCallBackEx(port, onDisplay, nullptr) && Rendx_Play(port, window))
        return port;
    Rendx_FreePort(port);
    return -1;
}

// Shared-memory segments this process made of size bytes that two
// processes (this one and the X server) have attached.
int attachedSegments(qint64 size)
{
    QFile table(QStringLiteral("/proc/sysvipc/shm"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QString self = QString::number(QCoreApplication::applicationPid());
    int count = 0;
    table.readLine(); // the column names
    while (!table.atEnd()) {
        const QStringList f = QString::fromLatin1(table.readLine()).simplified().split(QLatin1Char(' '));
        // key shmid perms size cpid lpid nattch ...
        if (f.size() > 6 && f[3].toLongLong() == size && f[4] == self && f[6].toInt() >= 2)
            ++count;
    }
    return count;
}

// The latest picture shown, as the display callback has it.
std::mutex g_shownMutex;
AVFrame* g_shown = nullptr; // guarded by g_shownMutex

void onDisplayKeep(RENDX_DISPLAY_INFO* info)
{
    {
        std::lock_guard<std::mutex> lock(g_shownMutex);
        if (!g_shown)
            g_shown = av_frame_alloc();
        if (g_shown->width != info->nWidth || g_shown->height != info->nHeight) {
            av_frame_unref(g_shown);
            g_shown->format = AV_PIX_FMT_YUV420P;
            g_shown->width = info->nWidth;
            g_shown->height = info->nHeight;
            if (av_frame_get_buffer(g_shown, 64) < 0)
                return;
        }
        const int cw = (info->nWidth + 1) / 2, ch = (info->nHeight + 1) / 2;
        for (int y = 0; y < info->nHeight; ++y)
            memcpy(g_shown->data[0] + y * g_shown->linesize[0], info->pBuf + y * info->nStrideY, size_t(info->nWidth));
        for (int y = 0; y < ch; ++y) {
            memcpy(g_shown->data[1] + y * g_shown->linesize[1], info->pU + y * info->nStrideUV, size_t(cw));
            memcpy(g_shown->data[2] + y * g_shown->linesize[2], info->pV + y * info->nStrideUV, size_t(cw));
        }
    }
    onDisplay(info);
}

// The latest picture shown, scaled to size as the decoder layer scales it.
QImage scaledShown(QSize size, const CropRect& crop)
{
    QImage out(size, QImage::Format_RGB32);
    std::lock_guard<std::mutex> lock(g_shownMutex);
    PictureScaler scaler;
    if (!g_shown
        || !scaler.convert(g_shown, crop, out.bits(), int(out.bytesPerLine()), size.width(), size.height(),
            AV_PIX_FMT_BGR0))
        return QImage();
    return out;
}

} // namespace

class TestRendxWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowShowsThePicture();
    void windowGoneWhilePlaying();
    void windowChangesWhilePlaying();
    void portsDrawSideBySide();
    void windowsAnsweredAfterTheirStreamsPause();
    void liveWindowShowsEachPictureExactly();
};

void TestRendxWindow::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
}

void TestRendxWindow::windowShowsThePicture()
{
    const TestStream s = loadClip(clipSpec(QStringLiteral("WIN00001"), 640, 360, 25, 8, 1714979289000));
    TestWindow window(320, 180);
    QVERIFY(window.ok());

    int port = -1;
    QVERIFY(Rendx_GetPort(&port));
    QVERIFY(Rendx_SetStreamOpenMode(port, RENDX_STREAM_FILE));
    QVERIFY(Rendx_OpenStream(port, s.header.constData(), 48, kSourceBuffer));
    QVERIFY(Rendx_SetDisplayCallBackEx(port, onDisplay, nullptr));
    QVERIFY(Rendx_InputData(port, s.body.constData(), unsigned(s.body.size())));
    g_displayed = 0;
    QVERIFY(Rendx_Play(port, window.id()));
    QVERIFY(waitFor([] { return g_displayed >= 10; }, 5000));
    QVERIFY(Rendx_Pause(port, 1));
    QTest::qWait(200);
    // Pictures go through the shared-memory images, three of the window's
    // size, each attached by the server as well (no fall-back to plain puts).
    QCOMPARE(attachedSegments(320 * 180 * 4), 3);

    // The picture on screen, as the decoder has it.
    const QImage picture = jpegOf(port);
    QCOMPARE(picture.size(), QSize(640, 360));
    const QImage shown = window.grab();
    QCOMPARE(shown.size(), QSize(320, 180));
    QVERIFY2(cellDifference(shown, picture.scaled(320, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) <= 24,
        "window does not show the picture");
    QCOMPARE(overlayPixels(shown), 0);

    // Scaled to the window's new size, also while paused.
    window.resize(480, 270);
    const QImage scaled = picture.scaled(480, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(waitFor([&] { return cellDifference(window.grab(), scaled) <= 24; }, 3000), "not redrawn at new size");

    // The display region crops: the top-left quarter fills the window.
    const RENDX_RECT quarter{0, 0, 320, 180};
    QVERIFY(Rendx_SetDisplayRegion(port, 0, &quarter, 0, 0));
    const QImage cropped = picture.copy(0, 0, 320, 180).scaled(480, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(waitFor([&] { return cellDifference(window.grab(), cropped) <= 24; }, 3000), "region not shown");
    QVERIFY(Rendx_SetDisplayRegion(port, 0, nullptr, 0, 0));
    QVERIFY(waitFor([&] { return cellDifference(window.grab(), scaled) <= 24; }, 3000));

    // Private data: the stream's boxes are drawn only while switched on.
    QVERIFY(Rendx_RenderPrivateData(port, 63, 1));
    QVERIFY2(waitFor([&] { return overlayPixels(window.grab()) > 50; }, 3000), "boxes not drawn");
    QVERIFY(Rendx_RenderPrivateData(port, 63, 0));
    QVERIFY(waitFor([&] { return overlayPixels(window.grab()) == 0; }, 3000));

    // Playing on draws newer pictures.
    QVERIFY(Rendx_Pause(port, 0));
    QVERIFY(waitFor([&] { return cellDifference(window.grab(), scaled) > 0; }, 3000));
    QVERIFY(Rendx_FreePort(port));
}

void TestRendxWindow::windowGoneWhilePlaying()
{
    const TestStream s = loadClip(clipSpec(QStringLiteral("WIN00002"), 320, 180, 15, 4));
    TestWindow window(200, 120);
    QVERIFY(window.ok());
    const int port = playLive(s, window.id());
    QVERIFY(port >= 0);
    StreamFeeder feeder(port, s.body, true, true);
    feeder.start();
    QVERIFY(waitFor([] { return g_displayed >= 5; }, 5000));
    window.destroy();
    // Decoding goes on without the window; nothing breaks.
    const int before = g_displayed;
    QVERIFY(waitFor([&] { return g_displayed >= before + 20; }, 5000));
    // A new window for the same port.
    TestWindow second(160, 90);
    QVERIFY(Rendx_Play(port, second.id()));
    QVERIFY(waitFor([&] { return overlayPixels(second.grab()) == 0 && second.grab().pixel(2, 2) != 0xFF000000u; }, 3000));
    feeder.stop();
    QVERIFY(Rendx_FreePort(port));
}

// Live pictures keep coming while the window is resized, hidden and shown
// again, itself or through its parent: each change is followed.
void TestRendxWindow::windowChangesWhilePlaying()
{
    const TestStream s = loadClip(clipSpec(QStringLiteral("WIN00003"), 320, 180, 25, 4));
    TestWindow parent(400, 240);
    QVERIFY(parent.ok());
    TestWindow window(160, 90, parent.id());
    QVERIFY(window.ok());
    const int port = playLive(s, window.id());
    QVERIFY(port >= 0);
    StreamFeeder feeder(port, s.body, true, true);
    feeder.start();
    QVERIFY(waitFor([&] { return filled(window.grab(), QSize(160, 90)); }, 5000));

    window.resize(300, 200);
    QVERIFY2(waitFor([&] { return filled(window.grab(), QSize(300, 200)); }, 3000), "not drawn at the new size");

    // Shown again after being hidden (long enough for the port to have
    // looked at the window's state): the server clears it, the port draws.
    for (TestWindow* hidden : {&window, &parent}) {
        hidden->setMapped(false);
        const int before = g_displayed;
        QElapsedTimer hiddenFor;
        hiddenFor.start();
        QVERIFY(waitFor([&] { return g_displayed >= before + 5 && hiddenFor.elapsed() > 1200; }, 8000));
        hidden->setMapped(true);
        QVERIFY2(waitFor([&] { return filled(window.grab(), QSize(300, 200)); }, 3000),
            hidden == &window ? "window not drawn after shown again" : "not drawn after its parent was shown again");
    }
    feeder.stop();
    QVERIFY(Rendx_FreePort(port));
}

// Many ports draw at once (through one connection of the decoder layer):
// one port freed and another's window destroyed while the others draw, and
// one given a window that no longer exists, break none of the others.
void TestRendxWindow::portsDrawSideBySide()
{
    const TestStream s = loadClip(clipSpec(QStringLiteral("WIN00004"), 320, 180, 25, 4));
    constexpr int kPorts = 6;
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (int i = 0; i < kPorts; ++i) {
        windows.emplace_back(new TestWindow(120 + 8 * i, 80, 0, 200 * i, 300)); // side by side
        QVERIFY(windows.back()->ok());
    }
    unsigned long goneId = 0;
    {
        TestWindow gone(100, 60, 0, 0, 500);
        goneId = gone.id();
    }
    std::vector<int> ports;
    std::vector<std::unique_ptr<StreamFeeder>> feeders;
    for (int i = 0; i <= kPorts; ++i) {
        const int port = playLive(s, i < kPorts ? windows[size_t(i)]->id() : goneId);
        QVERIFY(port >= 0);
        ports.push_back(port);
        feeders.emplace_back(new StreamFeeder(port, s.body, true, true));
        feeders.back()->start();
    }
    const auto drawn = [&](int i) {
        return filled(windows[size_t(i)]->grab(), QSize(120 + 8 * i, 80));
    };
    for (int i = 0; i < kPorts; ++i)
        QVERIFY2(waitFor([&] { return drawn(i); }, 8000), qPrintable(QStringLiteral("window %1 not drawn").arg(i)));
    // The port without a window decodes on.
    const int noWindow = ports[kPorts];
    const int before = g_displayedOn[noWindow];
    QVERIFY(waitFor([&] { return g_displayedOn[noWindow] >= before + 10; }, 5000));

    feeders[0]->stop();
    QVERIFY(Rendx_FreePort(ports[0]));
    windows[1]->destroy();
    // The others go on drawing: new pictures, and in their windows (cleared
    // to black first, so that only a put after the close shows).
    std::vector<int> counts(kPorts, 0);
    for (int i = 2; i < kPorts; ++i) {
        counts[size_t(i)] = g_displayedOn[ports[size_t(i)]];
        windows[size_t(i)]->setMapped(false);
        windows[size_t(i)]->setMapped(true);
    }
    for (int i = 2; i < kPorts; ++i) {
        const int port = ports[size_t(i)];
        QVERIFY(waitFor([&] { return g_displayedOn[port] >= counts[size_t(i)] + 10; }, 5000));
        QVERIFY2(waitFor([&] { return drawn(i); }, 3000), qPrintable(QStringLiteral("window %1 not drawn again").arg(i)));
    }
    // The port whose window went draws into a new one.
    TestWindow second(140, 70, 0, 0, 500);
    QVERIFY(Rendx_Play(ports[1], second.id()));
    QVERIFY2(waitFor([&] { return filled(second.grab(), QSize(140, 70)); }, 3000), "new window not drawn");
    for (int i = 1; i <= kPorts; ++i) {
        feeders[size_t(i)]->stop();
        QVERIFY(Rendx_FreePort(ports[size_t(i)]));
    }
}

// Live pictures fed at their pace are drawn by the feeding thread while the
// port's thread waits: once a stream pauses (each at another time, the others
// still coming), its port still answers its window, which the server clears
// when it is shown again.
void TestRendxWindow::windowsAnsweredAfterTheirStreamsPause()
{
    const TestStream s = loadClip(clipSpec(QStringLiteral("WIN00005"), 320, 180, 15, 3));
    constexpr int kPorts = 3;
    std::vector<std::unique_ptr<TestWindow>> windows;
    std::vector<int> ports;
    for (int i = 0; i < kPorts; ++i) {
        windows.emplace_back(new TestWindow(160, 90, 0, 200 * i, 600));
        QVERIFY(windows.back()->ok());
        ports.push_back(playLive(s, windows.back()->id()));
        QVERIFY(ports.back() >= 0);
        g_displayedOn[ports.back()] = 0;
    }
    const auto drawn = [&](int i) { return filled(windows[size_t(i)]->grab(), QSize(160, 90)); };

    int pictures = 0;
    for (const TvsStreamReader::Record& record : streamRecords(s)) {
        const QByteArray block = TvsStreamReader::recordBytes(record.head, record.payload);
        const bool video = record.head.type == tvs::RecordVideo;
        if (video)
            ++pictures;
        for (int i = 0; i < kPorts; ++i) {
            // Port i's stream stops after 15 * (i + 1) pictures.
            if (pictures > 15 * (i + 1))
                continue;
            QVERIFY(Rendx_InputData(ports[size_t(i)], block.constData(), unsigned(block.size())));
            if (video) {
                const int port = ports[size_t(i)];
                QVERIFY(waitFor([&] { return g_displayedOn[port] >= pictures; }, 5000));
            }
        }
        if (video)
            QTest::qWait(1000 / 15);
    }
    for (int i = 0; i < kPorts; ++i)
        QCOMPARE(g_displayedOn[ports[size_t(i)]].load(), 15 * (i + 1));
    for (int i = 0; i < kPorts; ++i) {
        windows[size_t(i)]->setMapped(false);
        windows[size_t(i)]->setMapped(true);
    }
    for (int i = 0; i < kPorts; ++i)
        QVERIFY2(waitFor([&] { return drawn(i); }, 3000), qPrintable(QStringLiteral("window %1 not drawn again").arg(i)));
    for (int port : ports)
        QVERIFY(Rendx_FreePort(port));
}

// A live picture is scaled into the window while it is decoded, row by row
// as the decoder finishes them: each picture on screen is still exactly the
// picture scaled whole, also once a region of it is shown instead.
void TestRendxWindow::liveWindowShowsEachPictureExactly()
{
    const TestStream s = loadClip(clipSpec(QStringLiteral("WIN00006"), 640, 360, 25, 2));
    const QSize size(478, 268);
    TestWindow window(size.width(), size.height(), 0, 0, 400);
    QVERIFY(window.ok());
    int port = -1;
    QVERIFY(Rendx_GetPort(&port));
    QVERIFY(Rendx_OpenStream(port, s.header.constData(), 48, kSourceBuffer));
    QVERIFY(Rendx_SetDisplayCallBackEx(port, onDisplayKeep, nullptr));
    g_displayed = 0;
    QVERIFY(Rendx_Play(port, window.id()));

    const RENDX_RECT region{64, 62, 576, 350};
    CropRect crop;
    int pictures = 0;
    for (const TvsStreamReader::Record& record : streamRecords(s)) {
        QVERIFY(Rendx_InputData(port, TvsStreamReader::recordBytes(record.head, record.payload).constData(),
            unsigned(TvsStreamReader::recordBytes(record.head, record.payload).size())));
        if (record.head.type != tvs::RecordVideo)
            continue;
        ++pictures;
        QVERIFY(waitFor([&] { return g_displayed >= pictures; }, 5000));
        if (pictures == 30) {
            QVERIFY(Rendx_SetDisplayRegion(port, 0, &region, 0, 0));
            crop = CropRect{64, 62, 512, 288};
        }
        // The put reaches the server before the test's look at the window
        // may: wait for it (a picture the server was not ready for is drawn
        // once the stream pauses).
        const QImage expected = scaledShown(size, crop);
        QVERIFY(!expected.isNull());
        QImage shown;
        const bool same = waitFor(
            [&] {
                shown = window.grab();
                return shown == expected;
            },
            3000);
        if (!same) {
            int row = 0;
            while (row < size.height() && memcmp(shown.constScanLine(row), expected.constScanLine(row),
                                              size_t(size.width()) * 4) == 0)
                ++row;
            QFAIL(qPrintable(QStringLiteral("picture %1: row %2 differs").arg(pictures).arg(row)));
        }
    }
    QVERIFY(pictures >= 50);
    QVERIFY(Rendx_FreePort(port));
    std::lock_guard<std::mutex> lock(g_shownMutex);
    av_frame_free(&g_shown);
}

QTEST_GUILESS_MAIN(TestRendxWindow)
#include "tst_rendxwindow.moc"
