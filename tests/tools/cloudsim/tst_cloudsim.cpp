/*
 * Starts the cloud simulator as a child process and checks it from outside, through HTTP,
 * WebSocket, its stdin and a signal. One simulator, started once, serves most of the tests, and it
 * is reset before each of them so that fail rules and journal entries do not carry over. The usual
 * path is to add a fail rule, send a request and compare the reply's status, code or body, or the
 * time it took. Tests that end a simulator or need other data start one of their own, which leaves
 * the shared one running.
 */
#include "cloudsimprocess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

// An admin path that answers without any rule and takes fail rules like other paths, yet stays out
// of the request journal.
const QString kCompany = QStringLiteral("/__admin/company");

QString codeOf(const CloudSimProcess::Reply &reply)
{
    // toString() gives an empty string for a missing code and for one sent as a JSON number, so
    // the comparisons also hold the simulator to sending a string.
    return reply.json().value("code").toString();
}

} // namespace

class TestCloudSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void announcesLoopbackAddresses();
    void summarisesTheCompany();
    // Qt Test fills the table from the _data slot, then runs the slot of the same name once for
    // each row, with init() before each run.
    void failures_data();
    void failures();
    void delays();
    void trickledAnswer();
    void throttledAnswer();
    void failureCountsAndOrder();
    void badFailRulesAreRefused_data();
    void badFailRulesAreRefused();
    void silentFailureHoldsOnlyItsRequest();
    void silentRequestsGiveTheirThreadBack();
    void journalsRequestsExactly();
    void webSocketEchoAndPush();
    void webSocketWithoutRouteIsClosed();
    void twoSimulatorsGetDifferentPorts();
    void stopsOnStdinEofDespiteOpenConnections();
    void stopsOnSigterm();
    void refusesMissingDataFile();
    void runsOnGivenData();

private:
    // Shared by the tests: one that stopped it would break those that run after it.
    std::unique_ptr<CloudSimProcess> m_sim;
};

void TestCloudSim::initTestCase()
{
    m_sim = std::make_unique<CloudSimProcess>();
    // When this fails, Qt Test runs none of the test functions, so they may take a running
    // simulator for granted.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
}

void TestCloudSim::init()
{
    // Also drops what a failed test left behind, as a failed check returns before any clean-up at
    // the test's end.
    QVERIFY(m_sim->reset());
}

void TestCloudSim::announcesLoopbackAddresses()
{
    QCOMPARE(m_sim->httpUrl().scheme(), QStringLiteral("http"));
    QCOMPARE(m_sim->httpUrl().host(), QStringLiteral("127.0.0.1"));
    // QUrl::port() gives -1 for an address without a port.
    QVERIFY(m_sim->httpUrl().port() > 0);
    QCOMPARE(m_sim->wsUrl().scheme(), QStringLiteral("ws"));
    QCOMPARE(m_sim->wsUrl().host(), QStringLiteral("127.0.0.1"));
    QVERIFY(m_sim->wsUrl().port() > 0);
    QVERIFY(m_sim->wsUrl().port() != m_sim->httpUrl().port());
}

void TestCloudSim::summarisesTheCompany()
{
    const CloudSimProcess::Reply reply = m_sim->get(kCompany);
    QCOMPARE(reply.status, 200);
    const QJsonObject json = reply.json();
    QCOMPARE(json.value("code").toString(), QStringLiteral("200"));
    QCOMPARE(json.value("msg").toString(), QStringLiteral("操作成功"));
    const QJsonObject data = json.value("data").toObject();
    // Lower bounds, so the demo data may grow; the sum below is exact, as a camera counts either
    // as online or as offline.
    QVERIFY(data.value("cameras").toInt() >= 30);
    QVERIFY(data.value("groups").toInt() >= 25);
    QVERIFY(data.value("treeDepth").toInt() >= 3);
    QCOMPARE(data.value("online").toInt() + data.value("offline").toInt(), data.value("cameras").toInt());
}

