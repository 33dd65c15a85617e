// The live window's tool bar under a window manager, the host's window
// embedded in a moved launcher window, walked with the real pointer and
// keyboard (xdotool) and read from the X server: the bar shows only while
// its window lies under the pointer with no window of ours over it, is gone
// when a window of ours lies over it or its page was left, and never takes
// the keyboard from the main window.

#include "alertdesk.h"
#include "hostwalkactions.h"
#include "hostwindowwalk.h"
#include "hoverwindow.h"
#include "livewall.h"
#include "recallview.h"
#include "splitwnd.h"
#include "testskip.h"
#include "winmsg.h"

#include <QAbstractButton>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVariant>

#include <xcb/xcb.h>

#include <algorithm>

namespace {

using hostwalk::byClass;
using hostwalk::button;
using hostwalk::clickChild;
using hostwalk::closeInTurn;
using hostwalk::demoCamera;
using hostwalk::Embedding;
using hostwalk::haveXdotool;
using hostwalk::KeyCount;
using hostwalk::managed;
using hostwalk::onScreen;
using hostwalk::onScreenRect;
using hostwalk::shownPlayWindows;
using hostwalk::toolBarOf;
using hostwalk::shownChooser;
using hostwalk::shownWindow;
using hostwalk::xdotool;

// The run's scale (QT_SCALE_FACTOR): the X server's pixels per Qt's.
qreal scale()
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? 1.0 : factor.toDouble();
}

// The pointer moved there (in Qt's pixels; xdotool counts the X server's),
// once the X server has it there.
bool pointerTo(const QPoint &at)
{
    xdotool({QStringLiteral("mousemove"), QString::number(qRound(at.x() * scale())),
             QString::number(qRound(at.y() * scale()))});
    return QTest::qWaitFor([at] { return QCursor::pos() == at; }, hostwalk::kSettle);
}

// The first mouse press the application receives, its receiver, and
// whether a release followed. A press that comes within the double-click
// time of the one before, at its place (a click on a window that the
// walk's previous click there has just opened), reaches the widget as a
// double click alone: Qt hands no widget the press that makes one.
class PressWatch : public QObject
{
public:
    PressWatch() { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }
    QWidget *receiver = nullptr;
    bool released = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        if (!receiver && press && watched->isWidgetType())
            receiver = static_cast<QWidget *>(watched);
        else if (receiver && event->type() == QEvent::MouseButtonRelease)
            released = true;
        return false;
    }
};


// A click there, once the application has had it; the press's receiver.
QWidget *clickAt(const QPoint &at)
{
    PressWatch watch;
    if (!pointerTo(at) || !xdotool({QStringLiteral("click"), QStringLiteral("1")}))
        return nullptr;
    const bool ok = QTest::qWaitFor([&watch] { return watch.released; }, hostwalk::kSettle);
    return ok ? watch.receiver : nullptr;
}

// The bar on the screen, out of the window manager's hands: no window
// manager places, decorates, focuses or stacks it.
bool barMapped(const QWidget *bar)
{
    return QTest::qWaitFor([bar] { return hostwalk::viewable(bar->winId()); }, hostwalk::kSettle)
        && testwm::overrideRedirect(xcb_window_t(bar->winId()))
        && !testwm::rootWindowList("_NET_CLIENT_LIST").contains(xcb_window_t(bar->winId()));
}

QList<QWidget *> playWindows(CLiveWall *live)
{
    QList<QWidget *> out;
    for (QWidget *wnd : live->findChildren<QWidget *>(QStringLiteral("Wnd")))
        if (qstrcmp(wnd->metaObject()->className(), "CChildWndPlay") == 0 && wnd->isVisible())
            out << wnd;
    return out;
}


// The play window under that point of the screen.
QWidget *playWindowAt(CLiveWall *live, const QPoint &at)
{
    for (QWidget *wnd : playWindows(live))
        if (onScreenRect(wnd).contains(at))
            return wnd;
    return nullptr;
}


