// Back to sign-in as a user sees it, with the launcher program itself on the
// X server: signed in with the demo account (typed with xdotool), the
// launcher is left by log-out through its title bar's menu, or by the host's
// message 2074 (the account signed in elsewhere). Either way the launcher
// process ends normally and its host with it, and a new launcher process
// holds the single-instance lock and shows the sign-in window, also while the
// old one is held stopped from the new one's start on (so the lock must have
// been given up before the restart, not at the old one's exit). The host is a
// stand-in that posts 2074 on SIGUSR1. Screenshots are kept in the test's
// folder.

#include "launcherdesk.h"
#include "proclist.h"
#include "testpaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include "testskip.h"

using namespace desk;

namespace {

QString shotDir()
{
    return tavloTestDir() + QStringLiteral("/MainFrame/tst_mf_relaunch");
}

} // namespace

class TestMfRelaunch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void backToSignIn_data();
    void backToSignIn();

private:
    QString launcher() const { return m_prog.path() + "/QvTavloClient"; }
    QString hostStub() const { return QFileInfo(tavloTestDir() + QStringLiteral("/MainFrame/mf_elsewherehost")).canonicalFilePath(); }
    // The host: the launcher's child running the stand-in; 0 while none.
    qint64 hostOf(qint64 launcherPid) const;
    bool hostReported(qint64 host) const;
    // The launcher that the old one started, as soon as it runs; 0 when none
    // comes within 30 seconds or within 3 seconds of the old one's end.
    qint64 newLauncher(qint64 old) const;
    void endLaunchers();
    void logOut(qint64 pid, const QString &shots);

    CloudSimProcess m_sim;
    QTemporaryDir m_prog;
    QTemporaryDir m_home;
    QTemporaryDir m_tmp;
    QProcess m_launcher;
};

void TestMfRelaunch::initTestCase()
{
    if (const char* missing = missingForDesk())
        TAVLO_SKIP_OR_FAIL(missing);
    // The launcher started again by the old one becomes this process's child.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(m_prog.isValid() && m_home.isValid() && m_tmp.isValid());
    QDir().mkpath(shotDir());

    // The host runs the stand-in as application 1.
    QTemporaryDir scripts;
    const QString host = scripts.filePath("Dazozid");
    QFile script(host);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nSTUBAPP_RECORD='%1/host-'$$.rec exec '%2' \"$@\"\n")
                     .arg(m_prog.path(), hostStub())
                     .toUtf8());
    script.close();
    QVERIFY(QFileInfo(hostStub()).isExecutable());
    QVERIFY(prepareFolder(m_prog.path(), m_home.path(), m_sim, host));
    // No banner layer over the main window.
    QCOMPARE(m_sim.post("/__admin/launcher", QJsonDocument(QJsonObject{{"banners", QJsonArray()}}).toJson()).status,
             200);
}

void TestMfRelaunch::cleanup()
{
    endLaunchers();
}

void TestMfRelaunch::cleanupTestCase()
{
    endLaunchers();
}

void TestMfRelaunch::endLaunchers()
{
    for (qint64 pid : proclist::findByExe(launcher()))
        proclist::endProcess(pid, 5000);
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.kill();
        m_launcher.waitForFinished(5000);
    }
    for (qint64 pid : proclist::findByExe(hostStub()))
        if (childrenOf(::getpid()).contains(pid))
            proclist::endProcess(pid, 2000);
}

qint64 TestMfRelaunch::hostOf(qint64 launcherPid) const
{
    const QList<qint64> stubs = proclist::findByExe(hostStub());
    for (qint64 pid : childrenOf(launcherPid))
        if (stubs.contains(pid))
            return pid;
    return 0;
}

bool TestMfRelaunch::hostReported(qint64 host) const
{
    QFile record(m_prog.path() + QStringLiteral("/host-%1.rec").arg(host));
    return record.open(QIODevice::ReadOnly) && record.readAll().contains("reported ");
}

