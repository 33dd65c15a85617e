/*
 * Drives CHttpClient against a simulator process and checks the requests it sends, the signals it
 * emits and what it does when replies are refused, late or missing. A test usually scripts the
 * simulator with fail() or session(), makes the call, waits on a signal spy and then reads the
 * simulator's journal of requests. init() resets the simulator, puts known tokens into the
 * module's globals and makes a new client. Two kinds of time are in play: the 60-second refresh
 * window follows the fake clock m_now, while request time-outs run in real time and are shortened
 * through setTimeOutLengths().
 */
#include "cloudsimprocess.h"
#include "httpclient.h"
#include "moduleglobals.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <thread>

namespace {

const qint64 kStart = 1700000000000LL; // the fake clock's start
// initTestCase() has the simulator issue these same values and init() puts them into the globals;
// if the two differed, requests would be refused.
const QString kToken = QStringLiteral("tok-A");
const QString kRefresh = QStringLiteral("ref-A");

// The serial and the channel number are what the requests here take from a camera.
CAMERA_INFORMATION camera(const char *serial, int channelNo)
{
    CAMERA_INFORMATION c;
    c.deviceSerial = serial;
    c.channelNo = channelNo;
    return c;
}

rdTrInf plan(int type, qint64 id)
{
    rdTrInf p;
    p.roundSchemeType = type;
    p.id = id;
    // Ends up as roundSchemeInterval in the expected bodies of the save requests.
    p.roundSchemeInterval = 15;
    return p;
}

// A request kind kept in the kind table: the call and its result signal.
struct TableKindCase
{
    const char *name;
    // Returns the request id, or 0 when the call was held back and nothing was sent.
    std::function<quint64(CHttpClient &)> call;
    const char *path;
    // Kept as SIGNAL() text because the signals differ in their parameters and so have no common
    // member pointer type.
    const char *signal;
};

// The kinds listed share one rule: a single request of the kind may be under way, and a reply that
// comes after its time-out is dropped.
const std::vector<TableKindCase> &tableKindCases()
{
    static const std::vector<TableKindCase> cases = {
        {"organisation parents", [](CHttpClient &c) { return c.HttpGetSelOrgParent(99, 1, 1111); }, "/api/org/parent",
         SIGNAL(sigGetOrgParent(QByteArray, qlonglong))},
        {"tour plan camera page", [](CHttpClient &c) { return c.HttpGetRdTrCamLst(5000000000002LL, 4, 1, -1); },
         "/api/resource/round/scheme/v2/camera/list/page", SIGNAL(sigGetRdTrPlanCamLstInf(QByteArray, qlonglong))},
        {"open-platform video", [](CHttpClient &c) { return c.HttpGetVdInf(camera("F31640037", 1), "acc-A", 0, 3600000, 2); },
         "/api/lapp/video/by/time", SIGNAL(sigGetVdInf(QByteArray))},
    };
    return cases;
}

struct BodyCase
{
    const char *name;
    std::function<void(CHttpClient &)> call;
    const char *path;
    // Compared byte for byte, so member order, spacing and escaping are part of the expectation.
    QByteArray body;
};

// Builds the layout of an indented QJsonDocument. Two members give an opening brace, two lines
// indented by four spaces with a comma after the first, and a closing brace with a line end.
QByteArray indented(std::initializer_list<const char *> members)
{
    QByteArray out = "{\n";
    int i = 0;
    for (const char *m : members) {
        out += "    ";
        out += m;
        // The count is raised before the comparison, so with two members the first sees 1 < 2 and
        // gets a comma, and the second sees 2 < 2 and gets none.
        out += ++i < int(members.size()) ? ",\n" : "\n";
    }
    return out + "}\n";
}

const std::vector<BodyCase> &bodyCases()
{
    // Built once, on first use. Some cases need prepared plans, which the lambdas capture by value
    // because the locals are gone by the time a case runs.
    static const std::vector<BodyCase> cases = [] {
        rdTrInf six = plan(1, 5000000000002LL);
        // Fills positions 1 to 6 with S1 to S6. With 4 to a page, page 2 of the check request
        // holds S5 and S6, and page 3 sends an empty list.
        for (int k = 1; k <= 6; ++k)
            six.cameraMap.insert(k, camera(QByteArray("S").append(char('0' + k)).constData(), k));
        rdTrInf named = plan(1, 7);
        named.roundSchemeName = QStringLiteral("巡视");
        rdTrInf withOrg = plan(0, 8);
        withOrg.orgId = 1101;
        // Both an organisation and a group are set; the expected body has only the organisation,
        // so the group must give way.
        withOrg.groupSerial = QStringLiteral("ignored");
        rdTrInf withGroup = plan(0, 9);
        withGroup.groupSerial = QStringLiteral("GS1");
        // The order is neither by serial within a channel nor by channel, and it must reach the
        // body unchanged. The middle value, 0 or -1, does not appear there.
        const QList<PLAN_CAM_ITEM> threeUnsorted = {{1, 0, QStringLiteral("A")}, {2, 0, QStringLiteral("B")},
                                                    {1, -1, QStringLiteral("C")}};
        return std::vector<BodyCase>{
            {"org top", [](CHttpClient &c) { c.HttpGetOrg(0); }, "/api/resource/camera/cnt/org/tree",
             R"({"clientType":4})"},
            {"org 5", [](CHttpClient &c) { c.HttpGetOrg(5); }, "/api/resource/camera/cnt/org/tree",
             R"({"clientType":4,"parentId":5})"},
            {"org cams no filters", [](CHttpClient &c) { c.HttpGetOrgCam(12, 1, 20, -1, -1, 0); },
             "/api/resource/v2/camera/list/page", R"({"clientType":4,"isCurrentOrg":0,"orgId":12,"pageNo":1,"pageSize":20})"},
            {"org cams filters", [](CHttpClient &c) { c.HttpGetOrgCam(1101, 2, 10, 1, 0, 1); },
             "/api/resource/v2/camera/list/page",
             R"({"clientType":4,"isCurrentOrg":1,"isTrust":0,"orgId":1101,"pageNo":2,"pageSize":10,"status":1})"},
            {"camera search", [](CHttpClient &c) { c.HttpGetSearchCam(1001, 1, 20, QStringLiteral("大门"), 0); },
             "/api/resource/v2/camera/list/page",
             R"({"clientType":4,"deviceSerialOrName":"\u5927\u95e8","isCurrentOrg":0,"orgId":1001,"pageNo":1,"pageSize":20})"},
            {"org search", [](CHttpClient &c) { c.HttpSearchOrg(1001, 1, 20, QStringLiteral("研发")); },
             "/api/org/app/list/page", R"({"clientType":4,"id":1001,"name":"\u7814\u53d1","pageNo":1,"pageSize":20})"},
            {"org search no text", [](CHttpClient &c) { c.HttpSearchOrg(1001, 1, 20, QString()); },
             "/api/org/app/list/page", R"({"clientType":4,"id":1001,"pageNo":1,"pageSize":20})"},
            {"selected org parents", [](CHttpClient &c) { c.HttpGetSelOrgParent(99, 1, 1111); }, "/api/org/parent",
             indented({R"("appId": 1)", R"("id": 1111)"})},
            {"camera org chain", [](CHttpClient &c) { c.HttpGetCamOrgList(1111); }, "/api/org/parent",
             R"({"clientType":4,"id":1111})"},
            {"groups", [](CHttpClient &c) { c.HttpGetGrp(QString(), 1, 20, 3); }, "/api/resource/v3/group/list/page",
             indented({R"("pageNo": 1)", R"("pageSize": 20)"})},
            {"groups by name", [](CHttpClient &c) { c.HttpGetGrp(QStringLiteral("出入口"), 1, 20, 0); },
             "/api/resource/v3/group/list/page",
             indented({R"("groupSerialOrName": "出入口")", R"("pageNo": 1)", R"("pageSize": 20)"})},
            {"group cams", [](CHttpClient &c) { c.HttpGetGrpCam(QStringLiteral("GS0202300001"), 1, 20, QStringLiteral("门"), -1, 1); },
             "/api/resource/group/camera/list/page",
             indented({R"("deviceSerialOrName": "门")", R"("groupSerial": "GS0202300001")", R"("pageNo": 1)",
                       R"("pageSize": 20)"})},
            {"group cams online", [](CHttpClient &c) { c.HttpGetGrpCam(QStringLiteral("GS0202300001"), 2, 5, QString(), 1, 0); },
             "/api/resource/group/camera/list/page",
             indented({R"("groupSerial": "GS0202300001")", R"("pageNo": 2)", R"("pageSize": 5)", R"("status": 1)"})},
            {"camera info", [](CHttpClient &c) { c.HttpGetCamInfo("F31640037", 1); }, "/api/resource/v2/camera/info",
             R"({"channelNo":1,"clientType":4,"deviceSerial":"F31640037"})"},
            {"find camera", [](CHttpClient &c) { c.HttpFindCamInfo("F31640037", 2); }, "/api/resource/v2/camera/info",
             R"({"channelNo":2,"clientType":4,"deviceSerial":"F31640037"})"},
            {"channels none", [](CHttpClient &c) { c.HttpGetChannelListInfo({}); }, "/api/resource/camera/info/list",
             R"({"clientType":4})"},
            {"channels", [](CHttpClient &c) { c.HttpGetChannelListInfo({3, 1}); }, "/api/resource/camera/info/list",
             R"({"clientType":4,"ids":[3,1]})"},
            {"camera groups", [](CHttpClient &c) { c.HttpGetCamGrpInf(QStringLiteral("F31640037"), QStringLiteral("1")); },
             "/api/resource/device/group/list",
             indented({R"("clientType": 4)", R"("deviceSerial": "F31640037")", R"("subSerial": "1")"})},
            {"org devices", [](CHttpClient &c) { c.HttpGetOrgDeviceList(-1, 1, 20, QString(), 0); },
             "/api/resource/device/list/page",
             indented({R"("clientType": 4)", R"("deviceType": 0)", R"("pageNo": 1)", R"("pageSize": 20)"})},
            {"org device check none", [](CHttpClient &c) { c.HttpGetOrgDeviceInfo(1001, {}, 0); },
             "/api/resource/device/check/list", R"({"clientType":4,"deviceType":0,"orgId":1001})"},
            {"group devices", [](CHttpClient &c) { c.HttpGetGrpDeviceList(QStringLiteral("GS0202300001"), 1, 20, QStringLiteral("收银"), 0); },
             "/api/resource/v2/group/device/list/page",
             indented({R"("clientType": 4)", R"("deviceSerialOrName": "收银")", R"("groupSerial": "GS0202300001")",
                       R"("pageNo": 1)", R"("pageSize": 20)"})},
            {"group device check", [](CHttpClient &c) { c.HttpGetGrpDeviceInfo(QStringLiteral("G"), {"A", "B"}, 0); },
             "/api/resource/group/device/check/list", R"({"clientType":4,"deviceSerials":["A","B"],"groupSerial":"G"})"},
            {"rename", [](CHttpClient &c) { c.HttpChangeDevName(QStringLiteral("新名"), camera("F31640037", 1)); },
             "/api/resource/app/camera/modify/name", R"({"channelName":"\u65b0\u540d","channelNo":1,"deviceSerial":"F31640037"})"},
            {"verification code", [](CHttpClient &c) { c.HttpUpdateCamCode("F31640037", 1, "ABCDEF"); },
             "/api/resource/camera/modify/validatecode",
             R"({"channelNo":1,"clientType":4,"deviceSerial":"F31640037","ipcValidateCode":"ABCDEF"})"},
            {"permissions", [](CHttpClient &c) { c.HttpGetUserPermission(); }, "/api/user/member/app/menu/info",
             R"({"appId":1,"clientType":4})"},
            {"tour plans", [](CHttpClient &c) { c.HttpGetRdTrLst(); }, "/api/resource/round/scheme/list",
             R"({"clientType":4})"},
            {"plan cams all", [](CHttpClient &c) { c.HttpGetRdTrCamLst(5000000000002LL, 4, 1, -1); },
             "/api/resource/round/scheme/v2/camera/list/page", R"({"id":5000000000002,"pageNo":1,"pageSize":4})"},
            {"plan cams online", [](CHttpClient &c) { c.HttpGetRdTrCamLst(9007199254740993LL, 4, 2, 1); },
             "/api/resource/round/scheme/v2/camera/list/page",
             R"({"deviceStatus":1,"id":9007199254740993,"pageNo":2,"pageSize":4})"},
            {"delete plan", [](CHttpClient &c) { c.HttpDelCustPlan(9007199254740993LL); },
             "/api/resource/round/scheme/delete", R"({"id":9007199254740993})"},
            {"save plan emptied", [](CHttpClient &c) { c.HttpChgPlanInf(plan(0, 1 + (1LL << 53)), {}, 0); },
             "/api/resource/round/scheme/update/v2",
             indented({"\"device\": [\n    ]", R"("id": 9007199254740993)", R"("roundSchemeInterval": 15)",
                       R"("roundSchemeType": 0)"})},
            {"save plan of org", [withOrg](CHttpClient &c) { c.HttpChgPlanInf(withOrg, {}, 3); },
             "/api/resource/round/scheme/update/v2",
             indented({R"("id": 8)", R"("orgId": 1101)", R"("roundSchemeInterval": 15)", R"("roundSchemeType": 0)"})},
            {"save plan of group", [withGroup](CHttpClient &c) { c.HttpChgPlanInf(withGroup, {}, -1); },
             "/api/resource/round/scheme/update/v2",
             indented({R"("groupSerial": "GS1")", R"("id": 9)", R"("roundSchemeInterval": 15)", R"("roundSchemeType": 0)"})},
            {"save named plan", [named, threeUnsorted](CHttpClient &c) { c.HttpChgPlanInf(named, threeUnsorted, 3); },
             "/api/resource/round/scheme/update/v2",
             indented({"\"device\": [\n        {\n            \"channelNo\": 1,\n            \"deviceSerial\": \"A\"\n        },\n"
                       "        {\n            \"channelNo\": 2,\n            \"deviceSerial\": \"B\"\n        },\n"
                       "        {\n            \"channelNo\": 1,\n            \"deviceSerial\": \"C\"\n        }\n    ]",
                       R"("id": 7)", R"("roundSchemeInterval": 15)", R"("roundSchemeName": "巡视")",
                       R"("roundSchemeType": 1)"})},
            {"check page 2", [six](CHttpClient &c) { c.HttpChckPlanCam(six, 2, 4); },
             "/api/resource/round/scheme/camera/check",
             indented({"\"checkList\": [\n        {\n            \"channelNo\": 5,\n            \"deviceSerial\": \"S5\"\n        },\n"
                       "        {\n            \"channelNo\": 6,\n            \"deviceSerial\": \"S6\"\n        }\n    ]",
                       R"("id": 5000000000002)"})},
            {"check page 3", [six](CHttpClient &c) { c.HttpChckPlanCam(six, 3, 4); },
             "/api/resource/round/scheme/camera/check", indented({"\"checkList\": [\n    ]", R"("id": 5000000000002)"})},
            {"right of org", [](CHttpClient &c) { c.HttpChckUsrOrgGrp(5, QString()); },
             "/api/resource/round/scheme/camera/check", indented({R"("orgId": 5)"})},
            {"right of group", [](CHttpClient &c) { c.HttpChckUsrOrgGrp(-1, QStringLiteral("GS1")); },
             "/api/resource/round/scheme/camera/check", indented({R"("groupSerial": "GS1")"})},
            {"right of both", [](CHttpClient &c) { c.HttpChckUsrOrgGrp(5, QStringLiteral("GS1")); },
             "/api/resource/round/scheme/camera/check", "{\n}\n"},
            {"right of none", [](CHttpClient &c) { c.HttpChckUsrOrgGrp(0, QString()); },
             "/api/resource/round/scheme/camera/check", "{\n}\n"},
        };
    }();
    return cases;
}

} // namespace