// The shown play windows under the widget, row by row as they lie on the
// screen.
QList<QWidget *> inReadingOrder(const QWidget *under)
{
    QList<QWidget *> out = shownPlayWindows(under);
    std::sort(out.begin(), out.end(), [](const QWidget *a, const QWidget *b) {
        const QPoint pa = windowwalk::screenPos(a), pb = windowwalk::screenPos(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return out;
}

// Another camera of the demo company, without encryption.
CAMERA_INFORMATION frontDesk()
{
    return hostpages::companyCamera("F31640074", 2, 1101);
}

// The camera played in the play window under that point, selected by a
// click as a user selects it; empty once it plays there, else what went
// wrong. A click that went to another window (one of ours still on the
// screen there) selects nothing: the camera would play elsewhere.
QString playedAt(CLiveWall *live, const QPoint &at, const CAMERA_INFORMATION &cam = demoCamera())
{
    QWidget *wnd = playWindowAt(live, at);
    if (!wnd)
        return QStringLiteral("no play window there");
    const QWidget *clicked = clickAt(at);
    if (!clicked)
        return QStringLiteral("the click reached no widget of ours");
    if (clicked != wnd && !wnd->isAncestorOf(clicked))
        return QStringLiteral("the click went to a %1 (%2) in a %3")
            .arg(QLatin1String(clicked->metaObject()->className()))
            .arg(clicked->objectName())
            .arg(QLatin1String(clicked->window()->metaObject()->className()));
    if (toolBarOf(wnd))
        return QString();
    live->OnDevItemDbClicked(QVariant::fromValue(cam), -1);
    return QTest::qWaitFor([wnd] { return toolBarOf(wnd) != nullptr; }, 30000)
        ? QString()
        : QStringLiteral("the camera never played in the window the click selected");
}

bool playAt(CLiveWall *live, const QPoint &at, const CAMERA_INFORMATION &cam = demoCamera())
{
    const QString failed = playedAt(live, at, cam);
    if (!failed.isEmpty())
        qWarning("no camera played at %d,%d: %s", at.x(), at.y(), qPrintable(failed));
    return failed.isEmpty();
}

// The window of ours lies at that place (its inside, Qt's pixels on the
// screen), has stayed there a while, knows it lies there, and its placement
// keeper is done with it. A window manager may put a new window where it
// likes and move it once more after it listed it (awesome puts a new
// floating window where it overlaps least): a window the program placed is
// asked back, and one left elsewhere once the keeper is done is put there
// as the program puts it. Empty once so; else where it lies.
QString putAt(QWidget *window, const QPoint &place)
{
    const auto there = [window, place] {
        return windowwalk::screenPos(window) == place && window->mapToGlobal(QPoint()) == place
            && !PlacedWindows::looking(window);
    };
    const auto rests = [&there] {
        QElapsedTimer since;
        return QTest::qWaitFor(
            [&] {
                if (!there())
                    since.invalidate();
                else if (!since.isValid())
                    since.start();
                return since.isValid() && since.elapsed() >= 300;
            },
            hostwalk::kSettle / 4);
    };
    for (int put = 0; put < 3; ++put) {
        // Left by the keeper elsewhere (at rest there): put where it belongs.
        if (!QTest::qWaitFor([window] { return !PlacedWindows::looking(window); }, hostwalk::kSettle))
            break;
        if (windowwalk::screenPos(window) != place) {
            qInfo("the %s lay at %d,%d once its keeper was done: put at %d,%d", window->metaObject()->className(),
                  windowwalk::screenPos(window).x(), windowwalk::screenPos(window).y(), place.x(), place.y());
            PlacedWindows::move(window, place);
        }
        if (rests())
            return QString();
    }
    const QPoint at = windowwalk::screenPos(window);
    return QStringLiteral("the %1 lies at %2,%3 (%4,%5 to itself), not at %6,%7%8")
        .arg(QLatin1String(window->metaObject()->className()))
        .arg(at.x())
        .arg(at.y())
        .arg(window->mapToGlobal(QPoint()).x())
        .arg(window->mapToGlobal(QPoint()).y())
        .arg(place.x())
        .arg(place.y())
        .arg(PlacedWindows::looking(window) ? QStringLiteral(", still being asked there") : QString());
}

// Cameras of the demo company without encryption that no other walk plays.
CAMERA_INFORMATION storeRoom()
{
    return hostpages::companyCamera("F31640592", 19, 1212);
}

CAMERA_INFORMATION yard()
{
    return hostpages::companyCamera("F31640370", 10, 1121);
}

// Whether the bar of that play window is put on the screen within a while
// (a bar is shown at once on the pointer's entry, or never).
bool barComes(QWidget *wnd, int ms = hostwalk::kSettle)
{
    return QTest::qWaitFor([wnd] { return onScreen(toolBarOf(wnd)); }, ms);
}

// The bar kept away: it does not come within the time it takes on a busy
// machine to show where it belongs.
bool barStaysAway(QWidget *wnd)
{
    return !barComes(wnd, 3000);
}

} // namespace

class TestHostWindowWalkHover : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void keysReachTheSearchBoxWhileThePointerCrossesAVideo();
    void noBarOverTheChooserAfterThePlanEditorClosed();
    void noBarOverTheAlarmPageOpenedFromAPushedAlarm();
    void keysReachTheSearchBoxWhileThePointerCrossesAPlaybackPane();
    void barOnTheFirstMiddleAndLastWindowOfTheGrid();
    void barOnTheFirstMiddleAndLastPlaybackPane();

private:
    // The pointer rested elsewhere, then on the window's video: its bar
    // comes, as the X server has it, where it was put, over the window, and
    // its sound button takes a click.
    void barTakesAClick(QWidget *wnd, const QString &which) const;
    // A spot of the launcher's title bar: over no play window.
    QPoint restingSpot() const { return windowwalk::screenPos(m_walk.launcher(), QPoint(700, 20)); }
    QPoint videoCentre(QWidget *wnd) const { return onScreenRect(wnd).center(); }
    // The bar lies above the launcher's window on the screen, and of the
    // windows between the two only ones out of the window manager's hands
    // (override-redirect) lie over the bar's place there. A window between
    // them elsewhere on the screen (a window manager keeps a window of ours
    // right above the launcher's, as mutter does the live view's tip) or one
    // not shown covers none of it. Empty when so, else what is wrong.
    QString notDirectlyAboveTheLauncher(const QWidget *bar) const
    {
        const QVector<xcb_window_t> order = testwm::rootChildren();
        const int launcher = order.indexOf(testwm::outermost(xcb_window_t(m_walk.launcher()->winId())));
        const int at = order.indexOf(xcb_window_t(bar->winId()));
        if (launcher < 0 || at <= launcher)
            return QStringLiteral("the bar lies at %1 on the root, the launcher's window at %2").arg(at).arg(launcher);
        const QRect place = withBorder(xcb_window_t(bar->winId()));
        QStringList between;
        for (int i = launcher + 1; i < at; ++i) {
            const xcb_window_t w = order.at(i);
            const QRect there = withBorder(w);
            if (testwm::overrideRedirect(w) || !hostwalk::viewable(w) || !there.intersects(place))
                continue;
            QString name = QStringLiteral("another process's");
            for (const QWidget *top : QApplication::topLevelWidgets())
                if (top->internalWinId() && testwm::outermost(xcb_window_t(top->internalWinId())) == w)
                    name = QString::fromLatin1(top->metaObject()->className());
            between << QStringLiteral("0x%1 (%2) at %3,%4 %5x%6")
                           .arg(w, 0, 16)
                           .arg(name)
                           .arg(there.x())
                           .arg(there.y())
                           .arg(there.width())
                           .arg(there.height());
        }
        if (between.isEmpty())
            return QString();
        return QStringLiteral("between the launcher's window and the bar at %1,%2 %3x%4 lies %5")
            .arg(place.x())
            .arg(place.y())
            .arg(place.width())
            .arg(place.height())
            .arg(between.join(QStringLiteral(", ")));
    }
    // A child of the root on the screen with its border (the X server's
    // pixels).
    static QRect withBorder(xcb_window_t window)
    {
        xcb_connection_t *c = QX11Info::connection();
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        const QRect out = g ? QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width) : QRect();
        free(g);
        return out;
    }

    // With the bar over the video under the pointer: "00" typed there, "37"
    // once the pointer rests elsewhere; all nine keys reach the search box
    // (five came before) and the main window stays the active one.
    void typeOverTheBar(QWidget *bar, const KeyCount &keys, const QLineEdit *search, xcb_window_t main) const;

    mutable Embedding m_walk;
};

