// Hover bars beside another program that keeps the screen busy, under the
// window manager the run gives (TAVLO_TEST_WM): what the bars' rules cost
// the GUI thread. The other program is a second X connection of the test's
// own, driven from a thread of its own, so that the GUI thread only does what
// the program's would. The X replies the GUI thread waits for are counted
// where libxcb hands them over (xcb_wait_for_reply, interposed below), on
// every connection but the one the test reads the screen with.

#include "hoverwindow.h"
#include "placedwindows.h"
#include "testskip.h"
#include "windowmanager.h"
#include "xpixels.h"
#include "xscreen.h"

#include <QApplication>
#include <QAtomicInt>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegion>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <random>

namespace {

// Counted on the GUI thread only, on any connection but the test's own.
std::atomic<long> g_waited{0};
std::atomic<xcb_connection_t *> g_testConnection{nullptr};
Qt::HANDLE g_guiThread = nullptr;

void count(xcb_connection_t *c)
{
    if (QThread::currentThreadId() == g_guiThread && c != g_testConnection.load()) {
        ++g_waited;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void *xcb_wait_for_reply(xcb_connection_t *c, unsigned int request,
                                                                            xcb_generic_error_t **e)
{
    using Real = void *(*)(xcb_connection_t *, unsigned int, xcb_generic_error_t **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "xcb_wait_for_reply"));
    count(c);
    return real(c, request, e);
}

extern "C" __attribute__((visibility("default"))) void *xcb_wait_for_reply64(xcb_connection_t *c, uint64_t request,
                                                                              xcb_generic_error_t **e)
{
    using Real = void *(*)(xcb_connection_t *, uint64_t, xcb_generic_error_t **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "xcb_wait_for_reply64"));
    count(c);
    return real(c, request, e);
}

extern "C" __attribute__((visibility("default"))) xcb_generic_error_t *xcb_request_check(xcb_connection_t *c,
                                                                                          xcb_void_cookie_t cookie)
{
    using Real = xcb_generic_error_t *(*)(xcb_connection_t *, xcb_void_cookie_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "xcb_request_check"));
    count(c);
    return real(c, cookie);
}

namespace {

const int kSettle = 20000;
// The longest the GUI thread may be held while the other program restacks.
const qint64 kHoldMs = 16;
const int kRows = 5;
const int kColumns = 5;

// The test's own connection, for what it reads of the screen.
xcb_connection_t *own()
{
    return g_testConnection.load();
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

bool viewable(xcb_window_t w)
{
    xcb_connection_t *c = own();
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool out = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return out;
}

QRect placeOf(xcb_window_t w)
{
    xcb_connection_t *c = own();
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const QRect out = g ? QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width) : QRect();
    free(g);
    return out;
}

// Empty when every bar lies above the owner's outermost window with nothing
// drawn over a bar between them (a window beside the bars may lie anywhere);
// else what lies there.
QString barsAboveTheirOwner(const QVector<xcb_window_t> &bars, xcb_window_t owner)
{
    xcb_connection_t *c = own();
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, rootOf(c)), nullptr);
    if (!tree)
        return QStringLiteral("no tree");
    const QVector<xcb_window_t> order(xcb_query_tree_children(tree),
                                      xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    free(tree);
    const int ownerAt = order.indexOf(testwm::outermost(owner));
    int top = -1;
    for (xcb_window_t bar : bars)
        top = qMax(top, order.indexOf(bar));
    for (xcb_window_t bar : bars)
        if (order.indexOf(bar) <= ownerAt)
            return QStringLiteral("bar 0x%1 under its owner").arg(bar, 0, 16);
    QRegion barsArea;
    for (xcb_window_t bar : bars)
        barsArea += placeOf(bar);
    for (int i = ownerAt + 1; i < top; ++i) {
        if (bars.contains(order.at(i)) || !barsArea.intersects(placeOf(order.at(i))))
            continue;
        xcb_get_window_attributes_reply_t *a
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, order.at(i)), nullptr);
        const bool drawn = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        free(a);
        if (drawn)
            return QStringLiteral("0x%1 between the owner and its bars").arg(order.at(i), 0, 16);
    }
    return QString();
}