// The private slots up to cleanup() are Qt Test's fixture hooks; the helpers below them wrap the
// simulator's journal and its session control.
class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestBodies_data();
    void requestBodies();
    void openPlatformForms();
    void openPlatformKindGuard();
    void refreshFlow();
    void refreshRefusedWith20027();
    void refreshFromWorkerThread();
    void refreshPendingHoldsBackGuardedRequests();
    void refreshReplyNeverEmptiesAToken_data();
    void refreshReplyNeverEmptiesAToken();
    void lateRefreshReplyIsDropped();
    void unauthorizedWindow();
    void oneRefreshForTheModulesClients_data();
    void oneRefreshForTheModulesClients();
    void signedInElsewhere();
    void unauthorizedBodyIsConsumed();
    void busyNowAndChannelTimeout();
    void lateRepliesDroppedOrDelivered();
    void tableKindTimeout();
    void lateReplyKeepsTheNewerTimeOut_data();
    void lateReplyKeepsTheNewerTimeOut();
    void groupCameraParameter();
    void replyIdentity();
    void insecureAddressesRefused();
    void dataCollectionPost();
    void permissionReplyFillsTable();

private:
    // Returns the requests the simulator has received since its reset, for one path or, with an
    // empty path, for all of them.
    QJsonArray journal(const QString &path = QString());
    // Waits until the simulator has received count requests of the path.
    QJsonArray waitForRequests(const QString &path, int count, int timeoutMs = 5000);
    // Changes the simulator's sign-in state, for example to expire a token or refuse a refresh
    // token; false if the simulator did not take the command.
    bool session(const QJsonObject &command);
    QJsonObject sessionState();
    // Moves just the clock handed to the client. No real time passes, so pending time-outs are not
    // affected.
    void advance(qint64 ms) { m_now += ms; }

    std::unique_ptr<CloudSimProcess> m_sim;
    std::unique_ptr<CHttpClient> m_client;
    // The client reads this through the lambda given to setClock(), so a change counts from its
    // next reading on.
    qint64 m_now = kStart;
};