void TestCloudSim::failures_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code"); // empty: no envelope expected
    QTest::addColumn<QByteArray>("body"); // null: not compared

    // QByteArray("") is empty but not null, so this row demands an empty body; the rows with
    // QByteArray() skip that check.
    QTest::newRow("HTTP status") << QJsonObject{{"path", kCompany}, {"httpStatus", 503}}
                                 << "GET" << kCompany << 503 << QString() << QByteArray("");
    // A code without an httpStatus changes the envelope only: the HTTP status stays 200.
    QTest::newRow("reply code") << QJsonObject{{"path", kCompany}, {"code", "10002"}, {"msg", "令牌失效"}}
                                << "GET" << kCompany << 200 << "10002" << QByteArray();
    QTest::newRow("status and code") << QJsonObject{{"path", kCompany}, {"httpStatus", 401}, {"code", "401"}}
                                     << "GET" << kCompany << 401 << "401" << QByteArray();
    // The number 500 is a reply code here, not a status: HTTP says 200 and the envelope carries
    // the string "500".
    QTest::newRow("code given as number") << QJsonObject{{"path", kCompany}, {"code", 500}}
                                          << "GET" << kCompany << 200 << "500" << QByteArray();
    // JSON cut short on purpose: the body must go out byte for byte, without an envelope round it.
    QTest::newRow("raw body") << QJsonObject{{"path", kCompany}, {"body", "{\"code\":"}}
                              << "GET" << kCompany << 200 << QString() << QByteArray("{\"code\":");
    // The asterisk at the end makes the path a prefix, so "/__admin/comp*" takes in
    // "/__admin/company".
    QTest::newRow("prefix") << QJsonObject{{"path", "/__admin/comp*"}, {"httpStatus", 500}}
                            << "GET" << kCompany << 500 << QString() << QByteArray();
    // A rule answers even where the simulator has no route, and "post" in small letters matches a
    // POST.
    QTest::newRow("path without a route yet")
        << QJsonObject{{"path", "/api/not/yet"}, {"method", "post"}, {"code", "1000"}}
        << "POST" << "/api/not/yet" << 200 << "1000" << QByteArray();
    QTest::newRow("other method untouched") << QJsonObject{{"path", kCompany}, {"method", "POST"}, {"httpStatus", 500}}
                                            << "GET" << kCompany << 200 << "200" << QByteArray();
    QTest::newRow("other path untouched") << QJsonObject{{"path", "/api/other"}, {"httpStatus", 500}}
                                          << "GET" << kCompany << 200 << "200" << QByteArray();
    // The same beginning as in the prefix row but without the asterisk: the path must match whole,
    // so the company's own answer comes through.
    QTest::newRow("exact path is not a prefix") << QJsonObject{{"path", "/__admin/comp"}, {"httpStatus", 500}}
                                                << "GET" << kCompany << 200 << "200" << QByteArray();
}

void TestCloudSim::failures()
{
    QFETCH(QJsonObject, rule);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QByteArray, body);

    QVERIFY(m_sim->fail(rule));
    // The rules in the table have no "times", so the second request must meet the same answer as
    // the first.
    for (int round = 0; round < 2; ++round) { // holds until reset
        // Any method other than GET is sent as a POST with an empty JSON object.
        const CloudSimProcess::Reply reply = method == "GET" ? m_sim->get(path) : m_sim->post(path, "{}");
        QCOMPARE(reply.status, status);
        if (!code.isEmpty())
            QCOMPARE(codeOf(reply), code);
        if (!body.isNull())
            QCOMPARE(reply.body, body);
    }
    QVERIFY(m_sim->reset());
    const CloudSimProcess::Reply after = m_sim->get(kCompany);
    QCOMPARE(after.status, 200);
    QCOMPARE(codeOf(after), QStringLiteral("200"));
}

void TestCloudSim::delays()
{
    // "times" 1 uses this rule up with the first request. Were it still in force, it would win
    // over the rule added further down, as the rule added first does.
    QVERIFY(m_sim->fail({{"path", kCompany}, {"delayMs", 400}, {"times", 1}}));
    QElapsedTimer clock;
    clock.start();
    CloudSimProcess::Reply reply = m_sim->get(kCompany);
    // The delays are checked from below only, so a slow machine cannot fail the test.
    QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(codeOf(reply), QStringLiteral("200")); // a delay alone leaves the answer alone

    // A delay and a code in one rule: both must take effect on the same answer.
    QVERIFY(m_sim->fail({{"path", kCompany}, {"delayMs", 300}, {"code", "500"}}));
    clock.restart();
    reply = m_sim->get(kCompany);
    QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(codeOf(reply), QStringLiteral("500"));
}

