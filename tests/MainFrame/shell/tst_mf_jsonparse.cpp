/*
 * Feeds literal replies and messages to the static parsers of CJsonParse and checks both the
 * result and what each call leaves behind. Most tests are data driven: a _data() slot builds rows
 * of input and expectation, and the slot of the same name runs once per row. Output arguments are
 * usually loaded with marker values first, so that "left alone" can be told from "cleared". Token
 * parsing also reaches the CHttpClient singleton, and WebSocket parsing reaches CGlobalParam, so
 * those tests set that state again at the start of every row.
 */
#include "httpclient.h"
#include "jsonparse.h"
#include "mftestsupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Parser = std::function<bool(const QByteArray &)>;

// Every parser that judges the cloud API's "code", fed one reply.
QMap<QString, Parser> codeParsers()
{
    // Parsers with different signatures are reduced to reply in, bool out. Each call gets fresh
    // locals, so no row can lean on an earlier one. The two parsers that return a string count as
    // successful when it is not empty.
    return {
        {"ParseTokenInfo", [](const QByteArray &r) { TokenInfo t; return CJsonParse::ParseTokenInfo(r, t); }},
        {"ParseTrustToken", [](const QByteArray &r) { TokenInfo t; return CJsonParse::ParseTrustToken(r, t); }},
        {"ParseUserInfo", [](const QByteArray &r) { UserInfo u; QString m; return CJsonParse::ParseUserInfo(r, u, m); }},
        {"ParseMonitorPermittion",
         [](const QByteArray &r) { QMap<int, QString> p; return CJsonParse::ParseMonitorPermittion(r, p); }},
        {"ParseChkSubCountResult",
         [](const QByteArray &r) { bool s; QString m; return CJsonParse::ParseChkSubCountResult(r, s, m); }},
        {"ParseResetPaswdSmsResult",
         [](const QByteArray &r) { QString c, m; return CJsonParse::ParseResetPaswdSmsResult(r, c, m); }},
        {"ParseChkResetPaswdSmsResult",
         [](const QByteArray &r) { QString c, m; return CJsonParse::ParseChkResetPaswdSmsResult(r, c, m); }},
        {"ParseResetPaswdSubmitResult",
         [](const QByteArray &r) { QString c, m; return CJsonParse::ParseResetPaswdSubmitResult(r, c, m); }},
        {"ParseCorpList", [](const QByteArray &r) { QMap<int, CorpInfo> c; return CJsonParse::ParseCorpList(r, c); }},
        {"ParseAppList", [](const QByteArray &r) { QList<AppInfo> a; int c; return CJsonParse::ParseAppList(r, a, c); }},
        {"ParseBannerList", [](const QByteArray &r) { QVector<BannerInfo> b; return CJsonParse::ParseBannerList(r, b); }},
        {"ParseAuthCodeResult",
         [](const QByteArray &r) { QString a, m; return CJsonParse::ParseAuthCodeResult(r, a, m); }},
        {"ParseVerInfo", [](const QByteArray &r) {
             QVector<versionInfo> p, f;
             return CJsonParse::ParseVerInfo(r, p, f);
         }},
        {"ParseWebConfigResult", [](const QByteArray &r) { return !CJsonParse::ParseWebConfigResult(r).isEmpty(); }},
        {"ParseQRCodeResult", [](const QByteArray &r) { return !CJsonParse::ParseQRCodeResult(r).isEmpty(); }},
    };
}

// A data object each parser accepts.
QByteArray dataFor(const QString &parser)
{
    // A "200" reply without a token is refused, so this object must carry one.
    if (parser == "ParseTokenInfo")
        return R"({"token":"t1","refreshToken":"r1"})";
    // Here "data" is JSON text inside JSON: the escaped quotes make it one string, which the
    // parser has to parse a second time.
    if (parser == "ParseWebConfigResult")
        return "\"{\\\"web_downloadpage_url\\\":\\\"https://dl.example.test\\\"}\"";
    if (parser == "ParseQRCodeResult")
        return R"({"loginCode":"lc1"})";
    // For the list parsers an empty array is a valid answer. ParseVerInfo refuses an object here,
    // so the default below would not do.
    if (parser == "ParseMonitorPermittion" || parser == "ParseCorpList" || parser == "ParseAppList"
        || parser == "ParseBannerList" || parser == "ParseVerInfo")
        return "[]";
    // Shared by the remaining parsers. A parser added to codeParsers() that needs another shape
    // must get its own branch above, or its "text 200" row fails.
    return R"({"code":"ac1","saasSubAccount":0})";
}

