// The live view with video, under the test X server against the service
// simulator: exchanging windows, the stop-all timer, sound, the rules of
// opening cameras, spreading an organisation or group, the quick preview,
// snapshots and closing all windows, renaming, and custom screens that store
// and reopen their cameras.

#include "cammimedata.h"
#include "changechanelnamewin.h"
#include "childwndplay.h"
#include "hintwnd.h"
#include "httpclient.h"
#include "liveplaytestsupport.h"
#include "livewall.h"
#include "livewalltestsupport.h"
#include "moduleglobals.h"
#include "msgbox.h"
#include "offguithread.h"
#include "orgcamwnd.h"
#include "playthread.h"
#include "screencfgmgr.h"
#include "screenselbtn.h"
#include "screenselwgt.h"
#include "selplanwnd.h"
#include "tavlovistrea.h"
#include "transparentwnd.h"
#include "windowmessages.h"

#include <uifont.h>

#include <QAbstractNativeEventFilter>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QDrag>
#include <QGridLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace LivePlayTest;
using namespace LiveWallTest;

namespace {

using PlayTestSupport::dragOnto;

const int kWaitMs = 15000;
const QString kOpenPath = QStringLiteral("/vistrea/v1/stream/open");
const QString kOrgCamPath = QStringLiteral("/api/resource/v2/camera/list/page");
const QString kGrpCamPath = QStringLiteral("/api/resource/group/camera/list/page");

struct DemoCamera
{
    int id;
    const char* serial;
    int orgId;
};
// Online cameras of the demo company without a verification code prompt, and
// none whose cover another test program looks at.
const DemoCamera kCams[] = {{18, "F31640555", 1212}, {4, "F31640148", 1111}, {9, "F31640333", 1121},
                            {10, "F31640370", 1121}, {11, "F31640407", 1201}};
const DemoCamera kOffline = {3, "F31640111", 1101};

CAMERA_INFORMATION demo(const DemoCamera& c, int origin = 1, int status = 1)
{
    CAMERA_INFORMATION cam = camera(c.serial, 1, c.id);
    cam.orgId = c.orgId;
    cam.srcType = origin;
    cam.status = status;
    return cam;
}

// The texts of the toasts and of the modal tips that show now.
QStringList shownTexts(QWidget* module, const char* kind, const char* label)
{
    QStringList texts;
    for (QWidget* tip : module->findChildren<QWidget*>(QLatin1String(kind))) {
        if (tip->isVisible())
            texts.append(tip->findChild<QLabel*>(QLatin1String(label))->text());
    }
    return texts;
}

// The window messages that reach the host window.
class HostMessages : public QAbstractNativeEventFilter
{
public:
    explicit HostMessages(HWND host)
        : m_host(host)
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        const MSG* msg = static_cast<const MSG*>(message);
        if (type == "windows_generic_MSG" && msg->hwnd == m_host && msg->message == WM_MODAL_DLG_STATE)
            modalStates.append(int(msg->lParam));
        return false;
    }
    QList<int> modalStates;

private:
    const HWND m_host;
};

} // namespace

class TestLiveWall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void exchangeMovesPlayingWindows();
    void smallerLayoutKeepsHiddenWindowsPlaying();
    void stopAllTimerStopsAndRestarts();
    void soundFollowsTheSelectedWindow();
    void openingRules_data();
    void openingRules();
    void droppedCameraOpensInWindowSeven();
    void spreadFillsTheLayout();
    void spreadFailures();
    void spreadTakesOnlyItsOwnList_data();
    void spreadTakesOnlyItsOwnList();
    void quickPreviewOfAnAlarmCamera();
    void newCameraReleasesTheWindow_data();
    void newCameraReleasesTheWindow();
    void restoreTakesOnlyItsOwnList();
    void tourChooserAfterTheStoredScreen();
    void sdkTokenFollowsWhatPlays_data();
    void sdkTokenFollowsWhatPlays();
    void openTakesItsTokenWhateverOthersSet_data();
    void openTakesItsTokenWhateverOthersSet();
    void cameraInfoPopUpAsksNothing();
    void batchSnapshotAndCloseAll();
    void renaming_data();
    void renaming();
    void renameRepliesActOnTheirOwnRequest();
    void screensStoreAndReopenTheirCameras();
    void codePromptTellsTheHostWindow();

private:
    CLiveWall* makeModule(bool admin = false);
    bool openIn(int index, const CAMERA_INFORMATION& cam);
    bool waitPlaying(CChildWndPlay* wnd);
    void waitFirstLists();
    SCREEN_USER_KEY openUserScreens();

    OwnHome m_home;
    std::unique_ptr<HostWindow> m_host;
    Service m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cfg;
    QString m_phone;
    int m_nModules = 0;
    std::unique_ptr<CLiveWall> m_module;
};

// The stored screens of this test's user, loaded into the screen store.
SCREEN_USER_KEY TestLiveWall::openUserScreens()
{
    SCREEN_USER_KEY key;
    key.userName = m_phone;
    key.companyId = 20001;
    ScreenCfgMgr::Instance()->InitUserCfg(key);
    return key;
}

void TestLiveWall::initTestCase()
{
    UiFont_Install();
    registerResourceMetaTypes();
    m_host.reset(new HostWindow);
    QVERIFY(m_host->registered());
    QVERIFY2(startService(&m_service, 120000), qPrintable(m_service.error));
}

void TestLiveWall::init()
{
    QVERIFY(m_service.sim->post(QStringLiteral("/__admin/camera/reset"), "{}").status == 200);
    QVERIFY(m_service.sim->post(QStringLiteral("/__admin/session"), "{\"reset\":true}").status == 200);
    QVERIFY(m_service.sim->reset());
    m_dir.reset(new QTemporaryDir);
    m_cfg = writeCfg(*m_dir);
    // Each live view its own account: screens of one do not reach the next.
    m_phone = QStringLiteral("1380000%1").arg(++m_nModules, 4, 10, QLatin1Char('0'));
}

void TestLiveWall::cleanup()
{
    m_module.reset();
}

void TestLiveWall::cleanupTestCase()
{
    m_host.reset();
    TavloVistrea::GetInstance()->FiniLib();
}

CLiveWall* TestLiveWall::makeModule(bool admin)
{
    const QString cmdLine =
        m_host->cmdItem()
        + QStringLiteral(";Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:%2;AccessToken:%3;TrustAccessToken:%4;"
                         "AesKey:%5;CfgPath:%6;Phone:%7;UserId:7;CompanyId:20001")
              .arg(m_service.sim->httpUrl().toString(), QLatin1String(kAppKey), QLatin1String(kAccessToken),
                   QLatin1String(kTrustAccessToken), QLatin1String(kAesKey), m_cfg, m_phone);
    m_module.reset(new CLiveWall(cmdLine, nullptr, admin));
    m_module->setGeometry(0, 0, 1280, 800);
    m_module->show();
    if (!QTest::qWaitForWindowExposed(m_module.get()))
        return nullptr;
    return m_module.get();
}

