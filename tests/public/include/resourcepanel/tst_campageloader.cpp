// The panel's requests and their replies against the simulator: request
// bodies, the outcome of each reply kind, replies matched to the request
// that asked, and no verification code in the log.

#include "campageloader.h"
#include "simfixture.h"

#include <xlogr.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// Lets QTest carry the function in a data column. It has to stand at global scope, and it serves
// the alias Call below because that is the same type.
Q_DECLARE_METATYPE(std::function<void(CCamPageLoader &)>)

namespace {

using Call = std::function<void(CCamPageLoader &)>;

// Malformed JSON yields an empty object, not an error.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The reply is the signal's first argument. The spy must hold at least one signal, so callers
// check the count first.
CCamPageLoader::CamReply lastCam(const QSignalSpy &spy)
{
    return spy.last().at(0).value<CCamPageLoader::CamReply>();
}

} // namespace

class TestCamPageLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void requestBodies_data();
    void requestBodies();
    void pageOutcomes_data();
    void pageOutcomes();
    void searchOutcomes();
    void quickSwitchShowsOnlyTheLatestChoice();
    void logHoldsNoVerificationCode();

private:
    // One simulator for all tests; init() resets it in between.
    std::unique_ptr<CloudSimProcess> m_sim;
};

void TestCamPageLoader::initTestCase()
{
    QString error;
    m_sim = startSim(&error);
    QVERIFY2(m_sim, qPrintable(error));
}

void TestCamPageLoader::init()
{
    // Without the reset, requests recorded for an earlier row would still count, and
    // requestBodies() expects exactly one per path.
    QVERIFY(m_sim->reset());
    // The client is shared and pageOutcomes() shortens its first time-out, so the usual values are
    // put back here.
    CHttpClient::getInstance()->setTimeOutLengths(10000, 5000, 20000);
}

// Pairs each call with its path and complete body. A filter of -1 must leave "status" out, while 0
// and 1 are sent as they are. Group requests carry neither clientType nor isCurrentOrg, and the
// department search uses "id" and "name" where the camera search has "orgId" and
// "deviceSerialOrName".
void TestCamPageLoader::requestBodies_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    const QString cams = "/api/resource/v2/camera/list/page";
    const QString groupCams = "/api/resource/group/camera/list/page";
    QTest::newRow("org page, all") << Call([](CCamPageLoader &l) { l.requestOrgPage(1101, 1, -1); }) << cams
                                   << object(R"({"clientType":4,"orgId":1101,"pageNo":1,"pageSize":20,"isCurrentOrg":0})");
    QTest::newRow("org page, offline") << Call([](CCamPageLoader &l) { l.requestOrgPage(1101, 2, 0); }) << cams
                                       << object(R"({"clientType":4,"orgId":1101,"pageNo":2,"pageSize":20,"status":0,"isCurrentOrg":0})");
    QTest::newRow("org page, online") << Call([](CCamPageLoader &l) { l.requestOrgPage(1001, 1, 1); }) << cams
                                      << object(R"({"clientType":4,"orgId":1001,"pageNo":1,"pageSize":20,"status":1,"isCurrentOrg":0})");
    QTest::newRow("group page") << Call([](CCamPageLoader &l) { l.requestGroupPage("GS0202300001", 3, -1); }) << groupCams
                                << object(R"({"groupSerial":"GS0202300001","pageNo":3,"pageSize":20})");
    QTest::newRow("group page, offline") << Call([](CCamPageLoader &l) { l.requestGroupPage("GS0202300001", 1, 0); })
                                         << groupCams << object(R"({"groupSerial":"GS0202300001","pageNo":1,"pageSize":20,"status":0})");
    QTest::newRow("camera search") << Call([](CCamPageLoader &l) { l.requestCamSearch(1001, 1, "大门"); }) << cams
                                   << object(R"({"clientType":4,"orgId":1001,"pageNo":1,"pageSize":20,"deviceSerialOrName":"大门","isCurrentOrg":0})");
    QTest::newRow("department search") << Call([](CCamPageLoader &l) { l.requestOrgSearch(1001, 2, "研发"); })
                                       << "/api/org/app/list/page"
                                       << object(R"({"clientType":4,"id":1001,"pageNo":2,"pageSize":20,"name":"研发"})");
    QTest::newRow("group search") << Call([](CCamPageLoader &l) { l.requestGroupSearch("GS0202300014", 1, "收银"); })
                                  << groupCams
                                  << object(R"({"groupSerial":"GS0202300014","pageNo":1,"pageSize":20,"deviceSerialOrName":"收银"})");
}

