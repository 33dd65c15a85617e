// Starting, preloading and embedding applications: what a started program
// gets on its command line and on its standard input, when its window is
// embedded and told it is shown, a reported failure, and the host preloaded
// again after its tab was closed, another copy of the host's program left
// running when the host closes, and the streaming program clicked again
// while it runs. The programs are the stub application under the host's,
// the conference program's and the streaming program's names (on the X
// server: their windows are embedded, but the streaming program's).
//
// MF_BENCH_REAL_HOST=1 runs only preloadPaysOff, with the host program
// itself in place of the stub (run by hand: twenty starts of the host).

#include "mainframetestsupport.h"
#include "testpaths.h"

#include "appitemwnd.h"
#include "processwindows.h"
#include "proclist.h"
#include "windowmessages.h"
#include "x11stacking.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include "testskip.h"

using namespace mfwin;

class TestMfSubApps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startItems_data();
    void startItems();
    void preloadedHostOpensAtOnce();
    void openBeforeTheWindowCame();
    void noFirstShowWhenAnotherWasAsked();
    void conferenceReportsFailure();
    void closingTheHostTabPreloadsAgain();
    void closingTheHostSparesOtherCopies();
    void streamingProgramClickedAgain();
    void preloadPaysOff();

private:
    bool installRealHost();

    CloudSimProcess m_sim;
    Window m_win;
    QTemporaryDir m_home;
};

namespace {

bool realHost()
{
    return !qEnvironmentVariableIsEmpty("MF_BENCH_REAL_HOST");
}

// Record files of the stub streaming program, one per started copy.
QStringList pusherRecords()
{
    return QDir(dir() + "/rec").entryList({"pusher-*.rec"}, QDir::Files);
}

} // namespace

void TestMfSubApps::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    if (realHost())
        QVERIFY(installRealHost());
}

// The host program in the test's folder, where the launcher looks for it,
// with its settings file beside it; its settings in a home of the test's
// own, which this process takes too: window sockets live under
// XDG_RUNTIME_DIR or else the home folder, and both ends must find them in
// the same place.
bool TestMfSubApps::installRealHost()
{
    const QString host = dir() + "/module/Dazozid/Dazozid";
    const QString cfg = dir() + "/module/Dazozid/KVF/default/global_cfg.cfg";
    QFile::remove(host);
    QFile::remove(cfg);
    if (!m_home.isValid() || !QDir().mkpath(QFileInfo(cfg).path())
        || !QFile::copy(tavloBinDir() + QStringLiteral("/module/Dazozid/Dazozid"), host)
        || !QFile::copy(tavloSourceDir() + QStringLiteral("/client/MainClient/host/global_cfg.cfg"), cfg))
        return false;
    QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("VISTREA_SERVER", m_sim.httpUrl().toString().toUtf8());
    const QString url = m_sim.httpUrl().toString();
    QSettings platform(m_home.path() + "/.config/QvTavlo/platform.ini", QSettings::IniFormat);
    platform.setValue("CloudClient/OpenApiUrl", url);
    platform.setValue("Host/StatisticsUrl", url + "/statistics.do");
    platform.sync();
    return platform.status() == QSettings::NoError;
}

void TestMfSubApps::init()
{
    if (realHost() && QLatin1String(QTest::currentTestFunction()) != QLatin1String("preloadPaysOff"))
        QSKIP("the stub's records are needed");
}

void TestMfSubApps::cleanup()
{
    qunsetenv("STUBAPP_DELAY_MS");
    qunsetenv("STUBAPP_REPORT");
    qunsetenv("STUBAPP_APPID");
}

