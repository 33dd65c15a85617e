// The launcher updates itself, end to end on the X server: a program folder
// at the build's version, the simulator offering the next version as an
// incremental package (the folder's launcher and a marker file); sign in
// (typed with xdotool), the prompt, 立即更新, the download, 继续;
// Handover replaces the files and starts the launcher again, and Version.xml
// and the marker agree on the new version; signed in again, its About window
// shows the new version. A folder of a system package is not updated from
// the launcher: a forced version's prompt lets the user quit, nothing is
// downloaded and the folder is left as it was. Screenshots of each step are
// kept.

#include "cloudsimprocess.h"
#include "testpaths.h"
#include "proclist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include "testskip.h"

namespace {

const QString kBin = tavloBinDir();
const QString kPhone = QStringLiteral("13800000000");
const QString kPassword = QStringLiteral("Demo@12345");
const QString kVersionPath = QStringLiteral("/api/operation/ver/upgrade/pc/get");

QString shotDir()
{
    return tavloTestDir() + QStringLiteral("/MainFrame/update/artefacts");
}

QString run(const QString &program, const QStringList &args, const QString &dir = QString(), int waitMs = 20000)
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(waitMs))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString versionIn(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(f.readAll());
    const int at = text.indexOf("<mainframe ver=\"");
    return at < 0 ? QString() : text.mid(at + 16).section('"', 0, 0);
}

} // namespace

class TestMfupSelfUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void incrementalUpdate();
    void aboutShowsTheNewVersion();
    void forcedUpdate();
    void handoverKilledMidReplace();
    void systemPackageLeftAlone();

private:
    // A program folder at the build's version: the launcher, the engine
    // library, HandoverSet, the installed versions, the host and Config.ini
    // on the simulator.
    void makeProgramFolder(const QString &dir);
    QProcessEnvironment env() const;
    QList<qulonglong> windows(qint64 pid) const;
    QRect geometryOf(qulonglong wid) const;
    // The launcher's visible window of that size (0: none).
    qulonglong windowOfSize(qint64 pid, const QSize &size) const;
    void grab(qulonglong wid, const QString &file) const;
    // True once the window shows the blue of its buttons and title bar at
    // that point: drawn, not just mapped.
    bool blueAt(qulonglong wid, int x, int y) const;
    void startLauncher(QProcess &process, const QProcessEnvironment &environment);
    // The launcher's prompt, drawn over its main window (both of one size),
    // with its 立即更新 button; 0 until then.
    qulonglong promptOver(qint64 pid) const;
    void click(qulonglong wid, int x, int y) const;
    bool requested(const QString &path);
    int requestCount(const QString &path);
    // The next version as an incremental package of the folder's launcher and
    // a marker; paced over about three seconds so that the progress shows.
    void offer(const QString &ver, int forced, const QString &name, bool paced = true);
    void signInWith(qint64 pid);
    // The "ver" of each of the launcher's own version requests, in order.
    QStringList launcherVersionsAsked();
    // The launcher's log from that offset on.
    QByteArray logFrom(qint64 offset) const;
    QString launcher() const { return m_prog.path() + "/QvTavloClient"; }
    QString logFile() const { return m_prog.path() + "/log/QvTavloClient.log"; }
    QString host() const { return m_prog.path() + "/module/Dazozid/Dazozid"; }

    CloudSimProcess m_sim;
    QTemporaryDir m_prog;
    QTemporaryDir m_home;
    QTemporaryDir m_tmp;
    QProcess m_launcher;
    QString m_cur;
    QString m_next;
};

void TestMfupSelfUpdate::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    if (run("xdotool", {"version"}).isEmpty() || run("sh", {"-c", "command -v 7z"}).isEmpty())
        TAVLO_SKIP_OR_FAIL("needs xdotool and 7z (apt-get install xdotool p7zip-full)");
    // The restarted launcher becomes this process's child when Handover ends.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(m_prog.isValid() && m_home.isValid() && m_tmp.isValid());
    QDir().mkpath(shotDir());

    makeProgramFolder(m_prog.path());
    const QDir prog(m_prog.path());
    m_cur = versionIn(prog.filePath("dependConfig/Version.xml"));
    QVERIFY(!m_cur.isEmpty());
    m_next = m_cur.section('.', 0, -2) + "." + QString::number(m_cur.section('.', -1).toInt() + 1);

    // No banner layer over the main window; the next version offered.
    QCOMPARE(m_sim.post("/__admin/launcher", QJsonDocument(QJsonObject{{"banners", QJsonArray()}}).toJson()).status,
             200);
    offer(m_next, 0, "next.7z");
}

