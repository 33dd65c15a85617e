#pragma once

// What the tests that run the launcher program itself on the X server share:
// a program folder of its own against the simulator, the environment that
// gives it its own home and temporary folder, the launcher's windows found
// and clicked with xdotool, screenshots, and the demo account typed into the
// sign-in window.

#include "cloudsimprocess.h"
#include "testpaths.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

namespace desk {

const QString kPhone = QStringLiteral("13800000000");
const QString kPassword = QStringLiteral("Demo@12345");

// Output of a short helper program; empty on failure.
inline QString run(const QString &program, const QStringList &args, int waitMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(waitMs))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool haveXdotool()
{
    return !run(QStringLiteral("xdotool"), {QStringLiteral("version")}).isEmpty();
}

// What a desk test needs that a machine may lack, with the package to install;
// null when everything is there.
inline const char* missingForDesk()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return "needs an X server (apt-get install xvfb; scripts/test starts one)";
    if (!haveXdotool())
        return "needs xdotool (apt-get install xdotool)";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        return "needs xwininfo (apt-get install x11-utils)";
    return nullptr;
}

inline QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    QDirIterator it(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile f(it.next() + QStringLiteral("/children"));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &p : f.readAll().split(' '))
                if (p.trimmed().toLongLong() > 0)
                    out << p.trimmed().toLongLong();
    }
    return out;
}

// The launcher's program folder: the launcher copied (its folder is where it
// lies, links followed), Version.xml, the SDK, the conference program, the
// host given (copied), Config.ini on the simulator and, in the home, the
// host's platform settings on it.
inline bool prepareFolder(const QString &dir, const QString &home, const CloudSimProcess &sim, const QString &host)
{
    const QString bin = tavloBinDir();
    const QDir prog(dir);
    const auto exe = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (!QFile::copy(bin + "/QvTavloClient", prog.filePath("QvTavloClient"))
        || !QFile::setPermissions(prog.filePath("QvTavloClient"), exe))
        return false;
    if (!prog.mkpath("dependConfig") || !prog.mkpath("module/Dazozid/KVF/default") || !prog.mkpath("module/Meetlo"))
        return false;
    if (!QFile::copy(bin + "/dependConfig/Version.xml", prog.filePath("dependConfig/Version.xml"))
        || !QFile::link(bin + "/vistreasdk", prog.filePath("vistreasdk"))
        || !QFile::copy(host, prog.filePath("module/Dazozid/Dazozid"))
        || !QFile::setPermissions(prog.filePath("module/Dazozid/Dazozid"), exe)
        || !QFile::copy(tavloSourceDir() + "/client/MainClient/host/global_cfg.cfg",
                        prog.filePath("module/Dazozid/KVF/default/global_cfg.cfg"))
        || !QFile::link(bin + "/module/Meetlo/Meetlo", prog.filePath("module/Meetlo/Meetlo")))
        return false;
    QFile(prog.filePath("module/Dazozid/KVF/default/global_cfg.cfg")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString url = sim.httpUrl().toString();
    QSettings config(prog.filePath("Config.ini"), QSettings::IniFormat);
    config.setValue("Login/ServUrl", url);
    config.setValue("Login/DcLogUrl", url);
    config.setValue("Login/OpenAuthUrl", url);
    config.setValue("Login/WsUrl", sim.wsUrl().toString());
    QSettings platform(home + "/.config/QvTavlo/platform.ini", QSettings::IniFormat);
    platform.setValue("CloudClient/OpenApiUrl", url);
    platform.setValue("Host/StatisticsUrl", url + "/statistics.do");
    return config.status() == QSettings::NoError && platform.status() == QSettings::NoError;
}

// The launcher's environment: its own home and temporary folder (where its
// single-instance lock lies), on the X server of this test.
inline QProcessEnvironment environment(const QString &home, const QString &tmp, const CloudSimProcess &sim)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("TMPDIR", tmp);
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_CACHE_HOME");
    env.remove("QT_QPA_PLATFORM");
    env.insert("VISTREA_SERVER", sim.httpUrl().toString());
    return env;
}

// The demo company's first screen (nine online cameras) seeded for the
// account, with the launcher's environment; false when the seeding failed.
inline bool seedFirstScreen(const QProcessEnvironment &env, const QString &company)
{
    QProcess seed;
    seed.setProcessEnvironment(env);
    seed.start(tavloBinDir() + "/demoseed", {"--data", tavloSourceDir() + "/tools/cloudsim/data/demo.json", "--phone",
                                             kPhone, "--company", company});
    return seed.waitForFinished(10000) && seed.exitStatus() == QProcess::NormalExit && seed.exitCode() == 0;
}

// The simulator's journal entries of requests to the path.
inline QList<QJsonObject> requestsTo(CloudSimProcess &sim, const QString &path)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : sim.requests())
        if (v.toObject().value("path").toString() == path)
            out << v.toObject();
    return out;
}

// Starts the launcher of the program folder, its output into files in outDir.
inline bool startLauncher(QProcess &launcher, const QString &prog, const QProcessEnvironment &env,
                          const QString &outDir)
{
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(prog);
    launcher.setStandardOutputFile(outDir + "/launcher.out");
    launcher.setStandardErrorFile(outDir + "/launcher.err");
    launcher.start(prog + "/QvTavloClient", QStringList());
    return launcher.waitForStarted(10000);
}