// What the X server says of a root child: viewable or not, drawn or only
// taking input, its place and how many rectangles its input shape has.
QString serverSays(xcb_window_t w)
{
    xcb_connection_t *c = own();
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    xcb_shape_get_rectangles_reply_t *shape
        = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr);
    const QRect place = placeOf(w);
    const QString out = a ? QStringLiteral("map state %1, class %2, override %3, at %4,%5 %6x%7, %8 input rectangles")
                                .arg(a->map_state)
                                .arg(a->_class)
                                .arg(a->override_redirect)
                                .arg(place.x())
                                .arg(place.y())
                                .arg(place.width())
                                .arg(place.height())
                                .arg(shape ? shape->rectangles_len : -1)
                          : QStringLiteral("gone");
    free(a);
    free(shape);
    return out;
}

// Why a bar over this anchor of that host is refused, as the layer's picture
// of the screen has it (and the X server, for the windows it names).
QString refusal(QWidget *bar, QWidget *anchor)
{
    QStringList out;
    if (!anchor->isVisible())
        out << QStringLiteral("anchor hidden");
    const QWidget *top = anchor->window();
    if (top->isMinimized())
        out << QStringLiteral("host minimised");
    XScreen *screen = XScreen::instance();
    if (!screen)
        return out.join(QStringLiteral("; ")) + QStringLiteral("; no picture");
    if (!screen->ready())
        out << QStringLiteral("picture not ready");
    const xcb_window_t host = xcb_window_t(top->winId());
    const QVector<xcb_window_t> holders = screen->holders(host);
    static const xcb_atom_t wmState = XScreen::atom("WM_STATE");
    static const xcb_atom_t netState = XScreen::atom("_NET_WM_STATE");
    static const xcb_atom_t netDesktop = XScreen::atom("_NET_WM_DESKTOP");
    static const xcb_atom_t currentDesktop = XScreen::atom("_NET_CURRENT_DESKTOP");
    const auto values = [](const QVector<uint32_t> &v) {
        QStringList s;
        for (uint32_t x : v)
            s << QString::number(x);
        return s.join(QLatin1Char(','));
    };
    QStringList chain;
    for (xcb_window_t w : holders)
        chain << QStringLiteral("0x%1 %2 WM_STATE[%3] state[%4] desktop[%5]")
                     .arg(w, 0, 16)
                     .arg(screen->mapped(w) ? QStringLiteral("mapped") : QStringLiteral("UNMAPPED"))
                     .arg(values(screen->property(w, wmState)))
                     .arg(values(screen->property(w, netState)))
                     .arg(values(screen->property(w, netDesktop)));
    out << QStringLiteral("holders: %1; current desktop [%2]")
               .arg(chain.isEmpty() ? QStringLiteral("not known") : chain.join(QStringLiteral(" < ")))
               .arg(values(screen->property(rootOf(own()), currentDesktop)));
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != bar && other != top && other->isVisible() && !HoverWindow::isHoverWindow(other)
            && other->frameGeometry().intersects(bar->geometry()))
            out << QStringLiteral("our %1 over it").arg(other->metaObject()->className());
    const int ownerAt = holders.isEmpty() ? -1 : screen->indexOf(holders.last());
    if (ownerAt < 0) {
        out << QStringLiteral("owner not in the stacking");
    } else {
        const QVector<XScreen::Child> &children = screen->rootChildren();
        for (int i = ownerAt + 1; i < children.size(); ++i) {
            const XScreen::Child &child = children.at(i);
            if (!child.known || !child.mapped || child.inputOnly || child.noInput || screen->ours(child.id)
                || !XPixels::fromX(child.rect).intersects(bar->geometry()))
                continue;
            out << QStringLiteral("0x%1 above the owner over it (%2 of %3; picture: at %4,%5 %6x%7, override %8; "
                                  "server: %9)")
                       .arg(child.id, 0, 16)
                       .arg(i)
                       .arg(children.size())
                       .arg(child.rect.x())
                       .arg(child.rect.y())
                       .arg(child.rect.width())
                       .arg(child.rect.height())
                       .arg(child.overrideRedirect)
                       .arg(serverSays(child.id));
        }
    }
    return out.join(QStringLiteral("; "));
}

