// Pushed alarms and notices through the simulator's push socket: the alarm
// card's time, 2043 only to a host with a window, the notices that end the
// session, and a pressed alarm of this company and of another one.

#include "mainframetestsupport.h"

#include "alarmsound.h"
#include "corpwnd.h"
#include "modaltipwnd.h"
#include "pushedmsgwnd.h"
#include "windowmessages.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include "testskip.h"

using namespace mfwin;

namespace {

QString frame(int msgType, const QJsonObject &inner)
{
    const QJsonObject eps{
        {"alert", QJsonArray{QJsonObject{{"body", QString::fromUtf8(QJsonDocument(inner).toJson())}}}}};
    const QJsonObject outer{{"msgType", msgType},
                            {"body", QString::fromUtf8(QJsonDocument(QJsonObject{{"eps", eps}}).toJson())}};
    return QString::fromUtf8(QJsonDocument(outer).toJson());
}

QString alarm(qint64 id, int companyId)
{
    return frame(10005, {{"id", QString::number(id)}, {"alarmType", "移动侦测"}, {"deviceSerial", "F31640037"},
                         {"companyId", companyId}});
}

class CountingSound : public IAlarmSound
{
public:
    void setFile(const QString &) override {}
    void setVolume(int) override {}
    bool isStopped() const override { return true; }
    void stop() override {}
    void play() override { ++plays; }
    int playCount() const override { return plays; }
    int plays = 0;
};

} // namespace

class TestMfAlarms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cardStaysFiveSecondsAfterTheLast();
    void notices_data();
    void notices();
    void pressedAlarmOfThisCompany();
    void pressedAlarmOfAnotherCompany();

private:
    bool openWindow();
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfAlarms::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
}

void TestMfAlarms::cleanup()
{
    m_win.reset();
}

bool TestMfAlarms::openWindow()
{
    signIn();
    m_win.reset(new Window);
    if (!m_win->open())
        return false;
    m_win->frame->setAlarmSound(new CountingSound);
    // The push socket is open.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (m_sim.post("/__admin/launcher/push", "{}").json().value("data").toObject().value("open").toInt() > 0)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Two alarms 3 s apart: the card stays until 5 s after the second; the host
// hears of each one only once it has a window.
void TestMfAlarms::cardStaysFiveSecondsAfterTheLast()
{
    QVERIFY(openWindow());
    const qint64 host = m_win->pidOf(1);
    CPushedMsgWnd *card = m_win->frame->pushedMsgWnd();
    QVERIFY(!card->isVisible());
    QVERIFY(m_sim.wsSend("/ws/10003/", alarm(101, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible());
    QTRY_COMPARE(countLines(recordLines("host", host), "msg 2043"), 1);
    QTest::qWait(3000);
    QVERIFY(m_sim.wsSend("/ws/10003/", alarm(102, 20001)) >= 1);
    QTRY_COMPARE(card->msgInfo().id, qint64(102));
    QElapsedTimer second;
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(!card->isVisible(), 8000);
    QVERIFY2(second.elapsed() >= 4500, qPrintable(QString::number(second.elapsed())));
    QCOMPARE(countLines(recordLines("host", host), "msg 2043"), 2);
    QCOMPARE(m_win->frame->alarmSound()->playCount(), 2);

    // A host without a window hears nothing.
    SendMessage(HWND(m_win->frame->winId()), WM_MODULE_STARTED, 1, -1);
    QVERIFY(m_sim.wsSend("/ws/10003/", alarm(103, 20001)) >= 1);
    QTRY_COMPARE(card->msgInfo().id, qint64(103));
    QTest::qWait(300);
    QCOMPARE(countLines(recordLines("host", host), "msg 2043"), 2);
}

void TestMfAlarms::notices_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("ends");
    QTest::newRow("20001") << 20001 << "在别处登录" << true;
    QTest::newRow("20004") << 20004 << "在别处登录" << true;
    QTest::newRow("20002, this token") << 20002 << "tok-a" << true;
    QTest::newRow("20003") << 20003 << "别的通知" << false;
}

void TestMfAlarms::notices()
{
    QFETCH(int, type);
    QFETCH(QString, content);
    QFETCH(bool, ends);
    QVERIFY(openWindow());
    QVERIFY(m_sim.wsSend("/ws/10003/", frame(type, {{"companyId", 20001}, {"pushContent", content},
                                                     {"pushTitle", "标题"}})) >= 1);
    if (ends) {
        QTRY_COMPARE_WITH_TIMEOUT(m_win->restarts, 1, 5000);
    } else {
        QTest::qWait(800);
        QCOMPARE(m_win->restarts, 0);
    }
}

// Pressed in the card, an alarm of the current company goes to the host (2071).
void TestMfAlarms::pressedAlarmOfThisCompany()
{
    QVERIFY(openWindow());
    QTRY_VERIFY_WITH_TIMEOUT(m_win->frame->corpWnd()->getCorpList().size() == 2, 10000);
    const qint64 host = m_win->pidOf(1);
    QSignalSpy embedded(m_win->frame.get(), &MainFrame::sigAppEmbedded);
    m_win->frame->slot_PushedMsgPressed(4242, 20001);
    // The preloaded host's tab opens through its tile.
    QVERIFY(embedded.count() == 1 || embedded.wait(10000));
    QTRY_VERIFY(recordLines("host", host).contains("msg 2071 4242 0"));
}

// An alarm of another company asks first; "切换企业" switches, and the new
// host is preloaded with the alarm and its tab comes forward.
void TestMfAlarms::pressedAlarmOfAnotherCompany()
{
    QVERIFY(openWindow());
    QTRY_VERIFY_WITH_TIMEOUT(m_win->frame->corpWnd()->getCorpList().size() == 2, 10000);
    const qint64 oldHost = m_win->pidOf(1);
    QTimer::singleShot(300, [] {
        if (auto *ask = qobject_cast<CModalTipWnd *>(QApplication::activeModalWidget()))
            ask->OnOkBtnClicked();
    });
    QSignalSpy embedded(m_win->frame.get(), &MainFrame::sigAppEmbedded);
    m_win->frame->slot_PushedMsgPressed(777, 20002);
    QTRY_VERIFY_WITH_TIMEOUT(m_win->pidOf(1) > 0 && m_win->pidOf(1) != oldHost, 15000);
    const qint64 newHost = m_win->pidOf(1);
    QTRY_VERIFY(recordLines("host", newHost).contains("arg MsgId=777"));
    QCOMPARE(m_win->frame->pendingPushedMsgId(), qint64(-1));
    QVERIFY(embedded.wait(15000) || embedded.count() == 1);
}

QTEST_MAIN(TestMfAlarms)
#include "tst_mf_alarms.moc"
