// A hover window over its anchor on a real X server, at the scale the run
// gives (QT_SCALE_FACTOR) and under the window manager it gives
// (TAVLO_TEST_WM): the pointer is placed in the X server's own pixels, and
// what is on the screen is read back from the server.

#include "hoverwindow.h"
#include "placedwindows.h"
#include "testskip.h"
#include "windowmanager.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QTest>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// How long the X server and the window manager may take on a busy machine.
const int kSettle = 20000;
// Where the window with the anchor is put.
const QPoint kHostAt(200, 150);

// The run's scale, as the test is told it: the X server's pixels per Qt's.
qreal scale()
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? 1.0 : factor.toDouble();
}

QPoint inServerPixels(const QPoint &logical)
{
    return QPoint(qRound(logical.x() * scale()), qRound(logical.y() * scale()));
}

// The pointer put there by the X server (a warp moves it as a user would:
// enters and leaves follow), once Qt has it there.
bool pointerTo(const QPoint &logical)
{
    xcb_connection_t *c = QX11Info::connection();
    const QPoint at = inServerPixels(logical);
    xcb_warp_pointer(c, XCB_WINDOW_NONE, xcb_window_t(QX11Info::appRootWindow()), 0, 0, 0, 0, int16_t(at.x()),
                     int16_t(at.y()));
    xcb_flush(c);
    return QTest::qWaitFor([logical] { return QCursor::pos() == logical; }, kSettle);
}

bool viewable(const QWidget *window)
{
    if (!window->internalWinId())
        return false;
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, xcb_window_t(window->internalWinId())), nullptr);
    const bool out = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return out;
}

// A window of ours shown, once the X server has it where it was put (a
// window manager may put it elsewhere first).
bool shownWherePut(const QWidget *window, const QPoint &place)
{
    return QTest::qWaitFor(
        [window, place] {
            return viewable(window) && testwm::onScreen(xcb_window_t(window->winId())).topLeft() == inServerPixels(place);
        },
        kSettle);
}

// The condition holds at two looks in a row: what the window manager and the
// program do on the screen came to rest there. A restacking, a focus or a
// place passes through other states on its way (the window manager raises a
// window, then the program stacks its bar back above it), and QTRY_* reads
// its condition again after it turned true, failing on such a passing state
// long before its time is up.
bool settles(const std::function<bool()> &holds, int ms = kSettle)
{
    int inARow = 0;
    return QTest::qWaitFor(
        [&] {
            inARow = holds() ? inARow + 1 : 0;
            return inARow >= 2;
        },
        ms);
}

// Empty when the window lies directly above the owner's outermost window on
// the root; else the order found.
QString directlyAbove(xcb_window_t window, xcb_window_t owner)
{
    const QVector<xcb_window_t> order = testwm::rootChildren();
    const int at = order.indexOf(window);
    const int ownerAt = order.indexOf(testwm::outermost(owner));
    if (at >= 0 && at == ownerAt + 1)
        return QString();
    QStringList between;
    for (int i = ownerAt + 1; i >= 1 && i < at; ++i)
        between << QStringLiteral("0x%1").arg(order.at(i), 0, 16);
    return QStringLiteral("%1 of %2 on the root, its owner's window %3 (between: %4)")
        .arg(at)
        .arg(order.size())
        .arg(ownerAt)
        .arg(between.join(' '));
}

// Another program's window (none of Qt's in this process): a dialog, which
// every window manager lets float where the program puts it.
class ForeignWindow
{
public:
    explicit ForeignWindow(const QRect &place)
    {
        xcb_connection_t *c = QX11Info::connection();
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_id = xcb_generate_id(c);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_id, screen->root, int16_t(place.x()), int16_t(place.y()),
                          uint16_t(place.width()), uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const xcb_atom_t dialog = testwm::atom("_NET_WM_WINDOW_TYPE_DIALOG");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_id, testwm::atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                            1, &dialog);
        xcb_map_window(c, m_id);
        xcb_flush(c);
    }
    ~ForeignWindow()
    {
        xcb_destroy_window(QX11Info::connection(), m_id);
        xcb_flush(QX11Info::connection());
    }
    xcb_window_t id() const { return m_id; }

private:
    xcb_window_t m_id = XCB_WINDOW_NONE;
};

