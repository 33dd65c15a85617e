/*
 * Feeds canned server replies, well-formed and broken, to the parser class and checks its return
 * value and what it leaves behind. Results land in two places: the refresh and permission parsers
 * write the globals g_LoginRes and g_mapPermission, while the others write through a pointer from
 * the caller. Targets are filled beforehand with recognisable old values, so a row can tell
 * "overwritten" from "left alone" when a reply is refused. Each test pairs with a _data function
 * whose columns it fetches by name.
 */
#include "hostglobals.h"
#include "jsonparse.h"

#include <QTest>

// The host's reply parsers.
class TestJsonParse : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void refresh_data();
    void refresh();
    void permissions_data();
    void permissions();
    void msgFree_data();
    void msgFree();
    void unreadTotal_data();
    void unreadTotal();
    void anotherLogin_data();
    void anotherLogin();
};

// Qt Test runs this before each data row, so what one row's reply wrote into the globals cannot
// decide the next row.
void TestJsonParse::init()
{
    // Replacing the whole struct also resets strCode: "not JSON" expects an empty code, and would
    // otherwise still see the "200" of the row before it.
    g_LoginRes = LOGIN_RESULT();
    g_LoginRes.strToken = "old-t";
    g_LoginRes.strRefreshToken = "old-r";
    g_LoginRes.strAccessToken = "old-a";
    g_mapPermission.clear();
}

void TestJsonParse::refresh_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("accessToken");
    QTest::addColumn<QString>("code");

    // A fragment without outer braces, so that rows can put their own code in front of the same
    // complete data.
    const QByteArray data = R"("data":{"id":5,"token":"t2","refreshToken":"r2","accessToken":"a2","trustAccessToken":"ta2","appKey":"k","userType":1,"secretKey":"s"})";
    QTest::newRow("200") << (R"({"code":"200","msg":"ok",)" + data + "}") << true << "t2" << "a2" << "200";
    QTest::newRow("10013") << (R"({"code":"10013",)" + data + "}") << true << "t2" << "a2" << "10013";
    QTest::newRow("50011 as a number") << (R"({"code":50011,)" + data + "}") << true << "t2" << "a2" << "50011";
    // The data is complete here, so the code alone must keep the old tokens in place.
    QTest::newRow("20027") << (R"({"code":"20027","msg":"refreshToken已失效",)" + data + "}") << false << "old-t"
                           << "old-a" << "20027";
    // The code is stored even when the call fails.
    QTest::newRow("success without data") << QByteArray(R"({"code":"200"})") << false << "old-t" << "old-a" << "200";
    // A missing refreshToken refuses the whole reply: t3 and a3 must not be stored halfway.
    QTest::newRow("success without refresh token")
        << QByteArray(R"({"code":"200","data":{"token":"t3","accessToken":"a3"}})") << false << "old-t" << "old-a"
        << "200";
    // A member of the wrong type is skipped by itself: accessToken as an object leaves old-a,
    // while t4 is still taken and the call succeeds.
    QTest::newRow("members of the wrong type")
        << QByteArray(R"({"code":"200","data":{"token":"t4","refreshToken":"r4","accessToken":{},"id":"x"}})")
        << true << "t4" << "old-a" << "200";
    QTest::newRow("not JSON") << QByteArray("<html>") << false << "old-t" << "old-a" << "";
}

void TestJsonParse::refresh()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, token);
    QFETCH(QString, accessToken);
    QFETCH(QString, code);
    CJsonParse parse;
    QCOMPARE(parse.ParseRefreshTokenResult(reply.toStdString()), ok);
    QCOMPARE(g_LoginRes.strToken, token);
    QCOMPARE(g_LoginRes.strAccessToken, accessToken);
    QCOMPARE(g_LoginRes.strCode, code);
}