void TestHttpClient::initTestCase()
{
    m_sim = std::make_unique<CloudSimProcess>();
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // The tokens init() gives the client, issued as a sign-in would.
    QVERIFY(!m_sim->issueTokens({{"token", kToken}, {"refreshToken", kRefresh}, {"accessToken", "acc-A"},
                                 {"trustAccessToken", "trust-A"}})
                 .isEmpty());
}

void TestHttpClient::init()
{
    QVERIFY(m_sim->reset());
    // Undoes what an earlier test did to the session, such as an expired token or a refused
    // refresh token.
    QVERIFY(session(QJsonObject{{QStringLiteral("reset"), true}}));
    // The client takes its address and tokens from the module's globals, which outlive the client
    // and which refresh tests overwrite, so they are set anew for each test.
    g_pServerUrl = m_sim->httpUrl().toString().toStdString();
    g_pToken = kToken.toStdString();
    g_pRefreshToken = kRefresh.toStdString();
    g_pAccessToken = "acc-A";
    g_pTrustAccessToken = "trust-A";
    m_now = kStart;
    // A new client has no request under way, no pending refresh and no refresh window behind it.
    m_client = std::make_unique<CHttpClient>();
    m_client->setClock([this] { return m_now; });
    // The open-platform calls go to an address of their own; here both lead to the simulator.
    m_client->SetOpenApiUrl(m_sim->httpUrl().toString());
}

void TestHttpClient::cleanup()
{
    // The client goes first, so no reply still on its way can fill the permission table after it
    // has been cleared. That table is a global and would otherwise reach the next test.
    m_client.reset();
    g_mapMenuPermission.clear();
}

QJsonArray TestHttpClient::journal(const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &entry : m_sim->requests()) {
        if (path.isEmpty() || entry.toObject().value(QLatin1String("path")).toString() == path)
            out.append(entry);
    }
    return out;
}

QJsonArray TestHttpClient::waitForRequests(const QString &path, int count, int timeoutMs)
{
    // Returns what has arrived even when the time is up, so callers check the size themselves. The
    // result may hold more than count requests.
    QElapsedTimer timer;
    timer.start();
    QJsonArray found = journal(path);
    while (found.size() < count && timer.elapsed() < timeoutMs) {
        // Keeps the event loop running; the client needs it to send at all.
        QTest::qWait(20);
        found = journal(path);
    }
    return found;
}

bool TestHttpClient::session(const QJsonObject &command)
{
    // The simulator answers 200 when it has taken the command.
    return m_sim->post(QStringLiteral("/__admin/session"), QJsonDocument(command).toJson()).status == 200;
}

QJsonObject TestHttpClient::sessionState()
{
    // Any failure on the way ends in an empty object, so comparisons against its values then fail.
    return m_sim->get(QStringLiteral("/__admin/session")).json().value(QLatin1String("data")).toObject();
}

void TestHttpClient::requestBodies_data()
{
    QTest::addColumn<int>("index");
    // The row carries just the index into the static list; the case itself holds a std::function,
    // which would need a metatype to be stored as test data.
    for (size_t i = 0; i < bodyCases().size(); ++i)
        QTest::newRow(bodyCases()[i].name) << int(i);
}

