// The alarm records and the alarm list's JSON: query bodies, the list reply
// with its page numbers, and replies of the wrong shape.

#include "alarmmsgparser.h"
#include "cmdlinesplit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdlib>
#include <ctime>

// These tests call CAlarmMsgParser and the split functions directly, without a server or an event
// loop. Most are tables: a _data function fills the rows and the function of the same name runs
// once for each. The one state they share is the time zone set in initTestCase().
class TestAlarmRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults();
    void listBody_data();
    void listBody();
    void deleteBody();
    void encryptFlag_data();
    void encryptFlag();
    void replyRecord();
    void pages_data();
    void pages();
    void badReplies_data();
    void badReplies();
    void splitString_data();
    void splitString();
    void splitKeyValue_data();
    void splitKeyValue();
};

void TestAlarmRecords::initTestCase()
{
    // Local time eight hours ahead of UTC for the time texts.
    qputenv("TZ", "Asia/Shanghai");
    // qputenv changes only the environment; tzset makes the C library take the new zone. Without a
    // fixed zone the time text expected in replyRecord() would depend on the machine.
    tzset();
}

void TestAlarmRecords::defaults()
{
    ALARM_INFO_STRUCT r;
    // All 64 bits set, 18446744073709551615, stands for "no id", since an unsigned id has no -1.
    // The parser still accepts the same number from a reply, as replyRecord() shows.
    QCOMPARE(r.id, ~quint64(0));
    QCOMPARE(r.channelNo, -1);
    QCOMPARE(r.alarmTime, 0.0);
    QCOMPARE(r.createDate, -1.0);
    QCOMPARE(r.nTrust, -1);
    QVERIFY(r.isEncrypt.empty() && r.picUrl.empty() && r.strAlarmTime.isEmpty());
    r.id = 5;
    r.deviceName = "x";
    // Init() must bring changed fields back to the values of a new record, so that a record can be
    // used again.
    r.Init();
    QCOMPARE(r.id, ~quint64(0));
    QVERIFY(r.deviceName.empty());
}

void TestAlarmRecords::listBody_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("expected");
    // query: pageNo,pageSize,isRead,isEncrypt,serial,channel,type,start,end
    QTest::newRow("default") << QByteArray("1,10,0,0,,-1,,,")
                             << QByteArray(R"({"clientType":4,"isEncrypt":0,"isRead":0,"pageNo":1,"pageSize":10})");
    // The value 2 for isRead or isEncrypt means any state and leaves the key out; 0 and 1 are
    // sent. Empty type and time texts are left out as well. The keys come out in alphabetical
    // order, which the byte comparison relies on.
    QTest::newRow("any state, no camera") << QByteArray("2,30,2,2,,-1,,,")
                                          << QByteArray(R"({"clientType":4,"pageNo":2,"pageSize":30})");
    // The channel decides whether a camera is named: at -1 neither deviceSerial nor channelNo is
    // sent, even with a serial set.
    QTest::newRow("serial without channel is left out") << QByteArray("1,30,2,2,F1,-1,,,")
                                                        << QByteArray(R"({"clientType":4,"pageNo":1,"pageSize":30})");
    // Channel 0 is a real channel, so both keys are sent although the serial is empty.
    QTest::newRow("channel 0 sends an empty serial")
        << QByteArray("1,30,2,2,,0,,,") << QByteArray(R"({"channelNo":0,"clientType":4,"deviceSerial":"","pageNo":1,"pageSize":30})");
    QTest::newRow("camera, type and range")
        << QByteArray("1,30,1,1,F31640037,1,移动侦测,2026-01-01 00:00:00,2026-01-02 00:00:00")
        << QByteArray(R"({"alarmType":"移动侦测","channelNo":1,"clientType":4,"deviceSerial":"F31640037",)"
                      R"("endTime":"2026-01-02 00:00:00","isEncrypt":1,"isRead":1,"pageNo":1,"pageSize":30,)"
                      R"("startTime":"2026-01-01 00:00:00"})");
}