// Another program: override-redirect windows of its own at the screen's right
// edge, away from the host and its bars, restacked as fast as the X server takes them
// (among themselves, to the top and bottom, and directly above the host's
// window, between it and its bars) until told to stop. A round trip after
// every batch keeps it from running ahead of the server.
class Restacker : public QThread
{
public:
    Restacker(int count, xcb_window_t host)
        : m_count(count)
        , m_host(host)
    {
    }
    ~Restacker() override
    {
        stop();
        wait();
    }
    void stop() { m_stop = 1; }
    QAtomicInt ready;
    QAtomicInt restacks;

protected:
    void run() override
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        QVector<xcb_window_t> windows;
        for (int i = 0; i < m_count; ++i) {
            const xcb_window_t id = xcb_generate_id(c);
            const uint32_t values[] = {screen->white_pixel, 1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(screen->width_in_pixels - 300 + i % 15 * 18),
                              int16_t(20 + i / 15 * 24), 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(c, id);
            windows << id;
        }
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ready = 1;
        std::mt19937 random(7);
        const xcb_window_t host = m_host;
        while (!m_stop) {
            for (int i = 0; i < 300; ++i) {
                const xcb_window_t w = windows.at(int(random() % windows.size()));
                const int kind = int(random() % 10);
                if (kind == 0) {
                    const uint32_t values[] = {host, XCB_STACK_MODE_ABOVE};
                    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
                } else if (kind < 3) {
                    const uint32_t values[] = {kind == 1 ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW};
                    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, values);
                } else {
                    const uint32_t values[] = {windows.at(int(random() % windows.size())), XCB_STACK_MODE_ABOVE};
                    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
                }
            }
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            restacks += 300;
        }
        for (xcb_window_t w : windows)
            xcb_destroy_window(c, w);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }

private:
    const int m_count;
    const xcb_window_t m_host;
    QAtomicInt m_stop;
};

// The longest the GUI thread held itself away from its event loop, as a
// timer due every millisecond sees it: the time the thread ran between two
// of its turns. A loaded machine is no hold: the time it waited for a CPU,
// or blocked with no reply awaited (the X connection shared with Qt's reader
// thread, an X server that is behind), ranged up to 17 ms on two busy cores
// with the thread's own running time at most 6 ms. The replies it waited
// for are counted apart.
class LoopGaps : public QObject
{
public:
    LoopGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 ran = ranNs();
            m_longestMs = qMax(m_longestMs, (ran - m_lastRanNs) / 1000000);
            m_lastRanNs = ran;
        });
    }
    void start()
    {
        m_lastRanNs = ranNs();
        m_longestMs = 0;
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return m_longestMs;
    }

private:
    // The calling thread's time on a CPU so far.
    static qint64 ranNs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        return stat.readAll().split(' ').value(0).toLongLong();
    }
    QTimer m_timer;
    qint64 m_lastRanNs = 0;
    qint64 m_longestMs = 0;
};

} // namespace

class TestHoverBusyScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void restackingProgramBesideNineBars();
    void repliesWaitedFor();