void TestHostWindowWalkHover::typeOverTheBar(QWidget *bar, const KeyCount &keys, const QLineEdit *search,
                                             xcb_window_t main) const
{
    // Typed once the bar is on the screen (where a window manager that
    // managed it would have given it the focus).
    QVERIFY(barMapped(bar));
    xdotool({QStringLiteral("type"), QStringLiteral("00")});
    const xcb_window_t whileOver = testwm::activeWindow();
    QVERIFY(pointerTo(restingSpot()));
    xdotool({QStringLiteral("type"), QStringLiteral("37")});
    QVERIFY2(QTest::qWaitFor([&keys] { return keys.presses == 9; }, hostwalk::kSettle),
             qPrintable(QStringLiteral("%1 of 9 keys reached the search box (it has \"%2\")")
                            .arg(keys.presses)
                            .arg(search->text())));
    QCOMPARE(whileOver, main);
    QCOMPARE(testwm::activeWindow(), main);
}

void TestHostWindowWalkHover::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    if (!haveXdotool())
        TAVLO_SKIP_OR_FAIL("needs xdotool (apt-get install xdotool)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_walk.host()->OnPlayRealBtnClicked();
}

void TestHostWindowWalkHover::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalkHover::cleanup()
{
    hostwalk::keepFailureShot();
    if (!QTest::currentTestFailed())
        return;
    // A row that stopped half way leaves the program as the next row needs
    // it: the windows it opened over the pages closed, and gone from the
    // screen before the next row's first click.
    for (const char *cls : {"PopMenu", "SetPlanWnd", "SelPlanWnd", "CCalendarWnd"}) {
        QWidget *w = shownWindow(cls);
        if (!w)
            continue;
        const xcb_window_t id = xcb_window_t(w->winId());
        w->hide();
        QVERIFY2(QTest::qWaitFor([id] { return !hostwalk::inStacking(id); }, hostwalk::kSettle),
                 qPrintable(QStringLiteral("the %1 left by the row stayed on the screen").arg(cls)));
    }
    m_walk.host()->OnPlayRealBtnClicked();
}

