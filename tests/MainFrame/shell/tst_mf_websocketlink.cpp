// The push web socket against the simulator, with short intervals: its
// address, the heartbeat, reconnection after a drop, stop, the frames, and a
// message over the size limit.

#include "appcentrerecords.h"
#include "cloudsimprocess.h"
#include "globalparam.h"
#include "httpclient.h"
#include "mftestsupport.h"
#include "websocketlink.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// The drop test depends on the ratio of these two: it watches for 2 * 100 + 600 / 2 = 500 ms after
// the drop, which must end before the reconnection at 600 ms.
const int kHeartMs = 100;
const int kReconnectMs = 600;
// Holds characters that must be escaped in a path: it becomes tok%20ws%2B1%2F%C3%A9. Left raw, its
// slash would start another path segment.
const QString kToken = QStringLiteral("tok ws+1/é");

// A frame as the push service wraps a message.
QString frame(const QJsonValue &msgType, const QJsonValue &eps)
{
    // The body is JSON serialised to text, not a nested object, so the receiver has to parse
    // twice.
    QJsonObject outer{{"body", QString::fromUtf8(QJsonDocument(QJsonObject{{"eps", eps}}).toJson())}};
    // An undefined msgType leaves the key out altogether, which is how the row without a type is
    // made.
    if (!msgType.isUndefined())
        outer.insert("msgType", msgType);
    return QString::fromUtf8(QJsonDocument(outer).toJson());
}

// Gives the eps value: an alert array with one entry, whose body is JSON text once more. Inside
// frame() the inner object therefore sits three parses deep.
QJsonValue alert(const QJsonObject &inner)
{
    return QJsonObject{{"alert", QJsonArray{QJsonObject{{"body", QString::fromUtf8(QJsonDocument(inner).toJson())}}}}};
}

QJsonObject notice(const QString &content)
{
    return QJsonObject{{"companyId", 20001}, {"pushContent", content}, {"pushTitle", "t"}};
}

} // namespace

// One simulator serves the whole class, while init() and cleanup() give each data row a new link.
// What the link did is read from the simulator's side: its request log for heartbeats and paths,
// and its push reply for the sockets open and accepted.
class TestWebSocketLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pushAddress_data();
    void pushAddress();
    void beatOnlyWhileConnectedAndReconnect();
    void stopCancelsPendingReconnect();
    void frames_data();
    void frames();
    void oversizedMessageClosesAndReconnects();

private:
    int beats();
    QJsonObject push(bool close);
    void connectLink();

    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    std::unique_ptr<CWebSocketLink> m_link;
};

// A running total from the simulator's log, so tests compare it with an earlier reading instead of
// expecting an exact number.
int TestWebSocketLink::beats()
{
    int n = 0;
    for (const QJsonValue &entry : m_sim.requests()) {
        const QJsonObject e = entry.toObject();
        if (e.value("method").toString() == "WS" && e.value("body").toString() == "Beat")
            ++n;
    }
    return n;
}

// With close true the service drops its sockets; with false the call serves as a query for the
// open and accepted counts.
QJsonObject TestWebSocketLink::push(bool close)
{
    const CloudSimProcess::Reply reply = m_sim.post("/__admin/launcher/push",
                                                    QJsonDocument(QJsonObject{{"close", close}}).toJson());
    return reply.json().value("data").toObject();
}

void TestWebSocketLink::connectLink()
{
    m_link->ConnectWebSocket();
    // The macro repeats the query and runs the event loop between tries, which the link needs to
    // complete its connection. Exactly 1 also rules out a socket left over from the test before.
    QTRY_COMPARE(push(false).value("open").toInt(), 1);
}

// The simulator has to run before the configuration is written, since its address goes into it,
// and the token must be issued before a link connects with it.
void TestWebSocketLink::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    registerAppCentreRecordTypes();
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The launcher's token, issued as a sign-in would: the push socket takes no other.
    QVERIFY(!m_sim.issueTokens({{"token", kToken}}).isEmpty());
    mftest::writeConfig({{"Login/ServUrl", m_sim.httpUrl().toString()}});
    CHttpClient::getInstance();
    // The link takes the token for its address from here, and the token notice rows compare
    // against the same value.
    CGlobalParam::g_TokenInfo.strToken = kToken;
}

