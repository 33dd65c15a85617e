// The host's hover windows (the live view's tool bar, the playback pane's
// overlay) against windows of other processes, under a window manager, the
// host's window embedded in a moved launcher window, walked with the real
// pointer (xdotool) and read from the X server: the launcher's update
// manager, shown by a process of its own, and another program's window over
// a part of a video take the bar off that part of the screen and keep their
// clicks; a bar goes with its window when the window manager takes that off
// the screen (another workspace, a minimise), and comes back with it.

#include "hostwalkactions.h"
#include "hostwindowwalk.h"
#include "hoverwindow.h"
#include "livewall.h"
#include "recallview.h"
#include "testskip.h"

#include <QAbstractButton>
#include <QCursor>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <memory>

namespace {

using hostwalk::byClass;
using hostwalk::demoCamera;
using hostwalk::Embedding;
using hostwalk::onScreen;
using hostwalk::onScreenRect;
using hostwalk::shownPlayWindows;
using hostwalk::toolBarOf;
using hostwalk::xdotool;

// Where the bar of a window is looked at after a change: long enough for it
// to come on a busy machine where it would.
const int kStaysAwayMs = 3000;

// The run's scale (QT_SCALE_FACTOR): the X server's pixels per Qt's.
qreal scale()
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? 1.0 : factor.toDouble();
}

QPoint toX(const QPoint &at)
{
    return QPoint(qRound(at.x() * scale()), qRound(at.y() * scale()));
}