void TestAlarmRecords::listBody()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, expected);
    // split() keeps empty pieces, so the eight commas of a row always give f[0] to f[8]. A value
    // in a row must not contain a comma itself.
    const QList<QByteArray> f = query.split(',');
    HTTPMSG_BODY q;
    q.pageNo = f[0].toInt();
    q.pageSize = f[1].toInt();
    q.isRead = f[2].toInt();
    q.isEncrypt = f[3].toInt();
    q.devChannel.deviceSerial = f[4].toStdString();
    q.devChannel.channelNo = f[5].toInt();
    q.alarmType = f[6].toStdString();
    q.startTime = f[7].toStdString();
    q.endTime = f[8].toStdString();
    QCOMPARE(CAlarmMsgParser::ListBody(q), expected);
}

void TestAlarmRecords::deleteBody()
{
    // The largest 64-bit id must come out digit for digit; by way of a double it would turn into
    // 18446744073709551616. The ids keep their given order.
    QCOMPARE(CAlarmMsgParser::DeleteBody({7, 18446744073709551615ull, 3}),
             QByteArray(R"({"clientType":4,"ids":[7,18446744073709551615,3]})"));
}

void TestAlarmRecords::encryptFlag_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("flag");
    QTest::newRow("none") << "http://h/p.jpg?a=1" << "0";
    // The value runs from the equals sign to the next "&" or to the end of the text.
    QTest::newRow("1 then another") << "http://h/p.jpg?a=1&isEncrypted=1&b=2" << "1";
    QTest::newRow("1 at the end") << "http://h/p.jpg?a=1&isEncrypted=1" << "1";
    QTest::newRow("0") << "http://h/p.jpg?a=1&isEncrypted=0" << "0";
    // A match at the very start does not count, so the flag falls back to "0" as if the parameter
    // were missing.
    QTest::newRow("at position 0") << "&isEncrypted=1&b=2" << "0";
    // A parameter that is present but empty gives the empty text, not the "0" of a missing one.
    QTest::newRow("no value before the next") << "http://h/p?a=1&isEncrypted=&b=2" << "";
    // The "&" is part of what is searched for, so a parameter right after the "?" is not found.
    QTest::newRow("first parameter is not matched") << "http://h/p?isEncrypted=1" << "0";
    QTest::newRow("empty") << "" << "0";
}

void TestAlarmRecords::encryptFlag()
{
    QFETCH(QString, url);
    QFETCH(QString, flag);
    QCOMPARE(QString::fromStdString(CAlarmMsgParser::EncryptFlag(url.toStdString())), flag);
}

void TestAlarmRecords::replyRecord()
{
    // The first record has nearly all keys and one unknown key, which must be ignored; the second
    // has only an id; the third mixes types in text fields.
    const std::string reply = R"({"code":"200","data":[
        {"id":18446744073709551615,"saasUserId":3,"userId":4,"alarmType":"人形检测","picUrl":"http://h/a.jpg?x=1&isEncrypted=1",
         "alarmTime":0,"deviceSerial":"F31640222","isRead":0,"deviceName":"机房","createDate":1700000000000.5,
         "channelNo":2,"ipcValidateCode":"abc=", "unknown":[1]},
        {"id":7},
        {"deviceSerial":12345,"isRead":null}
    ],"page":{"pageNo":1,"size":30,"total":3}})";
    std::vector<ALARM_INFO_STRUCT> v;
    int cur = 0, pages = 0;
    quint64 total = 0;
    QVERIFY(CAlarmMsgParser::ParseList(reply, v, cur, pages, total));
    QCOMPARE(int(v.size()), 3);
    const ALARM_INFO_STRUCT& a = v[0];
    QCOMPARE(a.id, ~quint64(0));
    QCOMPARE(a.saasUserId, 3);
    QCOMPARE(a.userId, 4);
    QCOMPARE(QString::fromStdString(a.alarmType), QString("人形检测"));
    // The reply has no key for this field: it is taken from the isEncrypted parameter of picUrl.
    QCOMPARE(a.isEncrypt, std::string("1"));
    // alarmTime 0 is the start of 1970 in UTC, eight hours later in the zone set by
    // initTestCase().
    QCOMPARE(a.strAlarmTime, QString("1970-01-01 08:00:00"));
    QCOMPARE(a.isRead, std::string("0"));
    QCOMPARE(a.channelNo, 2);
    QCOMPARE(a.createDate, 1700000000000.5);
    QCOMPARE(a.ipcValidateCode, std::string("abc="));
    // Neither nTrust nor verifyCode is in the reply, so both keep their defaults.
    QCOMPARE(a.nTrust, -1);
    QVERIFY(a.verifyCode.empty());
    // Only "id": everything else at its default, isEncrypt "0".
    QCOMPARE(v[1].id, quint64(7));
    QCOMPARE(v[1].isEncrypt, std::string("0"));
    QCOMPARE(v[1].channelNo, -1);
    // alarmTime is 0.0 both when missing and when sent as 0; only the text tells the two apart,
    // being empty when the key is missing.
    QVERIFY(v[1].strAlarmTime.isEmpty());
    QCOMPARE(v[1].alarmTime, 0.0);
    // A number for a text key is its decimal text; null the empty text.
    QCOMPARE(v[2].deviceSerial, std::string("12345"));
    QVERIFY(v[2].isRead.empty());
    QCOMPARE(cur, 1);
    // Derived, not sent: 3 records at 30 to a page make one page.
    QCOMPARE(pages, 1);
    QCOMPARE(total, quint64(3));
}