// Gives the rows a real QByteArray. QTest stores a bare string literal as a QString, which would
// not match a QByteArray column.
QByteArray json(const char *text)
{
    return QByteArray(text);
}

} // namespace

class TestJsonParse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTextCode200Succeeds_data();
    void onlyTextCode200Succeeds();
    void tokenInfo_data();
    void tokenInfo();
    void webSocketRecvMsg_data();
    void webSocketRecvMsg();
    void verInfo_data();
    void verInfo();
    void alarmMsg_data();
    void alarmMsg();
    void openAuth_data();
    void openAuth();
    void strictQrTypes_data();
    void strictQrTypes();
    void permissionJunk();
    void lists();

private:
    // Owns the temporary home for the whole run; the directory is removed when the test object is
    // destroyed.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestJsonParse::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    // A loopback address, so a request built from this setting would not leave the machine.
    mftest::writeConfig({{QStringLiteral("Login/ServUrl"), QStringLiteral("http://127.0.0.1:9")}});
}

void TestJsonParse::onlyTextCode200Succeeds_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    // keys() returns its own list, so the loop stays valid although the temporary map is gone.
    // Fifteen parsers with three rows each make 45 rows.
    for (const QString &name : codeParsers().keys()) {
        const QByteArray data = dataFor(name);
        // The data is already JSON and is pasted in unquoted. For ParseQRCodeResult the reply
        // becomes {"code":"200","msg":"ok","data":{"loginCode":"lc1"}}.
        QTest::newRow(qPrintable(name + " text 200")) << name << (R"({"code":"200","msg":"ok","data":)" + data + "}")
                                                      << true;
        // Same data as the row above, so only the type of "code" can cause the refusal.
        QTest::newRow(qPrintable(name + " numeric 200")) << name << (R"({"code":200,"msg":"ok","data":)" + data + "}")
                                                         << false;
        // The closing brace is missing: a readable "200" at the start must not be enough.
        QTest::newRow(qPrintable(name + " unreadable")) << name << QByteArray("{\"code\":\"200\"") << false;
    }
}

void TestJsonParse::onlyTextCode200Succeeds()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    // value() would return an empty function for an unknown name, and calling that throws. The
    // names come from the same map, so each one is found.
    QCOMPARE(codeParsers().value(parser)(reply), ok);
}

void TestJsonParse::tokenInfo_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("accessToken");
    QTest::addColumn<QString>("secretKey");
    QTest::addColumn<QString>("clientToken"); // what the REST client holds afterwards

    QTest::newRow("full") << json(R"({"code":"200","msg":"ok","data":{"token":"t2","refreshToken":"r2",
        "accessToken":"a2","secretKey":"s2","companyId":20002}})")
                          << true << "200" << "t2" << "a2" << "s2" << "t2";
    // An explicit null keeps the old value (accessToken stays "a-old"), while an absent key
    // overwrites it with an empty string (secretKey "s-old" becomes "").
    QTest::newRow("null keeps, missing empties")
        << json(R"({"code":"200","data":{"token":"t3","refreshToken":"r3","accessToken":null}})") << true << "200"
        << "t3" << "a-old" << "" << "t3";
    // The record's code changes even on failure, so the caller can report it, but the "t4" in the
    // refused reply reaches neither the record nor the client.
    QTest::newRow("refused: code and msg kept for the caller")
        << json(R"({"code":"1001","msg":"bad","data":{"token":"t4"}})") << false << "1001" << "t-old" << "a-old"
        << "s-old" << "t-client";
    // All or nothing: "a5" is valid by itself, yet it is not taken when the token is missing.
    QTest::newRow("200 without a token changes no token")
        << json(R"({"code":"200","msg":"ok","data":{"accessToken":"a5","refreshToken":"r5"}})") << false << "200"
        << "t-old" << "a-old" << "s-old" << "t-client";
    QTest::newRow("200 with an empty token") << json(R"({"code":"200","data":{"token":""}})") << false << "200"
                                             << "t-old" << "a-old" << "s-old" << "t-client";
}

void TestJsonParse::tokenInfo()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, code);
    QFETCH(QString, token);
    QFETCH(QString, accessToken);
    QFETCH(QString, secretKey);
    QFETCH(QString, clientToken);

    // The client is a singleton that outlives the row. Without this reset, the "t2" of the first
    // row would still be there when a refused row expects "t-client".
    CHttpClient::getInstance()->SetToken(QStringLiteral("t-client"));
    TokenInfo record;
    record.strToken = QStringLiteral("t-old");
    record.accessToken = QStringLiteral("a-old");
    record.secretKey = QStringLiteral("s-old");
    QCOMPARE(CJsonParse::ParseTokenInfo(reply, record), ok);
    QCOMPARE(record.code, code);
    QCOMPARE(record.strToken, token);
    QCOMPARE(record.accessToken, accessToken);
    QCOMPARE(record.secretKey, secretKey);
    QCOMPARE(CHttpClient::getInstance()->GetToken(), clientToken);
}