void TestMfSubApps::startItems_data()
{
    QTest::addColumn<int>("appId");
    QTest::addColumn<bool>("preload");
    QTest::addColumn<qint64>("msgId");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("secrets");

    const QStringList secrets{"Token=tok-a", "RefreshToken=ref-a", "Appkey=appkey-a", "AccessToken=acc-a",
                              "TrustAccessToken=trust-a", "SecretKey=sec-a", "PrxyPsswd="};
    const QString hwnd = "Hwnd=@HWND@";
    const QStringList head{"ServerUrl=@URL@", "Phone=13800000000", "UserId=3001", "UserName=演示管理员", "CompanyId=20001"};
    const QStringList tail{"AdmRgt=1", "PrxyType=0", "PrxyAdds=", "PrxyPort=", "PrxyUsr="};
    QTest::newRow("preload") << 1 << true << qint64(-1)
                             << head + QStringList{"AppVer=3.2.1.8", hwnd, "Show=false", "DcLogUrl=*", "CmDclogUrl=*"} + tail
                             << secrets;
    QTest::newRow("preload, pending alarm") << 1 << true << qint64(4294967301)
                             << head + QStringList{"AppVer=3.2.1.8", hwnd, "Show=false", "DcLogUrl=*", "CmDclogUrl=*",
                                                   "MsgId=4294967301"} + tail
                             << secrets;
    QTest::newRow("open host, alarm stays pending") << 1 << false << qint64(9)
                             << head + QStringList{"AppVer=3.2.1.8", hwnd, "DcLogUrl=*", "CmDclogUrl=*"} + tail << secrets;
    QTest::newRow("open conference") << 1003 << false << qint64(-1)
                             << head + QStringList{"AppVer=1.4.0", hwnd, "DcLogUrl=*", "CmDclogUrl=*"} + tail
                                    + QStringList{"AppId=1003", "AgentId=agent-x", "AuthAppKey=key-x", "LogNm=demo",
                                                  "SaasUsId=77"}
                             << secrets;
}

// The argument list and the secret lines, item by item, in order.
void TestMfSubApps::startItems()
{
    QFETCH(int, appId);
    QFETCH(bool, preload);
    QFETCH(qint64, msgId);
    QFETCH(QStringList, args);
    QFETCH(QStringList, secrets);

    MainFrame frame;
    frame.readLocaVerInfo();
    frame.setPendingPushedMsgId(msgId);
    AppInfo app;
    app.appId = appId;
    app.agentId = "agent-x";
    app.appKey = "key-x";
    QStringList gotArgs;
    QByteArray gotSecrets;
    frame.buildStartItems(app, preload, &gotArgs, &gotSecrets);

    QCOMPARE(gotArgs.size(), args.size());
    for (int i = 0; i < args.size(); ++i) {
        const QString want = QString(args[i])
                                 .replace("@HWND@", QString::number(qulonglong(frame.winId())))
                                 .replace("@URL@", m_sim.httpUrl().toString());
        if (want.endsWith('*'))
            QVERIFY2(gotArgs[i].startsWith(want.chopped(1)), qPrintable(gotArgs[i]));
        else
            QCOMPARE(gotArgs[i], want);
    }
    QCOMPARE(QString::fromUtf8(gotSecrets).split('\n', Qt::SkipEmptyParts), secrets);
    // A pending alarm goes to one preload only.
    QCOMPARE(frame.pendingPushedMsgId(), preload ? qint64(-1) : msgId);
}

