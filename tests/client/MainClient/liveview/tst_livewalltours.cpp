// The tour run loop of the live view, under the test X server against the
// service simulator: a plan paged through a 2x2 grid and its passes, the trust
// phases of an organisation, failures, the change box, pause, check statuses,
// the exclude-offline filter and a reply that comes after the stop.

#include "childwndplay.h"
#include "testpaths.h"
#include "httpclient.h"
#include "liveplaytestsupport.h"
#include "livewall.h"
#include "livewalltestsupport.h"
#include "moduleglobals.h"
#include "msgbox.h"
#include "tavlovistrea.h"
#include "orgcamtablewgt.h"
#include "orgcamwnd.h"
#include "promptscript.h"
#include "screenselwgt.h"
#include "selplanwnd.h"
#include "singleplanwgt.h"
#include "selcamfrmorgwnd.h"
#include "turningtipwnd.h"
#include "turningwnd.h"

#include <uifont.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStackedWidget>
#include <QLabel>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <memory>

using namespace LivePlayTest;
using namespace LiveWallTest;

namespace {

const int kWaitMs = 20000;
const QString kOrgCamPath = QStringLiteral("/api/resource/v2/camera/list/page");
const QString kPlanCamPath = QStringLiteral("/api/resource/round/scheme/v2/camera/list/page");
const QString kCheckPath = QStringLiteral("/api/resource/round/scheme/camera/check");
const QString kGrpCamPath = QStringLiteral("/api/resource/group/camera/list/page");
const QString kOpenPath = QStringLiteral("/vistrea/v1/stream/open");

// Online cameras without verification codes.
const char* const kPlanCams[] = {"F31640037", "F31640074", "F31640148", "F31640185", "F31640333",
                                 "F31640370", "F31640407", "F31640518", "F31640555", "F31640592"};

QStringList shownTexts(QWidget* module, const char* kind, const char* label)
{
    QStringList texts;
    for (QWidget* tip : module->findChildren<QWidget*>(QLatin1String(kind))) {
        if (tip->isVisible())
            texts.append(tip->findChild<QLabel*>(QLatin1String(label))->text());
    }
    return texts;
}

QString windowText(CChildWndPlay* wnd)
{
    QLabel* text = wnd->findChild<QLabel*>(QStringLiteral("text_label"));
    return text && text->isVisible() ? text->text() : QString();
}

bool busy(CChildWndPlay* wnd)
{
    return wnd->IsVideoStarted() || wnd->IsPlayStarted();
}

QPushButton* barButton(CLiveWall* module, const char* name)
{
    return module->GetTurningWnd()->findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

class TestLiveWallTours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void passCount_data();
    void passCount();
    void checkReplyParse_data();
    void checkReplyParse();
    void planPagesThenCheckMode();
    void emptyPlanStopsAtOnce();
    void pendingKindSentLater();
    void orgPageBesideAnotherList_data();
    void orgPageBesideAnotherList();
    void trustPhasesAlternate();
    void firstFailureStopsWithItsMessage();
    void laterFailureAsksAgain();
    void changeCodeBox();
    void pauseGivesAFullInterval();
    void checkStatuses();
    void excludeOfflineFilter();
    void lateReplyAfterStopTouchesNothing();
    void laterPassKeepsTheFilter_data();
    void laterPassKeepsTheFilter();
    void hiddenTourGoesOnAfterShow_data();
    void hiddenTourGoesOnAfterShow();
    void heldTourStartsNoStream();
    void onePagePlanKeepsItsStreams();
    void stopWhileAPageFillsStartsNothing();
    void firstUseTip();
    void tourButtonOpensChooser();
    void screenshots();

private:
    CLiveWall* makeModule(bool shown = true);
    QList<QJsonObject> bodies(const QString& path);
    // The tour's organisation pages (the resource panel lists organisations on the same path).
    QList<QJsonObject> orgPages(int orgId = 1212);
    qint64 savePlan(int count, const char* const* serials = nullptr);
    rdTrInf quickOrg(int orgId, const QString& name, int interval);
    // A saved custom plan of count cameras, as the chooser starts it.
    static rdTrInf savedPlan(qint64 id, int count, int interval);

    OwnHome m_home;
    std::unique_ptr<HostWindow> m_host;
    Service m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cfg;
    int m_nModules = 0;
    std::unique_ptr<CLiveWall> m_module;
};

void TestLiveWallTours::initTestCase()
{
    UiFont_Install();
    registerResourceMetaTypes();
    m_host.reset(new HostWindow);
    QVERIFY(m_host->registered());
    QVERIFY2(startService(&m_service, 120000), qPrintable(m_service.error));
}

void TestLiveWallTours::init()
{
    QVERIFY(m_service.sim->post(QStringLiteral("/__admin/tour/checkstatus"), "{\"clear\":true}").status == 200);
    QVERIFY(m_service.sim->reset());
    m_dir.reset(new QTemporaryDir);
    m_cfg = writeCfg(*m_dir);
}

void TestLiveWallTours::cleanup()
{
    m_module.reset();
}

void TestLiveWallTours::cleanupTestCase()
{
    m_host.reset();
    TavloVistrea::GetInstance()->FiniLib();
}

CLiveWall* TestLiveWallTours::makeModule(bool shown)
{
    const QString cmdLine =
        m_host->cmdItem()
        + QStringLiteral(";Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:%2;AccessToken:%3;TrustAccessToken:%4;"
                         "AesKey:%5;CfgPath:%6;Phone:139%7;UserId:7;CompanyId:20001")
              .arg(m_service.sim->httpUrl().toString(), QLatin1String(kAppKey), QLatin1String(kAccessToken),
                   QLatin1String(kTrustAccessToken), QLatin1String(kAesKey), m_cfg)
              .arg(++m_nModules, 8, 10, QLatin1Char('0'));
    m_module.reset(new CLiveWall(cmdLine, nullptr, false));
    m_module->setGeometry(0, 0, 1280, 800);
    if (!shown)
        return m_module.get();
    m_module->show();
    if (!QTest::qWaitForWindowExposed(m_module.get()))
        return nullptr;
    m_module->UpdateSplitData(QStringLiteral("2x2"));
    // Let the resource panel and the camera dialog list their first cameras
    // (the request kind of an organisation tour, one page each), then start a
    // clean journal.
    QElapsedTimer settle;
    settle.start();
    while ((bodies(kOrgCamPath).size() < 2 || CHttpClient::getInstance()->IsGetOrgCamBusy())
           && settle.elapsed() < 15000)
        QTest::qWait(50);
    // Both pages are in: the panel's placing of the first-use bubble, 500 ms
    // after its page came, is done too.
    QTest::qWait(600);
    QCoreApplication::processEvents();
    if (!m_service.sim->reset())
        return nullptr;
    return m_module.get();
}

QList<QJsonObject> TestLiveWallTours::bodies(const QString& path)
{
    QList<QJsonObject> out;
    for (const QJsonValue& entry : m_service.sim->requests()) {
        if (entry.toObject().value(QLatin1String("path")).toString() == path)
            out << QJsonDocument::fromJson(entry.toObject().value(QLatin1String("body")).toString().toUtf8()).object();
    }
    return out;
}

QList<QJsonObject> TestLiveWallTours::orgPages(int orgId)
{
    QList<QJsonObject> out;
    for (const QJsonObject& b : bodies(kOrgCamPath)) {
        if (b.value("orgId").toInt() == orgId)
            out << b;
    }
    return out;
}

// A custom plan of the first count demo cameras, saved through the module's client; its id.
qint64 TestLiveWallTours::savePlan(int count, const char* const* serials)
{
    rdTrInf plan;
    plan.roundSchemeType = 1;
    plan.roundSchemeName = QStringLiteral("测试方案");
    plan.roundSchemeInterval = 1;
    QList<PLAN_CAM_ITEM> cams;
    for (int i = 0; i < count; ++i) {
        PLAN_CAM_ITEM item;
        item.deviceSerial = QLatin1String(serials ? serials[i] : kPlanCams[i]);
        item.channelNo = 1;
        item.sort = i + 1;
        cams << item;
    }
    QSignalSpy saved(CHttpClient::getInstance(), &CHttpClient::sigChgRdTr);
    CHttpClient::getInstance()->HttpChgPlanInf(plan, cams, count);
    if (!saved.wait(kWaitMs))
        return 0;
    return QJsonDocument::fromJson(saved.at(0).at(0).toByteArray()).object().value("data").toVariant().toLongLong();
}

rdTrInf TestLiveWallTours::savedPlan(qint64 id, int count, int interval)
{
    rdTrInf plan;
    plan.roundSchemeType = 1;
    plan.id = id;
    plan.cameraCount = count;
    plan.roundSchemeInterval = interval;
    plan.roundSchemeName = QStringLiteral("测试方案");
    return plan;
}

rdTrInf TestLiveWallTours::quickOrg(int orgId, const QString& name, int interval)
{
    rdTrInf plan;
    plan.roundSchemeType = 0;
    plan.orgId = orgId;
    plan.orgName = name;
    plan.roundSchemeInterval = interval;
    return plan;
}

void TestLiveWallTours::passCount_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("passes");
    QTest::newRow("60x3") << 60 << 3 << 40;
    QTest::newRow("50x7") << 50 << 7 << 21;
    QTest::newRow("30x3") << 30 << 3 << 80;
    QTest::newRow("3600x2 exactly 7200") << 3600 << 2 << 1;
    QTest::newRow("3600x3") << 3600 << 3 << 1;
    QTest::newRow("no pages") << 60 << 0 << 1;
    QTest::newRow("interval 0") << 0 << 5 << 1;
}

