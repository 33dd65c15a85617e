// Ending the session: quit with a preloaded host, log out, token loss with
// one tile or several, two sign-in-elsewhere notices, and a host that does
// not answer the save message; quit and log out while the alarm card's
// picture comes over a slow link. The host is the stub application (on the X
// server: its window is real).

#include "mainframetestsupport.h"
#include "testpaths.h"
#include "guithreadhold.h"

#include "forceexit.h"
#include "modaltipwnd.h"
#include "pushedmsgwnd.h"
#include "tavlovistrea.h"
#include "threadkeeper.h"
#include "windowmessages.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QTabWidget>
#include <QTimer>
#include "testskip.h"

using namespace mfwin;

namespace {

// Presses "确定" of the next question the window asks.
void acceptNextQuestion()
{
    QTimer::singleShot(200, [] {
        if (auto *ask = qobject_cast<CModalTipWnd *>(QApplication::activeModalWidget()))
            ask->OnOkBtnClicked();
    });
}

// A list reply with the host alone, or with the conference program too.
QByteArray listReply(bool several)
{
    QByteArray apps = R"({"categoryId":1,"categoryName":"安防应用","appId":1,"appName":"视频监控应用",)"
                      R"("supportClientType":"4,2,1","ver":"3.2.1.8"})";
    if (several)
        apps += R"(,{"categoryId":1,"categoryName":"安防应用","appId":1003,"appName":"视频会议",)"
                R"("supportClientType":"4,2","ver":"1.4.0"})";
    return R"({"code":"200","msg":"ok","data":[{"categoryId":1,"categoryName":"安防应用","appDataList":[)" + apps
           + "]}]}";
}

bool gone(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return !f.exists() || !f.open(QIODevice::ReadOnly) || f.readAll().isEmpty();
}

} // namespace

class TestMfExit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void quitWithPreloadedHost();
    void logOutFreesTheLockAndRestarts();
    void tokenLoss_data();
    void tokenLoss();
    void twoSignInsElsewhereRestartOnce();
    void deafHostIsEndedInTime();
    void hostWithoutPermission_data();
    void hostWithoutPermission();
    void endingWhileTheAlarmPictureTrickles_data();
    void endingWhileTheAlarmPictureTrickles();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfExit::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    qputenv("TMPDIR", QFile::encodeName(tavloTestDir() + "/MainFrame/tst_mf_exit/tmp"));
    QDir().mkpath(tavloTestDir() + "/MainFrame/tst_mf_exit/tmp");
}

void TestMfExit::cleanup()
{
    m_win.reset();
    qunsetenv("STUBAPP_DEAF");
    signIn();
}

void TestMfExit::quitWithPreloadedHost()
{
    signIn();
    m_win.reset(new Window);
    QVERIFY(m_win->open());
    const qint64 host = m_win->pidOf(1);
    QVERIFY(!m_win->frame->appPage(1)); // preloaded only, no tab
    m_win->frame->close();
    QCOMPARE(m_win->quits, 1);
    QCOMPARE(countLines(recordLines("host", host), "msg 2025"), 1);
    QTRY_VERIFY(gone(host));
    QVERIFY(m_win->frame->startedApps().isEmpty());
}

void TestMfExit::logOutFreesTheLockAndRestarts()
{
    signIn();
    m_win.reset(new Window);
    QVERIFY(m_win->open());
    QVERIFY(!m_win->frame->ifAlreadyRunning());
    QLockFile other(QDir::tempPath() + "/QvClientMainFrame.lock");
    QVERIFY(!other.tryLock(0));
    const qint64 host = m_win->pidOf(1);

    bool lockFreeAtRestart = false;
    m_win->frame->setRestartHook([&] {
        ++m_win->restarts;
        lockFreeAtRestart = other.tryLock(0);
    });
    acceptNextQuestion();
    m_win->frame->OnLogOutSlot();
    QCOMPARE(m_win->restarts, 1);
    QVERIFY(lockFreeAtRestart);
    QCOMPARE(countLines(recordLines("host", host), "msg 2025"), 1);
    QTRY_VERIFY(gone(host));
}