// The host preloaded after the list came (its window reported before the
// open) is embedded at once; it is told once that it is shown and opened;
// no secret reached its command line.
void TestMfSubApps::preloadedHostOpensAtOnce()
{
    QVERIFY(m_win.open());
    const qint64 pid = m_win.pidOf(1);
    QVERIFY(pid > 0);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray line = cmdline.readAll();
    QVERIFY(line.contains("Show=false") && line.contains("Hwnd="));
    for (const char *secret : {"tok-a", "ref-a", "appkey-a", "acc-a", "trust-a", "sec-a", "Token="})
        QVERIFY2(!line.contains(secret), secret);
    const QStringList before = recordLines("host", pid);
    QVERIFY(before.contains("stdin Token=tok-a") && before.contains("stdin SecretKey=sec-a"));

    QSignalSpy embedded(m_win.frame.get(), &MainFrame::sigAppEmbedded);
    m_win.tile(1)->TriggerOpen();
    QVERIFY(embedded.count() == 1 || embedded.wait(10000));
    QCOMPARE(embedded.first().at(0).toInt(), 1);
    QVERIFY(m_win.frame->appPage(1));
    QTRY_COMPARE(countLines(recordLines("host", pid), "msg 2124"), 1);
    QCOMPARE(countLines(recordLines("host", pid), "msg 2068"), 1);
    QCOMPARE(m_win.tile(1)->checkState(), 1);
}

// Closed and preloaded again, with its window late: an open before the
// report waits for it and then embeds.
void TestMfSubApps::openBeforeTheWindowCame()
{
    qputenv("STUBAPP_DELAY_MS", "1500");
    QTabWidget *tabs = m_win.frame->findChild<QTabWidget *>("appTabWidget");
    m_win.frame->OnTabCloseRequestedSlot(tabs->indexOf(m_win.frame->appPage(1)));
    QTRY_VERIFY(m_win.pidOf(1) > 0);
    const qint64 pid = m_win.pidOf(1);
    QCOMPARE(m_win.frame->startedApps().value(1).wid, qint64(0));
    QSignalSpy embedded(m_win.frame.get(), &MainFrame::sigAppEmbedded);
    m_win.tile(1)->TriggerOpen();
    QVERIFY(embedded.wait(15000));
    QVERIFY(embedded.first().at(1).toLongLong() >= 1000);
    QTRY_COMPARE(countLines(recordLines("host", pid), "msg 2124"), 1);
    QCOMPARE(countLines(recordLines("host", pid), "msg 2068"), 1);
}

// The user asks for another application while the host's window is still
// coming: the host is embedded but not told it is shown.
void TestMfSubApps::noFirstShowWhenAnotherWasAsked()
{
    qputenv("STUBAPP_DELAY_MS", "1500");
    QTabWidget *tabs = m_win.frame->findChild<QTabWidget *>("appTabWidget");
    m_win.frame->OnTabCloseRequestedSlot(tabs->indexOf(m_win.frame->appPage(1)));
    QTRY_VERIFY(m_win.pidOf(1) > 0);
    const qint64 host = m_win.pidOf(1);
    QSignalSpy embedded(m_win.frame.get(), &MainFrame::sigAppEmbedded);
    m_win.tile(1)->TriggerOpen();
    qunsetenv("STUBAPP_DELAY_MS");
    m_win.tile(1003)->TriggerOpen();
    QTRY_VERIFY_WITH_TIMEOUT(embedded.count() == 2, 15000);
    const qint64 meetlo = m_win.pidOf(1003);
    QTRY_COMPARE(countLines(recordLines("meetlo", meetlo), "msg 2124"), 1);
    QTest::qWait(300);
    QCOMPARE(countLines(recordLines("host", host), "msg 2068"), 0);
    QCOMPARE(countLines(recordLines("host", host), "msg 2124"), 0);
    QCOMPARE(tabs->currentWidget(), m_win.frame->appPage(1003));
    // The conference program got its own items.
    QVERIFY(recordLines("meetlo", meetlo).contains("arg AppId=1003"));
    QVERIFY(recordLines("meetlo", meetlo).contains("arg LogNm=demo"));
}

