/*
 * Pins down how CJasonParse, QJsParse and TimeStrToDaySecs turn platform replies into records, and
 * which outputs change when a reply is refused. The test slots hand literal JSON to a parser and
 * compare its return value and outputs with expected ones; a slot with a _data partner runs once
 * per row of that table. Several outputs start at marker values such as "x", -7 or "stale", so
 * that an untouched output can be told from a reset one. The parsers differ in how strictly they
 * take the type of code and bad array elements, so a rule seen in one test need not hold in
 * another.
 */
#include "jasonparse.h"
#include "qjsparse.h"

#include <QFont>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QTest>

#include <cstring>

// Qt Test finds the private slots through the meta-object and runs them in the order declared. The
// class has no data members, so the tests pass no state to one another.
class TestJasonParse : public QObject
{
    Q_OBJECT
private slots:
    void cameraPage_data();
    void cameraPage();
    void cameraFields();
    void trustFlag_data();
    void trustFlag();
    void cameraInfoOverwritesOnlyOnSuccess();
    void organisationAndDevicePages();
    void orgazAndGroups();
    void recordSearch_data();
    void recordSearch();
    void recordSearchBoundsLongTexts();
    void timeStrToDaySecs_data();
    void timeStrToDaySecs();
    void refreshToken_data();
    void refreshToken();
    void permissions();
    void camOrgList();
    void shortAnswers();
    void camGroupLookUp();
    void reloadCodes_data();
    void reloadCodes();
};

// The rows show the order in which ParseCamera fills its outputs. The code is stored first, msg is
// copied just when the code is not 200, and total and page change only after the whole reply has
// been accepted. A refused page leaves no cameras behind.
void TestJasonParse::cameraPage_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("page");

    // code and msg start as "x" and total/page as -7 to show what is left alone.
    QTest::newRow("code 500") << QByteArray(R"({"code":"500","msg":"服务异常","data":[{"id":1}]})") << false << 0
                              << "500" << "服务异常" << -7 << -7;
    QTest::newRow("data []") << QByteArray(R"({"code":"200","msg":"ok","data":[],"page":{"total":0,"page":3}})")
                             << true << 0 << "200" << "x" << 0 << 3;
    QTest::newRow("data missing") << QByteArray(R"({"code":"200","msg":"ok"})") << false << 0 << "200" << "x" << -7
                                  << -7;
    // Without a page object the reply is still good, but total and page become 0 instead of
    // keeping -7.
    QTest::newRow("page missing") << QByteArray(R"({"code":"200","data":[{"id":4},{"id":5}]})") << true << 2 << "200"
                                  << "x" << 0 << 0;
    // A numeric code is accepted here and handed back as the text "200". ParseOrgaz and
    // parseCamGrpLstInf refuse the same form.
    QTest::newRow("code as number") << QByteArray(R"({"code":200,"data":[{}],"page":{"total":41,"page":2}})") << true
                                    << 1 << "200" << "x" << 41 << 2;
    QTest::newRow("not json") << QByteArray("<html>502</html>") << false << 0 << "x" << "x" << -7 << -7;
    QTest::newRow("not an object") << QByteArray("[1,2]") << false << 0 << "x" << "x" << -7 << -7;
    QTest::newRow("data an object") << QByteArray(R"({"code":"200","data":{"id":1}})") << false << 0 << "200" << "x"
                                    << -7 << -7;
    // One bad element discards the page: the record with id 1 is valid, yet the count is 0.
    QTest::newRow("element not an object") << QByteArray(R"({"code":"200","data":[{"id":1},7]})") << false << 0
                                           << "200" << "x" << -7 << -7;
    QTest::newRow("text where a number goes") << QByteArray(R"({"code":"200","data":[{"channelNo":"abc"}]})")
                                              << false << 0 << "200" << "x" << -7 << -7;
    QTest::newRow("object where a text goes") << QByteArray(R"({"code":"200","data":[{"deviceSerial":{}}]})")
                                              << false << 0 << "200" << "x" << -7 << -7;
    // 1e300 is a valid JSON number but does not fit the int that holds id, so the page is refused
    // rather than the value cut down.
    QTest::newRow("number out of range") << QByteArray(R"({"code":"200","data":[{"id":1e300}]})") << false << 0
                                         << "200" << "x" << -7 << -7;
    // A page of the wrong type fails the reply, unlike a missing one, even though data is a valid
    // empty array.
    QTest::newRow("page not an object") << QByteArray(R"({"code":"200","data":[],"page":"1"})") << false << 0
                                        << "200" << "x" << -7 << -7;
    // An array cannot be turned into a code, so the code ends up empty instead of staying "x".
    // Empty is not 200, which is why msg is copied in this row.
    QTest::newRow("code an array") << QByteArray(R"({"code":[200],"msg":"m","data":[]})") << false << 0 << ""
                                   << "m" << -7 << -7;
}

