// Translucent windows of the host's modules on an X server without a
// compositing manager: where a window draws nothing solid (shadow, veil, the
// corners of a rounded card) what lies behind shows, never black, and what it
// draws solid shows; round the alarm's big picture it shows darkened by the veil. One program per
// group of modules (their classes share names); each finds the classes of its
// folders that ask for a translucent background and needs a row for each.

#include "opaquewindowcheck.h"
#include "opaquewindows.h"
#include "testskip.h"
#include "windowmanager.h"

#if defined(OPAQUE_ALARMS)
#include "alarmmsgbox.h"
#include "bigpicwgt.h"
#include "cuscalendarwnd.h"
#include "cussliderwnd.h"
#include "esctipwnd.h"
#include "getplancammidwnd.h"
#include "hintwnd.h"
#include "modaltipwnd.h"
#include "msgbox.h"
#include "orggrpwnd.h"
#include "screenwin.h"
#include "selcamfrmorgwnd.h"
#elif defined(OPAQUE_PLAYBACK)
#include "clddownwnd.h"
#include "splitwnd.h"
#include "transparentwnd.h"
#elif defined(OPAQUE_LIVEVIEW)
#include "changechanelnamewin.h"
#include "popmenu.h"
#include "selplanwnd.h"
#include "setplanwnd.h"
#include "transparentwnd.h"
#include "turningtipwnd.h"
#elif defined(OPAQUE_LAN)
#include "loadwin.h"
#include "netconfigwnd.h"
#elif defined(OPAQUE_HOST)
#include "msgbox.h"
#endif

#include <QApplication>
#include <QDir>
#include <QWindow>
#include <QPainter>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>

using opaquecheck::OpaqueWindowCheck;

namespace {

using Factory = std::function<QWidget *(QWidget *behind)>;

#if defined(OPAQUE_ALARMS)
const QStringList kDirs{"client/MainClient/alarms", "public/include"};

// A picture of the camera's aspect with detail up to its edges.
QPixmap alarmPicture()
{
    QPixmap picture(1280, 720);
    picture.fill(QColor(200, 120, 60));
    QPainter painter(&picture);
    painter.fillRect(0, 0, 640, 360, QColor(60, 90, 200));
    painter.fillRect(640, 360, 640, 360, QColor(230, 230, 230));
    return picture;
}

const std::map<QString, Factory> kWindows = {
    {"client/MainClient/alarms/views/bigpicwgt.cpp:BigPicWgt",
     [](QWidget *behind) {
         auto *viewer = new BigPicWgt(behind);
         viewer->SetPixmap(alarmPicture());
         viewer->setGeometry(100, 80, 1366, 768);
         return viewer;
     }},
    {"client/MainClient/alarms/views/alarmmsgbox.cpp:CMsgBox",
     [](QWidget *behind) { return new alertdesk::CMsgBox(behind, 1, 1, QStringLiteral("确定删除这条报警吗？")); }},
    {"client/MainClient/alarms/views/cuscalendarwnd.cpp:CusCalendarWnd",
     [](QWidget *behind) { return new CusCalendarWnd(behind); }},
    {"client/MainClient/alarms/views/screenwin.cpp:ScreenWin", [](QWidget *behind) { return new ScreenWin(behind); }},
    // Translucent only where something composites it: here the strip inside its clip's frame.
    {"client/MainClient/alarms/module/cussliderwnd.cpp:CusSliderWnd",
     [](QWidget *behind) { return new CusSliderWnd(nullptr, behind); }},
    {"public/include/orgtree/msgbox.cpp:CMsgBox",
     [](QWidget *behind) { return new CMsgBox(behind, 1, 1, QStringLiteral("确定删除该分组吗？"), QString()); }},
    {"public/include/orgtree/modaltipwnd.cpp:CModalTipWnd",
     [](QWidget *behind) { return new CModalTipWnd(behind, 1, QStringLiteral("设备已离线")); }},
    {"public/include/orgtree/esctipwnd.cpp:CEscTipWnd", [](QWidget *behind) { return new CEscTipWnd(behind); }},
    {"public/include/orgtree/hintwnd.cpp:HintWnd",
     [](QWidget *behind) { return new HintWnd(QStringLiteral("暂无录像"), 244, 32, 0, 0, 0, behind); }},
    {"public/include/orgtree/orggrpwnd.cpp:OrgGrpWnd", [](QWidget *behind) { return new OrgGrpWnd(behind); }},
    {"public/include/camselect/selcamfrmorgwnd.cpp:SelCamFrmOrgWnd",
     [](QWidget *behind) { return new SelCamFrmOrgWnd(behind); }},
    {"public/include/camselect/getplancammidwnd.cpp:GetPlanCamMidWnd",
     [](QWidget *behind) { return new GetPlanCamMidWnd(behind); }},
};
#elif defined(OPAQUE_PLAYBACK)
const QStringList kDirs{"client/MainClient/playback"};
const std::map<QString, Factory> kWindows = {
    {"client/MainClient/playback/module/splitwnd.cpp:CSplitWnd",
     [](QWidget *behind) { return new CSplitWnd(behind, nullptr); }},
    {"client/MainClient/playback/download/clddownwnd.cpp:CldDownWnd",
     [](QWidget *behind) { return new CldDownWnd(behind); }},
    {"client/MainClient/playback/player/transparentwnd.cpp:CTransParentWnd",
     [](QWidget *behind) { return new CTransParentWnd(nullptr, behind); }},
};
#elif defined(OPAQUE_LIVEVIEW)
const QStringList kDirs{"client/MainClient/liveview"};
const std::map<QString, Factory> kWindows = {
    {"client/MainClient/liveview/player/changechanelnamewin.cpp:ChangeChanelNameWin",
     [](QWidget *behind) { return new ChangeChanelNameWin(behind); }},
    {"client/MainClient/liveview/player/popmenu.cpp:PopMenu", [](QWidget *behind) { return new PopMenu(behind); }},
    {"client/MainClient/liveview/player/transparentwnd.cpp:CTransParentWnd",
     [](QWidget *behind) {
         auto *bar = new CTransParentWnd(nullptr, behind);
         bar->resize(640, 360);
         return bar;
     }},
    {"client/MainClient/liveview/tours/setplanwnd.cpp:SetPlanWnd",
     [](QWidget *behind) { return new SetPlanWnd(behind); }},
    {"client/MainClient/liveview/tours/selplanwnd.cpp:SelPlanWnd",
     [](QWidget *behind) { return new SelPlanWnd(behind); }},
    {"client/MainClient/liveview/tours/turningtipwnd.cpp:CTurningTipWnd",
     [](QWidget *) { return new CTurningTipWnd(nullptr); }},
};
#elif defined(OPAQUE_LAN)
const QStringList kDirs{"client/MainClient/landevices"};
const std::map<QString, Factory> kWindows = {
    {"client/MainClient/landevices/loadwin.cpp:LoadWin", [](QWidget *behind) { return new LoadWin(behind); }},
    {"client/MainClient/landevices/netconfigwnd.cpp:CNetConfigWnd",
     [](QWidget *behind) { return new CNetConfigWnd(behind, nullptr); }},
};
#elif defined(OPAQUE_HOST)
const QStringList kDirs{"client/MainClient/host"};
const std::map<QString, Factory> kWindows = {
    {"client/MainClient/host/msgbox.cpp:CMsgBox",
     [](QWidget *behind) { return new CMsgBox(behind, 1, 1, QStringLiteral("确定退出吗？"), false); }},
};
#endif

// Windows that veil all they cover (the big picture over the alarm page, the
// download dialog over the playback page): what is behind shows darkened by
// the veil, not black and not bare.
const QStringList kVeiled{"client/MainClient/alarms/views/bigpicwgt.cpp:BigPicWgt",
                          "client/MainClient/playback/download/clddownwnd.cpp:CldDownWnd"};

} // namespace