private:
    // Bars over the first n anchors, shown as reduced faces (no pointer).
    bool showBars(int n);
    // Shows them within the time given (the window manager done with the
    // host); empty when shown, else why the first bar refused was refused, as
    // the screen's picture has it.
    QString barsRefused(int n, int withinMs);
    QVector<xcb_window_t> shownBars() const;

    std::unique_ptr<QWidget> m_host;
    QVector<QWidget *> m_anchors;
    QVector<QWidget *> m_bars;
    QVector<HoverWindow *> m_hovers;
};

void TestHoverBusyScreen::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QCOMPARE(testwm::ready(), testwm::wanted());
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(c));
    g_testConnection = c;
    // libxcb hands its replies over through the interposed call.
    const long before = g_waited;
    free(xcb_get_input_focus_reply(QX11Info::connection(), xcb_get_input_focus(QX11Info::connection()), nullptr));
    QCOMPARE(g_waited - before, 1L);
}

void TestHoverBusyScreen::init()
{
    // The live view's grid of anchors, each with its tool bar.
    m_host.reset(new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint));
    m_host->setGeometry(QRect(QPoint(60, 60), QSize(1250, 900)));
    m_host->setFixedSize(1250, 900);
    for (int i = 0; i < kRows * kColumns; ++i) {
        auto *anchor = new QWidget(m_host.get());
        anchor->setGeometry(10 + i % kColumns * 246, 10 + i / kColumns * 176, 236, 166);
        auto *bar = new QWidget(m_host.get(), Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        bar->setAutoFillBackground(true);
        bar->setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
        m_anchors << anchor;
        m_bars << bar;
        m_hovers << new HoverWindow(bar, anchor);
    }
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    QTRY_VERIFY_WITH_TIMEOUT(viewable(xcb_window_t(m_host->winId())) && !PlacedWindows::looking(m_host.get()), kSettle);
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRect a(m_anchors.at(i)->mapToGlobal(QPoint()), m_anchors.at(i)->size());
        m_bars.at(i)->setGeometry(QRect(a.bottomLeft() - QPoint(0, 30), QSize(a.width(), 30)));
    }
    QTest::qWait(200);
}

void TestHoverBusyScreen::cleanup()
{
    m_host.reset();
    m_anchors.clear();
    m_bars.clear();
    m_hovers.clear();
    QTest::qWait(100);
}

bool TestHoverBusyScreen::showBars(int n)
{
    for (int i = 0; i < n; ++i)
        if (!m_hovers.at(i)->show(false))
            return false;
    return true;
}

QString TestHoverBusyScreen::barsRefused(int n, int withinMs)
{
    // By the clock rather than QTRY's count of its steps, and once: a bar
    // refused for good ends the row, not ctest's time-out.
    QElapsedTimer clock;
    clock.start();
    while (!showBars(n)) {
        if (clock.elapsed() > withinMs) {
            for (int i = 0; i < n; ++i)
                if (!m_hovers.at(i)->allowed(false))
                    return QStringLiteral("bar %1 refused for %2 ms: %3")
                        .arg(i)
                        .arg(clock.elapsed())
                        .arg(refusal(m_bars.at(i), m_anchors.at(i)));
            return QStringLiteral("refused, then allowed");
        }
        QTest::qWait(50);
    }
    return QString();
}

QVector<xcb_window_t> TestHoverBusyScreen::shownBars() const
{
    QVector<xcb_window_t> out;
    for (QWidget *bar : m_bars)
        if (bar->isVisible())
            out << xcb_window_t(bar->winId());
    return out;
}