void TestMfupSelfUpdate::makeProgramFolder(const QString &dir)
{
    const QDir prog(dir);
    const QString exe = prog.filePath("QvTavloClient");
    const QString host = prog.filePath("module/Dazozid/Dazozid");
    QVERIFY(QFile::copy(QString(kBin) + "/QvTavloClient", exe));
    QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Without its debugging sections the packages made of it are a tenth the size.
    QProcess::execute("strip", {"--strip-debug", exe});
    QVERIFY(QFile::copy(QString(kBin) + "/libPatchPilot.so", prog.filePath("libPatchPilot.so")));
    QVERIFY(prog.mkpath("HandoverSet") && prog.mkpath("dependConfig") && prog.mkpath("module/Dazozid"));
    for (const QFileInfo &f : QDir(QString(kBin) + "/HandoverSet").entryInfoList(QDir::Files)) {
        QVERIFY(QFile::copy(f.filePath(), prog.filePath("HandoverSet/" + f.fileName())));
        QFile::setPermissions(prog.filePath("HandoverSet/" + f.fileName()), f.permissions());
    }
    QVERIFY(QFile::copy(QString(kBin) + "/dependConfig/Version.xml", prog.filePath("dependConfig/Version.xml")));
    QFile::setPermissions(prog.filePath("dependConfig/Version.xml"), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QFile::link(QString(kBin) + "/vistreasdk", prog.filePath("vistreasdk")));
    // The host is a copy: it keeps its settings beside itself, so that a link
    // would have it write into the build's folder.
    QVERIFY(QFile::copy(QString(kBin) + "/module/Dazozid/Dazozid", host));
    QVERIFY(prog.mkpath("module/Dazozid/KVF/default"));
    QVERIFY(QFile::copy(tavloSourceDir() + "/client/MainClient/host/global_cfg.cfg",
                        prog.filePath("module/Dazozid/KVF/default/global_cfg.cfg")));
    QFile::setPermissions(prog.filePath("module/Dazozid/KVF/default/global_cfg.cfg"),
                          QFile::ReadOwner | QFile::WriteOwner);
    const QString url = m_sim.httpUrl().toString();
    QSettings config(prog.filePath("Config.ini"), QSettings::IniFormat);
    config.setValue("Login/ServUrl", url);
    config.setValue("Login/DcLogUrl", url);
    config.setValue("Login/OpenAuthUrl", url);
    config.setValue("Login/WsUrl", m_sim.wsUrl().toString());
}

void TestMfupSelfUpdate::cleanupTestCase()
{
    // The launchers, then the hosts they started: none may outlive the folders.
    for (qint64 pid : proclist::findByExe(launcher()))
        proclist::endProcess(pid, 3000);
    for (qint64 pid : proclist::findByExe(host()))
        proclist::endProcess(pid, 3000);
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.kill();
        m_launcher.waitForFinished(5000);
    }
}

QProcessEnvironment TestMfupSelfUpdate::env() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    env.insert("TMPDIR", m_tmp.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_CACHE_HOME");
    env.remove("QT_QPA_PLATFORM");
    env.insert("VISTREA_SERVER", m_sim.httpUrl().toString());
    return env;
}

QList<qulonglong> TestMfupSelfUpdate::windows(qint64 pid) const
{
    QList<qulonglong> out;
    for (const QString &id : run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                 .split('\n', Qt::SkipEmptyParts))
        out << id.toULongLong();
    return out;
}

QRect TestMfupSelfUpdate::geometryOf(qulonglong wid) const
{
    QMap<QString, int> g;
    for (const QString &line : run("xdotool", {"getwindowgeometry", "--shell", QString::number(wid)}).split('\n'))
        g.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
}

qulonglong TestMfupSelfUpdate::windowOfSize(qint64 pid, const QSize &size) const
{
    for (qulonglong id : windows(pid))
        if (geometryOf(id).size() == size)
            return id;
    return 0;
}

