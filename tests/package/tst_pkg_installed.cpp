// The Debian package as a company's staff use it: its program folder,
// unpacked (scripts/test-package) and read-only, run by a user other than root
// on the X server against the simulator that scripts/run-installed starts and
// points the user's settings at, as the README's section on the installed
// client says. The launcher starts as a menu starts it: none of the build's
// variables, none that names a service. Signed in, the new-version prompt says
// that the system's package manager updates the client and nothing is
// downloaded; the host plays its first screen, the web console goes to a
// stand-in browser whose arguments hold no token, a snapshot is taken, the
// alarm sound is switched off and the layout set to 1+16; the launcher is
// closed. Started again, the prompt does not come back for the same version,
// and the setting and the layout are there. What the programs wrote lies in
// the user's XDG folders. Screenshots of each step go to
// $TAVLO_PACKAGE_ARTEFACTS.
//
//   TAVLO_PACKAGE_ROOT=<unpacked package> tst_pkg_installed

#include "launcherdesk.h"
#include "testskip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace desk;

namespace {

// The host's 管理员 button, below 设置 in its left bar.
const int kConsoleY = 700;
const QString kOfferedPackages = QStringLiteral("/packages/");
const QByteArray kLeftToPackageManager = "(forced:0) left to the system's package manager";
const QByteArray kNoticedBefore = "noticed before, left to the system's package manager";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesBelow(const QString &dir, const QString &pattern)
{
    QStringList out;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

class TestPkgInstalled : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void iconsDrawnAtEachSize();
    void firstRun();
    void startedAgain();

private:
    QProcessEnvironment env() const;
    QString shot(const QString &name) const { return m_out + QLatin1Char('/') + name; }
    QString home(const QString &rel) const { return m_home.path() + QLatin1Char('/') + rel; }
    QString hostSettings() const { return home(".config/QvTavlo/module/Dazozid/KVF/default/global_cfg.cfg"); }
    QString launcherLog() const { return home(".local/state/QvTavlo/log/QvTavloClient.log"); }
    qulonglong mainWindow() const { return windowOfSize(m_launcher.processId(), QSize(1366, 768)); }
    int mainSizedWindows() const;
    // The launcher after sign-in: the prompt (the package manager's line in
    // its log, its button) answered with 知道了, or, for a version noticed
    // before, no prompt; the banner closed.
    void pastPromptAndBanner(bool prompt);
    // The launcher started as its menu entry starts it (in the home).
    bool startFromMenu();
    // The video application opened: the host's live view plays (the host,
    // preloaded, opens its streams after streamsBefore).
    void openVideoApplication(qulonglong main, int streamsBefore, const QString &name);
    // The bottom-right cell of the live view shows no camera (1+16).
    bool emptyBottomRight(qulonglong main, const QString &name) const;
    // The host's 管理员 button: the web console in the stand-in browser.
    void webConsole(qulonglong main);
    QString browserArgs() const { return m_tmp.path() + "/browser.args"; }
    void quitLauncher();

    QString m_prog;
    QString m_out;
    CloudSimProcess m_sim;
    QProcess m_serve; // scripts/run-installed
    QTemporaryDir m_home;
    QTemporaryDir m_tmp;
    QTemporaryDir m_outDir;
    QProcess m_launcher;
};

void TestPkgInstalled::initTestCase()
{
    if (const char *missing = missingForDesk())
        TAVLO_SKIP_OR_FAIL(missing);
    const QString root = qEnvironmentVariable("TAVLO_PACKAGE_ROOT");
    QVERIFY2(!root.isEmpty(), "TAVLO_PACKAGE_ROOT names no unpacked package (scripts/test-package)");
    m_prog = root + "/opt/qvtavlo";
    QVERIFY2(QFile::exists(m_prog + "/QvTavloClient"), qPrintable(m_prog));
    QVERIFY2(geteuid() != 0, "runs as a user other than root");
    QVERIFY2(access(QFile::encodeName(m_prog).constData(), W_OK) != 0, "the program folder is writable");
    m_out = qEnvironmentVariable("TAVLO_PACKAGE_ARTEFACTS", m_outDir.path());
    QVERIFY(QDir().mkpath(m_out));
    QVERIFY(m_home.isValid() && m_tmp.isValid());
    // Orphans of the launcher become this process's children.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    // The README's route: the simulator for the installed client, which
    // writes the user's settings.
    QProcessEnvironment serveEnv;
    for (const char *name : {"PATH", "LANG", "TMPDIR"})
        serveEnv.insert(name, qEnvironmentVariable(name));
    serveEnv.insert("HOME", m_home.path());
    serveEnv.insert("TAVLO_BUILD_DIR", QFileInfo(tavloBinDir()).path());
    m_serve.setProcessEnvironment(serveEnv);
    m_serve.setStandardErrorFile(m_out + "/run-installed.err");
    m_serve.start(tavloSourceDir() + "/scripts/run-installed", {m_prog});
    QVERIFY(m_serve.waitForStarted(10000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += m_serve.readAllStandardOutput()).contains("\nReady: ")
                                 || m_serve.state() == QProcess::NotRunning,
                             60000);
    QVERIFY2(said.contains("\nReady: "), said.constData());
    const QRegularExpressionMatch urls =
        QRegularExpression("Service simulator: (http://\\S+) \\(web sockets: (ws://\\S+)\\)").match(QString::fromUtf8(said));
    QVERIFY2(urls.hasMatch(), said.constData());
    m_sim.attach(QUrl(urls.captured(1)), QUrl(urls.captured(2)));
    QCOMPARE(m_sim.get("/__admin/lan").status, 200);
    QVERIFY(readAll(home(".config/QvTavlo/Config.ini")).contains("ServUrl=" + urls.captured(1).toUtf8()));
    QVERIFY(readAll(home(".config/QvTavlo/platform.ini")).contains("[Vistrea]\nServerUrl=" + urls.captured(1).toUtf8()));
    QVERIFY(QFile::exists(home("QvTavloClient/ScreenInfo.xml")));

    // The stand-in browser: its arguments, and the page it was handed.
    QVERIFY(QDir().mkpath(m_tmp.path() + "/bin"));
    QFile browser(m_tmp.path() + "/bin/xdg-open");
    QVERIFY(browser.open(QIODevice::WriteOnly));
    // Written whole, then moved into place: once the arguments are there,
    // so is the page.
    const QByteArray args = QFile::encodeName(browserArgs());
    browser.write("#!/bin/sh\nfor a in \"$@\"; do\n  printf '%s\\n' \"$a\" >> '" + args + ".part'\n"
                  "  case \"$a\" in file://*) cat \"${a#file://}\" > '" + args + ".page' ;; esac\n"
                  "done\nmv '" + args + ".part' '" + args + "'\n");
    browser.close();
    QVERIFY(browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestPkgInstalled::cleanupTestCase()
{
    endLauncher(m_launcher);
    if (m_serve.state() != QProcess::NotRunning) {
        m_serve.terminate();
        m_serve.waitForFinished(10000);
    }
}

// As a menu starts a program: the session's display and locale, the home,
// the search path (with the stand-in browser first); nothing of the build.
QProcessEnvironment TestPkgInstalled::env() const
{
    QProcessEnvironment e;
    for (const char *name : {"DISPLAY", "XAUTHORITY", "LANG"})
        if (qEnvironmentVariableIsSet(name))
            e.insert(name, qEnvironmentVariable(name));
    e.insert("HOME", m_home.path());
    e.insert("TMPDIR", m_tmp.path());
    e.insert("PATH", m_tmp.path() + "/bin:" + qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    return e;
}

int TestPkgInstalled::mainSizedWindows() const
{
    int n = 0;
    for (qulonglong id : windows(m_launcher.processId()))
        n += geometryOf(id).size() == QSize(1366, 768) ? 1 : 0;
    return n;
}

bool TestPkgInstalled::startFromMenu()
{
    m_launcher.setProcessEnvironment(env());
    m_launcher.setWorkingDirectory(m_home.path());
    m_launcher.setStandardOutputFile(m_out + "/launcher.out", QIODevice::Append);
    m_launcher.setStandardErrorFile(m_out + "/launcher.err", QIODevice::Append);
    m_launcher.start(m_prog + "/QvTavloClient", QStringList());
    return m_launcher.waitForStarted(10000);
}

void TestPkgInstalled::pastPromptAndBanner(bool prompt)
{
    qulonglong main = 0;
    QTRY_VERIFY_WITH_TIMEOUT((main = mainWindow()) != 0, 30000);
    if (!prompt) {
        // The same version again: its log line, and no prompt over the window.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(launcherLog()).contains(kNoticedBefore), 20000);
        QCOMPARE(readAll(launcherLog()).count(kLeftToPackageManager), 1);
        QTest::qWait(500);
        QCOMPARE(mainSizedWindows(), 1);
    }
    // The prompt covers the main window; its log line says who updates.
    QTRY_VERIFY_WITH_TIMEOUT(!prompt || readAll(launcherLog()).count(kLeftToPackageManager) == 1, 20000);
    if (prompt) {
        // Its button's blue left of the centred text.
        QTRY_VERIFY2_WITH_TIMEOUT(mainSizedWindows() >= 2 && blueAt(main, 560, 604),
                                  qPrintable(QString("%1 windows of the main window's size, blue: %2")
                                                 .arg(mainSizedWindows()).arg(blueAt(main, 560, 604))),
                                  10000);
        QTest::qWait(500);
        grab(main, shot("prompt.png"));
        click(main, 560, 604); // 知道了
        QTRY_COMPARE_WITH_TIMEOUT(mainSizedWindows(), 1, 10000);
    }
    QVERIFY(m_sim.requestsUnder(kOfferedPackages).isEmpty());

    // The banner layer comes once per run, after the versions: its close
    // button sits on the picture's top-right corner, centred on the window.
    QTRY_VERIFY_WITH_TIMEOUT(!requestsTo(m_sim, "/api/user/banner/list").isEmpty(), 20000);
    QTest::qWait(1500);
    click(main, (1366 - 800) / 2 + 800 - 16, (768 - 480) / 2 + 16);
    QTest::qWait(800);
}

void TestPkgInstalled::openVideoApplication(qulonglong main, int streamsBefore, const QString &name)
{
    // "视频监控应用": the first tile of the second block.
    click(main, 161, 330);
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(m_sim, "/vistrea/v1/stream/open").size() >= streamsBefore + 9, 30000);
    int shown = 0;
    for (int i = 0; i < 60 && shown <= 40; ++i) {
        QTest::qWait(500);
        const QImage picture = grab(main, shot(name));
        shown = colours(picture.copy(0, 90, picture.width(), picture.height() - 90));
    }
    QVERIFY2(shown > 40, qPrintable(QString::number(shown)));
}

void TestPkgInstalled::webConsole(qulonglong main)
{
    click(main, 32, kConsoleY);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(browserArgs()), 10000);
    const QByteArray args = readAll(browserArgs());
    grab(main, shot("webconsole.png"));
    QVERIFY2(!args.contains("token") && !args.contains("appredirect"), args.constData());
    QVERIFY2(args.startsWith("file:///") && args.count('\n') == 1, args.constData());
    const QByteArray page = readAll(browserArgs() + ".page");
    QVERIFY2(page.contains("/mainframe/appredirect?token="), page.constData());
    // The token itself: the one the host holds (its cookie of the session).
    const QByteArray token = page.mid(page.indexOf("?token=") + 7).split('&').first();
    QVERIFY(token.size() >= 8);
    QVERIFY(!args.contains(token));
}

bool TestPkgInstalled::emptyBottomRight(qulonglong main, const QString &name) const
{
    const QColor c = grab(main, shot(name)).pixelColor(1300, 660);
    return c.red() > 215 && c.green() > 215 && c.blue() > 215;
}

void TestPkgInstalled::quitLauncher()
{
    // SIGTERM closes it as its close button does: the host saves its screens.
    const QList<qint64> started = childrenOf(m_launcher.processId());
    ::kill(pid_t(m_launcher.processId()), SIGTERM);
    QVERIFY(m_launcher.waitForFinished(30000));
    for (qint64 pid : started)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString("/proc/%1/exe").arg(pid)), 20000);
}