void TestAlarmRecords::pages_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("cur");
    QTest::addColumn<int>("pages");
    QTest::addColumn<qulonglong>("total");
    QTest::newRow("60/30") << QByteArray(R"({"pageNo":2,"size":30,"total":60})") << 2 << 2 << 60ull;
    // The page count is rounded up: 60 records at 30 a page make 2 pages, 61 make 3, and none make
    // 0.
    QTest::newRow("61/30") << QByteArray(R"({"pageNo":3,"size":30,"total":61})") << 3 << 3 << 61ull;
    QTest::newRow("0 of 30") << QByteArray(R"({"pageNo":1,"size":30,"total":0})") << 1 << 0 << 0ull;
    // A size of 0 cannot be divided by, so the page count keeps the caller's 9 while the page
    // number and the total are still taken.
    QTest::newRow("size 0 keeps the count") << QByteArray(R"({"pageNo":4,"size":0,"total":61})") << 4 << 9 << 61ull;
    QTest::newRow("no page object keeps all") << QByteArray() << 5 << 9 << 77ull;
}

void TestAlarmRecords::pages()
{
    QFETCH(QByteArray, page);
    std::string reply = R"({"data":[])";
    if (!page.isEmpty())
        reply += ",\"page\":" + page.toStdString();
    reply += "}";
    std::vector<ALARM_INFO_STRUCT> v;
    // Start values that no row sends, so a value that was kept can be told from one that was
    // written.
    int cur = 5, pages = 9;
    quint64 total = 77;
    QVERIFY(CAlarmMsgParser::ParseList(reply, v, cur, pages, total));
    QTEST(cur, "cur");
    QTEST(pages, "pages");
    QTEST(qulonglong(total), "total");
}

void TestAlarmRecords::badReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("<html>");
    QTest::newRow("array root") << QByteArray("[1]");
    QTest::newRow("no data") << QByteArray(R"({"page":{"pageNo":1}})");
    QTest::newRow("data an object") << QByteArray(R"({"data":{}})");
    QTest::newRow("element not an object") << QByteArray(R"({"data":[1]})");
    // An id must be a whole number from 0 up; a text with digits is not converted.
    QTest::newRow("id a text") << QByteArray(R"({"data":[{"id":"12"}]})");
    QTest::newRow("id negative") << QByteArray(R"({"data":[{"id":-1}]})");
    QTest::newRow("id fractional") << QByteArray(R"({"data":[{"id":1.5}]})");
    // 4294967296 is 2 to the power of 32; cut down to 32 bits it would become 0, a valid channel,
    // so it has to be rejected.
    QTest::newRow("channel beyond int") << QByteArray(R"({"data":[{"channelNo":4294967296}]})");
    QTest::newRow("alarmTime a text") << QByteArray(R"({"data":[{"alarmTime":"0"}]})");
    QTest::newRow("alarmTime beyond dates") << QByteArray(R"({"data":[{"alarmTime":1e300}]})");
    QTest::newRow("type an object") << QByteArray(R"({"data":[{"alarmType":{}}]})");
    // A text key takes a text, a number or null, as replyRecord() shows, but neither true nor an
    // object.
    QTest::newRow("isRead true") << QByteArray(R"({"data":[{"isRead":true}]})");
    QTest::newRow("page not an object") << QByteArray(R"({"data":[],"page":3})");
    QTest::newRow("size a text") << QByteArray(R"({"data":[],"page":{"size":"30","total":60}})");
    QTest::newRow("total negative") << QByteArray(R"({"data":[],"page":{"size":30,"total":-60}})");
    // The total is returned as a quint64, yet a value above 2147483647, the largest int, is
    // refused.
    QTest::newRow("total beyond int") << QByteArray(R"({"data":[],"page":{"size":30,"total":3000000000}})");
}