void TestJasonParse::cameraPage()
{
    QFETCH(QByteArray, reply);
    // Starts with three records so that a count of 0 proves the vector was cleared, also on
    // replies that fail before data is reached.
    std::vector<CAMERA_INFORMATION> cameras(3); // emptied by the parser
    int total = -7;
    int page = -7;
    std::string code = "x";
    std::string msg = "x";
    const bool result = CJasonParse().ParseCamera(reply.constData(), cameras, &total, &page, code, msg);
    QTEST(result, "result");
    QTEST(int(cameras.size()), "count");
    QTEST(QString::fromStdString(code), "code");
    QTEST(QString::fromStdString(msg), "msg");
    QTEST(total, "total");
    QTEST(page, "page");
}

// Sets each known key to a value that differs from the record's default where that matters, then
// checks the fields one by one. The array under unknownKey must be skipped without failing the
// element.
void TestJasonParse::cameraFields()
{
    const QByteArray reply = R"({"code":"200","data":[{
        "picUrl":"http://p/1.jpg","channelName":"总部大门","deviceSerial":"F31640037","ipcSerial":"I1",
        "channelNo":2,"defence":1,"dvcDeviceId":5001,"model":"QV-C6N","status":1,"videoLevel":3,
        "isEncrypt":1,"orgName":"上海总部","ipcValidateCode":"LENWBC","orgId":1101,"isNvr":0,
        "cloudStatus":2,"expireTime":1767196800000,"id":17,"isTrust":1,"remarks":"r",
        "serviceStatus":1,"unknownKey":[1,2]}, {}]})";
    std::vector<CAMERA_INFORMATION> cameras;
    std::string code;
    std::string msg;
    // Both page outputs may be null when the caller does not want them; the parser must check
    // before writing.
    QVERIFY(CJasonParse().ParseCamera(reply.constData(), cameras, nullptr, nullptr, code, msg));
    QCOMPARE(int(cameras.size()), 2);
    const CAMERA_INFORMATION &c = cameras[0];
    QCOMPARE(c.picUrl, std::string("http://p/1.jpg"));
    QCOMPARE(QString::fromStdString(c.channelName), QStringLiteral("总部大门"));
    QCOMPARE(c.deviceSerial, std::string("F31640037"));
    QCOMPARE(c.ipcSerial, std::string("I1"));
    QCOMPARE(c.channelNo, 2);
    QCOMPARE(c.defence, 1);
    QCOMPARE(c.dvcDeviceId, 5001);
    QCOMPARE(c.model, std::string("QV-C6N"));
    QCOMPARE(c.status, 1);
    QCOMPARE(c.videoLevel, 3);
    QVERIFY(c.isEncrypt);
    QCOMPARE(QString::fromStdString(c.orgName), QStringLiteral("上海总部"));
    QCOMPARE(c.ipcValidateCode, std::string("LENWBC"));
    QCOMPARE(c.orgId, 1101);
    QCOMPARE(c.isNvr, 0);
    QCOMPARE(c.cloudStatus, 2);
    // 1767196800000 is far above the 32-bit limit of 2147483647. The field is a double, which
    // holds whole numbers of this size exactly.
    QCOMPARE(c.expireTime, 1767196800000.0);
    QCOMPARE(c.id, 17);
    QVERIFY(c.isTrust);
    QCOMPARE(c.remarks, std::string("r"));
    // An empty element is a default record.
    QCOMPARE(cameras[1].status, -1);
    // channelNo and videoLevel default to 1 and status to -1, not to 0, so a key absent from the
    // reply must leave the member's initial value alone.
    QCOMPARE(cameras[1].channelNo, 1);
    QCOMPARE(cameras[1].videoLevel, 1);
    QVERIFY(cameras[1].deviceSerial.empty());
}

// Only the number 1 and the literal true set the flag; 2 does not, so the parser cannot use a
// plain non-zero test. Each member text begins with a comma because it is spliced in behind
// another key.
void TestJasonParse::trustFlag_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("1") << QByteArray(R"(,"isTrust":1)") << true;
    QTest::newRow("true") << QByteArray(R"(,"isTrust":true)") << true;
    QTest::newRow("0") << QByteArray(R"(,"isTrust":0)") << false;
    QTest::newRow("2") << QByteArray(R"(,"isTrust":2)") << false;
    QTest::newRow("missing") << QByteArray() << false;
}