// A trickled answer: its head at once, then its body one byte at a time,
// whole in the end; the next request is answered as usual.
void TestCloudSim::trickledAnswer()
{
    const QByteArray body = R"({"a":1})";
    QVERIFY(m_sim->fail({{"path", "/api/slow"}, {"body", QString::fromLatin1(body)}, {"trickleMs", 150}, {"times", 1}}));
    // A bare socket shows when each piece arrives. "Connection: close" in the request makes the
    // server hang up after the answer, which is what ends the reading loop.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_sim->httpUrl().port()));
    QVERIFY(socket.waitForConnected(3000));
    QElapsedTimer clock;
    clock.start();
    socket.write("GET /api/slow HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray in;
    QList<qint64> bodyBytesAt; // when the body's length grew
    // The 10 s limit ends the loop should the server never close the connection.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        // False on a timeout and on a disconnect alike; going round again lets the loop's
        // condition tell the two apart.
        if (!socket.waitForReadyRead(3000))
            continue;
        in += socket.readAll();
        // The blank line ends the head, and its 4 bytes do not count as body: with headEnd 100 and
        // 107 bytes read, 3 bytes of body are in.
        const int headEnd = in.indexOf("\r\n\r\n");
        // One time is noted for each new byte of the body; bytes that arrive in one read share the
        // same time.
        if (headEnd >= 0)
            while (bodyBytesAt.size() < in.size() - headEnd - 4)
                bodyBytesAt << clock.elapsed();
    }
    QVERIFY2(in.startsWith("HTTP/1.1 200"), in.constData());
    // The body must follow the head directly, with no chunk sizes between its bytes.
    QVERIFY(in.endsWith("\r\n\r\n" + body));
    // Seven bytes make seven times and six gaps, so the spread below must reach 6 * 150 - 50 = 850
    // ms, the 50 ms being slack.
    QCOMPARE(bodyBytesAt.size(), body.size());
    // One byte every 150 ms: the last one a second after the first.
    QVERIFY2(bodyBytesAt.last() - bodyBytesAt.first() >= 6 * 150 - 50, qPrintable(QString::number(bodyBytesAt.last())));
    // The rule's single use is spent and the path has no route of its own.
    QCOMPARE(m_sim->get("/api/slow").status, 404);
}

// A throttled answer (a slow link): its body whole, at the rate asked, not
// all at once; the next request is answered as usual.
void TestCloudSim::throttledAnswer()
{
    // Two quotes and 59,998 letters: exactly 60,000 bytes, which the timing below counts on.
    const QByteArray body = "\"" + QByteArray(59998, 'x') + "\"";
    QVERIFY(m_sim->fail({{"path", "/api/slowlink"}, {"body", QString::fromLatin1(body)}, {"bytesPerSecond", 40000},
                         {"times", 1}}));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_sim->httpUrl().port()));
    QVERIFY(socket.waitForConnected(3000));
    QElapsedTimer clock;
    clock.start();
    socket.write("GET /api/slowlink HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray in;
    qint64 firstBodyAt = -1;
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000) {
        if (!socket.waitForReadyRead(3000))
            continue;
        in += socket.readAll();
        // Notes the first read that holds more than the head. Input ending in the blank line has
        // no body yet, and the body itself contains no line break.
        if (firstBodyAt < 0 && in.indexOf("\r\n\r\n") >= 0 && !in.endsWith("\r\n\r\n"))
            firstBodyAt = clock.elapsed();
    }
    // Read once the loop is over. The body makes 30 pieces 50 ms apart, so 29 gaps or 1450 ms; the
    // bound of 1300 leaves 150 ms of slack.
    const qint64 lastBodyAt = clock.elapsed();
    // Only the first 200 bytes go into a failure's message, not the whole body.
    QVERIFY2(in.startsWith("HTTP/1.1 200"), in.left(200).constData());
    QVERIFY(in.endsWith("\r\n\r\n" + body));
    // 60,000 bytes at 40,000 a second, in pieces of 2,000: 1.45 s from the first to the last.
    QVERIFY2(lastBodyAt - firstBodyAt >= 1300, qPrintable(QString::number(lastBodyAt - firstBodyAt)));
    QCOMPARE(m_sim->get("/api/slowlink").status, 404);
}