void TestJsonParse::webSocketRecvMsg_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("secretKey");

    // The body travels as text inside the outer object. Building it with QJsonDocument does the
    // escaping, so the rows can show plain JSON.
    const auto frame = [](const char *body) {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{"msgType", 7}, {"body", QString::fromUtf8(body)}}).toJson());
    };
    // A token sent with status 1 is ignored: "q" is not stored and "t-old" stays. Only the rows
    // with status 2 change it.
    QTest::newRow("scanned") << frame(R"({"code":"200","status":1,"tokenObj":{"token":"q"}})") << true << 7 << ""
                             << "t-old" << "s-old";
    QTest::newRow("expired") << frame(R"({"code":"200","status":3})") << true << 7 << "" << "t-old" << "s-old";
    // The code is handed out only on refusal; the successful rows expect it to stay empty although
    // their body says "200".
    QTest::newRow("refused") << frame(R"({"code":"500","msg":"no"})") << false << 7 << "500" << "t-old" << "s-old";
    QTest::newRow("confirmed, null keeps") << frame(R"({"code":"200","status":2,"tokenObj":{"token":"q2",
        "secretKey":null,"companyId":9}})")
                                           << true << 7 << "" << "q2" << "s-old";
    // An empty token fails the whole message, so "s9" must not replace the stored secret key
    // either.
    QTest::newRow("confirmed without a token") << frame(R"({"code":"200","status":2,"tokenObj":{"token":"",
        "secretKey":"s9"}})") << false
                                               << 7 << "" << "t-old" << "s-old";
    // msgType belongs to the outer object, so the caller learns it even when the body cannot be
    // parsed.
    QTest::newRow("body unreadable, type still read") << frame("{") << false << 7 << "" << "t-old" << "s-old";
}

void TestJsonParse::webSocketRecvMsg()
{
    QFETCH(QString, message);
    QFETCH(bool, ok);
    QFETCH(int, msgType);
    QFETCH(QString, code);
    QFETCH(QString, token);
    QFETCH(QString, secretKey);

    // These globals carry over from row to row, and "confirmed, null keeps" changes the token, so
    // both are set again before each parse.
    CGlobalParam::g_TokenInfo.strToken = QStringLiteral("t-old");
    CGlobalParam::SetSecretKey(QStringLiteral("s-old"));
    QString outCode, outMsg;
    // With -1 as the start value, a type of 7 can only have come from the parser.
    int status = -1, type = -1;
    QCOMPARE(CJsonParse::ParseWebSocketRecvMsg(message, outCode, outMsg, status, type), ok);
    QCOMPARE(type, msgType);
    QCOMPARE(outCode, code);
    QCOMPARE(CGlobalParam::g_TokenInfo.strToken, token);
    QCOMPARE(CGlobalParam::GetSecretKey(), secretKey);
}

void TestJsonParse::verInfo_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("patches");
    QTest::addColumn<int>("fulls");
    // A second accepted code besides "200": success with both lists empty.
    QTest::newRow("92000: nothing to offer") << json(R"({"code":"92000","msg":"latest"})") << true << 0 << 0;
    // Of four entries, 0 goes to the patches and 1 to the full packages; the value 2 and the bare
    // string are skipped without failing the reply.
    QTest::newRow("sorted by isFullPackage, 2 dropped")
        << json(R"({"code":"200","data":[{"ver":"3.2.2","isFullPackage":0,"fileSize":512,"appId":0},
            {"ver":"3.3.0","isFullPackage":1},{"ver":"3.3.1","isFullPackage":2},"junk"]})")
        << true << 1 << 1;
    QTest::newRow("data as an object") << json(R"({"code":"200","data":{"ver":"1"}})") << false << 0 << 0;
    QTest::newRow("other code") << json(R"({"code":"500","data":[]})") << false << 0 << 0;
}