QRect toX(const QRect &r)
{
    return QRect(toX(r.topLeft()), toX(r.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
}

// The pointer there (Qt's pixels), once Qt has it there.
bool pointerTo(const QPoint &at)
{
    const QPoint x = toX(at);
    xdotool({QStringLiteral("mousemove"), QString::number(x.x()), QString::number(x.y())});
    if (QTest::qWaitFor([at] { return QCursor::pos() == at; }, hostwalk::kSettle))
        return true;
    qWarning("the pointer is at %d,%d, not at %d,%d", QCursor::pos().x(), QCursor::pos().y(), at.x(), at.y());
    return false;
}

// The mouse presses the application receives.
class PressCount : public QObject
{
public:
    PressCount() { qApp->installEventFilter(this); }
    ~PressCount() override { qApp->removeEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            ++presses;
        return false;
    }
};


// The top one of those that reach furthest right: where the launcher's
// update manager comes over them.
QWidget *rightmost(const QWidget *under)
{
    QWidget *out = nullptr;
    for (QWidget *w : shownPlayWindows(under)) {
        const QRect r = onScreenRect(w);
        // Only one on the page as it shows (the grid may keep more beside it).
        if (!onScreenRect(under).contains(r))
            continue;
        if (!out || r.right() > onScreenRect(out).right()
            || (r.right() == onScreenRect(out).right() && r.top() < onScreenRect(out).top()))
            out = w;
    }
    return out;
}

// The bar lies on the screen over some of that part of it (the X server's
// pixels).
bool barOver(QWidget *wnd, const QRect &xArea)
{
    const QWidget *bar = toolBarOf(wnd);
    return onScreen(bar) && testwm::onScreen(xcb_window_t(bar->winId())).intersects(xArea);
}

// The bar never lies over that part of the screen for a while.
bool barStaysOff(QWidget *wnd, const QRect &xArea)
{
    return !QTest::qWaitFor([&] { return barOver(wnd, xArea); }, kStaysAwayMs);
}

// What the bar's rule says when it does not come.
// A cardinal of the window's (the first of them), or -1 without one.
long cardinal(xcb_window_t window, const char *name)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, testwm::atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    long out = -1;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        out = long(*static_cast<const uint32_t *>(xcb_get_property_value(reply)));
    free(reply);
    return out;
}

long currentDesktop()
{
    return cardinal(xcb_window_t(QX11Info::appRootWindow()), "_NET_CURRENT_DESKTOP");
}

// The window manager says it minimised the window: unmapped, or (a
// compositing one keeps it mapped) iconic or hidden.
bool minimised(xcb_window_t window)
{
    return !hostwalk::viewable(window) || cardinal(window, "WM_STATE") == 3
        || testwm::atomNames(window, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
}

// Another workspace shown, or the one the walk began on (the first).
void showWorkspace(int index)
{
    if (testwm::name() == QLatin1String("i3"))
        QProcess::execute(QStringLiteral("i3-msg"), {QStringLiteral("workspace %1").arg(index + 1)});
    else
        xdotool({QStringLiteral("set_desktop"), QString::number(index)});
}

bool barComes(QWidget *wnd)
{
    if (QTest::qWaitFor([wnd] { return onScreen(toolBarOf(wnd)); }, hostwalk::kSettle))
        return true;
    const HoverWindow *hover = nullptr;
    if (QWidget *bar = toolBarOf(wnd))
        for (QObject *child : bar->children())
            if (auto *h = dynamic_cast<const HoverWindow *>(child))
                hover = h;
    qWarning("no bar over the window under the pointer at %d,%d (under the pointer: %d, allowed: %d, reduced: %d, "
             "the window has the pointer: %d)",
             QCursor::pos().x(), QCursor::pos().y(), hover ? hover->underPointer() : -1, hover ? hover->allowed() : -1,
             hover ? hover->allowed(false) : -1, wnd->underMouse());
    return false;
}

// A window of another process on the screen, read from the X server: its
// id, the window manager's frame round it, where that lies.
struct OtherWindow
{
    xcb_window_t id = XCB_WINDOW_NONE;
    QRect xFrame() const { return testwm::onScreen(testwm::outermost(id)); }
};

// The launcher's update manager, shown by a process of its own along the
// right edge of the launcher's window, as the launcher places it.
class UpdateManager
{
public:
    ~UpdateManager() { close(); }

    // page: the launcher's page the host's window lies in, which fills the
    // launcher's window but for its title and tab bars (a tiling window
    // manager makes the window larger than the page).
    QString open(const QWidget *launcher, const QWidget *page)
    {
        const QRect g(windowwalk::screenPos(page), page->size());
        place = QRect(g.x() + g.width() - 392, g.y() - 8, 400, g.height() + 8);
        m_process.reset(new QProcess);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral(UPDATE_MANAGER_WINDOW),
                         {QString::number(launcher->winId()), QString::number(place.x()), QString::number(place.y()),
                          QString::number(place.width()), QString::number(place.height())});
        if (!m_process->waitForStarted(hostwalk::kSettle))
            return QStringLiteral("the update manager's process did not start");
        if (!QTest::qWaitFor([this] { return readOutput(), window.id != XCB_WINDOW_NONE; }, hostwalk::kSettle))
            return QStringLiteral("the update manager never showed");
        // A user's click into it comes once the window manager has it.
        if (!QTest::qWaitFor([this] { return hostwalk::inStacking(window.id); }, hostwalk::kSettle))
            return QStringLiteral("the window manager never took the update manager on");
        // Where the launcher put it, whatever the window manager chose: one
        // places a transient where nothing else lies, and may do so after
        // it listed the window (awesome). Moved there whenever it comes to
        // rest elsewhere, and done once it has rested there a while: a bar
        // shown while it still moves is put away as it comes, which a look
        // in between would count.
        const QPoint xAt = toX(place.topLeft());
        QRect last;
        QElapsedTimer resting;
        int moves = 0;
        if (!QTest::qWaitFor(
                [&] {
                    testwm::roundTrip();
                    const QRect now = window.xFrame();
                    const bool still = now == last;
                    last = now;
                    if (!still || testwm::onScreen(window.id).topLeft() != xAt) {
                        resting.invalidate();
                        if (still && moves < 5) {
                            ++moves;
                            xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"),
                                     QString::number(window.id), QString::number(xAt.x()),
                                     QString::number(xAt.y())});
                        }
                        return false;
                    }
                    if (!resting.isValid())
                        resting.start();
                    return resting.elapsed() >= 300;
                },
                hostwalk::kSettle))
            return QStringLiteral("the update manager never came to rest at %1,%2 (it lies at %3,%4, moved there %5 "
                                  "times)")
                .arg(xAt.x())
                .arg(xAt.y())
                .arg(testwm::onScreen(window.id).x())
                .arg(testwm::onScreen(window.id).y())
                .arg(moves);
        return QString();
    }

    int presses()
    {
        readOutput();
        return m_presses;
    }

    void close()
    {
        if (!m_process)
            return;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(hostwalk::kSettle))
            m_process->kill();
        m_process->waitForFinished(hostwalk::kSettle);
        m_process.reset();
        window = OtherWindow();
    }

    QRect place; // Qt's pixels
    OtherWindow window;

