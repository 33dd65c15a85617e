// The launcher's REST client against the simulator: what its requests look
// like, the guarded kinds and their time-outs, late replies, HTTP 401,
// token refreshes, the per-application timers, pictures and statistics.

#include "cloudsimprocess.h"
#include "testpaths.h"
#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "mftestsupport.h"
#include "shellconstants.h"
#include "tlstestserver.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <functional>
#include <memory>

using ClientCall = std::function<void(CHttpClient *)>;
// Lets a std::function travel inside a QVariant, which is how the data table of requestShapes()
// hands a client call to the test body.
Q_DECLARE_METATYPE(ClientCall)

namespace {

const QString kAppList = QStringLiteral("/api/user/company/app/list");
const QString kRefresh = QStringLiteral("/api/user/app/refresh/token");
const QString kVersion = QStringLiteral("/api/operation/ver/upgrade/pc/get");
const QString kAuthCode = QStringLiteral("/api/user/open-app/auth/getcode");
const QString kFixtures = tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/");

// Compares names without regard to case, because HTTP header names are case-insensitive. A missing
// header and an empty one both give an empty string; use hasHeader() where that difference
// matters.
QString header(const QJsonObject &entry, const QString &name)
{
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

// Tells an absent header from an empty one, which header() can't do. The tests need it to show
// that Authorization or userType is not sent at all.
bool hasHeader(const QJsonObject &entry, const QString &name)
{
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An https server on 127.0.0.1 with a certificate of the test CA, answering
// every request with a small PNG.
class TlsPictureServer : public TlsTestServer
{
public:
    // Encodes the picture once into m_png and answers from those bytes. The handler captures this,
    // so it must not run after the server object is gone. It leaves the connection open, so
    // Content-Length is what tells the client where the picture ends.
    TlsPictureServer()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::green);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        onReadyRead = [this](QSslSocket *socket) {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                          + QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
        };
    }

private:
    QByteArray m_png;
};

} // namespace

// The test functions share one simulator process and one CHttpClient, so whatever a test leaves in
// the client reaches the next one. QTest calls init() before each test function and each data row,
// and init() puts back the time-outs, the clock and a fresh token pair. Most tests follow one
// pattern: set a rule with m_sim.fail(), attach a QSignalSpy, make the call, then check both the
// emitted signal and the simulator's request log.
class TestMfHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void requestShapes_data();
    void requestShapes();
    void statistics();
    void companySwitch();
    void offeredVersion();
    void guardedKindSentOnce();
    void lateReplyDropped_data();
    void lateReplyDropped();
    void http401_data();
    void http401();
    void failedRefresh_data();
    void failedRefresh();
    void versionAndAuthCodeTimers();
    void pictures_data();
    void pictures();
    void httpsNeedsTheTestCa();

private:
    QJsonArray requestsTo(const QString &path);
    bool waitForRequests(const QString &path, int count);

    // Declared before m_sim so that it is destroyed after it: the temporary home outlives the
    // simulator process.
    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    // Obtained from getInstance() and never deleted here.
    CHttpClient *m_client = nullptr;
    // Milliseconds shown by the fake clock that http401() installs. That clock reads this member
    // through a captured this, and init() swaps it for the real time before the next row.
    qint64 m_now = 0;
};

// Reads the simulator's log anew on each call and matches by prefix, so "/pictures/launcher/"
// gathers the pictures below it. A path that is the beginning of another one would count both. The
// exact counts in the tests also depend on reset() in init() leaving no requests from earlier
// rows.
QJsonArray TestMfHttpClient::requestsTo(const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &entry : m_sim.requests()) {
        if (entry.toObject().value("path").toString().startsWith(path))
            out.append(entry);
    }
    return out;
}

// Polls until at least count requests are logged, or gives up after 10 s and returns false. More
// requests than asked for also pass, so a test that needs an exact number compares the size
// afterwards.
bool TestMfHttpClient::waitForRequests(const QString &path, int count)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (requestsTo(path).size() >= count)
            return true;
        // qWait() runs the event loop while it waits. A plain sleep would stop the network and
        // timer events of this thread, and the awaited request might never leave.
        QTest::qWait(30);
    }
    return false;
}

