/*
 * Drives the host's HTTP client in this process against a simulated service and checks both sides:
 * the signals and globals the client changes, and the requests the simulator recorded. All tests
 * share one client object, so each starts by letting the last refresh end, resetting the simulator
 * and issuing a new set of tokens. The client's clock is replaced by a number the tests move by
 * hand, which makes the sixty-second rule testable without waiting. Rules given to the simulator
 * make it refuse, delay or withhold replies.
 */
#include "cloudsimprocess.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "xlogr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// Start of the tests' clock in milliseconds; init moves it on by an hour before each test.
const qint64 kStart = 1700000000000LL;

// Header names are compared without regard to case, as HTTP treats them. A header that is not
// there gives an empty string, which the checks for a missing Authorization rely on.
QString Header(const QJsonObject& entry, const QString& name)
{
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return QString();
}

} // namespace

// The host's platform client against the simulator: requests, the 401 rules,
// the token refresh, the unread count and the statistics posts.
class TestHostRest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void requestsCarryTheSession();
    void unauthorizedReply_data();
    void unauthorizedReply();
    void sixtySecondWindow();
    void storm();
    void refreshReplies_data();
    void refreshReplies();
    void pendingRefreshEnds();
    void unreadCountAndMark();
    void permissionsWithDuplicates();
    void dataCollectionAndStatistics();

private:
    // A rule with "times" wears off after that many requests. One without it is used where several
    // requests have to meet it, as in sixtySecondWindow.
    void Fail(const QJsonObject& rule) { QVERIFY(m_sim.fail(rule)); }
    QByteArray LogText();

    CloudSimProcess m_sim;
    CHttpClient* m_client = nullptr;
    // The client reads this through the function set in initTestCase, so a change here counts from
    // its next look at the clock.
    qint64 m_now = kStart;
};

void TestHostRest::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    const QString base = m_sim.httpUrl().toString();
    {
        // The file lands in the temporary configuration folder set by main. The block ends before
        // the client is first asked for, so the addresses are on disk by then.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue("Host/StatisticsUrl", base + "/statistics.do");
        settings.setValue("Host/StatisticsSystemName", "qv_test_monitor");
    }
    m_client = CHttpClient::getInstance();
    m_client->setClock([this] { return m_now; });
    // Shortened for the tests: 600 ms until an unanswered refresh is given up, 1000 ms until the
    // second unread signal. Delays in the rules below are chosen to fit under these.
    m_client->setTimeOutLengths(600, 1000);
    g_strServerUrl = base;
}

// The order matters: the refresh has to end and its follow-up request go out before the
// simulator's record is cleared, or that request would be counted in the next test. The refresh
// token carries the current time, so it differs from those already used up.
void TestHostRest::init()
{
    // What the last test started ends first: a refresh asks for the switch again.
    QTRY_VERIFY(!m_client->refreshPending());
    QTest::qWait(150);
    QVERIFY(m_sim.reset());
    // The last test's refresh retired the set that is issued again below.
    QVERIFY(m_sim.post("/__admin/session", R"({"reset":true})").status == 200);
    g_LoginRes = LOGIN_RESULT();
    g_LoginRes.strToken = "tk-1";
    g_LoginRes.strRefreshToken = "rt-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    g_LoginRes.strAccessToken = "at-1";
    QVERIFY(!m_sim.issueTokens({{"token", g_LoginRes.strToken}, {"refreshToken", g_LoginRes.strRefreshToken},
                                {"accessToken", g_LoginRes.strAccessToken}})
                 .isEmpty());
    // Every test starts well past the window of the last refresh.
    m_now += 3600 * 1000;
}