// The organisation and the group the panel shows (a rename reloads them),
// set once the panel has made its own first choice.
static void showInPanel(COrgCamWnd* panel)
{
    QTRY_VERIFY_WITH_TIMEOUT(panel->getCurOrgInf().id > 0, kWaitMs);
    ORGA_INFO org;
    org.id = 1101;
    org.name = QStringLiteral("上海总部");
    panel->OnOrgWndItemClicked(org, 0);
    GROUP_INFO group;
    group.groupSerial = QStringLiteral("GS0202300001");
    group.groupName = QStringLiteral("出入口监控");
    panel->slot_selGrp(group, 0);
    QCOMPARE(panel->getCurOrgInf().id, 1101);
}

bool TestLiveWall::openIn(int index, const CAMERA_INFORMATION& cam)
{
    emit m_module->WhichPlayWndClickedSig(std::string(), -1, index, true);
    m_module->OnDevItemDbClicked(QVariant::fromValue(cam), -1);
    return waitPlaying(m_module->GetPlayWnd(index));
}

// The resource panel and the camera dialog list their first cameras on the
// request kind of an organisation's spread: waits until both lists are in.
void TestLiveWall::waitFirstLists()
{
    QElapsedTimer settle;
    settle.start();
    for (int listed = -1; settle.elapsed() < 15000;) {
        QTest::qWait(400);
        const int now = requestCount(m_service.sim.get(), kOrgCamPath);
        if (now >= 2 && now == listed && !CHttpClient::getInstance()->IsGetOrgCamBusy())
            break;
        listed = now;
    }
}

bool TestLiveWall::waitPlaying(CChildWndPlay* wnd)
{
    QElapsedTimer clock;
    clock.start();
    while (wnd && !wnd->IsVideoStarted() && clock.elapsed() < kWaitMs)
        QTest::qWait(20);
    return wnd && wnd->IsVideoStarted();
}

// Dragging window 0 onto window 4: the windows trade cells, nothing restarts.
void TestLiveWall::exchangeMovesPlayingWindows()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->UpdateSplitData(QStringLiteral("3x3"));
    QVERIFY(openIn(0, demo(kCams[0])));
    QVERIFY(openIn(4, demo(kCams[1], 2)));
    CChildWndPlay* a = module->GetPlayWnd(0);
    CChildWndPlay* b = module->GetPlayWnd(4);
    const QJsonArray streams = liveStreams(m_service.sim.get());
    QCOMPARE(streams.size(), 2);
    QVERIFY(m_service.sim->reset());

    emit module->WhichPlayWndClickedSig(std::string(), -1, 4, false); // the drag enters window 4
    emit module->sig_WndChanged(0, 4);
    QCOMPARE(module->GetPlayWnd(4), a);
    QCOMPARE(module->GetPlayWnd(0), b);
    QCOMPARE(a->GetWndIndex(), 4);
    QCOMPARE(b->GetWndIndex(), 0);
    QVERIFY(a->IsWndSelected());
    QVERIFY(!b->IsWndSelected());
    auto* grid = qobject_cast<QGridLayout*>(a->parentWidget()->layout());
    int row = -1, column = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(a), &row, &column, &rs, &cs);
    QCOMPARE(QPoint(column, row), QPoint(1, 1));
    const QMap<int, WND_PLAY_INFO> opened = module->ScreenOpenedCams();
    QCOMPARE(opened.value(kCams[0].id).wndIndex, 4);
    QCOMPARE(opened.value(kCams[1].id).wndIndex, 0);
    QCOMPARE(opened.value(kCams[1].id).playOrgGrp, 2);
    QVERIFY(a->IsVideoStarted() && b->IsVideoStarted());
    QTest::qWait(300);
    QCOMPARE(liveStreams(m_service.sim.get()).size(), 2);
    QCOMPARE(requestCount(m_service.sim.get(), kOpenPath), 0);
}

void TestLiveWall::smallerLayoutKeepsHiddenWindowsPlaying()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->UpdateSplitData(QStringLiteral("3x3"));
    QVERIFY(openIn(4, demo(kCams[2])));
    QVERIFY(openIn(8, demo(kCams[3])));
    module->UpdateSplitData(QStringLiteral("2x2"));
    QVERIFY(!module->GetPlayWnd(4)->isVisible());
    QTest::qWait(500);
    QVERIFY(module->GetPlayWnd(4)->IsVideoStarted() && module->GetPlayWnd(8)->IsVideoStarted());
    QCOMPARE(liveStreams(m_service.sim.get()).size(), 2);
    module->UpdateSplitData(QStringLiteral("3x3"));
    QVERIFY(module->GetPlayWnd(8)->isVisible());
    QVERIFY(module->GetPlayWnd(8)->IsVideoStarted());
    QCOMPARE(module->PlayingCams().value(kCams[3].id, -1), 8);
}

// Hidden longer than the interval: started windows stop and restart in order
// once shown (one per turn of the event loop); a show before the interval
// only disarms the timer.
void TestLiveWall::stopAllTimerStopsAndRestarts()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(openIn(0, demo(kCams[0])));
    QVERIFY(openIn(1, demo(kCams[1])));
    const int interval = 3000;
    module->SetStopPlayTimeOut(interval);

    // Hide, show, hide: the second hide starts a fresh period.
    module->hide();
    QTest::qWait(interval - 1000);
    module->show();
    module->hide();
    QTest::qWait(1500); // past the end of the first period
    QCOMPARE(liveStreams(m_service.sim.get()).size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(liveStreams(m_service.sim.get()).size(), 0, interval + 3000);
    QVERIFY(module->PlayingCams().isEmpty());

    // The restarts go out in the order the windows were stopped.
    QList<int> restarted;
    for (int i : {1, 0}) {
        connect(module->GetPlayWnd(i)->GetPlayThread(), &CPlayThread::StartPlaySig, this,
                [&restarted, i] { restarted.append(i); }, Qt::DirectConnection);
    }
    module->show();
    QTRY_COMPARE_WITH_TIMEOUT(restarted, (QList<int>{0, 1}), kWaitMs);
    QVERIFY(waitPlaying(module->GetPlayWnd(0)) && waitPlaying(module->GetPlayWnd(1)));
    QCOMPARE(module->PlayingCams().size(), 2);
}