void TestMfHttpClient::initTestCase()
{
    // The order counts: the home is isolated before anything is written to it, the simulator must
    // run before its URL can be put in the configuration, and the configuration is written before
    // the client is first asked for here. The two comparisons at the end show that the client took
    // its addresses from that file.
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    const QString url = m_sim.httpUrl().toString();
    mftest::writeConfig({{"Login/ServUrl", url}, {"Login/DcLogUrl", url}, {"Login/OpenAuthUrl", url}});
    m_client = CHttpClient::getInstance();
    QCOMPARE(m_client->GetServerUrl(), url);
    QCOMPARE(m_client->GetDcLogUrl(), url + "/statistics.do?systemName=");
}

void TestMfHttpClient::init()
{
    QVERIFY(m_sim.reset());
    // Tests shorten only the length they exercise: lateReplyDropped() the first for the
    // application list, failedRefresh() the second for the token refresh, and
    // versionAndAuthCodeTimers() the first and third.
    m_client->setTimeOutLengths(5000, 5000, 5000);
    // Puts the real time back, since the client may still hold the fake clock from http401().
    m_client->setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    QRandomGenerator *random = QRandomGenerator::global();
    // New random tokens for each row, so a comparison can't succeed because of a token left over
    // from the row before.
    const QString token = QStringLiteral("tok-%1").arg(random->generate());
    const QString refreshToken = QStringLiteral("rt-%1-%2").arg(random->generate()).arg(random->generate());
    // Issued by the simulator as a sign-in would.
    QVERIFY(!m_sim.issueTokens({{"token", token}, {"refreshToken", refreshToken}}).isEmpty());
    // Comes after issueTokens() so that the client never sends a token the simulator has not been
    // told about.
    m_client->SetTokens(token, refreshToken);
}

void TestMfHttpClient::requestShapes_data()
{
    using Call = ClientCall;
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("bearer");
    // Written in alphabetical order because QJsonObject::keys() returns the keys sorted. The whole
    // list is compared, so an additional key in a body fails the row just as a missing one does.
    QTest::addColumn<QStringList>("bodyKeys");

    // The lambda is wrapped in Call because a row stores the exact type it is given, and a bare
    // lambda would not match the column. A refresh is expected without a bearer header; the
    // refresh token goes in the body instead.
    QTest::newRow("refresh") << Call([](CHttpClient *c) { c->HttpRefreshToken(); }) << "RefreshToken" << kRefresh
                             << false << QStringList{"clientType", "refreshToken"};
    QTest::newRow("company list") << Call([](CHttpClient *c) { c->HttpGetCorpList(1, 100); }) << "GetCorpList"
                                  << "/api/user/member/company/list" << true
                                  << QStringList{"clientType", "mac", "pageNo", "pageSize"};
    QTest::newRow("application list") << Call([](CHttpClient *c) { c->HttpGetAppList(); }) << "GetAppList"
                                      << kAppList << true << QStringList{"categoryId", "clientType"};
    QTest::newRow("company switch") << Call([](CHttpClient *c) { c->HttpChangedCorp(20002, "corp-20002"); })
                                    << "ChangedCorp" << "/api/user/member/company/swith" << true
                                    << QStringList{"clientType", "companyId", "corpId", "mac"};
    QTest::newRow("version") << Call([](CHttpClient *c) { c->HttpGetVersion("3.2.1.8", 0); }) << "GetVer"
                             << kVersion << false << QStringList{"appId", "clientType", "ver"};
    QTest::newRow("permissions") << Call([](CHttpClient *c) { c->HttpGetMonitorPermitttion(); })
                                 << "GetMonitorPermittion" << "/api/user/member/app/menu/info" << true
                                 << QStringList{"appId", "clientType"};
    // The one row whose body has no clientType, which is why requestShapes() checks that value
    // only when the key is present.
    QTest::newRow("auth code") << Call([](CHttpClient *c) { c->HttpAuthCode(1003, "appkey-1003", "agent-1003"); })
                               << "GetAuthCode" << kAuthCode << true << QStringList{"agentId", "appKey"};
    QTest::newRow("trust token") << Call([](CHttpClient *c) { c->HttpGetTrustToken(); }) << "GetTrustToken"
                                 << "/api/resource/trust/token/get" << true << QStringList{"clientType"};
    QTest::newRow("banners") << Call([](CHttpClient *c) { c->HttpGetBannerList(); }) << "GetBannerList"
                             << "/api/user/banner/list" << true << QStringList{"clientType"};
}

