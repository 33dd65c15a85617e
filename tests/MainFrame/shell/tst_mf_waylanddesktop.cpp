// The programs started in a Wayland desktop's session (KDE's: its session
// type, its desktop, a Wayland display; GNOME's desktop name Qt takes for
// X11's) with no platform named: each asks Qt for its X11 platform alone and
// shows its window on the desktop's X server (this test's: Xvfb, or the
// Xwayland of a Wayland session of mutter's or kwin's own). Qt, left to choose, asks for its Wayland platform first and
// says so where that is not installed. A platform the user names is the one
// asked for.

#include "launcherdesk.h"
#include "testpaths.h"
#include "testskip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace desk;

class TestMfWaylandDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onTheDesktopsXServer_data();
    void onTheDesktopsXServer();

private:
    CloudSimProcess m_sim;
    QTemporaryDir m_root;
};

void TestMfWaylandDesktop::initTestCase()
{
    if (const char *missing = missingForDesk())
        TAVLO_SKIP_OR_FAIL(missing);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(m_root.isValid());
    // The launcher's folder (with the host in it), and the installer's copy
    // in a folder of its own, with no launcher for it to start again.
    const QDir root(m_root.path());
    QVERIFY(root.mkpath("prog") && root.mkpath("home") && root.mkpath("tmp") && root.mkpath("update/prog/MainFrameTmpUp"));
    QVERIFY(prepareFolder(root.filePath("prog"), root.filePath("home"), m_sim,
                          tavloBinDir() + "/module/Dazozid/Dazozid"));
    for (const QFileInfo &f : QDir(tavloBinDir() + "/HandoverSet").entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(f.filePath(), root.filePath("update/prog/MainFrameTmpUp/" + f.fileName())));
    QVERIFY(QFile::copy(tavloBinDir() + "/libPatchPilot.so", root.filePath("update/prog/MainFrameTmpUp/libPatchPilot.so")));
}

void TestMfWaylandDesktop::onTheDesktopsXServer_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named"); // QT_QPA_PLATFORM, or none
    const QDir root(m_root.path());
    const QString handover = root.filePath("update/prog/MainFrameTmpUp/Handover");
    QTest::newRow("launcher") << root.filePath("prog/QvTavloClient") << QStringList() << QString();
    QTest::newRow("host") << root.filePath("prog/module/Dazozid/Dazozid") << QStringList() << QString();
    QTest::newRow("installer") << handover << QStringList() << QString();
    QTest::newRow("streaming program") << tavloBinDir() + "/module/Brightcast/Brightcast" << QStringList()
                                       << QString();
    // Named, it is asked for, and with no such platform the program ends
    // before any window, as Qt ends it.
    QTest::newRow("installer, Wayland named") << handover << QStringList() << "wayland";
    QTest::newRow("installer, -platform wayland") << handover << QStringList{"-platform", "wayland"} << QString();
}

void TestMfWaylandDesktop::onTheDesktopsXServer()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    const QDir root(m_root.path());
    QProcessEnvironment env = environment(root.filePath("home"), root.filePath("tmp"), m_sim);
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_CURRENT_DESKTOP", "KDE");
    env.insert("XDG_SESSION_DESKTOP", "KDE");
    // A compositor's own where the test runs in one (mutterwayland.sh).
    if (!env.contains("WAYLAND_DISPLAY"))
        env.insert("WAYLAND_DISPLAY", "wayland-tavlo-none");
    env.remove("QT_LOGGING_RULES");
    if (!named.isEmpty())
        env.insert("QT_QPA_PLATFORM", named);
    const bool asksWayland = !named.isEmpty() || args.contains("-platform");

    const QString out = root.filePath("tmp/" + QString(QTest::currentDataTag()).replace(' ', '_') + ".out");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QFileInfo(program).path());
    p.setStandardOutputFile(out);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    QVERIFY(p.waitForStarted(10000));
    auto said = [&out] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    if (asksWayland) {
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(said().contains("\"wayland\""), qPrintable(said()));
        QVERIFY(windows(p.processId()).isEmpty());
        return;
    }
    const qint64 pid = p.processId();
    QTRY_VERIFY2_WITH_TIMEOUT(!windows(pid).isEmpty() || p.state() != QProcess::Running,
                              qPrintable(said()), 30000);
    QVERIFY2(p.state() == QProcess::Running,
             qPrintable(QString("ended (%1, %2): %3").arg(p.exitStatus()).arg(p.exitCode()).arg(said())));
    QVERIFY2(!said().contains("\"wayland\""), qPrintable(said()));
    const QList<qint64> children = childrenOf(pid);
    p.kill();
    p.waitForFinished(5000);
    for (qint64 child : children)
        ::kill(pid_t(child), SIGKILL);
}

QTEST_MAIN(TestMfWaylandDesktop)
#include "tst_mf_waylanddesktop.moc"