// The conference program reports -1: its tab goes, its tile is normal again.
void TestMfSubApps::conferenceReportsFailure()
{
    QTabWidget *tabs = m_win.frame->findChild<QTabWidget *>("appTabWidget");
    m_win.frame->OnTabCloseRequestedSlot(tabs->indexOf(m_win.frame->appPage(1003)));
    QTRY_VERIFY(!m_win.frame->startedApps().contains(1003));
    qputenv("STUBAPP_REPORT", "-1");
    const int tabsBefore = tabs->count();
    m_win.tile(1003)->TriggerOpen();
    QCOMPARE(tabs->count(), tabsBefore + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_win.frame->startedApps().contains(1003), 10000);
    QCOMPARE(tabs->count(), tabsBefore);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(m_win.tile(1003)->checkState(), 0);
}

// Closing the host's tab sends it the save message, ends it, and starts a
// new one hidden.
void TestMfSubApps::closingTheHostTabPreloadsAgain()
{
    QTabWidget *tabs = m_win.frame->findChild<QTabWidget *>("appTabWidget");
    const qint64 old = m_win.pidOf(1);
    QVERIFY(m_win.frame->appPage(1));
    m_win.frame->OnTabCloseRequestedSlot(tabs->indexOf(m_win.frame->appPage(1)));
    QCOMPARE(countLines(recordLines("host", old), "msg 2025"), 1);
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(old))
            || QFile(QStringLiteral("/proc/%1/cmdline").arg(old)).size() == 0);
    QTRY_VERIFY(m_win.pidOf(1) > 0 && m_win.pidOf(1) != old);
    QVERIFY(!m_win.frame->appPage(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_win.frame->startedApps().value(1).wid > 0, 10000);
}

// The host's program file also runs for someone else (another launcher, by
// hand): closing the host's tab ends the launcher's own copy only.
void TestMfSubApps::closingTheHostSparesOtherCopies()
{
    MainFrame *f = m_win.frame.get();
    QTabWidget *tabs = f->findChild<QTabWidget *>("appTabWidget");
    const QString script = f->appPaths().value(1);
    const QString program = tavloBinDir() + QStringLiteral("/module/Meetlo/Meetlo");
    f->clsOneTabBefInstall(1, -1);
    // The host started from the program file itself, not through a script.
    qputenv("STUBAPP_APPID", "1");
    f->appPaths()[1] = program;
    QProcess other;
    other.start(program, QStringList());
    QVERIFY(other.waitForStarted(10000));
    QSignalSpy embedded(f, &MainFrame::sigAppEmbedded);
    m_win.tile(1)->TriggerOpen();
    QVERIFY(embedded.count() == 1 || embedded.wait(15000));
    const qint64 host = m_win.pidOf(1);
    QVERIFY(proclist::findByExe(program).contains(host));
    QVERIFY(proclist::findByExe(program).contains(other.processId()));

    f->OnTabCloseRequestedSlot(tabs->indexOf(f->appPage(1)));
    QTRY_VERIFY(!proclist::isRunning(host));
    QTest::qWait(300);
    QCOMPARE(other.state(), QProcess::Running);

    // The stub host again, preloaded.
    QTRY_VERIFY_WITH_TIMEOUT(f->startedApps().value(1).wid > 0, 10000);
    f->clsOneTabBefInstall(1, -1);
    qunsetenv("STUBAPP_APPID");
    f->appPaths()[1] = script;
    f->PreLoadModuleFunc(m_win.tile(1)->getAppInfo());
    QTRY_VERIFY_WITH_TIMEOUT(f->startedApps().value(1).wid > 0, 10000);
    other.kill();
    other.waitForFinished();
}

