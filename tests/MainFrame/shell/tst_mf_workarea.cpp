// The main window and its screen's work area under a window manager
// (openbox), read back from the X server: on a screen smaller than its
// normal size (a scale set twice: a 4K screen at 4) it opens within the work
// area, maximises to fill it and comes back within it; at a scale of 2 with
// a panel whose edge falls on half a pixel of Qt's (27 pixels of the X
// server's), the maximised window ends above the panel, not under it.

#include "mainframetestsupport.h"

#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QScreen>
#include <QSignalSpy>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace mfwin;

namespace {

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A panel along the bottom of the screen, as a desktop's: a dock window
// that keeps the height from the window managers' work area.
xcb_window_t showBottomPanel(int height)
{
    xcb_connection_t *c = QX11Info::connection();
    const QRect screen = testwm::onScreen(xcb_window_t(QX11Info::appRootWindow()));
    const xcb_window_t panel = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, xcb_window_t(QX11Info::appRootWindow()), 0,
                      int16_t(screen.height() - height), uint16_t(screen.width()), uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t dock = testwm::atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, testwm::atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    const uint32_t strut[] = {0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, 0, uint32_t(screen.width() - 1)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, testwm::atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, testwm::atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    xcb_map_window(c, panel);
    xcb_flush(c);
    return panel;
}

} // namespace

class TestMfWorkArea : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void withinTheWorkArea();
    void maximisedAboveAPanelAtHalfAPixel();

private:
    QAbstractButton *maxButton() const { return m_win->frame->findChild<QAbstractButton *>("maxbtn"); }
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfWorkArea::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY2(testwm::ready(), "no window manager runs (TAVLO_TEST_WM=openbox through ownxserver.sh)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
}

void TestMfWorkArea::cleanup()
{
    m_win.reset();
}

void TestMfWorkArea::withinTheWorkArea()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.width() < 1366 && area.height() < 768,
             qPrintable("the screen is to be smaller than the window (QT_SCALE_FACTOR=4 on 4K): " + rectText(area)));
    m_win.reset(new Window);
    QVERIFY(m_win->open(false));
    MainFrame *frame = m_win->frame.get();
    frame->centreOnScreen();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    const QRect inServer = windowwalk::serverPixels(area, frame);
    auto within = [&] { return inServer.contains(testwm::onScreen(frame)); };
    QTRY_VERIFY2(within(), qPrintable(rectText(testwm::onScreen(frame)) + " off " + rectText(inServer)));
    QCOMPARE(frame->size(), area.size());

    maxButton()->click();
    QTRY_COMPARE(testwm::onScreen(frame), inServer);
    maxButton()->click();
    QTRY_VERIFY(!maxButton()->isChecked());
    QTRY_VERIFY2(within(), qPrintable(rectText(testwm::onScreen(frame)) + " off " + rectText(inServer)));
}

void TestMfWorkArea::maximisedAboveAPanelAtHalfAPixel()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY2(screen->devicePixelRatio() == 2.0, "to run at a scale of 2 (QT_SCALE_FACTOR=2)");
    const QRect before = screen->availableGeometry();
    QSignalSpy changed(screen, &QScreen::availableGeometryChanged);
    const xcb_window_t panel = showBottomPanel(27);
    const int serverBottom = testwm::onScreen(xcb_window_t(QX11Info::appRootWindow())).height() - 27;
    QTRY_VERIFY_WITH_TIMEOUT(screen->availableGeometry() != before, 10000);

    m_win.reset(new Window);
    QVERIFY(m_win->open(false));
    MainFrame *frame = m_win->frame.get();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    maxButton()->click();
    // Its last row right above the panel: half of Qt's pixel short of it at
    // most, never one row under it.
    QTRY_COMPARE(testwm::onScreen(frame).bottom() + 1, serverBottom - 1);
    QCOMPARE(testwm::onScreen(frame).width(), testwm::onScreen(xcb_window_t(QX11Info::appRootWindow())).width());
    xcb_destroy_window(QX11Info::connection(), panel);
    xcb_flush(QX11Info::connection());
}

QTEST_MAIN(TestMfWorkArea)
#include "tst_mf_workarea.moc"