void TestLiveWallTours::passCount()
{
    QFETCH(int, interval);
    QFETCH(int, pages);
    QFETCH(int, passes);
    QCOMPARE(CLiveWall::calTotTurningScrNums(interval, pages), passes);
}

void TestLiveWallTours::checkReplyParse_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("results");
    QTest::newRow("two cameras")
        << QByteArray(R"({"code":"200","data":[{"deviceSerial":"A","channelNo":1,"status":1},)"
                      R"({"deviceSerial":"B","channelNo":2,"status":0}]})")
        << true << "A1=1 B2=0";
    QTest::newRow("later result of one key wins, non-objects skipped")
        << QByteArray(R"({"code":"200","data":[{"deviceSerial":"A","channelNo":1,"status":1},7,)"
                      R"({"deviceSerial":"A","channelNo":1,"status":3}]})")
        << true << "A1=3";
    QTest::newRow("no data") << QByteArray(R"({"code":"200"})") << true << "";
    QTest::newRow("numeric code") << QByteArray(R"({"code":200,"data":[]})") << false << "";
    QTest::newRow("platform error") << QByteArray(R"({"code":"500","msg":"x"})") << false << "";
    QTest::newRow("not JSON") << QByteArray("<html>") << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
}

void TestLiveWallTours::checkReplyParse()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, results);
    QMap<QString, int> got;
    QString msg;
    QString code;
    QCOMPARE(CLiveWall::parsePlanCamStt(reply, &got, &msg, &code), ok);
    QStringList text;
    for (auto it = got.cbegin(); it != got.cend(); ++it)
        text << it.key() + QLatin1Char('=') + QString::number(it.value());
    QCOMPARE(text.join(QLatin1Char(' ')), ok ? results : QString());
}