// Flushes first, so that lines still in the logger's buffer are found. The text is the whole
// current file, with what earlier tests logged; a file that cannot be opened gives an empty text.
QByteArray TestHostRest::LogText()
{
    xlogr_Flush();
    QFile log(QString::fromUtf8(xlogr_CurrentFile()));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void TestHostRest::requestsCarryTheSession()
{
    QSignalSpy freeSpy(m_client, &CHttpClient::GetMsgFreeStatusSignal);
    QSignalSpy setSpy(m_client, &CHttpClient::SetMsgFreeStatusSignal);
    // The switch is set and answered before it is read back, so the 1 in the second reply comes
    // from the first request.
    m_client->HttpSetMsgFreeStatus(1);
    QVERIFY(setSpy.wait());
    m_client->HttpGetMsgFreeStatus();
    QVERIFY(freeSpy.wait());
    QCOMPARE(QJsonDocument::fromJson(freeSpy.first().first().toString().toUtf8())["data"]["isFree"].toInt(), 1);

    const QList<QJsonObject> set = m_sim.requestsTo("/api/msg/user/free/update");
    QCOMPARE(set.size(), 1);
    // Bodies are compared as text, so the order of the keys and the absence of spaces count too.
    QCOMPARE(set.first().value("body").toString(), QString(R"({"clientType":4,"isFree":1})"));
    QCOMPARE(Header(set.first(), "Authorization"), QString("Bearer tk-1"));
    QCOMPARE(Header(set.first(), "userType"), QString("enterprise"));
    QCOMPARE(Header(set.first(), "Content-Type"), QString("application/json"));
    QCOMPARE(m_sim.requestsTo("/api/msg/user/free/info").first().value("body").toString(),
             QString(R"({"clientType":4})"));

    // The refresh alone goes without the bearer token.
    const QString refreshToken = g_LoginRes.strRefreshToken;
    // The refresh token was copied beforehand, because a refresh that succeeds brings new tokens
    // into g_LoginRes and the body must show the old one.
    m_client->RefreshToken();
    QTRY_COMPARE(m_sim.requestsTo("/api/user/app/refresh/token").size(), 1);
    const QJsonObject refresh = m_sim.requestsTo("/api/user/app/refresh/token").first();
    QCOMPARE(Header(refresh, "Authorization"), QString());
    QCOMPARE(refresh.value("body").toString(),
             QString(R"({"clientType":4,"refreshToken":"%1"})").arg(refreshToken));
}

// The type of the code decides: the number 401 means a sign-in elsewhere, while the text "401",
// another code or a body that is not JSON leads to a refresh. The service's msg is shown if it has
// one; a missing or empty msg gives the client's own sentence.
void TestHostRest::unauthorizedReply_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("anotherLogin"); // empty: a refresh instead
    QTest::newRow("integer 401, no msg") << R"({"code":401})" << "您的账户在其他地方登录客户端";
    QTest::newRow("integer 401, empty msg") << R"({"code":401,"msg":""})" << "您的账户在其他地方登录客户端";
    QTest::newRow("integer 401 with msg") << R"({"code":401,"msg":"已在别处登录"})" << "已在别处登录";
    QTest::newRow("text 401") << R"({"code":"401"})" << "";
    QTest::newRow("expired") << R"({"code":1000,"msg":"x"})" << "";
    QTest::newRow("not JSON") << "Unauthorized" << "";
}

void TestHostRest::unauthorizedReply()
{
    QFETCH(QString, body);
    QFETCH(QString, anotherLogin);
    Fail({{"path", "/api/msg/user/free/info"}, {"httpStatus", 401}, {"body", body}, {"times", 1}});
    // A refused refresh: a successful one would ask for the switch again.
    Fail({{"path", "/api/user/app/refresh/token"}, {"code", "20027"}});
    QSignalSpy elsewhere(m_client, &CHttpClient::sigAnotherLogin);
    QSignalSpy answered(m_client, &CHttpClient::GetMsgFreeStatusSignal);
    m_client->HttpGetMsgFreeStatus();
    if (anotherLogin.isEmpty()) {
        // The two outcomes exclude each other: each branch also checks that the other one did not
        // happen.
        QTRY_COMPARE(m_sim.requestsTo("/api/user/app/refresh/token").size(), 1);
        QCOMPARE(elsewhere.size(), 0);
    } else {
        QVERIFY(elsewhere.wait());
        QCOMPARE(elsewhere.first().first().toString(), anotherLogin);
        QCOMPARE(m_sim.requestsTo("/api/user/app/refresh/token").size(), 0);
    }
    QTest::qWait(100);
    QCOMPARE(answered.size(), 0); // the failed request itself is not answered
}