void TestHttpClient::requestBodies()
{
    QFETCH(int, index);
    const BodyCase &c = bodyCases()[size_t(index)];
    c.call(*m_client);
    // The journal is read as soon as one request is there; the test does not wait for the client's
    // signal, as just the outgoing side matters.
    const QJsonArray requests = waitForRequests(QString::fromLatin1(c.path), 1);
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests.first().toObject();
    QCOMPARE(request.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(request.value(QLatin1String("body")).toString().toUtf8(), c.body);
    // These headers go with every platform call in the list, whichever body layout it uses.
    const QJsonObject headers = request.value(QLatin1String("headers")).toObject();
    QCOMPARE(headers.value(QLatin1String("userType")).toString(), QStringLiteral("enterprise"));
    QCOMPARE(headers.value(QLatin1String("Content-Type")).toString(), QStringLiteral("application/json"));
    QCOMPARE(headers.value(QLatin1String("Authorization")).toString(), QStringLiteral("Bearer ") + kToken);
}

void TestHttpClient::openPlatformForms()
{
    // Values that would add or change fields if they were not encoded.
    const QString token = QStringLiteral("a&recType=9#x+y=%20中");
    CAMERA_INFORMATION cam = camera("F31640037&channelNo=7", 1);
    QSignalSpy vdInf(m_client.get(), &CHttpClient::sigGetVdInf);
    m_client->HttpGetVdInf(cam, token, 1690000000000LL, 1690003600000LL, 1);
    QVERIFY(vdInf.wait(5000));
    const QJsonObject post = waitForRequests(QStringLiteral("/api/lapp/video/by/time"), 1).first().toObject();
    const QJsonObject headers = post.value(QLatin1String("headers")).toObject();
    QCOMPARE(headers.value(QLatin1String("Content-Type")).toString(),
             QStringLiteral("application/x-www-form-urlencoded"));
    // The open platform gets its token as a form field, so the session token must not go along in
    // a header.
    QVERIFY(!headers.contains(QLatin1String("Authorization")));
    QVERIFY(!headers.contains(QLatin1String("userType")));
    const QUrlQuery form(post.value(QLatin1String("body")).toString());
    // A list and not a map, so the order of the fields and any extra field would show as well.
    QList<QPair<QString, QString>> expected = {{"accessToken", token},
                                               {"deviceSerial", "F31640037&channelNo=7"},
                                               {"channelNo", "1"},
                                               {"startTime", "1690000000000"},
                                               {"endTime", "1690003600000"},
                                               {"recType", "1"}};
    QCOMPARE(form.queryItems(QUrl::FullyDecoded), expected);

    // GET with the form as query, no body, the form's content type all the same.
    QSignalSpy cloudDays(m_client.get(), &CHttpClient::sigGetCldVdDt);
    m_client->HttpGetCldVdDt(camera("ABC123456", 1), QStringLiteral("at+1"));
    QVERIFY(cloudDays.wait(5000));
    // The second argument is the serial followed by the channel number: ABC123456 and 1 give
    // ABC1234561. It lets a receiver tell for which camera the reply is.
    QCOMPARE(cloudDays.at(0).at(1).toString(), QStringLiteral("ABC1234561"));
    const QJsonObject get = waitForRequests(QStringLiteral("/api/route/clouds/videoDays"), 1).first().toObject();
    QCOMPARE(get.value(QLatin1String("method")).toString(), QStringLiteral("GET"));
    // The + of the token has to appear as %2B, as in a query it would stand for a space.
    QCOMPARE(get.value(QLatin1String("query")).toString(), QStringLiteral("accessToken=at%2B1&deviceSerial=ABC123456&channelNo=1"));
    QVERIFY(get.value(QLatin1String("body")).toString().isEmpty());
    QCOMPARE(get.value(QLatin1String("headers")).toObject().value(QLatin1String("Content-Type")).toString(),
             QStringLiteral("application/x-www-form-urlencoded"));

    QSignalSpy monthDays(m_client.get(), &CHttpClient::sigGetVdDt);
    m_client->HttpGetVdDt(camera("F31640037", 1), QStringLiteral("acc-A"), QStringLiteral("2023-08"), 0);
    QVERIFY(monthDays.wait(5000));
    QCOMPARE(monthDays.at(0).at(1).toString(), QStringLiteral("F316400371"));
    // The month is handed back with the reply. August has 31 days, and the data holds one entry
    // for each.
    QCOMPARE(monthDays.at(0).at(2).toString(), QStringLiteral("2023-08"));
    const QJsonObject reply = QJsonDocument::fromJson(monthDays.at(0).at(0).toByteArray()).object();
    QCOMPARE(reply.value(QLatin1String("meta")).toObject().value(QLatin1String("code")).toInt(), 200);
    QCOMPARE(reply.value(QLatin1String("data")).toArray().size(), 31);

    QSignalSpy localTimes(m_client.get(), &CHttpClient::sigGetLocVdDt);
    // A day in the past, so the whole span from 00:00:00 to 02:30:00 is over whenever the test
    // runs. Its first seven characters are the month, as in 2023-08.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    m_client->HttpGetLocVdDt(camera("F31640037", 1), QStringLiteral("acc-A"), yesterday + QStringLiteral(" 00:00:00"),
                             yesterday + QStringLiteral(" 02:30:00"), yesterday.left(7));
    QVERIFY(localTimes.wait(5000));
    QCOMPARE(localTimes.at(0).at(1).toString(), QStringLiteral("F316400371"));
    const QJsonObject times = QJsonDocument::fromJson(localTimes.at(0).at(0).toByteArray()).object();
    QCOMPARE(times.value(QLatin1String("data")).toArray().size(), 3);
}

void TestHttpClient::openPlatformKindGuard()
{
    QSignalSpy vdInf(m_client.get(), &CHttpClient::sigGetVdInf);
    QVERIFY(m_client->HttpGetVdInf(camera("F31640037", 1), QStringLiteral("acc-A"), 0, 3600000, 2) != 0);
    // While the first request is unanswered, a second one of its kind returns 0 and is not sent.
    QCOMPARE(m_client->HttpGetVdInf(camera("F31640037", 1), QStringLiteral("acc-A"), 0, 3600000, 2), quint64(0));
    QVERIFY(vdInf.wait(5000));
    // Leaves time for a second reply, which would mean that the held-back call had been sent after
    // all.
    QTest::qWait(200);
    QCOMPARE(vdInf.size(), 1);
    QCOMPARE(journal(QStringLiteral("/api/lapp/video/by/time")).size(), 1);
    // The reply ended the guard.
    QVERIFY(m_client->HttpGetVdInf(camera("F31640037", 1), QStringLiteral("acc-A"), 0, 3600000, 2) != 0);
}

void TestHttpClient::refreshFlow()
{
    QSignalSpy updated(m_client.get(), &CHttpClient::sigUpdateToken);
    m_client->RefreshToken();
    // Reads against its name: the value is true while a refresh is pending and false once it has
    // ended.
    QVERIFY(m_client->ifRefreshEnd());
    m_client->RefreshToken(); // pending: nothing sent
    QVERIFY(updated.wait(5000));
    // Gives a second refresh request time to show up in the journal before the count is taken.
    QTest::qWait(100);
    const QJsonArray refreshes = journal(QStringLiteral("/api/user/app/refresh/token"));
    QCOMPARE(refreshes.size(), 1);
    const QJsonObject request = refreshes.first().toObject();
    QCOMPARE(request.value(QLatin1String("body")).toString(), QStringLiteral(R"({"clientType":4,"refreshToken":"ref-A"})"));
    const QJsonObject headers = request.value(QLatin1String("headers")).toObject();
    // A refresh is made because the session token may have expired, so it is not sent; the refresh
    // token in the body stands for the session.
    QVERIFY(!headers.contains(QLatin1String("Authorization")));
    QCOMPARE(headers.value(QLatin1String("userType")).toString(), QStringLiteral("enterprise"));
    QCOMPARE(headers.value(QLatin1String("Content-Type")).toString(), QStringLiteral("application/json"));

    // The simulator's own record of the new tokens is the reference. The signal passes them in the
    // order token, refresh token, access token, trust token, and the globals must already hold the
    // same values.
    const QJsonObject issued = sessionState().value(QLatin1String("current")).toObject();
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.at(0).at(0).toString(), issued.value(QLatin1String("token")).toString());
    QCOMPARE(updated.at(0).at(1).toString(), issued.value(QLatin1String("refreshToken")).toString());
    QCOMPARE(updated.at(0).at(2).toString(), issued.value(QLatin1String("accessToken")).toString());
    QCOMPARE(updated.at(0).at(3).toString(), issued.value(QLatin1String("trustAccessToken")).toString());
    QCOMPARE(QString::fromStdString(g_pToken.get()), issued.value(QLatin1String("token")).toString());
    QCOMPARE(QString::fromStdString(g_pTrustAccessToken.get()), issued.value(QLatin1String("trustAccessToken")).toString());

    // The reply ended the pending state: guarded requests go out at once.
    QVERIFY(!m_client->ifRefreshEnd());
    // Held back while a refresh is pending, as refreshPendingHoldsBackGuardedRequests() shows;
    // here it is sent at once and with the new token.
    QVERIFY(m_client->HttpGetCamOrgList(1111) != 0);
    const QJsonObject next = waitForRequests(QStringLiteral("/api/org/parent"), 1).first().toObject();
    QCOMPARE(next.value(QLatin1String("headers")).toObject().value(QLatin1String("Authorization")).toString(),
             QStringLiteral("Bearer ") + issued.value(QLatin1String("token")).toString());
    m_client->stopReshTokenTm(); // harmless once ended
}

void TestHttpClient::refreshRefusedWith20027()
{
    // Makes the simulator answer the refresh with code 20027.
    QVERIFY(session(QJsonObject{{QStringLiteral("rejectRefreshToken"), kRefresh}}));
    QSignalSpy userErr(m_client.get(), &CHttpClient::GetUserErrSignal);
    QSignalSpy updated(m_client.get(), &CHttpClient::sigUpdateToken);
    m_client->RefreshToken();
    QVERIFY(userErr.wait(5000));
    QVERIFY(userErr.at(0).at(0).toString().contains(QStringLiteral("20027")));
    // A refused refresh is reported through GetUserErrSignal alone. The old tokens stay in place,
    // and the pending state ends so that later requests are not held back.
    QCOMPARE(updated.size(), 0);
    QCOMPARE(QString::fromStdString(g_pToken.get()), kToken);
    QCOMPARE(QString::fromStdString(g_pRefreshToken.get()), kRefresh);
    QVERIFY(!m_client->ifRefreshEnd());
}

