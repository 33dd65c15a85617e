/*
 * Starts a simulator process once and checks, over HTTP, what it answers to the modules' platform
 * calls. JSON requests go through call(), which adds a bearer token, while admin() sends commands
 * that retire tokens or read counters; form and query requests go straight to the process object.
 * The cases share that one process and the token sets issued at the start, so init() puts the
 * state back before each run. The expected counts and ids come from the simulator's own demo data
 * and change with it. Refusals come in two ways, as HTTP 401 or as HTTP 200 with a code in the
 * body, and the cases keep them apart.
 */
#include "aestext.h"
#include "cloudsimprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The simulator's side of the modules' REST API, spoken to directly.
class TestCloudSimPlatform : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the cases; when a check in it fails, the cases are not run at
    // all.
    void initTestCase();
    // Runs before each case, and again before each row of a case that has a _data slot.
    void init();

    void organisationTree();
    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row.
    void cameraPagesAndFilters_data();
    void cameraPagesAndFilters();
    void reloadCodesForWhatIsGone_data();
    void reloadCodesForWhatIsGone();
    void groupsAndTheirCameras();
    void devicesAndChecks();
    void cameraRecords();
    void renameAndVerificationCode();
    void tokens();
    void refreshRules();
    void permissions();
    void openPlatform();
    void tourSchemes();

private:
    // POST with a bearer token; the reply's HTTP status and JSON object.
    QJsonObject call(const QString &path, const QJsonObject &body, int *status = nullptr,
                     const QString &token = QStringLiteral("tok"));
    // Sends a control command and returns the "data" object of the reply. An empty command changes
    // nothing the cases look at and serves to read the counters.
    QJsonObject admin(const QJsonObject &command);

    // Created in initTestCase(), so call() and admin() can be used only after that. Declared
    // before m_network, it is destroyed after it.
    std::unique_ptr<CloudSimProcess> m_sim;
    QNetworkAccessManager m_network;
};

void TestCloudSimPlatform::initTestCase()
{
    m_sim = std::make_unique<CloudSimProcess>();
    // QVERIFY2 returns from the function on failure, so no tokens are issued to a process that did
    // not start.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // The token sets the cases use, issued to the demo administrator as a sign-in would.
    QVERIFY(!m_sim->issueTokens({{"token", "tok"}, {"refreshToken", "r0"}, {"accessToken", "at"}}).isEmpty());
    // A second set for the cases to spoil: tokens() expires tok2, refreshRules() has r9 rejected
    // and openPlatform() expires old-at, while the first set stays usable beside it.
    QVERIFY(!m_sim->issueTokens({{"token", "tok2"}, {"refreshToken", "r9"}, {"accessToken", "old-at"}}).isEmpty());
    // A bearer token that no case retires; tokens() uses it to show that retiring the others
    // leaves it valid.
    QVERIFY(!m_sim->issueTokens({{"token", "tok3"}}).isEmpty());
}

// tokens() retires tok, and the cases after it send tok again by default, so the two resets
// together have to make the issued tokens valid once more. Renamed cameras and saved schemes must
// not leak into the next case either.
void TestCloudSimPlatform::init()
{
    QVERIFY(m_sim->reset());
    admin(QJsonObject{{"reset", true}});
}

// Posts the body and waits for the answer, so a case reads as a plain sequence of calls. With no
// answer within ten seconds the status is 0 and the object empty, and a comparison with an
// expected code or status then fails in the calling case.
QJsonObject TestCloudSimPlatform::call(const QString &path, const QJsonObject &body, int *status, const QString &token)
{
    QNetworkRequest request(QUrl(m_sim->httpUrl().toString() + path));
    request.setRawHeader("Content-Type", "application/json");
    // A null token, as QString() gives, sends no Authorization header at all; an empty but
    // non-null one would still send "Bearer ".
    if (!token.isNull())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson());
    // post() only starts the request. The spy's wait() runs the event loop in which the network
    // traffic takes place.
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A reply that is already finished emits no second signal, so waiting for it would use up the
    // full ten seconds.
    if (!reply->isFinished())
        done.wait(10000);
    // Callers that look only at the body pass no pointer. Without an HTTP answer the attribute is
    // invalid and toInt() gives 0.
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body is read whatever the HTTP status, since tokens() compares the code sent with a 401.
    // A body that is not a JSON object gives an empty one.
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
    // The caller of post() owns the reply. It is freed later by the event loop, as a reply should
    // not be deleted directly while its signals may still be in delivery.
    reply->deleteLater();
    return json;
}