void TestCloudSim::failureCountsAndOrder()
{
    // The first rule added wins while it lasts; then the next one.
    QVERIFY(m_sim->fail({{"path", kCompany}, {"code", "A"}, {"times", 2}}));
    QVERIFY(m_sim->fail({{"path", kCompany}, {"code", "B"}, {"times", 1}}));
    QStringList codes;
    for (int i = 0; i < 4; ++i)
        codes << codeOf(m_sim->get(kCompany));
    // Requests 1 and 2 use up A, request 3 uses up B, and request 4 finds no rule left and gets
    // the real answer.
    QCOMPARE(codes, (QStringList{"A", "A", "B", "200"}));
}

void TestCloudSim::badFailRulesAreRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("path=/x");
    QTest::newRow("no path") << QByteArray(R"({"httpStatus": 500})");
    QTest::newRow("relative path") << QByteArray(R"({"path": "api/x", "httpStatus": 500})");
    // A path alone is refused, as the rule would change nothing.
    QTest::newRow("no effect") << QByteArray(R"({"path": "/api/x"})");
    QTest::newRow("status out of range") << QByteArray(R"({"path": "/api/x", "httpStatus": 1000})");
    QTest::newRow("negative delay") << QByteArray(R"({"path": "/api/x", "delayMs": -1})");
    QTest::newRow("negative trickle") << QByteArray(R"({"path": "/api/x", "trickleMs": -1})");
    // Both would decide what the body is, so a rule may give only one of them.
    QTest::newRow("code and body") << QByteArray(R"({"path": "/api/x", "code": "1", "body": "x"})");
    QTest::newRow("no rate") << QByteArray(R"({"path": "/api/x", "bytesPerSecond": 0})");
    // Two ways of pacing the same body, refused together though each is valid alone.
    QTest::newRow("trickle and rate") << QByteArray(R"({"path": "/api/x", "trickleMs": 10, "bytesPerSecond": 100})");
}

void TestCloudSim::badFailRulesAreRefused()
{
    QFETCH(QByteArray, body);
    // Posted as raw bytes, since fail() takes a JSON object and could not send the row that is not
    // JSON.
    const CloudSimProcess::Reply reply = m_sim->post("/__admin/fail", body);
    QCOMPARE(reply.status, 400);
    QCOMPARE(codeOf(reply), QStringLiteral("400"));
    QVERIFY(!reply.json().value("msg").toString().isEmpty());
}

void TestCloudSim::silentFailureHoldsOnlyItsRequest()
{
    QVERIFY(m_sim->fail({{"path", "/api/hang"}, {"silent", true}}));
    QNetworkAccessManager network;
    // Keeps the request to the loopback address away from any proxy set for the application.
    network.setProxy(QNetworkProxy::NoProxy);
    // Declared after the manager so that it is destroyed first: the manager owns its replies and
    // would otherwise delete this one before the pointer does.
    std::unique_ptr<QNetworkReply> held(network.get(QNetworkRequest(QUrl(m_sim->httpUrl().toString() + "/api/hang"))));
    QSignalSpy heldFinished(held.get(), &QNetworkReply::finished);

    // The rest of the service keeps answering meanwhile.
    QTest::qWait(300);
    const CloudSimProcess::Reply other = m_sim->get(kCompany, 3000);
    QCOMPARE(other.status, 200);
    QCOMPARE(heldFinished.count(), 0);

    // A client that gives up sees no answer at all.
    const CloudSimProcess::Reply timedOut = m_sim->get("/api/hang", 300);
    // Status 0 stands for no HTTP answer at all, as opposed to an error status.
    QCOMPARE(timedOut.status, 0);
    QVERIFY(!timedOut.error.isEmpty());

    // A reset lets go of what is held.
    QVERIFY(m_sim->reset());
    // The signal may have come while reset() ran. wait() looks for a further one, so the count has
    // to be asked first.
    QVERIFY(heldFinished.count() == 1 || heldFinished.wait(3000));
}