// Shown with window 3 selected: only window 3's tool bar turns sound and talk on.
void TestLiveWall::soundFollowsTheSelectedWindow()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVector<QSignalSpy*> volume;
    QVector<QSignalSpy*> talk;
    module->UpdateSplitData(QStringLiteral("3x3"));
    for (int i = 0; i < 5; ++i) {
        QVERIFY(openIn(i, demo(kCams[i])));
        CChildWndPlay* wnd = module->GetPlayWnd(i);
        QTRY_VERIFY_WITH_TIMEOUT(wnd->GetTransParentWnd(), kWaitMs);
    }
    emit module->WhichPlayWndClickedSig(std::string(), -1, 3, true);
    module->SetPlayWndVolumeOpen(false);
    for (int i = 0; i < 5; ++i) {
        CPlayThread* engine = module->GetPlayWnd(i)->GetPlayThread();
        volume.append(new QSignalSpy(engine, &CPlayThread::VolumeChangeSig));
        talk.append(new QSignalSpy(engine, &CPlayThread::TalkSig));
    }
    module->GetPlayWnd(3)->GetTransParentWnd()->findChild<QCheckBox*>(QStringLiteral("volumebtn"))->setChecked(true);
    module->SetPlayWndVolumeOpen(true);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(volume.at(i)->size(), i == 3 ? 1 : 0);
        QCOMPARE(talk.at(i)->size(), i == 3 ? 1 : 0);
    }
    QCOMPARE(volume.at(3)->at(0).at(0).toInt(), 0); // sound on
    qDeleteAll(volume);
    qDeleteAll(talk);
}

void TestLiveWall::openingRules_data()
{
    QTest::addColumn<QString>("setup");   // "", "playing", "error", "elsewhere"
    QTest::addColumn<int>("status");      // of the camera double-clicked
    QTest::addColumn<QString>("tip");     // the modal tip shown; empty: none
    QTest::addColumn<bool>("opens");      // a stream is opened for it

    QTest::newRow("the selected window plays it: nothing") << "playing" << 1 << "" << false;
    QTest::newRow("the selected window shows its error: restarts") << "error" << 1 << "" << true;
    QTest::newRow("plays in another window") << "elsewhere" << 1 << "当前设备已在窗口中打开" << false;
    QTest::newRow("status 0") << "" << 0 << "设备不在线" << false;
    QTest::newRow("status 2") << "" << 2 << "设备不在线" << false;
    QTest::newRow("status -1") << "" << -1 << "设备未上报" << false;
    QTest::newRow("status 3 opens like an online camera") << "" << 3 << "" << true;
}

void TestLiveWall::openingRules()
{
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(QString, tip);
    QFETCH(bool, opens);
    CLiveWall* module = makeModule();
    QVERIFY(module);
    const CAMERA_INFORMATION cam = demo(kCams[0], 1, status);
    CChildWndPlay* target = module->GetPlayWnd(1);
    if (setup == QLatin1String("playing")) {
        QVERIFY(openIn(1, cam));
    } else if (setup == QLatin1String("elsewhere")) {
        QVERIFY(openIn(0, cam));
    } else if (setup == QLatin1String("error")) {
        QVERIFY(setKnobs(m_service.sim.get(), kCams[0].serial, 1, {{"offline", true}}));
        emit module->WhichPlayWndClickedSig(std::string(), -1, 1, true);
        module->OnDevItemDbClicked(QVariant::fromValue(cam), -1);
        QTRY_VERIFY_WITH_TIMEOUT(target->IsTxtFrameVisible() && !target->IsPlayStarted(), kWaitMs);
        QVERIFY(m_service.sim->post(QStringLiteral("/__admin/camera/reset"), "{}").status == 200);
    }
    emit module->WhichPlayWndClickedSig(std::string(), -1, 1, true);
    QVERIFY(m_service.sim->reset());
    module->OnDevItemDbClicked(QVariant::fromValue(cam), 7); // the index does not choose the window
    QTest::qWait(300);
    QCOMPARE(shownTexts(module, "ModTipWnd", "textLabel"), tip.isEmpty() ? QStringList() : QStringList{tip});
    if (opens) {
        QVERIFY(waitPlaying(target));
        QCOMPARE(target->GetCameraInfo().deviceSerial, std::string(kCams[0].serial));
        QCOMPARE(module->PlayingCams().value(cam.id, -1), 1);
    }
    QCOMPARE(requestCount(m_service.sim.get(), kOpenPath), opens ? 1 : 0);
    if (setup == QLatin1String("elsewhere"))
        QVERIFY(target->GetCameraInfo().deviceSerial.empty());
}

void TestLiveWall::droppedCameraOpensInWindowSeven()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->UpdateSplitData(QStringLiteral("3x3"));
    CChildWndPlay* seven = module->GetPlayWnd(7);
    QTRY_VERIFY(seven->isVisible() && seven->width() > 50);
    dragOnto(module, new CCamMimeData(demo(kCams[2])), seven);
    QCOMPARE(module->SelectedWndIndex(), 7);
    QVERIFY(waitPlaying(seven));
    QCOMPARE(module->PlayingCams().value(kCams[2].id, -1), 7);
}

// An organisation with three online cameras spread over "3x3".
void TestLiveWall::spreadFillsTheLayout()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->UpdateSplitData(QStringLiteral("3x3"));
    QVERIFY(openIn(5, demo(kCams[0])));
    ORGA_INFO store;
    store.id = 1211;
    module->OnSpreadWithOneKey(true, store, GROUP_INFO());
    QVERIFY(module->PlayingCams().isEmpty()); // every window was closed first
    QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(2)->IsPlayStarted() || module->GetPlayWnd(2)->IsVideoStarted()
                                 || module->GetPlayWnd(2)->IsTxtFrameVisible(),
                             kWaitMs);
    QJsonObject body;
    for (const QJsonValue& entry : m_service.sim->requests()) {
        if (entry.toObject().value(QLatin1String("path")).toString() == QLatin1String("/api/resource/v2/camera/list/page"))
            body = QJsonDocument::fromJson(entry.toObject().value(QLatin1String("body")).toString().toUtf8()).object();
    }
    QCOMPARE(body.value(QLatin1String("orgId")).toInt(), 1211);
    QCOMPARE(body.value(QLatin1String("pageNo")).toInt(), 1);
    QCOMPARE(body.value(QLatin1String("pageSize")).toInt(), 9);
    QCOMPARE(body.value(QLatin1String("status")).toInt(), 1);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(module->GetPlayWnd(i)->GetCameraInfo().srcType, 1);
        QCOMPARE(module->GetPlayWnd(i)->GetCameraInfo().orgId, 1211);
    }
    for (int i = 3; i < 9; ++i) {
        QVERIFY(!module->GetPlayWnd(i)->IsPlayStarted());
        QVERIFY(!module->GetPlayWnd(i)->IsTxtFrameVisible());
    }
    QVERIFY(waitPlaying(module->GetPlayWnd(2)));
}