// The HTTP status is not passed on; a failed command shows only as an empty object or through the
// checks that follow it.
QJsonObject TestCloudSimPlatform::admin(const QJsonObject &command)
{
    return m_sim->post(QStringLiteral("/__admin/session"), QJsonDocument(command).toJson()).json().value("data").toObject();
}

void TestCloudSimPlatform::organisationTree()
{
    // Without a parentId the call gives the top level, here the single root 1001.
    const QJsonObject top = call("/api/resource/camera/cnt/org/tree", {{"clientType", 4}});
    QCOMPARE(top.value("code").toString(), QStringLiteral("200"));
    const QJsonArray roots = top.value("data").toArray();
    QCOMPARE(roots.size(), 1);
    const QJsonObject root = roots.first().toObject();
    QCOMPARE(root.value("id").toInt(), 1001);
    QCOMPARE(root.value("isParent").toInt(), 1);
    // The root's count takes in the organisations below it: it equals the 36 cameras that
    // cameraPagesAndFilters() finds with isCurrentOrg 0, of which only 2 belong to the root
    // itself.
    QCOMPARE(root.value("dvcCnt").toInt(), 36);

    const QJsonArray children = call("/api/resource/camera/cnt/org/tree", {{"clientType", 4}, {"parentId", 1001}})
                                    .value("data").toArray();
    // An empty list would let the loop below pass without checking anything.
    QVERIFY(!children.isEmpty());
    for (const QJsonValue &c : children)
        QCOMPARE(c.toObject().value("parentId").toInt(), 1001);

    // The chain runs from the root down to the organisation asked for, both ends included: 1001,
    // one level between, 1111.
    const QJsonArray chain = call("/api/org/parent", {{"clientType", 4}, {"id", 1111}}).value("data").toArray();
    QCOMPARE(chain.size(), 3);
    QCOMPARE(chain.first().toObject().value("id").toInt(), 1001);
    QCOMPARE(chain.last().toObject().value("id").toInt(), 1111);

    const QJsonObject search = call("/api/org/app/list/page",
                                    {{"clientType", 4}, {"id", 1001}, {"pageNo", 1}, {"pageSize", 5}, {"name", "研发"}});
    QVERIFY(search.value("data").toArray().size() >= 1);
    for (const QJsonValue &o : search.value("data").toArray())
        QVERIFY(o.toObject().value("name").toString().contains(QStringLiteral("研发")));
}

void TestCloudSimPlatform::cameraPagesAndFilters_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("onPage");

    // The body that most rows copy and change in one or two fields. isCurrentOrg 0 includes the
    // cameras of the organisations below 1001.
    const QJsonObject all{{"clientType", 4}, {"orgId", 1001}, {"pageNo", 1}, {"pageSize", 10}, {"isCurrentOrg", 0}};
    QTest::newRow("first page of all") << all << 36 << 10;
    QJsonObject last = all;
    // 36 cameras at 10 a page fill three pages and leave 36 - 30 = 6 for the fourth.
    last["pageNo"] = 4;
    QTest::newRow("last page") << last << 36 << 6;
    QJsonObject beyond = all;
    // A page past the end is no error: the list is empty and the total stays 36.
    beyond["pageNo"] = 5;
    QTest::newRow("past the end") << beyond << 36 << 0;
    QJsonObject online = all;
    // Filters lower the total, not just the page: 29 online and 7 offline make up the 36.
    online["status"] = 1;
    QTest::newRow("online") << online << 29 << 10;
    QJsonObject offline = all;
    offline["status"] = 0;
    offline["pageSize"] = 20;
    QTest::newRow("offline") << offline << 7 << 7;
    QJsonObject current{{"clientType", 4}, {"orgId", 1001}, {"pageNo", 1}, {"pageSize", 50}, {"isCurrentOrg", 1}};
    QTest::newRow("only the organisation itself") << current << 2 << 2;
    QJsonObject search = all;
    search["deviceSerialOrName"] = "F31640037";
    QTest::newRow("search by serial") << search << 1 << 1;
}