void TestHttpClient::refreshFromWorkerThread()
{
    QStringList warnings;
    // qInstallMessageHandler() takes a plain function pointer, so the lambda cannot capture the
    // list and reaches it through this static pointer.
    static QStringList *sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && sink)
            sink->append(msg);
    });
    QSignalSpy updated(m_client.get(), &CHttpClient::sigUpdateToken);
    CHttpClient *client = m_client.get();
    // Qt warns when a timer or a network object is used from a thread other than its own. The call
    // must move its work to the client's thread, and the empty warning list checks that.
    std::thread worker([client] { client->RefreshToken(); });
    worker.join();
    // The worker has already finished; the refresh itself needs the event loop of this thread,
    // which runs while the spy waits.
    const bool arrived = updated.wait(5000);
    // Put back before any check can leave the function, as the handler writes into a local list.
    qInstallMessageHandler(previous);
    sink = nullptr;
    QVERIFY(arrived);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QCOMPARE(journal(QStringLiteral("/api/user/app/refresh/token")).size(), 1);
}

void TestHttpClient::refreshPendingHoldsBackGuardedRequests()
{
    // The simulator takes the request and stays silent, which keeps the refresh pending for as
    // long as the checks need.
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/user/app/refresh/token"}, {"silent", true}}));
    m_client->RefreshToken();
    QVERIFY(waitForRequests(QStringLiteral("/api/user/app/refresh/token"), 1).size() == 1);
    QVERIFY(m_client->ifRefreshEnd());
    // 0 tells the caller that nothing was sent; the journal confirms it after 200 ms.
    QCOMPARE(m_client->HttpGetCamOrgList(1111), quint64(0));
    QCOMPARE(m_client->HttpGetCamGrpInf(QStringLiteral("F31640037"), QStringLiteral("1")), quint64(0));
    QTest::qWait(200);
    QCOMPARE(journal(QStringLiteral("/api/org/parent")).size(), 0);
    QCOMPARE(journal(QStringLiteral("/api/resource/device/group/list")).size(), 0);
    // Unguarded requests still go out.
    QVERIFY(m_client->HttpGetOrg(0) != 0);
    QCOMPARE(waitForRequests(QStringLiteral("/api/resource/camera/cnt/org/tree"), 1).size(), 1);
}

// Each row gives a reply body, whether sigUpdateToken is expected, and the four tokens that must
// be in use afterwards.
void TestHttpClient::refreshReplyNeverEmptiesAToken_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("200 without tokens") << R"({"code":"200","msg":"成功"})" << false
                                        << QStringList {"tok-A", "ref-A", "acc-A", "trust-A"};
    QTest::newRow("200 with empty tokens")
        << R"({"code":"200","data":{"token":"","refreshToken":"","accessToken":"","trustAccessToken":""}})" << false
        << QStringList {"tok-A", "ref-A", "acc-A", "trust-A"};
    // One new value is enough for an update. The empty accessToken and the two missing ones leave
    // the old values in place.
    QTest::newRow("only a new token") << R"({"code":"200","data":{"token":"tok-B","accessToken":""}})" << true
                                      << QStringList {"tok-B", "ref-A", "acc-A", "trust-A"};
}

void TestHttpClient::refreshReplyNeverEmptiesAToken()
{
    QFETCH(QString, body);
    QFETCH(bool, updated);
    QFETCH(QStringList, tokens);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/user/app/refresh/token"}, {"body", body}, {"times", 1}}));
    QSignalSpy updates(m_client.get(), &CHttpClient::sigUpdateToken);
    m_client->RefreshToken();
    // Polling the pending state works for all rows, whereas two of them emit no signal to wait
    // for.
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->ifRefreshEnd(), 5000); // the reply came
    QTest::qWait(100);
    QCOMPARE(updates.size(), updated ? 1 : 0);
    // The signal carries the full set in use, kept tokens included, so a receiver can store all
    // four without losing one.
    if (updated) {
        QStringList sent;
        for (const QVariant &v : updates.at(0))
            sent << v.toString();
        QCOMPARE(sent, tokens);
    }
    QCOMPARE((QStringList {QString::fromStdString(g_pToken.get()), QString::fromStdString(g_pRefreshToken.get()),
                           QString::fromStdString(g_pAccessToken.get()), QString::fromStdString(g_pTrustAccessToken.get())}),
             tokens);
}

void TestHttpClient::lateRefreshReplyIsDropped()
{
    // The first refresh expires and a second is sent; the first one's reply,
    // late, neither sets tokens nor ends the second one's pending state.
    const QString path = QStringLiteral("/api/user/app/refresh/token");
    // The scripted answers are used up in order, once each: the first refresh is answered after
    // 700 ms, the second not at all.
    QVERIFY(m_sim->fail(QJsonObject{{"path", path}, {"delayMs", 700}, {"times", 1}}));
    QVERIFY(m_sim->fail(QJsonObject{{"path", path}, {"silent", true}, {"times", 1}}));
    QSignalSpy updates(m_client.get(), &CHttpClient::sigUpdateToken);
    // The third length is the refresh time-out. The first refresh is given up after 200 ms, 500 ms
    // before its reply is due.
    m_client->setTimeOutLengths(10000, 5000, 200);
    m_client->RefreshToken();
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->ifRefreshEnd(), 5000);
    // The second refresh gets 5 seconds, so it is still pending when the reply to the first one
    // arrives.
    m_client->setTimeOutLengths(10000, 5000, 5000);
    m_client->RefreshToken();
    QCOMPARE(waitForRequests(path, 2).size(), 2);
    // Goes well past the 700 ms of the late reply. Had that reply been taken, the pending state
    // would have ended and the tokens would have changed.
    QTest::qWait(1000);
    QVERIFY(m_client->ifRefreshEnd());
    QCOMPARE(updates.size(), 0);
    QCOMPARE(QString::fromStdString(g_pToken.get()), kToken);
}

void TestHttpClient::unauthorizedWindow()
{
    // From here on requests with this token are answered 401.
    QVERIFY(session(QJsonObject{{QStringLiteral("expireToken"), kToken}}));
    QSignalSpy orgs(m_client.get(), &CHttpClient::GetOrgResultSignal);
    QSignalSpy updated(m_client.get(), &CHttpClient::sigUpdateToken);
    QSignalSpy remote(m_client.get(), &CHttpClient::sigRemoteLogin);

    // 59999 ms after the client's creation: a failure for the sender, no refresh.
    advance(59999);
    m_client->HttpGetOrg(0);
    QVERIFY(orgs.wait(5000));
    QCOMPARE(orgs.at(0).at(0).toByteArray(), QByteArray());
    QCOMPARE(orgs.at(0).at(1).toString(), QStringLiteral("0"));
    QTest::qWait(200);
    QCOMPARE(journal(QStringLiteral("/api/user/app/refresh/token")).size(), 0);

    // At 60000 ms the 401 starts one refresh, and the sender hears of its failure.
    advance(1);
    m_client->HttpGetOrg(5);
    QVERIFY(orgs.wait(5000));
    QCOMPARE(orgs.at(1).at(1).toString(), QStringLiteral("5"));
    QVERIFY(updated.wait(5000));
    // The journal counts from the start of the test, so 1 means that this 401 and not the one
    // before led to the refresh.
    QCOMPARE(journal(QStringLiteral("/api/user/app/refresh/token")).size(), 1);
    QCOMPARE(remote.size(), 0);

    // The new token expires too; within 60 s of that refresh no other one starts.
    QVERIFY(session(QJsonObject{{QStringLiteral("expireToken"), QString::fromStdString(g_pToken.get())}}));
    // The window starts again at the refresh: made at 60000 ms, it blocks another one until
    // 120000. This request comes at 119999, the next one at 120000.
    advance(59999);
    m_client->HttpGetOrg(7);
    QVERIFY(orgs.wait(5000));
    QTest::qWait(200);
    QCOMPARE(journal(QStringLiteral("/api/user/app/refresh/token")).size(), 1);
    advance(1);
    m_client->HttpGetOrg(8);
    QVERIFY(orgs.wait(5000));
    QCOMPARE(waitForRequests(QStringLiteral("/api/user/app/refresh/token"), 2).size(), 2);
}