void TestMfHttpClient::requestShapes()
{
    QFETCH(ClientCall, call);
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(bool, bearer);
    QFETCH(QStringList, bodyKeys);

    // Read before the call, so the header is compared with the token the request was built with,
    // even if a reply changes the client's token later.
    const QString token = m_client->GetToken();
    call(m_client);
    QVERIFY(waitForRequests(path, 1));
    const QJsonArray sent = requestsTo(path);
    QCOMPARE(sent.size(), 1);
    const QJsonObject entry = sent.first().toObject();
    QCOMPARE(entry.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(header(entry, "userType"), QStringLiteral("enterprise"));
    QCOMPARE(header(entry, "Content-Type"), QStringLiteral("application/json"));
    QCOMPARE(hasHeader(entry, "Authorization"), bearer);
    if (bearer)
        QCOMPARE(header(entry, "Authorization"), "Bearer " + token);
    // A body that is not a JSON object parses to an empty one, so its key list is empty and the
    // next comparison fails.
    const QJsonObject body = QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
    QCOMPARE(body.keys(), bodyKeys);
    if (body.contains("clientType"))
        QCOMPARE(body.value("clientType").toInt(), 4);
    // Let a guarded kind end before the next row.
    const QStringList guarded{"RefreshToken", "GetCorpList", "GetAppList", "ChangedCorp", "GetMonitorPermittion"};
    // While a guarded kind is still running, another call of that kind is not sent, as
    // guardedKindSentOnce() shows. With a shared client, a request left open here could swallow
    // the first call of a later test. QTRY_VERIFY keeps the event loop running so that the reply
    // can be handled.
    if (guarded.contains(kind))
        QTRY_VERIFY(!m_client->isRequestAlive(kind));
}

void TestMfHttpClient::statistics()
{
    const QString type = QString::fromLatin1(shell::kDcBtnClick);
    const QString dmp = QString::fromLatin1(shell::kDcDmpInfo);
    // Empty common parameters put the client in the state before they are known, whatever was set
    // earlier. The "btn=early" line sent in this state must not appear in the list of bodies
    // below.
    m_client->SetDcLogComPara(QString());
    m_client->HttpUpLoadDcLog("btn=early&state=1", type, 1); // before the common parameters: dropped
    const QString common = "Ver=3.2.1.8&" + CHttpClient::FormItem("PlatAddr", m_sim.httpUrl().toString()) + "&uid=3001";
    m_client->SetDcLogComPara(common);
    m_client->HttpUpLoadDcLog("btn=late&state=1", type, 1);
    // The last argument decides about the common parameters: with 0 the text goes out as it is,
    // "raw=1", and with 1 they are put in front, giving common + "&crash=1".
    m_client->HttpUpLoadDcLog("raw=1", dmp, 0);
    m_client->HttpUpLoadDcLog("crash=1", dmp, 1);
    QVERIFY(waitForRequests("/statistics.do", 3));
    // Three requests are expected; the extra wait gives a fourth, such as the dropped "btn=early",
    // time to arrive and spoil the comparison.
    QTest::qWait(100);

    QStringList bodies;
    for (const QJsonValue &value : requestsTo("/statistics.do")) {
        const QJsonObject entry = value.toObject();
        bodies << entry.value("query").toString() + " " + entry.value("body").toString();
        QVERIFY(!hasHeader(entry, "userType"));
        QVERIFY(!hasHeader(entry, "Authorization"));
        QCOMPARE(header(entry, "Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    }
    // The requests may arrive in any order, so both sides are compared sorted. "btnclick" comes
    // before "dmpInfo", and "Ver=" before "raw=" because capitals sort first.
    bodies.sort();
    QCOMPARE(bodies, (QStringList{"systemName=saas_pcclient_btnclick " + common + "&btn=late&state=1",
                                  "systemName=saas_pcclient_dmpInfo " + common + "&crash=1",
                                  "systemName=saas_pcclient_dmpInfo raw=1"}));
    QVERIFY(common.contains("PlatAddr=http%3A%2F%2F127.0.0.1"));

    // The journal holds exactly one line: the dmpInfo entry sent with the common parameters.
    // Neither the button click nor the raw dmpInfo text is written there. The path lies in the
    // home directory that initTestCase() isolated.
    QFile journal(QDir::homePath() + "/QvTavloClient/dmp.log");
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QCOMPARE(journal.readAll(), ("SysName:saas_pcclient_dmpInfo dmpInfo:" + common + "&crash=1\n").toUtf8());
}

// The member's two companies: a switch hands out the other company's token
// set, and the application list follows the token.
void TestMfHttpClient::companySwitch()
{
    QSignalSpy corps(m_client, &CHttpClient::GetCorpListSig);
    m_client->HttpGetCorpList(1, 100);
    QVERIFY(corps.wait(5000));
    QMap<int, CorpInfo> companies;
    QVERIFY(CJsonParse::ParseCorpList(corps.at(0).at(0).toByteArray(), companies));
    QCOMPARE(companies.keys(), (QList<int>{20001, 20002}));

    QSignalSpy switched(m_client, &CHttpClient::ChangedCorpSig);
    m_client->HttpChangedCorp(20002, companies.value(20002).corpId);
    QVERIFY(switched.wait(5000));
    // Read after the reply has arrived but before it is parsed, so the change checked below is the
    // work of ParseTokenInfo(). It fills g_TokenInfo and also makes GetToken() return the new
    // token, so a caller must parse the reply before sending requests for the new company.
    const QString before = m_client->GetToken();
    QVERIFY(CJsonParse::ParseTokenInfo(switched.at(0).at(0).toByteArray(), CGlobalParam::g_TokenInfo));
    QCOMPARE(CGlobalParam::g_TokenInfo.companyId, 20002);
    QVERIFY(m_client->GetToken() != before);
    QCOMPARE(m_client->GetToken(), CGlobalParam::g_TokenInfo.strToken);
    QCOMPARE(CGlobalParam::GetSecretKey().size(), 16);

    QSignalSpy lists(m_client, &CHttpClient::GetAppListSig);
    // The call names no company; the token alone selects whose applications come back. The ids
    // below are compared in the order received.
    m_client->HttpGetAppList();
    QVERIFY(lists.wait(5000));
    QList<AppInfo> apps;
    int code = 0;
    QVERIFY(CJsonParse::ParseAppList(lists.at(0).at(0).toByteArray(), apps, code));
    QStringList ids;
    for (const AppInfo &app : apps)
        ids << QString::number(app.appId);
    QCOMPARE(ids, (QStringList{"1", "1003", "1008", "2101", "2102", "2103"}));
    QCOMPARE(apps.first().appName, QStringLiteral("视频监控应用"));

    // A company the member does not belong to.
    m_client->HttpChangedCorp(20099, "corp-20099");
    // wait() looks for a further emission, so this reply is at index 1. A refused switch is still
    // reported through ChangedCorpSig; the refusal shows only when ParseTokenInfo() returns false,
    // and g_TokenInfo then keeps company 20002.
    QVERIFY(switched.wait(5000));
    QVERIFY(!CJsonParse::ParseTokenInfo(switched.at(1).at(0).toByteArray(), CGlobalParam::g_TokenInfo));
    QCOMPARE(CGlobalParam::g_TokenInfo.companyId, 20002);
}

void TestMfHttpClient::offeredVersion()
{
    // The offer is filed under the application id as a string key, here "0". Nothing is filed for
    // 1003, so the same test covers an application without an update. The entry has isFullPackage
    // 1 and is expected in fulls.
    const QJsonArray offered{QJsonObject{{"ver", "3.3.0"}, {"packageUrl", "https://dl.example.test/3.3.0.exe"},
                                         {"updateContent", "新功能"}, {"appId", 0}, {"isForceUpdate", 1},
                                         {"fileSize", 2048}, {"isFullPackage", 1}}};
    QVERIFY(m_sim.post("/__admin/launcher", QJsonDocument(QJsonObject{{"versions", QJsonObject{{"0", offered}}}})
                                                .toJson()).status == 200);
    QSignalSpy versions(m_client, &CHttpClient::sigGetVer);
    m_client->HttpGetVersion("3.2.1.8", 0);
    m_client->HttpGetVersion("1.4.0", 1003);
    QTRY_COMPARE(versions.size(), 2);
    // The two replies can come in either order, so the expected number of packages is chosen by
    // the application id in the signal's second argument, not by position.
    for (const QList<QVariant> &reply : versions) {
        QVector<versionInfo> patches, fulls;
        QVERIFY(CJsonParse::ParseVerInfo(reply.at(0).toByteArray(), patches, fulls));
        QCOMPARE(fulls.size(), reply.at(1).toInt() == 0 ? 1 : 0); // 1003: "92000"
        if (!fulls.isEmpty()) {
            QCOMPARE(fulls.first().strVerCode, QStringLiteral("3.3.0"));
            QCOMPARE(fulls.first().nForceUpd, 1);
        }
    }
    // Withdraws the offer. versionAndAuthCodeTimers() expects "92000" for application 0 and would
    // fail if this version were still on offer.
    QVERIFY(m_sim.post("/__admin/launcher", R"({"reset":true})").status == 200);
}

void TestMfHttpClient::guardedKindSentOnce()
{
    // The delay keeps the first request open while the second call is made. The rule has no body,
    // and the simulator's usual "200" reply is still expected.
    QVERIFY(m_sim.fail({{"path", kAppList}, {"delayMs", 600}}));
    QSignalSpy lists(m_client, &CHttpClient::GetAppListSig);
    m_client->HttpGetAppList();
    m_client->HttpGetAppList();
    QVERIFY(lists.wait(5000));
    QVERIFY(lists.at(0).at(0).toByteArray().contains("\"code\":\"200\""));
    // Leaves time for a second reply to show up, so that the two counts of one mean something.
    QTest::qWait(200);
    QCOMPARE(lists.size(), 1);
    QCOMPARE(requestsTo(kAppList).size(), 1);
}

void TestMfHttpClient::lateReplyDropped_data()
{
    QTest::addColumn<bool>("newerRequest");
    QTest::newRow("after its time-out") << false;
    QTest::newRow("while a newer request of its kind runs") << true;
}

void TestMfHttpClient::lateReplyDropped()
{
    QFETCH(bool, newerRequest);
    // The request times out at 400 ms while its reply is due at 1200 ms, so the reply is certain
    // to be late.
    m_client->setTimeOutLengths(400, 5000, 5000);
    QVERIFY(m_sim.fail({{"path", kAppList}, {"delayMs", 1200}, {"times", 1},
                        {"body", R"({"code":"200","msg":"ok","data":"A"})"}}));
    QSignalSpy lists(m_client, &CHttpClient::GetAppListSig);
    m_client->HttpGetAppList();
    QVERIFY(lists.wait(3000));
    QCOMPARE(lists.at(0).at(0).toByteArray(), QByteArray("timerout error"));

    if (!newerRequest) {
        QVERIFY(waitForRequests(kAppList, 1));
        // Counted from the time-out at about 400 ms, this reaches about 1900 ms, well past the
        // reply due at 1200 ms.
        QTest::qWait(1500); // the late reply has come and gone
        QCOMPARE(lists.size(), 1);
        QVERIFY(!m_client->isRequestAlive("GetAppList"));
        return;
    }
    // The second request needs the longer time-out, as its reply takes 1800 ms. It starts at about
    // 400 ms, so "A" arrives at about 1200 ms while it runs, and "B" at about 2200 ms. The client
    // must not take "A" for the answer to the newer request: the second signal has to carry "B",
    // and no third may follow.
    m_client->setTimeOutLengths(5000, 5000, 5000);
    QVERIFY(m_sim.fail({{"path", kAppList}, {"delayMs", 1800}, {"times", 1},
                        {"body", R"({"code":"200","msg":"ok","data":"B"})"}}));
    m_client->HttpGetAppList();
    QVERIFY(lists.wait(5000));
    QVERIFY2(lists.at(1).at(0).toByteArray().contains("\"B\""), lists.at(1).at(0).toByteArray().constData());
    QTest::qWait(200);
    QCOMPARE(lists.size(), 2);
}

void TestMfHttpClient::http401_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("sinceRefreshMs");
    QTest::addColumn<bool>("anotherLogin");
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<bool>("failsAtOnce");

    // Code 401 in the body means a sign-in elsewhere: the client reports it with the message and
    // does not refresh. The request itself is not ended early; it runs into its time-out.
    QTest::newRow("signed in elsewhere") << R"({"code":401,"msg":"elsewhere"})" << 61000 << true << false << false;
    QTest::newRow("token expired: refresh") << R"({"code":1000,"msg":"expired"})" << 61000 << false << true << true;
    QTest::newRow("no JSON: refresh") << "<html/>" << 61000 << false << true << true;
    // The same body as in the first row, but 30 s instead of 61 s after the base time. Within the
    // 60 s the client neither reports another sign-in nor refreshes, and the request simply times
    // out.
    QTest::newRow("within 60 s of the last refresh") << R"({"code":401,"msg":"elsewhere"})" << 30000 << false
                                                     << false << false;
}

void TestMfHttpClient::http401()
{
    QFETCH(QString, body);
    QFETCH(int, sinceRefreshMs);
    QFETCH(bool, anotherLogin);
    QFETCH(bool, refresh);
    QFETCH(bool, failsAtOnce);

    // A request that fails at once gets a time-out no machine reaches: one
    // that waited for it would take 20 s. One that is to time out waits for
    // its 1.5 s, which a timer never cuts short.
    const int timeOutMs = failsAtOnce ? 20000 : 1500;
    m_client->setTimeOutLengths(timeOutMs, 5000, 5000);
    // The clock is installed while it reads 1000000000 and moved only afterwards, so the 401 is
    // judged at 1000061000 or 1000030000, one on each side of the 60 s limit. Advancing it before
    // setClock() would leave the client no difference to see.
    m_now = 1000000000;
    m_client->setClock([this] { return m_now; });
    m_now += sinceRefreshMs;
    QVERIFY(m_sim.fail({{"path", kAppList}, {"httpStatus", 401}, {"body", body}, {"times", 1}}));

    QSignalSpy lists(m_client, &CHttpClient::GetAppListSig);
    QSignalSpy elsewhere(m_client, &CHttpClient::sigAnotherLogin);
    QSignalSpy tokens(m_client, &CHttpClient::sigUpdateToken);
    QElapsedTimer clock;
    clock.start();
    m_client->HttpGetAppList();
    QVERIFY(lists.wait(timeOutMs + 3000));
    QCOMPARE(lists.at(0).at(0).toByteArray(), QByteArray("timerout error"));
    // An early failure and a real time-out deliver the same "timerout error" bytes, so only the
    // elapsed time tells them apart. The limits are 18000 ms for a request that fails at once and
    // 1350 ms for one that must wait.
    QCOMPARE(clock.elapsed() < timeOutMs * 0.9, failsAtOnce);
    QCOMPARE(elsewhere.size(), anotherLogin ? 1 : 0);
    if (anotherLogin)
        QCOMPARE(elsewhere.at(0).at(0).toString(), QStringLiteral("elsewhere"));
    if (refresh) {
        QTRY_COMPARE(tokens.size(), 1);
        QCOMPARE(tokens.at(0).at(0).toInt(), 0);
    }
    // Gives an unwanted refresh time to reach the simulator before its requests are counted.
    QTest::qWait(100);
    QCOMPARE(requestsTo(kRefresh).size(), refresh ? 1 : 0);
}

void TestMfHttpClient::failedRefresh_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<int>("nErr");
    QTest::newRow("refused") << QJsonObject{{"code", "20027"}, {"msg", "refreshToken已失效"}} << 1;
    QTest::newRow("unreadable") << QJsonObject{{"body", "<html>"}} << 1;
    QTest::newRow("network error") << QJsonObject{{"httpStatus", 500}, {"body", "{}"}} << 1;
    QTest::newRow("time-out") << QJsonObject{{"silent", true}} << 1;
    // A reply with code "200" still counts as a failure when its data has no token; the "r9"
    // refresh token must not make it a success.
    QTest::newRow("200 without a token") << QJsonObject{{"body", R"({"code":"200","msg":"ok","data":{"refreshToken":"r9"}})"}}
                                         << 1;
    // An empty rule means that no fault is set, so the simulator answers the refresh normally.
    QTest::newRow("accepted") << QJsonObject() << 0;
}

void TestMfHttpClient::failedRefresh()
{
    QFETCH(QJsonObject, rule);
    QFETCH(int, nErr);
    // Only the refresh length is short: the silent row gets no answer at all and must be ended by
    // the 800 ms timer, well inside the 5 s wait.
    m_client->setTimeOutLengths(5000, 800, 5000);
    if (!rule.isEmpty()) {
        // The path is added here so that the rows need to describe only the fault.
        rule.insert("path", kRefresh);
        QVERIFY(m_sim.fail(rule));
    }
    const QString token = m_client->GetToken();
    QSignalSpy tokens(m_client, &CHttpClient::sigUpdateToken);
    // The argument is handed back as the third value of sigUpdateToken, on failure as well as on
    // success, so a caller can match the result to its request.
    m_client->HttpRefreshToken("web-key-7");
    QVERIFY(tokens.wait(5000));
    QCOMPARE(tokens.at(0).at(0).toInt(), nErr);
    QCOMPARE(tokens.at(0).at(1).toString(), nErr ? QString::fromUtf8(shell::kNetworkErrorText) : QString());
    QCOMPARE(tokens.at(0).at(2).toString(), QStringLiteral("web-key-7"));
    // One comparison covers both outcomes: a failed refresh must leave the old token in place, and
    // an accepted one must replace it.
    QCOMPARE(m_client->GetToken() == token, nErr != 0);
    if (nErr == 0)
        QCOMPARE(CGlobalParam::g_TokenInfo.strToken, m_client->GetToken());
    QTest::qWait(100);
    QCOMPARE(tokens.size(), 1);
}

void TestMfHttpClient::versionAndAuthCodeTimers()
{
    m_client->setTimeOutLengths(500, 5000, 500);
    // This rule has no "times" because it has to delay three version replies. The auth code rule
    // applies once, so the request at the end of the test is answered without delay.
    QVERIFY(m_sim.fail({{"path", kVersion}, {"delayMs", 1500}}));
    QVERIFY(m_sim.fail({{"path", kAuthCode}, {"delayMs", 1500}, {"times", 1}}));
    QSignalSpy versions(m_client, &CHttpClient::sigGetVer);
    QSignalSpy codes(m_client, &CHttpClient::sigRecvAuthCode);

    m_client->HttpGetVersion(QString(), 5);
    // Checked without running the event loop: for an empty version the client emits the signal
    // inside the call, with error 2.
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.at(0), (QList<QVariant>{QByteArray("strCurVer is empty"), 5, 2}));
    m_client->HttpGetVersion("3.2.1.8", 0);
    m_client->HttpGetVersion("3.2.1.8", 0); // replaces the first one's timer
    m_client->HttpGetVersion("1.4.0", 1003);
    m_client->HttpAuthCode(1003, "appkey-1003", "agent-1003");
    m_client->HttpAuthCode(1003, "appkey-1003", "agent-1003"); // not sent: one runs

    // Two time-outs, one per application, then every late reply still arrives.
    QTRY_COMPARE_WITH_TIMEOUT(versions.size(), 6, 8000);
    // Six signals are expected: the immediate error, two time-outs at about 500 ms and three
    // replies at about 1500 ms. Application 0 was asked for twice but has one timer, so it times
    // out once and is answered twice. Unlike the application list, a version reply is still
    // delivered after its time-out. The loop starts at 1 to pass over the immediate error, and
    // keys() returns sorted ids with duplicates kept.
    QMultiMap<int, int> timeouts;
    QMultiMap<int, int> replies;
    for (int i = 1; i < versions.size(); ++i) {
        const int appId = versions.at(i).at(1).toInt();
        const int nErr = versions.at(i).at(2).toInt();
        if (nErr == 4) {
            QCOMPARE(versions.at(i).at(0).toByteArray(), QByteArray("error: get MainFrame Ver Timeout"));
            timeouts.insert(appId, nErr);
        } else {
            QCOMPARE(nErr, 0);
            QVERIFY(versions.at(i).at(0).toByteArray().contains("92000"));
            replies.insert(appId, nErr);
        }
    }
    QCOMPARE(timeouts.keys(), (QList<int>{0, 1003}));
    QCOMPARE(replies.keys(), (QList<int>{0, 0, 1003}));

    QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 2, 5000);
    QCOMPARE(codes.at(0).at(0).toInt(), 1003);
    // The client builds this time-out message itself and delivers it in the local 8-bit encoding.
    // It is converted to UTF-8 first because QJsonDocument reads only that.
    QCOMPARE(QJsonDocument::fromJson(QString::fromLocal8Bit(codes.at(0).at(1).toByteArray()).toUtf8()).object(),
             (QJsonObject{{"code", -1}, {"msg", QString::fromUtf8(shell::kNetworkErrorText)}}));
    QVERIFY(codes.at(1).at(1).toByteArray().contains("ac-appkey-1003"));
    QCOMPARE(requestsTo(kAuthCode).size(), 1);
    // After the time-out a new auth code can be asked for.
    m_client->HttpAuthCode(1003, "appkey-1003", "agent-1003");
    QVERIFY(codes.wait(5000));
    QCOMPARE(requestsTo(kAuthCode).size(), 2);
}