void TestCloudSimPlatform::cameraPagesAndFilters()
{
    QFETCH(QJsonObject, body);
    const QJsonObject reply = call("/api/resource/v2/camera/list/page", body);
    QCOMPARE(reply.value("code").toString(), QStringLiteral("200"));
    const QJsonObject page = reply.value("page").toObject();
    // QTEST compares with the column of that name in the current row.
    QTEST(page.value("total").toInt(), "total");
    QCOMPARE(page.value("page").toInt(), body.value("pageNo").toInt()); // the page number
    QCOMPARE(page.value("size").toInt(), body.value("pageSize").toInt());
    const QJsonArray cameras = reply.value("data").toArray();
    QTEST(cameras.size(), "onPage");
    for (const QJsonValue &c : cameras) {
        QVERIFY(!c.toObject().contains("resolution")); // simulator-only
        // A body without a status reads as -1, which keeps "no filter" apart from 0, offline. Only
        // the row that asks for online cameras gets this check.
        if (body.value("status").toInt(-1) == 1)
            QCOMPARE(c.toObject().value("status").toInt(), 1);
    }
}

// Organisation 999 and group GS-X do not exist. The code tells which kind is gone, 30007 for an
// organisation and 60015 for a group, whichever path is asked.
void TestCloudSimPlatform::reloadCodesForWhatIsGone_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("code");
    QTest::newRow("org level") << "/api/resource/camera/cnt/org/tree" << QJsonObject{{"parentId", 999}} << "30007";
    QTest::newRow("org chain") << "/api/org/parent" << QJsonObject{{"id", 999}} << "30007";
    QTest::newRow("org cameras") << "/api/resource/v2/camera/list/page" << QJsonObject{{"orgId", 999}, {"pageNo", 1}}
                                 << "30007";
    QTest::newRow("group cameras") << "/api/resource/group/camera/list/page"
                                   << QJsonObject{{"groupSerial", "GS-X"}, {"pageNo", 1}} << "60015";
    QTest::newRow("group devices") << "/api/resource/v2/group/device/list/page"
                                   << QJsonObject{{"groupSerial", "GS-X"}, {"pageNo", 1}} << "60015";
    // This path picks its check by the fields in the body: orgId and groupSerial here, a scheme's
    // id with a checkList in tourSchemes().
    QTest::newRow("right of org") << "/api/resource/round/scheme/camera/check" << QJsonObject{{"orgId", 999}}
                                  << "30007";
    QTest::newRow("right of group") << "/api/resource/round/scheme/camera/check"
                                    << QJsonObject{{"groupSerial", "GS-X"}} << "60015";
}

void TestCloudSimPlatform::reloadCodesForWhatIsGone()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    int status = 0;
    const QJsonObject reply = call(path, body, &status);
    // The request itself succeeds and the refusal is in the body, unlike a bad token, which gets
    // HTTP 401.
    QCOMPARE(status, 200);
    QTEST(reply.value("code").toString(), "code");
    QVERIFY(!reply.value("msg").toString().isEmpty());
}

void TestCloudSimPlatform::groupsAndTheirCameras()
{
    // 26 groups at 10 a page leave 26 - 20 = 6 on the third.
    const QJsonObject page = call("/api/resource/v3/group/list/page", {{"pageNo", 3}, {"pageSize", 10}});
    QCOMPARE(page.value("page").toObject().value("total").toInt(), 26);
    QCOMPARE(page.value("page").toObject().value("page").toInt(), 3);
    QCOMPARE(page.value("data").toArray().size(), 6);
    // The entries of the group list must not carry the simulator's own member list; cameras of a
    // group are asked for separately.
    QVERIFY(!page.value("data").toArray().first().toObject().contains("members"));

    const QJsonObject one = call("/api/resource/v3/group/list/page",
                                 {{"groupSerialOrName", "GS0202300001"}, {"pageNo", 1}, {"pageSize", 10}});
    QCOMPARE(one.value("data").toArray().size(), 1);

    const QJsonObject cams = call("/api/resource/group/camera/list/page",
                                  {{"groupSerial", "GS0202300001"}, {"pageNo", 1}, {"pageSize", 2}});
    // The total counts the whole group, 3 cameras, although the page asked for holds at most 2.
    QCOMPARE(cams.value("page").toObject().value("total").toInt(), 3);
    QCOMPARE(cams.value("data").toArray().first().toObject().value("deviceSerial").toString(), QStringLiteral("F31640777"));

    const QJsonArray groups = call("/api/resource/device/group/list",
                                   {{"clientType", 4}, {"deviceSerial", "F31640074"}, {"subSerial", "1"}})
                                  .value("data").toArray();
    QVERIFY(!groups.isEmpty());
    QVERIFY(groups.first().toObject().contains("groupName"));
}