private:
    void readOutput()
    {
        while (m_process && m_process->canReadLine()) {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("shown "))
                window.id = xcb_window_t(line.mid(6).toULongLong());
            else if (line == "press")
                ++m_presses;
        }
        if (m_process)
            m_process->waitForReadyRead(0);
    }

    std::unique_ptr<QProcess> m_process;
    int m_presses = 0;
};

} // namespace

class TestHostWindowWalkHoverOther : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void noBarOverTheUpdateManager_data();
    void noBarOverTheUpdateManager();
    void noBarOverAnotherProgramsWindow();
    void barGoesWithItsWindowOffTheScreen_data();
    void barGoesWithItsWindowOffTheScreen();

private:
    // A spot of the launcher's title bar: over no play window.
    QPoint restingSpot() const { return windowwalk::screenPos(m_walk.launcher(), QPoint(700, 20)); }
    // The live view's play window that reaches furthest right, playing, its
    // bar once shown with the pointer on it; null when it never played.
    QWidget *playingLiveWindow();
    // The playback page's pane that reaches furthest right, playing, with
    // its overlay on the screen; null when none played.
    QWidget *playingPane();

    mutable Embedding m_walk;
    std::unique_ptr<QProcess> m_message; // another program's window
};

void TestHostWindowWalkHoverOther::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    if (!hostwalk::haveXdotool())
        TAVLO_SKIP_OR_FAIL("needs xdotool (apt-get install xdotool)");
    if (QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty())
        TAVLO_SKIP_OR_FAIL("needs xmessage (apt-get install x11-utils)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_walk.host()->OnPlayRealBtnClicked();
}

void TestHostWindowWalkHoverOther::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalkHoverOther::init()
{
    MainClient *host = m_walk.host();
    QVERIFY(QTest::qWaitFor([host] { return hostwalk::knowsItsPlace(host); }, hostwalk::kSettle));
    QVERIFY(pointerTo(restingSpot()));
    QVERIFY(onScreen(host));
}

void TestHostWindowWalkHoverOther::cleanup()
{
    hostwalk::keepFailureShot();
    // A row stopped with the launcher's window off the screen: back as the
    // next row wants it.
    const xcb_window_t launcher = xcb_window_t(m_walk.launcher()->winId());
    if (currentDesktop() > 0)
        showWorkspace(0);
    if (minimised(launcher))
        xdotool({QStringLiteral("windowactivate"), QString::number(launcher)});
    (void)QTest::qWaitFor([launcher] { return currentDesktop() <= 0 && !minimised(launcher); }, hostwalk::kSettle);
    if (m_message) {
        m_message->kill();
        m_message->waitForFinished(hostwalk::kSettle);
        m_message.reset();
    }
}