// The streaming program clicked again while it runs: its window comes to the
// top; no second copy starts and no second code is asked for. Once it ended,
// a click starts it again.
void TestMfSubApps::streamingProgramClickedAgain()
{
    MainFrame *f = m_win.frame.get();
    QTRY_VERIFY_WITH_TIMEOUT(m_win.tile(1008), 15000);
    const QString path = f->appPaths().value(1008);
    QDir().mkpath(QFileInfo(path).path());
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QStringLiteral("#!/bin/sh\nSTUBAPP_RECORD=%1/rec/pusher-$$.rec exec %2 \"$@\"\n")
                     .arg(dir(), tavloBinDir() + QStringLiteral("/module/Brightcast/Brightcast"))
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &old : pusherRecords())
        QFile::remove(dir() + "/rec/" + old);
    QVERIFY(m_sim.reset());
    const QString codePath = "/api/user/open-app/auth/getcode";

    const AppInfo app = m_win.tile(1008)->getAppInfo();
    f->OnOpenAppSlot(app, 0);
    QTRY_COMPARE_WITH_TIMEOUT(pusherRecords().size(), 1, 15000);
    const qint64 pid = pusherRecords().first().section('-', 1).section('.', 0, 0).toLongLong();
    QTRY_COMPARE_WITH_TIMEOUT(topWindowPid(), pid, 10000);
    // The launcher's windows over it.
    QVERIFY(processwindows::raiseWindowsOf(QCoreApplication::applicationPid()) > 0);
    QTRY_COMPARE(topWindowPid(), QCoreApplication::applicationPid());

    f->AppCheckedClickedSlot(app, 0);
    QTRY_COMPARE(topWindowPid(), pid);
    QTest::qWait(500);
    QCOMPARE(pusherRecords().size(), 1);
    QCOMPARE(m_sim.requestsTo(codePath).size(), 1);
    QVERIFY(proclist::isRunning(pid));

    QVERIFY(proclist::endProcess(pid, 3000));
    f->AppCheckedClickedSlot(app, 0);
    QTRY_COMPARE_WITH_TIMEOUT(pusherRecords().size(), 2, 15000);
    QCOMPARE(m_sim.requestsTo(codePath).size(), 2);
    for (const QString &record : pusherRecords())
        proclist::endProcess(record.section('-', 1).section('.', 0, 0).toLongLong(), 3000);
}

// Opening the host's tab after its preload against a cold start: ten each,
// from the click to the window in its tab.
void TestMfSubApps::preloadPaysOff()
{
    // The real host builds its module pages before it reports its window.
    // A cold start is a new process: seconds on a busy machine.
    const int waitMs = realHost() ? 60000 : 30000;
    if (!m_win.frame)
        QVERIFY(m_win.open(false));
    QTabWidget *tabs = m_win.frame->findChild<QTabWidget *>("appTabWidget");
    QSignalSpy embedded(m_win.frame.get(), &MainFrame::sigAppEmbedded);
    QList<qint64> warm, cold;
    for (int i = 0; i < 20; ++i) {
        const bool preloaded = i % 2 == 0;
        if (m_win.frame->appPage(1))
            m_win.frame->OnTabCloseRequestedSlot(tabs->indexOf(m_win.frame->appPage(1)));
        QTRY_VERIFY_WITH_TIMEOUT(m_win.frame->startedApps().value(1).wid > 0, waitMs);
        if (!preloaded)
            m_win.frame->clsOneTabBefInstall(1, -1);
        embedded.clear();
        m_win.tile(1)->TriggerOpen();
        QVERIFY(embedded.count() == 1 || embedded.wait(waitMs));
        (preloaded ? warm : cold) << embedded.first().at(1).toLongLong();
    }
    std::sort(warm.begin(), warm.end());
    std::sort(cold.begin(), cold.end());
    const qint64 warmMedian = (warm[4] + warm[5]) / 2;
    const qint64 coldMedian = (cold[4] + cold[5]) / 2;
    qInfo("%s: open after preload: median %lld ms (%lld-%lld); cold: median %lld ms (%lld-%lld)",
          realHost() ? "host program" : "stub host", warmMedian, warm.first(), warm.last(), coldMedian, cold.first(),
          cold.last());
    QVERIFY2(warmMedian * 4 <= coldMedian, qPrintable(QString("%1 / %2").arg(warmMedian).arg(coldMedian)));
}

QTEST_MAIN(TestMfSubApps)
#include "tst_mf_subapps.moc"