void TestJasonParse::trustFlag()
{
    QFETCH(QByteArray, member);
    // The member lands inside the element, after "id":1. The first row gives {"id":1,"isTrust":1},
    // and the empty member gives {"id":1}, which is still valid JSON.
    const QByteArray reply = R"({"code":"200","data":[{"id":1)" + member + "}]}";
    std::vector<CAMERA_INFORMATION> cameras;
    std::string code;
    std::string msg;
    QVERIFY(CJasonParse().ParseCamera(reply.constData(), cameras, nullptr, nullptr, code, msg));
    QTEST(cameras.at(0).isTrust, "trusted");
}

// ParseCameraInfo merges a reply into an existing record. Keys present in data replace their
// fields, other fields survive, and a refused reply changes nothing.
void TestJasonParse::cameraInfoOverwritesOnlyOnSuccess()
{
    CAMERA_INFORMATION camera;
    camera.remarks = "kept";
    camera.strOrgPath = QStringLiteral("a/b");
    // remarks and strOrgPath are set beforehand and do not appear in the reply, so they show that
    // the parser does not start from a fresh record.
    QVERIFY(CJasonParse().ParseCameraInfo(R"({"code":"200","data":{"deviceSerial":"S1","channelNo":3}})", &camera));
    QCOMPARE(camera.deviceSerial, std::string("S1"));
    QCOMPARE(camera.channelNo, 3);
    QCOMPARE(camera.remarks, std::string("kept"));
    QCOMPARE(camera.strOrgPath, QStringLiteral("a/b"));

    const CAMERA_INFORMATION before = camera;
    // deviceSerial is valid and comes before the bad channelNo. The record must still say S1
    // afterwards, so fields cannot be written straight into the caller's camera while parsing goes
    // on; the update is all or nothing.
    QVERIFY(!CJasonParse().ParseCameraInfo(R"({"code":"200","data":{"deviceSerial":"S2","channelNo":"x"}})", &camera));
    QVERIFY(!CJasonParse().ParseCameraInfo(R"({"code":"500","data":{"deviceSerial":"S2"}})", &camera));
    QVERIFY(!CJasonParse().ParseCameraInfo(R"({"code":"200"})", &camera));
    QVERIFY(!CJasonParse().ParseCameraInfo(nullptr, &camera));
    QCOMPARE(camera.deviceSerial, before.deviceSerial);
    QCOMPARE(camera.channelNo, before.channelNo);
}

// Covers the two other paged lists. Their total and page arguments work as in ParseCamera, but
// ParseDevice has no msg output, so a caller learns of a refusal from the return value and the
// code.
void TestJasonParse::organisationAndDevicePages()
{
    std::vector<ORGA_INFO> orgs;
    int total = 0;
    int page = 0;
    std::string code;
    std::string msg;
    QVERIFY(CJasonParse().ParseSearchOrg(
        R"({"code":"200","data":[{"id":1111,"parentId":1101,"name":"研发中心"}],"page":{"total":9,"page":1}})", orgs,
        &total, &page, code, msg));
    QCOMPARE(int(orgs.size()), 1);
    QCOMPARE(orgs[0].id, 1111);
    QCOMPARE(orgs[0].parentId, 1101);
    QCOMPARE(orgs[0].name, QStringLiteral("研发中心"));
    QCOMPARE(total, 9);

    std::vector<DEVICE_INFO> devices;
    QVERIFY(CJasonParse().ParseDevice(
        R"({"code":"200","data":[{"deviceName":"门","deviceSerial":"D1","model":"M","status":1,"isEncrypt":true,"validateCode":"V"}]})",
        devices, &total, &page, code));
    QCOMPARE(int(devices.size()), 1);
    QCOMPARE(devices[0].status, 1);
    QVERIFY(devices[0].isEncrypt);
    QCOMPARE(devices[0].validateCode, std::string("V"));
    // devices still holds D1 from the call above. The refused reply must empty it, so that old
    // devices are not taken for the answer to a failed request.
    QVERIFY(!CJasonParse().ParseDevice(R"({"code":"30007","msg":"gone"})", devices, &total, &page, code));
    QCOMPARE(code, std::string("30007"));
    QVERIFY(devices.empty());
}