void TestHttpClient::oneRefreshForTheModulesClients_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("refreshed");
    // The other client's request refused after the refresh (it was sent
    // before it), or while the refresh is under way; and a refresh that fails.
    QTest::newRow("refused after the refresh") << "after" << true;
    QTest::newRow("refused during the refresh") << "during" << true;
    QTest::newRow("refused during a refresh that fails") << "during" << false;
}

// Two clients of one module share its session: one refresh serves both, and
// the request of the one that did not refresh, refused for the token that
// refresh replaced, is asked again with the new token, under its own id.
void TestHttpClient::oneRefreshForTheModulesClients()
{
    QFETCH(QString, when);
    QFETCH(bool, refreshed);
    const QString refreshPath = QStringLiteral("/api/user/app/refresh/token");
    const QString orgPath = QStringLiteral("/api/resource/camera/cnt/org/tree");
    // A second client on the same globals, as a module has when two of its parts each make one. It
    // uses the same fake clock, so both windows run alike.
    CHttpClient other;
    other.setClock([this] { return m_now; });
    advance(60000); // past both clients' first minute: a 401 of their own would refresh
    QSignalSpy otherUpdated(&other, &CHttpClient::sigUpdateToken);
    QSignalSpy updated(m_client.get(), &CHttpClient::sigUpdateToken);
    // The id is read inside the slot because currentReplyId() is 0 again once the signal has been
    // handled.
    QList<QPair<quint64, QByteArray>> children; // the other client's org results: request id, body
    connect(&other, &CHttpClient::GetOrgResultSignal, this,
            [&](const QByteArray &body, const QString &) { children.append({other.currentReplyId(), body}); });
    // Makes the refresh fail, so the waiting request gets no new token to be repeated with.
    if (!refreshed)
        QVERIFY(session(QJsonObject{{QStringLiteral("rejectRefreshToken"), kRefresh}}));
    quint64 asked = 0;
    if (when == QLatin1String("after")) {
        // Refused as the token it was sent with: the 401 comes once the refresh has replaced it.
        QVERIFY(m_sim->fail(QJsonObject{{"path", orgPath}, {"httpStatus", 401}, {"body", R"({"code":1000})"},
                                        {"delayMs", 700}, {"times", 1}}));
        asked = other.HttpGetOrg(1101);
        // The request must have reached the simulator, and so carry the old token, before the
        // refresh replaces that token.
        QCOMPARE(waitForRequests(orgPath, 1).size(), 1);
        m_client->RefreshToken();
        QVERIFY(updated.wait(5000));
    } else {
        // With its reply held for 800 ms, the refresh is still under way when the other client's
        // request is refused.
        QVERIFY(m_sim->fail(QJsonObject{{"path", refreshPath}, {"delayMs", 800}, {"times", 1}}));
        m_client->RefreshToken();
        QCOMPARE(waitForRequests(refreshPath, 1).size(), 1);
        QVERIFY(m_sim->fail(QJsonObject{{"path", orgPath}, {"httpStatus", 401}, {"body", R"({"code":1000})"},
                                        {"times", 1}}));
        asked = other.HttpGetOrg(1101);
    }
    QTRY_COMPARE_WITH_TIMEOUT(children.size(), 1, 10000);
    // Allows for a second result or a second refresh, either of which would break the counts
    // below.
    QTest::qWait(300);
    QCOMPARE(journal(refreshPath).size(), 1);
    // The other client did not refresh, so it announces no new tokens.
    QCOMPARE(otherUpdated.size(), 0);
    QCOMPARE(children.size(), 1);
    // A repeat keeps the id the caller was given, so the result can still be matched to the call.
    QCOMPARE(children.at(0).first, asked);
    const QJsonArray orgRequests = journal(orgPath);
    if (refreshed) {
        // The refused request and its repeat: the same body, but the second carries the new token.
        QCOMPARE(orgRequests.size(), 2);
        QCOMPARE(orgRequests.at(1).toObject().value("headers").toObject().value("Authorization").toString(),
                 QStringLiteral("Bearer ") + QString::fromStdString(g_pToken.get()));
        QVERIFY(QString::fromStdString(g_pToken.get()) != kToken);
        QCOMPARE(orgRequests.at(1).toObject().value("body"), orgRequests.at(0).toObject().value("body"));
        QVERIFY(!children.at(0).second.isEmpty());
    } else {
        // No new token: the request is reported refused, as it came.
        QCOMPARE(orgRequests.size(), 1);
        QCOMPARE(children.at(0).second, QByteArray());
    }
}

void TestHttpClient::signedInElsewhere()
{
    // The token is refused with a reason: the account was signed in at another place. This must
    // not be taken for a plain expiry.
    QVERIFY(session(QJsonObject{{QStringLiteral("signedInElsewhere"), kToken}}));
    QSignalSpy remote(m_client.get(), &CHttpClient::sigRemoteLogin);
    QSignalSpy orgCams(m_client.get(), &CHttpClient::GetOrgCamResultSignal);
    // Past the first minute, so a refresh would be allowed; that none is made comes from the
    // reason alone.
    advance(60000);
    m_client->HttpGetOrgCam(1101, 1, 20, -1, -1, 0);
    QVERIFY(orgCams.wait(5000));
    QCOMPARE(remote.size(), 1);
    QCOMPARE(remote.at(0).at(0).toString(), QStringLiteral("您的账号已在其他地方登录"));
    // The camera page reports a refusal with the text it also uses for time-outs, and with -1 in
    // place of the organisation id.
    QCOMPARE(orgCams.at(0).at(0).toString(), QStringLiteral("timerout error"));
    QCOMPARE(orgCams.at(0).at(1).toString(), QStringLiteral("-1"));
    // The slot has to be freed on this way out too, or the camera list would stay blocked after
    // the sign-out.
    QVERIFY(!m_client->IsGetOrgCamBusy());
    QTest::qWait(200);
    QCOMPARE(journal(QStringLiteral("/api/user/app/refresh/token")).size(), 0);
}

void TestHttpClient::unauthorizedBodyIsConsumed()
{
    // An unreadable 401 body starts a refresh; a failure entry that reports the
    // body then reports it empty.
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/app/camera/modify/name"}, {"httpStatus", 401},
                                    {"body", "<html>401</html>"}, {"times", 1}}));
    QSignalSpy renamed(m_client.get(), &CHttpClient::sigChangeDevChanelName);
    QSignalSpy updated(m_client.get(), &CHttpClient::sigUpdateToken);
    // Past the first minute, since a 401 before that would not start a refresh.
    advance(60000);
    m_client->HttpChangeDevName(QStringLiteral("x"), camera("F31640037", 1));
    QVERIFY(renamed.wait(5000));
    // The body was read to learn why the request was refused, so the receiver gets an empty one
    // and not the HTML page.
    QCOMPARE(renamed.at(0).at(0).toByteArray(), QByteArray());
    QVERIFY(updated.wait(5000));

    // A rename the platform takes answers "200" with "操作成功".
    m_client->HttpChangeDevName(QStringLiteral("新大门"), camera("F31640037", 1));
    QVERIFY(renamed.wait(5000));
    const QJsonObject reply = QJsonDocument::fromJson(renamed.at(1).at(0).toByteArray()).object();
    QCOMPARE(reply.value(QLatin1String("code")).toString(), QStringLiteral("200"));
    QCOMPARE(reply.value(QLatin1String("msg")).toString(), QStringLiteral("操作成功"));
}