// Even a refused refresh starts the window. With the refresh at T, the 401 at T + 59999 is logged
// and dropped, and the one at T + 60000 is reported as a sign-in elsewhere, so the limit itself is
// already outside.
void TestHostRest::sixtySecondWindow()
{
    const QJsonObject rule{{"path", "/api/msg/user/free/info"}, {"httpStatus", 401}, {"body", R"({"code":401})"}};
    QSignalSpy elsewhere(m_client, &CHttpClient::sigAnotherLogin);
    // A refresh now opens the window.
    Fail({{"path", "/api/user/app/refresh/token"}, {"code", "20027"}});
    m_client->RefreshToken();
    QTRY_VERIFY(!m_client->refreshPending());
    Fail(rule);

    m_now += 59999;
    m_client->HttpGetMsgFreeStatus();
    QTRY_COMPARE(m_sim.requestsTo("/api/msg/user/free/info").size(), 1);
    // Time for a wrong signal to arrive; without it the check for none could pass too early.
    QTest::qWait(200);
    QCOMPARE(elsewhere.size(), 0);
    QVERIFY(LogText().contains("nDif:59999 return"));

    m_now += 1;
    m_client->HttpGetMsgFreeStatus();
    QVERIFY(elsewhere.wait());
}

// Three refused requests must share one refresh. Its reply is held for 400 ms, long enough for all
// three refusals to come in while it is pending and short of the 600 ms at which the client gives
// up.
void TestHostRest::storm()
{
    Fail({{"path", "/api/user/app/refresh/token"}, {"delayMs", 400}});
    Fail({{"path", "/api/msg/user/free/info"}, {"httpStatus", 401}, {"body", R"({"code":"401"})"}, {"times", 3}});
    for (int i = 0; i < 3; ++i)
        m_client->HttpGetMsgFreeStatus();
    // The count of 3 has to be seen while the refresh is held back: its success asks for the
    // switch again, which makes a fourth request. The rule ends after three, so that one is
    // answered normally.
    QTRY_COMPARE(m_sim.requestsTo("/api/msg/user/free/info").size(), 3);
    QTRY_VERIFY(!m_client->refreshPending());
    QCOMPARE(m_sim.requestsTo("/api/user/app/refresh/token").size(), 1);
    QVERIFY(LogText().contains("RefreshToken un end"));
}

// Success needs both an accepted code and the data. 10013 and 50011 count like 200; 20027 fails
// although it carries a full set of tokens, and 200 fails without one.
void TestHostRest::refreshReplies_data()
{
    QTest::addColumn<QString>("body"); // empty: the simulator's own refresh
    QTest::addColumn<bool>("success");
    const QString data = R"("data":{"token":"tk-new","refreshToken":"rt-new","accessToken":"at-new","trustAccessToken":"tat-new"})";
    QTest::newRow("200 from the service") << "" << true;
    QTest::newRow("10013") << R"({"code":"10013",)" + data + "}" << true;
    QTest::newRow("50011") << R"({"code":"50011",)" + data + "}" << true;
    QTest::newRow("20027") << R"({"code":"20027",)" + data + "}" << false;
    QTest::newRow("200 without data") << R"({"code":"200","msg":"ok"})" << false;
}

void TestHostRest::refreshReplies()
{
    QFETCH(QString, body);
    QFETCH(bool, success);
    if (!body.isEmpty())
        Fail({{"path", "/api/user/app/refresh/token"}, {"body", body}});
    QSignalSpy updated(m_client, &CHttpClient::sigUpdatemToken);
    m_client->RefreshToken();
    QTRY_VERIFY(!m_client->refreshPending());
    // Leaves room for a second signal or a follow-up request, so that the counts below are final.
    QTest::qWait(100);
    QCOMPARE(updated.size(), success ? 1 : 0);
    // A failed refresh has to leave the tokens in use as they were and must not ask for the push
    // switch.
    if (!success) {
        QCOMPARE(g_LoginRes.strToken, QString("tk-1"));
        QCOMPARE(g_LoginRes.strAccessToken, QString("at-1"));
        QCOMPARE(m_sim.requestsTo("/api/msg/user/free/info").size(), 0);
        return;
    }
    QVERIFY(g_LoginRes.strToken != "tk-1" && !g_LoginRes.strToken.isEmpty());
    // The signal carries the token first and the access token third, and both must equal what
    // g_LoginRes now holds.
    QCOMPARE(updated.first().at(0).toString(), g_LoginRes.strToken);
    QCOMPARE(updated.first().at(2).toString(), g_LoginRes.strAccessToken);
    // The push switch is asked again, with the new token.
    QTRY_COMPARE(m_sim.requestsTo("/api/msg/user/free/info").size(), 1);
    QCOMPARE(Header(m_sim.requestsTo("/api/msg/user/free/info").first(), "Authorization"),
             "Bearer " + g_LoginRes.strToken);
}