void TestMfupSelfUpdate::grab(qulonglong wid, const QString &file) const
{
    const QRect g = geometryOf(wid);
    QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).save(shotDir() + "/" + file);
}

bool TestMfupSelfUpdate::blueAt(qulonglong wid, int x, int y) const
{
    const QRect g = geometryOf(wid);
    const QColor c =
        QGuiApplication::primaryScreen()->grabWindow(0, g.x() + x, g.y() + y, 1, 1).toImage().pixelColor(0, 0);
    return c.blue() > 200 && c.blue() - c.red() > 40;
}

qulonglong TestMfupSelfUpdate::promptOver(qint64 pid) const
{
    const qulonglong top = windowOfSize(pid, QSize(1366, 768));
    if (top == 0 || windows(pid).size() < 2)
        return 0;
    // Its card's blue button shows in the middle (the veil around it is
    // drawn only where a compositing manager runs).
    const QRect g = geometryOf(top);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    const QColor button = shot.pixelColor(683, 604);
    return button.blue() > 200 && button.blue() - button.red() > 40 ? top : 0;
}

void TestMfupSelfUpdate::startLauncher(QProcess &process, const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_prog.path());
    process.start(launcher(), QStringList());
    QVERIFY(process.waitForStarted(10000));
}

void TestMfupSelfUpdate::click(qulonglong wid, int x, int y) const
{
    run("xdotool", {"mousemove", "--window", QString::number(wid), QString::number(x), QString::number(y), "click", "1"});
}

bool TestMfupSelfUpdate::requested(const QString &path)
{
    for (const QJsonValue &v : m_sim.requests())
        if (v.toObject().value("path").toString() == path)
            return true;
    return false;
}

int TestMfupSelfUpdate::requestCount(const QString &path)
{
    int n = 0;
    for (const QJsonValue &v : m_sim.requests())
        n += v.toObject().value("path").toString() == path ? 1 : 0;
    return n;
}

QStringList TestMfupSelfUpdate::launcherVersionsAsked()
{
    QStringList vers;
    for (const QJsonValue &v : m_sim.requests()) {
        if (v.toObject().value("path").toString() != kVersionPath)
            continue;
        const QJsonObject body = QJsonDocument::fromJson(v.toObject().value("body").toString().toUtf8()).object();
        if (body.value("appId").toInt(-1) == 0)
            vers << body.value("ver").toString();
    }
    return vers;
}

QByteArray TestMfupSelfUpdate::logFrom(qint64 offset) const
{
    QFile f(logFile());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return QByteArray();
    return f.readAll();
}