QWidget *TestHostWindowWalkHoverOther::playingLiveWindow()
{
    const auto stop = [](const char *why) -> QWidget * {
        qWarning("no video played with its bar: %s", why);
        return nullptr;
    };
    MainClient *host = m_walk.host();
    host->OnPlayRealBtnClicked();
    CLiveWall *live = host->LiveView();
    QWidget *wnd = rightmost(live);
    if (!wnd)
        return stop("no play window");
    if (!toolBarOf(wnd)) {
        // Selected by a click as a user selects it, the camera asked for.
        const QPoint centre = onScreenRect(wnd).center();
        if (!pointerTo(centre) || !xdotool({QStringLiteral("click"), QStringLiteral("1")}))
            return stop("no click on the window");
        (void)QTest::qWaitFor([wnd] { return wnd->hasFocus(); }, 2000);
        live->OnDevItemDbClicked(QVariant::fromValue(demoCamera()), -1);
        if (!QTest::qWaitFor([wnd] { return toolBarOf(wnd) != nullptr; }, 30000))
            return stop("the camera never played");
    }
    if (!pointerTo(restingSpot()) || !pointerTo(onScreenRect(wnd).center()))
        return stop("the pointer did not go there");
    if (!barComes(wnd))
        return stop("no bar came");
    return wnd;
}

QWidget *TestHostWindowWalkHoverOther::playingPane()
{
    MainClient *host = m_walk.host();
    host->OnPlayBackBtnClicked();
    CRecallView *playback = host->PlaybackModule();
    if (!playback || !QTest::qWaitFor([playback] { return !shownPlayWindows(playback).isEmpty(); }, hostwalk::kSettle))
        return nullptr;
    QWidget *pane = rightmost(playback);
    if (!onScreen(toolBarOf(pane))) {
        // The pane chosen as a click chooses it, the camera asked for there,
        // and the day chooser's 确定.
        const int index = shownPlayWindows(playback).indexOf(pane);
        playback->OnWhichPlayWndClickedFunc(demoCamera(), index);
        playback->OnDevItemDbClicked(QVariant::fromValue(demoCamera()), index);
        QWidget *calendar = byClass(playback, "CCalendarWnd");
        if (!calendar || !QTest::qWaitFor([calendar] { return calendar->isVisible(); }, hostwalk::kSettle)
            || !hostwalk::managed(calendar) || !hostwalk::clickChild(calendar, "confirmPshBut"))
            return nullptr;
        if (!QTest::qWaitFor([pane] { return toolBarOf(pane) != nullptr; }, 30000))
            return nullptr;
        if (calendar->isVisible())
            hostwalk::closeInTurn({{calendar, "closeBut"}});
        const xcb_window_t chooser = xcb_window_t(calendar->winId());
        (void)QTest::qWaitFor([chooser] { return !hostwalk::inStacking(chooser); }, hostwalk::kSettle);
    }
    // Its overlay stays up, the pointer elsewhere.
    if (!barComes(pane))
        return nullptr;
    return pane;
}

void TestHostWindowWalkHoverOther::noBarOverTheUpdateManager_data()
{
    QTest::addColumn<bool>("playback");
    QTest::newRow("live video") << false;
    QTest::newRow("playback pane") << true;
}