// Only the first refresh goes unanswered. The call made while it is pending sends nothing, so the
// record stays at 1; once the time-out has cleared the pending state, the third call goes out and
// makes it 2.
void TestHostRest::pendingRefreshEnds()
{
    Fail({{"path", "/api/user/app/refresh/token"}, {"silent", true}, {"times", 1}});
    m_client->RefreshToken();
    QVERIFY(m_client->refreshPending());
    m_client->RefreshToken();
    QTRY_COMPARE(m_sim.requestsTo("/api/user/app/refresh/token").size(), 1);
    QTRY_VERIFY(!m_client->refreshPending()); // the time-out (600 ms here)
    m_client->RefreshToken();
    QTRY_COMPARE(m_sim.requestsTo("/api/user/app/refresh/token").size(), 2);
}

void TestHostRest::unreadCountAndMark()
{
    QVERIFY(m_sim.post("/__admin/host", R"({"unread":42})").status == 200);
    // The alarm list answers members with the alarm menu (9) only.
    QVERIFY(m_sim.post("/__admin/session", R"({"menus":[{"id":9,"name":"9","permission":1}]})").status == 200);
    Fail({{"path", "/api/msg/list"}, {"delayMs", 300}});
    QSignalSpy spy(m_client, &CHttpClient::sigGetUnReadMsgNum);
    QSignalSpy permissions(m_client, &CHttpClient::GetUserPermissionSignal);
    QElapsedTimer clock;
    clock.start();
    m_client->HttpGetNotReadMsg();
    // One query gives two signals: first the reply with 0, then an empty body with -1 about a
    // second after the call. The lower limits of 250 and 950 lie a little under the 300 ms delay
    // and the 1000 ms set in initTestCase, to allow for timer tolerance.
    QTRY_COMPARE(spy.size(), 1);
    const qint64 replyAt = clock.elapsed();
    QTRY_COMPARE(spy.size(), 2);
    const qint64 markAt = clock.elapsed();
    QVERIFY2(replyAt >= 250 && markAt >= 950 && markAt < 3000, qPrintable(QString("%1 %2").arg(replyAt).arg(markAt)));
    QCOMPARE(spy.at(0).at(1).toInt(), 0);
    QCOMPARE(QJsonDocument::fromJson(spy.at(0).at(0).toByteArray())["page"]["total"].toInt(), 42);
    QCOMPARE(spy.at(1).at(0).toByteArray(), QByteArray());
    QCOMPARE(spy.at(1).at(1).toInt(), -1);

    QCOMPARE(m_sim.requestsTo("/api/msg/list").first().value("body").toString(),
             QString(R"({"clientType":4,"isRead":0,"pageNo":1,"pageSize":30})"));
    // The permission reply may have come before or after the signals above, so it is waited for
    // only if it is not there yet.
    QVERIFY(permissions.size() == 1 || permissions.wait()); // every query is followed by a permission request
}

// Of two entries with the same id the first is kept: 9, 8, 9 gives the keys 8 and 9, with 9 named
// "first".
void TestHostRest::permissionsWithDuplicates()
{
    const QJsonArray menus{QJsonObject{{"id", 9}, {"name", "first"}, {"permission", 1}},
                           QJsonObject{{"id", 8}, {"name", "回放"}, {"permission", 1}},
                           QJsonObject{{"id", 9}, {"name", "second"}, {"permission", 0}}};
    QVERIFY(m_sim.post("/__admin/session", QJsonDocument(QJsonObject{{"menus", menus}}).toJson()).status == 200);
    // The map is global and other tests fill it through their permission requests; it has to be
    // empty for the count of 0 below.
    g_mapPermission.clear();
    QSignalSpy spy(m_client, &CHttpClient::GetUserPermissionSignal);
    m_client->HttpGetUserPermission();
    QVERIFY(spy.wait());
    QCOMPARE(spy.first().at(1).toInt(), 0); // the count before this reply
    QCOMPARE(g_mapPermission.keys(), (QList<int>{8, 9}));
    QCOMPARE(g_mapPermission.value(9).name, QString("first"));
    QCOMPARE(m_sim.requestsTo("/api/user/member/app/menu/info").first().value("body").toString(),
             QString(R"({"appId":1,"clientType":4})"));

    // A reply that does not parse keeps the map and is still reported.
    Fail({{"path", "/api/user/member/app/menu/info"}, {"body", R"({"code":"200","data":{"id":1}})"}});
    m_client->HttpGetUserPermission();
    QVERIFY(spy.wait());
    // The count is taken before the reply is used: 0 the first time, and now the 2 entries left by
    // the first reply.
    QCOMPARE(spy.last().at(1).toInt(), 2);
    QCOMPARE(g_mapPermission.keys(), (QList<int>{8, 9}));
}