class TestHostOpaque : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTranslucentClassHasARow();
    void behindShowsWhereNothingSolidIsDrawn_data();
    void behindShowsWhereNothingSolidIsDrawn();
#if defined(OPAQUE_ALARMS)
    void veilOverAPageThatHasJustMoved();
#endif

private:
    OpaqueWindowCheck m_check;
};

void TestHostOpaque::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    if (QX11Info::isCompositingManagerRunning())
        QSKIP("a compositing manager runs: shadows are composited");
    OpaqueWindows::install();
    // Once on bare X, once under a window manager (TAVLO_TEST_WM).
    QCOMPARE(testwm::ready(), testwm::wanted());
    QVERIFY(m_check.showBackdrop());
}

void TestHostOpaque::everyTranslucentClassHasARow()
{
    const QStringList found = opaquecheck::translucentWindowClasses(kDirs);
    QVERIFY(!found.isEmpty());
    for (const QString &cls : found)
        QVERIFY2(kWindows.count(cls), qPrintable(cls + " asks for a translucent background and has no row"));
    for (const auto &row : kWindows)
        QVERIFY2(found.contains(row.first), qPrintable(row.first + " no longer asks for a translucent background"));
}

void TestHostOpaque::behindShowsWhereNothingSolidIsDrawn_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : kWindows)
        QTest::newRow(qPrintable(row.first.section('/', -1))) << row.first;
}