void TestWebSocketLink::init()
{
    // A trailing slash on the base must not double the path's slash.
    mftest::writeConfig({{"Login/ServUrl", m_sim.httpUrl().toString()}, {"Login/WsUrl", m_sim.wsUrl().toString() + "/"}});
    m_link.reset(new CWebSocketLink);
    m_link->setIntervals(kHeartMs, 2000, kReconnectMs);
    QVERIFY(m_sim.reset());
}

// The link is stopped first, so that it does not take the closing of its socket for a loss and
// reconnect. The final push then clears what the service still holds open.
void TestWebSocketLink::cleanup()
{
    m_link->StopWebSocket();
    m_link.reset();
    push(true);
}

// Qt Test calls this after initTestCase(), so the simulator's host and port are already known.
void TestWebSocketLink::pushAddress_data()
{
    QTest::addColumn<QString>("wsUrl"); // empty: not in Config.ini
    QTest::addColumn<QString>("address");
    const QString path = "/ws/10003/" + QString::fromLatin1(QUrl::toPercentEncoding(kToken));
    const QString apiHost = m_sim.httpUrl().host() + ":" + QString::number(m_sim.httpUrl().port());
    QTest::newRow("from the API host") << "" << "wss://" + apiHost + path;
    QTest::newRow("own base") << "ws://127.0.0.1:9001" << "ws://127.0.0.1:9001" + path;
    QTest::newRow("base with a trailing slash") << "wss://push.example.test/" << "wss://push.example.test" + path;
}

void TestWebSocketLink::pushAddress()
{
    QFETCH(QString, wsUrl);
    QFETCH(QString, address);
    // Replaces the configuration init() wrote, after the link was constructed: PushUrl() has to
    // follow the settings of the moment. No connection is opened to these addresses.
    QMap<QString, QString> config{{"Login/ServUrl", m_sim.httpUrl().toString()}};
    if (!wsUrl.isEmpty())
        config.insert("Login/WsUrl", wsUrl);
    mftest::writeConfig(config);
    QCOMPARE(m_link->PushUrl(), address);
}

void TestWebSocketLink::beatOnlyWhileConnectedAndReconnect()
{
    connectLink();
    QTRY_VERIFY(beats() >= 3);
    const QString expectedPath = "/ws/10003/" + QString::fromLatin1(QUrl::toPercentEncoding(kToken));
    for (const QJsonValue &entry : m_sim.requests()) {
        if (entry.toObject().value("method").toString() == "WS")
            QCOMPARE(entry.toObject().value("path").toString(), expectedPath);
    }

    const int accepted = push(true).value("accepted").toInt(); // the service drops the link
    // Lets beats already under way reach the log before the count is taken.
    QTest::qWait(kHeartMs * 2);
    const int afterDrop = beats();
    QTest::qWait(kReconnectMs / 2);
    // About 500 ms after the drop, still short of the reconnection at 600. A heartbeat left
    // running would have added some three beats in the last 300 ms.
    QCOMPARE(beats(), afterDrop); // waiting: no heartbeat

    // One more than at the drop: a single reconnection, not several.
    QTRY_COMPARE(push(false).value("accepted").toInt(), accepted + 1); // a new connection
    QTRY_VERIFY(beats() >= afterDrop + 2);
}

void TestWebSocketLink::stopCancelsPendingReconnect()
{
    // Longer than the class's usual 600 ms, so that the stop, 400 ms after the drop, falls well
    // inside the wait for the reconnection.
    const int reconnectMs = 2000;
    m_link->setIntervals(kHeartMs, 2000, reconnectMs);
    connectLink();
    QTRY_VERIFY(beats() >= 1);
    const int accepted = push(true).value("accepted").toInt();
    QTest::qWait(400); // the link notices the loss and schedules a reconnection
    m_link->StopWebSocket();
    // Waits past the moment the reconnection was due, with the event loop running, so a timer
    // still alive would fire and raise the accepted count.
    QTest::qWait(reconnectMs + 500);
    const QJsonObject state = push(false);
    QCOMPARE(state.value("accepted").toInt(), accepted);
    QCOMPARE(state.value("open").toInt(), 0);
}