// Ten cameras in 2x2: list pages of 4, 4 and 2 (windows 2 and 3 cleared), then
// a pass is counted and, the plan being complete, page 1 is only checked.
void TestLiveWallTours::planPagesThenCheckMode()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    const qint64 id = savePlan(10);
    QVERIFY(id > 0);
    QSignalSpy state(module, &CLiveWall::sig_TurningState);
    module->slot_startRoundTour(savedPlan(id, 10, 2));
    QCOMPARE(state.count(), 1);
    QVERIFY(module->GetTurningWnd()->isVisible());
    QCOMPARE(module->RdTrFetchMode(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(bodies(kPlanCamPath).size() >= 3, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(module->CurRdTrInf().cameraMap.size(), 10, kWaitMs);
    // Page 3 is on screen: two cameras, windows 2 and 3 empty.
    QTRY_VERIFY_WITH_TIMEOUT(busy(module->GetPlayWnd(0)), kWaitMs);
    QVERIFY(!busy(module->GetPlayWnd(2)) && !busy(module->GetPlayWnd(3)));
    QCOMPARE(module->CurRdTrInf().cameraMap.value(9).deviceSerial, std::string(kPlanCams[8]));
    const QList<QJsonObject> pages = bodies(kPlanCamPath);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(pages.at(i).value("pageNo").toInt(), i + 1);
        QCOMPARE(pages.at(i).value("pageSize").toInt(), 4);
        QCOMPARE(pages.at(i).value("id").toVariant().toLongLong(), id);
    }

    QTRY_VERIFY_WITH_TIMEOUT(!bodies(kCheckPath).isEmpty(), kWaitMs);
    QCOMPARE(module->TurningPasses(), 1);
    QCOMPARE(module->RdTrFetchMode(), 1);
    QCOMPARE(module->TurningPageNo(), 1);
    const QJsonArray checkList = bodies(kCheckPath).first().value("checkList").toArray();
    QCOMPARE(checkList.size(), 4);
    QCOMPARE(checkList.at(0).toObject().value("deviceSerial").toString(), QLatin1String(kPlanCams[0]));
    QCOMPARE(bodies(kPlanCamPath).size(), 3); // no more listing

    module->StopTurningFunc();
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.at(1).at(0).toBool(), false);
    QVERIFY(!module->GetTurningWnd()->isVisible());
    QVERIFY(!module->IsTurningPlay());

    // The last plan is kept with all 64 bits of its id (the simulator's ids exceed 32 bits).
    QVERIFY(id > 0xFFFFFFFFLL);
    QFile cfg(m_cfg);
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QByteArray text = cfg.readAll();
    cfg.close();
    text.replace("</Configure>", "<turn_plan_sel>0</turn_plan_sel>\n</Configure>");
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(text);
    cfg.close();
    module->saveLstRdTrPlanId();
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QVERIFY(cfg.readAll().contains("<turn_plan_sel>" + QByteArray::number(id) + "</turn_plan_sel>"));
}

void TestLiveWallTours::emptyPlanStopsAtOnce()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QSignalSpy state(module, &CLiveWall::sig_TurningState);
    rdTrInf plan;
    plan.roundSchemeType = 2;
    plan.id = 5;
    plan.roundSchemeInterval = 10;
    module->slot_startRoundTour(plan);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toBool(), false);
    QVERIFY(shownTexts(module, "TipMsg", "msgLabel").contains(QStringLiteral("当前方案内无设备可轮巡")));
    QVERIFY(module->IsTurningStopped());
}