void TestMfupSelfUpdate::offer(const QString &ver, int forced, const QString &name, bool paced)
{
    QTemporaryDir pkg;
    QVERIFY(QDir().mkpath(pkg.filePath("files")));
    QVERIFY(QFile::copy(launcher(), pkg.filePath("files/QvTavloClient")));
    QFile marker(pkg.filePath("files/UpdateMarker.txt"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write(ver.toUtf8());
    marker.close();
    QVERIFY(!run("7z", {"a", "-bd", "-y", "-mx=1", pkg.filePath(name), "."}, pkg.filePath("files"), 120000).isEmpty());
    QFile archive(pkg.filePath(name));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray bytes = archive.readAll();
    const QString pace = paced ? "&pace=" + QString::number(bytes.size() / 3) : QString();
    QCOMPARE(m_sim.post("/__admin/packages?name=" + name + pace, bytes, 10000, "application/octet-stream").status, 200);
    const QJsonArray offered{QJsonObject{{"ver", ver},
                                         {"packageUrl", m_sim.httpUrl().toString() + "/packages/" + name},
                                         {"updateContent", "自动更新测试 " + ver},
                                         {"isForceUpdate", forced},
                                         {"fileSize", bytes.size() / 1024 + 1},
                                         {"isFullPackage", 0},
                                         {"appId", 0}}};
    QCOMPARE(m_sim.post("/__admin/launcher",
                        QJsonDocument(QJsonObject{{"versions", QJsonObject{{"0", offered}}}}).toJson()).status,
             200);
}

void TestMfupSelfUpdate::signInWith(qint64 pid)
{
    qulonglong signIn = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!windows(pid).isEmpty() && (signIn = windows(pid).first()) != 0, 20000);
    // The QR page first (its title bar drawn), then the account page (its
    // blue 登录 button).
    QTRY_VERIFY_WITH_TIMEOUT(blueAt(signIn, 200, 15), 20000);
    for (int i = 0; i < 5 && !blueAt(signIn, 160, 341); ++i) {
        click(signIn, 294, 68);
        (void)QTest::qWaitFor([&] { return blueAt(signIn, 160, 341); }, 2000);
    }
    QVERIFY(blueAt(signIn, 160, 341));
    click(signIn, 171, 170);
    run("xdotool", {"type", "--delay", "20", kPhone});
    click(signIn, 171, 232);
    run("xdotool", {"type", "--delay", "20", kPassword});
    click(signIn, 160, 341);
}

void TestMfupSelfUpdate::incrementalUpdate()
{
    m_launcher.setStandardOutputFile(shotDir() + "/selfupdate_launcher.out");
    m_launcher.setStandardErrorFile(shotDir() + "/selfupdate_launcher.err");
    startLauncher(m_launcher, env());
    const qint64 pid = m_launcher.processId();

    // Sign in with account and password.
    signInWith(pid);

    // The prompt covers the main window (its size).
    QTRY_VERIFY_WITH_TIMEOUT(requested(kVersionPath), 20000);
    qulonglong top = 0;
    QTRY_VERIFY_WITH_TIMEOUT((top = promptOver(pid)) != 0, 20000);
    grab(top, "selfupdate_prompt.png");
    click(top, 683, 604); // 立即更新
    QTest::qWait(500);
    grab(top, "selfupdate_downloading.png");

    // Downloaded: the before-install box (继续), the one question: no
    // confirmation follows it (one would keep the launcher waiting below).
    qulonglong box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = windowOfSize(pid, QSize(380, 210))) != 0 && blueAt(box, 135, 145), 30000);
    grab(box, "selfupdate_before_install.png");
    click(box, 135, 145);

    // Handover ends this launcher, replaces its files and starts it again.
    QVERIFY(m_launcher.waitForFinished(60000));
    QTRY_VERIFY_WITH_TIMEOUT(versionIn(m_prog.filePath("dependConfig/Version.xml")) == m_next, 30000);
    QFile marker(m_prog.filePath("UpdateMarker.txt"));
    QVERIFY(marker.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(marker.readAll()), m_next);
    QList<qint64> again;
    QTRY_VERIFY_WITH_TIMEOUT(!(again = proclist::findByExe(launcher())).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!windows(again.first()).isEmpty() && blueAt(windows(again.first()).first(), 200, 15),
                             20000);
    grab(windows(again.first()).first(), "selfupdate_restarted.png");
    QVERIFY(!QFile::exists(m_prog.filePath("dependConfig/MainFrameLstVerInfo.xml")));
    // The installer's copy goes once the installer has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_prog.filePath("MainFrameTmpUp")), 15000);
}

void TestMfupSelfUpdate::aboutShowsTheNewVersion()
{
    // The launcher Handover started: signed in, it asks for versions above
    // the new one (none is offered, so no prompt comes).
    const QList<qint64> running = proclist::findByExe(launcher());
    QVERIFY2(!running.isEmpty(), "no restarted launcher (the update before did not restart it)");
    const qint64 pid = running.first();
    int asked = launcherVersionsAsked().size();
    signInWith(pid);
    QTRY_VERIFY_WITH_TIMEOUT(launcherVersionsAsked().size() > asked, 20000);
    QCOMPARE(launcherVersionsAsked().last(), m_next);
    qulonglong main = 0;
    QTRY_VERIFY_WITH_TIMEOUT((main = windowOfSize(pid, QSize(1366, 768))) != 0, 20000);

    // 关于 in the title bar's menu (≡, left of the minimise button): the
    // About window asks again with the new version, shows it as "V<new>" and
    // says that it is the newest (当前已是最新版本).
    const qint64 logSize = QFileInfo(logFile()).size();
    asked = launcherVersionsAsked().size();
    qulonglong menu = 0;
    for (int i = 0; i < 5 && menu == 0; ++i) {
        click(main, 1235, 22);
        (void)QTest::qWaitFor([&] { return (menu = windowOfSize(pid, QSize(156, 95))) != 0; }, 2000);
    }
    QVERIFY(menu);
    click(menu, 70, 30);
    QTRY_VERIFY_WITH_TIMEOUT(launcherVersionsAsked().size() > asked, 10000);
    QCOMPARE(launcherVersionsAsked().last(), m_next);
    QTRY_VERIFY_WITH_TIMEOUT(logFrom(logSize).contains("setCurState:3"), 10000);
    const QByteArray log = logFrom(logSize);
    QVERIFY2(QRegularExpression("strCurVer:" + QRegularExpression::escape(m_next) + "\\s").match(QString::fromUtf8(log)).hasMatch(),
             log.constData());
    QVERIFY(!log.contains("setCurState:2"));
    QTest::qWait(300);
    grab(main, "selfupdate_about.png");
    // Its close button: the card (480 x 320) is centred on the window.
    click(main, (1366 - 480) / 2 + 448, (768 - 320) / 2 + 28);
}