void TestLiveWall::spreadFailures()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    // A failure set up for the spread must not go to the panel's or the
    // dialog's first lists.
    waitFirstLists();
    GROUP_INFO gone;
    gone.groupSerial = QStringLiteral("GS0202300001");
    const QJsonObject changed{{"path", "/api/resource/group/camera/list/page"}, {"code", "60002"}, {"times", 2}};
    QVERIFY(m_service.sim->fail(changed));
    module->OnSpreadWithOneKey(false, ORGA_INFO(), gone);
    CMsgBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = module->findChild<CMsgBox*>()) && box->isVisible(), kWaitMs);
    QVERIFY(box->findChildren<QLabel*>().size() > 0);
    bool saysChanged = false;
    for (QLabel* label : box->findChildren<QLabel*>())
        saysChanged = saysChanged || label->text() == QStringLiteral("分组变动请重新选择分组");
    QVERIFY(saysChanged);
    box->hide();
    ORGA_INFO org;
    org.id = 1121;
    QVERIFY(m_service.sim->fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"code", "60002"}, {"times", 1}}));
    module->OnSpreadWithOneKey(true, org, GROUP_INFO());
    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), kWaitMs);
    QCOMPARE(module->findChildren<CMsgBox*>().size(), 1); // the same box, its text replaced
    bool saysOrganisation = false;
    for (QLabel* label : box->findChildren<QLabel*>())
        saysOrganisation = saysOrganisation || label->text() == QStringLiteral("组织变动请重新选择组织");
    QVERIFY(saysOrganisation);
    box->hide();

    // After a spread that filled windows, another failure still tells the user.
    QVERIFY(m_service.sim->reset());
    module->OnSpreadWithOneKey(true, org, GROUP_INFO());
    QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(0)->IsPlayStarted() || module->GetPlayWnd(0)->IsVideoStarted(), kWaitMs);
    QVERIFY(m_service.sim->fail(
        QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"code", "500"}, {"msg", "服务繁忙"}, {"times", 1}}));
    module->OnSpreadWithOneKey(true, org, GROUP_INFO());
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts(module, "TipMsg", "msgLabel").contains(QStringLiteral("服务繁忙")), kWaitMs);
}

void TestLiveWall::spreadTakesOnlyItsOwnList_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("otherFirst"); // the other list is out when the spread is asked
    QTest::newRow("organisation, other list sent after the spread") << false << false;
    QTest::newRow("organisation, other list out at the spread") << false << true;
    QTest::newRow("group, other group's list answered first") << true << false;
}

// Another list of the spread's request kind (the resource panel's, a tour
// page's) is never played by the spread, the other list is answered too, and
// the spread plays its own: organisation 1211 and group GS0202300001 have
// three online cameras each, the other lists two others.
void TestLiveWall::spreadTakesOnlyItsOwnList()
{
    QFETCH(bool, group);
    QFETCH(bool, otherFirst);
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->UpdateSplitData(QStringLiteral("3x3"));
    waitFirstLists();
    QVERIFY(m_service.sim->reset());
    CHttpClient* client = CHttpClient::getInstance();
    const QString path = group ? kGrpCamPath : kOrgCamPath;
    quint64 otherId = 0;
    bool otherAnswered = false;
    QObject watch; // ends the connections with this function, however it returns
    const auto note = [&](const QString& result) {
        if (otherId != 0 && client->currentReplyId() == otherId)
            otherAnswered = result != QLatin1String("timerout error");
    };
    connect(client, &CHttpClient::GetOrgCamResultSignal, &watch, note);
    connect(client, &CHttpClient::sigGetGrpCamResult, &watch, note);
    const auto sendOther = [&] {
        otherId = group ? client->HttpGetGrpCam(QStringLiteral("GS0202300040"), 1, 20, QString(), -1, 0)
                        : client->HttpGetOrgCam(1121, 1, 20, -1, -1, 1);
    };
    // The first list asked for answers after 1.5 s.
    QVERIFY(m_service.sim->fail({{"path", path}, {"delayMs", 1500}, {"times", 1}}));
    if (otherFirst)
        sendOther();
    ORGA_INFO org;
    org.id = 1211;
    GROUP_INFO grp;
    grp.groupSerial = QStringLiteral("GS0202300001");
    module->OnSpreadWithOneKey(!group, org, grp);
    if (!otherFirst) {
        QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_service.sim.get(), path), 1, kWaitMs);
        sendOther();
    }
    QVERIFY(otherId != 0);
    QTRY_VERIFY_WITH_TIMEOUT(otherAnswered, kWaitMs);

    const QStringList own = group ? QStringList{"F31640777", "F31640074", "F31640185"} : QStringList{"F31640481"};
    CChildWndPlay* third = module->GetPlayWnd(2);
    QTRY_VERIFY_WITH_TIMEOUT(third->IsPlayStarted() || third->IsVideoStarted() || third->IsTxtFrameVisible(), kWaitMs);
    for (int i = 0; i < 9; ++i) {
        const CAMERA_INFORMATION cam = module->GetPlayWnd(i)->GetCameraInfo();
        if (i < 3) {
            QVERIFY2(own.contains(QString::fromStdString(cam.deviceSerial)), cam.deviceSerial.c_str());
            QCOMPARE(cam.srcType, group ? 2 : 1);
        } else {
            QVERIFY(!module->GetPlayWnd(i)->IsPlayStarted() && !module->GetPlayWnd(i)->IsVideoStarted());
        }
    }
}

void TestLiveWall::quickPreviewOfAnAlarmCamera()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(openIn(0, demo(kCams[0])));
    // An offline camera is started all the same; the engine reports its state.
    module->StartMsgQuickPlay(QString::fromLatin1(kOffline.serial), 1);
    QVERIFY(module->GetScreenSelWgt()->IsMsgQuickPlayScreen());
    QCOMPARE(module->CurrentLayout(), QStringLiteral("1x1"));
    QTRY_COMPARE_WITH_TIMEOUT(module->GetPlayWnd(0)->GetCameraInfo().deviceSerial, std::string(kOffline.serial), kWaitMs);
    QCOMPARE(module->GetPlayWnd(0)->GetCameraInfo().srcType, 1);
    QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(0)->IsTxtFrameVisible(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(m_service.sim.get(), kOpenPath) >= 2, kWaitMs);
    // Nothing of the quick preview is stored; the screen left kept its camera.
    SCREEN_INFO first;
    QCOMPARE(ScreenCfgMgr::Instance()->GetCustomScreenCfg(module->GetScreenSelWgt()->buttons().first()->GetUniqueId(),
                                                          first),
             0);
    QCOMPARE(first.m_vecWndPlayInfo.size(), 1);
    QCOMPARE(first.m_vecWndPlayInfo.first().chanId, kCams[0].id);

    module->StartMsgQuickPlay(QStringLiteral("NOSUCHSERIAL"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        shownTexts(module, "TipMsg", "msgLabel").contains(QStringLiteral("获取设备信息失败，可能设备已经被删除")), kWaitMs);
}