void TestMfExit::tokenLoss_data()
{
    QTest::addColumn<bool>("several");
    QTest::newRow("one tile: back to sign-in") << false;
    QTest::newRow("several tiles: the host closes") << true;
}

// 2059 from the host: with the host as the only tile the launcher goes back
// to sign-in; with more tiles only the host's tab closes.
void TestMfExit::tokenLoss()
{
    QFETCH(bool, several);
    signIn(2); // no management tiles
    m_win.reset(new Window);
    QVERIFY(m_win->open());
    m_win->frame->OnGetAppListSlot(listReply(several));
    QCOMPARE(m_win->frame->appItems().size(), several ? 2 : 1);
    QSignalSpy embedded(m_win->frame.get(), &MainFrame::sigAppEmbedded);
    m_win->tile(1)->TriggerOpen();
    QVERIFY(embedded.count() == 1 || embedded.wait(10000));
    const qint64 host = m_win->pidOf(1);

    SendMessage(HWND(m_win->frame->winId()), WM_ACESSTOKEN_LOSS_RELD, 0, 0);
    if (several) {
        QTRY_VERIFY(!m_win->frame->startedApps().contains(1));
        QTest::qWait(600);
        QCOMPARE(m_win->restarts, 0);
        QVERIFY(m_win->frame->isVisible());
        QCOMPARE(m_win->frame->findChild<QTabWidget *>("appTabWidget")->count(), 1);
    } else {
        QTRY_COMPARE(m_win->restarts, 1);
        QVERIFY(!m_win->frame->isVisible());
    }
    QCOMPARE(countLines(recordLines("host", host), "msg 2025"), 1);
    QTRY_VERIFY(gone(host));
}

void TestMfExit::twoSignInsElsewhereRestartOnce()
{
    signIn();
    m_win.reset(new Window);
    QVERIFY(m_win->open());
    int notices = 0;
    QTimer::singleShot(100, [&] {
        // The second notice arrives while the first one is up.
        ++notices;
        m_win->frame->slot_anotherLogin("second");
    });
    ++notices;
    m_win->frame->slot_anotherLogin("first");
    QTest::qWait(500);
    QCOMPARE(notices, 2);
    QCOMPARE(m_win->restarts, 1);
}

// A host deaf to the save message holds the ending no longer than the save wait.
void TestMfExit::deafHostIsEndedInTime()
{
    signIn();
    qputenv("STUBAPP_DEAF", "1");
    m_win.reset(new Window);
    QVERIFY(m_win->open());
    m_win->frame->setSaveWaitMs(1500);
    const qint64 host = m_win->pidOf(1);
    QElapsedTimer clock;
    clock.start();
    m_win->frame->close();
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_win->quits, 1);
    QTRY_VERIFY(gone(host));
}

void TestMfExit::hostWithoutPermission_data()
{
    QTest::addColumn<bool>("several");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("restarts");
    QTest::newRow("the host alone, besides the management tiles")
        << false << "操作无权限，5秒后系统退出，回到登录界面" << 1;
    QTest::newRow("the host and another application") << true << "操作无权限，5秒后应用退出，回到工作台" << 0;
}

// An administrator's host tile clicked again once the permission is gone:
// the notice says what then happens.
void TestMfExit::hostWithoutPermission()
{
    QFETCH(bool, several);
    QFETCH(QString, text);
    QFETCH(int, restarts);
    signIn(1);
    m_win.reset(new Window);
    QVERIFY(m_win->open());
    m_win->frame->OnGetAppListSlot(listReply(several));
    QCOMPARE(m_win->frame->appItems().size(), several ? 5 : 4);
    QVERIFY(m_win->frame->startedApps().contains(1));
    QString shown;
    QTimer::singleShot(100, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *notice = qobject_cast<ForceExit *>(w))
                if (notice->isVisible())
                    shown = notice->text();
    });
    CGlobalParam::g_MonitorPermittion.clear();
    m_win->frame->AppCheckedClickedSlot(m_win->tile(1)->getAppInfo(), 0);
    QCOMPARE(shown, text);
    QCOMPARE(m_win->restarts, restarts);
}