void TestCloudSimPlatform::devicesAndChecks()
{
    const QJsonObject all = call("/api/resource/device/list/page", {{"clientType", 4}, {"deviceType", 0}, {"pageNo", 1}, {"pageSize", 100}});
    const QJsonArray devices = all.value("data").toArray();
    QVERIFY(!devices.isEmpty());
    const QJsonObject d = devices.first().toObject();
    for (const char *key : {"deviceName", "deviceSerial", "model", "status", "isEncrypt", "validateCode"})
        QVERIFY2(d.contains(key), key);
    // Of the serials sent, only those that belong to the organisation come back: NOT-OURS is
    // dropped without an error, so two asked give one.
    const QJsonObject check = call("/api/resource/device/check/list",
                                   {{"clientType", 4}, {"orgId", 1001}, {"deviceType", 0},
                                    {"deviceSerials", QJsonArray{"F31640037", "NOT-OURS"}}});
    QCOMPARE(check.value("data").toArray().size(), 1);
    // The same check against a group. F31640037 passes for the organisation above but is not in
    // this group, so again one of two remains.
    const QJsonObject groupCheck = call("/api/resource/group/device/check/list",
                                        {{"clientType", 4}, {"groupSerial", "GS0202300001"},
                                         {"deviceSerials", QJsonArray{"F31640777", "F31640037"}}});
    QCOMPARE(groupCheck.value("data").toArray().size(), 1);
}

void TestCloudSimPlatform::cameraRecords()
{
    const QJsonObject one = call("/api/resource/v2/camera/info", {{"clientType", 4}, {"deviceSerial", "F31640037"}, {"channelNo", 1}});
    QCOMPARE(one.value("data").toObject().value("id").toInt(), 1);
    // An unknown camera gives code 20018 rather than a success with empty data.
    QCOMPARE(call("/api/resource/v2/camera/info", {{"deviceSerial", "NONE"}, {"channelNo", 1}}).value("code").toString(),
             QStringLiteral("20018"));
    // The answer keeps the order of the ids asked for and leaves out unknown ones: 2, 999, 1 gives
    // 2, 1.
    const QJsonArray list = call("/api/resource/camera/info/list", {{"clientType", 4}, {"ids", QJsonArray{2, 999, 1}}})
                                .value("data").toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject().value("id").toInt(), 2);
    QCOMPARE(list.at(1).toObject().value("id").toInt(), 1);
}

void TestCloudSimPlatform::renameAndVerificationCode()
{
    const QJsonObject renamed = call("/api/resource/app/camera/modify/name",
                                     {{"channelNo", 1}, {"deviceSerial", "F31640074"}, {"channelName", "新前台"}});
    QCOMPARE(renamed.value("code").toString(), QStringLiteral("200"));
    QCOMPARE(renamed.value("msg").toString(), QStringLiteral("操作成功"));
    // Reads the camera again, so the rename has to be stored and not merely acknowledged.
    QCOMPARE(call("/api/resource/v2/camera/info", {{"deviceSerial", "F31640074"}, {"channelNo", 1}})
                 .value("data").toObject().value("channelName").toString(),
             QStringLiteral("新前台"));
    // A name of blanks only is refused; the exact code is left open.
    QVERIFY(call("/api/resource/app/camera/modify/name", {{"channelNo", 1}, {"deviceSerial", "F31640074"}, {"channelName", " "}})
                .value("code").toString() != QLatin1String("200"));
    // The device exists but has no channel 9, which gives the same code as an unknown serial.
    QCOMPARE(call("/api/resource/app/camera/modify/name", {{"channelNo", 9}, {"deviceSerial", "F31640074"}, {"channelName", "x"}})
                 .value("code").toString(),
             QStringLiteral("20018"));

    QCOMPARE(call("/api/resource/camera/modify/validatecode",
                  {{"deviceSerial", "F31640074"}, {"channelNo", 1}, {"ipcValidateCode", "QWERTY"}, {"clientType", 4}})
                 .value("code").toString(),
             QStringLiteral("200"));
    // Handed out as the modules read it: encrypted with the company's secret key.
    const QString handedOut = call("/api/resource/v2/camera/info", {{"deviceSerial", "F31640074"}, {"channelNo", 1}})
                                  .value("data").toObject().value("ipcValidateCode").toString();
    // Compares the decrypted text, so the case does not depend on how the encrypted value looks.
    QCOMPARE(QString::fromStdString(DecryptAesText(handedOut.toStdString(), "SimKey20001abcde")),
             QStringLiteral("QWERTY"));
}