void TestHttpClient::busyNowAndChannelTimeout()
{
    // The second length is the time-out of the channel list; the other two keep well clear of it.
    m_client->setTimeOutLengths(10000, 300, 20000);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/camera/info/list"}, {"silent", true}, {"times", 1}}));
    QSignalSpy channels(m_client.get(), &CHttpClient::sigGetChannelLstResult);
    QVERIFY(m_client->HttpGetChannelListInfo({1}) != 0);
    // The rejected call answers at once: it returns 0 and emits "busy now" before returning, so
    // the spy already has the signal without any wait.
    QCOMPARE(m_client->HttpGetChannelListInfo({2}), quint64(0));
    QCOMPARE(channels.size(), 1); // before the call returned
    QCOMPARE(channels.at(0).at(0).toString(), QStringLiteral("busy now"));
    QVERIFY(channels.wait(5000));
    QCOMPARE(channels.at(1).at(0).toString(), QStringLiteral("timerout error"));
    // Only the first call was sent; the one answered "busy now" left no trace in the journal.
    QCOMPARE(journal(QStringLiteral("/api/resource/camera/info/list")).size(), 1);
    // The time-out cleared the slot: the next call is sent and answered.
    m_client->setTimeOutLengths(10000, 5000, 20000);
    QVERIFY(m_client->HttpGetChannelListInfo({1, 2}) != 0);
    QVERIFY(channels.wait(5000));
    // Two ids were asked for, and two entries come back.
    const QJsonObject reply = QJsonDocument::fromJson(channels.at(2).at(0).toString().toUtf8()).object();
    QCOMPARE(reply.value(QLatin1String("data")).toArray().size(), 2);
}

void TestHttpClient::lateRepliesDroppedOrDelivered()
{
    // Both time-outs are 300 ms and both replies are held for 1200, so each request times out long
    // before its answer.
    m_client->setTimeOutLengths(300, 300, 20000);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"delayMs", 1200}, {"times", 1}}));
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/device/list/page"}, {"delayMs", 1200}, {"times", 1}}));
    QSignalSpy orgCams(m_client.get(), &CHttpClient::GetOrgCamResultSignal);
    QSignalSpy devices(m_client.get(), &CHttpClient::GetOrgDeviceListSignal);
    m_client->HttpGetOrgCam(1101, 1, 20, -1, -1, 0);
    m_client->HttpGetOrgDeviceList(1101, 1, 20, QString(), 0);
    QVERIFY(m_client->IsGetOrgCamBusy());
    QVERIFY(orgCams.wait(5000));
    QCOMPARE(orgCams.at(0).at(0).toString(), QStringLiteral("timerout error"));
    QCOMPARE(orgCams.at(0).at(1).toString(), QStringLiteral("-1"));
    QVERIFY(!m_client->IsGetOrgCamBusy());
    // The device list's late reply still arrives; the camera page's is dropped.
    QTRY_COMPARE_WITH_TIMEOUT(devices.size(), 2, 5000);
    QCOMPARE(devices.at(0).at(0).toString(), QStringLiteral("timerout error"));
    QVERIFY(devices.at(1).at(0).toString().contains(QStringLiteral("\"code\":\"200\"")));
    // The camera page was delayed by the same time, so its late reply has had its chance to arrive
    // by now.
    QTest::qWait(300);
    QCOMPARE(orgCams.size(), 1);
}

void TestHttpClient::tableKindTimeout()
{
    // The first length is the time-out that applies to this kind of request.
    m_client->setTimeOutLengths(300, 300, 20000);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/round/scheme/v2/camera/list/page"}, {"delayMs", 1000},
                                    {"times", 1}}));
    QSignalSpy planCams(m_client.get(), &CHttpClient::sigGetRdTrPlanCamLstInf);
    QVERIFY(m_client->HttpGetRdTrCamLst(5000000000002LL, 4, 1, -1) != 0);
    QCOMPARE(m_client->HttpGetRdTrCamLst(5000000000002LL, 4, 2, -1), quint64(0)); // one per kind
    QVERIFY(planCams.wait(5000));
    QCOMPARE(planCams.at(0).at(0).toByteArray(), QByteArray("timerout error"));
    // A time-out gives -1 as the plan id, while a real reply, further down, gives the id that was
    // asked for.
    QCOMPARE(planCams.at(0).at(1).toLongLong(), -1LL);
    // The reply is held for 1000 ms and the time-out came after 300, so this wait covers the
    // moment of its arrival.
    QTest::qWait(1200);
    QCOMPARE(planCams.size(), 1); // the late reply was dropped
    m_client->setTimeOutLengths(10000, 5000, 20000);
    // Works again because the time-out freed the slot of this kind.
    QVERIFY(m_client->HttpGetRdTrCamLst(5000000000002LL, 4, 2, -1) != 0);
    QVERIFY(planCams.wait(5000));
    QCOMPARE(planCams.at(1).at(1).toLongLong(), 5000000000002LL);
    const QJsonObject reply = QJsonDocument::fromJson(planCams.at(1).at(0).toByteArray()).object();
    QCOMPARE(reply.value(QLatin1String("data")).toArray().size(), 2); // positions 5 and 6 of six
}

void TestHttpClient::lateReplyKeepsTheNewerTimeOut_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < tableKindCases().size(); ++i)
        QTest::newRow(tableKindCases()[i].name) << int(i);
}

void TestHttpClient::lateReplyKeepsTheNewerTimeOut()
{
    // The first request times out and is retried; its reply then comes late,
    // while the retry is still unanswered. Only the retry's own time-out may
    // end it.
    QFETCH(int, index);
    // Each row is one request kind, so a kind that handled its timer in another way would fail
    // under its own name.
    const TableKindCase &c = tableKindCases()[size_t(index)];
    const QString path = QString::fromLatin1(c.path);
    QVERIFY(m_sim->fail(QJsonObject{{"path", path}, {"delayMs", 700}, {"times", 1}}));
    QVERIFY(m_sim->fail(QJsonObject{{"path", path}, {"silent", true}, {"times", 1}}));
    QSignalSpy results(m_client.get(), c.signal);
    // The first request is given up at 200 ms and its reply comes at 700.
    m_client->setTimeOutLengths(200, 5000, 20000);
    QVERIFY(c.call(*m_client) != 0);
    QVERIFY(results.wait(5000));
    QCOMPARE(results.at(0).at(0).toByteArray(), QByteArray("timerout error"));

    // The retry is sent at about 200 ms and runs out at about 2700, so the first reply falls in
    // the middle of its wait.
    m_client->setTimeOutLengths(2500, 5000, 20000);
    QVERIFY(c.call(*m_client) != 0);
    QCOMPARE(waitForRequests(path, 2).size(), 2);
    // If the late reply had stopped the retry's timer, no signal would come here; had it been
    // taken for the retry's answer, the result would be its body and not the time-out text.
    QVERIFY(results.wait(6000));
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(1).at(0).toByteArray(), QByteArray("timerout error"));
}

void TestHttpClient::groupCameraParameter()
{
    QSignalSpy listing(m_client.get(), &CHttpClient::sigGetGrpCamResult);
    QSignalSpy search(m_client.get(), &CHttpClient::sigSechGrpCamRslt);
    // The last parameter chooses the signal and does not appear in the request: 1 answers through
    // sigSechGrpCamRslt and 0 through sigGetGrpCamResult.
    m_client->HttpGetGrpCam(QStringLiteral("GS0202300001"), 1, 20, QString(), -1, 1);
    QVERIFY(search.wait(5000));
    QCOMPARE(search.at(0).at(1).toString(), QStringLiteral("GS0202300001"));
    QVERIFY(search.at(0).at(0).toString().contains(QStringLiteral("F31640777")));
    m_client->HttpGetGrpCam(QStringLiteral("GS0202300001"), 1, 20, QString(), -1, 0);
    QVERIFY(listing.wait(5000));
    QCOMPARE(listing.at(0).at(1).toString(), QStringLiteral("GS0202300001"));
    // With 2 the request is sent as usual, but its reply is announced by neither signal.
    m_client->HttpGetGrpCam(QStringLiteral("GS0202300001"), 1, 20, QString(), -1, 2);
    QCOMPARE(waitForRequests(QStringLiteral("/api/resource/group/camera/list/page"), 3).size(), 3);
    QTest::qWait(300);
    // One result from each of the first two calls and none from the third.
    QCOMPARE(listing.size() + search.size(), 2);

    // A group that is gone answers a reload code.
    m_client->HttpGetGrpCam(QStringLiteral("GS-NONE"), 1, 20, QString(), -1, 0);
    QVERIFY(listing.wait(5000));
    QVERIFY(listing.at(1).at(0).toString().contains(QStringLiteral("\"60015\"")));
}

