// Windows of the live view that need a state of their own to show, under a
// window manager, the host's window embedded in a moved launcher window: the
// custom screens' limit tip, the channel rename dialog, the tour button's
// first-use tip, the camera picker's wait and an encrypted camera's code
// prompt. Each opens where its owner places it, read from the X server, and
// stays above the launcher's window after that is clicked. Every window class
// of this walk's sources needs a row here (the rest of the host's are walked
// by tst_hostwindowwalk and the others).

#include "hostwalkactions.h"
#include "hostwindowwalk.h"
#include "livewall.h"
#include "testskip.h"
#include "waited.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

namespace {

using hostwalk::byClass;
using hostwalk::button;
using hostwalk::clickChild;
using hostwalk::closeInTurn;
using hostwalk::demoCamera;
using hostwalk::managed;
using hostwalk::platformPost;
using hostwalk::shownChooser;
using hostwalk::Embedding;
using hostwalk::Shown;
using hostwalk::shownWindow;

// This walk's classes, as windowwalk::windowClasses names them.
const QStringList kOwnClasses = {
    "client/MainClient/liveview/module/screentips.cpp:ScreenTips",
    "client/MainClient/liveview/player/changechanelnamewin.cpp:ChangeChanelNameWin",
    "client/MainClient/liveview/tours/turningtipwnd.cpp:CTurningTipWnd",
    "public/include/camselect/getplancammidwnd.cpp:GetPlanCamMidWnd",
    "public/include/orgtree/passwdinputwnd.cpp:CPasswdInputWnd",
};

// The demo company's custom tour plan (the simulator's second seeded plan).
const qint64 kCustomPlan = 5000000000002LL;
// The plan editor loads a plan's cameras a page of this many at a time.
const int kPlanPage = 8;

// An encrypted camera of the demo company (code TEKPET), with no code held.
CAMERA_INFORMATION encryptedCamera()
{
    return hostpages::companyCamera("F31640259", 7, 1112);
}

// The live view's dialogs: centred over the play windows' area, as if the
// resource panel were beside it.
QRect overPlayArea(CLiveWall *live, const QWidget *window)
{
    const QWidget *area = live->findChild<QWidget *>(QStringLiteral("widget_3"));
    const QWidget *panel = byClass(live, "COrgCamWnd");
    if (!area || !panel)
        return QRect();
    const QPoint at(panel->width() + area->width() / 2 - window->width() / 2, area->height() / 2 - window->height() / 2);
    return QRect(windowwalk::screenPos(live, at), window->size());
}

using Walk = std::function<QString(Embedding &walk)>;

const std::map<QString, Walk> &rows()
{
    static const std::map<QString, Walk> table = {
        // The custom screens at their limit, one more asked for: the tip
        // centred over the play windows' area.
        {"client/MainClient/liveview/module/screentips.cpp:ScreenTips",
         [](Embedding &walk) {
             MainClient *host = walk.host();
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             QWidget *add = live->findChild<QWidget *>(QStringLiteral("BtnAddScreen"));
             if (!add)
                 return QStringLiteral("no button to add a screen");
             // The add button goes at the limit.
             for (int i = 1; add->isVisibleTo(add->parentWidget()) && i <= 20; ++i)
                 live->OnAddScreenName(QStringLiteral("屏幕%1").arg(i));
             if (add->isVisibleTo(add->parentWidget()))
                 return QStringLiteral("the custom screens never reached their limit");
             live->OnAddCustomScreen();
             QWidget *tip = shownWindow("ScreenTips");
             if (!tip)
                 return QStringLiteral("no tip shown");
             return walk.verdict(Shown{tip, overPlayArea(live, tip), false, [tip] { closeInTurn({{tip, "knownBtn"}}); }});
         }},
        // The rename dialog of a channel, once the member may rename:
        // centred over the play windows' area.
        {"client/MainClient/liveview/player/changechanelnamewin.cpp:ChangeChanelNameWin",
         [](Embedding &walk) {
             MainClient *host = walk.host();
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             // The member is granted renaming (menu 17, the live view's
             // kRenameMenuId); the live view asks for the member's menus
             // again at a rename it may not do yet.
             if (walk.sim()
                     .post("/__admin/session", QByteArray(R"({"menus":[{"id":8,"name":"8","permission":1},)"
                                                          R"({"id":9,"name":"9","permission":1},)"
                                                          R"({"id":17,"name":"17","permission":1},)"
                                                          R"({"id":24,"name":"24","permission":1}]})"))
                     .status
                 != 200)
                 return QStringLiteral("the simulator refused the member's permissions");
             // As the user tries again after "暂无操作权限", which asked for
             // the member's menus again.
             QWidget *dialog = nullptr;
             for (int attempt = 0; attempt < 8 && !dialog; ++attempt) {
                 if (attempt)
                     QTest::qWait(1000);
                 live->onModifyChannelName(demoCamera());
                 dialog = shownWindow("ChangeChanelNameWin");
             }
             if (!dialog)
                 return QStringLiteral("no rename dialog shown: the member may not rename");
             return walk.verdict(
                 Shown{dialog, overPlayArea(live, dialog), false, [dialog] { closeInTurn({{dialog, "close_btn"}}); }});
         }},
        // The tour button's first-use tip, shown again as it first shows:
        // its corner 26 pixels left of the button, 13 pixels below its top.
        {"client/MainClient/liveview/tours/turningtipwnd.cpp:CTurningTipWnd",
         [](Embedding &walk) {
             MainClient *host = walk.host();
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             QWidget *tip = nullptr;
             for (QWidget *w : QApplication::topLevelWidgets())
                 if (w->inherits("CTurningTipWnd"))
                     tip = w;
             const QWidget *button = live->findChild<QWidget *>(QStringLiteral("turnFrame"));
             if (!tip || !button)
                 return QStringLiteral("no tip made (turning_tip_enable) or no tour button");
             // Shown as the host started, before this test took the
             // launcher's part: shown again as it shows, at its place. Gone
             // once the window manager let it go and Qt heard of the unmap:
             // Qt still thinking it exposed, the verdict below would look
             // in the very moment of the show, before the launcher's owner
             // (a turn of the event loop later) named the launcher's window
             // in its WM_TRANSIENT_FOR and raised it: openbox has it then as
             // Qt wrote it, a transient of the host's embedded window, below
             // the focused launcher's window.
             tip->hide();
             TAVLO_WAITED(QTest::qWaitFor(
                 [tip] {
                     return !testwm::stacking().contains(xcb_window_t(tip->winId()))
                         && !tip->windowHandle()->isExposed();
                 },
                 hostwalk::kSettle));
             QMetaObject::invokeMethod(tip, "OnPosChangedSlot", Qt::DirectConnection);
             // As ShowFirstTime shows it.
             tip->show();
             tip->raise();
             if (!managed(tip))
                 return QStringLiteral("the tip was never managed");
             // A tip never takes the keyboard.
             if (testwm::activeWindow() == xcb_window_t(tip->winId()))
                 return QStringLiteral("the tip took the keyboard");
             const QPoint corner = windowwalk::screenPos(button);
             return walk.verdict(
                 Shown{tip, QRect(corner + QPoint(-26, 13 - tip->height()), tip->size()), false, [tip] {
                           tip->hide();
                           TAVLO_WAITED(QTest::qWaitFor(
                               [tip] { return !testwm::stacking().contains(xcb_window_t(tip->winId())); }, hostwalk::kSettle));
                       }});
         }},
        // The camera picker's wait while the plan editor still loads a plan
        // of more than a page of cameras: centred in the picker's frame,
        // between its top and bottom bars, 20 pixels higher.
        {"public/include/camselect/getplancammidwnd.cpp:GetPlanCamMidWnd",
         [](Embedding &walk) {
             // The demo company's custom plan given a page and more of cameras.
             QJsonArray device;
             const QJsonArray cameras = CloudSimProcess::demoData()["cameras"].toArray();
             for (int i = 0; i < cameras.size() && device.size() < kPlanPage + 4; ++i)
                 device.append(QJsonObject{{"deviceSerial", cameras.at(i)["deviceSerial"]},
                                           {"channelNo", cameras.at(i)["channelNo"]},
                                           {"sort", device.size() + 1}});
             const QJsonObject saved = platformPost(walk, "/api/resource/round/scheme/update/v2",
                                                    {{"id", kCustomPlan},
                                                     {"roundSchemeType", 1},
                                                     {"roundSchemeInterval", 15},
                                                     {"roundSchemeName", QStringLiteral("出入口巡视")},
                                                     {"device", device}});
             if (saved["data"].toVariant().toLongLong() != kCustomPlan)
                 return QStringLiteral("the plan was not saved: %1")
                     .arg(QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
             QWidget *chooser = shownChooser(walk.host());
             QWidget *plan = chooser ? chooser->findChild<QWidget *>(QStringLiteral("custFirWgt")) : nullptr;
             if (!plan || !clickChild(plan, "defCustMorePshBut"))
                 return QStringLiteral("no tour chooser with the custom plan");
             if (!clickChild(shownWindow("PopMenu"), "setPshBut"))
                 return QStringLiteral("no plan menu");
             QWidget *editor = shownWindow("SetPlanWnd");
             if (!managed(editor))
                 return QStringLiteral("no plan editor");
             QAbstractButton *add = button(editor, "addCamPshBut");
             // Enabled once the plan's first page of cameras arrived.
             if (!add || !QTest::qWaitFor([add] { return add->isEnabled(); }, 10000))
                 return QStringLiteral("the plan's first cameras never came");
             // The next page comes late: the wait stays while it is looked at.
             if (!walk.sim().fail(QJsonObject{{"path", "/api/resource/round/scheme/v2/camera/list/page"},
                                              {"delayMs", 8000},
                                              {"times", 1}}))
                 return QStringLiteral("the simulator refused the delay");
             add->click();
             QWidget *picker = shownWindow("SelCamFrmOrgWnd");
             QWidget *wait = shownWindow("GetPlanCamMidWnd");
             if (!picker || !wait)
                 return QStringLiteral("no picker's wait shown");
             const QWidget *frame = picker->findChild<QWidget *>(QStringLiteral("frame"));
             const int top = picker->findChild<QWidget *>(QStringLiteral("topWgt"))->height();
             const int bottom = picker->findChild<QWidget *>(QStringLiteral("botWgt"))->height();
             const QPoint origin = windowwalk::screenPos(editor); // the picker takes the editor's place
             const int x0 = origin.x() + (picker->width() - frame->width()) / 2;
             const int y0 = origin.y() + top + (picker->height() - frame->height()) / 2;
             const int h = frame->height() - top - bottom;
             const QPoint at(x0 + (frame->width() - wait->width()) / 2, y0 + (h - wait->height() - 40) / 2);
             return walk.verdict(Shown{wait, QRect(at, wait->size()), false, [chooser, editor, picker, wait] {
                                           // The user waits for the plan's cameras, then closes.
                                           TAVLO_WAITED(QTest::qWaitFor([wait] { return !wait->isVisible(); }, 15000));
                                           closeInTurn({{picker, "clsPshBtn"},
                                                        {editor, "clsPshBtn"},
                                                        {chooser, "clsPshBtn"}});
                                       }});
         }},
        // An encrypted camera played without its code: the prompt centred on
        // the play windows' area; modal, looked at while it waits.
        {"public/include/orgtree/passwdinputwnd.cpp:CPasswdInputWnd",
         [](Embedding &walk) {
             MainClient *host = walk.host();
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             QString why = QStringLiteral("no code prompt shown");
             bool done = false;
             QTimer look;
             QObject::connect(&look, &QTimer::timeout, [&] {
                 QWidget *modal = QApplication::activeModalWidget();
                 if (!modal || !modal->inherits("CPasswdInputWnd") || !modal->isVisible())
                     return;
                 look.stop();
                 const QWidget *area = modal->parentWidget();
                 const QSize size = live->GetPlayAreaSize();
                 const QPoint at(size.width() / 2 - modal->width() / 2, size.height() / 2 - modal->height() / 2);
                 why = walk.verdict(Shown{modal, QRect(windowwalk::screenPos(area, at), modal->size()), false,
                                          [modal] { button(modal, "cancelBtn")->click(); }});
                 done = true;
             });
             look.start(50);
             emit live->WhichPlayWndClickedSig(std::string(), -1, 0, true);
             live->OnDevItemDbClicked(QVariant::fromValue(encryptedCamera()), -1);
             (void)QTest::qWaitFor([&done] { return done; }, 30000);
             look.stop();
             return why;
         }},
    };
    return table;
}

// Windows this walk does not show yet, with what showing them needs.
const std::map<QString, const char *> &notWalked()
{
    static const std::map<QString, const char *> table = {
    };
    return table;
}

} // namespace

class TestHostWindowWalkLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowClassHasARow();
    void placedByItsOwnerAboveTheMainWindow_data();
    void placedByItsOwnerAboveTheMainWindow();

private:
    Embedding m_walk;
};

void TestHostWindowWalkLive::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestHostWindowWalkLive::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalkLive::everyWindowClassHasARow()
{
    QStringList found;
    for (const QString &cls : windowwalk::windowClasses({"client/MainClient", "public/include"}))
        if (kOwnClasses.contains(cls))
            found << cls;
    QCOMPARE(found.size(), kOwnClasses.size());
    const QString gaps = windowwalk::tableGaps(found, rows(), notWalked());
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
}

void TestHostWindowWalkLive::placedByItsOwnerAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : rows())
        QTest::newRow(qPrintable(row.first.section(':', 1))) << row.first;
}

void TestHostWindowWalkLive::placedByItsOwnerAboveTheMainWindow()
{
    QFETCH(QString, cls);
    const QString why = rows().at(cls)(m_walk);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalkLive test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk_live.moc"