void TestLiveWall::newCameraReleasesTheWindow_data()
{
    QTest::addColumn<bool>("spread");
    QTest::newRow("second quick preview") << false;
    QTest::newRow("spread answered after the user filled a window") << true;
}

// A window that takes a new camera gives up the one it played: the table of
// playing cameras names only what plays, and the camera given up opens again
// with a double click.
void TestLiveWall::newCameraReleasesTheWindow()
{
    QFETCH(bool, spread);
    CLiveWall* module = makeModule();
    QVERIFY(module);
    // The spread's third camera (organisation 1211) plays; the preview's only one.
    const int filled = spread ? 2 : 0;
    if (spread) {
        waitFirstLists();
        QVERIFY(m_service.sim->reset());
        QVERIFY(m_service.sim->fail({{"path", kOrgCamPath}, {"delayMs", 1500}, {"times", 1}}));
        ORGA_INFO org;
        org.id = 1211;
        module->OnSpreadWithOneKey(true, org, GROUP_INFO());
        QVERIFY(openIn(filled, demo(kCams[0]))); // before the list is in
        QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(filled)->GetCameraInfo().orgId == 1211, kWaitMs);
    } else {
        module->StartMsgQuickPlay(QString::fromLatin1(kCams[0].serial), 1);
        QVERIFY(waitPlaying(module->GetPlayWnd(0)));
        QCOMPARE(module->PlayingCams().value(kCams[0].id, -1), 0);
        module->StartMsgQuickPlay(QString::fromLatin1(kCams[1].serial), 1);
        QTRY_COMPARE_WITH_TIMEOUT(module->GetPlayWnd(0)->GetCameraInfo().id, kCams[1].id, kWaitMs);
    }
    QVERIFY(waitPlaying(module->GetPlayWnd(filled)));
    QVERIFY(!module->PlayingCams().contains(kCams[0].id));
    const QMap<int, int> playing = module->PlayingCams();
    for (auto it = playing.cbegin(); it != playing.cend(); ++it)
        QCOMPARE(module->GetPlayWnd(it.value())->GetCameraInfo().id, it.key());

    // The camera given up opens again where the user asks for it.
    const int target = spread ? 5 : 0;
    if (spread)
        module->UpdateSplitData(QStringLiteral("3x3"));
    QVERIFY(openIn(target, demo(kCams[0])));
    QVERIFY(!shownTexts(module, "ModTipWnd", "textLabel").contains(QStringLiteral("当前设备已在窗口中打开")));
    QCOMPARE(module->PlayingCams().value(kCams[0].id, -1), target);
}

// The restore plays the reply to its own request only: a list asked for by
// somebody else while it is out (the client answers that one "busy now") does
// not end it, and it still opens its cameras.
void TestLiveWall::restoreTakesOnlyItsOwnList()
{
    ScreenCfgMgr* store = ScreenCfgMgr::Instance();
    openUserScreens();
    int id = 0;
    QCOMPARE(store->AddScreen(QStringLiteral("A"), QStringLiteral("2x2"), id), 0);
    SCREEN_INFO first;
    QCOMPARE(store->GetCustomScreenCfg(id, first), 0);
    first.m_vecWndPlayInfo = {{0, kCams[3].id, 1}, {1, kCams[1].id, 1}};
    QCOMPARE(store->SetCustomScreenCfg(id, first), 0);
    QCOMPARE(store->SaveCfg(), 0);

    QVERIFY(m_service.sim->fail({{"path", "/api/resource/camera/info/list"}, {"delayMs", 1500}, {"times", 1}}));
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_service.sim.get(), QStringLiteral("/api/resource/camera/info/list")), 1,
                              kWaitMs);
    // Another list while the restore's is out: refused as busy, and a second restore.
    QVERIFY(CHttpClient::getInstance()->HttpGetChannelListInfo({kCams[2].id}) == 0);
    module->RestorePlayingChannel();
    QVERIFY(waitPlaying(module->GetPlayWnd(0)) && waitPlaying(module->GetPlayWnd(1)));
    QCOMPARE(module->GetPlayWnd(0)->GetCameraInfo().id, kCams[3].id);
    QCOMPARE(module->GetPlayWnd(1)->GetCameraInfo().id, kCams[1].id);
    QVERIFY(!shownTexts(module, "TipMsg", "msgLabel").contains(QStringLiteral("网络异常，请稍后再试")));
    QTRY_VERIFY(module->GetScreenSelWgt()->isEnabled());
}

// The tour plan chooser (slow to make) is made once the stored screen's
// cameras are started, so that it does not hold up their request; a tour
// wanted before that gets it at once.
void TestLiveWall::tourChooserAfterTheStoredScreen()
{
    // Whichever of the user's screens is current holds two cameras.
    ScreenCfgMgr* store = ScreenCfgMgr::Instance();
    const SCREEN_USER_KEY key = openUserScreens();
    int id = 0;
    QCOMPARE(store->AddScreen(QStringLiteral("A"), QStringLiteral("2x2"), id), 0);
    QVector<SCREEN_INFO> screens;
    QCOMPARE(store->GetUserScreenList(key, screens), 0);
    for (SCREEN_INFO screen : qAsConst(screens)) {
        screen.m_vecWndPlayInfo = {{0, kCams[3].id, 1}, {1, kCams[1].id, 1}};
        QCOMPARE(store->SetCustomScreenCfg(screen.uniqueId, screen), 0);
    }
    QCOMPARE(store->SaveCfg(), 0);
    QVERIFY(m_service.sim->fail({{"path", "/api/resource/camera/info/list"}, {"delayMs", 1500}, {"times", 1}}));
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(!module->findChild<SelPlanWnd*>());
    QVERIFY(waitPlaying(module->GetPlayWnd(0)) && waitPlaying(module->GetPlayWnd(1)));
    QTRY_VERIFY(module->findChild<SelPlanWnd*>());
    QVERIFY(!module->findChild<SelPlanWnd*>()->isVisible());

    // Wanted while the list is still out.
    QVERIFY(m_service.sim->fail({{"path", "/api/resource/camera/info/list"}, {"delayMs", 1500}, {"times", 1}}));
    module = makeModule();
    QVERIFY(module);
    QVERIFY(!module->findChild<SelPlanWnd*>());
    module->slot_turnBtnClicked();
    SelPlanWnd* chooser = module->findChild<SelPlanWnd*>();
    QVERIFY(chooser && chooser->isVisible());
    QCOMPARE(chooser->size(), QSize(module->width() + 71, module->height() + 2));
    QVERIFY(waitPlaying(module->GetPlayWnd(0)) && waitPlaying(module->GetPlayWnd(1)));
    QCOMPARE(module->findChildren<SelPlanWnd*>().size(), 1);
}