// Ends the launcher and the programs it started.
inline void endLauncher(QProcess &launcher)
{
    if (launcher.state() == QProcess::NotRunning)
        return;
    const QList<qint64> children = childrenOf(launcher.processId());
    launcher.kill();
    launcher.waitForFinished(5000);
    for (qint64 pid : children)
        ::kill(pid_t(pid), SIGKILL);
}

// Number of distinct colours in a picture, counted on a grid.
inline int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y) & 0xF0F0F0);
    return seen.size();
}

// The windows xdotool's search finds. The search walks the whole window
// tree and gives up, listing nothing, when a window goes while it walks (a
// busy program's pop-ups and tool tips come and go): with an X error, or now
// and then without a word, as when nothing matches. A failed search is made
// again; nothing found three times running is nothing.
inline QList<qulonglong> searchWindows(const QStringList &args)
{
    for (int attempt = 0, nothing = 0; attempt < 20 && nothing < 3; ++attempt) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            continue;
        }
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
            QList<qulonglong> out;
            for (const QByteArray &id : p.readAllStandardOutput().split('\n'))
                if (!id.trimmed().isEmpty())
                    out << id.trimmed().toULongLong();
            return out;
        }
        if (p.readAllStandardError().isEmpty())
            ++nothing;
    }
    return {};
}

// The visible top-level windows of the process.
inline QList<qulonglong> windows(qint64 pid)
{
    return searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
}

// The first visible window of the process with that title part; 0 while none.
// Both at once (--all): xdotool takes a window that meets either by default,
// any window of another program's with such a title too (a window manager's).
inline qulonglong windowNamed(qint64 pid, const QString &name)
{
    const QList<qulonglong> found = searchWindows({QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--pid"), QString::number(pid),
                                                   QStringLiteral("--name"), name});
    return found.isEmpty() ? 0 : found.first();
}

// Where the window's inside lies on the screen, as the X server has it
// (xdotool's getwindowgeometry adds the frame of a window manager that
// decorates it once more).
inline QRect geometryOf(qulonglong wid)
{
    QMap<QString, int> g;
    for (const QString &line : run("xwininfo", {"-id", QString::number(wid)}).split('\n'))
        g.insert(line.section(':', 0, 0).trimmed(), line.section(':', 1).trimmed().toInt());
    return QRect(g.value("Absolute upper-left X"), g.value("Absolute upper-left Y"), g.value("Width"),
                 g.value("Height"));
}

// The process's visible window of that size; 0 while none. The main window
// is the one of 1366 x 768 pixels.
inline qulonglong windowOfSize(qint64 pid, const QSize &size)
{
    for (qulonglong id : windows(pid))
        if (geometryOf(id).size() == size)
            return id;
    return 0;
}

// The screen under the window (embedded windows of other processes
// included), saved to file when one is named.
inline QImage grab(qulonglong wid, const QString &file = QString())
{
    const QRect g = geometryOf(wid);
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    if (!file.isEmpty())
        image.save(file);
    return image;
}

// True once the window shows the blue of its buttons and title bar at that
// point: drawn, not just mapped.
inline bool blueAt(qulonglong wid, int x, int y)
{
    const QRect g = geometryOf(wid);
    const QColor c =
        QGuiApplication::primaryScreen()->grabWindow(0, g.x() + x, g.y() + y, 1, 1).toImage().pixelColor(0, 0);
    return c.blue() > 200 && c.blue() - c.red() > 40;
}

inline void click(qulonglong wid, int x, int y)
{
    run("xdotool", {"mousemove", "--window", QString::number(wid), QString::number(x), QString::number(y), "click",
                    "1"});
}

inline void type(const QString &text)
{
    run("xdotool", {"type", "--delay", "20", text});
}

// The sign-in window of the process, drawn (its blue title bar); 0 while none.
inline qulonglong signInWindow(qint64 pid)
{
    for (qulonglong id : windows(pid)) {
        const QSize size = geometryOf(id).size();
        if (size != QSize(1366, 768) && size.width() > 300 && blueAt(id, 200, 15))
            return id;
    }
    return 0;
}

// Signs in with the demo account: the account page of the sign-in window,
// phone (over what the field shows: a launcher started again shows the last
// account there) and password typed, 登录. Fails the test when the window
// does not come.
inline void signIn(qint64 pid)
{
    qulonglong win = 0;
    QTRY_VERIFY_WITH_TIMEOUT((win = signInWindow(pid)) != 0, 20000);
    for (int i = 0; i < 5 && !blueAt(win, 160, 341); ++i) {
        click(win, 294, 68);
        (void)QTest::qWaitFor([&] { return blueAt(win, 160, 341); }, 2000);
    }
    QVERIFY(blueAt(win, 160, 341));
    click(win, 171, 170);
    run("xdotool", {"key", "ctrl+a"});
    type(kPhone);
    click(win, 171, 232);
    type(kPassword);
    click(win, 160, 341);
}

} // namespace desk