void TestCamPageLoader::requestBodies()
{
    QFETCH(Call, call);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    CCamPageLoader loader(CHttpClient::getInstance());
    call(loader);
    // Waits until the simulator has recorded the request; the reply does not matter here.
    QTRY_COMPARE(m_sim->requestsTo(path).size(), 1);
    const QJsonObject request = m_sim->requestsTo(path).first();
    // Objects compare regardless of key order, but a missing or an extra key fails.
    QCOMPARE(bodyOf(request), body);
    // The token is the one startSim() stored in the module's global.
    QCOMPARE(request.value("headers").toObject().value("Authorization").toString(), QString("Bearer ") + kSimToken);
}

void TestCamPageLoader::pageOutcomes_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QJsonObject>("failure"); // empty: none
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("pages");
    const QJsonObject none;
    const QJsonObject cams{{"path", "/api/resource/v2/camera/list/page"}};
    // Takes the rule by value, so each row extends a copy and cams stays as it is for the next.
    auto with = [](QJsonObject rule, const char *key, QJsonValue value) {
        rule.insert(key, value);
        return rule;
    };
    QTest::newRow("cameras of a subtree") << Call([](CCamPageLoader &l) { l.requestOrgPage(1101, 1, -1); }) << none
                                          << int(CCamPageLoader::Cameras) << 10 << 1;
    // 36 cameras at 20 a page make two pages, the second holding 16.
    QTest::newRow("company, two pages") << Call([](CCamPageLoader &l) { l.requestOrgPage(1001, 2, -1); }) << none
                                        << int(CCamPageLoader::Cameras) << 36 << 2;
    QTest::newRow("offline filter") << Call([](CCamPageLoader &l) { l.requestOrgPage(1001, 1, 0); }) << none
                                    << int(CCamPageLoader::Cameras) << 7 << 1;
    // No cameras is an outcome of its own, with no pages at all, and not a failure.
    QTest::newRow("empty organisation") << Call([](CCamPageLoader &l) { l.requestOrgPage(1401, 1, -1); }) << none
                                        << int(CCamPageLoader::Empty) << 0 << 0;
    // No failure rule is needed for this row and the next: the simulator itself answers an unknown
    // organisation or group with a code that means reload.
    QTest::newRow("organisation gone") << Call([](CCamPageLoader &l) { l.requestOrgPage(9999, 1, -1); }) << none
                                       << int(CCamPageLoader::ReloadCode) << 0 << 0;
    QTest::newRow("group gone") << Call([](CCamPageLoader &l) { l.requestGroupPage("GS-NONE", 1, -1); }) << none
                                << int(CCamPageLoader::ReloadCode) << 0 << 0;
    // A code other than those must end as Failed and not as ReloadCode.
    QTest::newRow("other code") << Call([](CCamPageLoader &l) { l.requestOrgPage(1101, 1, -1); })
                                << with(cams, "code", "10001") << int(CCamPageLoader::Failed) << 0 << 0;
    QTest::newRow("not json") << Call([](CCamPageLoader &l) { l.requestOrgPage(1101, 1, -1); })
                              << with(cams, "body", "<html>") << int(CCamPageLoader::Failed) << 0 << 0;
    // The simulator takes the request and never answers, so the client's own time-out has to end
    // it.
    QTest::newRow("time-out") << Call([](CCamPageLoader &l) { l.requestOrgPage(1101, 1, -1); })
                              << with(cams, "silent", true) << int(CCamPageLoader::TimedOut) << 0 << 0;
    QTest::newRow("group time-out") << Call([](CCamPageLoader &l) { l.requestGroupPage("GS0202300001", 1, -1); })
                                    << QJsonObject{{"path", "/api/resource/group/camera/list/page"}, {"silent", true}}
                                    << int(CCamPageLoader::TimedOut) << 0 << 0;
}

void TestCamPageLoader::pageOutcomes()
{
    QFETCH(Call, call);
    QFETCH(QJsonObject, failure);
    QFETCH(int, outcome);
    QFETCH(int, total);
    QFETCH(int, pages);
    if (!failure.isEmpty())
        QVERIFY(m_sim->fail(failure));
    // 1.5 s instead of 10 s, so that the time-out rows finish within the 5 s that QTRY_COMPARE
    // waits by default.
    CHttpClient::getInstance()->setTimeOutLengths(1500, 5000, 20000);
    CCamPageLoader loader(CHttpClient::getInstance());
    QSignalSpy org(&loader, &CCamPageLoader::orgPageArrived);
    QSignalSpy group(&loader, &CCamPageLoader::groupPageArrived);
    call(loader);
    // The sum covers both kinds of call: one signal in all, whichever it is.
    QTRY_COMPARE(org.count() + group.count(), 1);
    const CCamPageLoader::CamReply reply = lastCam(org.isEmpty() ? group : org);
    QCOMPARE(int(reply.outcome), outcome);
    QCOMPARE(reply.total, total);
    QCOMPARE(reply.pageCount, pages);
    // For page 2 of 36 this is min(20, 36 - 20) = 16; a single page of 7 gives 7.
    if (outcome == CCamPageLoader::Cameras)
        QCOMPARE(int(reply.cameras.size()), qMin(20, total - (reply.request.pageNo - 1) * 20));
    // No outcome, failures included, may leave the loader waiting for a page.
    QVERIFY(!loader.pagePending());
    m_sim->reset(); // release a held request
}