void TestJsonParse::verInfo()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, patches);
    QFETCH(int, fulls);
    // Each list starts with one element, so an expected size of 0 proves that it was emptied, on
    // the failing rows too.
    QVector<versionInfo> patch{versionInfo()}, full{versionInfo()};
    QCOMPARE(CJsonParse::ParseVerInfo(reply, patch, full), ok);
    QCOMPARE(patch.size(), patches);
    QCOMPARE(full.size(), fulls);
    // first() must not be called on an empty vector, and most rows expect no patch.
    if (patches) {
        QCOMPARE(patch.first().strVerCode, QStringLiteral("3.2.2"));
        QCOMPARE(patch.first().nFileSize, 512);
        QCOMPARE(patch.first().nAppId, 0);
        // The reply has no key for this field, so it must read as 0.
        QCOMPARE(patch.first().nMustBefAft, 0);
    }
}

void TestJsonParse::alarmMsg_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ok");
    // The sample id 1700000000123 does not fit in 32 bits. The rows use Q_INT64_C because a cell's
    // type must match its column exactly.
    QTest::addColumn<qint64>("id");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("time");

    // The text is in local time, so it is computed here; a fixed string would fail in another time
    // zone. Rows without alarmTime expect the same text, as a missing time reads as 0.
    const QString epoch = QDateTime::fromMSecsSinceEpoch(0).toString("yyyy-MM-dd hh:mm:ss");
    QTest::newRow("id as text") << R"({"id":"1700000000123","picUrl":"http://p?a=1&isEncrypted=1","alarmTime":0})"
                                << true << Q_INT64_C(1700000000123) << true << epoch;
    // When the flag appears twice the first one counts: 0, then 1, gives not encrypted.
    QTest::newRow("id as number") << R"({"id":1700000000123,"picUrl":"x&isEncrypted=0&isEncrypted=1"})" << true
                                  << Q_INT64_C(1700000000123) << false << epoch;
    QTest::newRow("flag right after the question mark")
        << R"({"id":"7","picUrl":"http://p/v?isEncrypted=1&deviceSerial=F1"})" << true << Q_INT64_C(7) << true << epoch;
    // A bad id does not reject the alarm; it becomes 0. The flag is also found without any "?" or
    // "&" before it.
    QTest::newRow("id not a number") << R"({"id":"abc","picUrl":"isEncrypted=1"})" << true << Q_INT64_C(0) << true
                                     << epoch;
    // A refused message leaves the id at the -1 set by the test.
    QTest::newRow("an array") << "[1]" << false << Q_INT64_C(-1) << false << QString();
}

void TestJsonParse::alarmMsg()
{
    QFETCH(QString, message);
    QFETCH(bool, ok);
    QFETCH(qint64, id);
    QFETCH(bool, encrypted);
    QFETCH(QString, time);
    AlarmInfo alarm;
    alarm.id = -1;
    QCOMPARE(CJsonParse::ParseAlarmMsg(message, alarm), ok);
    QCOMPARE(alarm.id, id);
    QCOMPARE(alarm.isEncrypted, encrypted);
    QCOMPARE(alarm.alarmTime, time);
}

void TestJsonParse::openAuth_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("retcode");
    QTest::addColumn<QString>("code");
    // The code is cut out of the redirect address: after the "=" and up to the "&", so
    // "code=X1&state=Y" gives "X1".
    QTest::newRow("code and state") << json(R"({"retcode":"0","redirectUrl":"https://h/cb?code=X1&state=Y"})") << "0"
                                    << "X1";
    // Without a "=" the whole address comes back as the code, so a caller has to look at retcode
    // first.
    QTest::newRow("no =") << json(R"({"retcode":"1003","redirectUrl":"https://h/cb"})") << "1003" << "https://h/cb";
    QTest::newRow("retcode as number reads empty") << json(R"({"retcode":0,"redirectUrl":"a=b"})") << "" << "b";
}

void TestJsonParse::openAuth()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, retcode);
    QFETCH(QString, code);
    QString outRet, outCode, phone;
    // True for every row, even with retcode "1003": the result says that the reply was readable,
    // not that the login succeeded.
    QVERIFY(CJsonParse::ParseOpenAuthLoginResult(reply, outRet, outCode, phone));
    QCOMPARE(outRet, retcode);
    QCOMPARE(outCode, code);

    // The binding and account checks of the same service.
    QString msg;
    int ret = -1;
    // The type rule is the reverse of the login reply's: here retcode must be a number, and a
    // missing one or the text "0" is refused.
    QVERIFY(!CJsonParse::ParseSignAddResult(R"({"msg":"?"})", msg, ret));
    QVERIFY(!CJsonParse::ParseSignAddResult(R"({"retcode":"0"})", msg, ret));
    QVERIFY(CJsonParse::ParseSignAddResult(R"({"retcode":0})", msg, ret));
    // Starts as true so that the last check shows "{}" setting it to false. A missing key is
    // accepted, a value of the wrong type is not.
    bool registered = true;
    QVERIFY(!CJsonParse::ParseOpenCountChkResult(R"({"registered":"yes"})", registered));
    QVERIFY(CJsonParse::ParseOpenCountChkResult("{}", registered));
    QVERIFY(!registered);
}