void TestMfHttpClient::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shown");
    // Number of requests the simulator must see, redirects included: three redirects and the
    // picture make 4. In the row with a fourth redirect, the first request and three followed ones
    // also make 4, and the picture itself is never asked for.
    QTest::addColumn<int>("requests");
    // How long to watch for a picture that must not come. The row over 4 MB gets 2500 ms because
    // its transfer takes longer.
    QTest::addColumn<int>("settleMs");
    QTest::newRow("plain") << "logo-a.png" << true << 1 << 0;
    QTest::newRow("three redirects keep the name") << "redirect/3/logo-b.png" << true << 4 << 0;
    QTest::newRow("a fourth redirect is not followed") << "redirect/4/logo-c.png" << false << 4 << 400;
    QTest::newRow("redirect off the loopback") << "offsite/logo-d.png" << false << 1 << 400;
    QTest::newRow("not a picture") << "notapicture" << false << 1 << 400;
    QTest::newRow("under 4 MB") << "noise/300x300.png" << true << 1 << 0;
    QTest::newRow("over 4 MB") << "noise/1100x1100.png" << false << 1 << 2500;
}

void TestMfHttpClient::pictures()
{
    QFETCH(QString, path);
    QFETCH(bool, shown);
    QFETCH(int, requests);
    QFETCH(int, settleMs);
    QSignalSpy pictures(m_client, &CHttpClient::GetPicContentSig);
    // The row's name serves as the picture's name, which must come back unchanged with the signal,
    // also after redirects.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    m_client->HttpGetPicContent(m_sim.httpUrl().toString() + "/pictures/launcher/" + path, name);
    if (shown) {
        QVERIFY(pictures.wait(5000));
        QCOMPARE(pictures.at(0).at(1).toString(), name);
        const QPixmap pixmap = pictures.at(0).at(0).value<QPixmap>();
        QVERIFY(!pixmap.isNull());
        // Asked for without a size: no larger than a logo is shown.
        QVERIFY2(pixmap.width() <= 128 && pixmap.height() <= 128, qPrintable(QString::number(pixmap.width())));
    } else {
        // The settling time starts only once the last expected request has been logged, so a slow
        // start doesn't use it up.
        QVERIFY(waitForRequests("/pictures/launcher/", requests));
        QTest::qWait(settleMs);
        QCOMPARE(pictures.size(), 0);
    }
    QCOMPARE(requestsTo("/pictures/launcher/").size(), requests);
}

