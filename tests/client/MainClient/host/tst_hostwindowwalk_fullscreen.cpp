// The live view's full screen under a window manager, the host's window
// embedded in a launcher's window that goes full screen as the launcher's
// does (the window manager's full screen), walked with the real pointer and
// keyboard (xdotool) and read from the X server: 全屏显示 clicked, the notice
// "按Esc退出全屏模式" shows and hides, and the launcher's window keeps the
// keyboard throughout (_NET_ACTIVE_WINDOW and the X input focus), so Esc
// typed then leaves full screen and gives the host back its width; also
// after the pointer rested on a playing video, whose tool bar showed.

#include "compositingmanager.h"
#include "hostwalkactions.h"
#include "hostwindowwalk.h"
#include "hoverwindow.h"
#include "livewall.h"
#include "testskip.h"
#include "winmsg.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

namespace {

using hostwalk::byClass;
using hostwalk::demoCamera;
using hostwalk::Embedding;
using hostwalk::haveXdotool;
using hostwalk::shownWindow;
using hostwalk::xdotool;

// Where the pointer is on the X server, in its pixels.
QPoint xPointer()
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_query_pointer_reply_t *reply
        = xcb_query_pointer_reply(c, xcb_query_pointer(c, xcb_window_t(QX11Info::appRootWindow())), nullptr);
    const QPoint out = reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
    free(reply);
    return out;
}

// A point of a widget in the X server's pixels: its top-level's place there
// and the widget's offset in it, scaled as Qt scales (QT_SCALE_FACTOR).
QPoint xPoint(const QWidget *w, const QPoint &at)
{
    const QWidget *top = w->window();
    const QPoint inTop = w->mapTo(top, at);
    return windowwalk::rootPosition(xcb_window_t(top->winId())) + inTop * top->devicePixelRatioF();
}

// The pointer moved there (X server's pixels), once the server has it there.
bool pointerTo(const QPoint &at)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    return QTest::qWaitFor([at] { return xPointer() == at; }, hostwalk::kSettle);
}

bool clickAt(const QPoint &at)
{
    return pointerTo(at) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// The X server's input focus lies on the window or one inside it.
bool focusIn(const QWidget *window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    quint64 at = reply ? reply->focus : 0;
    free(reply);
    const quint64 want = window->winId();
    for (int depth = 0; at > 1 && depth < 32; ++depth) {
        if (at == want)
            return true;
        at = windowwalk::parentOf(at);
    }
    return false;
}

// The points at the screen's edges where a window that is not ours (a
// panel, a task bar) lies on top; the full-screen window's frame and windows
// of ours out of the window manager's hands count as ours.
QString panelsOver(const QRect &screen, const QWidget *fullScreen)
{
    const xcb_window_t frame = testwm::outermost(xcb_window_t(fullScreen->winId()));
    QStringList out;
    for (const QPoint &p : testwm::edgePoints(screen)) {
        const xcb_window_t top = testwm::topWindowAt(p);
        if (top != frame && !QWidget::find(WId(top)))
            out << QStringLiteral("%1,%2 (0x%3)").arg(p.x()).arg(p.y()).arg(top, 0, 16);
    }
    return out.join(QStringLiteral(", "));
}

bool viewable(const QWidget *window)
{
    const WId id = window ? window->internalWinId() : 0;
    return id && hostwalk::viewable(id);
}

// The launcher's side of full screen, as its main window does it: on the
// host's 2072 (1) the window manager's full screen of its window with the
// host's page filling it; on 2072 (0) the window where and as large as it
// was, the page back below the title and tab bars.
class LauncherFullScreen : public QObject, public QAbstractNativeEventFilter
{
public:
    LauncherFullScreen(QWidget *launcher, QWidget *page)
        : m_launcher(launcher)
        , m_page(page)
    {
        qApp->installNativeEventFilter(this);
        launcher->installEventFilter(this);
    }
    ~LauncherFullScreen() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd != HWND(m_launcher->winId()) || msg->message != WM_MODULE_FULLSCREEN)
            return false;
        if (msg->wParam == 1 && !m_bFull) {
            m_bFull = true;
            m_normal = m_launcher->geometry();
            m_launcher->showFullScreen();
        } else if (msg->wParam == 0 && m_bFull) {
            m_bFull = false;
            m_launcher->showNormal();
            m_launcher->move(m_normal.topLeft());
            m_launcher->resize(m_normal.size());
        }
        fit();
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_launcher && event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    void fit()
    {
        m_page->setGeometry(m_bFull ? m_launcher->rect() : QRect(hostwalk::kPageAt, hostpages::kHostSize));
        // The container of the host's window.
        for (QWidget *child : m_page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(m_page->rect());
    }

    QWidget *m_launcher;
    QWidget *m_page;
    QRect m_normal;
    bool m_bFull = false;
};

} // namespace

class TestHostWindowWalkFullScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void escLeavesFullScreen_data();
    void escLeavesFullScreen();

private:
    Embedding m_walk;
    std::unique_ptr<LauncherFullScreen> m_full;
    QWidget *m_video = nullptr; // a play window playing the demo camera
};

void TestHostWindowWalkFullScreen::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    if (!haveXdotool())
        TAVLO_SKIP_OR_FAIL("needs xdotool (apt-get install xdotool)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_full.reset(new LauncherFullScreen(m_walk.launcher(), m_walk.page()));
    // The run with picom: once it composites the screen.
    if (testwm::name() == QLatin1String("openbox-picom"))
        QVERIFY2(QTest::qWaitFor([] { return testcm::runs(); }, hostwalk::kSettle), "picom never started");
    MainClient *host = m_walk.host();
    host->OnPlayRealBtnClicked();
    CLiveWall *live = host->LiveView();
    // The demo camera in the bottom-left window, selected by a click: its
    // tool bar lies away from the middle of the screen, where the notice
    // shows in full screen. The bar comes with the camera's details.
    QWidget *bottomLeft = nullptr;
    QVERIFY(QTest::qWaitFor(
        [live, &bottomLeft] {
            for (QWidget *wnd : live->findChildren<QWidget *>(QStringLiteral("Wnd")))
                if (qstrcmp(wnd->metaObject()->className(), "CChildWndPlay") == 0 && wnd->isVisible()
                    && (!bottomLeft || wnd->mapTo(live, QPoint()).y() > bottomLeft->mapTo(live, QPoint()).y()
                        || (wnd->mapTo(live, QPoint()).y() == bottomLeft->mapTo(live, QPoint()).y()
                            && wnd->mapTo(live, QPoint()).x() < bottomLeft->mapTo(live, QPoint()).x())))
                    bottomLeft = wnd;
            return bottomLeft != nullptr;
        },
        hostwalk::kSettle));
    QVERIFY(clickAt(xPoint(bottomLeft, bottomLeft->rect().center())));
    // A camera of the demo company that no other window plays.
    for (const CAMERA_INFORMATION &cam : {hostpages::companyCamera("F31640074", 2, 1101), demoCamera()}) {
        live->OnDevItemDbClicked(QVariant::fromValue(cam), -1);
        if (QTest::qWaitFor([bottomLeft] { return byClass(bottomLeft, "CTransParentWnd") != nullptr; }, 15000))
            break;
    }
    QVERIFY2(byClass(bottomLeft, "CTransParentWnd"), "no camera played in the bottom-left window");
    m_video = bottomLeft;
}

void TestHostWindowWalkFullScreen::cleanupTestCase()
{
    m_full.reset();
    m_walk.stop();
}

void TestHostWindowWalkFullScreen::escLeavesFullScreen_data()
{
    QTest::addColumn<bool>("hover");
    QTest::newRow("after 全屏显示") << false;
    QTest::newRow("after a hover over a video") << true;
}