void TestCloudSim::silentRequestsGiveTheirThreadBack()
{
    // More abandoned silent requests than the server has threads: each must
    // be let go once its client disconnects, or the server would seize up.
    QVERIFY(m_sim->fail({{"path", "/api/hang"}, {"silent", true}}));
    for (int i = 0; i < 70; ++i)
        QCOMPARE(m_sim->get("/api/hang", 30).status, 0);
    // Were the threads still held, this request would get no answer either and end with status 0.
    const CloudSimProcess::Reply reply = m_sim->get(kCompany, 5000);
    QCOMPARE(reply.status, 200);
}

void TestCloudSim::journalsRequestsExactly()
{
    // Text outside ASCII shows whether the journal keeps UTF-8 intact; the body is compared byte
    // for byte below.
    const QByteArray body = R"({"clientType":4,"name":"研发中心","orgId":12})";
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(m_sim->httpUrl().toString() + "/api/org/app/list/page?pageNo=1&q=%E4%B8%AD"));
    request.setRawHeader("userType", "enterprise");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    // Created before the event loop runs again, so the signal cannot slip by.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));

    QVERIFY(m_sim->fail({{"path", "/api/failing"}, {"httpStatus", 500}}));
    QCOMPARE(m_sim->get("/api/failing").status, 500);
    QCOMPARE(m_sim->get(kCompany).status, 200);

    const QJsonArray entries = m_sim->requests();
    // Only the POST and the failing GET count: adding the rule and asking for the company are
    // admin requests.
    QCOMPARE(entries.size(), 2); // admin paths are left out
    const QJsonObject first = entries.at(0).toObject();
    QCOMPARE(first.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(first.value("path").toString(), QStringLiteral("/api/org/app/list/page"));
    // The query stays percent-encoded as sent; a decoded one would no longer match.
    QCOMPARE(first.value("query").toString(), QStringLiteral("pageNo=1&q=%E4%B8%AD"));
    QCOMPARE(first.value("body").toString().toUtf8(), body);
    QCOMPARE(first.value("headers").toObject().value("userType").toString(), QStringLiteral("enterprise"));
    // REMOTE_ADDR is a variable a server sets itself, not a header the client sent.
    QVERIFY(!first.value("headers").toObject().contains("REMOTE_ADDR"));
    const QJsonObject second = entries.at(1).toObject();
    QCOMPARE(second.value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(second.value("path").toString(), QStringLiteral("/api/failing"));

    // By path, and by prefix.
    QCOMPARE(m_sim->requestsTo("/api/failing").size(), 1);
    // requestsTo() wants the whole path, while requestsUnder() takes any beginning, even one that
    // stops inside a path segment.
    QCOMPARE(m_sim->requestsTo("/api/fail").size(), 0);
    QCOMPARE(m_sim->requestsUnder("/api/fail").size(), 1);
    QCOMPARE(m_sim->requestsUnder("/api/").size(), 2);
    QCOMPARE(m_sim->requestsUnder("/api/").first().value("query").toString(), QStringLiteral("pageNo=1&q=%E4%B8%AD"));

    QVERIFY(m_sim->reset());
    QCOMPARE(m_sim->requests().size(), 0);
}

void TestCloudSim::webSocketEchoAndPush()
{
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
    socket.open(QUrl(m_sim->wsUrl().toString() + "/ws/echo"));
    QVERIFY(connected.wait(5000));

    socket.sendTextMessage(QStringLiteral("你好"));
    QVERIFY(received.wait(5000));
    // takeFirst() also empties the spy, so the counts further down start from zero again.
    QCOMPARE(received.takeFirst().at(0).toString(), QStringLiteral("你好"));

    // wsSend() gives the number of connections reached on that path: one here, none for the path
    // nobody has opened.
    QCOMPARE(m_sim->wsSend("/ws/echo", "pushed"), 1);
    QVERIFY(received.count() == 1 || received.wait(5000));
    QCOMPARE(received.takeFirst().at(0).toString(), QStringLiteral("pushed"));

    QCOMPARE(m_sim->wsSend("/ws/10003/", "nobody"), 0);
    // Leaves a stray message time to arrive before the count is read.
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);
}