void TestHostWindowWalkHover::init()
{
    // The host's windows are placed from its idea of its place: a walk
    // starts once that is the X server's.
    MainClient *host = m_walk.host();
    QVERIFY2(QTest::qWaitFor([host] { return hostwalk::knowsItsPlace(host); }, hostwalk::kSettle),
             qPrintable(QStringLiteral("the host thinks itself at %1,%2, the X server has it at %3,%4")
                            .arg(host->geometry().x())
                            .arg(host->geometry().y())
                            .arg(windowwalk::screenPos(host).x())
                            .arg(windowwalk::screenPos(host).y())));
    QVERIFY(pointerTo(restingSpot()));
    QVERIFY2(onScreen(host), qPrintable(QStringLiteral("the host's window is not on the screen (at %1,%2, its parent 0x%3, the launcher's page 0x%4)")
                                            .arg(windowwalk::screenPos(host).x())
                                            .arg(windowwalk::screenPos(host).y())
                                            .arg(windowwalk::parentOf(host->winId()), 0, 16)
                                            .arg(m_walk.page()->internalWinId(), 0, 16)));
}

// Click the panel's search box, type, rest the pointer on a playing video,
// type on, move away: every key reaches the box, and the main window stays
// the active one while the bar shows.
void TestHostWindowWalkHover::keysReachTheSearchBoxWhileThePointerCrossesAVideo()
{
    m_walk.host()->OnPlayRealBtnClicked();
    CLiveWall *live = m_walk.host()->LiveView();
    QList<QWidget *> windows = playWindows(live);
    QVERIFY(!windows.isEmpty());
    QWidget *wnd = windows.first();
    QVERIFY2(playAt(live, videoCentre(wnd)), "the demo camera never played");
    QVERIFY(pointerTo(restingSpot()));
    auto *search = live->findChild<QLineEdit *>(QStringLiteral("searchline_edit"));
    QVERIFY(search && search->isVisible());
    search->clear();
    const QWidget *clicked = clickAt(windowwalk::screenPos(search, search->rect().center()));
    QVERIFY(clicked);
    QVERIFY2(QTest::qWaitFor([search] { return search->hasFocus(); }, hostwalk::kSettle),
             qPrintable(QStringLiteral("the search box never took the focus: the click went to %1 %2, the focus is "
                                       "with %3, the active window 0x%4 (the main window 0x%5)")
                            .arg(clicked == m_walk.launcher() ? "the launcher"
                                 : clicked == m_walk.page()   ? "the launcher's page"
                                                              : clicked->metaObject()->className())
                            .arg(QStringLiteral("(the host at %1,%2 %3x%4, %5; the box at %6,%7)")
                                     .arg(windowwalk::screenPos(m_walk.host()).x())
                                     .arg(windowwalk::screenPos(m_walk.host()).y())
                                     .arg(m_walk.host()->width())
                                     .arg(m_walk.host()->height())
                                     .arg(onScreen(m_walk.host()) ? "mapped" : "unmapped")
                                     .arg(windowwalk::screenPos(search).x())
                                     .arg(windowwalk::screenPos(search).y()))
                            .arg(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                             : "none")
                            .arg(testwm::activeWindow(), 0, 16)
                            .arg(m_walk.launcher()->winId(), 0, 16)));
    const xcb_window_t main = xcb_window_t(m_walk.launcher()->winId());
    QVERIFY(QTest::qWaitFor([main] { return testwm::activeWindow() == main; }, hostwalk::kSettle));
    // Counted as they come to the box: the panel may still fill the box
    // anew as its tree arrives.
    KeyCount keys(search);
    xdotool({QStringLiteral("type"), QStringLiteral("F3164")});
    QVERIFY(QTest::qWaitFor([&keys] { return keys.presses == 5; }, hostwalk::kSettle));

    QVERIFY(pointerTo(videoCentre(wnd)));
    QVERIFY2(barComes(wnd), "no tool bar over the video under the pointer");
    QWidget *bar = toolBarOf(wnd);
    typeOverTheBar(bar, keys, search, main);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(search->hasFocus());
    search->clear();
}