void TestMfHttpClient::httpsNeedsTheTestCa()
{
    TlsPictureServer server;
    QVERIFY(server.start());
    const QString url = QStringLiteral("https://127.0.0.1:%1/logo.png").arg(server.serverPort());
    QSignalSpy pictures(m_client, &CHttpClient::GetPicContentSig);

    m_client->HttpGetPicContent(url, "tls");
    // Proves that the client did reach the server, so the missing picture comes from the refused
    // certificate and not from a failed connection.
    QTRY_VERIFY(server.connections() >= 1);
    QTest::qWait(500);
    QCOMPARE(pictures.size(), 0);

    // A file that doesn't exist is reported with false. The same URL is then asked for again with
    // only the CA changed, so that change alone accounts for the picture arriving.
    QVERIFY(!m_client->SetExtraCaFile(kFixtures + "absent.pem"));
    QVERIFY(m_client->SetExtraCaFile(kFixtures + "testca.pem"));
    m_client->HttpGetPicContent(url, "tls");
    QVERIFY(pictures.wait(10000));
    QCOMPARE(pictures.at(0).at(1).toString(), QStringLiteral("tls"));
    // Called because the client is shared and would otherwise keep the test CA. An empty path is
    // accepted, unlike the absent file above.
    QVERIFY(m_client->SetExtraCaFile(QString()));
}

// Supplies main() with a GUI application object, which QPixmap needs. The .moc file is included
// below because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMfHttpClient)
#include "tst_mf_httpclient.moc"