void TestMfupSelfUpdate::forcedUpdate()
{
    // A forced version follows; the launcher starts again at the sign-in.
    for (qint64 pid : proclist::findByExe(launcher()))
        QVERIFY(proclist::endProcess(pid, 5000));
    const QString forcedVer = m_next.section('.', 0, -2) + "." + QString::number(m_next.section('.', -1).toInt() + 1);
    offer(forcedVer, 1, "forced.7z");
    startLauncher(m_launcher, env());
    const qint64 pid = m_launcher.processId();
    const int asked = requestCount(kVersionPath);
    signInWith(pid);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(kVersionPath) > asked, 20000);
    qulonglong top = 0;
    QTRY_VERIFY_WITH_TIMEOUT((top = promptOver(pid)) != 0, 20000);
    grab(top, "selfupdate_forced_prompt.png");
    click(top, 683, 604); // 立即更新
    // Only the forced-update window stays on the screen, then Handover takes over.
    qulonglong forced = 0;
    QTRY_VERIFY_WITH_TIMEOUT((forced = windowOfSize(pid, QSize(384, 236))) != 0, 10000);
    QCOMPARE(windowOfSize(pid, QSize(1366, 768)), qulonglong(0));
    QTest::qWait(700);
    grab(forced, "selfupdate_forced_window.png");
    QTRY_VERIFY_WITH_TIMEOUT(versionIn(m_prog.filePath("dependConfig/Version.xml")) == forcedVer, 60000);
    QFile marker(m_prog.filePath("UpdateMarker.txt"));
    QVERIFY(marker.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(marker.readAll()), forcedVer);
    QList<qint64> again;
    QTRY_VERIFY_WITH_TIMEOUT(!(again = proclist::findByExe(launcher())).isEmpty() && again.first() != pid, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!windows(again.first()).isEmpty(), 20000);
}