// These two parsers are lenient about elements and strict about the code: entries that are not
// objects are skipped, but the code has to be the text "200".
void TestJasonParse::orgazAndGroups()
{
    QVector<ORGA_INFO> orgs;
    QString code;
    // Of four elements, the 7 and the "x" are dropped and the two objects remain, giving a size of
    // 2. ParseCamera would refuse a whole page for such an element.
    QVERIFY(CJasonParse().ParseOrgaz(
        R"({"code":"200","data":[{"id":5,"parentId":1,"name":"甲","isParent":1,"dvcCnt":4,"onlineDvcCnt":3},7,"x",{"id":6,"isParent":true}]})",
        &orgs, &code));
    QCOMPARE(orgs.size(), 2);
    QCOMPARE(orgs[0].name, QStringLiteral("甲"));
    QVERIFY(orgs[0].isParent);
    QCOMPARE(orgs[0].dvcCnt, 4);
    QCOMPARE(orgs[0].onlineDvcCnt, 3);
    QVERIFY(!orgs[1].isParent); // only a number other than 0 counts
    QVERIFY(CJasonParse().ParseOrgaz(R"({"code":"200","data":[]})", &orgs, &code));
    QVERIFY(orgs.isEmpty());
    // The numeric 200 fails here, although the data is fine. The next call checks that a refused
    // text code still reaches the caller.
    QVERIFY(!CJasonParse().ParseOrgaz(R"({"code":200,"data":[{"id":1}]})", &orgs, &code));
    QVERIFY(!CJasonParse().ParseOrgaz(R"({"code":"30007","data":[]})", &orgs, &code));
    QCOMPARE(code, QStringLiteral("30007"));
    QVERIFY(!CJasonParse().ParseOrgaz(QByteArray(), &orgs, &code));

    QVector<GROUP_INFO> groups;
    int total = -1;
    int page = -1;
    int size = -1;
    // An object where the array is expected counts as no groups, and the call succeeds. The three
    // page outputs start at -1 to show that they are not reset to 0 as ParseCamera does.
    QVERIFY(CJasonParse().ParseGrp(R"({"code":"200","data":{"x":1}})", &groups, &code, &total, &page, &size));
    QVERIFY(groups.isEmpty());
    QCOMPARE(total, -1); // no "page": left alone
    // Times and ids in labels exceed 32 bits, so they are read as int64_t. createTime arrives as
    // text and is converted, while the fraction 1.5 yields 0 instead of being rounded. The bare 3
    // in labelList is skipped, which leaves two labels.
    QVERIFY(CJasonParse().ParseGrp(
        R"({"code":"200","page":{"total":26,"page":2,"size":10},"data":[{"groupSerial":"G1","groupName":"出入口","deviceNum":3,"onlineDeviceNum":2,"userNum":1,
            "labelList":[{"id":4398046511112,"labelName":"夜间","createTime":"1690864000000","updateTime":1.5},3,{"id":1}]}]})",
        &groups, &code, &total, &page, &size));
    QCOMPARE(groups.size(), 1);
    QCOMPARE(total, 26);
    QCOMPARE(page, 2);
    QCOMPARE(size, 10);
    const GROUP_INFO &g = groups[0];
    QCOMPARE(g.deviceNum, 3);
    QCOMPARE(g.onlineDeviceNum, 2);
    QCOMPARE(g.labelList.size(), 2);
    QCOMPARE(g.labelList[0].id, int64_t(4398046511112LL));
    QCOMPARE(g.labelList[0].createTime, int64_t(1690864000000LL));
    QCOMPARE(g.labelList[0].updateTime, int64_t(0)); // not an integer
    QCOMPARE(g.labelList[0].labelName, QStringLiteral("夜间"));
    QCOMPARE(g.labelList[1].id, int64_t(1));
}