// A window of ours shown at 300,200, of a kind every manager floats (a tiling
// one keeps a main window in its tile, whoever moves it).
std::unique_ptr<QWidget> floatingWindow()
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window->setGeometry(QRect(QPoint(300, 200), QSize(200, 120)));
    window->show();
    return window;
}

// Where a window lay and was told it lay on its way to a new place of the
// program's, from the requests the program makes after this is made on:
// the places the X server gives its outermost window (the manager's frame)
// as it moves it, which is what shows, and the places the manager tells the
// window (its inside's place on the root, in the ConfigureNotify it sends),
// which the program hears. Either may be the old place first: a busy manager
// (fluxbox) tells the window where it still lies after the program's
// requests and before it moves it, and a notice sent before the X server
// had those requests speaks of the place before as well (the
// X server gives every event the number of the last request of ours it had
// handled when the event was sent). Anywhere else, or the old place again
// once it was at the new one, is a place on the way.
class PlacesOnTheWay : public QAbstractNativeEventFilter
{
public:
    explicit PlacesOnTheWay(xcb_window_t id)
        : m_id(id)
        , m_frame(testwm::outermost(id))
        , m_old(testwm::onScreen(id).topLeft())
        , m_oldFrame(framePlace())
    {
        xcb_connection_t *c = QX11Info::connection();
        // The frame's own moves; Qt hears those of a window that has none.
        if (m_frame != m_id) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, m_frame, XCB_CW_EVENT_MASK, &mask);
        }
        m_from = xcb_get_input_focus(c).sequence;
        xcb_discard_reply(c, m_from);
        qApp->installNativeEventFilter(this);
    }
    ~PlacesOnTheWay() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (type != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        const QPoint at(configure->x, configure->y);
        const bool sent = event->response_type & 0x80;
        if (sent && configure->window == m_id)
            (event->full_sequence < m_from ? m_toldBefore : m_told).append(at);
        else if (!sent && configure->window == m_frame)
            m_lay.append(at);
        return false;
    }
    // Why the window, now at rest, passed through another place than the
    // old one and `to` (its inside's, in the server's pixels) on its way:
    // empty when it did not.
    QString onTheWay(const QPoint &to) const
    {
        auto near = [](const QPoint &a, const QPoint &b) { return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1; };
        auto text = [](const QVector<QPoint> &places) {
            QStringList out;
            for (const QPoint &at : places)
                out << QStringLiteral("%1,%2").arg(at.x()).arg(at.y());
            return out.join(QStringLiteral(", "));
        };
        auto wrong = [&](const QVector<QPoint> &places, const QPoint &from, const QPoint &there) {
            bool arrived = false;
            for (const QPoint &at : places) {
                arrived = arrived || near(at, there);
                if (!near(at, there) && (arrived || !near(at, from)))
                    return true;
            }
            return false;
        };
        QStringList why;
        if (wrong(m_lay, m_oldFrame, framePlace()))
            why << QStringLiteral("its frame lay at %1 on the screen on the way from %2,%3")
                       .arg(text(m_lay))
                       .arg(m_oldFrame.x())
                       .arg(m_oldFrame.y());
        if (wrong(m_told, m_old, to))
            why << QStringLiteral("told %1 on the way from %2,%3 (before it: %4)")
                       .arg(text(m_told))
                       .arg(m_old.x())
                       .arg(m_old.y())
                       .arg(text(m_toldBefore));
        return why.join(QStringLiteral("; "));
    }

private:
    // The frame's place on the root as its moves give it (its border's corner).
    QPoint framePlace() const
    {
        xcb_connection_t *c = QX11Info::connection();
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, m_frame), nullptr);
        const QPoint out = geometry ? QPoint(geometry->x, geometry->y) : QPoint();
        free(geometry);
        return out;
    }

    const xcb_window_t m_id;
    const xcb_window_t m_frame;
    const QPoint m_old;
    const QPoint m_oldFrame;
    unsigned int m_from = 0;
    QVector<QPoint> m_told;
    QVector<QPoint> m_toldBefore; // told before the program's requests
    QVector<QPoint> m_lay; // the frame's places as the X server moved it
};