// Sends the three searches together: each answers through its own signal, and none may cancel or
// replace another.
void TestCamPageLoader::searchOutcomes()
{
    CCamPageLoader loader(CHttpClient::getInstance());
    QSignalSpy cams(&loader, &CCamPageLoader::camSearchArrived);
    QSignalSpy orgs(&loader, &CCamPageLoader::orgSearchArrived);
    QSignalSpy groups(&loader, &CCamPageLoader::groupSearchArrived);
    loader.requestCamSearch(1001, 1, "研发");
    loader.requestOrgSearch(1001, 1, "研发");
    loader.requestGroupSearch("GS0202300014", 1, "收银");
    QTRY_VERIFY(cams.count() == 1 && orgs.count() == 1 && groups.count() == 1);
    QCOMPARE(lastCam(cams).total, 2);
    const auto orgReply = orgs.last().at(0).value<CCamPageLoader::OrgReply>();
    QCOMPARE(orgReply.total, 1);
    QCOMPARE(orgReply.organisations.first().name, QString("研发中心"));
    QCOMPARE(lastCam(groups).total, 1);
    QCOMPARE(int(lastCam(groups).outcome), int(CCamPageLoader::Cameras));
}

void TestCamPageLoader::quickSwitchShowsOnlyTheLatestChoice()
{
    // The first organisation's reply comes late, after the second was chosen.
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"delayMs", 800}, {"times", 1}}));
    CCamPageLoader loader(CHttpClient::getInstance());
    QSignalSpy arrived(&loader, &CCamPageLoader::orgPageArrived);
    loader.requestOrgPage(1101, 1, -1);
    // Gives the first request time to reach the simulator and use up the delay rule, which applies
    // once; otherwise the second might be the one held back.
    QTest::qWait(100);
    loader.requestOrgPage(1212, 1, -1);
    QTRY_COMPARE(arrived.count(), 1);
    // The first reply is due about 800 ms after its request. Waiting well past that shows that it
    // is dropped and not merely late.
    QTest::qWait(1500);
    QCOMPARE(arrived.count(), 1);
    const CCamPageLoader::CamReply reply = lastCam(arrived);
    QCOMPARE(reply.request.orgId, 1212);
    QCOMPARE(reply.total, 4);
    // Checks the cameras themselves too, in case the right request were paired with the other
    // organisation's list.
    for (const CAMERA_INFORMATION &c : reply.cameras)
        QCOMPARE(c.orgId, 1212);

    // The same the other way round: the later choice answers first.
    arrived.clear();
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"delayMs", 600}, {"times", 1}}));
    loader.requestOrgPage(1212, 1, -1);
    QTest::qWait(100);
    loader.requestOrgPage(1111, 1, -1);
    QTRY_COMPARE(arrived.count(), 1);
    // The delayed reply is due about 500 ms after the second request, so 1 s is enough to catch
    // it.
    QTest::qWait(1000);
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(lastCam(arrived).request.orgId, 1111);
}

// Looks for the code in the log after a reply that is known to contain it. The checks for text
// that must be there matter as much as the last one: they show that the reply was logged at all.
void TestCamPageLoader::logHoldsNoVerificationCode()
{
    CCamPageLoader loader(CHttpClient::getInstance());
    QSignalSpy arrived(&loader, &CCamPageLoader::orgPageArrived);
    loader.requestOrgPage(1101, 1, -1);
    QTRY_COMPARE(arrived.count(), 1);
    // Shows that the code did arrive; without this, its absence from the log would prove nothing.
    QCOMPARE(lastCam(arrived).cameras.front().ipcValidateCode, std::string("LENWBC"));
    // Written out first, or lines still in the buffer would be missing from the file read below.
    xlogr_Flush();
    QFile log(QString::fromLocal8Bit(xlogr_CurrentFile()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("cam reselut"));
    QVERIFY(text.contains("F31640037"));
    QVERIFY(!text.contains("LENWBC"));
}

// The loader needs no windows, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCamPageLoader)
#include "tst_campageloader.moc"
