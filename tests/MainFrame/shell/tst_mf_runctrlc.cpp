// Ctrl+C in the terminal of scripts/run: the whole foreground process group
// gets SIGINT, as a terminal sends it. scripts/run alone takes it and closes
// the launcher as its close button does, so the host saves its screens first:
// a 4x4 screen chosen in one run is what the next run shows, and no program
// of the run is left. scripts/run runs on a build folder of its own (bin/
// linked to the build's files), without installing or building.

#include "launcherdesk.h"
#include "testpaths.h"
#include "testskip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>

using namespace desk;

namespace {

// Session id of a process (field 6 of /proc/<pid>/stat); -1 when gone.
qint64 sessionOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? fields.at(3).toLongLong() : -1;
}

// Live processes (not zombies) of the session or running a program below the folder.
QList<qint64> processesOf(qint64 session, const QString &folder)
{
    QList<qint64> out;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid <= 0)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ"))
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (sessionOf(pid) == session || exe.startsWith(folder + QLatin1Char('/')))
            out << pid;
    }
    return out;
}

qint64 pidOfProgram(const QString &exe)
{
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs))
        if (entry.toLongLong() > 0 && QFile::symLinkTarget("/proc/" + entry + "/exe") == exe)
            return entry.toLongLong();
    return 0;
}

} // namespace

class TestMfRunCtrlC : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void ctrlCKeepsTheScreens();

private:
    // Starts scripts/run as the terminal's foreground process group, signs in
    // and opens the host's tab; the launcher's main window.
    qulonglong startAndOpenTheHost();
    // Ctrl+C to the group; scripts/run ends and leaves nothing behind.
    void pressCtrlC();
    bool emptyBottomRightCell(qulonglong main) const;

    QString m_build; // the run's build folder
    QProcess m_run;
    qint64 m_launcher = 0;
    int m_runs = 0;
};

void TestMfRunCtrlC::initTestCase()
{
    if (const char *missing = missingForDesk())
        TAVLO_SKIP_OR_FAIL(missing);
    if (run("7z", {"i"}).isEmpty() || run("curl", {"--version"}).isEmpty())
        TAVLO_SKIP_OR_FAIL("needs 7z and curl (apt-get install p7zip-full curl)");
    // Orphans of the run become this process's children (cleanup).
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    m_build = QCoreApplication::applicationDirPath() + "/build";
    QDir(m_build).removeRecursively();
    QVERIFY(QDir().mkpath(m_build));
    // Hard links: the launcher's folder must be a folder of real files (its
    // copy build/app is made from them); the two files scripts/run writes in
    // place are the run's own.
    QCOMPARE(QProcess::execute("cp", {"-al", tavloBinDir(), m_build + "/bin"}), 0);
    QFile::remove(m_build + "/bin/Config.ini");
    const QString cfg = "/bin/module/Dazozid/KVF/default/global_cfg.cfg";
    QFile::remove(m_build + cfg);
    QVERIFY(QFile::copy(tavloBinDir() + cfg.mid(4), m_build + cfg));
}

void TestMfRunCtrlC::cleanup()
{
    if (m_run.state() != QProcess::NotRunning) {
        const qint64 group = m_run.processId();
        ::kill(pid_t(-group), SIGTERM);
        if (!m_run.waitForFinished(30000))
            ::kill(pid_t(-group), SIGKILL);
        m_run.waitForFinished(5000);
    }
    // What the run started in sessions of its own (no session is -2).
    for (qint64 pid : processesOf(-2, m_build))
        ::kill(pid_t(pid), SIGKILL);
}

// The bottom-right cell of the live view's grid: an empty play window of a
// 4x4 screen (nine cameras), a playing camera of a 3x3 one.
bool TestMfRunCtrlC::emptyBottomRightCell(qulonglong main) const
{
    const QColor c = grab(main).pixelColor(1300, 660);
    return c.red() > 215 && c.green() > 215 && c.blue() > 215;
}