void TestLiveWall::sdkTokenFollowsWhatPlays_data()
{
    QTest::addColumn<int>("playing"); // 0 nothing, 1 an ordinary camera, 2 and a trusted one showing a text
    QTest::addColumn<QString>("token");
    QTest::newRow("nothing plays: the SDK keeps its token") << 0 << QStringLiteral("sdk-own");
    QTest::newRow("an ordinary camera") << 1 << QStringLiteral("access-2");
    QTest::newRow("a trusted camera") << 2 << QStringLiteral("trust-2");
}

// The host's token hand-over reaches the SDK only while something plays, and
// with the trusted token while a trusted camera is among them. The SDK's next
// request to the service shows which token it holds.
void TestLiveWall::sdkTokenFollowsWhatPlays()
{
    QFETCH(int, playing);
    QFETCH(QString, token);
    CLiveWall* module = makeModule();
    QVERIFY(module);
    if (playing >= 1)
        QVERIFY(openIn(0, demo(kCams[0])));
    if (playing == 2) {
        CAMERA_INFORMATION trusted = demo(kCams[1]);
        trusted.isTrust = true;
        CChildWndPlay* wnd = module->GetPlayWnd(1);
        wnd->SetCameraInfo(trusted);
        wnd->ShowTipText(QStringLiteral("设备不在线"));
        QVERIFY(wnd->IsTxtFrameVisible());
    }
    TavloVistrea::GetInstance()->SetAccessToken("sdk-own");
    module->updateToken(QString(), QString(), QStringLiteral("access-2"), QStringLiteral("trust-2"));
    module->ChangeOpenToken();
    QVERIFY(m_service.sim->reset());
    char* buffer = nullptr;
    int length = 0;
    OffGuiThread([&] {
        TavloVistrea::GetInstance()->Data_GetDevDetailInfo(kCams[2].serial, 1, 1, &buffer, &length);
    });
    if (buffer)
        TavloVistrea::GetInstance()->Data_Free(buffer);
    QString bearer;
    for (const QJsonValue& entry : m_service.sim->requests()) {
        const QJsonObject e = entry.toObject();
        if (e.value(QLatin1String("path")).toString() == QLatin1String("/vistrea/v1/device/detail"))
            bearer = e.value(QLatin1String("headers")).toObject().value(QLatin1String("Authorization")).toString();
    }
    QCOMPARE(bearer, QStringLiteral("Bearer ") + token);
    module->updateToken(QString(), QString(), QLatin1String(kAccessToken), QLatin1String(kTrustAccessToken));
    TavloVistrea::GetInstance()->SetAccessToken(kAccessToken);
}

void TestLiveWall::openTakesItsTokenWhateverOthersSet_data()
{
    QTest::addColumn<bool>("trusted"); // the camera the new window opens
    QTest::newRow("a hosted camera after another module played an ordinary one") << true;
    QTest::newRow("an ordinary camera after another module played a hosted one") << false;
}

// The SDK's token is one for the process, and other modules of it set it as
// they play: an alarm clip or a playback leaves the other kind behind. A
// window that opens afterwards still opens with its own camera's token, and
// the service, which takes each camera's own kind of token only, plays it.
void TestLiveWall::openTakesItsTokenWhateverOthersSet()
{
    QFETCH(bool, trusted);
    const DemoCamera hosted[] = {{24, "F31640777", 1301}, {26, "F31640851", 1311}, {27, "F31640888", 1311}};
    const auto hostedCamera = [](const DemoCamera& c) {
        CAMERA_INFORMATION cam = demo(c);
        cam.isTrust = true;
        return cam;
    };
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->UpdateSplitData(QStringLiteral("2x2"));
    if (trusted) {
        // Last opened here: a hosted camera, since closed.
        QVERIFY(openIn(0, hostedCamera(hosted[0])));
        module->GetPlayWnd(0)->StopPlay(true, false);
        QTRY_VERIFY(!module->GetPlayWnd(0)->IsVideoStarted() && !module->GetPlayWnd(0)->IsPlayStarted());
    } else {
        // A hosted camera plays, an ordinary one was opened last.
        QVERIFY(openIn(0, hostedCamera(hosted[0])));
        QVERIFY(openIn(1, demo(kCams[0])));
    }

    // Another module plays a camera of the other kind, setting the SDK's
    // token the way it does (its own session, its own copy of the wrapper's calls).
    TavloVistrea* sdk = TavloVistrea::GetInstance();
    const std::string session = sdk->AllocSession(nullptr, nullptr);
    QVERIFY(!session.empty());
    const CAMERA_INFORMATION other = trusted ? demo(kCams[1]) : hostedCamera(hosted[1]);
    sdk->SetAccessToken(trusted ? kAccessToken : kTrustAccessToken);
    QCOMPARE(OffGuiThread([&] {
                 return sdk->TavloVideoClient_StartRealPlayEx(session.c_str(), 0, other.deviceSerial.c_str(), 1, "");
             }),
             0);

    // The live tab is shown again; a new window opens.
    module->ChangeOpenToken();
    QVERIFY(m_service.sim->reset());
    const CAMERA_INFORMATION next = trusted ? hostedCamera(hosted[2]) : demo(kCams[2]);
    QVERIFY(openIn(2, next));
    QVERIFY(!module->GetPlayWnd(2)->IsTxtFrameVisible());
    QString bearer;
    for (const QJsonValue& entry : m_service.sim->requests()) {
        const QJsonObject e = entry.toObject();
        if (e.value(QLatin1String("path")).toString() == QLatin1String("/vistrea/v1/stream/open")
            && e.value(QLatin1String("body")).toString().contains(QString::fromStdString(next.deviceSerial)))
            bearer = e.value(QLatin1String("headers")).toObject().value(QLatin1String("Authorization")).toString();
    }
    QCOMPARE(bearer, QStringLiteral("Bearer ") + QLatin1String(trusted ? kTrustAccessToken : kAccessToken));

    sdk->stopRealPlayEx(session.c_str());
    OffGuiThread([&] { sdk->FreeSession(session.c_str()); });
    sdk->SetAccessToken(kAccessToken);
}

// The information pop-up shows what the window knows: opening it asks the
// service for nothing.
void TestLiveWall::cameraInfoPopUpAsksNothing()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(openIn(0, demo(kCams[0])));
    QTest::qWait(500); // the window's own look-ups at its start
    QVERIFY(m_service.sim->reset());
    for (int i = 0; i < 3; ++i)
        module->onShowCameraInfo(0, module->GetPlayWnd(0)->GetCameraInfo());
    QWidget* popUp = nullptr;
    for (QWidget* w : module->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->inherits("ShowCameraInfo"))
            popUp = w;
    }
    QVERIFY(popUp && popUp->isVisible());
    QTest::qWait(800);
    QCOMPARE(requestCount(m_service.sim.get(), QStringLiteral("/api/org/parent")), 0);
    QCOMPARE(requestCount(m_service.sim.get(), QStringLiteral("/api/resource/device/group/list")), 0);
}