// The plan's first page is asked while another window's request of the same
// kind is out: the client does not send it; the loop sends it once the kind is
// free, and the other window's reply does not count as its page.
void TestLiveWallTours::pendingKindSentLater()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    const qint64 id = savePlan(6);
    QVERIFY(id > 0);
    QVERIFY(m_service.sim->fail({{"path", kPlanCamPath}, {"delayMs", 1500}, {"times", 1}}));
    QSignalSpy other(CHttpClient::getInstance(), &CHttpClient::sigGetRdTrPlanCamLstInf);
    QVERIFY(CHttpClient::getInstance()->HttpGetRdTrCamLst(id, 2, 3, -1) != 0); // page 3 of size 2
    module->slot_startRoundTour(savedPlan(id, 6, 30));
    QTRY_COMPARE_WITH_TIMEOUT(bodies(kPlanCamPath).size(), 1, kWaitMs);
    QTest::qWait(400);
    QCOMPARE(bodies(kPlanCamPath).size(), 1); // the tour's own request waits
    QVERIFY(other.count() == 1 || other.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(bodies(kPlanCamPath).size(), 2, kWaitMs);
    QCOMPARE(bodies(kPlanCamPath).at(1).value("pageNo").toInt(), 1);
    QCOMPARE(bodies(kPlanCamPath).at(1).value("pageSize").toInt(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(module->CurRdTrInf().cameraMap.size(), 4, kWaitMs);
    QCOMPARE(module->CurRdTrInf().cameraMap.value(1).deviceSerial, std::string(kPlanCams[0]));
    module->StopTurningFunc();
}

void TestLiveWallTours::orgPageBesideAnotherList_data()
{
    QTest::addColumn<bool>("otherFirst");
    QTest::newRow("other list out at the start") << true;
    QTest::newRow("other list sent after the page") << false;
}

// The client waits for one camera list at a time, and the resource panel lists
// cameras on the same request kind as an organisation tour. Whichever of the
// two goes first, both replies arrive and the tour shows its first page: the
// page waits while the other list is out, and a page overtaken by a later list
// (whose reply the client would drop) is asked for again.
void TestLiveWallTours::orgPageBesideAnotherList()
{
    QFETCH(bool, otherFirst);
    CLiveWall* module = makeModule();
    QVERIFY(module);
    CHttpClient* client = CHttpClient::getInstance();
    quint64 otherId = 0;
    bool otherAnswered = false;
    QObject watch; // ends the connection with this function, however it returns
    connect(client, &CHttpClient::GetOrgCamResultSignal, &watch, [&](const QString& result) {
        if (otherId != 0 && client->currentReplyId() == otherId)
            otherAnswered = result != QLatin1String("timerout error");
    });
    // The first list asked for answers after 1.5 s.
    QVERIFY(m_service.sim->fail({{"path", kOrgCamPath}, {"delayMs", 1500}, {"times", 1}}));
    if (otherFirst)
        otherId = client->HttpGetOrgCam(1001, 1, 20, -1, -1, 0);
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 30));
    if (otherFirst) {
        QTest::qWait(400);
        QVERIFY(orgPages().isEmpty()); // the page waits for the other list
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(orgPages().size(), 1, kWaitMs);
        otherId = client->HttpGetOrgCam(1001, 1, 20, -1, -1, 0);
    }
    QVERIFY(otherId != 0);
    QTRY_VERIFY_WITH_TIMEOUT(otherAnswered, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(busy(module->GetPlayWnd(0)), kWaitMs);
    QCOMPARE(module->TurningPageNo(), 1);
    QVERIFY(barButton(module, "pauseBtn1")->isEnabled());
    const QList<QJsonObject> pages = orgPages();
    QCOMPARE(pages.size(), otherFirst ? 1 : 2);
    for (const QJsonObject& page : pages)
        QCOMPARE(page.value("pageNo").toInt(), 1);
    module->StopTurningFunc();
}

// Organisation 1212 has four untrusted cameras: untrusted page 1, then past
// its end the trusted listing (empty), then back to the untrusted one.
void TestLiveWallTours::trustPhasesAlternate()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(orgPages().size() >= 4, kWaitMs);
    QList<int> trust;
    QList<int> page;
    for (const QJsonObject& b : orgPages().mid(0, 4)) {
        trust << b.value("isTrust").toInt(-1);
        page << b.value("pageNo").toInt();
        QCOMPARE(b.value("orgId").toInt(), 1212);
        QCOMPARE(b.value("pageSize").toInt(), 4);
        QCOMPARE(b.value("isCurrentOrg").toInt(), 0);
    }
    QCOMPARE(trust, (QList<int>{0, 0, 1, 0}));
    QCOMPARE(page, (QList<int>{1, 2, 1, 1}));
    QVERIFY(module->IsTurningPlay());
    module->StopTurningFunc();
}

void TestLiveWallTours::firstFailureStopsWithItsMessage()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QSignalSpy state(module, &CLiveWall::sig_TurningState);
    QVERIFY(m_service.sim->fail({{"path", kOrgCamPath}, {"code", "500"}, {"msg", "服务繁忙"}, {"times", 1}}));
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 5));
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, kWaitMs);
    QCOMPARE(state.at(1).at(0).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts(module, "TipMsg", "msgLabel").contains(QStringLiteral("服务繁忙")), kWaitMs);
}

void TestLiveWallTours::laterFailureAsksAgain()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QSignalSpy state(module, &CLiveWall::sig_TurningState);
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(busy(module->GetPlayWnd(0)), kWaitMs);
    const int before = orgPages().size();
    QVERIFY(m_service.sim->fail({{"path", kOrgCamPath}, {"httpStatus", 500}, {"times", 2}}));
    QTRY_VERIFY_WITH_TIMEOUT(orgPages().size() >= before + 3, kWaitMs);
    // The failed page was asked for again, and the tour goes on.
    const QList<QJsonObject> all = orgPages();
    QCOMPARE(all.at(before).value("pageNo").toInt(), all.at(before + 1).value("pageNo").toInt());
    QCOMPARE(all.at(before + 1).value("pageNo").toInt(), all.at(before + 2).value("pageNo").toInt());
    QCOMPARE(state.count(), 1);
    QVERIFY(module->IsTurningPlay());
    module->StopTurningFunc();
}

void TestLiveWallTours::changeCodeBox()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QSignalSpy state(module, &CLiveWall::sig_TurningState);
    QVERIFY(m_service.sim->fail({{"path", kOrgCamPath}, {"code", "30007"}, {"times", 1}}));
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 5));
    CMsgBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = module->findChild<CMsgBox*>()) && box->isVisible(), kWaitMs);
    QVERIFY(box->findChildren<QLabel*>().size() > 0);
    bool found = false;
    for (QLabel* l : box->findChildren<QLabel*>())
        found = found || l->text() == QStringLiteral("组织变动请重新选择组织轮巡");
    QVERIFY(found);
    QVERIFY(module->IsTurningPlay()); // held until the user answers
    box->OnOkBtnClicked();
    QCOMPARE(state.count(), 2);
    QVERIFY(module->IsTurningStopped());
}

