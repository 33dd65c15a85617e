// The launcher's full screen for the host (2072) under a window manager
// (openbox, icewm, fluxbox, i3, awesome: started by ownxserver.sh), read from
// the X server: the window manager's full screen (_NET_WM_STATE_FULLSCREEN),
// the whole screen, above every panel of the window manager, and left again
// on 2072 (0) to where the window was. Also on an X server whose window
// manager has gone or never answers, though the root still says it makes
// windows full screen: the window is made as large as the screen itself.
// And the window's own frame under a window manager that decorates it all
// the same (awesome puts a title bar on it): an edge dragged and the
// maximise button size it by its inside. And the update manager keeps its
// place along the inside's edge while the window fills the screen, maximised
// or full screen, under every window manager that does not tile (also
// GNOME's and KDE's, mutter and kwin, which keep windows on the screen).
// The host is the stub application.

#include "mainframetestsupport.h"
#include "placedwindows.h"
#include "testpaths.h"
#include "upctrlwnd.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowmessages.h"

#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace mfwin;

namespace {

bool hasState(xcb_window_t window, const char *state)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, testwm::atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
    bool out = false;
    const xcb_atom_t want = testwm::atom(state);
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            out = out || atoms[i] == want;
    }
    free(reply);
    return out;
}

void setRootProperty(const char *name, xcb_atom_t type, const QVector<quint32> &values)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(QX11Info::appRootWindow()), testwm::atom(name), type, 32,
                        uint32_t(values.size()), values.constData());
    xcb_flush(c);
}

// The root's properties as a window manager that makes windows full screen
// leaves them: _NET_SUPPORTED names full screen, _NET_SUPPORTING_WM_CHECK
// names its check window. alive: that window is there and names itself (a
// manager that runs but never answers); else it is gone (one that exited).
class LeftManagerProperties
{
public:
    explicit LeftManagerProperties(bool alive)
    {
        xcb_connection_t *c = QX11Info::connection();
        m_check = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_check, xcb_window_t(QX11Info::appRootWindow()), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_check, testwm::atom("_NET_SUPPORTING_WM_CHECK"),
                            XCB_ATOM_WINDOW, 32, 1, &m_check);
        setRootProperty("_NET_SUPPORTED", XCB_ATOM_ATOM,
                        {testwm::atom("_NET_WM_STATE"), testwm::atom("_NET_WM_STATE_FULLSCREEN"),
                         testwm::atom("_NET_SUPPORTING_WM_CHECK")});
        setRootProperty("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {m_check});
        if (!alive)
            destroyCheck();
    }
    ~LeftManagerProperties()
    {
        destroyCheck();
        xcb_connection_t *c = QX11Info::connection();
        for (const char *name : {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"})
            xcb_delete_property(c, xcb_window_t(QX11Info::appRootWindow()), testwm::atom(name));
        xcb_flush(c);
    }

private:
    void destroyCheck()
    {
        if (m_check == XCB_WINDOW_NONE)
            return;
        xcb_destroy_window(QX11Info::connection(), m_check);
        xcb_flush(QX11Info::connection());
        m_check = XCB_WINDOW_NONE;
    }
    xcb_window_t m_check = XCB_WINDOW_NONE;
};

// The points of the list where the top-most window is not the main window's.
QStringList covered(const QList<QPoint> &points, xcb_window_t main)
{
    QStringList out;
    for (const QPoint &p : points) {
        const xcb_window_t top = testwm::topWindowAt(p);
        bool ours = false;
        // The window manager's frame holds the main window: ours when the
        // main window lies inside the top-most window there.
        for (xcb_window_t w = main; w != XCB_WINDOW_NONE && !ours;) {
            ours = w == top;
            xcb_query_tree_reply_t *tree
                = xcb_query_tree_reply(QX11Info::connection(), xcb_query_tree(QX11Info::connection(), w), nullptr);
            w = tree && tree->parent != tree->root ? tree->parent : XCB_WINDOW_NONE;
            free(tree);
        }
        if (!ours)
            out << QStringLiteral("%1,%2 (0x%3)").arg(p.x()).arg(p.y()).arg(top, 0, 16);
    }
    return out;
}

// The window where the X server has it, once it stays there a moment
// (empty if it never does within 20 s).
QRect settledOnScreen(xcb_window_t window)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const QRect was = testwm::onScreen(window);
        QTest::qWait(200);
        if (testwm::onScreen(window) == was)
            return was;
    }
    return QRect();
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void sendMouse(QWidget *to, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, to->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

} // namespace

class TestMfFullScreenWm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fullScreenAboveThePanels();
    void fullScreenWithoutAManagerThatAnswers_data();
    void fullScreenWithoutAManagerThatAnswers();
    void edgeResizeByTheInside_data();
    void edgeResizeByTheInside();
    void updatesAlongTheInside_data();
    void updatesAlongTheInside();

private:
    // The window at 60,40, 1366 x 768 inside, once it stays there.
    QRect putNormal();
    HWND self() const { return HWND(m_win.frame->winId()); }
    CloudSimProcess m_sim;
    Window m_win;
};