void TestHostRest::dataCollectionAndStatistics()
{
    const QString base = m_sim.httpUrl().toString();
    // Without the common parameters no record goes out; the statistics do.
    m_client->SetDcLogUrl(base + "/statistics.do?systemName=");
    // The record needs both this value and the address set above. With it empty, only the
    // statistic reaches the simulator, so the count below is 1 and not 2.
    m_client->SetCmDcLogUrl(QString());
    m_client->HttpUpLoadDcLog("btn=A_B&state=1", "saas_pcclient_btnclick", 1);
    // Fixes the clock so that the time parameter is known in advance: 1700000000123.
    m_now = kStart + 123;
    m_client->HttpUploadAppOpenCloseDcLog(1, 0, 0, "9", "张 三&co=1");
    QTRY_COMPARE(m_sim.requestsTo("/statistics.do").size(), 1);
    const QJsonObject open = m_sim.requestsTo("/statistics.do").first();
    const QUrlQuery query(open.value("query").toString());
    QStringList keys;
    for (const auto& item : query.queryItems())
        keys << item.first;
    // The order of the keys is compared as well. The user name holds a space, "&" and "="; sent
    // without encoding, "&co=1" would show up here as an extra key "co".
    QCOMPARE(keys, QStringList({"systemName", "client_type", "hardware_code", "client_version", "user_id",
                                "user_name", "type", "cost", "result", "system_version", "time"}));
    QCOMPARE(query.queryItemValue("systemName"), QString("qv_test_monitor"));
    QCOMPARE(query.queryItemValue("user_name", QUrl::FullyDecoded), QString("张 三&co=1"));
    QCOMPARE(query.queryItemValue("type"), QString("1"));
    QCOMPARE(query.queryItemValue("cost"), QString("0"));
    QCOMPARE(query.queryItemValue("time"), QString::number(kStart + 123));
    QVERIFY(!query.queryItemValue("hardware_code").isEmpty());
    QCOMPARE(open.value("body").toString(), QString());

    // The close statistic can be waited for; the record goes with both values set.
    QVERIFY(m_client->HttpUploadAppOpenCloseDcLog(2, 4567, 0, "9", "u", 2000));
    // The close call above was given 2000 ms to wait for its end, so it is recorded before this
    // record is sent; the fixed positions 1 and 2 below depend on that.
    m_client->SetCmDcLogUrl("Ver=1&uid=2");
    m_client->HttpUpLoadDcLog("btn=A_B&state=1", "saas_pcclient_btnclick", 1);
    QTRY_COMPARE(m_sim.requestsTo("/statistics.do").size(), 3);
    const QJsonObject close = m_sim.requestsTo("/statistics.do").at(1);
    QCOMPARE(QUrlQuery(close.value("query").toString()).queryItemValue("type"), QString("2"));
    QCOMPARE(QUrlQuery(close.value("query").toString()).queryItemValue("cost"), QString("4567"));
    const QJsonObject record = m_sim.requestsTo("/statistics.do").at(2);
    QCOMPARE(record.value("query").toString(), QString("systemName=saas_pcclient_btnclick"));
    // The common parameters come first, joined to the record's own by "&".
    QCOMPARE(record.value("body").toString(), QString("Ver=1&uid=2&btn=A_B&state=1"));
    QCOMPARE(Header(record, "Content-Type"), QString("application/x-www-form-urlencoded"));
    QCOMPARE(Header(record, "Authorization"), QString());
    // Polled, because the client can log success only when the reply is back, later than the
    // simulator's record of the request.
    QTRY_VERIFY(LogText().contains("Upload Dclog Type:saas_pcclient_btnclick Success"));
}

// The environment and the log folder are set before the application and the client exist, so
// settings and logs stay out of the user's home. The folder is declared first and is therefore
// removed last, after the application is gone.
int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    xlogr_SetLogDir((home.path() + "/log").toUtf8().constData());
    QCoreApplication app(argc, argv);
    TestHostRest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostrest.moc"
