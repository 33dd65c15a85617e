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

#include "hostwalkactions.h"
#include "hostwindowwalk.h"
#include "livewall.h"
#include "recallview.h"
#include "resourcerecords.h"
#include "testskip.h"
#include "waited.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QPushButton>
#include <QStackedWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>

namespace {

using hostwalk::byClass;
using hostwalk::button;
using hostwalk::clickChild;
using hostwalk::closeInTurn;
using hostwalk::demoCamera;
using hostwalk::managed;
using hostwalk::shownChooser;
using hostwalk::Shown;
using hostwalk::shownWindow;

using Show = std::function<Shown(MainClient *host)>;

// A camera of the demo company played in the live view's first window, with
// its tool bar shown as the mouse over the window shows it; the tool bar.
QWidget *shownToolBar(CLiveWall *live)
{
    emit live->WhichPlayWndClickedSig(std::string(), -1, 0, true);
    live->OnDevItemDbClicked(QVariant::fromValue(demoCamera()), -1);
    QWidget *bar = nullptr;
    // One not found is given as none, which the row names.
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *wnd : live->findChildren<QWidget *>(QStringLiteral("Wnd"))) {
                if (qstrcmp(wnd->metaObject()->className(), "CChildWndPlay") != 0 || !wnd->isVisible())
                    continue;
                // The pointer on the window once it plays: the bar shows
                // only there.
                bar = byClass(wnd, "CTransParentWnd");
                if (!bar)
                    continue;
                const QPoint centre = windowwalk::screenPos(wnd, wnd->rect().center());
                QCursor::setPos(centre);
                if (!QTest::qWaitFor([centre] { return QCursor::pos() == centre; }, 2000))
                    continue;
                QEvent enter(QEvent::Enter);
                QCoreApplication::sendEvent(wnd, &enter);
                if (bar->isVisible())
                    return true;
            }
            return false;
        },
        30000);
    if (bar && !bar->isVisible()) {
        // What may have kept it: the pointer elsewhere, a window over it.
        qWarning("no tool bar: the pointer at %d,%d, the bar's place %d,%d", QCursor::pos().x(), QCursor::pos().y(),
                 bar->x(), bar->y());
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != bar && w->frameGeometry().intersects(bar->geometry()))
                qWarning("  %s lies over it", w->metaObject()->className());
    }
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

