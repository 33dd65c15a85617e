// The main window's shade under a window manager (openbox), where translucent
// windows are composited (here as if they were): after the window manager
// moves or resizes the main window on another program's request, as
// `xdotool windowmove` asks it, the shade lies 10 pixels around it on the
// screen, read from the X server.

#include "mainframetestsupport.h"

#include "bgshadowwnd.h"
#include "opaquewindows.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QElapsedTimer>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace mfwin;

namespace {

// What another program asks of the window manager for a client's window: a
// configure request of the client's own window, which the window manager
// carries out on its frame.
void askWindowManager(QWidget *window, const QRect &to)
{
    xcb_connection_t *c = QX11Info::connection();
    const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y()), uint32_t(to.width()), uint32_t(to.height())};
    xcb_configure_window(c, xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

} // namespace

class TestMfShadeWm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsTheWindowManager_data();
    void followsTheWindowManager();
    void settlesAfterOneRestack();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfShadeWm::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY(testwm::ready());
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    OpaqueWindows::setCompositedOverride(1);
    m_win.reset(new Window);
    QVERIFY(m_win->open(false));
    QVERIFY(QTest::qWaitForWindowExposed(m_win->frame.get()));
}

void TestMfShadeWm::cleanupTestCase()
{
    m_win.reset();
    OpaqueWindows::setCompositedOverride(-1);
}

void TestMfShadeWm::followsTheWindowManager_data()
{
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QSize>("grow");
    QTest::newRow("moved") << QPoint(130, 70) << QSize(0, 0);
    QTest::newRow("moved back") << QPoint(-60, -40) << QSize(0, 0);
    QTest::newRow("moved and made larger") << QPoint(20, 10) << QSize(40, 30);
}

void TestMfShadeWm::followsTheWindowManager()
{
    QFETCH(QPoint, by);
    QFETCH(QSize, grow);
    MainFrame *frame = m_win->frame.get();
    frame->showBkShadAndChgPos();
    auto *shade = frame->findChild<CBgShadowWnd *>();
    QVERIFY(shade);
    QTRY_VERIFY(shade->isVisible());
    const QRect before = testwm::onScreen(frame);
    QTRY_COMPARE(testwm::onScreen(shade), testwm::onScreen(frame).adjusted(-10, -10, 10, 10));

    const QRect to(before.topLeft() + by, before.size() + grow);
    askWindowManager(frame, to);
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(frame), to, 5000);
    // The shade's window follows.
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(shade), to.adjusted(-10, -10, 10, 10), 5000);
}

// Shown and after a click on the main window, the shade is restacked under
// it once and then left: a window manager that keeps a window above the one
// it belongs to (mutter) moved it back above at each restack, and the shade
// restacked itself on every configure of its own, over a hundred times a
// second. Its configures are counted for a second on a connection of the
// test's own.
void TestMfShadeWm::settlesAfterOneRestack()
{
    MainFrame *frame = m_win->frame.get();
    frame->showBkShadAndChgPos();
    auto *shade = frame->findChild<CBgShadowWnd *>();
    QVERIFY(shade);
    QTRY_VERIFY(shade->isVisible());
    xcb_connection_t *watch = xcb_connect(nullptr, nullptr);
    QVERIFY(watch && !xcb_connection_has_error(watch));
    const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(watch, xcb_window_t(shade->winId()), XCB_CW_EVENT_MASK, mask);
    xcb_flush(watch);
    frame->raise();
    frame->activateWindow();
    QTest::qWait(300);
    while (xcb_generic_event_t *e = xcb_poll_for_event(watch))
        free(e);
    int configures = 0;
    QElapsedTimer second;
    second.start();
    while (second.elapsed() < 1000) {
        QTest::qWait(20);
        while (xcb_generic_event_t *e = xcb_poll_for_event(watch)) {
            configures += (e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY;
            free(e);
        }
    }
    xcb_disconnect(watch);
    QVERIFY2(configures <= 2, qPrintable(QStringLiteral("%1 configures of the shade in a second").arg(configures)));
}

QTEST_MAIN(TestMfShadeWm)
#include "tst_mf_shadewm.moc"
