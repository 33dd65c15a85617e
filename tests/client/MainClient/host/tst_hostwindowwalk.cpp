// The host's windows of their own under a window manager, with the host's
// window embedded in the launcher's as the launcher embeds it, after the
// launcher's window was moved: each opens where its owner places it, read
// from the X server (not from Qt's idea of the embedded window's place, which
// a move of the launcher does not reach), and shows above the launcher's
// window in the window manager's stacking. Every window class of the host's
// sources needs a row. Host and launcher share this process here, and with
// it one connection to the X server: the host's idea of its place may follow
// a move of the launcher by that path, so the places guard the placing code
// more than the launcher's telling of the host's place.

#include "hostwindowwalk.h"
#include "livewall.h"
#include "recallview.h"
#include "testskip.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

namespace {

using hostwalk::byClass;
using hostwalk::Shown;
using hostwalk::shownWindow;

// A camera of the demo company.
CAMERA_INFORMATION demoCamera()
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "F31640555";
    cam.channelNo = 1;
    cam.id = 18;
    cam.orgId = 1212;
    cam.srcType = 1;
    cam.status = 1;
    cam.channelName = "cam-F31640555";
    return cam;
}

using Show = std::function<Shown(MainClient *host)>;

// A camera of the demo company played in the live view's first window, with
// its tool bar shown as the mouse over the window shows it; the tool bar.
QWidget *shownToolBar(CLiveWall *live)
{
    emit live->WhichPlayWndClickedSig(std::string(), -1, 0, true);
    live->OnDevItemDbClicked(QVariant::fromValue(demoCamera()), -1);
    QWidget *bar = nullptr;
    QTest::qWaitFor(
        [&] {
            for (QWidget *wnd : live->findChildren<QWidget *>(QStringLiteral("Wnd"))) {
                if (qstrcmp(wnd->metaObject()->className(), "CChildWndPlay") != 0 || !wnd->isVisible())
                    continue;
                QEvent enter(QEvent::Enter);
                QCoreApplication::sendEvent(wnd, &enter);
                bar = byClass(wnd, "CTransParentWnd");
                if (bar && bar->isVisible())
                    return true;
            }
            return false;
        },
        30000);
    return bar && bar->isVisible() ? bar : nullptr;
}

// The live view's dialogs: centred over the play windows' area, as if the
// resource panel were beside it.
Shown overPlayArea(CLiveWall *live, const char *cls)
{
    QWidget *window = shownWindow(cls);
    const QWidget *area = live->findChild<QWidget *>(QStringLiteral("widget_3"));
    const QWidget *panel = byClass(live, "COrgCamWnd");
    if (!window || !area || !panel)
        return Shown();
    const QPoint at(panel->width() + area->width() / 2 - window->width() / 2, area->height() / 2 - window->height() / 2);
    return Shown{window, QRect(windowwalk::screenPos(live, at), window->size())};
}