// A program restacking 300 windows as fast as the X server takes them while
// nine bars show: the GUI thread is never held long, and the bars are where
// they belong (shown, directly above their owner) right after.
void TestHoverBusyScreen::restackingProgramBesideNineBars()
{
    // Once the window manager is done with the host (a compositing one may
    // show something of its own over it for a moment).
    const QString refused = barsRefused(9, kSettle);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    const QVector<xcb_window_t> bars = shownBars();
    QCOMPARE(bars.size(), 9);
    const xcb_window_t owner = xcb_window_t(m_host->winId());
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(bars.begin(), bars.end(), viewable), kSettle);
    QTRY_VERIFY_WITH_TIMEOUT(barsAboveTheirOwner(bars, owner).isEmpty(), kSettle);
    // At rest: the events of their showing read.
    QTest::qWait(300);

    Restacker other(300, testwm::outermost(owner));
    other.start();
    QTRY_VERIFY_WITH_TIMEOUT(other.ready.loadAcquire(), kSettle);
    LoopGaps gaps;
    const long waitedBefore = g_waited;
    gaps.start();
    // The event loop as the program's runs (QTest::qWait sleeps between its
    // looks at the events).
    QEventLoop busy;
    QTimer::singleShot(3000, &busy, &QEventLoop::quit);
    busy.exec();
    const qint64 longest = gaps.stop();
    const int restacks = other.restacks.loadAcquire();
    other.stop();
    other.wait();
    qInfo("%d restacks in 3 s; the GUI thread held %lld ms at most, waited for %ld replies", restacks, longest,
          g_waited - waitedBefore);
    QVERIFY2(restacks > 1000, qPrintable(QString::number(restacks)));
    QVERIFY2(longest <= kHoldMs, qPrintable(QStringLiteral("held %1 ms").arg(longest)));
    QCOMPARE(g_waited - waitedBefore, 0L);
    // Right after: all nine still shown, above their owner.
    QElapsedTimer after;
    after.start();
    QTRY_VERIFY_WITH_TIMEOUT(barsAboveTheirOwner(bars, owner).isEmpty(), 2000);
    QCOMPARE(shownBars(), bars);
    QVERIFY(std::all_of(bars.begin(), bars.end(), viewable));
    qInfo("back in order %lld ms after", after.elapsed());
}

// The X replies the GUI thread waits for: one bar shown, sixteen shown, and
// another program's window moved 20 times beside those sixteen. A change of
// another program's window costs none.
void TestHoverBusyScreen::repliesWaitedFor()
{
    const auto spin = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // By the clock, as the bars' showing is waited for.
    QElapsedTimer allowing;
    allowing.start();
    while (!m_hovers.first()->allowed(false) && allowing.elapsed() < kSettle)
        QTest::qWait(50);
    QVERIFY2(m_hovers.first()->allowed(false), qPrintable(refusal(m_bars.first(), m_anchors.first())));
    spin(100);
    long at = g_waited;
    QVERIFY(m_hovers.first()->show(false));
    spin(300);
    const long one = g_waited - at;
    m_bars.first()->hide();
    spin(300);
    at = g_waited;
    QVERIFY(showBars(16));
    spin(300);
    const long sixteen = g_waited - at;
    QTRY_VERIFY_WITH_TIMEOUT(barsAboveTheirOwner(shownBars(), xcb_window_t(m_host->winId())).isEmpty(), kSettle);

    // Another program's window (a dialog the window manager manages), beside
    // the host, moved by its program.
    xcb_connection_t *c = own();
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t other = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, screen->root, 1400, 300, 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c, other);
    xcb_flush(c);
    QTRY_VERIFY_WITH_TIMEOUT(viewable(other), kSettle);
    spin(300);
    at = g_waited;
    for (int i = 0; i < 20; ++i) {
        const uint32_t place[] = {uint32_t(1400 + 10 * (i % 2)), uint32_t(300 + i)};
        xcb_configure_window(c, other, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        xcb_flush(c);
        spin(30);
    }
    spin(300);
    const long moved = g_waited - at;
    xcb_destroy_window(c, other);
    xcb_flush(c);
    qInfo("replies waited for: one bar shown %ld, sixteen %ld, another program's window moved 20 times %ld", one,
          sixteen, moved);
    QVERIFY2(moved <= 20, qPrintable(QString::number(moved)));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    g_guiThread = QThread::currentThreadId();
    PlacedWindows::install();
    TestHoverBusyScreen test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hoverbusyscreen.moc"