void TestLiveWallTours::pauseGivesAFullInterval()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 3));
    QTRY_VERIFY_WITH_TIMEOUT(barButton(module, "pauseBtn1")->isEnabled(), kWaitMs); // page 1 on screen
    QTest::qWait(1000);
    barButton(module, "pauseBtn1")->click();
    QVERIFY(module->IsTurningPaused());
    QTest::qWait(1500);
    QCOMPARE(orgPages().size(), 1);
    QElapsedTimer clock;
    barButton(module, "pauseBtn1")->click();
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(orgPages().size() >= 2, kWaitMs);
    // A full interval is 3 s, what was left of it 2 s; the interval's coarse
    // timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
    module->StopTurningFunc();
}

// Check statuses 0 plays, 1 and 3 show their texts, 4 leaves the window alone.
void TestLiveWallTours::checkStatuses()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    rdTrInf plan;
    plan.roundSchemeType = 1;
    plan.id = 77;
    plan.cameraCount = 4;
    plan.roundSchemeInterval = 30;
    for (int i = 0; i < 4; ++i) {
        CAMERA_INFORMATION cam = camera(kPlanCams[i], 1, i + 1);
        plan.cameraMap.insert(i + 1, cam);
    }
    const int statuses[] = {0, 1, 3, 4};
    for (int i = 1; i < 4; ++i) {
        QVERIFY(m_service.sim->post(QStringLiteral("/__admin/tour/checkstatus"),
                                    QJsonDocument(QJsonObject{{"deviceSerial", kPlanCams[i]},
                                                              {"channelNo", 1},
                                                              {"status", statuses[i]}})
                                        .toJson())
                    .status
                == 200);
    }
    module->slot_startRoundTour(plan);
    QCOMPARE(module->RdTrFetchMode(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(busy(module->GetPlayWnd(0)), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(windowText(module->GetPlayWnd(1)), QStringLiteral("该设备无权限或已删除"), kWaitMs);
    QCOMPARE(windowText(module->GetPlayWnd(2)), QStringLiteral("该通道已隐藏"));
    QVERIFY(!busy(module->GetPlayWnd(1)) && !busy(module->GetPlayWnd(2)) && !busy(module->GetPlayWnd(3)));
    QVERIFY(windowText(module->GetPlayWnd(3)).isEmpty());
    module->StopTurningFunc();
}

void TestLiveWallTours::excludeOfflineFilter()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(!module->ExcludeOfflineDev());
    // A page overtaken by another camera list is asked again: every page
    // request of a start counts.
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 30));
    QTRY_VERIFY_WITH_TIMEOUT(!orgPages().isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(busy(module->GetPlayWnd(0)), kWaitMs);
    module->StopTurningFunc();
    const int firstStart = orgPages().size();
    for (const QJsonObject& page : orgPages())
        QVERIFY(!page.contains("status"));

    module->SlotRoudTourExcludeOfflineDev(true);
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 30));
    QTRY_VERIFY_WITH_TIMEOUT(orgPages().size() > firstStart, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(busy(module->GetPlayWnd(0)), kWaitMs);
    module->StopTurningFunc();
    for (const QJsonObject& page : orgPages().mid(firstStart))
        QCOMPARE(page.value("status").toInt(), 1);

    rdTrInf group;
    group.roundSchemeType = 0;
    group.groupSerial = QStringLiteral("GS0202300001");
    group.groupName = QStringLiteral("出入口监控");
    group.roundSchemeInterval = 30;
    module->slot_startRoundTour(group);
    QTRY_COMPARE_WITH_TIMEOUT(bodies(kGrpCamPath).size(), 1, kWaitMs);
    QCOMPARE(bodies(kGrpCamPath).at(0).value("status").toInt(), 1);
    module->StopTurningFunc();

    // The option is kept per user and company once saved.
    module->SaveRoundTourCfg();
    QVERIFY(QFile::exists(m_home.stateDir() + QStringLiteral("RoundTour.xml")));
}

void TestLiveWallTours::lateReplyAfterStopTouchesNothing()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(m_service.sim->fail({{"path", kOrgCamPath}, {"delayMs", 1500}, {"times", 1}}));
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(orgPages().size(), 1, kWaitMs);
    module->StopTurningFunc();
    QTest::qWait(3500); // the reply came, and a tick would have followed it
    for (int i = 0; i < 4; ++i)
        QVERIFY(!busy(module->GetPlayWnd(i)));
    QVERIFY(module->IsTurningStopped());
    QCOMPARE(orgPages().size(), 1);
}

void TestLiveWallTours::laterPassKeepsTheFilter_data()
{
    QTest::addColumn<bool>("organisation");
    QTest::addColumn<bool>("excludeOffline");
    QTest::newRow("organisation, all cameras") << true << false;
    QTest::newRow("organisation, online only") << true << true;
    QTest::newRow("group, all cameras") << false << false;
    QTest::newRow("group, online only") << false << true;
}