void TestMfFullScreenWm::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QCOMPARE(testwm::ready(), testwm::wanted());
    // As the launcher has it (its application installs it).
    PlacedWindows::install();
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    QVERIFY(m_win.open());
}

void TestMfFullScreenWm::cleanupTestCase()
{
    m_win.frame.reset();
}

void TestMfFullScreenWm::fullScreenAboveThePanels()
{
    MainFrame *frame = m_win.frame.get();
    const xcb_window_t main = xcb_window_t(frame->winId());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QList<QPoint> edges = testwm::edgePoints(screen);
    const bool panels = testwm::name() == QLatin1String("icewm") || testwm::name() == QLatin1String("fluxbox");
    // A tiling window manager keeps the window in its tile: where it is.
    const bool tiled = testwm::tiles();
    if (panels) {
        // The window manager's panel is there: a window put over the bottom
        // of the screen lies under it.
        frame->move(screen.left() + 40, screen.bottom() + 1 - frame->height());
        QVERIFY2(QTest::qWaitFor([&] { return !covered({edges.at(6)}, main).isEmpty(); }, 20000),
                 "no panel of the window manager at the bottom of the screen");
    }
    if (!tiled) {
        frame->resize(1366, 768);
        frame->move(60, 40);
    }
    // Where the window manager put it (one that decorates it puts it lower),
    // once it stays there.
    const auto settled = [main, tiled] {
        const QRect was = testwm::onScreen(main);
        QTest::qWait(300);
        return (tiled || (was.size() == QSize(1366, 768) && was.left() >= 60)) && testwm::onScreen(main) == was;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(settled(),
                              qPrintable(QStringLiteral("put at 60,40 1366x768, at %1")
                                             .arg(rectText(testwm::onScreen(main)))),
                              20000);
    const QRect before = testwm::onScreen(main);

    const auto where = [frame, main](int round) {
        return QStringLiteral("round %1, at %2, the window's own state %3")
            .arg(round)
            .arg(rectText(testwm::onScreen(main)))
            .arg(frame->isFullScreen() ? QStringLiteral("full screen") : QStringLiteral("normal"));
    };
    for (int round = 0; round < 2; ++round) {
        SendMessage(self(), WM_MODULE_FULLSCREEN, 1, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(hasState(main, "_NET_WM_STATE_FULLSCREEN"),
                                  qPrintable(QStringLiteral("not full screen: ") + where(round)),
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(main), screen, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(covered(edges, main).isEmpty(),
                                  qPrintable(QStringLiteral("other windows over the full-screen window at ")
                                             + covered(edges, main).join(QStringLiteral(", "))),
                                  20000);
        // Still so a moment later, once the window manager handled all.
        QTest::qWait(300);
        QVERIFY2(covered(edges, main).isEmpty(), qPrintable(covered(edges, main).join(QStringLiteral(", "))));

        SendMessage(self(), WM_MODULE_FULLSCREEN, 0, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(!hasState(main, "_NET_WM_STATE_FULLSCREEN"),
                                  qPrintable(QStringLiteral("still full screen: ") + where(round)),
                                  20000);
        // Back where it was, once it stays there: the window manager's own
        // restoring and the window's may reach the X server one after the
        // other.
        const auto back = [main, before] {
            const QRect was = testwm::onScreen(main);
            QTest::qWait(300);
            return was == before && testwm::onScreen(main) == was;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(back(),
                                  qPrintable(QStringLiteral("at %1,%2 %3x%4 after full screen, at %5,%6 %7x%8 before")
                                                 .arg(testwm::onScreen(main).x())
                                                 .arg(testwm::onScreen(main).y())
                                                 .arg(testwm::onScreen(main).width())
                                                 .arg(testwm::onScreen(main).height())
                                                 .arg(before.x())
                                                 .arg(before.y())
                                                 .arg(before.width())
                                                 .arg(before.height())),
                                  20000);
    }
}

void TestMfFullScreenWm::fullScreenWithoutAManagerThatAnswers_data()
{
    QTest::addColumn<bool>("alive");
    QTest::newRow("a window manager that exited") << false;
    QTest::newRow("a window manager that never answers") << true;
}

// No window manager on the X server, the root's properties as one left them:
// full screen covers the screen all the same (made by the window itself),
// and 2072 (0) puts the window back where it was.
void TestMfFullScreenWm::fullScreenWithoutAManagerThatAnswers()
{
    QFETCH(bool, alive);
    QVERIFY2(!testwm::wanted(), "runs on an X server without a window manager");
    MainFrame *frame = m_win.frame.get();
    const xcb_window_t main = xcb_window_t(frame->winId());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    frame->setGeometry(QRect(60, 40, 1366, 768));
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(main), QRect(60, 40, 1366, 768), 20000);
    LeftManagerProperties left(alive);
    SendMessage(self(), WM_MODULE_FULLSCREEN, 1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(main), screen, 20000);
    SendMessage(self(), WM_MODULE_FULLSCREEN, 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(main), QRect(60, 40, 1366, 768), 20000);
}

QRect TestMfFullScreenWm::putNormal()
{
    MainFrame *frame = m_win.frame.get();
    QCheckBox *max = frame->findChild<QCheckBox *>(QStringLiteral("maxbtn"));
    if (max && max->isChecked())
        max->click();
    frame->resize(1366, 768);
    frame->move(60, 40);
    const xcb_window_t main = xcb_window_t(frame->winId());
    const QRect wanted(60, 40, 1366, 768);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && testwm::onScreen(main) != wanted)
        QTest::qWait(50);
    return settledOnScreen(main);
}

void TestMfFullScreenWm::edgeResizeByTheInside_data()
{
    QTest::addColumn<QPoint>("edge");  // where the drag starts, in the window: -1 is its right or bottom pixel
    QTest::addColumn<QPoint>("drag");  // how far the pointer goes
    QTest::addColumn<QList<int>>("moved"); // how the inside's left, top, right and bottom move
    QTest::addColumn<int>("cursor");
    QTest::newRow("right edge") << QPoint(-1, 300) << QPoint(40, 0) << QList<int>{0, 0, 40, 0} << int(Qt::SizeHorCursor);
    QTest::newRow("top edge") << QPoint(600, 0) << QPoint(0, -30) << QList<int>{0, -30, 0, 0} << int(Qt::SizeVerCursor);
    QTest::newRow("bottom right corner")
        << QPoint(-1, -1) << QPoint(30, 20) << QList<int>{0, 0, 30, 20} << int(Qt::SizeFDiagCursor);
}

// Two steps of a drag at one of the window's own edges: the inside grows by
// the pointer's way, its other edges stay (no step lifts it by a frame the
// window manager keeps round it); the edge is found on the inside's border.
void TestMfFullScreenWm::edgeResizeByTheInside()
{
    QFETCH(QPoint, edge);
    QFETCH(QPoint, drag);
    QFETCH(QList<int>, moved);
    QFETCH(int, cursor);
    if (testwm::tiles())
        QSKIP("a tiling window manager keeps the window in its tile");
    MainFrame *frame = m_win.frame.get();
    const xcb_window_t main = xcb_window_t(frame->winId());
    const QRect before = putNormal();
    QCOMPARE(before, QRect(60, 40, 1366, 768));
    const QPoint local(edge.x() < 0 ? frame->width() + edge.x() : edge.x(),
                       edge.y() < 0 ? frame->height() + edge.y() : edge.y());
    const QPoint start = frame->mapToGlobal(local);
    QCursor::setPos(start);
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), start, 5000);
    sendMouse(frame, QEvent::MouseMove, start, Qt::NoButton);
    QCOMPARE(int(frame->cursor().shape()), cursor);
    sendMouse(frame, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(frame, QEvent::MouseMove, start + drag / 2, Qt::LeftButton);
    sendMouse(frame, QEvent::MouseMove, start + drag, Qt::LeftButton);
    sendMouse(frame, QEvent::MouseButtonRelease, start + drag, Qt::NoButton);
    const QRect wanted = before.adjusted(moved.at(0), moved.at(1), moved.at(2), moved.at(3));
    // Seen there once, then where it settles: a window manager may move it
    // once more as it lets go of it and it is asked back (QTRY's second look
    // would count that passing move as a failure).
    QVERIFY2(QTest::qWaitFor([&] { return testwm::onScreen(main) == wanted; }, 20000),
             qPrintable(QStringLiteral("at %1, wanted %2 (%3 before)")
                            .arg(rectText(testwm::onScreen(main)), rectText(wanted), rectText(before))));
    QCOMPARE(settledOnScreen(main), wanted);
}

void TestMfFullScreenWm::updatesAlongTheInside_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("maximised") << false;
    QTest::newRow("full screen") << true;
}

// The maximise button, or 2072 (1), fills the screen's free area, or the
// whole screen, with the inside and puts it back; the update manager, open
// meanwhile, lies along the inside's right edge and bottom (and below its
// tabs while they show) throughout, as when it opened: also where its
// shadow reaches past the screen's edges, which a window manager that keeps
// windows on the screen (mutter, kwin) is not to count as the window.
void TestMfFullScreenWm::updatesAlongTheInside()
{
    QFETCH(bool, fullScreen);
    if (testwm::tiles())
        QSKIP("a tiling window manager keeps the window in its tile");
    MainFrame *frame = m_win.frame.get();
    const xcb_window_t main = xcb_window_t(frame->winId());
    const QRect before = putNormal();
    QVERIFY2(!before.isEmpty(),
             qPrintable(QStringLiteral("put at 60,40 1366x768, never stayed: at %1").arg(rectText(testwm::onScreen(main)))));
    QMetaObject::invokeMethod(frame, "slot_showUpCtrlWnd");
    UpCtrlWnd *updates = frame->upCtrlWnd();
    QVERIFY2(updates && updates->isVisible(), "the update manager did not open");
    const xcb_window_t up = xcb_window_t(updates->winId());
    // Its right edge, top and bottom against the main window's inside; in
    // full screen, where the inside shows no tabs, its right edge and bottom.
    const auto against = [main, up, fullScreen] {
        const QRect m = testwm::onScreen(main);
        const QRect u = testwm::onScreen(up);
        return QVector<int>{u.right() - m.right(), fullScreen ? 0 : u.top() - m.top(), u.bottom() - m.bottom()};
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!testwm::onScreen(up).isEmpty(), "the update manager never reached the screen", 20000);
    QVERIFY2(!settledOnScreen(up).isEmpty(),
             qPrintable(QStringLiteral("the update manager never stayed: at %1").arg(rectText(testwm::onScreen(up)))));
    const QVector<int> opened = against();
    // Where it is to lie: against the inside as when it opened. icewm keeps
    // every window in the work area, its shade too: it reads no extents of a
    // shadow the window draws itself.
    const auto wantedPlace = [&] {
        const QRect m = testwm::onScreen(main);
        const QRect u = testwm::onScreen(up);
        const int bottom = m.bottom() + opened.at(2);
        const int top = fullScreen ? bottom - u.height() + 1 : m.top() + opened.at(1);
        QRect out(m.right() + opened.at(0) - u.width() + 1, top, u.width(), bottom - top + 1);
        if (testwm::name() == QLatin1String("icewm")) {
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            out.moveRight(qMin(out.right(), area.right()));
            out.moveBottom(qMin(out.bottom(), area.bottom()));
        }
        return out;
    };
    const auto asOpened = [&] {
        const QRect at = testwm::onScreen(up);
        const QRect wanted = wantedPlace();
        return at == wanted ? QString()
                            : QStringLiteral("the update manager at %1 in %2, wanted at %3 (%4,%5,%6 against it "
                                             "when it opened: right, top, bottom)")
                                  .arg(rectText(at), rectText(testwm::onScreen(main)), rectText(wanted))
                                  .arg(opened.at(0))
                                  .arg(opened.at(1))
                                  .arg(opened.at(2));
    };
    QCheckBox *max = frame->findChild<QCheckBox *>(QStringLiteral("maxbtn"));
    QVERIFY(max);
    const QRect filled = fullScreen ? QGuiApplication::primaryScreen()->geometry()
                                    : QGuiApplication::primaryScreen()->availableGeometry();
    // Filling the screen, then back where it was.
    for (const QRect &wanted : {filled, before}) {
        if (!fullScreen)
            max->click();
        else
            SendMessage(self(), WM_MODULE_FULLSCREEN, wanted == filled ? 1 : 0, 0);
        // Seen there once, then where it settles (as above).
        QVERIFY2(QTest::qWaitFor([&] { return testwm::onScreen(main) == wanted; }, 20000),
                 qPrintable(QStringLiteral("at %1, wanted %2 (maximised: %3)")
                                .arg(rectText(testwm::onScreen(main)), rectText(wanted))
                                .arg(max->isChecked())));
        QCOMPARE(settledOnScreen(main), wanted);
        settledOnScreen(up);
        QVERIFY2(asOpened().isEmpty(), qPrintable(asOpened()));
    }
    updates->hide();
}

QTEST_MAIN(TestMfFullScreenWm)
#include "tst_mf_fullscreenwm.moc"