void TestAlarmRecords::badReplies()
{
    QFETCH(QByteArray, reply);
    std::vector<ALARM_INFO_STRUCT> v(2);
    int cur = 4, pages = 6;
    quint64 total = 9;
    QVERIFY(!CAlarmMsgParser::ParseList(reply.toStdString(), v, cur, pages, total));
    // A failed parse must leave the caller's paging alone. The "no data" row checks this with a
    // good pageNo of 1 that must not replace the 4.
    QCOMPARE(cur, 4);
    QCOMPARE(pages, 6);
    QCOMPARE(total, quint64(9));
    // Comments are allowed, as the platform's reader takes them.
    QVERIFY(CAlarmMsgParser::ParseList("{/* c */ \"data\": []}", v, cur, pages, total));
}

// Pieces joined with "|" to compare.
void TestAlarmRecords::splitString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<int>("count");
    // A text with n separators gives n + 1 pieces, so a separator at the end adds an empty last
    // piece.
    QTest::newRow("two words each followed by the separator") << "a;b;" << "a|b|" << 3;
    QTest::newRow("only the separator") << ";" << "|" << 2;
    QTest::newRow("no separator") << "abc" << "abc" << 1;
    // The empty text gives one empty piece, not an empty list.
    QTest::newRow("empty") << "" << "" << 1;
    QTest::newRow("empty piece between") << "Token:x;;CfgPath:" << "Token:x||CfgPath:" << 3;
}

void TestAlarmRecords::splitString()
{
    QFETCH(QString, text);
    QFETCH(QString, pieces);
    QFETCH(int, count);
    const std::vector<std::string> got = SplitString(text.toStdString(), ";");
    // The count is checked apart from the joined text, because no piece and one empty piece both
    // join to the empty text.
    QCOMPARE(int(got.size()), count);
    QStringList joined;
    for (const std::string& p : got)
        joined << QString::fromStdString(p);
    QCOMPARE(joined.join(QLatin1Char('|')), pieces);
}

void TestAlarmRecords::splitKeyValue_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("key and value") << "Token:abc" << true << "Token" << "abc";
    QTest::newRow("ends with the colon") << "CfgPath:" << true << "CfgPath" << "";
    QTest::newRow("starts with the colon") << ":v" << true << "" << "v";
    // Only the first colon splits, so a URL with its own colons stays whole as the value.
    QTest::newRow("two colons") << "ServerUrl:https://h:8443" << true << "ServerUrl" << "https://h:8443";
    // Without a colon the function returns false and touches neither output; the old texts set by
    // the test must still be there.
    QTest::newRow("no colon keeps both") << "plain" << false << "old key" << "old value";
}

void TestAlarmRecords::splitKeyValue()
{
    QFETCH(QString, item);
    QFETCH(bool, ok);
    QFETCH(QString, key);
    QFETCH(QString, value);
    std::string k = "old key";
    std::string v = "old value";
    QCOMPARE(SplitKeyValue(item.toStdString(), k, v), ok);
    QCOMPARE(QString::fromStdString(k), key);
    QCOMPARE(QString::fromStdString(v), value);
}

QTEST_GUILESS_MAIN(TestAlarmRecords)
#include "tst_alarm_records.moc"