// Every page of a listing, the first page of a later pass included, carries
// the user's filter: one listing is never paged with two filters.
void TestLiveWallTours::laterPassKeepsTheFilter()
{
    QFETCH(bool, organisation);
    QFETCH(bool, excludeOffline);
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->SlotRoudTourExcludeOfflineDev(excludeOffline);
    rdTrInf plan = quickOrg(1212, QStringLiteral("二号车间"), 1);
    if (!organisation) {
        plan = rdTrInf();
        plan.roundSchemeType = 0;
        plan.groupSerial = QStringLiteral("GS0202300001");
        plan.groupName = QStringLiteral("出入口监控");
        plan.roundSchemeInterval = 1;
    }
    module->slot_startRoundTour(plan);
    // Organisation 1212 (4 cameras in 2x2): untrusted 1, 2 (past the end), then
    // the later pass begins with trusted page 1. The group (3 cameras): page 1,
    // page 2 (empty), page 1 again.
    auto pages = [&]() { return organisation ? orgPages() : bodies(kGrpCamPath); };
    QTRY_VERIFY_WITH_TIMEOUT(pages().size() >= 4, kWaitMs);
    module->StopTurningFunc();
    for (const QJsonObject& page : pages()) {
        if (excludeOffline)
            QCOMPARE(page.value("status").toInt(), 1);
        else
            QVERIFY(!page.contains("status"));
    }
    if (organisation)
        QCOMPARE(pages().at(2).value("isTrust").toInt(), 1);
}

void TestLiveWallTours::hiddenTourGoesOnAfterShow_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
}

// Hidden past the stop-all interval, the tour stands still: no page is asked
// for while hidden, and after the show it pages on one interval later (a
// paused tour stays paused).
void TestLiveWallTours::hiddenTourGoesOnAfterShow()
{
    QFETCH(bool, paused);
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->SetStopPlayTimeOut(300);
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 3));
    QTRY_VERIFY_WITH_TIMEOUT(barButton(module, "pauseBtn1")->isEnabled() && busy(module->GetPlayWnd(0)), kWaitMs);
    if (paused) {
        barButton(module, "pauseBtn1")->click();
        QVERIFY(module->IsTurningPaused());
    }
    QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(0)->IsVideoStarted(), kWaitMs);
    module->hide();
    // Counted once the stop-all has stopped the page's video, and held the
    // tour with that: a page a late tick asked for before (a busy machine) is
    // no fault.
    QTRY_VERIFY_WITH_TIMEOUT(!module->GetPlayWnd(0)->IsVideoStarted(), kWaitMs);
    QTest::qWait(500);
    const int before = orgPages().size();
    // The stopped page windows stay stopped while hidden: no stream is opened.
    const int opensHidden = bodies(kOpenPath).size();
    QTest::qWait(4500);
    QCOMPARE(orgPages().size(), before);
    QCOMPARE(bodies(kOpenPath).size(), opensHidden);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(!busy(module->GetPlayWnd(i)), qPrintable(QString::number(i)));
    QVERIFY(module->IsTurningPlay());
    QElapsedTimer sinceShow;
    sinceShow.start();
    module->show();
    QVERIFY(QTest::qWaitForWindowExposed(module));
    if (paused) {
        // The page the stop-all stopped plays again; the tour stays where it was.
        QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(0)->IsVideoStarted(), kWaitMs);
        QTest::qWait(4500);
        QCOMPARE(orgPages().size(), before);
        QVERIFY(module->IsTurningPaused());
    } else {
        // One interval (3 s) after the show: not at once, not two intervals
        // on (a coarse timer may fire 5 % early).
        QTRY_VERIFY_WITH_TIMEOUT(orgPages().size() > before, kWaitMs);
        const qint64 pagedMs = sinceShow.elapsed();
        QVERIFY2(pagedMs >= 2850 && pagedMs < 5700, qPrintable(QString::number(pagedMs)));
        // ...and keeps going.
        QTRY_VERIFY_WITH_TIMEOUT(orgPages().size() > before + 1, kWaitMs);
    }
    module->StopTurningFunc();
}

// A page reply that comes while the stop-all holds the tour starts nothing in
// the hidden view; the page is asked for again and played after the show.
void TestLiveWallTours::heldTourStartsNoStream()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->SetStopPlayTimeOut(200);
    QVERIFY(m_service.sim->fail({{"path", kOrgCamPath}, {"delayMs", 2000}, {"times", 1}}));
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(orgPages().size(), 1, kWaitMs);
    module->hide();
    QTest::qWait(4000); // the reply came while held; a retry or a tick would have followed
    QCOMPARE(bodies(kOpenPath).size(), 0);
    QCOMPARE(orgPages().size(), 1);
    for (int i = 0; i < 4; ++i)
        QVERIFY(!busy(module->GetPlayWnd(i)));
    module->show();
    QVERIFY(QTest::qWaitForWindowExposed(module));
    QTRY_VERIFY_WITH_TIMEOUT(orgPages().size() >= 2, kWaitMs);
    QCOMPARE(orgPages().at(1).value("pageNo").toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(bodies(kOpenPath).size() > 0, kWaitMs);
    module->StopTurningFunc();
}

// A plan of one page is asked for at every interval, but windows whose camera
// stays keep their streams.
void TestLiveWallTours::onePagePlanKeepsItsStreams()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    const qint64 id = savePlan(3);
    QVERIFY(id > 0);
    module->slot_startRoundTour(savedPlan(id, 3, 2));
    QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(0)->IsVideoStarted() && module->GetPlayWnd(1)->IsVideoStarted()
                                 && module->GetPlayWnd(2)->IsVideoStarted(),
                             kWaitMs);
    const int opened = bodies(kOpenPath).size();
    QCOMPARE(opened, 3);
    QTRY_VERIFY_WITH_TIMEOUT(bodies(kCheckPath).size() >= 3, kWaitMs); // three more intervals
    QTest::qWait(300);
    QCOMPARE(bodies(kOpenPath).size(), opened);
    for (int i = 0; i < 3; ++i)
        QVERIFY(module->GetPlayWnd(i)->IsVideoStarted());
    QVERIFY(!busy(module->GetPlayWnd(3)));
    module->StopTurningFunc();
}

