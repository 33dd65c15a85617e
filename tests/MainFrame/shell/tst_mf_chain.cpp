// The whole chain as a user sees it, on the X server: the launcher in a
// program folder of its own signs in with the demo account (typed with
// xdotool), shows the demo company's applications, and opening
// "视频监控应用" embeds the host, whose live view plays. Screenshots of each
// step are kept in the test's folder.

#include "cloudsimprocess.h"
#include "testpaths.h"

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
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include "testskip.h"

namespace {

const QString kBin = tavloBinDir();
const QString kPhone = QStringLiteral("13800000000");
const QString kPassword = QStringLiteral("Demo@12345");
const QString kCompany = QStringLiteral("20001");

QString shotDir()
{
    return tavloTestDir() + QStringLiteral("/MainFrame/tst_mf_chain");
}

// Output of a short helper program; empty on failure.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QList<qint64> childrenOf(qint64 pid)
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

// Number of distinct colours in a picture, counted on a grid.
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y) & 0xF0F0F0);
    return seen.size();
}

} // namespace

class TestMfChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInOpenTheVideoApplication();

private:
    QProcessEnvironment env() const;
    // The visible top-level window of the launcher with that title part; 0 while none.
    qulonglong window(const QString &name) const;
    QImage grab(qulonglong wid, const QString &file) const;
    // The launcher's main window: its visible window of 1366 x 768 pixels.
    qulonglong mainWindow() const;
    QRect geometryOf(qulonglong wid) const;
    void click(qulonglong wid, int x, int y) const;
    QList<QJsonObject> requests(const QString &path);

    CloudSimProcess m_sim;
    QTemporaryDir m_prog;
    QTemporaryDir m_home;
    QTemporaryDir m_tmp;
    QProcess m_launcher;
};

void TestMfChain::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    if (run(QStringLiteral("xdotool"), {QStringLiteral("version")}).isEmpty())
        TAVLO_SKIP_OR_FAIL("needs xdotool (apt-get install xdotool)");
    // Orphans of the launcher become this process's children.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(m_sim.post("/__admin/session", R"({"menus":[{"id":8,"name":"回放","permission":1},
        {"id":9,"name":"消息","permission":1},{"id":14,"name":"本地录像","permission":1}]})").status == 200);
    QVERIFY(m_prog.isValid() && m_home.isValid() && m_tmp.isValid());
    m_prog.setAutoRemove(qEnvironmentVariableIsEmpty("MF_KEEP"));
    m_home.setAutoRemove(qEnvironmentVariableIsEmpty("MF_KEEP"));
    if (!qEnvironmentVariableIsEmpty("MF_KEEP"))
        qInfo("program folder %s, home %s", qPrintable(m_prog.path()), qPrintable(m_home.path()));
    QDir().mkpath(shotDir());

    // The program folder: the launcher copied (its folder is where it lies,
    // links followed), the host with its settings, the stub conference program.
    const QDir prog(m_prog.path());
    QVERIFY(QFile::copy(QString(kBin) + "/QvTavloClient", prog.filePath("QvTavloClient")));
    QVERIFY(QFile::setPermissions(prog.filePath("QvTavloClient"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(prog.mkpath("dependConfig") && prog.mkpath("module/Dazozid/KVF/default") && prog.mkpath("module/Meetlo"));
    QVERIFY(QFile::copy(QString(kBin) + "/dependConfig/Version.xml", prog.filePath("dependConfig/Version.xml")));
    QVERIFY(QFile::link(QString(kBin) + "/vistreasdk", prog.filePath("vistreasdk")));
    QVERIFY(QFile::copy(QString(kBin) + "/module/Dazozid/Dazozid", prog.filePath("module/Dazozid/Dazozid")));
    QVERIFY(QFile::setPermissions(prog.filePath("module/Dazozid/Dazozid"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::copy(tavloSourceDir() + "/client/MainClient/host/global_cfg.cfg",
                        prog.filePath("module/Dazozid/KVF/default/global_cfg.cfg")));
    QFile(prog.filePath("module/Dazozid/KVF/default/global_cfg.cfg")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QFile::link(QString(kBin) + "/module/Meetlo/Meetlo", prog.filePath("module/Meetlo/Meetlo")));
    {
        const QString url = m_sim.httpUrl().toString();
        QSettings config(prog.filePath("Config.ini"), QSettings::IniFormat);
        config.setValue("Login/ServUrl", url);
        config.setValue("Login/DcLogUrl", url);
        config.setValue("Login/OpenAuthUrl", url);
        config.setValue("Login/WsUrl", m_sim.wsUrl().toString());
        QSettings platform(m_home.path() + "/.config/QvTavlo/platform.ini", QSettings::IniFormat);
        platform.setValue("CloudClient/OpenApiUrl", url);
        platform.setValue("Host/StatisticsUrl", url + "/statistics.do");
    }
    // The first screen of the demo account plays nine cameras.
    QProcess seed;
    seed.setProcessEnvironment(env());
    seed.start(QString(kBin) + "/demoseed", {"--data", tavloSourceDir() + "/tools/cloudsim/data/demo.json", "--phone",
                                             kPhone, "--company", kCompany});
    QVERIFY(seed.waitForFinished(10000));
    QCOMPARE(seed.exitCode(), 0);
}

void TestMfChain::cleanupTestCase()
{
    if (m_launcher.state() == QProcess::NotRunning)
        return;
    const QList<qint64> children = childrenOf(m_launcher.processId());
    m_launcher.kill();
    m_launcher.waitForFinished(5000);
    for (qint64 pid : children)
        ::kill(pid_t(pid), SIGKILL);
}

QProcessEnvironment TestMfChain::env() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    env.insert("TMPDIR", m_tmp.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("QT_QPA_PLATFORM");
    env.insert("VISTREA_SERVER", m_sim.httpUrl().toString());
    return env;
}

qulonglong TestMfChain::window(const QString &name) const
{
    const QString out = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(m_launcher.processId()),
                                        "--name", name});
    return out.section('\n', 0, 0).toULongLong();
}

QRect TestMfChain::geometryOf(qulonglong wid) const
{
    const QString shell = run("xdotool", {"getwindowgeometry", "--shell", QString::number(wid)});
    QMap<QString, int> g;
    for (const QString &line : shell.split('\n'))
        g.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
}

qulonglong TestMfChain::mainWindow() const
{
    const QString out = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(m_launcher.processId())});
    for (const QString &id : out.split('\n', Qt::SkipEmptyParts))
        if (geometryOf(id.toULongLong()).size() == QSize(1366, 768))
            return id.toULongLong();
    return 0;
}