void TestHostWindowWalkFullScreen::escLeavesFullScreen()
{
    QFETCH(bool, hover);
    QWidget *launcher = m_walk.launcher();
    MainClient *host = m_walk.host();
    CLiveWall *live = host->LiveView();
    auto *full = hostwalk::button(live, "fullsrreenbtn");
    QVERIFY(full && full->isVisible() && !full->isChecked());
    const xcb_window_t main = xcb_window_t(launcher->winId());
    const QRect normal = testwm::onScreen(launcher);
    const QSize hostSize = testwm::onScreen(host).size();
    const QRect screen = testwm::onScreen(xcb_window_t(QX11Info::appRootWindow()));

    // 全屏显示 clicked as a user clicks it: the launcher's window has the
    // keyboard, and goes full screen.
    const QPoint fullAt = xPoint(full, full->rect().center());
    QVERIFY2(clickAt(fullAt), qPrintable(QStringLiteral("the pointer never came to 全屏显示 at %1,%2 (it is at %3,%4)")
                                             .arg(fullAt.x())
                                             .arg(fullAt.y())
                                             .arg(xPointer().x())
                                             .arg(xPointer().y())));
    QVERIFY2(QTest::qWaitFor([full] { return full->isChecked(); }, hostwalk::kSettle), "the click never reached 全屏显示");
    // The notice shows with the click, for its 3 s.
    QWidget *notice = byClass(live, "CEscTipWnd");
    QVERIFY2(notice && notice->isVisible(), "the notice did not show");
    // Out of the window manager's hands; while it shows it lies above the
    // full-screen window.
    QVERIFY(testwm::overrideRedirect(xcb_window_t(notice->winId())));
    QVERIFY2(QTest::qWaitFor(
                 [notice, main] {
                     return !notice->isVisible() || testwm::aboveOnScreen(xcb_window_t(notice->winId()), main);
                 },
                 hostwalk::kSettle),
             "the notice lies under the full-screen window");
    QVERIFY2(QTest::qWaitFor([launcher, screen] { return testwm::onScreen(launcher) == screen; }, hostwalk::kSettle),
             qPrintable(QStringLiteral("the launcher's window is at %1,%2 %3x%4 in full screen")
                            .arg(testwm::onScreen(launcher).x())
                            .arg(testwm::onScreen(launcher).y())
                            .arg(testwm::onScreen(launcher).width())
                            .arg(testwm::onScreen(launcher).height())));
    // The host fills the screen, and has laid itself out for it.
    QVERIFY2(QTest::qWaitFor(
                 [host, screen] {
                     return testwm::onScreen(host) == screen
                            && QSize(host->size() * host->devicePixelRatioF()) == screen.size();
                 },
                 hostwalk::kSettle),
             qPrintable(QStringLiteral("the host is %1x%2 on the X server, %3x%4 to itself in full screen")
                            .arg(testwm::onScreen(host).width())
                            .arg(testwm::onScreen(host).height())
                            .arg(host->width())
                            .arg(host->height())));

    // Nothing of the window manager's (a panel, a task bar) lies over the
    // full-screen window at its edges.
    QVERIFY2(QTest::qWaitFor([screen, launcher] { return panelsOver(screen, launcher).isEmpty(); }, hostwalk::kSettle),
             qPrintable(QStringLiteral("windows over the full-screen window at ") + panelsOver(screen, launcher)));
    // The notice did not take the keyboard while shown ...
    QCOMPARE(testwm::activeWindow(), main);
    QVERIFY(focusIn(launcher));
    // ... nor gave it to the window manager when it went.
    QVERIFY2(QTest::qWaitFor([notice] { return !notice->isVisible() && !viewable(notice); }, 10000),
             "the notice never hid");
    QTest::qWait(300); // the window manager's answer to the unmap
    QCOMPARE(testwm::activeWindow(), main);
    QVERIFY2(focusIn(launcher), "the X input focus left the full-screen window");
    if (hover) {
        // The pointer rests on a playing video: its tool bar shows, and
        // takes no keyboard either.
        QWidget *bar = byClass(m_video, "CTransParentWnd");
        QVERIFY(bar);
        const QPoint videoAt = xPoint(m_video, m_video->rect().center());
        QVERIFY(pointerTo(videoAt));
        const HoverWindow *rule = nullptr;
        for (QObject *child : bar->children())
            if (auto *h = dynamic_cast<const HoverWindow *>(child))
                rule = h;
        QVERIFY2(QTest::qWaitFor([bar] { return viewable(bar); }, hostwalk::kSettle),
                 qPrintable(QStringLiteral("the tool bar never showed (shown to Qt: %10, under the pointer: %7, "
                                           "allowed: %8, entered: %9; the pointer at %1,%2, the video at %3,%4 %5x%6)")
                                .arg(videoAt.x())
                                .arg(videoAt.y())
                                .arg(xPoint(m_video, QPoint()).x())
                                .arg(xPoint(m_video, QPoint()).y())
                                .arg(m_video->width())
                                .arg(m_video->height())
                                .arg(rule ? rule->underPointer() : -1)
                                .arg(rule ? rule->allowed() : -1)
                                .arg(m_video->underMouse())
                                .arg(bar->isVisible())));
        QVERIFY2(QTest::qWaitFor([bar, main] { return testwm::aboveOnScreen(xcb_window_t(bar->winId()), main); },
                                 hostwalk::kSettle),
                 "the tool bar lies under the full-screen window");
        // Nothing of the window manager's (a panel) lies over the bar.
        const QRect barOnScreen = testwm::onScreen(bar);
        for (const QPoint &p : {barOnScreen.topLeft() + QPoint(2, 2), barOnScreen.bottomRight() - QPoint(2, 2)}) {
            const xcb_window_t top = testwm::topWindowAt(p);
            QVERIFY2(top == xcb_window_t(bar->winId()),
                     qPrintable(QStringLiteral("0x%1 lies over the tool bar at %2,%3").arg(top, 0, 16).arg(p.x()).arg(p.y())));
        }
    }
    QCOMPARE(testwm::activeWindow(), main);
    QVERIFY(focusIn(launcher));

    // Esc typed: full screen is left, the host gets its width back.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QVERIFY2(QTest::qWaitFor([full] { return !full->isChecked(); }, hostwalk::kSettle), "Esc did not reach the host");
    QVERIFY2(QTest::qWaitFor(
                 [host, hostSize] {
                     return testwm::onScreen(host).size() == hostSize
                            && QSize(host->size() * host->devicePixelRatioF()) == hostSize;
                 },
                 hostwalk::kSettle),
             qPrintable(QStringLiteral("the host is %1x%2 on the X server, %3x%4 to itself after Esc, %5x%6 before "
                                       "full screen")
                            .arg(testwm::onScreen(host).width())
                            .arg(testwm::onScreen(host).height())
                            .arg(host->width())
                            .arg(host->height())
                            .arg(hostSize.width())
                            .arg(hostSize.height())));
    QVERIFY2(QTest::qWaitFor([launcher, normal] { return testwm::onScreen(launcher) == normal; }, hostwalk::kSettle),
             qPrintable(QStringLiteral("the launcher's window at %1,%2 %3x%4 after Esc, at %5,%6 %7x%8 before")
                            .arg(testwm::onScreen(launcher).x())
                            .arg(testwm::onScreen(launcher).y())
                            .arg(testwm::onScreen(launcher).width())
                            .arg(testwm::onScreen(launcher).height())
                            .arg(normal.x())
                            .arg(normal.y())
                            .arg(normal.width())
                            .arg(normal.height())));
    QCOMPARE(testwm::activeWindow(), main);

    // After the round trip, keys typed into the search box reach it, also
    // while the pointer rests on the video and its tool bar shows.
    auto *search = live->findChild<QLineEdit *>(QStringLiteral("searchline_edit"));
    QVERIFY(search && search->isVisible());
    search->clear();
    const QPoint box = xPoint(search, search->rect().center());
    QVERIFY(clickAt(box));
    QVERIFY2(QTest::qWaitFor([search] { return search->hasFocus(); }, hostwalk::kSettle),
             "the search box never took the focus after full screen");
    hostwalk::KeyCount keys(search);
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("F3")}));
    QWidget *bar = byClass(m_video, "CTransParentWnd");
    QVERIFY(bar);
    QVERIFY(pointerTo(xPoint(m_video, m_video->rect().center())));
    QVERIFY2(QTest::qWaitFor([bar] { return viewable(bar); }, hostwalk::kSettle), "no tool bar over the video");
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("16")}));
    QVERIFY(pointerTo(box));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("4")}));
    QVERIFY2(QTest::qWaitFor([&keys] { return keys.presses == 5; }, hostwalk::kSettle),
             qPrintable(QStringLiteral("%1 of 5 keys reached the search box after full screen").arg(keys.presses)));
    QCOMPARE(testwm::activeWindow(), main);
    search->clear();
}

QTEST_MAIN(TestHostWindowWalkFullScreen)
#include "tst_hostwindowwalk_fullscreen.moc"