const std::map<QString, Show> &rows()
{
    static const std::map<QString, Show> table = {
        {"client/MainClient/liveview/module/screennamedialog.cpp:ScreenNameDialog",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             host->LiveView()->OnModifyScreenName(QStringLiteral("我的屏幕"), nullptr);
             return overPlayArea(host->LiveView(), "ScreenNameDialog");
         }},
        {"client/MainClient/liveview/module/delscreendialog.cpp:DelScreenDialog",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             host->LiveView()->OnDelScreenSelBtn(nullptr);
             return overPlayArea(host->LiveView(), "DelScreenDialog");
         }},
        {"client/MainClient/liveview/player/showcamerainfo.cpp:ShowCameraInfo",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             host->LiveView()->onShowCameraInfo(0, demoCamera());
             return overPlayArea(host->LiveView(), "ShowCameraInfo");
         }},
        // Embedded in the launcher's window: it knows its place on the
        // screen, from which every window below is placed.
        {"client/MainClient/host/mainclient.cpp:MainClient",
         [](MainClient *host) {
             return Shown{host, QRect(host->mapToGlobal(QPoint(0, 0)), host->size()), true};
         }},
        // The tour chooser covers the live view and reaches 70 pixels over
        // the resource panel's column.
        {"client/MainClient/liveview/tours/selplanwnd.cpp:SelPlanWnd",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             QPushButton *tour = nullptr;
             QTest::qWaitFor(
                 [&] {
                     for (QPushButton *b : live->findChildren<QPushButton *>(QStringLiteral("turningBtn")))
                         if (b->isVisible())
                             tour = b;
                     return tour != nullptr;
                 },
                 15000);
             if (!tour)
                 return Shown();
             tour->click();
             return Shown{shownWindow("SelPlanWnd"), QRect(windowwalk::screenPos(live) - QPoint(70, 0),
                                                           QSize(live->width() + 71, live->height() + 2))};
         }},
        // The day chooser of a pane, centred over the panes.
        {"client/MainClient/playback/module/calendarwnd.cpp:CCalendarWnd",
         [](MainClient *host) {
             host->OnPlayBackBtnClicked();
             CRecallView *playback = host->PlaybackModule();
             playback->OnDevItemDbClicked(QVariant::fromValue(demoCamera()), 0);
             QWidget *calendar = byClass(playback, "CCalendarWnd");
             QTest::qWaitFor([calendar] { return calendar->isVisible(); }, 5000);
             const QWidget *area = playback->findChild<QWidget *>(QStringLiteral("videoarea_widget"));
             const QPoint at((area->width() - calendar->width()) / 2, (area->height() - calendar->height()) / 2);
             return Shown{calendar, QRect(windowwalk::screenPos(area, at), calendar->size())};
         }},
        // The chooser of the pane grid, above and left of its button.
        {"client/MainClient/playback/module/splitwnd.cpp:CSplitWnd",
         [](MainClient *host) {
             host->OnPlayBackBtnClicked();
             CRecallView *playback = host->PlaybackModule();
             auto *button = playback->findChild<QAbstractButton *>(QStringLiteral("splitwindow_btn"));
             button->click();
             const QWidget *bar = playback->findChild<QWidget *>(QStringLiteral("palyCtrlWgt"));
             return Shown{byClass(playback, "CSplitWnd"),
                          QRect(windowwalk::screenPos(bar, button->pos()) - QPoint(69, 110), QSize())};
         }},
        // The cloud download dialog covers the playback page and reaches 70
        // pixels over the resource panel's column.
        {"client/MainClient/playback/download/clddownwnd.cpp:CldDownWnd",
         [](MainClient *host) {
             host->OnPlayBackBtnClicked();
             CRecallView *playback = host->PlaybackModule();
             playback->findChild<QAbstractButton *>(QStringLiteral("dwnCldVidBtn"))->click();
             return Shown{shownWindow("CldDownWnd"), QRect(windowwalk::screenPos(playback) - QPoint(70, 0),
                                                           QSize(playback->width() + 71, playback->height() + 2))};
         }},
        // Beside the resource panel, at the live view's top.
        {"public/include/orgtree/orggrpwnd.cpp:OrgGrpWnd",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             auto *expand = live ? live->findChild<QCheckBox *>(QStringLiteral("expChkBx")) : nullptr;
             if (!expand)
                 return Shown();
             // The panel hands its drop-down to the live view a little after it is made.
             QWidget *dropDown = nullptr;
             QTest::qWaitFor(
                 [&] {
                     for (QWidget *w : live->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                         if (qstrcmp(w->metaObject()->className(), "OrgGrpWnd") == 0)
                             dropDown = w;
                     return dropDown != nullptr;
                 },
                 5000);
             expand->click();
             const QWidget *panel = live->findChild<QWidget *>(QStringLiteral("leftwidget"));
             if (!dropDown || !panel)
                 return Shown();
             return Shown{dropDown, QRect(windowwalk::screenPos(live, QPoint(panel->width(), 0)), dropDown->size()),
                          false, [dropDown] {
                              // Its close button, as the user closes it.
                              if (auto *close = dropDown->findChild<QAbstractButton *>(QStringLiteral("clsBtn")))
                                  close->click();
                          }};
         }},
        // Over the video of its play window, as large.
        {"client/MainClient/liveview/player/transparentwnd.cpp:CTransParentWnd",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             QWidget *bar = shownToolBar(host->LiveView());
             if (!bar)
                 return Shown();
             const QWidget *wnd = bar->parentWidget();
             const QWidget *video = wnd->findChild<QWidget *>(QStringLiteral("widget"));
             return Shown{bar, QRect(windowwalk::screenPos(wnd), video->size())};
         }},
    };
    return table;
}