void TestPkgInstalled::iconsDrawnAtEachSize()
{
    // An icon drawn at its size has edges a pixel or two wide; one enlarged
    // from a smaller picture has edges as wide as the enlargement (at 128
    // and 256 px from 32: 4 and 8 pixels of partial cover).
    const QString icons = qEnvironmentVariable("TAVLO_PACKAGE_ROOT") + "/usr/share/icons/hicolor";
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(QString("%1/%2x%2/apps/qvtavlo.png").arg(icons).arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        int covered = 0, partial = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int alpha = qAlpha(icon.pixel(x, y));
                covered += alpha > 0 ? 1 : 0;
                partial += alpha > 16 && alpha < 240 ? 1 : 0;
            }
        QVERIFY2(covered > size * size / 4, qPrintable(QString::number(size)));
        // The icon's edges are about 3.5 times its size long.
        if (size >= 128)
            QVERIFY2(partial < 7 * size, qPrintable(QString("%1 px: %2 pixels of partial cover").arg(size).arg(partial)));
    }
}

void TestPkgInstalled::firstRun()
{
    QVERIFY(startFromMenu());
    signIn(m_launcher.processId());
    pastPromptAndBanner(true);
    if (QTest::currentTestFailed())
        return;
    const qulonglong main = mainWindow();
    QVERIFY(main);

    // The update manager (its button in the title bar) says the same.
    click(main, 1184, 22);
    QTest::qWait(1500);
    grab(main, shot("update_manager.png"));
    // The launcher's row offers the version, but its button is grey, not blue.
    QVERIFY(!blueAt(main, 1287, 167));
    click(main, 400, 600);
    QTest::qWait(500);

    openVideoApplication(main, 0, "liveview.png");
    if (QTest::currentTestFailed())
        return;
    webConsole(main);

    // 批量抓图: a snapshot of every playing window into the user's pictures.
    click(main, 661, 742);
    QTRY_VERIFY_WITH_TIMEOUT(!filesBelow(home("Pictures/QvTavlo"), "*.jpeg").isEmpty(), 15000);

    // 设置: 声音提醒 off, kept in the user's copy of the host's settings.
    click(main, 32, 605);
    QTest::qWait(1500);
    QVERIFY(QFile::exists(hostSettings()));
    QVERIFY(blueAt(main, 675, 187));
    click(main, 688, 187);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(hostSettings()).contains("<alarm_msic_on>false</alarm_msic_on>"), 10000);
    grab(main, shot("settings.png"));

    // 预览, then the layout chooser ("3x3", bottom right): 1+16.
    click(main, 32, 150);
    QTest::qWait(1500);
    click(main, 975, 743);
    QTest::qWait(1000);
    run("xdotool", {"mousemove", "--window", QString::number(main), "1300", "700"});
    QTest::qWait(800);
    click(main, 1145, 692);
    QTRY_VERIFY_WITH_TIMEOUT(emptyBottomRight(main, "layout_1+16.png"), 5000);

    quitLauncher();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(readAll(home("QvTavloClient/ScreenInfo.xml")).contains("wndType=\"1+16\""));
    // What the programs wrote lies in the user's folders.
    QVERIFY(!readAll(launcherLog()).isEmpty());
    QVERIFY(QFile::exists(home(".local/state/QvTavlo/module/Dazozid/log/Dazozid.log")));
    QVERIFY(!filesBelow(home(".local/share/QvTavlo/module/Dazozid/KVF/CoverImg"), "*.jpg").isEmpty());
    QVERIFY(m_sim.requestsUnder(kOfferedPackages).isEmpty());
}

void TestPkgInstalled::startedAgain()
{
    endLauncher(m_launcher);
    const int streams = requestsTo(m_sim, "/vistrea/v1/stream/open").size();
    QVERIFY(startFromMenu());
    signIn(m_launcher.processId());
    if (QTest::currentTestFailed())
        return;
    pastPromptAndBanner(false);
    if (QTest::currentTestFailed())
        return;
    const qulonglong main = mainWindow();
    QVERIFY(main);

    // The layout the user chose, and the setting.
    openVideoApplication(main, streams, "liveview_again.png");
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(emptyBottomRight(main, "layout_again.png"), 10000);
    click(main, 32, 605);
    QTest::qWait(1500);
    // The switch is off: grey where an enabled one shows blue.
    QVERIFY(!blueAt(main, 675, 187));
    grab(main, shot("settings_again.png"));
    QVERIFY(readAll(hostSettings()).contains("<alarm_msic_on>false</alarm_msic_on>"));

    quitLauncher();
    QVERIFY(m_sim.requestsUnder(kOfferedPackages).isEmpty());
}

QTEST_MAIN(TestPkgInstalled)
#include "tst_pkg_installed.moc"
