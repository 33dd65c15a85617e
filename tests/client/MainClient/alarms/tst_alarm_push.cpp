// The alarm push channel against the simulator's push server: the lines it
// sends, how it cuts what it receives into frames, reconnection, and a storm
// of pushed alarms delivered complete and in order.

#include "cloudsimprocess.h"
#include "moduleglobals.h"
#include "tcpconnect.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

// The client's signals again, on the test thread: the client emits on its own
// thread, and a spy there would record while the test reads it.
class PushRelay : public QObject
{
    Q_OBJECT
signals:
    // Carries what follows the first comma of an AIMSG line, so "AIMSG,a,b" arrives here as "a,b".
    void aiMsg(QByteArray payload);
    void connected();
    void disconnected();
};

// One simulator process serves all the tests, while each row gets its own client: init() resets
// the simulator and sets the token, Start() connects, cleanup() takes the client down. The client
// lives in m_thread. The test thread reads its signals only through the spies on the relay, so
// spies and checks share one thread.
class TestAlarmPush : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void startAndHeartbeatLines_data();
    void startAndHeartbeatLines();
    void frames_data();
    void frames();
    void reconnects();
    void storm();

private:
    QJsonObject Push(const QJsonObject& command);
    // Call it once per row, after the token is set: it overwrites m_client, which cleanup()
    // deletes.
    void Start(const QByteArray& mac = "aa:bb:cc:dd:ee:ff");
    QStringList PushLines();

    CloudSimProcess m_sim;
    quint16 m_port = 0;
    QThread m_thread;
    // Owned by the test and null between rows; cleanup() tells by it whether Start() ran.
    CTcpConnect* m_client = nullptr;
    std::unique_ptr<PushRelay> m_relay;
    std::unique_ptr<QSignalSpy> m_payloads, m_connected, m_lost;
};

void TestAlarmPush::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The server pushes to the connections whose lines carry a token it issued.
    QVERIFY(!m_sim.issueTokens({{"token", "tk-push"}}).isEmpty());
    // An empty command changes nothing and returns the channel's state. A failed request gives
    // port 0, which the next check catches.
    m_port = quint16(Push({}).value("port").toInt());
    QVERIFY(m_port != 0);
    qRegisterMetaType<QByteArray>();
}

void TestAlarmPush::init()
{
    QVERIFY(m_sim.reset());
    // Set before Start(), because the client's first line carries the token.
    g_pToken = std::string("tk-push");
}

void TestAlarmPush::cleanup()
{
    if (m_client) {
        // The socket is closed on the client's own thread, and the blocking call returns only when
        // that is done. It needs a running event loop there, otherwise it would wait forever;
        // Start() starts the thread before its first check can fail.
        QMetaObject::invokeMethod(m_client, "CloseSocket", Qt::BlockingQueuedConnection);
        m_thread.quit();
        QVERIFY(m_thread.wait(3000));
        // Deleting from the test thread is allowed only now that the client's thread has ended.
        delete m_client;
        m_client = nullptr;
    }
    m_payloads.reset();
    m_connected.reset();
    m_lost.reset();
    m_relay.reset();
    // Lifts a refusal that reconnects() may have left behind when it failed midway; otherwise the
    // next row could not connect.
    Push({{"drop", 0}});
}

void TestAlarmPush::cleanupTestCase()
{
    QVERIFY(m_sim.stop());
}

QJsonObject TestAlarmPush::Push(const QJsonObject& command)
{
    const CloudSimProcess::Reply r = m_sim.post("/__admin/push", QJsonDocument(command).toJson(QJsonDocument::Compact));
    // A reply without a "data" object gives an empty one, so callers read 0 for each number and
    // their polling goes on.
    return r.json().value("data").toObject();
}