qulonglong TestMfRunCtrlC::startAndOpenTheHost()
{
    ++m_runs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVLO_BUILD_DIR", m_build);
    env.insert("TAVLO_RUN_NO_BUILD", "1");
    env.remove("QT_QPA_PLATFORM");
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_CACHE_HOME");
    env.remove("CLOUDSIM_PORT");
    m_run.setProcessEnvironment(env);
    m_run.setProcessChannelMode(QProcess::MergedChannels);
    m_run.setStandardOutputFile(m_build + QStringLiteral("/run%1.out").arg(m_runs));
    // A session of its own, its process group the terminal's foreground one.
    m_run.start("setsid", {tavloSourceDir() + "/scripts/run"});
    if (!m_run.waitForStarted(10000))
        return 0;
    auto output = [this] {
        QFile f(m_build + QStringLiteral("/run%1.out").arg(m_runs));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    if (!QTest::qWaitFor([&] { return output().contains("Service simulator: http://"); }, 60000)) {
        qWarning("%s", qPrintable(output()));
        return 0;
    }
    const QString exe = m_build + "/app/QvTavloClient";
    if (!QTest::qWaitFor([&] { return (m_launcher = pidOfProgram(exe)) > 0; }, 60000)) {
        qWarning("no launcher");
        return 0;
    }
    signIn(m_launcher);
    if (QTest::currentTestFailed())
        return 0;
    qulonglong main = 0;
    if (!QTest::qWaitFor([&] { return (main = windowOfSize(m_launcher, QSize(1366, 768))) != 0; }, 30000)) {
        qWarning("no main window");
        return 0;
    }
    auto launcherLog = [this] {
        QFile f(m_build + "/app/log/QvTavloClient.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The service offers the next launcher version: Esc declines the prompt
    // (a modal window of the main window's size over it).
    for (int i = 0; i < 20 && !launcherLog().contains("declined"); ++i) {
        for (qulonglong id : windows(m_launcher))
            if (geometryOf(id).size() == QSize(1366, 768))
                run("xdotool", {"key", "--window", QString::number(id), "Escape"});
        QTest::qWait(1000);
    }
    if (!launcherLog().contains("declined")) {
        qWarning("the update prompt stayed");
        return 0;
    }
    QTest::qWait(500);
    if (!QTest::qWaitFor([&] { return (main = windowOfSize(m_launcher, QSize(1366, 768))) != 0; }, 10000))
        return 0;
    // The banner layer comes after the versions: its close button is on the
    // top-right corner of the picture centred on the window.
    if (!QTest::qWaitFor([&] { return launcherLog().contains("GetBannerList"); }, 30000)) {
        qWarning("no banners");
        return 0;
    }
    QTest::qWait(1500);
    click(main, (1366 - 800) / 2 + 800 - 16, (768 - 480) / 2 + 16);
    QTest::qWait(800);
    // "视频监控应用": the host's tab, its screen playing.
    click(main, 161, 330);
    if (!QTest::qWaitFor([&] { return launcherLog().contains("application 1 open in"); }, 30000)) {
        qWarning("the host's tab did not open");
        return 0;
    }
    QTest::qWait(3000);
    return main;
}

void TestMfRunCtrlC::pressCtrlC()
{
    const qint64 group = m_run.processId();
    QCOMPARE(::kill(pid_t(-group), SIGINT), 0);
    QVERIFY2(m_run.waitForFinished(90000), "scripts/run did not end");
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(group, m_build).isEmpty(), 10000);
    // The launcher asked the host to save, and the host answered.
    QString logs;
    QDirIterator it(m_build + "/app/log", {"*.log"}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            logs += QString::fromUtf8(f.readAll());
    }
    QVERIFY(!logs.isEmpty());
    QVERIFY2(!logs.contains("did not answer the save message"), "the host was not there to save");
}

void TestMfRunCtrlC::ctrlCKeepsTheScreens()
{
    qulonglong main = startAndOpenTheHost();
    QVERIFY2(main != 0, "the first run did not get to the host's tab");
    // The 3x3 screen plays a camera there.
    QTRY_VERIFY_WITH_TIMEOUT(!emptyBottomRightCell(main), 20000);
    // The layout chooser ("3x3" at the bottom right), then "4x4".
    click(main, 975, 743);
    QTest::qWait(1000);
    click(main, 1145, 557);
    QTRY_VERIFY_WITH_TIMEOUT(emptyBottomRightCell(main), 5000);
    pressCtrlC();
    if (QTest::currentTestFailed())
        return;
    QFile screens(m_build + "/run/home/QvTavloClient/ScreenInfo.xml");
    QVERIFY(screens.open(QIODevice::ReadOnly));
    QVERIFY2(screens.readAll().contains("4x4"), "the chosen screen was not saved");

    main = startAndOpenTheHost();
    QVERIFY2(main != 0, "the second run did not get to the host's tab");
    QTRY_VERIFY_WITH_TIMEOUT(emptyBottomRightCell(main), 5000);
    pressCtrlC();
}

QTEST_MAIN(TestMfRunCtrlC)
#include "tst_mf_runctrlc.moc"