// Live view playing -> tour chooser -> "…" of the custom plan -> 设置 ->
// the plan editor closed with its ✕ over a playing window: the chooser is
// back above, with no tool bar over it, and a click on it reaches it.
void TestHostWindowWalkHover::noBarOverTheChooserAfterThePlanEditorClosed()
{
    MainClient *host = m_walk.host();
    host->OnPlayRealBtnClicked();
    CLiveWall *live = host->LiveView();
    // Each step says where it stopped: on a busy machine the window manager
    // may take its time with any of them.
    const auto openEditor = [host](QWidget **chooser, QString *stop) -> QWidget * {
        QString why;
        *chooser = shownChooser(host, &why);
        QWidget *plan = *chooser ? (*chooser)->findChild<QWidget *>(QStringLiteral("custFirWgt")) : nullptr;
        if (!plan) {
            *stop = QStringLiteral("no tour chooser with its custom plan: ") + why;
            return nullptr;
        }
        // The chooser where the live view puts it, over the live view and
        // the panel's column: the editor takes the chooser's place as the
        // chooser knows it, and its ✕ then lies over the grid's top right
        // window. Put there by the row where a window manager left it
        // elsewhere (awesome, where it overlaps least).
        const QPoint place = windowwalk::screenPos(host->LiveView()) - QPoint(70, 0);
        const QString misplaced = putAt(*chooser, place);
        if (!misplaced.isEmpty()) {
            *stop = misplaced;
            return nullptr;
        }
        if (!clickChild(plan, "defCustMorePshBut")) {
            *stop = QStringLiteral("no plan menu button");
            return nullptr;
        }
        if (!clickChild(shownWindow("PopMenu"), "setPshBut")) {
            *stop = QStringLiteral("the plan menu never showed its 设置");
            return nullptr;
        }
        QWidget *editor = shownWindow("SetPlanWnd");
        if (!editor
            || !QTest::qWaitFor([id = xcb_window_t(editor->winId())] { return testwm::stacking().contains(id); },
                                hostwalk::kSettle)) {
            *stop = QStringLiteral("the plan editor was never taken on by the window manager");
            return nullptr;
        }
        // Placed by the chooser over itself, and put there as the chooser
        // puts it where a window manager left it elsewhere.
        const QString editorMisplaced = putAt(editor, place);
        if (!editorMisplaced.isEmpty()) {
            *stop = editorMisplaced;
            return nullptr;
        }
        return editor;
    };
    QVERIFY(QTest::qWaitFor([live] { return !playWindows(live).isEmpty(); }, hostwalk::kSettle));
    // The editor opened until its ✕ lies over a play window that plays: a
    // camera is played where the ✕ lay, and the editor opened again. A
    // window manager may put the chooser, and the editor with it, elsewhere
    // the next time (awesome): then once more where it lies now.
    QWidget *chooser = nullptr;
    QString stop;
    QWidget *editor = nullptr;
    QWidget *wnd = nullptr;
    QPoint x;
    for (int opening = 1; opening <= 3; ++opening) {
        editor = openEditor(&chooser, &stop);
        QVERIFY2(editor, qPrintable(QStringLiteral("no plan editor at its opening %1: ").arg(opening) + stop));
        const QWidget *cross = button(editor, "clsPshBtn");
        x = windowwalk::screenPos(cross, cross->rect().center());
        QWidget *under = playWindowAt(live, x);
        if (under && under == wnd)
            break;
        QStringList windows;
        for (const QWidget *w : playWindows(live)) {
            const QRect r = onScreenRect(w);
            windows << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        QVERIFY2(under, qPrintable(QStringLiteral("the plan editor's ✕ at %1,%2 lies over no play window (%3)")
                                       .arg(x.x())
                                       .arg(x.y())
                                       .arg(windows.join(QStringLiteral("; ")))));
        wnd = under;
        QWidget *const opened = editor;
        editor = nullptr;
        closeInTurn({{opened, "clsPshBtn"}, {chooser, "clsPshBtn"}});
        // Both gone before the click that selects the play window under
        // them (a click on either selects nothing).
        QVERIFY2(QTest::qWaitFor(
                     [opened, chooser] {
                         return !opened->isVisible() && !chooser->isVisible()
                             && !hostwalk::viewable(opened->winId()) && !hostwalk::viewable(chooser->winId());
                     },
                     hostwalk::kSettle),
                 qPrintable(QStringLiteral("after their close, the plan editor is %1 and the chooser %2")
                                .arg(opened->isVisible() ? "shown" : "hidden")
                                .arg(chooser->isVisible() ? "shown" : "hidden")));
        const QString unplayed = playedAt(live, x, frontDesk());
        QVERIFY2(unplayed.isEmpty(),
                 qPrintable(QStringLiteral("no camera played in the play window at %1,%2, under the ✕ of the "
                                           "editor's opening %3: %4")
                                .arg(x.x())
                                .arg(x.y())
                                .arg(opening)
                                .arg(unplayed)));
        QVERIFY(pointerTo(restingSpot()));
    }
    QVERIFY2(editor, "the plan editor's ✕ lay over another play window at each of three openings");
    const xcb_window_t editorId = xcb_window_t(editor->winId());
    const QWidget *pressed = clickAt(x);
    QVERIFY2(pressed, qPrintable(QStringLiteral("no click at %1,%2 reached a widget of ours").arg(x.x()).arg(x.y())));
    QVERIFY2(QTest::qWaitFor([editorId] { return !hostwalk::inStacking(editorId); }, hostwalk::kSettle),
             qPrintable(QStringLiteral("the click at %1,%2 on the ✕ went to %3 %4")
                            .arg(x.x())
                            .arg(x.y())
                            .arg(pressed->metaObject()->className())
                            .arg(pressed->objectName())));
    QVERIFY(chooser->isVisible() && managed(chooser));
    // Back where it was, over the video under the pointer (put there where
    // a window manager showed it elsewhere again).
    const QString back = putAt(chooser, windowwalk::screenPos(live) - QPoint(70, 0));
    QVERIFY2(back.isEmpty(), qPrintable(back));
    QVERIFY2(onScreenRect(chooser).contains(x), "the chooser does not lie under the pointer");
    QVERIFY2(barStaysAway(wnd), "the tool bar is on the screen with the chooser over its window");

    // A click where the chooser lies over the video: the chooser's. Its
    // title row, clear of its plans.
    const QRect over = onScreenRect(chooser).intersected(onScreenRect(wnd));
    QVERIFY2(!over.isEmpty(), "the chooser lies over no part of the play window");
    const QPoint spot(over.center().x(), over.top() + 12);
    const QWidget *receiver = clickAt(spot);
    QVERIFY2(receiver, "the click reached no window of ours");
    QVERIFY2(receiver->window() == chooser,
             qPrintable(QStringLiteral("the click went to a %1").arg(receiver->window()->metaObject()->className())));
    QVERIFY(!onScreen(toolBarOf(wnd)));
    QVERIFY(pointerTo(restingSpot()));
    closeInTurn({{chooser, "clsPshBtn"}});
}

// The host's tab left for the workbench with a video under the pointer; a
// pushed alarm's pop-up over it clicked: the host comes back on the alarm
// page, and no tool bar of the live view shows over it.
void TestHostWindowWalkHover::noBarOverTheAlarmPageOpenedFromAPushedAlarm()
{
    MainClient *host = m_walk.host();
    host->OnPlayRealBtnClicked();
    CLiveWall *live = host->LiveView();
    QWidget *wnd = playWindows(live).value(0);
    QVERIFY(wnd);
    QVERIFY2(playAt(live, videoCentre(wnd)), "the demo camera never played");
    QVERIFY(pointerTo(restingSpot()));
    QVERIFY(pointerTo(videoCentre(wnd)));
    QVERIFY2(barComes(wnd), "no tool bar over the video under the pointer");

    // The workbench's tab: the host's page hidden, as the launcher does.
    const HWND hostWnd = HWND(host->winId());
    QWidget *page = m_walk.page();
    SendMessage(hostWnd, WM_MODULE_TAB_LEAVE, 0, 0);
    page->hide();
    QVERIFY(QTest::qWaitFor([host] { return !onScreen(host); }, hostwalk::kSettle));
    // The alarm's pop-up over the video, pressed: it goes, the host's tab
    // opens and the host hears of the alarm.
    QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    popup.setGeometry(QRect(videoCentre(wnd) - QPoint(150, 60), QSize(300, 120)));
    popup.show();
    QVERIFY(managed(&popup));
    popup.hide();
    page->show();
    SendMessage(hostWnd, WM_MODULE_TAB_ENTER, 0, 0);
    PostMessage(hostWnd, WM_PUSHED_MSG_PRESSED, 1, 0);
    QVERIFY2(QTest::qWaitFor([host] { return host->AlarmModule() && host->AlarmModule()->isVisible(); }, hostwalk::kSettle),
             "the alarm page never opened");
    QVERIFY(onScreen(host));
    QVERIFY2(barStaysAway(wnd), "the live view's tool bar is on the screen over the alarm page");
    // The pointer moved about the alarm page.
    QVERIFY(pointerTo(videoCentre(wnd) + QPoint(20, 10)));
    QVERIFY(pointerTo(videoCentre(wnd)));
    QVERIFY2(barStaysAway(wnd), "the live view's tool bar came over the alarm page");
    host->OnPlayRealBtnClicked();
}

// The playback page: a recording of the demo camera played in its first
// pane; the same keys typed while the pointer crosses the pane.
void TestHostWindowWalkHover::keysReachTheSearchBoxWhileThePointerCrossesAPlaybackPane()
{
    MainClient *host = m_walk.host();
    QWidget *calendar = hostwalk::shownPlaybackCalendar(host);
    QVERIFY(calendar);
    QVERIFY(clickChild(calendar, "confirmPshBut"));
    CRecallView *playback = host->PlaybackModule();
    QWidget *pane = nullptr;
    QWidget *bar = nullptr;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (QWidget *w : playback->findChildren<QWidget *>()) {
                         if (qstrcmp(w->metaObject()->className(), "CChildWndPlay") != 0 || !w->isVisible())
                             continue;
                         QWidget *found = byClass(w, "CTransParentWnd");
                         if (found && onScreen(found)) {
                             pane = w;
                             bar = found;
                         }
                     }
                     return bar != nullptr;
                 },
                 30000),
             "no recording played");
    // The day chooser stays up after the play began: closed as a user does.
    if (calendar->isVisible())
        closeInTurn({{calendar, "closeBut"}});
    QVERIFY(!calendar->isVisible());
    auto *search = playback->findChild<QLineEdit *>(QStringLiteral("searchline_edit"));
    QVERIFY(search && search->isVisible());
    search->clear();
    // The window manager hands the keyboard back to the main window once the
    // day chooser has gone; a click before that may lose its focus to the
    // widget the main window had when it was left.
    const xcb_window_t main = xcb_window_t(m_walk.launcher()->winId());
    QVERIFY2(QTest::qWaitFor([main] { return testwm::activeWindow() == main; },
                             hostwalk::kSettle),
             "the main window never became active again after the day chooser");
    const QPoint box = windowwalk::screenPos(search, search->rect().center());
    QVERIFY2(clickAt(box), qPrintable(QStringLiteral("no click reached the search box at %1,%2 (%3 %4 there)")
                                          .arg(box.x())
                                          .arg(box.y())
                                          .arg(QApplication::widgetAt(box) ? QApplication::widgetAt(box)->metaObject()->className() : "nothing")
                                          .arg(QApplication::widgetAt(box) ? QApplication::widgetAt(box)->objectName() : QString())));
    QVERIFY2(QTest::qWaitFor([search] { return search->hasFocus(); }, hostwalk::kSettle),
             qPrintable(QStringLiteral("the search box never took the focus (%1 has it)")
                            .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                             : QStringLiteral("nothing"))));
    QVERIFY(QTest::qWaitFor([main] { return testwm::activeWindow() == main; }, hostwalk::kSettle));
    // Counted as they come to the box: the panel may still fill the box
    // anew as its tree arrives.
    KeyCount keys(search);
    xdotool({QStringLiteral("type"), QStringLiteral("F3164")});
    QVERIFY(QTest::qWaitFor([&keys] { return keys.presses == 5; }, hostwalk::kSettle));

    // The whole bar over the pane under the pointer.
    QVERIFY(pointerTo(videoCentre(pane)));
    const QWidget *controls = bar->findChild<QWidget *>(QStringLiteral("app_widget"));
    QVERIFY2(QTest::qWaitFor([bar, controls] { return onScreen(bar) && controls->isVisible(); }, hostwalk::kSettle),
             "no whole tool bar over the pane under the pointer");
    typeOverTheBar(bar, keys, search, main);
    if (QTest::currentTestFailed())
        return;
    search->clear();
    host->OnPlayRealBtnClicked();
}