void TestJsonParse::permissions_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("map"); // "id:name:permission" joined by ","

    // The reply has 9 before 8 but the expected text starts with 8, as the map is walked by
    // ascending id. The seeded entry 24 is gone: a good list replaces the map, it does not add to
    // it.
    QTest::newRow("list") << QByteArray(R"({"code":"200","data":[{"id":9,"name":"消息","permission":1},{"id":8,"name":"回放","permission":0}]})")
                          << true << "8:回放:0,9:消息:1";
    QTest::newRow("first of an id wins")
        << QByteArray(R"({"code":"200","data":[{"id":9,"name":"a","permission":1},{"id":9,"name":"b","permission":2}]})")
        << true << "9:a:1";
    QTest::newRow("empty list empties") << QByteArray(R"({"code":"200","data":[]})") << true << "";
    QTest::newRow("data as object keeps") << QByteArray(R"({"code":"200","data":{"id":3}})") << false << "24:x:1";
    // An empty list under code 200 would clear the map; under 500 the seeded entry stays.
    QTest::newRow("other code keeps") << QByteArray(R"({"code":"500","data":[]})") << false << "24:x:1";
}

void TestJsonParse::permissions()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, map);
    // Put in before parsing, so the result shows whether the old map was replaced or kept.
    g_mapPermission.insert(24, PERMISSION_INFO{24, "x", 1});
    CJsonParse parse;
    QCOMPARE(parse.ParsePermission(reply.toStdString()), ok);
    QStringList got;
    for (const PERMISSION_INFO& p : qAsConst(g_mapPermission))
        got << QString("%1:%2:%3").arg(p.id).arg(p.name).arg(p.permission);
    QCOMPARE(got.join(','), map);
}

void TestJsonParse::msgFree_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("isFree");

    QTest::newRow("pushes off") << QByteArray(R"({"code":"200","data":{"isFree":1}})") << true << 1;
    // Data without the member writes 0 over the caller's 7, whereas a reply with no data at all
    // succeeds and leaves the 7.
    QTest::newRow("data without isFree") << QByteArray(R"({"code":"200","data":{}})") << true << 0;
    QTest::newRow("no data keeps the caller's") << QByteArray(R"({"code":"200"})") << true << 7;
    QTest::newRow("error") << QByteArray(R"({"code":"401","data":{"isFree":1}})") << false << 7;
}

void TestJsonParse::msgFree()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, isFree);
    int value = 7;
    CJsonParse parse;
    QCOMPARE(parse.ParseGetMsgFreeResult(reply.toStdString(), &value), ok);
    QCOMPARE(value, isFree);
    // The parser for the set reply must judge the same four replies alike.
    QCOMPARE(parse.ParseSetMsgFreeResult(reply.toStdString()), ok);
}

void TestJsonParse::unreadTotal_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("total");

    // The total comes from page, not from the length of data, which is empty here.
    QTest::newRow("150") << QByteArray(R"({"code":"200","data":[],"page":{"total":150}})") << true << 150;
    QTest::newRow("no page") << QByteArray(R"({"code":"200","data":[]})") << false << -5;
    QTest::newRow("data not a list") << QByteArray(R"({"data":{},"page":{"total":3}})") << false << -5;
}

void TestJsonParse::unreadTotal()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, total);
    // A negative start value cannot be mistaken for a parsed total.
    int value = -5;
    CJsonParse parse;
    QCOMPARE(parse.ParseUnReadMsgTotal(reply.toStdString(), &value), ok);
    QCOMPARE(value, total);
}

void TestJsonParse::anotherLogin_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<QString>("msg");

    QTest::newRow("integer 401") << QByteArray(R"({"code":401})") << true << "";
    QTest::newRow("with msg") << QByteArray(R"({"code":401,"msg":"在别处登录"})") << true << "在别处登录";
    QTest::newRow("msg not a string") << QByteArray(R"({"code":401,"msg":5})") << true << "";
    // Only a numeric 401 counts here, unlike the refresh parser, which accepts its codes as text
    // or number.
    QTest::newRow("text 401") << QByteArray(R"({"code":"401"})") << false << "";
    QTest::newRow("expired token") << QByteArray(R"({"code":1000})") << false << "";
    QTest::newRow("not JSON") << QByteArray("Unauthorized") << false << "";
}

void TestJsonParse::anotherLogin()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, elsewhere);
    QFETCH(QString, msg);
    std::string text;
    CJsonParse parse;
    QCOMPARE(parse.IsAnotherLogin(body.toStdString(), &text), elsewhere);
    QCOMPARE(QString::fromStdString(text), msg);
}

// Runs without a GUI application object, so these tests need no display.
QTEST_GUILESS_MAIN(TestJsonParse)
#include "tst_jsonparse.moc"
