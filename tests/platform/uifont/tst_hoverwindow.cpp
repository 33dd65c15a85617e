// A hover window over its anchor on a real X server, at the scale the run
// gives (QT_SCALE_FACTOR) and under the window manager it gives
// (TAVLO_TEST_WM): the pointer is placed in the X server's own pixels, and
// what is on the screen is read back from the server.

#include "hoverwindow.h"
#include "testskip.h"
#include "windowmanager.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// How long the X server and the window manager may take on a busy machine.
const int kSettle = 20000;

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

// The window's outermost window below the root: the window manager's frame
// where it has one.
xcb_window_t outermost(xcb_window_t window)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    xcb_window_t at = window;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        const xcb_window_t parent = tree ? tree->parent : root;
        free(tree);
        if (parent == root)
            break;
        at = parent;
    }
    return at;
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
    void undecoratedWherePutAndOffTheTaskBar();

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
    return QTest::qWaitFor(
        [host] {
            xcb_connection_t *c = QX11Info::connection();
            xcb_translate_coordinates_reply_t *moved = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, xcb_window_t(host->winId()), xcb_window_t(QX11Info::appRootWindow()), 0, 0),
                nullptr);
            const bool same = moved && QPoint(moved->dst_x, moved->dst_y) == inServerPixels(host->geometry().topLeft());
            free(moved);
            return same && viewable(host);
        },
        kSettle);
}

void TestHoverWindow::init()
{
    QVERIFY(pointerTo(QPoint(5, 5)));
    // A window with a margin around its anchor; the hover window a bar over
    // the anchor's lower part, as the live view's tool bar lies.
    m_host.reset(new QWidget(nullptr, Qt::Window));
    m_host->setGeometry(200, 150, 800, 500);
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
    m_host.reset();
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
    QCOMPARE(m_hover->underPointer(), onAnchor);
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
    QVERIFY(m_hover->show());
    QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
    Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (!takesInput)
        flags |= Qt::WindowTransparentForInput;
    QWidget notice(m_host.get(), flags);
    notice.setAttribute(Qt::WA_ShowWithoutActivating);
    notice.setGeometry(QRect(QCursor::pos() - QPoint(120, 28), QSize(240, 56)));
    notice.show();
    QTRY_VERIFY_WITH_TIMEOUT(viewable(&notice), kSettle);
    if (takesInput) {
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(m_bar), kSettle);
        QVERIFY(!m_hover->underPointer());
        QVERIFY(!m_hover->show());
    } else {
        QVERIFY(m_bar->isVisible());
        QVERIFY(m_hover->underPointer());
        QVERIFY(m_hover->show());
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
    QVERIFY(m_hover->show());
    QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
    if (pointerLeft) {
        QVERIFY(pointerTo(m_host->geometry().topLeft() + QPoint(10, 10)));
        // The leave reached the anchor and was looked at.
        QTRY_VERIFY_WITH_TIMEOUT(!m_anchor->underMouse(), kSettle);
        QTest::qWait(100);
    }
    QVERIFY(m_bar->isVisible());
    QWidget over(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    over.setGeometry(m_bar->geometry().adjusted(20, -10, -20, 10));
    over.show();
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
    over.setGeometry(QRect(m_bar->geometry().topLeft() + QPoint(10, -5), QSize(150, 50)));
    over.show();
    QTRY_VERIFY_WITH_TIMEOUT(viewable(&over), kSettle);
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

// Put somewhere and shown: no frame of the window manager's around it, at
// the very place, listed by neither the task bar nor the pager; again after
// it was hidden and shown once more (a window manager drops the state of a
// withdrawn window).
void TestHoverWindow::undecoratedWherePutAndOffTheTaskBar()
{
    const QRect place(anchorAt(0.1, 0.5), QSize(300, 40));
    m_bar->setGeometry(place);
    const xcb_window_t id = xcb_window_t(m_bar->winId());
    for (int round = 0; round < 2; ++round) {
        QVERIFY(m_hover->show(false));
        QTRY_VERIFY_WITH_TIMEOUT(viewable(m_bar), kSettle);
        if (testwm::wanted())
            QTRY_VERIFY_WITH_TIMEOUT(testwm::stacking().contains(id), kSettle);
        const QPoint size = inServerPixels(QPoint(place.width(), place.height()));
        const QRect expected(inServerPixels(place.topLeft()), QSize(size.x(), size.y()));
        QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(id), expected, kSettle);
        QCOMPARE(testwm::onScreen(outermost(id)), testwm::onScreen(id));
        const QStringList state = testwm::atomNames(id, "_NET_WM_STATE");
        QVERIFY2(state.contains("_NET_WM_STATE_SKIP_TASKBAR") && state.contains("_NET_WM_STATE_SKIP_PAGER"),
                 qPrintable(state.join(' ')));
        QCOMPARE(testwm::atomNames(id, "_NET_WM_WINDOW_TYPE").value(0), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
        m_bar->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(m_bar), kSettle);
        if (testwm::wanted())
            QTRY_VERIFY_WITH_TIMEOUT(!testwm::stacking().contains(id), kSettle);
    }
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHoverWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hoverwindow.moc"