qint64 TestMfRelaunch::newLauncher(qint64 old) const
{
    QElapsedTimer clock, sinceOldEnded;
    clock.start();
    while (clock.elapsed() < 30000 && (!sinceOldEnded.isValid() || sinceOldEnded.elapsed() < 3000)) {
        if (!sinceOldEnded.isValid() && !proclist::isRunning(old))
            sinceOldEnded.start();
        // Not the old one's forks that start it: the new one is this
        // process's child once they have gone.
        for (qint64 pid : proclist::findByExe(launcher()))
            if (pid != old && childrenOf(::getpid()).contains(pid))
                return pid;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return 0;
}

// 退出 in the title bar's menu (≡, left of the minimise button), then
// the confirmation's OK.
void TestMfRelaunch::logOut(qint64 pid, const QString &shots)
{
    const qulonglong main = windowOfSize(pid, QSize(1366, 768));
    QVERIFY(main);
    qulonglong menu = 0;
    for (int i = 0; i < 5 && menu == 0; ++i) {
        click(main, 1235, 22);
        (void)QTest::qWaitFor([&] { return (menu = windowOfSize(pid, QSize(156, 95))) != 0; }, 2000);
    }
    QVERIFY(menu);
    grab(menu, shots + "_menu.png");
    click(menu, 70, 62);
    qulonglong ask = 0;
    QTRY_VERIFY_WITH_TIMEOUT((ask = windowOfSize(pid, QSize(340, 220))) != 0 && blueAt(ask, 85, 162), 10000);
    grab(ask, shots + "_confirm.png");
    click(ask, 85, 162);
}

void TestMfRelaunch::backToSignIn_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("log out") << "logout";
    QTest::newRow("2074 from the host") << "elsewhere";
}

void TestMfRelaunch::backToSignIn()
{
    QFETCH(QString, way);
    const QString shots = shotDir() + "/" + way;
    m_launcher.setProcessEnvironment(environment(m_home.path(), m_tmp.path(), m_sim));
    m_launcher.setWorkingDirectory(m_prog.path());
    m_launcher.setStandardOutputFile(shots + "_launcher.out");
    m_launcher.setStandardErrorFile(shots + "_launcher.err");
    m_launcher.start(launcher(), QStringList());
    QVERIFY(m_launcher.waitForStarted(10000));
    const qint64 old = m_launcher.processId();
    signIn(old);
    if (QTest::currentTestFailed())
        return;

    // Signed in: the main window, and the host preloaded with the list.
    qulonglong main = 0;
    QTRY_VERIFY_WITH_TIMEOUT((main = windowOfSize(old, QSize(1366, 768))) != 0, 30000);
    // Opened centred on the screen (bare X would put it at the corner).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(geometryOf(main).center(), screen.center());
    qint64 host = 0;
    QTRY_VERIFY_WITH_TIMEOUT((host = hostOf(old)) != 0, 20000);
    // It has reported its window: running its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(hostReported(host), 20000);
    QTest::qWait(500);
    grab(main, shots + "_main.png");

    if (way == "logout") {
        logOut(old, shots);
        if (QTest::currentTestFailed())
            return;
    } else {
        // The host tells the launcher; its notice stays up five seconds.
        QCOMPARE(::kill(pid_t(host), SIGUSR1), 0);
    }

    // The new launcher: from the moment it runs, the old one is held
    // (stopped) until the new one shows the sign-in window, so the new one
    // cannot merely outlast the old one's exit: it finds the lock free only
    // when the old one gave it up before starting it.
    const qint64 fresh = newLauncher(old);
    QVERIFY2(fresh, "no new launcher started");
    const bool held = proclist::isRunning(old) && ::kill(pid_t(old), SIGSTOP) == 0;
    auto resume = qScopeGuard([&] {
        if (held)
            ::kill(pid_t(old), SIGCONT);
    });
    qulonglong signInWnd = 0;
    QTRY_VERIFY_WITH_TIMEOUT((signInWnd = signInWindow(fresh)) != 0 || !proclist::isRunning(fresh), 20000);
    QVERIFY2(signInWnd, "the new launcher ended without showing the sign-in window");
    grab(signInWnd, shots + "_signin.png");
    QCOMPARE(windowOfSize(fresh, QSize(1366, 768)), qulonglong(0));
    resume.dismiss();
    if (held)
        ::kill(pid_t(old), SIGCONT);

    // The old launcher ends normally, its host with it; the lock is the new one's.
    // It may have ended already, before it could be held: the waits above ran
    // the event loop, which then saw it finish.
    QVERIFY(m_launcher.state() == QProcess::NotRunning || m_launcher.waitForFinished(30000));
    QCOMPARE(m_launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_launcher.exitCode(), 0);
    QTRY_VERIFY(!proclist::isRunning(host));
    QCOMPARE(proclist::findByExe(launcher()), QList<qint64>{fresh});
    QLockFile lock(m_tmp.path() + "/QvClientMainFrame.lock");
    qint64 holder = 0;
    QString hostName, appName;
    QVERIFY(lock.getLockInfo(&holder, &hostName, &appName));
    QCOMPARE(holder, fresh);
    QVERIFY(!lock.tryLock(0));
}

QTEST_MAIN(TestMfRelaunch)
#include "tst_mf_relaunch.moc"