// Each row gives the search reply, the day being shown and the expected results. The segments keep
// the seconds of day as the times state them, while the timeline is clipped to the chosen day, 0
// to 86400. The two therefore differ for recordings that cross midnight.
void TestJasonParse::recordSearch_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("day");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<int>>("seconds"); // start, end per record
    QTest::addColumn<QString>("timeLine");

    // 23:30 is 23 * 3600 + 30 * 60 = 84600, and the segment keeps it although its end, 1800, is
    // smaller. On the timeline the start belongs to the day before, so it becomes 0 and the bar
    // runs from 0 to 1800.
    QTest::newRow("from the day before") << QByteArray(R"({"FileList":[{"StartTime":"2023-08-14T23:30:00","EndTime":"2023-08-15T00:30:00"}]})")
                                         << "2023-08-15" << true << QList<int>{84600, 1800}
                                         << R"([{"startTime":0,"stopTime":1800,"recdType":1}])";
    // The second recording ends at 00:10 on the next day. Its segment keeps 600 as the end, while
    // the timeline stops at 86400, the end of the chosen day.
    QTest::newRow("into the next day") << QByteArray(R"({"FileList":[{"StartTime":"2023-08-15T08:00:00","EndTime":"2023-08-15T09:00:00"},{"StartTime":"2023-08-15T23:00:00","EndTime":"2023-08-16T00:10:00"}]})")
                                       << "2023-08-15" << true << QList<int>{28800, 32400, 82800, 600}
                                       << R"([{"startTime":28800,"stopTime":32400,"recdType":1},{"startTime":82800,"stopTime":86400,"recdType":1}])";
    QTest::newRow("same day") << QByteArray(R"({"FileList":[{"StartTime":"2023-08-15T01:02:03","EndTime":"2023-08-15T02:00:00"}]})")
                              << "2023-08-15" << true << QList<int>{3723, 7200}
                              << R"([{"startTime":3723,"stopTime":7200,"recdType":1}])";
    // An empty list is a success and leaves the timeline text empty, not "[]". A missing list, as
    // in the next row, is a failure with the same empty outputs.
    QTest::newRow("empty list") << QByteArray(R"({"FileList":[]})") << "2023-08-15" << true << QList<int>{} << "";
    QTest::newRow("no list") << QByteArray(R"({"Files":[]})") << "2023-08-15" << false << QList<int>{} << "";
    QTest::newRow("not json") << QByteArray("{") << "2023-08-15" << false << QList<int>{} << "";
    QTest::newRow("list not an array") << QByteArray(R"({"FileList":{"a":1}})") << "2023-08-15" << false << QList<int>{}
                                       << "";
    // "2023-08-15T02" is too short to hold a time. Reading stops there, but the record before it
    // is kept and the result stays true, so success does not mean that the complete list was read.
    QTest::newRow("short time text stops") << QByteArray(R"({"FileList":[{"StartTime":"2023-08-15T01:00:00","EndTime":"2023-08-15T01:10:00"},{"StartTime":"2023-08-15T02","EndTime":"2023-08-15T03:00:00"}]})")
                                           << "2023-08-15" << true << QList<int>{3600, 4200}
                                           << R"([{"startTime":3600,"stopTime":4200,"recdType":1}])";
    QTest::newRow("number for a time stops") << QByteArray(R"({"FileList":[{"StartTime":17,"EndTime":"2023-08-15T03:00:00"}]})")
                                             << "2023-08-15" << true << QList<int>{} << "";
    // A bad element ends the loop in the same way as a bad time, in contrast to ParseOrgaz, which
    // skips it and goes on.
    QTest::newRow("element not an object stops") << QByteArray(R"({"FileList":[{"StartTime":"2023-08-15T01:00:00","EndTime":"2023-08-15T01:10:00"},"x"]})")
                                                 << "2023-08-15" << true << QList<int>{3600, 4200}
                                                 << R"([{"startTime":3600,"stopTime":4200,"recdType":1}])";
    // Without a start the item still opens its object.
    QTest::newRow("element without start") << QByteArray(R"({"FileList":[{"StartTime":"2023-08-15T01:00:00","EndTime":"2023-08-15T01:10:00"},{"EndTime":"2023-08-15T05:00:00"}]})")
                                           << "2023-08-15" << true << QList<int>{3600, 4200, 0, 18000}
                                           << R"([{"startTime":3600,"stopTime":4200,"recdType":1},{"stopTime":18000,"recdType":1}])";
}

void TestJasonParse::recordSearch()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, day);
    // Two old segments and a "stale" timeline are passed in, so the rows that expect nothing also
    // prove that both outputs are cleared.
    std::vector<recordfile_result_t> segments(2);
    QString timeLine = QStringLiteral("stale");
    const bool result = CJasonParse::ParseGetRecordFileInfo(text.constData(), segments, timeLine, day.toStdString());
    QTEST(result, "result");
    QList<int> seconds;
    // Flattens the segments to start, end, start, end, so one list column can describe any number
    // of records; 3723, 7200 is a single record.
    for (const recordfile_result_t &r : segments)
        seconds << r.nStartSec << r.nEndSec;
    QTEST(seconds, "seconds");
    QTEST(timeLine, "timeLine");
    // An empty timeline is a valid result but not valid JSON, so it is left out of the syntax
    // check.
    if (!timeLine.isEmpty())
        QVERIFY(QJsonDocument::fromJson(timeLine.toUtf8()).isArray());
    // A first start of 84600 occurs only in the row that begins on the day before, so this picks
    // out that row. The segment must keep the original text, date included, even though the
    // timeline was clipped.
    if (!segments.empty() && seconds.first() == 84600)
        QCOMPARE(QByteArray(segments[0].szStartTime), QByteArray("2023-08-14T23:30:00"));
}

// szStartTime is a fixed buffer in the record, so a longer text must be cut and still end with a
// terminator.
void TestJasonParse::recordSearchBoundsLongTexts()
{
    // 19 characters of time plus 100 letters make 119. The buffer is expected to keep the first
    // 63, and the time is still read from the front: 01:00:00 gives 3600.
    const std::string longTime = "2023-08-15T01:00:00" + std::string(100, 'Z');
    const std::string text = R"({"FileList":[{"StartTime":")" + longTime + R"(","EndTime":"2023-08-15T01:10:00"}]})";
    std::vector<recordfile_result_t> segments;
    QString timeLine;
    QVERIFY(CJasonParse::ParseGetRecordFileInfo(text.c_str(), segments, timeLine, "2023-08-15"));
    QCOMPARE(int(segments.size()), 1);
    QCOMPARE(std::strlen(segments[0].szStartTime), size_t(63));
    QCOMPARE(std::string(segments[0].szStartTime), longTime.substr(0, 63));
    QCOMPARE(segments[0].nStartSec, 3600);
    // segments holds one record from the call above, so this also checks that a null text clears
    // it and does not just return false.
    QVERIFY(!CJasonParse::ParseGetRecordFileInfo(nullptr, segments, timeLine, "2023-08-15"));
    QVERIFY(segments.empty());
}