// The plan editor opened on the demo company's custom plan through the
// plan's menu; the chooser, and where the chooser lay as the editor's place.
QWidget *shownEditor(MainClient *host, QWidget **chooser, QRect *place)
{
    *chooser = shownChooser(host);
    QWidget *plan = *chooser ? (*chooser)->findChild<QWidget *>(QStringLiteral("custFirWgt")) : nullptr;
    if (!plan || !clickChild(plan, "defCustMorePshBut"))
        return nullptr;
    *place = QRect(windowwalk::screenPos(*chooser), (*chooser)->size());
    QWidget *menu = shownWindow("PopMenu");
    if (!clickChild(menu, "setPshBut"))
        return nullptr;
    QWidget *editor = shownWindow("SetPlanWnd");
    return managed(editor) ? editor : nullptr;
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
             QWidget *chooser = shownChooser(host);
             if (!chooser)
                 return Shown();
             return Shown{chooser, QRect(windowwalk::screenPos(host->LiveView()) - QPoint(70, 0),
                                         QSize(host->LiveView()->width() + 71, host->LiveView()->height() + 2))};
         }},
        // The "..." menu of a tour plan: its centre 20 pixels left of the
        // plan's right edge, its top 10 pixels above the button's bottom.
        {"client/MainClient/liveview/player/popmenu.cpp:PopMenu",
         [](MainClient *host) {
             QWidget *chooser = shownChooser(host);
             QWidget *plan = chooser ? chooser->findChild<QWidget *>(QStringLiteral("rapidTourWgt")) : nullptr;
             auto *more = plan ? plan->findChild<QAbstractButton *>(QStringLiteral("defFstMorePshBut")) : nullptr;
             if (!more)
                 return Shown();
             more->click();
             QWidget *menu = shownWindow("PopMenu");
             if (!menu)
                 return Shown();
             const QPoint at(plan->width() - 20 - menu->width() / 2, more->geometry().bottom() - 10);
             return Shown{menu, QRect(windowwalk::screenPos(plan, at), menu->size()), false,
                          [chooser] { closeInTurn({{chooser, "clsPshBtn"}}); }};
         }},
        // The plan editor, opened from a plan's menu, in the tour chooser's
        // place and size.
        // The tour mode chooser, asked for a plan that has no interval yet:
        // centred over the tour chooser.
        {"client/MainClient/liveview/tours/setroundtourmode.cpp:SetRoundTourMode",
         [](MainClient *host) {
             QWidget *chooser = shownChooser(host);
             if (!chooser)
                 return Shown();
             TRdTrInf plan;
             plan.id = 1;
             plan.roundSchemeType = 1;
             plan.roundSchemeInterval = 0;
             QMetaObject::invokeMethod(chooser, "slot_planWgtClkSet", Qt::DirectConnection, Q_ARG(TRdTrInf, plan));
             QWidget *mode = shownWindow("SetRoundTourMode");
             if (!managed(mode))
                 return Shown();
             const QPoint centre = windowwalk::screenPos(chooser, chooser->rect().center());
             return Shown{mode, QRect(centre - QPoint(mode->width() / 2, mode->height() / 2), mode->size()), false,
                          [chooser, mode] {
                              mode->hide();
                              closeInTurn({{chooser, "clsPshBtn"}});
                          }};
         }},
        {"client/MainClient/liveview/tours/setplanwnd.cpp:SetPlanWnd",
         [](MainClient *host) {
             QWidget *chooser = nullptr;
             QRect place;
             QWidget *editor = shownEditor(host, &chooser, &place);
             if (!editor)
                 return Shown();
             return Shown{editor, place, false, [chooser, editor] {
                              closeInTurn({{editor, "clsPshBtn"}, {chooser, "clsPshBtn"}});
                          }};
         }},
        // The camera picker of the plan editor, in the editor's place and
        // size.
        {"public/include/camselect/selcamfrmorgwnd.cpp:SelCamFrmOrgWnd",
         [](MainClient *host) {
             QWidget *chooser = nullptr;
             QRect place;
             QWidget *editor = shownEditor(host, &chooser, &place);
             auto *add = editor ? editor->findChild<QAbstractButton *>(QStringLiteral("addCamPshBut")) : nullptr;
             // Enabled once the plan's first cameras arrived.
             if (!add || !QTest::qWaitFor([add] { return add->isEnabled(); }, 10000))
                 return Shown();
             add->click();
             QWidget *picker = shownWindow("SelCamFrmOrgWnd");
             if (!picker)
                 return Shown();
             return Shown{picker, QRect(windowwalk::screenPos(editor), editor->size()), false,
                          [chooser, editor, picker] {
                              closeInTurn({{picker, "clsPshBtn"}, {editor, "clsPshBtn"}, {chooser, "clsPshBtn"}});
                          }};
         }},
        // The notice of full screen, centred on the screen.
        {"public/include/orgtree/esctipwnd.cpp:CEscTipWnd",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             auto *full = live->findChild<QAbstractButton *>(QStringLiteral("fullsrreenbtn"));
             if (!full)
                 return Shown();
             full->click();
             QWidget *tip = shownWindow("CEscTipWnd");
             if (!tip)
                 return Shown();
             const QRect screen = live->screen()->geometry();
             const QPoint at(screen.x() + (screen.width() - tip->width()) / 2,
                             screen.y() + (screen.height() - tip->height()) / 2);
             return Shown{tip, QRect(at, tip->size()), false, [full] { full->click(); }};
         }},
        // An offline camera opened: the tip centred on the live view.
        {"public/include/orgtree/modaltipwnd.cpp:CModalTipWnd",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             CAMERA_INFORMATION offline = demoCamera();
             offline.id = 4242;
             offline.deviceSerial = "Q00000001";
             offline.status = 0;
             live->OnDevItemDbClicked(QVariant::fromValue(offline), -1);
             QWidget *tip = shownWindow("CModalTipWnd");
             if (!tip)
                 return Shown();
             // It closes itself after a while: kept until the walk is done with it.
             tip->setAttribute(Qt::WA_DeleteOnClose, false);
             const QPoint at((live->width() - tip->width()) / 2, (live->height() - tip->height()) / 2);
             return Shown{tip, QRect(windowwalk::screenPos(live, at), tip->size()), false, [tip] { delete tip; }};
         }},
        // The day chooser of a pane, centred over the panes.
        {"client/MainClient/playback/module/calendarwnd.cpp:CCalendarWnd",
         [](MainClient *host) {
             host->OnPlayBackBtnClicked();
             CRecallView *playback = host->PlaybackModule();
             playback->OnDevItemDbClicked(QVariant::fromValue(demoCamera()), 0);
             QWidget *calendar = byClass(playback, "CCalendarWnd");
             TAVLO_WAITED(QTest::qWaitFor([calendar] { return calendar->isVisible(); }, 5000));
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
             // Above its button, kept within the host's window at its right.
             QWidget *chooser = byClass(playback, "CSplitWnd");
             QPoint at = windowwalk::screenPos(bar, button->pos()) - QPoint(69, 110);
             if (chooser) {
                 const QWidget *top = playback->window();
                 at.setX(qMin(at.x(), windowwalk::screenPos(top).x() + top->width() - chooser->width()));
             }
             return Shown{chooser, QRect(at, QSize())};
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
             // One not found is given as none, which the row names.
             (void)QTest::qWaitFor(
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
        {"client/MainClient/liveview/module/screentips.cpp:ScreenTips", "walked in tst_hostwindowwalk_live"},
        {"client/MainClient/liveview/player/changechanelnamewin.cpp:ChangeChanelNameWin",
         "walked in tst_hostwindowwalk_live"},
        {"client/MainClient/liveview/tours/turningtipwnd.cpp:CTurningTipWnd", "walked in tst_hostwindowwalk_live"},
        {"client/MainClient/playback/player/transparentwnd.cpp:CTransParentWnd", "walked in tst_hostwindowwalk_recall"},
        {"public/include/camselect/getplancammidwnd.cpp:GetPlanCamMidWnd", "walked in tst_hostwindowwalk_live"},
        {"public/include/orgtree/hintwnd.cpp:HintWnd", "walked in tst_hostwindowwalk_recall"},
        {"public/include/orgtree/msgbox.cpp:CMsgBox", "walked in tst_hostwindowwalk_recall"},
        {"public/include/orgtree/passwdinputwnd.cpp:CPasswdInputWnd", "walked in tst_hostwindowwalk_live"},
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
    void cameraInfoFollowsTheLauncherAfterAResize_data();
    void cameraInfoFollowsTheLauncherAfterAResize();

private:
    // The launcher's window given that place and size, its page and the
    // host's window with it; once the host knows its place and size.
    bool setLauncher(const QRect &geometry);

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

bool TestHostWindowWalk::setLauncher(const QRect &geometry)
{
    QWidget *launcher = m_walk.launcher();
    QWidget *page = m_walk.page();
    // Moved only when its inside lies elsewhere. Awesome frames it all the
    // same (a title bar), and Qt counts that frame into pos(): a move to
    // where its inside lies already takes it a frame's width and height down
    // and to the right until PlacedWindows asks it back. The wait below would
    // find it in place before the window manager made that move, and the row
    // would measure the host's windows against where it passes meanwhile.
    if (testwm::onScreen(launcher).topLeft() != geometry.topLeft())
        launcher->move(geometry.topLeft());
    launcher->resize(geometry.size());
    page->resize(geometry.size() - QSize(0, hostwalk::kPageAt.y()));
    for (QWidget *container : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        container->resize(page->size());
    MainClient *host = m_walk.host();
    return QTest::qWaitFor(
        [&] {
            return testwm::onScreen(launcher) == geometry && host->size() == page->size()
                && windowwalk::screenPos(host) == windowwalk::screenPos(page) && hostwalk::knowsItsPlace(host);
        },
        hostwalk::kSettle);
}

// The camera information pop-up open while the launcher's window is moved
// and resized at once (as maximised), or resized and later moved: it stays
// centred over the live view's play area, inside the launcher's window. The
// host hears of its new place on the screen after the resize.
void TestHostWindowWalk::cameraInfoFollowsTheLauncherAfterAResize_data()
{
    QTest::addColumn<QVector<QRect>>("changes");
    const QRect screen(QPoint(0, 0), m_walk.launcher()->screen()->size());
    QTest::newRow("moved and resized at once") << QVector<QRect>{screen};
    QTest::newRow("resized, then moved")
        << QVector<QRect>{QRect(hostwalk::kLauncherAt, QSize(1500, 800)), QRect(QPoint(300, 150), QSize(1500, 800))};
}

void TestHostWindowWalk::cameraInfoFollowsTheLauncherAfterAResize()
{
    QFETCH(QVector<QRect>, changes);
    const QRect start(hostwalk::kLauncherAt, QSize(1366, 768));
    QVERIFY2(setLauncher(start), "the launcher's window did not come back to its place");
    MainClient *host = m_walk.host();
    host->OnPlayRealBtnClicked();
    host->LiveView()->onShowCameraInfo(0, demoCamera());
    Shown shown = overPlayArea(host->LiveView(), "ShowCameraInfo");
    QVERIFY(shown.window && QTest::qWaitForWindowExposed(shown.window));
    QString why = windowwalk::placeAndStacking(shown.window, shown.expected, m_walk.launcher());
    for (const QRect &change : changes) {
        if (!why.isEmpty())
            break;
        if (!setLauncher(change))
            why = QStringLiteral("the launcher's window did not take its new place");
        else
            why = windowwalk::placeAndStacking(shown.window, overPlayArea(host->LiveView(), "ShowCameraInfo").expected,
                                               m_walk.launcher());
    }
    const QRect at = testwm::onScreen(shown.window);
    const QRect launcher = testwm::onScreen(m_walk.launcher());
    if (why.isEmpty() && !launcher.contains(at))
        why = QStringLiteral("outside the launcher's window");
    shown.window->hide();
    QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("%1 (at %2,%3, the launcher at %4,%5 %6x%7)")
                                           .arg(why)
                                           .arg(at.x())
                                           .arg(at.y())
                                           .arg(launcher.x())
                                           .arg(launcher.y())
                                           .arg(launcher.width())
                                           .arg(launcher.height())));
    QVERIFY2(setLauncher(start), "the launcher's window did not come back to its place");
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalk test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk.moc"