QImage TestMfChain::grab(qulonglong wid, const QString &file) const
{
    // The screen under the window: embedded windows of other processes included.
    const QRect g = geometryOf(wid);
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    image.save(shotDir() + "/" + file);
    return image;
}

void TestMfChain::click(qulonglong wid, int x, int y) const
{
    run("xdotool", {"mousemove", "--window", QString::number(wid), QString::number(x), QString::number(y), "click",
                    "1"});
}

QList<QJsonObject> TestMfChain::requests(const QString &path)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : m_sim.requests())
        if (v.toObject().value("path").toString() == path)
            out << v.toObject();
    return out;
}

void TestMfChain::signInOpenTheVideoApplication()
{
    m_launcher.setProcessEnvironment(env());
    m_launcher.setWorkingDirectory(m_prog.path());
    m_launcher.setStandardOutputFile(shotDir() + "/launcher.out");
    m_launcher.setStandardErrorFile(shotDir() + "/launcher.err");
    m_launcher.start(m_prog.path() + "/QvTavloClient", QStringList());
    QVERIFY(m_launcher.waitForStarted(10000));

    // The sign-in window opens on its QR page.
    qulonglong signIn = 0;
    QTRY_VERIFY_WITH_TIMEOUT((signIn = window(".")) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/api/user/qrcode/login/code/get").isEmpty(), 10000);
    QTest::qWait(1500);
    grab(signIn, "signin_qr.png");

    // Account and password on the account page.
    click(signIn, 294, 68);
    QTest::qWait(800);
    click(signIn, 171, 170);
    run("xdotool", {"type", "--delay", "30", kPhone});
    click(signIn, 171, 232);
    run("xdotool", {"type", "--delay", "30", kPassword});
    QTest::qWait(300);
    grab(signIn, "signin_account.png");
    click(signIn, 160, 341);

    // The main window with the demo company's applications.
    qulonglong main = 0;
    for (int i = 0; i < 200 && (main = mainWindow()) == 0; ++i)
        QTest::qWait(100);
    if (!main)
        QGuiApplication::primaryScreen()->grabWindow(0).save(shotDir() + "/signin_failed.png");
    QVERIFY2(main != 0, qPrintable(QString("launcher %1").arg(m_launcher.state())));
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/api/user/company/app/list").isEmpty(), 10000);
    // The host is preloaded with the list: a child of the launcher.
    QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(m_launcher.processId()).isEmpty(), 20000);
    // The banner layer comes once per run, after the versions: close it.
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/api/user/banner/list").isEmpty(), 20000);
    QTest::qWait(1500);
    // Its close button sits on the top-right corner of the picture, which is
    // centred on the window.
    const QSize size = grab(main, "mainframe_banner.png").size();
    click(main, (size.width() - 800) / 2 + 800 - 16, (size.height() - 480) / 2 + 16);
    QTest::qWait(800);
    grab(main, "mainframe_apps.png");

    // "视频监控应用" is the first tile of the second block. The preloaded host
    // already plays its first screen; once embedded its pictures show.
    click(main, 161, 330);
    QTRY_VERIFY_WITH_TIMEOUT(requests("/vistrea/v1/stream/open").size() >= 9, 30000);
    int shown = 0;
    for (int i = 0; i < 60 && shown <= 40; ++i) {
        QTest::qWait(500);
        const QImage shot = grab(main, "mainframe_host_liveview.png");
        // Below the title and tab bars: the host's live view with camera pictures.
        shown = colours(shot.copy(0, 90, shot.width(), shot.height() - 90));
    }
    QVERIFY2(shown > 40, qPrintable(QString::number(shown)));
    // More cameras have come up by now: the picture for the record.
    QTest::qWait(3000);
    grab(main, "mainframe_host_liveview.png");

    // An alarm pushed through the simulator's admin interface pops the card in
    // the bottom-right corner of the screen, its picture decrypted by the SDK.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect corner(screen.right() + 1 - 412, screen.bottom() + 1 - 148, 412, 148);
    const QImage before = QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), 412, 148).toImage();
    const int pictures = requests("/vistrea/v1/picture").size();
    QCOMPARE(m_sim.post("/__admin/appcentre/alarm", R"({"encrypted":true})").status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(requests("/vistrea/v1/picture").size() > pictures, 15000);
    QImage card;
    for (int i = 0; i < 20 && (card.isNull() || card == before); ++i) {
        QTest::qWait(200);
        card = QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), 412, 148).toImage();
    }
    card.save(shotDir() + "/mainframe_alarmcard.png");
    QVERIFY(card != before);
    QCOMPARE(m_launcher.state(), QProcess::Running);
}

QTEST_MAIN(TestMfChain)
#include "tst_mf_chain.moc"