void TestAlarmPush::Start(const QByteArray& mac)
{
    m_client = new CTcpConnect(0, QStringLiteral("127.0.0.1"), m_port);
    m_client->setMac(mac);
    m_client->setRetryLimits(100, 400);
    m_relay.reset(new PushRelay);
    // Queued, so the relay's signals are emitted from the test thread's event loop. The spies
    // therefore fill only while the test waits in QTRY_* or qWait.
    connect(m_client, &CTcpConnect::sigAiMsg, m_relay.get(), &PushRelay::aiMsg, Qt::QueuedConnection);
    connect(m_client, &CTcpConnect::sigConnected, m_relay.get(), &PushRelay::connected, Qt::QueuedConnection);
    connect(m_client, &CTcpConnect::sigDisconnected, m_relay.get(), &PushRelay::disconnected, Qt::QueuedConnection);
    m_payloads.reset(new QSignalSpy(m_relay.get(), &PushRelay::aiMsg));
    m_connected.reset(new QSignalSpy(m_relay.get(), &PushRelay::connected));
    m_lost.reset(new QSignalSpy(m_relay.get(), &PushRelay::disconnected));
    // The move comes after the setters and connections, so nothing is configured while the
    // client's thread is already using the object.
    m_client->moveToThread(&m_thread);
    m_thread.start();
    // Connecting begins only here, with the spies in place, so the first sigConnected is counted.
    emit m_client->StartTcpConnect();
    QTRY_COMPARE(m_connected->count(), 1);
    // The two ends notice a connection at different moments, so the server's count is awaited too.
    // It counts connections apart from signed-in clients: the row with the empty token waits for
    // the connection alone.
    QTRY_COMPARE(Push({}).value("connections").toInt(), 1);
    // Signed in with the token of its first line.
    if (!g_pToken.get().empty())
        QTRY_COMPARE(Push({}).value("clients").toInt(), 1);
}

QStringList TestAlarmPush::PushLines()
{
    // The simulator logs pushed lines among its other requests; the path picks them out, in the
    // order of the log and without their line ends.
    QStringList lines;
    for (const QJsonValue& v : m_sim.requests())
        if (v.toObject().value("path").toString() == "/push")
            lines << v.toObject().value("body").toString();
    return lines;
}

void TestAlarmPush::startAndHeartbeatLines_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("mac");
    QTest::addColumn<QString>("line");
    // Token, address and the fixed tail follow each other without a separator, so an empty token
    // or address simply vanishes from the line.
    QTest::newRow("token and address") << QByteArray("tk-push") << QByteArray("aa:bb:cc:dd:ee:ff")
                                       << "START,tk-pushaa:bb:cc:dd:ee:fftest,10005";
    QTest::newRow("empty token") << QByteArray() << QByteArray("aa:bb:cc:dd:ee:ff")
                                 << "START,aa:bb:cc:dd:ee:fftest,10005";
    QTest::newRow("no address") << QByteArray("tk-push") << QByteArray() << "START,tk-pushtest,10005";
}

void TestAlarmPush::startAndHeartbeatLines()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, mac);
    g_pToken = token.toStdString();
    Start(mac);
    QTRY_COMPARE(PushLines().size(), 1);
    QTEST(PushLines().at(0), "line");
    // SendHeartbeat runs on the client's thread and this call does not wait for it, hence the
    // polling for a second line.
    QMetaObject::invokeMethod(m_client, [this] { m_client->SendHeartbeat(); });
    QTRY_COMPARE(PushLines().size(), 2);
    QVERIFY(PushLines().at(1).startsWith("HEARTBEAT,"));
}

void TestAlarmPush::frames_data()
{
    QTest::addColumn<QStringList>("segments"); // base64 of each write of the server
    QTest::addColumn<int>("fill");             // bytes "x" before the first segment
    QTest::addColumn<QStringList>("payloads");
    QTest::addColumn<bool>("reconnects");
    // Base64 lets a row carry bytes that are not valid text, such as ff fe, through the JSON
    // command.
    const auto b = [](const QByteArray& s) { return QString::fromLatin1(s.toBase64()); };
    QTest::newRow("no comma") << QStringList{b("AIMSG\n")} << 0 << QStringList() << false;
    QTest::newRow("empty payload") << QStringList{b("AIMSG,\n")} << 0 << QStringList{""} << false;
    QTest::newRow("empty command") << QStringList{b(",x\n")} << 0 << QStringList() << false;
    QTest::newRow("a,b") << QStringList{b("AIMSG,a,b\n")} << 0 << QStringList{"a,b"} << false;
    QTest::newRow("other commands") << QStringList{b("HEARTBEAT,ok\nSTART,ok\n")} << 0 << QStringList() << false;
    QTest::newRow("two in one segment") << QStringList{b("AIMSG,x\nAIMSG,y\n")} << 0 << QStringList{"x", "y"} << false;
    // The pieces join to "AIMSG,abc" and a CR LF; the payload must lose the CR as well.
    QTest::newRow("one over three segments") << QStringList{b("AIM"), b("SG,ab"), b("c\r\n")} << 0
                                             << QStringList{"abc"} << false;
    // The line that is not valid UTF-8 is dropped alone; the next one, six bytes for two
    // characters, still arrives.
    QTest::newRow("bad UTF-8") << QStringList{b("AIMSG,\xff\xfe\n"), b("AIMSG,\xe5\x91\x8a\xe8\xad\xa6\n")} << 0
                               << QStringList{"告警"} << false;
    // The 71680 fill bytes have no line feed, so "AIMSG,late" becomes the end of the same overlong
    // line and goes with it.
    QTest::newRow("70 KiB line dropped, connection kept") << QStringList{b("AIMSG,late\n")} << 70 * 1024
                                                          << QStringList() << false;
    // Here the client gives up the connection instead of buffering on, then connects again.
    QTest::newRow("2 MiB without a line feed") << QStringList() << 2 * 1024 * 1024 << QStringList() << true;
}