// The window moved through the window manager (as its keyboard move or
// another program asks it to) stays where the manager put it: asked back, it
// would be at its old place within a few event loops.
bool leftWhereTheManagerMovesIt(xcb_window_t id)
{
    const QPoint landed = testwm::onScreen(id).topLeft();
    const QPoint to = inServerPixels(QPoint(500, 320));
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(id),
                                                      QString::number(to.x()), QString::number(to.y())})
        != 0)
        return false;
    if (!QTest::qWaitFor([&] { return testwm::onScreen(id).topLeft() != landed; }, kSettle))
        return false;
    const QPoint moved = testwm::onScreen(id).topLeft();
    QTest::qWait(500);
    return testwm::onScreen(id).topLeft() == moved;
}

} // namespace

class TestHoverWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pointerOnTheAnchorAtTheScale_data();
    void pointerOnTheAnchorAtTheScale();
    void windowOverThePointer_data();
    void windowOverThePointer();
    void reducedWindowComesBackAfterAWindowOverIt_data();
    void reducedWindowComesBackAfterAWindowOverIt();
    void askedAtThePointerBesideAWindowOverIt_data();
    void askedAtThePointerBesideAWindowOverIt();
    void unmanagedWherePutAndAboveItsOwner();
    void heldBackWindowComesBackAsLastAsked();
    void placedWindowLeftWhereTheManagerMovesIt();
    void windowMovedByTheUserLeftWhereTheManagerMovesIt();
    void programsPlaceTakenByTheInsideAtOnce();

private:
    // The anchor's rectangle on the screen, in Qt's pixels.
    QRect anchorRect() const { return QRect(m_anchor->mapToGlobal(QPoint()), m_anchor->size()); }
    QPoint anchorAt(qreal fx, qreal fy) const
    {
        const QRect r = anchorRect();
        return r.topLeft() + QPoint(int(r.width() * fx), int(r.height() * fy));
    }
    // The host placed by the window manager and known to Qt there.
    bool hostSettled() const;
    // Why the window was not shown at the pointer: what lies there.
    QString refused() const;
    // A window of ours shown over part of the bar, beside the pointer.
    bool showOverTheBar(QWidget *over) const
    {
        const QRect place(m_bar->geometry().topLeft() + QPoint(10, -5), QSize(150, 50));
        over->setGeometry(place);
        over->show();
        return shownWherePut(over, place.topLeft());
    }

    std::unique_ptr<QWidget> m_host;
    QWidget *m_anchor = nullptr;
    QWidget *m_bar = nullptr;
    HoverWindow *m_hover = nullptr;
};

void TestHoverWindow::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QCOMPARE(testwm::ready(), testwm::wanted());
    QCOMPARE(qApp->devicePixelRatio(), scale());
}

bool TestHoverWindow::hostSettled() const
{
    QWidget *host = m_host.get();
    // At rest there: a manager may move it once more after it first landed
    // (i3 by the border it would draw), and it is then asked back.
    return settles(
        [host] {
            xcb_connection_t *c = QX11Info::connection();
            xcb_translate_coordinates_reply_t *moved = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, xcb_window_t(host->winId()), xcb_window_t(QX11Info::appRootWindow()), 0, 0),
                nullptr);
            // Where it was put (a window manager that put it elsewhere
            // first has it asked back there), and known to Qt there.
            const bool same = moved && QPoint(moved->dst_x, moved->dst_y) == inServerPixels(kHostAt)
                && host->geometry().topLeft() == kHostAt;
            free(moved);
            return same && viewable(host) && !PlacedWindows::looking(host);
        });
}

QString TestHoverWindow::refused() const
{
    const xcb_window_t top = testwm::topWindowAt(inServerPixels(QCursor::pos()));
    return QStringLiteral("the pointer at %1,%2 (%3 the anchor at %4,%5 %6x%7), under the pointer: %8; on the screen "
                          "there: 0x%9 (the host's 0x%10 in 0x%11 at %12,%13)")
        .arg(QCursor::pos().x())
        .arg(QCursor::pos().y())
        .arg(anchorRect().contains(QCursor::pos()) ? "on" : "off")
        .arg(anchorRect().x())
        .arg(anchorRect().y())
        .arg(anchorRect().width())
        .arg(anchorRect().height())
        .arg(m_hover->underPointer())
        .arg(top, 0, 16)
        .arg(m_host->winId(), 0, 16)
        .arg(testwm::outermost(xcb_window_t(m_host->winId())), 0, 16)
        .arg(testwm::onScreen(xcb_window_t(m_host->winId())).x())
        .arg(testwm::onScreen(xcb_window_t(m_host->winId())).y());
}