void TestHostWindowWalkHover::barTakesAClick(QWidget *wnd, const QString &which) const
{
    // Into the video's upper left part: the bar shows wherever the pointer
    // is on the video.
    const QRect area = onScreenRect(wnd);
    QVERIFY(pointerTo(restingSpot()));
    QVERIFY(pointerTo(area.topLeft() + QPoint(area.width() / 4, area.height() / 4)));
    if (!barComes(wnd)) {
        // What the bar's rule says and which windows of ours lie there.
        const HoverWindow *hover = nullptr;
        if (QWidget *bar = toolBarOf(wnd))
            for (QObject *child : bar->children())
                if (auto *h = dynamic_cast<const HoverWindow *>(child))
                    hover = h;
        QStringList windows;
        for (const QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->frameGeometry().intersects(area))
                windows << QString::fromLatin1(w->metaObject()->className());
        QFAIL(qPrintable(QStringLiteral("no tool bar over %1 (%2,%3 %4x%5) under the pointer at %6,%7 (under the "
                                        "pointer: %8, allowed: %9, reduced: %10; windows of ours there: %11)")
                             .arg(which)
                             .arg(area.x())
                             .arg(area.y())
                             .arg(area.width())
                             .arg(area.height())
                             .arg(QCursor::pos().x())
                             .arg(QCursor::pos().y())
                             .arg(hover ? hover->underPointer() : -1)
                             .arg(hover ? hover->allowed() : -1)
                             .arg(hover ? hover->allowed(false) : -1)
                             .arg(windows.join(' '))));
    }
    QWidget *bar = toolBarOf(wnd);
    QVERIFY(barMapped(bar));
    // Where its owner put it, over its window, and directly above the
    // launcher's window on the screen.
    QCOMPARE(windowwalk::screenPos(bar), bar->pos());
    QVERIFY2(onScreenRect(wnd).contains(QRect(bar->pos(), bar->size())),
             qPrintable(which + QStringLiteral(": the bar at %1,%2 %3x%4 is not over its window at %5,%6 %7x%8")
                                    .arg(bar->x())
                                    .arg(bar->y())
                                    .arg(bar->width())
                                    .arg(bar->height())
                                    .arg(onScreenRect(wnd).x())
                                    .arg(onScreenRect(wnd).y())
                                    .arg(onScreenRect(wnd).width())
                                    .arg(onScreenRect(wnd).height())));
    QString wrong;
    QVERIFY2(QTest::qWaitFor([bar, this, &wrong] { return (wrong = notDirectlyAboveTheLauncher(bar)).isEmpty(); },
                             hostwalk::kSettle),
             qPrintable(which + QStringLiteral(": the bar does not lie directly above the launcher's window: ") + wrong));
    // At a scale of 1.5 Qt rounds the window's edges, not its size: a pixel
    // more or less.
    const QSize size = testwm::onScreen(bar).size();
    const QSize scaled = bar->size() * scale();
    QVERIFY2(qAbs(size.width() - scaled.width()) <= 1 && qAbs(size.height() - scaled.height()) <= 1,
             qPrintable(QStringLiteral("the bar is %1x%2 on the X server, %3x%4 in Qt's pixels")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(bar->width())
                            .arg(bar->height())));
    // The whole bar (a playback pane's reduced one, up before the pointer
    // came, has no controls).
    QAbstractButton *sound = button(bar, "volumebtn");
    if (!sound || !QTest::qWaitFor([sound] { return sound->isVisible(); }, hostwalk::kSettle)) {
        QStringList shown;
        for (const QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            if (b->isVisible())
                shown << b->objectName();
        QFAIL(qPrintable(which + QStringLiteral(": no sound button on its bar (shown: %1)").arg(shown.join(' '))));
    }
    const QPoint at = windowwalk::screenPos(sound, sound->rect().center());
    QVERIFY2(area.contains(at), qPrintable(which + QStringLiteral(": the bar's sound button lies off the window")));
    const bool was = sound->isChecked();
    QWidget *receiver = clickAt(at);
    QVERIFY2(receiver == sound, qPrintable(QStringLiteral("%1: the click on the bar's sound button went to %2")
                                               .arg(which)
                                               .arg(receiver ? receiver->metaObject()->className() : "nothing")));
    QTRY_COMPARE_WITH_TIMEOUT(sound->isChecked(), !was, hostwalk::kSettle);
    QVERIFY(onScreen(bar));
    QVERIFY(pointerTo(restingSpot()));
}

// A 4x4 grid: the first, a middle and the last window play a camera each;
// with the pointer on each one's video its bar shows and takes a click.
void TestHostWindowWalkHover::barOnTheFirstMiddleAndLastWindowOfTheGrid()
{
    MainClient *host = m_walk.host();
    host->OnPlayRealBtnClicked();
    CLiveWall *live = host->LiveView();
    live->UpdateSplitData(QStringLiteral("4x4"));
    QVERIFY(QTest::qWaitFor([live] { return playWindows(live).size() == 16; }, hostwalk::kSettle));
    const QList<QWidget *> grid = inReadingOrder(live);
    const struct
    {
        int index;
        CAMERA_INFORMATION camera;
    } picks[] = {{0, demoCamera()}, {6, storeRoom()}, {15, yard()}};
    for (const auto &pick : picks) {
        QWidget *wnd = grid.at(pick.index);
        QVERIFY2(playAt(live, videoCentre(wnd), pick.camera),
                 qPrintable(QStringLiteral("window %1 never played").arg(pick.index + 1)));
        barTakesAClick(wnd, QStringLiteral("window %1 of 16").arg(pick.index + 1));
        if (QTest::currentTestFailed())
            return;
    }
    live->UpdateSplitData(QStringLiteral("3x3"));
}

// The playback page's four panes: the first, a middle and the last play a
// recording each; with the pointer on each one its whole bar shows and
// takes a click.
void TestHostWindowWalkHover::barOnTheFirstMiddleAndLastPlaybackPane()
{
    MainClient *host = m_walk.host();
    host->OnPlayBackBtnClicked();
    CRecallView *playback = host->PlaybackModule();
    QVERIFY(playback);
    // Four panes, picked in the layout chooser as a user picks them.
    playback->OnSplitWindowBtnClicked();
    QVERIFY(playback->SplitWnd() && managed(playback->SplitWnd()));
    QVERIFY(clickChild(playback->SplitWnd(), "radioBtn2_2"));
    QVERIFY(QTest::qWaitFor([playback] { return inReadingOrder(playback).size() == 4; }, hostwalk::kSettle));
    const QList<QWidget *> panes = inReadingOrder(playback);
    const struct
    {
        int index;
        CAMERA_INFORMATION camera;
    } picks[] = {{0, demoCamera()}, {1, storeRoom()}, {3, yard()}};
    for (const auto &pick : picks) {
        QWidget *pane = panes.at(pick.index);
        const QString which = QStringLiteral("pane %1 of 4").arg(pick.index + 1);
        if (!onScreen(toolBarOf(pane))) {
            // The pane chosen as a click chooses it, the camera asked for
            // there, and the day chooser's 确定.
            playback->OnWhichPlayWndClickedFunc(pick.camera, pick.index);
            playback->OnDevItemDbClicked(QVariant::fromValue(pick.camera), pick.index);
            QWidget *calendar = byClass(playback, "CCalendarWnd");
            QVERIFY2(calendar && QTest::qWaitFor([calendar] { return calendar->isVisible(); }, hostwalk::kSettle)
                         && managed(calendar),
                     qPrintable(which + QStringLiteral(": no day chooser")));
            QVERIFY(clickChild(calendar, "confirmPshBut"));
            // Its bar comes with the play (kept off the screen while the day
            // chooser lies over it).
            QVERIFY2(QTest::qWaitFor([pane] { return toolBarOf(pane) != nullptr; }, 30000),
                     qPrintable(which + QStringLiteral(": no recording played")));
            if (calendar->isVisible())
                closeInTurn({{calendar, "closeBut"}});
            QVERIFY(!calendar->isVisible());
            // Gone from the screen too before the pointer comes (on a busy
            // machine the window manager may take it off later): over the
            // pointer it keeps the pane's whole bar away.
            const xcb_window_t chooser = xcb_window_t(calendar->winId());
            QVERIFY2(QTest::qWaitFor([chooser] { return !hostwalk::inStacking(chooser); }, hostwalk::kSettle),
                     qPrintable(which + QStringLiteral(": the day chooser stayed on the screen")));
        }
        barTakesAClick(pane, which);
        if (QTest::currentTestFailed())
            return;
    }
    host->OnPlayRealBtnClicked();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalkHover test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk_hover.moc"