// Windows 0 and 1 play, 2 shows an error, 3 is empty: three toasts.
void TestLiveWall::batchSnapshotAndCloseAll()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(openIn(0, demo(kCams[0])));
    QVERIFY(openIn(1, demo(kCams[1])));
    QVERIFY(setKnobs(m_service.sim.get(), kCams[2].serial, 1, {{"offline", true}}));
    emit module->WhichPlayWndClickedSig(std::string(), -1, 2, true);
    module->OnDevItemDbClicked(QVariant::fromValue(demo(kCams[2])), -1);
    QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(2)->IsTxtFrameVisible() && !module->GetPlayWnd(2)->IsPlayStarted(),
                             kWaitMs);
    QTRY_VERIFY(hasMenuPermission(15));
    QVERIFY(m_service.sim->reset());
    for (QWidget* tip : module->findChildren<QWidget*>(QStringLiteral("TipMsg")))
        tip->close();

    module->findChild<QCheckBox*>(QStringLiteral("snapallpic_btn"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(module, "TipMsg", "msgLabel").size(), 3, kWaitMs);
    QMap<QString, QString> byPlace;
    for (QWidget* tip : module->findChildren<QWidget*>(QStringLiteral("TipMsg"))) {
        if (tip->isVisible())
            byPlace.insert(QStringLiteral("%1,%2").arg(tip->x()).arg(tip->y()),
                           tip->findChild<QLabel*>(QStringLiteral("msgLabel"))->text());
    }
    const auto at = [module](int index) {
        const QPoint p = module->GetPlayWnd(index)->mapTo(module, QPoint(0, 0)) + QPoint(10, 10);
        return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    };
    QCOMPARE(byPlace.value(at(0)), QStringLiteral("抓图成功"));
    QCOMPARE(byPlace.value(at(1)), QStringLiteral("抓图成功"));
    QCOMPARE(byPlace.value(at(2)), QStringLiteral("抓图失败:取流异常"));
    QTRY_COMPARE(requestCount(m_service.sim.get(), QStringLiteral("/api/user/member/app/menu/info")), 1);

    // Without the permission: one toast in the middle, and the permission asked again.
    QVERIFY(m_service.sim->post(QStringLiteral("/__admin/session"), "{\"menus\":[]}").status == 200);
    CHttpClient::getInstance()->HttpGetUserPermission();
    QTRY_VERIFY(!hasMenuPermission(15));
    for (QWidget* tip : module->findChildren<QWidget*>(QStringLiteral("TipMsg")))
        tip->close();
    module->findChild<QCheckBox*>(QStringLiteral("snapallpic_btn"))->click();
    QCOMPARE(shownTexts(module, "TipMsg", "msgLabel"), QStringList{QStringLiteral("操作无权限")});

    // "批量关闭": every window idle, both tables empty, the layout kept, no question.
    const QString layout = module->CurrentLayout();
    module->findChild<QCheckBox*>(QStringLiteral("closeall_btn"))->click();
    QVERIFY(module->PlayingCams().isEmpty());
    QVERIFY(module->ScreenOpenedCams().isEmpty());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!module->GetPlayWnd(i)->IsPlayStarted());
        QVERIFY(!module->GetPlayWnd(i)->IsTxtFrameVisible());
    }
    QCOMPARE(module->CurrentLayout(), layout);
    QVERIFY(!module->findChild<CMsgBox*>());
    QTRY_COMPARE_WITH_TIMEOUT(liveStreams(m_service.sim.get()).size(), 0, kWaitMs);
}

void TestLiveWall::renaming_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("permitted"); // menu 17 listed
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("replyMsg"); // empty: the simulator's own reply
    QTest::addColumn<QString>("tip");

    QTest::newRow("no admin, no 17") << false << false << 1 << "" << "暂无操作权限";
    QTest::newRow("admin without 17") << true << false << 1 << "" << "操作成功";
    QTest::newRow("\"成功\" is no success") << false << true << 1 << "成功" << "操作失败，请稍后再试";
    QTest::newRow("from a group") << false << true << 2 << "" << "操作成功";
}

void TestLiveWall::renaming()
{
    QFETCH(bool, admin);
    QFETCH(bool, permitted);
    QFETCH(int, origin);
    QFETCH(QString, replyMsg);
    QFETCH(QString, tip);
    if (!permitted)
        QVERIFY(m_service.sim->post(QStringLiteral("/__admin/session"), "{\"menus\":[]}").status == 200);
    CLiveWall* module = makeModule(admin);
    QVERIFY(module);
    QTRY_COMPARE(hasMenuPermission(17), permitted);
    QVERIFY(openIn(0, demo(kCams[0], origin)));
    if (!replyMsg.isEmpty()) {
        QVERIFY(m_service.sim->fail(QJsonObject{{"path", "/api/resource/app/camera/modify/name"},
                                                {"code", "200"}, {"msg", replyMsg}, {"times", 1}}));
    }
    const int permissionAsks = requestCount(m_service.sim.get(), QStringLiteral("/api/user/member/app/menu/info"));
    QSignalSpy changed(module, &CLiveWall::sigChgDevNm);
    emit module->sigModifyChannelName(module->GetPlayWnd(0)->GetCameraInfo());
    auto* dialog = module->findChild<ChangeChanelNameWin*>();
    QVERIFY(dialog);
    if (!admin && !permitted) {
        QVERIFY(!dialog->isVisible());
        QVERIFY(dialog->getSucTipWnd()->isVisible());
        QCOMPARE(dialog->getSucTipWnd()->findChild<QLabel*>()->text(), tip);
        QTRY_COMPARE(requestCount(m_service.sim.get(), QStringLiteral("/api/user/member/app/menu/info")),
                     permissionAsks + 1);
        QTRY_VERIFY(!dialog->getSucTipWnd()->isVisible()); // gone after a second
        return;
    }
    QVERIFY(dialog->isVisible());
    showInPanel(module->GetOrgCamWnd());
    QVERIFY(!QTest::currentTestFailed());
    module->DevChangeName(QStringLiteral("新名字"), module->GetPlayWnd(0)->GetCameraInfo());
    QVERIFY(!dialog->isVisible());
    HintWnd* hint = dialog->getSucTipWnd();
    QTRY_VERIFY_WITH_TIMEOUT(hint->isVisible(), kWaitMs);
    QCOMPARE(hint->findChild<QLabel*>()->text(), tip);
    QCOMPARE(hint->parentWidget(), static_cast<QWidget*>(module));
    const bool success = tip == QStringLiteral("操作成功");
    QCOMPARE(module->GetPlayWnd(0)->GetCameraInfo().channelName == "新名字", success);
    QCOMPARE(changed.size(), success ? 1 : 0);
    if (success) {
        const ORGA_INFO org = changed.at(0).at(0).value<org_info>();
        const GROUP_INFO group = changed.at(0).at(1).value<TGrpInf>();
        if (origin == 2) {
            QCOMPARE(org.id, -1);
            QCOMPARE(group.groupSerial, QStringLiteral("GS0202300001"));
        } else {
            QCOMPARE(org.id, 1101);
            QVERIFY(group.groupSerial.isEmpty());
        }
    }
}