void TestMfExit::endingWhileTheAlarmPictureTrickles_data()
{
    QTest::addColumn<bool>("logOut");
    QTest::newRow("quit") << false;
    QTest::newRow("log out") << true;
}

// An encrypted alarm's picture served at 1.4 KB/s: quit and log out hide the
// window and drop the card at once after "确定" (they waited for the whole
// picture), and the card's thread ends on its own once the picture is in.
void TestMfExit::endingWhileTheAlarmPictureTrickles()
{
    QFETCH(bool, logOut);
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 120000); // the row before
    signIn(2); // no host started
    qputenv("VISTREA_SERVER", m_sim.httpUrl().toString().toUtf8());
    QCOMPARE(LoadVistreaLibrary(QFile::encodeName(tavloBinDir() + "/vistreasdk/libvistrea.so").constData()), 0);
    m_win.reset(new Window);
    QVERIFY(m_win->open(false));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_sim.post("/__admin/launcher/push", "{}").json().value("data").toObject().value("open").toInt() > 0, 10000);
    auto pictures = [this] {
        int n = 0;
        for (const QJsonValue &entry : m_sim.requests())
            n += entry.toObject().value("path").toString().startsWith("/vistrea/v1/picture") ? 1 : 0;
        return n;
    };
    QVERIFY(m_sim.fail({{"path", "/vistrea/v1/picture"}, {"bytesPerSecond", 1400}, {"times", 1}}));
    const int before = pictures();
    QCOMPARE(m_sim.post("/__admin/appcentre/alarm", R"({"encrypted":true})").status, 200);
    CPushedMsgWnd *card = m_win->frame->pushedMsgWnd();
    QVERIFY(card);
    QTRY_VERIFY_WITH_TIMEOUT(card->isJobRunning() && pictures() > before, 15000);

    // The card goes without waiting for its picture, the window already
    // hidden: when it goes, its thread is still fetching the picture (whose
    // rest takes some 15 s to come), and so it is when the ending is done.
    // Told by the picture's thread, not by a time, the check holds however
    // slow the machine.
    GuiThreadHold held;
    qint64 cardGoneMs = -1;
    bool cardGone = false;
    int fetchingAtCardGone = -1;
    bool hiddenFirst = false;
    connect(card, &QObject::destroyed, this, [&] {
        cardGone = true;
        cardGoneMs = held.elapsedMs();
        fetchingAtCardGone = CThreadKeeper::count();
        hiddenFirst = !m_win->frame->isVisible();
    });
    if (logOut) {
        QTimer::singleShot(200, [&held] {
            if (auto *ask = qobject_cast<CModalTipWnd *>(QApplication::activeModalWidget())) {
                held.start();
                ask->OnOkBtnClicked();
            }
        });
        m_win->frame->OnLogOutSlot();
        QCOMPARE(m_win->restarts, 1);
    } else {
        held.start();
        m_win->frame->closeProgram();
        QCOMPARE(m_win->quits, 1);
    }
    const qint64 endedMs = held.elapsedMs();
    qInfo("the card gone %lld ms after the answer, the ending done after %lld ms", cardGoneMs, endedMs);
    QVERIFY(hiddenFirst);
    QVERIFY(cardGone);
    QCOMPARE(fetchingAtCardGone, 1);
    QVERIFY(!m_win->frame->isVisible());
    QVERIFY(!m_win->frame->pushedMsgWnd());
    QCOMPARE(CThreadKeeper::count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 120000);
}

QTEST_MAIN(TestMfExit)
#include "tst_mf_exit.moc"