void TestHoverWindow::init()
{
    QVERIFY(pointerTo(QPoint(5, 5)));
    // A window with a margin around its anchor; the hover window a bar over
    // the anchor's lower part, as the live view's tool bar lies.
    m_host.reset(new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint));
    m_host->setGeometry(QRect(kHostAt, QSize(800, 500)));
    // Of one size: a tiling window manager lets it float where it was put
    // rather than make it a tile it may size again at any time.
    m_host->setFixedSize(800, 500);
    m_anchor = new QWidget(m_host.get());
    m_anchor->setGeometry(40, 30, 720, 440);
    m_bar = new QWidget(m_host.get(), Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_bar->setAutoFillBackground(true);
    // Made a tool bar by its owner, as the live view's is.
    m_bar->setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
    m_hover = new HoverWindow(m_bar, m_anchor);
    m_host->show();
    QVERIFY(hostSettled());
    m_bar->setGeometry(QRect(anchorAt(0, 0.85), QSize(m_anchor->width(), 40)));
}

void TestHoverWindow::cleanup()
{
    // Gone from the screen before the next test's window comes: a window
    // manager may take its time to take its frame away.
    const xcb_window_t frame = testwm::outermost(xcb_window_t(m_host->winId()));
    m_host.reset();
    QVERIFY(QTest::qWaitFor(
        [frame] {
            xcb_connection_t *c = QX11Info::connection();
            xcb_get_window_attributes_reply_t *reply
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frame), nullptr);
            const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
            free(reply);
            return !shown;
        },
        kSettle));
    m_anchor = m_bar = nullptr;
    m_hover = nullptr;
}

void TestHoverWindow::pointerOnTheAnchorAtTheScale_data()
{
    QTest::addColumn<qreal>("fx");
    QTest::addColumn<qreal>("fy");
    QTest::addColumn<bool>("onAnchor");
    QTest::newRow("top left") << 0.03 << 0.03 << true;
    QTest::newRow("centre") << 0.5 << 0.5 << true;
    QTest::newRow("bottom right") << 0.97 << 0.8 << true;
    QTest::newRow("bottom left") << 0.03 << 0.8 << true;
    QTest::newRow("top right") << 0.97 << 0.03 << true;
    // The host's margin, beside the anchor.
    QTest::newRow("left of it") << -0.03 << 0.5 << false;
    QTest::newRow("above it") << 0.5 << -0.04 << false;
}

// The X server's word on what lies under the pointer, in its own pixels,
// read back in Qt's: the window shows wherever the pointer is on the anchor
// and nowhere else.
void TestHoverWindow::pointerOnTheAnchorAtTheScale()
{
    QFETCH(qreal, fx);
    QFETCH(qreal, fy);
    QFETCH(bool, onAnchor);
    const QPoint at = anchorAt(fx, fy);
    QVERIFY(pointerTo(at));
    QVERIFY2(m_hover->underPointer() == onAnchor, qPrintable(refused()));
    QCOMPARE(m_hover->show(), onAnchor);
    if (onAnchor) {
        QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
        // On the window's own controls it stays the pointer's.
        QVERIFY(pointerTo(m_bar->geometry().center()));
        QVERIFY(m_hover->underPointer());
    }
}

void TestHoverWindow::windowOverThePointer_data()
{
    QTest::addColumn<bool>("takesInput");
    QTest::newRow("a notice that takes no input") << false;
    QTest::newRow("a window that takes input") << true;
}