void TestCloudSimPlatform::tokens()
{
    // Filled anew by each call below that is given its address.
    int status = 0;
    QJsonObject reply = call("/api/org/parent", {{"id", 1001}}, &status, QString());
    QCOMPARE(status, 401);
    // With a 401 the code is a JSON number, elsewhere on these paths a string. The type is checked
    // first because QJsonValue does not convert: toInt() on a string gives 0 and toString() on a
    // number gives an empty string.
    QVERIFY(reply.value("code").isDouble());
    QCOMPARE(reply.value("code").toInt(), 1000);

    // Retires tok, which the next call sends by default. The code is now 401 instead of the 1000
    // given for no token, so a client can tell the two apart.
    admin({{"signedInElsewhere", "tok"}});
    reply = call("/api/org/parent", {{"id", 1001}}, &status);
    QCOMPARE(status, 401);
    QVERIFY(reply.value("code").isDouble());
    QCOMPARE(reply.value("code").toInt(), 401);
    QVERIFY(!reply.value("msg").toString().isEmpty());

    // An expired token gets the same HTTP status, while tok3, which no command named, is still
    // accepted.
    admin({{"expireToken", "tok2"}});
    call("/api/org/parent", {{"id", 1001}}, &status, QStringLiteral("tok2"));
    QCOMPARE(status, 401);
    call("/api/org/parent", {{"id", 1001}}, &status, QStringLiteral("tok3"));
    QCOMPARE(status, 200);
}

void TestCloudSimPlatform::refreshRules()
{
    int status = 0;
    // The refresh needs no bearer token.
    const QJsonObject first = call("/api/user/app/refresh/token", {{"clientType", 4}, {"refreshToken", "r0"}}, &status, QString());
    QCOMPARE(status, 200);
    QCOMPARE(first.value("code").toString(), QStringLiteral("200"));
    const QJsonObject set = first.value("data").toObject();
    // A refresh hands out a whole new set, so each of the four tokens has to be there.
    for (const char *key : {"token", "refreshToken", "accessToken", "trustAccessToken"})
        QVERIFY2(!set.value(key).toString().isEmpty(), key);

    // A used, rejected or empty refresh token gets "20027".
    for (const QString &bad : {QStringLiteral("r0"), QString()}) {
        // The bearer token sent along here does not help: the refresh token in the body decides.
        const QJsonObject reply = call("/api/user/app/refresh/token", {{"clientType", 4}, {"refreshToken", bad}});
        QCOMPARE(reply.value("code").toString(), QStringLiteral("20027"));
    }
    // r9 has not been used yet, so the refusal can come only from this command.
    admin({{"rejectRefreshToken", "r9"}});
    QCOMPARE(call("/api/user/app/refresh/token", {{"refreshToken", "r9"}}).value("code").toString(), QStringLiteral("20027"));

    // Refreshing the issued set retires its tokens.
    const QJsonObject second = call("/api/user/app/refresh/token", {{"refreshToken", set.value("refreshToken")}});
    QCOMPARE(second.value("code").toString(), QStringLiteral("200"));
    // The token of the first refresh is out as soon as its set is refreshed; the one from the
    // second takes its place.
    call("/api/org/parent", {{"id", 1001}}, &status, set.value("token").toString());
    QCOMPARE(status, 401);
    call("/api/org/parent", {{"id", 1001}}, &status, second.value("data").toObject().value("token").toString());
    QCOMPARE(status, 200);
    // Only successful refreshes count: two went through, while the three refused ones (r0 again,
    // the empty one, r9) add nothing.
    QCOMPARE(admin({}).value("refreshes").toInt(), 2);
}

void TestCloudSimPlatform::permissions()
{
    const QJsonArray menus = call("/api/user/member/app/menu/info", {{"appId", 1}, {"clientType", 4}}).value("data").toArray();
    QList<int> ids;
    for (const QJsonValue &m : menus)
        ids << m.toObject().value("id").toInt();
    // Comparing lists checks the order of the menu entries as well as their ids.
    QCOMPARE(ids, (QList<int>{10, 11, 14, 15, 17}));
}