// The function reads digits at fixed positions and returns seconds since midnight: 1 * 3600 + 2 *
// 60 + 3 = 3723. On failure it gives 0, which is also a valid midnight, so callers need ok to tell
// the two apart.
void TestJasonParse::timeStrToDaySecs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("secs");
    QTest::addColumn<bool>("ok");
    QTest::newRow("1:02:03") << "2023-08-15T01:02:03" << 3723 << true;
    QTest::newRow("end of day") << "2023-08-15T23:59:59" << 86399 << true;
    // The padding brings the text to 19 characters, the length of a full time, so it is the digits
    // and not the length that make it fail.
    QTest::newRow("one digit") << "2023-08-15T1:2:3xxx" << 0 << false; // positions shift: no digit at 14
    QTest::newRow("too short") << "2023-08-15T01:02" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("letters") << "2023-08-15Taa:bb:cc" << 0 << false;
}

void TestJasonParse::timeStrToDaySecs()
{
    QFETCH(QString, text);
    bool ok = false;
    // The call has to come before the check of ok, which it fills through the pointer.
    QTEST(TimeStrToDaySecs(text.toStdString(), &ok), "secs");
    QTEST(ok, "ok");
}

// A reply counts as good only with code 200 and a non-empty token. The other three tokens are
// optional: if one is missing or empty, the value the caller already has is kept.
void TestJasonParse::refreshToken_data()
{
    // The tokens start as t0, r0, a0, x0; the columns give them after the parse.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("tokens");
    // Rows that expect this list state that a refused reply changes none of the four tokens.
    const QStringList old {"t0", "r0", "a0", "x0"};

    QTest::newRow("all four") << QByteArray(R"({"code":"200","data":{"token":"t1","refreshToken":"r1",)"
                                            R"("accessToken":"a1","trustAccessToken":"x1"}})")
                              << true << "200" << QStringList {"t1", "r1", "a1", "x1"};
    QTest::newRow("a missing token keeps its value")
        << QByteArray(R"({"code":"200","data":{"token":"t1","refreshToken":"r1","accessToken":"a1"}})") << true
        << "200" << QStringList {"t1", "r1", "a1", "x0"};
    QTest::newRow("an empty token keeps its value")
        << QByteArray(R"({"code":"200","data":{"token":"t1","refreshToken":"","accessToken":"a1"}})") << true
        << "200" << QStringList {"t1", "r0", "a1", "x0"};
    QTest::newRow("200 without tokens") << QByteArray(R"({"code":"200","msg":"ok"})") << false << "200" << old;
    QTest::newRow("200 with null data") << QByteArray(R"({"code":"200","data":null})") << false << "200" << old;
    // The reply brings a usable refreshToken, r1, but the empty token refuses it as a whole. r0
    // must stay, since storing r1 alone would mix tokens from two replies.
    QTest::newRow("200 with an empty token")
        << QByteArray(R"({"code":"200","data":{"token":"","refreshToken":"r1"}})") << false << "200" << old;
    QTest::newRow("refused") << QByteArray(R"({"code":"20027","msg":"bad"})") << false << "20027" << old;
    QTest::newRow("data not an object") << QByteArray(R"({"code":"200","data":[1]})") << false << "200" << old;
    QTest::newRow("token not a text") << QByteArray(R"({"code":"200","data":{"token":{}}})") << false << "200" << old;
    // The code column is empty because the test starts with an empty code and a text that does not
    // parse supplies none.
    QTest::newRow("not JSON") << QByteArray("nonsense") << false << "" << old;
}

void TestJasonParse::refreshToken()
{
    QFETCH(QByteArray, reply);
    std::string token = "t0";
    std::string refresh = "r0";
    std::string access = "a0";
    std::string trust = "x0";
    std::string code;
    QTEST(CJasonParse().ParseRefreshTokenResponse(reply.toStdString(), token, refresh, access, trust, code), "ok");
    QTEST(QString::fromStdString(code), "code");
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas and pass too many arguments to QTEST.
    QTEST((QStringList {QString::fromStdString(token), QString::fromStdString(refresh),
                        QString::fromStdString(access), QString::fromStdString(trust)}),
          "tokens");
}