void TestHttpClient::replyIdentity()
{
    QList<QPair<quint64, QString>> seen;
    CHttpClient *client = m_client.get();
    connect(client, &CHttpClient::GetOrgResultSignal, this,
            [&seen, client](QByteArray, QString id) { seen.append({client->currentReplyId(), id}); });
    const quint64 first = m_client->HttpGetOrg(1001);
    const quint64 second = m_client->HttpGetOrg(1101);
    QVERIFY(first != 0 && second != 0 && first != second);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 5000);
    // The replies may come in either order, so each is matched by its organisation id and not by
    // its position.
    for (const auto &s : seen)
        QCOMPARE(s.first, s.second == QLatin1String("1001") ? first : second);
    // Outside a result signal there is no current reply.
    QCOMPARE(m_client->currentReplyId(), quint64(0));

    // A time-out names the request it belongs to.
    m_client->setTimeOutLengths(200, 200, 20000);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/org/app/list/page"}, {"silent", true}, {"times", 1}}));
    quint64 timedOut = 0;
    connect(client, &CHttpClient::GetSearchOrgSignal, this, [&timedOut, client](QString) { timedOut = client->currentReplyId(); });
    // The signal has no id argument, so currentReplyId() is the one way for its receiver to tell
    // which search ran out.
    const quint64 search = m_client->HttpSearchOrg(1001, 1, 20, QString());
    QTRY_VERIFY_WITH_TIMEOUT(timedOut != 0, 5000);
    QCOMPARE(timedOut, search);
}

void TestHttpClient::insecureAddressesRefused()
{
    QSignalSpy orgs(m_client.get(), &CHttpClient::GetOrgResultSignal);
    // Another host over plain http, the name localhost, and a scheme that is not http at all.
    for (const char *url : {"http://example.invalid", "http://localhost:1", "ftp://127.0.0.1"}) {
        g_pServerUrl = url;
        // The call still returns an id; the refusal comes later through the ordinary signal, with
        // an empty body and the organisation id, so callers need no separate path for it.
        QVERIFY(m_client->HttpGetOrg(3) != 0);
        QVERIFY2(orgs.wait(5000), url);
        QCOMPARE(orgs.last().at(0).toByteArray(), QByteArray());
        QCOMPARE(orgs.last().at(1).toString(), QStringLiteral("3"));
    }
    // The open platform without a configured host fails the same way.
    m_client->SetOpenApiUrl(QString());
    QSignalSpy vdInf(m_client.get(), &CHttpClient::sigGetVdInf);
    m_client->HttpGetVdInf(camera("F31640037", 1), QStringLiteral("acc-A"), 0, 1, 1);
    QVERIFY(vdInf.wait(5000));
    // The failure must be reported as one at once and not by letting the time-out run.
    QVERIFY(vdInf.at(0).at(0).toByteArray() != "timerout error");
    // None of the calls reached the simulator, the one without a host included.
    QCOMPARE(journal().size(), 0);
}

void TestHttpClient::dataCollectionPost()
{
    QTemporaryDir home;
    // The folder is made beforehand, so the log file has a place to be written to.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("QvTavloClient/Dazozid")));
    const QByteArray oldHome = qgetenv("HOME");
    // The log's path is derived from HOME, which is moved to a temporary directory so that the
    // user's own file is left alone.
    qputenv("HOME", home.path().toLocal8Bit());

    // Without both addresses nothing is sent or written.
    QCOMPARE(m_client->HttpUpLoadDcLog(QStringLiteral("type=0"), QStringLiteral("saas_pcclient_dmpInfo"), 1), quint64(0));
    m_client->SetDcLogUrl(m_sim->httpUrl().toString() + QStringLiteral("/dclog/"));
    m_client->SetCmDcLogUrl(QStringLiteral("app=1&ver=3"));
    // With 1 as the last parameter the common text set above is put before the message and joined
    // with &; with 0 the message goes out alone, as in the third call.
    QVERIFY(m_client->HttpUpLoadDcLog(QStringLiteral("type=0&dev=F1"), QStringLiteral("saas_pcclient_frmtm"), 1) != 0);
    QVERIFY(m_client->HttpUpLoadDcLog(QStringLiteral("dump=1"), QStringLiteral("saas_pcclient_dmpInfo"), 1) != 0);
    QVERIFY(m_client->HttpUpLoadDcLog(QStringLiteral("dump=2"), QStringLiteral("saas_pcclient_dmpInfo"), 0) != 0);
    QCOMPARE(waitForRequests(QString(), 3).size(), 3);
    // Put back as soon as the requests have arrived, before a failing check can leave the
    // function.
    qputenv("HOME", oldHome);

    QStringList sent;
    for (const QJsonValue &entry : journal()) {
        const QJsonObject e = entry.toObject();
        sent << e.value(QLatin1String("path")).toString() + QLatin1Char(' ') + e.value(QLatin1String("body")).toString();
    }
    // The posts are independent and may arrive in any order, so they are sorted before the
    // comparison.
    sent.sort();
    QCOMPARE(sent, (QStringList{QStringLiteral("/dclog/saas_pcclient_dmpInfo app=1&ver=3&dump=1"),
                                QStringLiteral("/dclog/saas_pcclient_dmpInfo dump=2"),
                                QStringLiteral("/dclog/saas_pcclient_frmtm app=1&ver=3&type=0&dev=F1")}));
    QFile dmp(home.filePath(QStringLiteral("QvTavloClient/Dazozid/dmp.log")));
    QVERIFY(dmp.open(QIODevice::ReadOnly));
    // Of the three posts just one is logged: the dump message with the common text. The frame-time
    // one and the dump message sent without the common text leave no line.
    QCOMPARE(dmp.readAll(), QByteArray("SysName:saas_pcclient_dmpInfo dmpInfo:app=1&ver=3&dump=1\n"));
}

void TestHttpClient::permissionReplyFillsTable()
{
    // The simulator will report the menus 17 and 15 as permitted; 11 is left out and must count as
    // not permitted.
    QVERIFY(session(QJsonObject{{QStringLiteral("menus"),
                                 QJsonArray{QJsonObject{{"id", 17}, {"name", "rename"}, {"permission", 1}},
                                            QJsonObject{{"id", 15}, {"name", "snap"}, {"permission", 1}}}}}));
    m_client->HttpGetUserPermission();
    // No signal is spied on here; the global table itself shows that the reply was handled. It
    // starts empty because cleanup() clears it.
    QTRY_COMPARE_WITH_TIMEOUT(int(g_mapMenuPermission.size()), 2, 5000);
    QVERIFY(hasMenuPermission(17));
    QVERIFY(!hasMenuPermission(11));
    // A failing reply leaves the table as it was.
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/user/member/app/menu/info"}, {"code", "500"}, {"times", 1}}));
    m_client->HttpGetUserPermission();
    QCOMPARE(waitForRequests(QStringLiteral("/api/user/member/app/menu/info"), 2).size(), 2);
    // The journal shows that the request arrived, not that its reply was handled, so a little time
    // is left for that.
    QTest::qWait(200);
    QCOMPARE(int(g_mapMenuPermission.size()), 2);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