void TestMfupSelfUpdate::handoverKilledMidReplace()
{
    for (qint64 pid : proclist::findByExe(launcher()))
        QVERIFY(proclist::endProcess(pid, 5000));
    const QString before = versionIn(m_prog.filePath("dependConfig/Version.xml"));
    const QString ver = before.section('.', 0, -2) + "." + QString::number(before.section('.', -1).toInt() + 1);
    QFile markerBefore(m_prog.filePath("UpdateMarker.txt"));
    const QString markedBefore = markerBefore.open(QIODevice::ReadOnly) ? QString::fromUtf8(markerBefore.readAll()) : QString();
    offer(ver, 0, "killed.7z", false);
    // Handover, started by this launcher, dies in the middle of replacing the
    // files (after the first file is swapped).
    QProcess first;
    QProcessEnvironment e = env();
    e.insert("PATCHPILOT_TEST_KILL", "swap:1");
    startLauncher(first, e);
    const qint64 pid = first.processId();
    const int asked = requestCount(kVersionPath);
    signInWith(pid);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(kVersionPath) > asked, 20000);
    qulonglong top = 0;
    QTRY_VERIFY_WITH_TIMEOUT((top = promptOver(pid)) != 0, 20000);
    click(top, 683, 604);
    qulonglong box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = windowOfSize(pid, QSize(380, 210))) != 0 && blueAt(box, 135, 145), 30000);
    click(box, 135, 145);
    QVERIFY(first.waitForFinished(60000));
    // Handover dies and starts nothing; the launcher the user starts again runs.
    QTRY_VERIFY_WITH_TIMEOUT(proclist::findByExe(m_prog.filePath("MainFrameTmpUp/Handover")).isEmpty(), 30000);
    QVERIFY(proclist::findByExe(launcher()).isEmpty());
    QProcess again;
    startLauncher(again, env());
    // It settles the interrupted install, or picks up the download saved when
    // it was ended and hands over again: either way a launcher window comes.
    // (A launcher that rolled back its own program file runs on as the
    // replaced file, so it is looked for by its process too.)
    qulonglong shown = 0;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        QList<qint64> pids = proclist::findByExe(launcher());
        if (again.state() != QProcess::NotRunning)
            pids.prepend(again.processId());
        for (qint64 id : pids)
            for (qulonglong wid : windows(id))
                if (blueAt(wid, 200, 15))
                    return (shown = wid) != 0;
        return false;
    }(), 60000);
    grab(shown, "selfupdate_after_killed_handover.png");
    // Whole either way: the version file and the marker agree.
    const QString now = versionIn(m_prog.filePath("dependConfig/Version.xml"));
    QVERIFY2(now == before || now == ver, qPrintable(now));
    QFile marker(m_prog.filePath("UpdateMarker.txt"));
    const QString marked = marker.open(QIODevice::ReadOnly) ? QString::fromUtf8(marker.readAll()) : QString();
    QCOMPARE(marked, now == ver ? ver : markedBefore);
    if (again.state() != QProcess::NotRunning) {
        again.kill();
        again.waitForFinished(5000);
    }
}

void TestMfupSelfUpdate::systemPackageLeftAlone()
{
    // The same folder, marked as a system package's (as root may write it
    // all the same), with a forced version offered.
    QTemporaryDir packaged;
    QVERIFY(packaged.isValid());
    makeProgramFolder(packaged.path());
    QFile mark(packaged.filePath("dependConfig/SystemPackage"));
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.close();
    offer(m_next, 1, "system.7z", false);
    auto listing = [&packaged] {
        QStringList files;
        QDirIterator it(packaged.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            files << f.filePath() + " " + QString::number(f.size()) + " "
                    + QString::number(f.lastModified().toMSecsSinceEpoch());
        }
        files.sort();
        return files;
    };
    const QStringList before = listing();

    QProcess launcher;
    launcher.setProcessEnvironment([this] {
        QProcessEnvironment e = env();
        e.remove("XDG_STATE_HOME");
        return e;
    }());
    launcher.setWorkingDirectory(packaged.path());
    launcher.setStandardErrorFile(shotDir() + "/selfupdate_system.err");
    launcher.start(packaged.filePath("QvTavloClient"), QStringList());
    QVERIFY(launcher.waitForStarted(10000));
    const qint64 pid = launcher.processId();
    signInWith(pid);

    // The forced version's prompt: the package manager updates the client,
    // its button (退出) ends the launcher.
    const QString log = m_home.filePath(".local/state/QvTavlo/log/QvTavloClient.log");
    auto logText = [&log] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains("(forced:1) left to the system's package manager"), 30000);
    qulonglong top = 0;
    QTRY_VERIFY_WITH_TIMEOUT((top = windowOfSize(pid, QSize(1366, 768))) != 0 && windows(pid).size() >= 2
                                 && blueAt(top, 560, 604),
                             10000);
    grab(top, "selfupdate_system_prompt.png");
    click(top, 560, 604);
    QVERIFY(launcher.waitForFinished(30000));
    for (qint64 child : proclist::findByExe(packaged.filePath("module/Dazozid/Dazozid")))
        proclist::endProcess(child, 3000);

    QVERIFY(!requested("/packages/system.7z"));
    QVERIFY(proclist::findByExe(packaged.filePath("MainFrameTmpUp/Handover")).isEmpty());
    QCOMPARE(listing(), before);
}

QTEST_MAIN(TestMfupSelfUpdate)
#include "tst_mfup_selfupdate.moc"
