// The Debian package as a company's staff use it: its program folder,
// unpacked (scripts/test-package) and read-only, run by a user other than root
// on the X server against the simulator, pointed at it by the user's own
// Config.ini. Signed in, the new-version prompt says that the system's package
// manager updates the client and nothing is downloaded; the host plays its
// first screen, a snapshot is taken, the alarm sound is switched off and the
// layout set to 1+16; the launcher is closed. Started again, the setting and
// the layout are there. What the programs wrote lies in the user's XDG
// folders. Screenshots of each step go to $TAVLO_PACKAGE_ARTEFACTS.
//
//   TAVLO_PACKAGE_ROOT=<unpacked package> tst_pkg_installed

#include "launcherdesk.h"
#include "testskip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace desk;

namespace {

const QString kCompany = QStringLiteral("20001");
const QString kOfferedPackage = QStringLiteral("/packages/next.7z");
const QByteArray kLeftToPackageManager = "left to the system's package manager";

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
    // its log, its button) answered with 知道了, the banner closed.
    void pastPromptAndBanner(int promptsBefore);
    // The video application opened: the host's live view plays (the host,
    // preloaded, opens its streams after streamsBefore).
    void openVideoApplication(qulonglong main, int streamsBefore, const QString &name);
    // The bottom-right cell of the live view shows no camera (1+16).
    bool emptyBottomRight(qulonglong main, const QString &name) const;
    void quitLauncher();

    QString m_prog;
    QString m_out;
    CloudSimProcess m_sim;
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

    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QCOMPARE(m_sim.post("/__admin/session", R"({"menus":[{"id":8,"name":"回放","permission":1},
        {"id":9,"name":"消息","permission":1},{"id":15,"name":"截图","permission":1},
        {"id":24,"name":"终端配置","permission":1}]})").status, 200);
    // The user points the client at the service in the user's own settings.
    const QString url = m_sim.httpUrl().toString();
    QSettings config(home(".config/QvTavlo/Config.ini"), QSettings::IniFormat);
    config.setValue("Login/ServUrl", url);
    config.setValue("Login/DcLogUrl", url);
    config.setValue("Login/OpenAuthUrl", url);
    config.setValue("Login/WsUrl", m_sim.wsUrl().toString());
    QSettings platform(home(".config/QvTavlo/platform.ini"), QSettings::IniFormat);
    platform.setValue("CloudClient/OpenApiUrl", url);
    platform.setValue("Host/StatisticsUrl", url + "/statistics.do");
    config.sync();
    platform.sync();
    QCOMPARE(config.status(), QSettings::NoError);
    QVERIFY(seedFirstScreen(env(), kCompany));

    // The service offers the next version of the launcher.
    const QByteArray installed = readAll(m_prog + "/dependConfig/Version.xml");
    const int at = installed.indexOf("<mainframe ver=\"");
    QVERIFY(at >= 0);
    const QString cur = QString::fromUtf8(installed.mid(at + 16)).section('"', 0, 0);
    const QString next = cur.section('.', 0, -2) + "." + QString::number(cur.section('.', -1).toInt() + 1);
    QCOMPARE(m_sim.post("/__admin/packages?name=next.7z", QByteArray(4096, 'x'), 10000, "application/octet-stream")
                 .status, 200);
    const QJsonArray offered{QJsonObject{{"ver", next}, {"packageUrl", url + kOfferedPackage},
                                         {"updateContent", "新版本 " + next}, {"isForceUpdate", 0},
                                         {"fileSize", 4}, {"isFullPackage", 0}, {"appId", 0}}};
    QCOMPARE(m_sim.post("/__admin/launcher",
                        QJsonDocument(QJsonObject{{"versions", QJsonObject{{"0", offered}}}}).toJson()).status,
             200);
}

void TestPkgInstalled::cleanupTestCase()
{
    endLauncher(m_launcher);
}

QProcessEnvironment TestPkgInstalled::env() const
{
    QProcessEnvironment e = environment(m_home.path(), m_tmp.path(), m_sim);
    for (const char *name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        e.remove(name);
    e.insert("TAVLO_ASSERT_OFF_GUI", "1");
    return e;
}

int TestPkgInstalled::mainSizedWindows() const
{
    int n = 0;
    for (qulonglong id : windows(m_launcher.processId()))
        n += geometryOf(id).size() == QSize(1366, 768) ? 1 : 0;
    return n;
}

void TestPkgInstalled::pastPromptAndBanner(int promptsBefore)
{
    // The prompt covers the main window; its log line says who updates.
    qulonglong main = 0;
    QTRY_VERIFY_WITH_TIMEOUT((main = mainWindow()) != 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(launcherLog()).count(kLeftToPackageManager) > promptsBefore, 20000);
    // Its button's blue left of the centred text.
    QTRY_VERIFY2_WITH_TIMEOUT(mainSizedWindows() >= 2 && blueAt(main, 560, 604),
                              qPrintable(QString("%1 windows of the main window's size, blue: %2")
                                             .arg(mainSizedWindows()).arg(blueAt(main, 560, 604))),
                              10000);
    QTest::qWait(500);
    grab(main, shot(QString("prompt_%1.png").arg(promptsBefore + 1)));
    click(main, 560, 604); // 知道了
    QTRY_COMPARE_WITH_TIMEOUT(mainSizedWindows(), 1, 10000);
    QVERIFY(requestsTo(m_sim, kOfferedPackage).isEmpty());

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

void TestPkgInstalled::firstRun()
{
    QVERIFY(startLauncher(m_launcher, m_prog, env(), m_out));
    signIn(m_launcher.processId());
    pastPromptAndBanner(0);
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
    QVERIFY(requestsTo(m_sim, kOfferedPackage).isEmpty());
}

void TestPkgInstalled::startedAgain()
{
    endLauncher(m_launcher);
    const int streams = requestsTo(m_sim, "/vistrea/v1/stream/open").size();
    QVERIFY(startLauncher(m_launcher, m_prog, env(), m_out));
    signIn(m_launcher.processId());
    if (QTest::currentTestFailed())
        return;
    pastPromptAndBanner(1);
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
    QVERIFY(requestsTo(m_sim, kOfferedPackage).isEmpty());
}

QTEST_MAIN(TestPkgInstalled)
#include "tst_pkg_installed.moc"