// These calls carry the access token as a form field or in the query instead of a bearer header,
// so they go through m_sim and not through call().
void TestCloudSimPlatform::openPlatform()
{
    // The recordings of the cameras' plans: ten minutes at the start of every
    // hour over the last 30 days, in the cloud too for F31640037.
    const QString base = QStringLiteral("accessToken=at&deviceSerial=F31640037&channelNo=1");
    // Midnight two days ago lies well inside the 30 days and is wholly past, so the recordings in
    // the range are complete at whatever hour the case runs.
    const QDateTime from(QDate::currentDate().addDays(-2), QTime(0, 0));
    CloudSimProcess::Reply reply = m_sim->post(
        QStringLiteral("/api/lapp/video/by/time"),
        (base + QStringLiteral("&startTime=%1&endTime=%2&recType=1")
                    .arg(from.toMSecsSinceEpoch())
                    .arg(from.addSecs(90 * 60).toMSecsSinceEpoch()))
            .toUtf8(),
        10000, "application/x-www-form-urlencoded");
    QCOMPARE(reply.json().value("code").toString(), QStringLiteral("200"));
    const QJsonArray fragments = reply.json().value("data").toArray();
    // The 90 minutes from 00:00 to 01:30 take in two recordings, 00:00 to 00:10 and 01:00 to
    // 01:10.
    QCOMPARE(fragments.size(), 2);
    const QJsonObject f = fragments.first().toObject();
    // Milliseconds since the epoch do not fit an int, and toInt() would give 0, so the value goes
    // through a 64-bit variant.
    QCOMPARE(f.value("startTime").toVariant().toLongLong(), from.toMSecsSinceEpoch());
    QCOMPARE(f.value("endTime").toVariant().toLongLong(), from.addSecs(600).toMSecsSinceEpoch());
    QCOMPARE(f.value("recType").toInt(), 1);
    QVERIFY(f.value("coverPic").toString().startsWith(QStringLiteral("http://127.0.0.1")));

    // Expires the access token of the second set, because the calls further down still need "at".
    admin({{"expireAccessToken", "old-at"}});
    reply = m_sim->post(QStringLiteral("/api/lapp/video/by/time"), QByteArray("accessToken=old-at&deviceSerial=F31640037&channelNo=1"),
                        10000, "application/x-www-form-urlencoded");
    QCOMPARE(reply.json().value("code").toString(), QStringLiteral("10002"));

    reply = m_sim->get(QStringLiteral("/api/v3/open/cloud/video/exist/query/month?") + base
                       + QStringLiteral("&queryMonth=2023-02&recType=0"));
    // This path reports its result as a number under "meta", not as a string in a top-level
    // "code".
    QCOMPARE(reply.json().value("meta").toObject().value("code").toInt(), 200);
    const QJsonArray oldDays = reply.json().value("data").toArray();
    // A month without recordings still has an entry for each day, 28 for February 2023, with both
    // flags 0.
    QCOMPARE(oldDays.size(), 28);
    // The day comes without leading zeros, although the month in the query is written with them.
    QCOMPARE(oldDays.first().toObject().value("recDay").toString(), QStringLiteral("2023-2-1"));
    for (const QJsonValue &day : oldDays)
        QCOMPARE(day.toObject().value("local").toInt() + day.toObject().value("cloud").toInt(), 0);
    const QDate today = QDate::currentDate();
    reply = m_sim->get(QStringLiteral("/api/v3/open/cloud/video/exist/query/month?") + base
                       + QStringLiteral("&queryMonth=") + today.toString(QStringLiteral("yyyy-MM")) + QStringLiteral("&recType=0"));
    const QJsonArray days = reply.json().value("data").toArray();
    // The running month stops at today: on the 12th it has 12 entries, the last being today.
    QCOMPARE(days.size(), today.day());
    // Today already counts as recorded, as the plan records from the first hour of the day;
    // "cloud" is set too because F31640037 also records there.
    QCOMPARE(days.last().toObject().value("local").toInt(), 1);
    QCOMPARE(days.last().toObject().value("cloud").toInt(), 1);

    reply = m_sim->get(QStringLiteral("/api/route/clouds/videoDays?") + base);
    // Lists only days that have recordings, hence the 30 days of the plan.
    QCOMPARE(reply.json().value("data").toArray().size(), 30);
    reply = m_sim->get(QStringLiteral("/api/route/clouds/videoDays?accessToken=&deviceSerial=F31640037&channelNo=1"));
    // An empty access token gets the same code as an expired one.
    QCOMPARE(reply.json().value("code").toString(), QStringLiteral("10002"));
}