void TestWebSocketLink::frames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alarms");
    QTest::addColumn<int>("notices");
    QTest::addColumn<int>("noticeType");

    const QJsonObject alarmBody{{"id", "1700000000123"}, {"alarmType", "移动侦测"}, {"deviceSerial", "F31640037"}};
    QTest::newRow("alarm") << frame(10005, alert(alarmBody)) << 1 << 0 << 0;
    QTest::newRow("empty alert") << frame(10005, QJsonObject{{"alert", QJsonArray()}}) << 0 << 0 << 0;
    QTest::newRow("eps as text") << frame(20001, QString("{\"alert\":[]}")) << 0 << 0 << 0;
    QTest::newRow("no msgType: a notice of type 0") << frame(QJsonValue::Undefined, alert(notice("hello"))) << 0 << 1
                                                    << 0;
    QTest::newRow("signed in elsewhere") << frame(20001, alert(notice("x"))) << 0 << 1 << 20001;
    // A 20002 notice is passed on only if its content equals the session's token; the next row
    // sends another token and expects nothing.
    QTest::newRow("token notice for this session") << frame(20002, alert(notice(kToken))) << 0 << 1 << 20002;
    QTest::newRow("token notice for another token") << frame(20002, alert(notice("other"))) << 0 << 0 << 0;
    QTest::newRow("not JSON") << QString("Beat") << 0 << 0 << 0;
}

void TestWebSocketLink::frames()
{
    QFETCH(QString, text);
    QFETCH(int, alarms);
    QFETCH(int, notices);
    QFETCH(int, noticeType);

    connectLink();
    // The spies are attached before the frame is sent, so its signals cannot be missed.
    QSignalSpy alarmSpy(m_link.get(), &CWebSocketLink::sigGetAlarmMsg);
    QSignalSpy noticeSpy(m_link.get(), &CWebSocketLink::sigGetPushedMsg);
    QCOMPARE(m_sim.wsSend("/ws/10003/", text), 1);
    // Frames arrive in order: once the marker is in, the frame before it was handled.
    const QString marker = "marker-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(m_sim.wsSend("/ws/10003/", frame(1, alert(notice(marker)))), 1);
    QTRY_VERIFY(!noticeSpy.isEmpty()
                && noticeSpy.last().at(0).value<PushedMsgInfo>().pushContent == marker);

    QCOMPARE(alarmSpy.size(), alarms);
    // The marker is itself a notice and is taken off: a frame that yields none leaves 1 - 1 = 0,
    // one that yields a notice 2 - 1 = 1.
    QCOMPARE(noticeSpy.size() - 1, notices);
    if (alarms) {
        const AlarmInfo alarm = alarmSpy.at(0).at(0).value<AlarmInfo>();
        // Sent as text and expected as a number; the value does not fit in 32 bits.
        QCOMPARE(alarm.id, Q_INT64_C(1700000000123));
        QCOMPARE(alarm.deviceSerial, QStringLiteral("F31640037"));
    }
    // The marker came second, so entry 0 belongs to the frame under test.
    if (notices)
        QCOMPARE(noticeSpy.at(0).at(0).value<PushedMsgInfo>().nMsgType, noticeType);
}

// A 2-MiB message: the link closes the socket instead of taking it, and
// comes back as after any loss; frames of a normal size pass again.
void TestWebSocketLink::oversizedMessageClosesAndReconnects()
{
    connectLink();
    const int accepted = push(false).value("accepted").toInt();
    QSignalSpy noticeSpy(m_link.get(), &CWebSocketLink::sigGetPushedMsg);
    const QString big = frame(1, alert(notice(QString(2 * 1024 * 1024, QLatin1Char('x')))));
    QCOMPARE(m_sim.wsSend("/ws/10003/", big), 1);
    // The closed state lasts only until the reconnection, about 600 ms, and the polling has to
    // catch it within that time.
    QTRY_COMPARE(push(false).value("open").toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(push(false).value("accepted").toInt(), accepted + 1, kReconnectMs + 5000);
    QTRY_COMPARE(push(false).value("open").toInt(), 1);
    QCOMPARE(m_sim.wsSend("/ws/10003/", frame(1, alert(notice("small")))), 1);
    // Exactly one notice: the big message was not delivered, neither before the close nor after
    // the reconnection.
    QTRY_COMPARE(noticeSpy.size(), 1);
    QCOMPARE(noticeSpy.at(0).at(0).value<PushedMsgInfo>().pushContent, QStringLiteral("small"));
}

QTEST_GUILESS_MAIN(TestWebSocketLink)
#include "tst_mf_websocketlink.moc"