void TestJsonParse::strictQrTypes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("loginCode");
    QTest::newRow("text") << json(R"({"code":"200","data":{"loginCode":"lc"}})") << "lc";
    QTest::newRow("loginCode a number") << json(R"({"code":"200","data":{"loginCode":12}})") << "";
    // Text in place of an object is refused here, the opposite of what ParseWebConfigResult wants.
    QTest::newRow("data a text") << json("{\"code\":\"200\",\"data\":\"{\\\"loginCode\\\":\\\"lc\\\"}\"}") << "";
    QTest::newRow("code a number") << json(R"({"code":200,"data":{"loginCode":"lc"}})") << "";
    QTest::newRow("an array") << json(R"([{"code":"200"}])") << "";
}

void TestJsonParse::strictQrTypes()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, loginCode);
    QCOMPARE(CJsonParse::ParseQRCodeResult(reply), loginCode);
    // The web configuration's "data" must be JSON text, not an object.
    QCOMPARE(CJsonParse::ParseWebConfigResult(R"({"code":"200","data":{"web_downloadpage_url":"u"}})"), QString());
}

void TestJsonParse::permissionJunk()
{
    // The old key 99 must disappear: a successful parse replaces the map and does not add to it.
    QMap<int, QString> permissions{{99, "old"}};
    // Of five entries only the last counts. The empty object, the bare 3, the text "5" and the
    // fraction 7.5 are each skipped, and the reply still succeeds.
    QVERIFY(CJsonParse::ParseMonitorPermittion(
        R"({"code":"200","data":[{}, 3, {"permission":"5"}, {"permission":7.5}, {"permission":7,"name":"PTZ"}]})",
        permissions));
    QCOMPARE(permissions.keys(), QList<int>{7});
    // Junk alone: the member has no permission.
    QVERIFY(CJsonParse::ParseMonitorPermittion(R"({"code":"200","data":[{}]})", permissions));
    QVERIFY(permissions.isEmpty());
    // A refusal keeps what was known.
    permissions.insert(1, "x");
    QVERIFY(!CJsonParse::ParseMonitorPermittion(R"({"code":"401"})", permissions));
    QCOMPARE(permissions.size(), 1);
}

void TestJsonParse::lists()
{
    QMap<int, CorpInfo> corps;
    // companyId 2 comes twice and the later entry wins, so "c" replaces "a". The map sorts its
    // keys, hence 1 before 2 below.
    QVERIFY(CJsonParse::ParseCorpList(R"({"code":"200","data":[{"companyId":2,"businessEntity":"a"},
        {"companyId":1,"businessEntity":"b"},{"companyId":2,"businessEntity":"c"}]})", corps));
    QCOMPARE(corps.keys(), (QList<int>{1, 2}));
    QCOMPARE(corps.value(2).businessEntity, QStringLiteral("c"));

    QList<AppInfo> apps{AppInfo()};
    int code = -1;
    // Unlike the permissions, a refused application list is emptied, and the code comes out as 0,
    // not as the 500 in the reply.
    QVERIFY(!CJsonParse::ParseAppList(R"({"code":"500"})", apps, code));
    QVERIFY(apps.isEmpty());
    QCOMPARE(code, 0);
    // Applications from separate groups are joined into one list in reply order.
    QVERIFY(CJsonParse::ParseAppList(R"({"code":"200","data":[{"appDataList":[{"appId":1,"appName":"v"}]},
        {"appDataList":[{"appId":2,"msgCount":"3"}]}]})", apps, code));
    QCOMPARE(code, 200);
    QCOMPARE(apps.size(), 2);
    QCOMPARE(apps.at(1).appId, 2);
    // The count was sent as the text "3", which is not converted and reads as 0, just like the
    // absent devType below.
    QCOMPARE(apps.at(1).msgCount, 0);
    QCOMPARE(apps.at(1).devType, 0);

    QString ip = "x";
    int port = -1;
    // Port 0 makes the call fail, yet both outputs are already written, so a caller must check the
    // result before using them.
    QVERIFY(!CJsonParse::ParsePushUrlInfo(R"({"ip":"10.0.0.1","port":0})", ip, port));
    QCOMPARE(ip, QStringLiteral("10.0.0.1"));
    QCOMPARE(port, 0);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestJsonParse)
#include "tst_mf_jsonparse.moc"