// A tour stopped while its page is being put into the windows (the stop
// runs inside a window's tour start, which lets events run): no window of
// the page starts its camera after the stop, so the encrypted cameras ask
// for no code, and no tour stream stays open.
void TestLiveWallTours::stopWhileAPageFillsStartsNothing()
{
    static const char* const kEncrypted[] = {"F31640222", "F31640259", "F31640814", "F31640962"};
    CLiveWall* module = makeModule();
    QVERIFY(module);
    const qint64 id = savePlan(4, kEncrypted);
    QVERIFY(id > 0);
    PromptScript prompts({}); // cancels any prompt that shows
    // Emitted as the page reply is handled, before the windows get their cameras.
    connect(module, &CLiveWall::HideWndSignal, module,
            [module] { QMetaObject::invokeMethod(module, [module] { module->StopTurningFunc(); }, Qt::QueuedConnection); });
    QSignalSpy state(module, &CLiveWall::sig_TurningState);
    module->slot_startRoundTour(savedPlan(id, 4, 60));
    QTRY_VERIFY_WITH_TIMEOUT(state.size() == 2, kWaitMs);
    QCOMPARE(state.at(1).at(0).toBool(), false);
    // Long enough for the errors of streams started after the stop.
    QTest::qWait(1500);
    QCOMPARE(prompts.shown(), 0);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(!busy(module->GetPlayWnd(i)), qPrintable(QString::number(i)));
    QTRY_COMPARE_WITH_TIMEOUT(liveStreams(m_service.sim.get()).size(), 0, kWaitMs);
}

// The first-use bubble: only with "turning_tip_enable" 1, shrunk while the
// module is hidden, placed at (x - 26, y - h + 13) of the tour button, and
// switched off for good by "我知道了".
void TestLiveWallTours::firstUseTip()
{
    CLiveWall* module = makeModule();
    QVERIFY(module);
    QVERIFY(!module->findChild<CTurningTipWnd*>()); // the key is missing
    m_module.reset();

    QFile cfg(m_cfg);
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QByteArray text = cfg.readAll();
    cfg.close();
    text.replace("</Configure>", "<turning_tip_enable>1</turning_tip_enable>\n</Configure>");
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(text);
    cfg.close();

    // Made while the live view is not on screen (a host started hidden): the
    // bubble waits, placements while hidden do not show it, the first one
    // after the view is shown does.
    module = makeModule(false);
    QVERIFY(module);
    CTurningTipWnd* tip = module->findChild<CTurningTipWnd*>();
    QVERIFY(tip);
    QVERIFY(!tip->isVisible());
    module->WndMoveFunc();
    QTest::qWait(100);
    QVERIFY(!tip->isVisible());
    module->show();
    QVERIFY(QTest::qWaitForWindowExposed(module));
    // The user types in the live view's window: the bubble shows without
    // taking the keyboard from it (the X server's input focus, which a
    // window asking for the keyboard as it is mapped takes at once here,
    // with no window manager between).
    module->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), module->windowHandle(), kWaitMs);
    module->WndMoveFunc();
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), kWaitMs);
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    xcb_connection_t* c = QX11Info::connection();
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    QVERIFY(focus);
    const xcb_window_t focused = focus->focus;
    free(focus);
    QCOMPARE(focused, xcb_window_t(module->winId()));
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::focusWindow(), module->windowHandle());
    m_module.reset();

    module = makeModule();
    QVERIFY(module);
    tip = module->findChild<CTurningTipWnd*>();
    QVERIFY(tip);
    QCOMPARE(tip->size(), QSize(242, 135));
    emit module->HideWndSignal();
    QCOMPARE(tip->size(), QSize(0, 0));
    emit module->ShowWndSignal();
    QCOMPARE(tip->size(), QSize(242, 135));
    module->WndMoveFunc();
    const QPoint button = module->getTurnBtnGlobalPos();
    QTRY_COMPARE_WITH_TIMEOUT(tip->pos(), QPoint(button.x() - 26, button.y() - 135 + 13), kWaitMs);
    // The host's placing leaves a tip on screen where it is.
    tip->move(5, 5);
    module->showTurningTipWnd();
    QTest::qWait(800);
    QCOMPARE(tip->pos(), QPoint(5, 5));

    QPointer<CTurningTipWnd> gone(tip);
    tip->findChild<QPushButton*>("okBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!gone, kWaitMs);
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QVERIFY(cfg.readAll().contains("<turning_tip_enable>0</turning_tip_enable>"));
}

