// Pushed alarms and notices through the simulator's push socket: the alarm
// card's time, 2043 only to a host with a window, the notices that end the
// session, and a pressed alarm of this company and of another one; the
// addresses web windows may load and where the session token goes.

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
#include <QRegularExpression>
#include <QTimer>
#include "testskip.h"

using namespace mfwin;

namespace {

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
    void simulatorPushReachesTheHost();
    void notices_data();
    void notices();
    void pressedAlarmOfThisCompany();
    void pressedAlarmOfAnotherCompany();
    void pressedAlarmBeforeTheHostsWindow_data();
    void pressedAlarmBeforeTheHostsWindow();
    void webAppAddress_data();
    void webAppAddress();
    void bannerAddress_data();
    void bannerAddress();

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
    return waitForPushSocket(m_sim);
}

// Two alarms 3 s apart: the card stays until 5 s after the second; the host
// hears of each one only once it has a window.
void TestMfAlarms::cardStaysFiveSecondsAfterTheLast()
{
    QVERIFY(openWindow());
    const qint64 host = m_win->pidOf(1);
    CPushedMsgWnd *card = m_win->frame->pushedMsgWnd();
    QVERIFY(!card->isVisible());
    QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(101, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible());
    QTRY_COMPARE(countLines(recordLines("host", host), "msg 2043"), 1);
    QTest::qWait(3000);
    QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(102, 20001)) >= 1);
    QTRY_COMPARE(card->msgInfo().id, qint64(102));
    QElapsedTimer second;
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(!card->isVisible(), 8000);
    QVERIFY2(second.elapsed() >= 4500, qPrintable(QString::number(second.elapsed())));
    QCOMPARE(countLines(recordLines("host", host), "msg 2043"), 2);
    QCOMPARE(m_win->frame->alarmSound()->playCount(), 2);

    // A host without a window hears nothing.
    SendMessage(HWND(m_win->frame->winId()), WM_MODULE_STARTED, 1, -1);
    QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(103, 20001)) >= 1);
    QTRY_COMPARE(card->msgInfo().id, qint64(103));
    QTest::qWait(300);
    QCOMPARE(countLines(recordLines("host", host), "msg 2043"), 2);
}

