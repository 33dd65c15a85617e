// A playback started with a window handle is drawn into that window by the
// SDK itself (the alarm clips' way); runs under the test X server.

#include "clipmaker.h"
#include "cloudsimprocess.h"
#include "sdkrecorder.h"
#include "tavlovistrea.h"

#include <QImage>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Plays a clip from the simulated cloud server into a bare X window and checks on the screen
// itself that the clip's background colour appears there. The simulator's address goes into
// VISTREA_SERVER before the SDK is fetched and initialised, and the window is mapped before its id
// is handed to the playback call. The same session also feeds a recorder, so drawing and the data
// callback are tested together before the played time, pause, resume, stop and teardown.
const char kCamera[] = "F31640074";

// A plain top-level window of the test's own connection, away from the
// corner where other tests on the same X server put theirs (a covered window
// cannot be read back).
class TestWindow
{
public:
    // Returns only once the server has mapped the window, because reading pixels from a window
    // that is not viewable is an X error. Without a display m_window stays 0, which the test
    // checks through id().
    TestWindow(int width, int height)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 1400, 760, unsigned(width),
            unsigned(height), 0, 0, BlackPixel(m_display, DefaultScreen(m_display)));
        // Comes before the mapping: the server reports MapNotify only to clients that asked for
        // it, and the loop below would otherwise wait for ever.
        XSelectInput(m_display, m_window, StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XEvent event;
        do
            XNextEvent(m_display, &event);
        while (event.type != MapNotify);
    }
    ~TestWindow()
    {
        if (m_window)
            XDestroyWindow(m_display, m_window);
        if (m_display)
            XCloseDisplay(m_display);
    }
    unsigned long id() const { return m_window; }
    QRgb pixel(int x, int y) const
    {
        XImage* image = XGetImage(m_display, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        // Forces the alpha byte to 0xFF, since the pixel's top byte carries no colour. A read
        // pixel thus differs from the 0 of a failed read.
        const QRgb value = QRgb(XGetPixel(image, 0, 0)) | 0xFF000000u;
        XDestroyImage(image);
        return value;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// Compares each colour channel by itself and ignores alpha. Video coding shifts colours a little,
// so 100 against 124 still matches and 100 against 125 does not.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 24 && qAbs(qGreen(a) - qGreen(b)) <= 24 && qAbs(qBlue(a) - qBlue(b)) <= 24;
}

} // namespace

class TstVistreaWindow : public QObject
{
    Q_OBJECT

private slots:
    void playbackIsDrawnIntoTheWindow();
};

void TstVistreaWindow::playbackIsDrawnIntoTheWindow()
{
    CloudSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(!sim.issueTokens({{"accessToken", "token-1"}}).isEmpty());
    qputenv("VISTREA_SERVER", sim.httpUrl().toString().toUtf8());
    TavloVistrea* sdk = TavloVistrea::GetInstance();
    QCOMPARE(sdk->Init("test-app-key"), 0);
    sdk->SetAccessToken("token-1");

    TestWindow window(320, 180);
    QVERIFY(window.id() != 0);
    ClipSpec spec;
    spec.serial = QLatin1String(kCamera);
    spec.channel = 1;
    const QRgb background = ClipMaker::backgroundColor(spec);
    // The window must not show the colour yet, or the wait after the start would pass with nothing
    // drawn.
    QVERIFY(!near(window.pixel(8, 8), background));

    SdkRecorder rec;
    const std::string session = sdk->AllocSession(SdkRecorder::onMessage, &rec);
    rec.sessionId = session;
    sdk->SetDataCallBack(session.c_str(), SdkRecorder::onData, &rec);
    // Yesterday, so that the whole range lies in the past at whatever hour the test runs. The
    // format ends in a blank to take the time of day.
    const QString day = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd "));
    const QByteArray from = (day + QLatin1String("10:00:00")).toLatin1();
    const QByteArray to = (day + QLatin1String("10:10:00")).toLatin1();
    QCOMPARE(sdk->StartPlayBackEx(session.c_str(), window.id(), kCamera, 1, "", from.constData(), to.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(near(window.pixel(8, 8), background), 8000);
    // The callers' data callback still gets the stream.
    QVERIFY(rec.dataCount() > 1);

    VISTREA_OSD_TIME osd{};
    // At least one second past the requested 10:00:00 shows that the played time moves on and is
    // not just the start handed back.
    QTRY_VERIFY(sdk->GetOSDTime(session.c_str(), &osd) == 0 && osd.second >= 1);
    QCOMPARE(osd.hour, 10);
    QCOMPARE(osd.minute, 0);

    QCOMPARE(sdk->PlayBackPause(session.c_str()), 0);
    QCOMPARE(sdk->PlayBackResume(session.c_str()), 0);
    QCOMPARE(sdk->StopPlayBackEx(session.c_str()), 0);
    // The stop message may come after the call has returned. It is awaited before the session is
    // freed, while rec, whose address the callbacks hold, still exists.
    QTRY_VERIFY(rec.message(INS_PLAY_STOP));
    QCOMPARE(sdk->FreeSession(session.c_str()), 0);
    sdk->FiniLib();
}

QTEST_GUILESS_MAIN(TstVistreaWindow)
#include "tst_vistreawindow.moc"