// Two names confirmed before either reply: each reply acts on its own camera.
void TestLiveWall::renameRepliesActOnTheirOwnRequest()
{
    CLiveWall* module = makeModule(true);
    QVERIFY(module);
    QVERIFY(openIn(0, demo(kCams[0], 1)));
    QVERIFY(openIn(1, demo(kCams[1], 2)));
    QVERIFY(m_service.sim->fail(
        QJsonObject{{"path", "/api/resource/app/camera/modify/name"}, {"delayMs", 500}, {"times", 2}}));
    showInPanel(module->GetOrgCamWnd());
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy changed(module, &CLiveWall::sigChgDevNm);
    module->DevChangeName(QStringLiteral("甲"), module->GetPlayWnd(0)->GetCameraInfo());
    module->DevChangeName(QStringLiteral("乙"), module->GetPlayWnd(1)->GetCameraInfo());
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, kWaitMs);
    QCOMPARE(module->GetPlayWnd(0)->GetCameraInfo().channelName, std::string("甲"));
    QCOMPARE(module->GetPlayWnd(1)->GetCameraInfo().channelName, std::string("乙"));
    QSet<QString> origins;
    for (const QList<QVariant>& emitted : changed) {
        origins.insert(QStringLiteral("%1/%2")
                           .arg(emitted.at(0).value<org_info>().id)
                           .arg(emitted.at(1).value<TGrpInf>().groupSerial));
    }
    QCOMPARE(origins, (QSet<QString>{"1101/", "-1/GS0202300001"}));
}

// Screen A plays cameras 10 (window 0) and 4 (window 3) and holds the offline
// camera 3 (window 1); switching to B and back stores and reopens A.
void TestLiveWall::screensStoreAndReopenTheirCameras()
{
    ScreenCfgMgr* store = ScreenCfgMgr::Instance();
    const SCREEN_USER_KEY key = openUserScreens();
    QVector<SCREEN_INFO> earlier;
    if (store->GetUserScreenList(key, earlier) == 0) {
        for (const SCREEN_INFO& screen : earlier)
            store->DelScreen(screen.uniqueId);
    }
    int idA = 0;
    int idB = 0;
    QCOMPARE(store->AddScreen(QStringLiteral("A"), QStringLiteral("2x2"), idA), 0);
    QCOMPARE(store->AddScreen(QStringLiteral("B"), QStringLiteral("3x3"), idB), 0);
    SCREEN_INFO a;
    QCOMPARE(store->GetCustomScreenCfg(idA, a), 0);
    a.m_vecWndPlayInfo = {{0, 10, 1}, {1, kOffline.id, 1}, {3, 4, 2}};
    QCOMPARE(store->SetCustomScreenCfg(idA, a), 0);
    QCOMPARE(store->SaveCfg(), 0);

    CLiveWall* module = makeModule();
    QVERIFY(module);
    ScreenSelWgt* bar = module->GetScreenSelWgt();
    QCOMPARE(bar->buttons().size(), 3);
    QVERIFY(waitPlaying(module->GetPlayWnd(0)) && waitPlaying(module->GetPlayWnd(3)));
    QTRY_VERIFY(bar->isEnabled());
    QVERIFY(!module->GetPlayWnd(1)->IsPlayStarted()); // offline: not opened, still stored
    QVERIFY(module->GetPlayWnd(1)->IsTxtFrameVisible()); // ...and says so
    QCOMPARE(module->GetPlayWnd(1)->findChild<QLabel*>(QStringLiteral("text_label"))->text(), QStringLiteral("设备不在线"));
    QCOMPARE(module->GetPlayWnd(3)->GetCameraInfo().srcType, 2);
    QCOMPARE(module->ScreenOpenedCams().keys(), (QList<int>{kOffline.id, 4, 10}));

    bar->buttons().last()->click(); // B
    QCOMPARE(module->CurrentLayout(), QStringLiteral("3x3"));
    QVERIFY(module->PlayingCams().isEmpty());
    QTRY_VERIFY(bar->isEnabled());
    SCREEN_INFO stored;
    QCOMPARE(store->GetCustomScreenCfg(bar->buttons().first()->GetUniqueId(), stored), 0);
    QStringList windows;
    for (const WND_PLAY_INFO& w : stored.m_vecWndPlayInfo)
        windows.append(QStringLiteral("%1@%2").arg(w.chanId).arg(w.wndIndex));
    QCOMPARE(windows, (QStringList{"3@1", "4@3", "10@0"}));

    bar->buttons().first()->click(); // A again
    QCOMPARE(module->CurrentLayout(), QStringLiteral("2x2"));
    QVERIFY(waitPlaying(module->GetPlayWnd(0)) && waitPlaying(module->GetPlayWnd(3)));
    QCOMPARE(module->GetPlayWnd(0)->GetCameraInfo().id, 10);
    QCOMPARE(module->GetPlayWnd(3)->GetCameraInfo().id, 4);
}

// An embedded live view's verification-code prompt greys the host while it is open.
void TestLiveWall::codePromptTellsTheHostWindow()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    HostMessages messages(m_host->handle());
    qApp->installNativeEventFilter(&messages);
    bool prompted = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->inherits("CPasswdInputWnd") || !top->isVisible() || !messages.modalStates.contains(0))
                continue;
            prompted = true;
            top->findChild<QPushButton*>(QStringLiteral("cancelBtn"))->click();
        }
    });
    answer.start(50);
    emit module->WhichPlayWndClickedSig(std::string(), -1, 0, true);
    module->OnDevItemDbClicked(QVariant::fromValue(camera(kEncryptedCamera, 1, 7, false, "OLDOLD")), -1);
    QTRY_VERIFY_WITH_TIMEOUT(prompted, kWaitMs);
    QTRY_COMPARE(messages.modalStates, (QList<int>{0, 1}));
    qApp->removeNativeEventFilter(&messages);
}

QTEST_MAIN(TestLiveWall)
#include "tst_livewall.moc"