// A window of ours shown over the anchor and the window, at the pointer: a
// notice that takes no input (shown for a while in the screen's middle)
// keeps nothing from showing; any other one hides the window and keeps it
// away.
void TestHoverWindow::windowOverThePointer()
{
    QFETCH(bool, takesInput);
    QVERIFY(pointerTo(anchorAt(0.5, 0.88)));
    QVERIFY2(m_hover->show(), qPrintable(refused()));
    QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
    // A notice as the programs' are (the program's alone, no focus, no
    // input); a dialog that takes input.
    Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint;
    if (!takesInput)
        flags |= Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint;
    QWidget notice(m_host.get(), flags);
    notice.setAttribute(Qt::WA_ShowWithoutActivating, !takesInput);
    const QRect noticePlace(QCursor::pos() - QPoint(120, 28), QSize(240, 56));
    notice.setGeometry(noticePlace);
    notice.show();
    QVERIFY(shownWherePut(&notice, noticePlace.topLeft()));
    if (takesInput) {
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(m_bar), kSettle);
        QVERIFY(!m_hover->underPointer());
        QVERIFY(!m_hover->show());
    } else {
        QVERIFY(m_bar->isVisible());
        QVERIFY(m_hover->underPointer());
        QVERIFY2(m_hover->show(), qPrintable(refused()));
        QVERIFY(viewable(m_bar));
    }
}

void TestHoverWindow::reducedWindowComesBackAfterAWindowOverIt_data()
{
    QTest::addColumn<bool>("pointerLeft");
    QTest::newRow("kept on the screen after the pointer left") << true;
    QTest::newRow("the pointer still on the anchor") << false;
}