// ParsePermission fills a map keyed by id. Replies that fail must leave the earlier table in
// place, unlike the list parsers above, which empty their output.
void TestJasonParse::permissions()
{
    std::map<int, MENU_PERMISSION> table;
    // id 17 appears twice and the first entry wins, so its permission stays 1 and not 9. Three
    // elements thus give a table of two.
    QVERIFY(CJasonParse().ParsePermission(
        R"({"code":"200","data":[{"id":17,"name":"改名","permission":1},{"id":15,"name":"截图","permission":0},{"id":17,"name":"second","permission":9}]})",
        &table));
    QCOMPARE(int(table.size()), 2);
    QCOMPARE(table.at(17).name, std::string("改名"));
    QCOMPARE(table.at(17).permission, 1);
    QCOMPARE(table.at(15).permission, 0);
    // The fifth text holds a valid id 1 before the bad element 2. The size must still be 2
    // afterwards, so entries cannot go into the caller's table until the whole reply has been
    // checked.
    for (const char *bad : {R"({"code":"500","data":[]})", R"({"code":"200"})", R"({"code":"200","data":{}})",
                            R"({"code":"200","data":[{"id":"x"}]})", R"({"code":"200","data":[{"id":1},2]})", "{"}) {
        QVERIFY2(!CJasonParse().ParsePermission(bad, &table), bad);
        QCOMPARE(int(table.size()), 2);
    }
    // Default entries start at 7, not 0, for both numbers, so code that builds one by hand must
    // set them.
    const MENU_PERMISSION defaults;
    QCOMPARE(defaults.id, 7);
    QCOMPARE(defaults.permission, 7);
}

// ParseCamOrgList joins the names into a full path and a shortened one for display. The shortening
// depends on the font passed in, so the test measures with that same font.
void TestJasonParse::camOrgList()
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    const QFontMetrics metrics(font);
    QString shortPath;
    QString fullPath;
    CJasonParse parser;
    // With five levels the short path keeps the last two behind "...", while the full path keeps
    // all five.
    const std::string five = R"({"code":"200","data":[{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"},{"name":"E"}]})";
    QVERIFY(parser.ParseCamOrgList(five, font, &shortPath, &fullPath));
    QCOMPARE(shortPath, QStringLiteral(".../D/E"));
    QCOMPARE(fullPath, QStringLiteral("A/B/C/D/E"));

    QVERIFY(parser.ParseCamOrgList(R"({"code":"200","data":[{"name":"总部"}]})", font, &shortPath, &fullPath));
    QCOMPARE(shortPath, QStringLiteral("总部"));
    QCOMPARE(fullPath, QStringLiteral("总部"));

    // 60 wide letters force the last name to be shortened to fit the width. The exact cut depends
    // on the fonts installed, so the test checks limits and not a fixed text.
    const QString longName(60, QLatin1Char('W'));
    const std::string two = R"({"code":"200","data":[{"name":"A"},{"name":")" + longName.toStdString() + R"("}]})";
    QVERIFY(parser.ParseCamOrgList(two, font, &shortPath, &fullPath));
    QVERIFY(shortPath.startsWith(QStringLiteral("A/")));
    QVERIFY(shortPath.size() < longName.size());
    // mid(2) drops the leading "A/", so the limit of 150 pixels applies to the last name alone and
    // not to the whole path.
    QVERIFY(metrics.horizontalAdvance(shortPath.mid(2)) <= 150);
    QCOMPARE(fullPath, QStringLiteral("A/") + longName);

    // Both paths hold text from the call before; a refused reply must clear them so that no old
    // location stays on show.
    QVERIFY(!parser.ParseCamOrgList(R"({"code":"30007","msg":"gone"})", font, &shortPath, &fullPath));
    QVERIFY(shortPath.isEmpty() && fullPath.isEmpty());
    QVERIFY(!parser.ParseCamOrgList(R"({"code":"200","data":[{"name":[]}]})", font, &shortPath, &fullPath));
    QVERIFY(!parser.ParseCamOrgList("", font, &shortPath, &fullPath));
}