// The launcher's update manager opened over the video whose bar shows: the
// bar leaves the manager's part of the screen at once, does not come over
// it with the pointer on the video's uncovered part nor on the manager over
// the video, and a click on the manager where the bar was is the manager's.
// Once the manager has gone, the bar is back.
void TestHostWindowWalkHoverOther::noBarOverTheUpdateManager()
{
    QFETCH(bool, playback);
    QWidget *wnd = playback ? playingPane() : playingLiveWindow();
    QVERIFY2(wnd, "no video played with its bar");
    QWidget *bar = toolBarOf(wnd);
    const QRect xBar = testwm::onScreen(xcb_window_t(bar->winId()));
    const QRect video = onScreenRect(wnd);
    if (!playback)
        QVERIFY(pointerTo(restingSpot()));

    UpdateManager manager;
    const QString failed = manager.open(m_walk.launcher(), m_walk.page());
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY2(QTest::qWaitFor([&] { return manager.window.xFrame().intersects(xBar); }, hostwalk::kSettle),
             "the update manager does not reach the bar's place");
    const QRect xManager = manager.window.xFrame();
    QVERIFY2(QTest::qWaitFor([&] { return !barOver(wnd, xManager); }, hostwalk::kSettle),
             "the bar stayed on the screen over the update manager");

    // The pointer on the video beside the manager, then on the manager over
    // the video.
    const int left = qMin(video.right(), int(xManager.left() / scale()) - 1);
    QVERIFY2(left > video.left() + 10, "the update manager covers the whole video");
    QVERIFY(pointerTo(QPoint((video.left() + left) / 2, video.center().y())));
    QVERIFY2(barStaysOff(wnd, xManager), "the bar came over the update manager with the pointer beside it");
    const QRect both = xBar.intersected(xManager);
    const QPoint onManager(qRound(both.center().x() / scale()), qRound(both.center().y() / scale()));
    QVERIFY(pointerTo(onManager));
    QVERIFY2(barStaysOff(wnd, xManager), "the bar came over the update manager with the pointer on it");
    PressCount ours;
    const int before = manager.presses();
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY2(QTest::qWaitFor([&] { return manager.presses() > before; }, hostwalk::kSettle),
             "the click on the update manager did not reach it");
    QCOMPARE(ours.presses, 0);

    manager.close();
    if (!playback)
        QVERIFY(pointerTo(video.center() + QPoint(5, 5)));
    QVERIFY2(barComes(wnd), "the bar did not come back once the update manager had gone");
    QVERIFY(pointerTo(restingSpot()));
    m_walk.host()->OnPlayRealBtnClicked();
}

// Another program's window over a part of a video, across its bar's place:
// the pointer on the video's uncovered part does not bring the bar over
// that window, and a click on that window where the bar would lie is not
// ours.
void TestHostWindowWalkHoverOther::noBarOverAnotherProgramsWindow()
{
    QWidget *wnd = playingLiveWindow();
    QVERIFY2(wnd, "no video played with its bar");
    const QRect xBar = testwm::onScreen(xcb_window_t(toolBarOf(wnd)->winId()));
    const QRect video = onScreenRect(wnd);
    const QRect xVideo = toX(video);
    QVERIFY(pointerTo(restingSpot()));

    // Over the right half of the video, from just above its bar.
    const QRect xWanted(xVideo.center().x(), xBar.top() - 10, xVideo.width() / 2 + 40, xVideo.height() / 2);
    m_message.reset(new QProcess);
    m_message->start(QStringLiteral("xmessage"),
                     {QStringLiteral("-geometry"),
                      QStringLiteral("%1x%2+%3+%4").arg(xWanted.width()).arg(xWanted.height()).arg(xWanted.x()).arg(xWanted.y()),
                      QStringLiteral("-name"), QStringLiteral("othermessage"), QStringLiteral("another program")});
    QVERIFY(m_message->waitForStarted(hostwalk::kSettle));
    OtherWindow message;
    QVERIFY2(QTest::qWaitFor(
                 [&message] {
                     QProcess search;
                     search.start(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                   QStringLiteral("^othermessage$")});
                     search.waitForFinished(10000);
                     message.id = xcb_window_t(search.readAllStandardOutput().split('\n').value(0).toULongLong());
                     return message.id != XCB_WINDOW_NONE && hostwalk::inStacking(message.id);
                 },
                 hostwalk::kSettle),
             "the other program's window never showed");
    // A tiling window manager gives it a tile of its own: it floats there,
    // as a user has it.
    if (testwm::tiles())
        QProcess::execute(QStringLiteral("i3-msg"), {QStringLiteral("[instance=\"^othermessage$\"] floating enable")});
    // Where it was asked to lie, if the window manager chose another place,
    // and come to rest there: a bar shown while it still moves is put away
    // as it comes, which a look in between would count.
    const auto overPartOfTheBar = [&] {
        return message.xFrame().intersects(xBar) && !message.xFrame().contains(xVideo);
    };
    if (!overPartOfTheBar())
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(message.id),
                 QString::number(xWanted.x()), QString::number(xWanted.y())});
    QRect last;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     testwm::roundTrip();
                     const QRect now = message.xFrame();
                     const bool still = now == last;
                     last = now;
                     return still && overPartOfTheBar();
                 },
                 hostwalk::kSettle),
             "the other program's window does not lie over a part of the bar's place");
    // Above the launcher's window, as a window just opened lies.
    QVERIFY(QTest::qWaitFor(
        [&] { return testwm::aboveOnScreen(message.id, xcb_window_t(m_walk.launcher()->winId())); },
        hostwalk::kSettle));
    const QRect xMessage = message.xFrame();

    QVERIFY(pointerTo(QPoint(video.left() + video.width() / 5, video.center().y())));
    QVERIFY2(barStaysOff(wnd, xMessage), "the bar came over the other program's window");
    PressCount ours;
    const QRect both = xBar.intersected(xMessage);
    QVERIFY(pointerTo(QPoint(qRound(both.center().x() / scale()), qRound(both.center().y() / scale()))));
    QVERIFY2(barStaysOff(wnd, xMessage), "the bar came over the other program's window under the pointer");
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(500);
    QTRY_COMPARE_WITH_TIMEOUT(ours.presses, 0, 1000);
    QVERIFY(pointerTo(restingSpot()));
}