void TestAlarmPush::frames()
{
    QFETCH(QStringList, segments);
    QFETCH(int, fill);
    QFETCH(QStringList, payloads);
    QFETCH(bool, reconnects);
    Start();
    if (fill)
        Push({{"fill", fill}});
    for (const QString& s : segments) {
        Push({{"rawBase64", s}});
        QTest::qWait(30); // separate writes
    }
    if (reconnects) {
        // One loss, a second connect and a second START line: the client signs in anew on the new
        // connection.
        QTRY_COMPARE(m_lost->count(), 1);
        QTRY_COMPARE(m_connected->count(), 2);
        QTRY_COMPARE(PushLines().filter(QRegularExpression("^START,")).size(), 2);
    }
    // A sentinel line ends the row: all before it has been handled.
    QTRY_COMPARE(Push({}).value("clients").toInt(), 1);
    Push({{"raw", "AIMSG,end\n"}});
    QTRY_VERIFY(!m_payloads->isEmpty() && m_payloads->last().at(0).toByteArray() == "end");
    QStringList got;
    // Leaves out the sentinel, so a row without payloads compares with an empty list.
    for (int i = 0; i < m_payloads->size() - 1; ++i)
        got << QString::fromUtf8(m_payloads->at(i).at(0).toByteArray());
    QCOMPARE(got, payloads);
    if (!reconnects)
        QCOMPARE(m_lost->count(), 0);
}

void TestAlarmPush::reconnects()
{
    Start();
    // Dropped, then refused until the test lets it in again: the client keeps
    // trying and gets back.
    Push({{"drop", 600000}});
    QTRY_VERIFY(m_lost->count() >= 1);
    // Refused attempts end at once (the server takes and drops them); once
    // the refusal is over the client is in again.
    QTRY_VERIFY_WITH_TIMEOUT(m_lost->count() >= 3, 10000);
    Push({{"drop", 0}});
    // The client may be pausing between two attempts when the refusal ends, hence the longer wait.
    QTRY_COMPARE_WITH_TIMEOUT(Push({}).value("clients").toInt(), 1, 10000);
    // How many attempts were refused depends on timing, so the later check compares with this
    // count and not with a fixed number.
    const int lost = m_lost->count();
    Push({{"raw", "AIMSG,back\n"}});
    QTRY_COMPARE(m_payloads->size(), 1);
    QCOMPARE(m_payloads->at(0).at(0).toByteArray(), QByteArray("back"));
    QCOMPARE(m_lost->count(), lost);
}

void TestAlarmPush::storm()
{
    Start();
    const QJsonObject sent = Push({{"alarms", 1000}, {"periodMs", 10}});
    const QJsonArray ids = sent.value("ids").toArray();
    // Checked first, because the loop at the end indexes both lists up to 999.
    QCOMPARE(ids.size(), 1000);
    // At one alarm every 10 ms the storm lasts about 10 s, so the default wait would be too short.
    QTRY_COMPARE_WITH_TIMEOUT(m_payloads->size(), 1000, 25000);
    // Both sides read the ids as double, so rounding cannot make them differ. Comparing by
    // position catches a swapped, lost or doubled alarm, which the count alone would not.
    QList<double> got;
    for (const QList<QVariant>& args : *m_payloads)
        got << QJsonDocument::fromJson(args.at(0).toByteArray()).object().value("id").toDouble();
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(got.at(i), ids.at(i).toDouble());
}

QTEST_GUILESS_MAIN(TestAlarmPush)
#include "tst_alarm_push.moc"