void TestCloudSimPlatform::tourSchemes()
{
    const QJsonArray plans = call("/api/resource/round/scheme/list", {{"clientType", 4}}).value("data").toArray();
    QCOMPARE(plans.size(), 2);
    QCOMPARE(plans.at(0).toObject().value("roundSchemeType").toInt(), 0);
    const qint64 customId = plans.at(1).toObject().value("id").toVariant().toLongLong();
    // An id above 2^32 (4294967296) is cut when held in 32 bits, so a client that does so fails
    // against this scheme. It is read as a 64-bit value here for the same reason.
    QVERIFY(customId > (qint64(1) << 32));

    const QJsonObject page = call("/api/resource/round/scheme/v2/camera/list/page",
                                  {{"id", customId}, {"pageNo", 2}, {"pageSize", 4}});
    QCOMPARE(page.value("page").toObject().value("total").toInt(), 6);
    // 6 cameras at 4 a page leave 2 on the second.
    QCOMPARE(page.value("data").toArray().size(), 2);
    QCOMPARE(page.value("data").toArray().first().toObject().value("cameraStatus").toInt(), 0);

    // A new scheme gets an id of its own; "device": [] empties it.
    QJsonObject save{{"id", 0}, {"roundSchemeType", 1}, {"roundSchemeName", "新方案"}, {"roundSchemeInterval", 20},
                     {"device", QJsonArray{QJsonObject{{"deviceSerial", "F31640037"}, {"channelNo", 1}, {"sort", 2}},
                                           QJsonObject{{"deviceSerial", "GONE"}, {"channelNo", 1}, {"sort", 1}}}}};
    const QJsonObject saved = call("/api/resource/round/scheme/update/v2", save);
    QCOMPARE(saved.value("code").toString(), QStringLiteral("200"));
    // The save answers with the id given to the new scheme, which the calls below use.
    const qint64 newId = saved.value("data").toVariant().toLongLong();
    QVERIFY(newId > customId);
    const QJsonArray ordered = call("/api/resource/round/scheme/v2/camera/list/page", {{"id", newId}, {"pageNo", 1}, {"pageSize", 10}})
                                   .value("data").toArray();
    // The camera that does not exist is kept in the scheme and not dropped. The order follows
    // "sort", not the place in the saved array: GONE was sent second but has sort 1.
    QCOMPARE(ordered.size(), 2);
    QCOMPARE(ordered.at(0).toObject().value("cameraStatus").toInt(), 1); // sort 1: a camera that is gone
    QCOMPARE(ordered.at(1).toObject().value("deviceSerial").toString(), QStringLiteral("F31640037"));

    const QJsonArray states = call("/api/resource/round/scheme/camera/check",
                                   {{"id", newId}, {"checkList", QJsonArray{QJsonObject{{"deviceSerial", "F31640037"}, {"channelNo", 1}},
                                                                            QJsonObject{{"deviceSerial", "GONE"}, {"channelNo", 1}}}}})
                                  .value("data").toArray();
    // Unlike the device checks, this one answers for each camera asked, in the order asked: 0 for
    // one that is there, 1 for one that is gone.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0).toObject().value("status").toInt(), 0);
    QCOMPARE(states.at(1).toObject().value("status").toInt(), 1);
    // A body that names no organisation, group or scheme has nothing that could be gone and is
    // accepted.
    QCOMPARE(call("/api/resource/round/scheme/camera/check", QJsonObject()).value("code").toString(), QStringLiteral("200"));

    QCOMPARE(call("/api/resource/round/scheme/delete", {{"id", newId}}).value("code").toString(), QStringLiteral("200"));
    // Deleting the same id again is refused, which shows that the first delete removed the scheme.
    QVERIFY(call("/api/resource/round/scheme/delete", {{"id", newId}}).value("code").toString() != QLatin1String("200"));
}

// Runs the cases under a QCoreApplication, which gives call() its event loop without needing a
// display. The .moc include below is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestCloudSimPlatform)
#include "tst_cloudsimplatform.moc"