// Windows this walk does not show yet, with what showing them needs; each
// still needs an entry here, so that a new window class cannot slip through.
const std::map<QString, const char *> &notWalked()
{
    static const std::map<QString, const char *> table = {
        {"client/MainClient/alarms/module/cussliderwnd.cpp:CusSliderWnd", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/alarms/views/alarmmsgbox.cpp:CMsgBox", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/alarms/views/alarmmsgwnd.cpp:CAlarmMsgWnd", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/alarms/views/bigpicwgt.cpp:BigPicWgt", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/alarms/views/cuscalendarwnd.cpp:CusCalendarWnd", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/alarms/views/screenwin.cpp:ScreenWin", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/host/msgbox.cpp:CMsgBox", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/landevices/loadwin.cpp:LoadWin", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/landevices/netconfigwnd.cpp:CNetConfigWnd", "walked in tst_hostwindowwalk_alarms"},
        {"client/MainClient/liveview/module/screentips.cpp:ScreenTips", "the custom screens at their limit"},
        {"client/MainClient/liveview/player/changechanelnamewin.cpp:ChangeChanelNameWin",
         "the member's rename permission"},
        {"client/MainClient/liveview/player/popmenu.cpp:PopMenu", "a tour plan's row"},
        {"client/MainClient/liveview/tours/setplanwnd.cpp:SetPlanWnd", "the tour plan editor opened from the chooser"},
        {"client/MainClient/liveview/tours/setroundtourmode.cpp:SetRoundTourMode", "the tour mode chooser"},
        {"client/MainClient/liveview/tours/turningtipwnd.cpp:CTurningTipWnd", "the first-use tour tip"},
        {"client/MainClient/playback/player/transparentwnd.cpp:CTransParentWnd", "a recording playing back"},
        {"public/include/camselect/getplancammidwnd.cpp:GetPlanCamMidWnd", "the camera picker's wait"},
        {"public/include/camselect/selcamfrmorgwnd.cpp:SelCamFrmOrgWnd", "the camera picker"},
        {"public/include/orgtree/esctipwnd.cpp:CEscTipWnd", "full screen"},
        {"public/include/orgtree/hintwnd.cpp:HintWnd", "a day without recordings"},
        {"public/include/orgtree/modaltipwnd.cpp:CModalTipWnd", "an offline camera opened"},
        {"public/include/orgtree/msgbox.cpp:CMsgBox", "a group to delete"},
        {"public/include/orgtree/passwdinputwnd.cpp:CPasswdInputWnd", "an encrypted camera"},
    };
    return table;
}

} // namespace

class TestHostWindowWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowClassHasARow();
    void placedByItsOwnerAboveTheMainWindow_data();
    void placedByItsOwnerAboveTheMainWindow();

private:
    hostwalk::Embedding m_walk;
};

void TestHostWindowWalk::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestHostWindowWalk::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalk::everyWindowClassHasARow()
{
    const QStringList found = windowwalk::windowClasses({"client/MainClient", "public/include"});
    QVERIFY(!found.isEmpty());
    const QString gaps = windowwalk::tableGaps(found, rows(), notWalked());
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
}

void TestHostWindowWalk::placedByItsOwnerAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : rows())
        QTest::newRow(qPrintable(row.first.section(':', 1))) << row.first;
}

void TestHostWindowWalk::placedByItsOwnerAboveTheMainWindow()
{
    QFETCH(QString, cls);
    const QString why = m_walk.verdict(rows().at(cls)(m_walk.host()));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalk test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk.moc"