void TestHostWindowWalkHoverOther::barGoesWithItsWindowOffTheScreen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("workspace switch") << QStringLiteral("workspace");
    // i3 keeps no window minimised: there the row has nothing to walk.
    if (testwm::name() != QLatin1String("i3"))
        QTest::newRow("minimised by the window manager") << QStringLiteral("minimise");
}

// The playback pane's overlay on the screen (it stays without the pointer,
// which no leave then takes away); the window manager takes the launcher's
// window off the screen: the overlay goes at once, and comes back with the
// window.
void TestHostWindowWalkHoverOther::barGoesWithItsWindowOffTheScreen()
{
    QFETCH(QString, how);
    const bool i3 = testwm::name() == QLatin1String("i3");
    QWidget *wnd = playingPane();
    QVERIFY2(wnd, "no recording played with its overlay");
    const xcb_window_t launcher = xcb_window_t(m_walk.launcher()->winId());
    if (how == QLatin1String("workspace")) {
        // Two workspaces at least, where the window manager makes them.
        if (!i3 && cardinal(xcb_window_t(QX11Info::appRootWindow()), "_NET_NUMBER_OF_DESKTOPS") < 2)
            xdotool({QStringLiteral("set_num_desktops"), QStringLiteral("2")});
        showWorkspace(1);
        QVERIFY2(QTest::qWaitFor([] { return currentDesktop() == 1; }, hostwalk::kSettle),
                 "the window manager did not show another workspace");
    } else {
        xdotool({QStringLiteral("windowminimize"), QString::number(launcher)});
        QVERIFY2(QTest::qWaitFor([launcher] { return minimised(launcher); }, hostwalk::kSettle),
                 "the window manager did not minimise the launcher's window");
    }
    QVERIFY2(QTest::qWaitFor([wnd] { return !onScreen(toolBarOf(wnd)); }, hostwalk::kSettle),
             "the overlay stayed on the screen without its window");

    if (how == QLatin1String("workspace"))
        showWorkspace(0);
    else
        xdotool({QStringLiteral("windowactivate"), QString::number(launcher)});
    QVERIFY2(QTest::qWaitFor([launcher] { return currentDesktop() <= 0 && !minimised(launcher); }, hostwalk::kSettle),
             "the launcher's window never came back");
    QVERIFY2(barComes(wnd), "the overlay did not come back with its window");
    m_walk.host()->OnPlayRealBtnClicked();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalkHoverOther test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk_hoverother.moc"