// The panel's tour button lays the chooser over the live view (70 pixels over
// the panel's column), with the plan read from "turn_plan_sel" (beyond 32
// bits) and later the plan toured last preselected; the panel ignores clicks
// while it is open; start and close give the panel back; the chooser hides
// and shows with the module; its switch reaches the live view.
void TestLiveWallTours::tourButtonOpensChooser()
{
    const qint64 seeded = 5000000000002LL; // the simulator's custom plan
    QFile cfg(m_cfg);
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QByteArray text = cfg.readAll();
    cfg.close();
    text.replace("</Configure>", "<turn_plan_sel>" + QByteArray::number(seeded) + "</turn_plan_sel>\n</Configure>");
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(text);
    cfg.close();

    CLiveWall* module = makeModule();
    QVERIFY(module);
    SelPlanWnd* chooser = module->selPlanWnd();
    QVERIFY(chooser);
    QVERIFY(!chooser->isVisible());
    COrgCamWnd* panel = module->findChild<COrgCamWnd*>();
    QVERIFY(panel);
    QPushButton* tourBtn = panel->findChild<QPushButton*>(QStringLiteral("turningBtn"));
    QVERIFY(tourBtn && tourBtn->isVisible());
    auto rowOf = [chooser](qint64 id) -> SinglePlanWgt* {
        for (SinglePlanWgt* r : chooser->findChildren<SinglePlanWgt*>()) {
            if (r->planInf().id == id)
                return r;
        }
        return nullptr;
    };
    QPushButton* start = chooser->findChild<QPushButton*>(QStringLiteral("startTourPshBut"));

    tourBtn->click();
    QVERIFY(chooser->isVisible());
    QCOMPARE(panel->GetTurningFlag(), 1);
    const QPoint global = module->mapToGlobal(QPoint(0, 0));
    QCOMPARE(chooser->size(), QSize(module->width() + 71, module->height() + 2));
    QTRY_COMPARE_WITH_TIMEOUT(chooser->pos(), QPoint(global.x() - 70, global.y()), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(seeded) && rowOf(seeded)->isSelected(), kWaitMs);
    QVERIFY(start->isEnabled());

    // The switch reaches the live view.
    QCheckBox* shield = chooser->findChild<QCheckBox*>(QStringLiteral("shieldOfflineDeviceBtn"));
    const bool before = module->ExcludeOfflineDev();
    shield->click();
    QCOMPARE(module->ExcludeOfflineDev(), !before);

    // Hidden and shown with the module.
    module->SetPlayWndVolumeOpen(false);
    QVERIFY(!chooser->isVisible());
    module->SetPlayWndVolumeOpen(true);
    QVERIFY(chooser->isVisible());

    chooser->findChild<QPushButton*>(QStringLiteral("clsPshBtn"))->click();
    QVERIFY(!chooser->isVisible());
    QCOMPARE(panel->GetTurningFlag(), 0);

    // A tour of another plan (the preset one), stopped: the button now preselects it.
    const qint64 id = 5000000000001LL;
    rdTrInf plan = quickOrg(1212, QStringLiteral("二号车间"), 30);
    plan.id = id;
    module->slot_startRoundTour(plan);
    module->StopTurningFunc();
    QTRY_VERIFY_WITH_TIMEOUT(module->IsTurningStopped(), kWaitMs);
    tourBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(id) && rowOf(id)->isSelected(), kWaitMs);
    QVERIFY(!rowOf(seeded)->isSelected());

    // Start: the chooser hides, the tour runs that plan, the panel takes clicks again.
    QSignalSpy state(module, &CLiveWall::sig_TurningState);
    start->click();
    QVERIFY(!chooser->isVisible());
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toBool(), true);
    QCOMPARE(module->CurRdTrInf().id, id);
    QCOMPARE(panel->GetTurningFlag(), 0);
    module->StopTurningFunc();
    QTRY_VERIFY_WITH_TIMEOUT(module->IsTurningStopped(), kWaitMs);

    // No tour on the quick-preview screen: a toast, the chooser stays shut.
    module->GetScreenSelWgt()->SelMsgQuickPlayScreen();
    tourBtn->click();
    QVERIFY(!chooser->isVisible());
    QCOMPARE(panel->GetTurningFlag(), 0);
    QVERIFY(shownTexts(module, "TipMsg", "msgLabel").contains(QStringLiteral("消息快速预览屏不能轮巡")));
}

// Pictures of a tour with its bar and of the camera selection dialog, kept
// under the test folder's artifacts; each must show more than a blank area.
void TestLiveWallTours::screenshots()
{
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(dir));
    auto inked = [](const QImage& img) {
        int dark = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                dark += qGray(img.pixel(x, y)) < 100 ? 1 : 0;
        return dark;
    };

    CLiveWall* module = makeModule();
    QVERIFY(module);
    module->slot_startRoundTour(quickOrg(1212, QStringLiteral("二号车间"), 30));
    QTRY_VERIFY_WITH_TIMEOUT(busy(module->GetPlayWnd(0)), kWaitMs);
    QTest::qWait(1500);
    const QImage tour = module->screen()->grabWindow(module->winId()).toImage();
    QVERIFY(tour.save(dir + QStringLiteral("/tour_bar.png")));
    CTurningWnd* bar = module->GetTurningWnd();
    const QRect barRect(bar->mapTo(module, QPoint(0, 0)), bar->size());
    QVERIFY(inked(tour.copy(barRect)) > 100); // the dark layer over the panel column
    module->StopTurningFunc();

    SelCamFrmOrgWnd dlg(module);
    dlg.setSelMode(0);
    dlg.show();
    OrgCamTableWgt* table = dlg.findChild<OrgCamTableWgt*>(QStringLiteral("addLstWgt"));
    QTRY_VERIFY_WITH_TIMEOUT(table->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))
                                     ->currentWidget()->objectName() == QLatin1String("norPage")
                                 && table->total() > 0,
                             kWaitMs);
    QTest::qWait(300);
    const QImage shot = dlg.screen()->grabWindow(dlg.winId()).toImage();
    QVERIFY(shot.save(dir + QStringLiteral("/camselect_dialog.png")));
    QVERIFY(inked(shot) > 100);
}

QTEST_MAIN(TestLiveWallTours)
#include "tst_livewalltours.moc"