// Shown at the pointer; the pointer leaves and its owner keeps it (a reduced
// face); a window of ours over it puts it away and brings it back when it
// goes. Still under the pointer it is not brought back: the pointer's next
// entry shows it.
void TestHoverWindow::reducedWindowComesBackAfterAWindowOverIt()
{
    QFETCH(bool, pointerLeft);
    QVERIFY(pointerTo(anchorAt(0.5, 0.3)));
    QVERIFY2(m_hover->show(), qPrintable(refused()));
    QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
    if (pointerLeft) {
        QVERIFY(pointerTo(m_host->geometry().topLeft() + QPoint(10, 10)));
        // The leave reached the anchor and was looked at.
        QTRY_VERIFY_WITH_TIMEOUT(!m_anchor->underMouse(), kSettle);
        QTest::qWait(100);
    }
    QVERIFY(m_bar->isVisible());
    QWidget over(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    const QRect overPlace(m_bar->geometry().adjusted(20, -10, -20, 10));
    over.setGeometry(overPlace);
    over.show();
    QVERIFY(shownWherePut(&over, overPlace.topLeft()));
    QTRY_VERIFY_WITH_TIMEOUT(!viewable(m_bar), kSettle);
    over.hide();
    if (pointerLeft) {
        // Shown again by the rule, then mapped by the X server.
        QTRY_VERIFY_WITH_TIMEOUT(m_bar->isVisible(), kSettle);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
    } else {
        QVERIFY(!QTest::qWaitFor([this] { return m_bar->isVisible(); }, 1000));
    }
}

void TestHoverWindow::askedAtThePointerBesideAWindowOverIt_data()
{
    QTest::addColumn<bool>("pointerStays");
    QTest::newRow("the pointer stays on the anchor") << true;
    QTest::newRow("the pointer left before the window went") << false;
}

// Asked for at the pointer while a window of ours lies over part of it, away
// from the pointer (whose going brings the anchor no entry): it shows when
// that window goes if the pointer is still on the anchor, and not otherwise.
void TestHoverWindow::askedAtThePointerBesideAWindowOverIt()
{
    QFETCH(bool, pointerStays);
    QVERIFY(pointerTo(anchorAt(0.7, 0.3)));
    QWidget over(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    QVERIFY(showOverTheBar(&over));
    QVERIFY(m_hover->underPointer());
    QVERIFY(!m_hover->show());
    QVERIFY(!m_bar->isVisible());
    if (!pointerStays) {
        QVERIFY(pointerTo(m_host->geometry().topLeft() + QPoint(10, 10)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_hover->underPointer(), kSettle);
    }
    over.hide();
    if (pointerStays) {
        QTRY_VERIFY_WITH_TIMEOUT(m_bar->isVisible(), kSettle);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
    } else {
        QVERIFY(!QTest::qWaitFor([this] { return m_bar->isVisible(); }, 1000));
    }
}

// Put somewhere and shown: out of the window manager's hands (no frame, not
// in its list), at the very place, directly above its owner's window; a
// window of another program over the owner lies over it too, and once the
// owner is raised above that one it comes back directly above the owner.
// Again after it was hidden and shown once more.
void TestHoverWindow::unmanagedWherePutAndAboveItsOwner()
{
    const QRect place(anchorAt(0.1, 0.5), QSize(300, 40));
    m_bar->setGeometry(place);
    const xcb_window_t id = xcb_window_t(m_bar->winId());
    const xcb_window_t owner = xcb_window_t(m_host->winId());
    for (int round = 0; round < 2; ++round) {
        QVERIFY(m_hover->show(false));
        QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
        QVERIFY(testwm::overrideRedirect(id));
        QCOMPARE(testwm::outermost(id), id);
        QVERIFY(!testwm::rootWindowList("_NET_CLIENT_LIST").contains(id));
        const QPoint size = inServerPixels(QPoint(place.width(), place.height()));
        const QRect expected(inServerPixels(place.topLeft()), QSize(size.x(), size.y()));
        QVERIFY(settles([&] { return testwm::onScreen(id) == expected; }));
        const auto aboveOwner = [id, owner] { return directlyAbove(id, owner).isEmpty(); };
        QVERIFY2(settles(aboveOwner), qPrintable(directlyAbove(id, owner)));
        if (testwm::wanted()) {
            // Another program's window over the owner: over the bar too.
            ForeignWindow other(QRect(inServerPixels(anchorAt(0.6, 0.2)), QSize(200, 150)));
            QVERIFY(settles([&] { return testwm::rootWindowList("_NET_CLIENT_LIST").contains(other.id()); }));
            QVERIFY(settles([&] { return testwm::aboveOnScreen(other.id(), id); }));
            QVERIFY2(settles(aboveOwner), qPrintable(directlyAbove(id, owner)));
            // The owner raised by its window manager: the bar follows it up.
            m_host->activateWindow();
            m_host->raise();
            QVERIFY(settles([owner] { return testwm::activeWindow() == owner; }));
            QVERIFY2(settles(aboveOwner), qPrintable(directlyAbove(id, owner)));
        }
        m_bar->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(m_bar), kSettle);
    }
}

// One window asked for now at the pointer, now without it (a reduced face
// its owner keeps), in turns, each time with a window of ours over part of
// it that then goes: it comes back as it was last asked for, whatever was
// asked before.
void TestHoverWindow::heldBackWindowComesBackAsLastAsked()
{
    const struct
    {
        const char *step;
        bool atPointer;
        bool pointerStays;
        bool back;
    } steps[] = {
        {"at the pointer, which left before the window went", true, false, false},
        {"without the pointer", false, false, true},
        {"at the pointer, which stayed", true, true, true},
        {"without the pointer again", false, false, true},
    };
    for (const auto &step : steps) {
        m_bar->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(m_bar), kSettle);
        QVERIFY(pointerTo(anchorAt(0.7, 0.3)));
        QWidget over(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        QVERIFY(showOverTheBar(&over));
        QVERIFY2(!m_hover->show(step.atPointer), step.step);
        if (!step.pointerStays) {
            QVERIFY(pointerTo(m_host->geometry().topLeft() + QPoint(10, 10)));
            QTRY_VERIFY_WITH_TIMEOUT(!m_hover->underPointer(), kSettle);
        }
        over.hide();
        if (step.back)
            QVERIFY2(QTest::qWaitFor([this] { return m_bar->isVisible() && viewable(m_bar); }, kSettle), step.step);
        else
            QVERIFY2(!QTest::qWaitFor([this] { return m_bar->isVisible(); }, 1000), step.step);
    }
}

// A window of ours the program moved, moved later by the window manager (as
// its keyboard move or another program asks it to): left where the manager
// put it, once it has landed where the program put it.
void TestHoverWindow::placedWindowLeftWhereTheManagerMovesIt()
{
    if (!testwm::wanted())
        return; // no window manager: nothing moves it but the program
    const std::unique_ptr<QWidget> shown = floatingWindow();
    QWidget &window = *shown;
    const xcb_window_t id = xcb_window_t(window.winId());
    // Where the program put it, give or take the pixel of a border the window
    // manager keeps (as the windows' own check takes it).
    auto near = [id](const QPoint &place) {
        const QPoint d = testwm::onScreen(id).topLeft() - inServerPixels(place);
        return qAbs(d.x()) <= 1 && qAbs(d.y()) <= 1;
    };
    QVERIFY(settles([&] { return viewable(&window) && near(QPoint(300, 200)); }));
    // Moved by the program while it shows: Qt takes the new place at once,
    // so its landing there brings no move of its own.
    window.move(QPoint(340, 230));
    QVERIFY(settles([&] { return near(QPoint(340, 230)); }));
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(&window), kSettle);

    QVERIFY(leftWhereTheManagerMovesIt(id));
}

// Dragged by its own title bar, a window is where the user put it: not looked
// at, so a move through the window manager right after stays, however late
// the program's event loop comes round.
void TestHoverWindow::windowMovedByTheUserLeftWhereTheManagerMovesIt()
{
    if (!testwm::wanted())
        return; // no window manager: nothing moves it but the program
    const std::unique_ptr<QWidget> shown = floatingWindow();
    QWidget &window = *shown;
    const xcb_window_t id = xcb_window_t(window.winId());
    QTRY_VERIFY_WITH_TIMEOUT(viewable(&window) && !PlacedWindows::looking(&window), kSettle);
    const QRect dragged(QPoint(340, 230), window.size());
    PlacedWindows::setGeometryByUser(&window, dragged);
    QVERIFY(!PlacedWindows::looking(&window));
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(id).topLeft(), inServerPixels(dragged.topLeft()), kSettle);
    QVERIFY(!PlacedWindows::looking(&window));

    QVERIFY(leftWhereTheManagerMovesIt(id));
    QVERIFY(!PlacedWindows::looking(&window));
}