void TestCloudSim::webSocketWithoutRouteIsClosed()
{
    QWebSocket socket;
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    socket.open(QUrl(m_sim->wsUrl().toString() + "/ws/unknown"));
    QVERIFY(disconnected.wait(5000));
    // The close code comes in a WebSocket close frame, so the simulator accepts the handshake
    // first and then ends the connection.
    QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
}

void TestCloudSim::twoSimulatorsGetDifferentPorts()
{
    CloudSimProcess first;
    CloudSimProcess second;
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    const QSet<int> ports{first.httpUrl().port(), first.wsUrl().port(), second.httpUrl().port(),
                          second.wsUrl().port(), m_sim->httpUrl().port(), m_sim->wsUrl().port()};
    // A set drops duplicates: three simulators with two ports each give six only when no port is
    // shared.
    QCOMPARE(ports.size(), 6);
    QCOMPARE(first.get(kCompany).status, 200);
    QCOMPARE(second.get(kCompany).status, 200);
}

void TestCloudSim::stopsOnStdinEofDespiteOpenConnections()
{
    // A simulator of its own, since this test ends it.
    CloudSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QCOMPARE(sim.get(kCompany).status, 200); // leaves a kept-alive connection open
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(sim.wsUrl().toString() + "/ws/echo"));
    QVERIFY(connected.wait(5000));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(sim.stop());
    // The limit shows that stopping does not wait for the clients to close their two connections.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestCloudSim::stopsOnSigterm()
{
    CloudSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    sim.process().terminate();
    QVERIFY(sim.process().waitForFinished(5000));
    // terminate() sends SIGTERM, and a process killed by it would count as crashed. A normal exit
    // with code 0 means the simulator handled the signal and shut down itself.
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
}

void TestCloudSim::refusesMissingDataFile()
{
    CloudSimProcess sim(QDir::temp().filePath("cloudsim-no-such-file.json"));
    QVERIFY(!sim.start());
    // start() may give up before the process has ended, and the exit status and code count only
    // after that.
    QTRY_COMPARE_WITH_TIMEOUT(sim.process().state(), QProcess::NotRunning, 5000);
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.process().exitCode() != 0);
}

// A variant of the demo company, as tests make them; no data at all is refused before a start.
void TestCloudSim::runsOnGivenData()
{
    QJsonObject data = CloudSimProcess::demoData();
    QJsonArray groups = data.value("groups").toArray();
    // With two groups or fewer the loop below would remove nothing, and the count at the end would
    // prove nothing.
    QVERIFY(groups.size() > 2);
    while (groups.size() > 2)
        groups.removeLast();
    // The array taken out above is a copy, so it has to be put back for the cut to reach the data.
    data.insert("groups", groups);
    CloudSimProcess sim(data);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QJsonObject company = sim.get(kCompany).json().value("data").toObject();
    QCOMPARE(company.value("groups").toInt(), 2);
    // Cutting the groups leaves the camera list alone, so the full number is still reported.
    QCOMPARE(company.value("cameras").toInt(), data.value("cameras").toArray().size());

    // The braces matter: with parentheses this line would declare a function instead of an object.
    CloudSimProcess none{QJsonObject()};
    QVERIFY(!none.start());
    QVERIFY(!none.errorString().isEmpty());
    // No process may be running, and the error text must be there all the same.
    QCOMPARE(none.process().state(), QProcess::NotRunning);
}

// Runs on a QCoreApplication: the sockets and spies get their event loop, and no display is
// needed.
QTEST_GUILESS_MAIN(TestCloudSim)
#include "tst_cloudsim.moc"