// Covers the small parsers, whose rules for code differ: ParseCodeMsg wants a number, where the
// calls below it use the text "200".
void TestJasonParse::shortAnswers()
{
    CJasonParse parser;
    int code = 0;
    QString msg;
    QVERIFY(parser.ParseCodeMsg(R"({"code":401,"msg":"elsewhere"})", &code, &msg));
    QCOMPARE(code, 401);
    QCOMPARE(msg, QStringLiteral("elsewhere"));
    QVERIFY(!parser.ParseCodeMsg(R"({"code":"401","msg":"text code"})", &code, &msg));
    QVERIFY(!parser.ParseCodeMsg(R"([401])", &code, &msg));
    QVERIFY(!parser.ParseCodeMsg("", &code, &msg));

    // Success needs both the code 200 and this exact message. The shorter message fails although
    // its code is 200, so a change of wording in the reply would turn a success into a failure.
    QVERIFY(parser.ParseChanelName(R"({"code":"200","msg":"操作成功"})"));
    QVERIFY(!parser.ParseChanelName(R"({"code":"200","msg":"成功"})"));
    QVERIFY(!parser.ParseChanelName(R"({"code":"500","msg":"操作成功"})"));
    QVERIFY(!parser.ParseChanelName("x"));

    QVERIFY(parser.ParseResultCode(R"({"code":"200"})", QString(), &msg));
    QVERIFY(!parser.ParseResultCode(R"({"code":"500","msg":"boom"})", QString(), &msg));
    QCOMPARE(msg, QStringLiteral("boom"));

    // Pairs of reply and expected screen count. 4 and 20 are taken as they are; 0, 21, a missing
    // number and a refused reply fall back to 1, so the caller gets a usable count in each case.
    const QList<QPair<QByteArray, int>> counts = {{R"({"code":"200","data":0})", 1},
                                                  {R"({"code":"200","data":21})", 1},
                                                  {R"({"code":"200"})", 1},
                                                  {R"({"code":"200","data":20})", 20},
                                                  {R"({"code":"200","data":4})", 4},
                                                  {R"({"code":"500","data":4})", 1}};
    for (const auto &c : counts) {
        // Starting at -1 shows that the parser writes the count even when it refuses the reply.
        int count = -1;
        parser.ParseCustomScreenNum(c.first, &count);
        QCOMPARE(count, c.second);
    }
}

// QJsParse is reached through one shared instance, so the calls here and elsewhere in the process
// use the same object; the caller must not delete it.
void TestJasonParse::camGroupLookUp()
{
    QJsParse *parser = QJsParse::GetInstance();
    QCOMPARE(QJsParse::GetInstance(), parser);
    QVector<GROUP_INFO> groups;
    QString msg;
    QString code;
    // The bare 5 is skipped. A group without groupSerial is kept with that field empty, so callers
    // cannot count on a serial being there.
    QVERIFY(parser->parseCamGrpLstInf(
        R"({"code":"200","msg":"ok","data":[{"groupSerial":"G1","groupName":"甲"},5,{"groupName":"乙"}]})", groups,
        msg, code));
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].groupSerial, QStringLiteral("G1"));
    QCOMPARE(groups[1].groupSerial, QString());
    QCOMPARE(groups[1].groupName, QStringLiteral("乙"));

    // A null data means no groups and is a success, whereas ParseRefreshTokenResponse refuses it.
    // The groups from the call above must be gone.
    QVERIFY(parser->parseCamGrpLstInf(R"({"code":"200","msg":"none","data":null})", groups, msg, code));
    QVERIFY(groups.isEmpty());
    QCOMPARE(msg, QStringLiteral("none"));

    QVERIFY(!parser->parseCamGrpLstInf(R"({"code":"30007","msg":"changed"})", groups, msg, code));
    QCOMPARE(code, QStringLiteral("30007"));
    QCOMPARE(msg, QStringLiteral("changed"));
    QVERIFY(QJsParse::isReloadErrCode(code));

    // A numeric code is not read as text, so code comes back empty and the call fails even though
    // the number is 200.
    QVERIFY(!parser->parseCamGrpLstInf(R"({"code":200,"data":[]})", groups, msg, code));
    QCOMPARE(code, QString());
    // An empty reply is refused before any output is touched, in contrast to the call above, which
    // overwrote code. After such a failure the caller may still be looking at an older code.
    code = QStringLiteral("kept");
    QVERIFY(!parser->parseCamGrpLstInf(QString(), groups, msg, code));
    QCOMPARE(code, QStringLiteral("kept"));
}

// Lists the codes that ask for a reload. The match is on the exact text: a neighbouring number and
// a code with a leading space are both refused, so callers must pass the code without padding.
void TestJasonParse::reloadCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("reload");
    for (const char *c : {"30007", "60015", "30009", "60035", "60002", "30013"})
        QTest::newRow(c) << QString::fromLatin1(c) << true;
    QTest::newRow("200") << "200" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("one digit off") << "30008" << false;
    QTest::newRow("padded") << " 30007" << false;
}

void TestJasonParse::reloadCodes()
{
    QFETCH(QString, code);
    QTEST(QJsParse::isReloadErrCode(code), "reload");
}

// QFont and QFontMetrics in camOrgList need a GUI application object, so the guiless main would
// not do here.
QTEST_MAIN(TestJasonParse)
#include "tst_jasonparse.moc"