// A window that a window manager frames all the same (awesome puts a title
// bar on a frameless dialog), which Qt counts into its pos(), placed by the
// program through PlacedWindows::move: its inside goes straight to the place,
// never first a frame's height lower to be asked back from there; and to the
// place where Qt has its frame already, which is no move to QWidget::move.
void TestHoverWindow::programsPlaceTakenByTheInsideAtOnce()
{
    if (!testwm::wanted())
        return; // no window manager: nothing frames it
    QWidget window(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    window.setGeometry(QRect(QPoint(300, 200), QSize(200, 120)));
    window.show();
    const xcb_window_t id = xcb_window_t(window.winId());
    auto near = [](const QPoint &at, const QPoint &place) {
        const QPoint d = at - inServerPixels(place);
        return qAbs(d.x()) <= 1 && qAbs(d.y()) <= 1;
    };
    QVERIFY(settles([&] { return viewable(&window) && near(testwm::onScreen(id).topLeft(), QPoint(300, 200)); }));
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(&window), kSettle);
    const QPoint places[] = {QPoint(340, 230), QPoint()};
    for (QPoint to : places) {
        if (to.isNull())
            to = window.pos(); // where Qt has the frame (the inside's place where there is none)
        PlacesOnTheWay way(id);
        PlacedWindows::move(&window, to);
        // Asked there, not at the place a frame's height lower that
        // QWidget::move would ask for and the window be asked back from.
        QCOMPARE(window.geometry().topLeft(), to);
        QVERIFY(settles([&] { return near(testwm::onScreen(id).topLeft(), to); }));
        QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(&window), kSettle);
        const QString why = way.onTheWay(inServerPixels(to));
        QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("put at %1,%2: %3").arg(to.x()).arg(to.y()).arg(why)));
    }
    // Shown again with no new place: it comes back where it lay, not at
    // the place of the frame Qt counts into its pos() (a frame's height
    // higher), wherever a manager puts it first.
    const QPoint last = window.geometry().topLeft();
    window.hide();
    QVERIFY(QTest::qWaitFor([id] { return !testwm::rootWindowList("_NET_CLIENT_LIST").contains(id); }, kSettle));
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return viewable(&window) && !PlacedWindows::looking(&window); }, kSettle));
    const QPoint back = testwm::onScreen(id).topLeft();
    QVERIFY2(near(back, last), qPrintable(QStringLiteral("shown again at %1,%2, it lay at %3,%4")
                                              .arg(back.x())
                                              .arg(back.y())
                                              .arg(last.x())
                                              .arg(last.y())));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // As in the programs: the windows of ours the test puts somewhere land
    // there under every window manager.
    PlacedWindows::install();
    TestHoverWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hoverwindow.moc"