// The service's alarm push (the one its alarm list keeps) comes through the
// launcher's push socket: the card shows it and the host hears of it.
void TestMfAlarms::simulatorPushReachesTheHost()
{
    QVERIFY(openWindow());
    const qint64 host = m_win->pidOf(1);
    const QJsonObject reply = m_sim.post("/__admin/push", R"({"alarms":1})").json().value("data").toObject();
    QVERIFY(reply.value("launchers").toInt() >= 1); // an earlier window's socket may still be closing
    const qint64 id = qint64(reply.value("ids").toArray().first().toDouble());
    QVERIFY(id > 0);
    QTRY_COMPARE(m_win->frame->pushedMsgWnd()->msgInfo().id, id);
    QCOMPARE(m_win->frame->pushedMsgWnd()->msgInfo().companyId, 20001);
    QTRY_COMPARE(countLines(recordLines("host", host), "msg 2043"), 1);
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
    QVERIFY(m_sim.wsSend("/ws/10003/", pushFrame(type, {{"companyId", 20001}, {"pushContent", content},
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

// Pressed while the host is not running, or started but without a window
// yet: the banner layer goes, the host's tab opens, and the alarm reaches the
// host (on its command line, or with 2071 once its window is embedded).
void TestMfAlarms::pressedAlarmBeforeTheHostsWindow_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("host not running") << false;
    QTest::newRow("host started, window not yet reported") << true;
}

void TestMfAlarms::pressedAlarmBeforeTheHostsWindow()
{
    QFETCH(bool, running);
    QVERIFY(openWindow());
    QTRY_VERIFY_WITH_TIMEOUT(m_win->frame->corpWnd()->getCorpList().size() == 2, 10000);
    const qint64 oldHost = m_win->pidOf(1);
    m_win->frame->clsOneTabBefInstall(1, -1);
    QVERIFY(!m_win->frame->startedApps().contains(1));
    if (running) {
        // The next host reports its window only after the press.
        qputenv("STUBAPP_DELAY_MS", "1500");
        m_win->frame->PreLoadModuleFunc(m_win->tile(1)->getAppInfo());
        qunsetenv("STUBAPP_DELAY_MS");
        QVERIFY(m_win->pidOf(1) > 0);
        QCOMPARE(m_win->frame->startedApps().value(1).wid, qint64(0));
    }
    m_win->frame->slot_getBannerLst(
        R"({"code":"200","data":[{"id":1,"bannerName":"b","redirectUrl":"https://banner.example.test/"}]})");
    QVERIFY(m_win->frame->bigBannerWnd());
    m_win->frame->showMinimized();
    QSignalSpy embedded(m_win->frame.get(), &MainFrame::sigAppEmbedded);
    const qint64 id = running ? 6262 : 5151;
    m_win->frame->slot_PushedMsgPressed(id, 20001);
    QVERIFY(!m_win->frame->isMinimized());
    QVERIFY(!m_win->frame->bigBannerWnd());
    QTRY_VERIFY_WITH_TIMEOUT(m_win->pidOf(1) > 0 && m_win->pidOf(1) != oldHost, 15000);
    const qint64 host = m_win->pidOf(1);
    QVERIFY(embedded.count() == 1 || embedded.wait(15000));
    QCOMPARE(embedded.first().at(0).toInt(), 1);
    QCOMPARE(m_win->frame->pendingPushedMsgId(), qint64(-1));
    const QString pressed = QStringLiteral("msg 2071 %1 0").arg(id);
    if (running) {
        QTRY_VERIFY(recordLines("host", host).contains(pressed));
        const QStringList lines = recordLines("host", host);
        QVERIFY(lines.indexOf(QRegularExpression("^reported ")) < lines.indexOf(pressed));
        QCOMPARE(lines.count(pressed), 1);
    } else {
        QTRY_VERIFY(recordLines("host", host).contains(QStringLiteral("arg MsgId=%1").arg(id)));
        QTest::qWait(300);
        QVERIFY(!recordLines("host", host).contains(pressed));
    }
}

void TestMfAlarms::webAppAddress_data()
{
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("address"); // empty: refused

    const QString api = "https://api.example.test";
    QTest::newRow("own host") << api << "4" << api + "/app" << api + "/app?token=t%20k&from=pc";
    QTest::newRow("own host with a query") << api << "4" << api + "/app?x=1" << api + "/app?x=1&token=t%20k&from=pc";
    QTest::newRow("web only: the redirect")
        << api << "1,2" << "https://web.example.test/p"
        << api + "/workbench/appredirect?token=t%20k&from=pc&redirectUrl=https%3A%2F%2Fweb.example.test%2Fp";
    QTest::newRow("foreign https: no token") << api << "4" << "https://web.example.test/p"
                                             << "https://web.example.test/p";
    QTest::newRow("own name, other port: no token") << api << "4" << "https://api.example.test:8443/p"
                                                    << "https://api.example.test:8443/p";
    QTest::newRow("own name over http") << api << "4" << "http://api.example.test/p" << "";
    QTest::newRow("foreign http") << api << "4" << "http://web.example.test/p" << "";
    QTest::newRow("loopback http: no token") << api << "4" << "http://127.0.0.1:9/p" << "http://127.0.0.1:9/p";
    QTest::newRow("loopback service") << "http://127.0.0.1:8080" << "4" << "http://127.0.0.1:8080/p"
                                      << "http://127.0.0.1:8080/p?token=t%20k&from=pc";
    QTest::newRow("file") << api << "4" << "file:///etc/passwd" << "";
    QTest::newRow("script") << api << "4" << "javascript:alert(1)" << "";
}

// The token goes only to the service's own host, and only where it was
// asked for in the clear is nothing loaded.
void TestMfAlarms::webAppAddress()
{
    QFETCH(QString, api);
    QFETCH(QString, kinds);
    QFETCH(QString, route);
    QFETCH(QString, address);
    AppInfo app;
    app.appId = 2001;
    app.supportClientType = kinds;
    app.routeUrl = route;
    QCOMPARE(MainFrame::webAppAddress(app, api, "t k"), address);
}

void TestMfAlarms::bannerAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://banner.example.test/a?b=1" << true;
    QTest::newRow("loopback http") << "http://127.0.0.1:9/banner" << true;
    QTest::newRow("foreign http") << "http://banner.example.test/a" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(document.cookie)" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("https without a host") << "https:///a" << false;
}

// A refused banner address opens no web window.
void TestMfAlarms::bannerAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(MainFrame::isAllowedWebAddress(address), allowed);
    if (allowed)
        return;
    MainFrame frame;
    frame.OpenBannerBrowseTab(address);
    QVERIFY(frame.webWindows().isEmpty());
}

QTEST_MAIN(TestMfAlarms)
#include "tst_mf_alarms.moc"