void TestHostOpaque::behindShowsWhereNothingSolidIsDrawn()
{
    QFETCH(QString, cls);
    // Deleted on every way out, so that no window of a failed row stays over the next.
    std::unique_ptr<QWidget> window(kWindows.at(cls)(m_check.backdrop()));
    QVERIFY(window);
    if (!window->isWindow())
        return; // a child widget: composited by Qt itself
    if (window->pos().isNull())
        window->move(300, 200);
    // A window that shows without taking the keyboard is stacked by a window
    // manager under the active window unless it belongs to it: in the program
    // it is the live view's, here the backdrop's.
    if (window->testAttribute(Qt::WA_ShowWithoutActivating)) {
        window->winId();
        window->windowHandle()->setTransientParent(m_check.backdrop()->windowHandle());
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString why = m_check.waitShownRight(window.get(), kVeiled.contains(cls));
    // What the screen shows, for a look by eye.
    const QRect r = testwm::onScreen(window.get());
    QDir().mkpath(tavloTestDir() + "/artifacts");
    QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(tavloTestDir() + "/artifacts/host_opaque_" + QString(cls).replace('/', '_').replace(':', '_') + (testwm::wanted() ? "_wm" : "") + ".png");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    if (kVeiled.contains(cls)) {
        // Shown again elsewhere: the copy is taken anew.
        const QRect was = testwm::onScreen(window.get());
        window->hide();
        // Once the backdrop has painted where the window was.
        QTRY_VERIFY(QGuiApplication::primaryScreen()
                        ->grabWindow(0, was.x(), was.y(), was.width(), was.height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32)
                        .pixel(was.width() / 2, was.height() / 2)
                    == m_check.behind.rgb());
        window->move(window->pos() + QPoint(40, 30));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString again = m_check.waitShownRight(window.get(), true);
        QVERIFY2(again.isEmpty(), qPrintable("shown again: " + again));
    }
}

#if defined(OPAQUE_ALARMS)
namespace {

// A page of two halves: red on the left, green on the right.
class HalvesPage : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::green);
    }
};

// Along a row of the screen: where a darkened red turns into a darkened
// green (-1: not one red run then one green run).
int RedToGreenAt(const QImage &shown, int y)
{
    int turn = -1;
    bool green = false;
    for (int x = 0; x < shown.width(); ++x) {
        const QRgb p = shown.pixel(x, y);
        const bool red = qRed(p) > 40 && qGreen(p) < 15 && qBlue(p) < 15;
        const bool isGreen = qGreen(p) > 40 && qRed(p) < 15 && qBlue(p) < 15;
        if (!red && !isGreen)
            return -1;
        if (isGreen && !green) {
            if (x == 0)
                return -1;
            green = true;
            turn = x;
        } else if (red && green) {
            return -1;
        }
    }
    return green ? turn : -1;
}

} // namespace

// The big picture over a page of ours that has only just moved (the host
// going back to its place): the veil darkens that page as it now is, drawn
// from its widgets, not a copy of the screen that still has the page where
// it was; also at a scale of 2 (the _2x run), at the screen's pixels.
void TestHostOpaque::veilOverAPageThatHasJustMoved()
{
    HalvesPage page;
    page.setWindowFlags(Qt::FramelessWindowHint);
    page.setGeometry(40, 40, 400, 240);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const qreal ratio = page.devicePixelRatioF();
    for (int round = 0; round < 3; ++round) {
        // Moved by another program (as the launcher moves the host): this
        // one hears of it only later, and opens the viewer where the page
        // was as far as it knows.
        const QPoint to = (QPointF(page.pos() + QPoint(60, 30)) * ratio).toPoint();
        const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y())};
        xcb_configure_window(QX11Info::connection(), xcb_window_t(page.winId()),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        free(xcb_get_input_focus_reply(QX11Info::connection(), xcb_get_input_focus(QX11Info::connection()), nullptr));
        BigPicWgt viewer(&page);
        // The size of the page, however small (the screen at a scale of 2).
        for (QWidget *part : viewer.findChildren<QWidget *>())
            if (part->minimumWidth() > 100)
                part->setMinimumSize(0, 0);
        viewer.resize(page.size());
        viewer.move(page.mapToGlobal(QPoint()));
        viewer.setProperty(OpaqueWindows::kVeilSourceProperty, QVariant::fromValue<QObject *>(&page));
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QTRY_COMPARE(testwm::onScreen(&page).topLeft(), to);
        // Along the veil's top band (nothing of the viewer's own is drawn
        // there), in the X server's pixels.
        const auto turn = [&viewer, ratio] {
            const QRect r = testwm::onScreen(&viewer);
            const QImage shown = QGuiApplication::primaryScreen()
                                     ->grabWindow(0, qRound(r.x() / ratio), qRound(r.y() / ratio),
                                                  qRound(r.width() / ratio), qRound(r.height() / ratio))
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            return shown.isNull() ? -2 : RedToGreenAt(shown, qRound(4 * ratio));
        };
        const int middle = qRound(page.width() / 2 * ratio);
        QTRY_COMPARE_WITH_TIMEOUT(turn(), middle, 10000);
        // Still so a moment later (not only while a paint was under way).
        QTest::qWait(200);
        QCOMPARE(turn(), middle);
    }
}
#endif

QTEST_MAIN(TestHostOpaque)
#include "tst_host_opaque.moc"
