// The whole chain as a user sees it, on the X server: the launcher in a
// program folder of its own signs in with the demo account (typed with
// xdotool), shows the demo company's applications, and opening
// "视频监控应用" embeds the host, whose live view plays; a pushed alarm reaches
// the host; the PTZ pad follows its window into full screen and back; one
// click in the layout chooser chooses. The screen's pictures are read from
// the windows (screenpicture.h), so the checks hold on a Wayland desktop's X
// server too; those of each step are kept in the run's folder.

#include "launcherdesk.h"
#include "screenpicture.h"
#include "testpaths.h"

#include <QDir>
#include <QGuiApplication>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include "testskip.h"

using namespace desk;

namespace {

const QString kBin = tavloBinDir();
const QString kCompany = QStringLiteral("20001");

// The run's own folder, where its program lies (each run's is another).
QString shotDir()
{
    return QCoreApplication::applicationDirPath();
}

// The screen's picture over the window, saved to the run's folder.
QImage picture(qulonglong wid, const QString &file)
{
    const QImage image = screenPicture(geometryOf(wid));
    image.save(shotDir() + "/" + file);
    return image;
}

} // namespace

class TestMfChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInOpenTheVideoApplication();
    void ptzPadAndLayoutChooser();

private:
    QProcessEnvironment env() const { return environment(m_home.path(), m_tmp.path(), m_sim); }
    // The visible top-level window of the launcher with that title part; 0 while none.
    qulonglong window(const QString &name) const { return windowNamed(m_launcher.processId(), name); }
    // The launcher's main window: its visible window of 1366 x 768 pixels.
    qulonglong mainWindow() const { return windowOfSize(m_launcher.processId(), QSize(1366, 768)); }
    QList<QJsonObject> requests(const QString &path) { return requestsTo(m_sim, path); }

    CloudSimProcess m_sim;
    QTemporaryDir m_prog;
    QTemporaryDir m_home;
    QTemporaryDir m_tmp;
    QProcess m_launcher;
    qulonglong m_main = 0;
};

void TestMfChain::initTestCase()
{
    if (const char* missing = missingForDesk())
        TAVLO_SKIP_OR_FAIL(missing);
    // Orphans of the launcher become this process's children.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(m_sim.post("/__admin/session", R"({"menus":[{"id":8,"name":"回放","permission":1},
        {"id":9,"name":"消息","permission":1},{"id":11,"name":"云台","permission":1},{"id":14,"name":"本地录像","permission":1}]})").status == 200);
    QVERIFY(m_prog.isValid() && m_home.isValid() && m_tmp.isValid());
    m_prog.setAutoRemove(qEnvironmentVariableIsEmpty("MF_KEEP"));
    m_home.setAutoRemove(qEnvironmentVariableIsEmpty("MF_KEEP"));
    if (!qEnvironmentVariableIsEmpty("MF_KEEP"))
        qInfo("program folder %s, home %s", qPrintable(m_prog.path()), qPrintable(m_home.path()));
    QDir().mkpath(shotDir());

    // The program folder with the host and its settings.
    QVERIFY(prepareFolder(m_prog.path(), m_home.path(), m_sim, QString(kBin) + "/module/Dazozid/Dazozid"));
    // The first screen of the demo account plays nine cameras.
    QVERIFY(seedFirstScreen(env(), kCompany));
}

void TestMfChain::cleanupTestCase()
{
    endLauncher(m_launcher);
}

void TestMfChain::signInOpenTheVideoApplication()
{
    QVERIFY(startLauncher(m_launcher, m_prog.path(), env(), shotDir()));

    // The sign-in window opens on its QR page.
    qulonglong signIn = 0;
    QTRY_VERIFY_WITH_TIMEOUT((signIn = window(".")) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/api/user/qrcode/login/code/get").isEmpty(), 10000);
    QTest::qWait(1500);
    picture(signIn, "signin_qr.png");

    // Account and password on the account page.
    click(signIn, 294, 68);
    QTest::qWait(800);
    click(signIn, 171, 170);
    run("xdotool", {"type", "--delay", "30", kPhone});
    click(signIn, 171, 232);
    run("xdotool", {"type", "--delay", "30", kPassword});
    QTest::qWait(300);
    picture(signIn, "signin_account.png");
    click(signIn, 160, 341);

    // The main window with the demo company's applications.
    qulonglong main = 0;
    for (int i = 0; i < 200 && (main = mainWindow()) == 0; ++i)
        QTest::qWait(100);
    if (!main)
        screenPicture(QGuiApplication::primaryScreen()->geometry()).save(shotDir() + "/signin_failed.png");
    QVERIFY2(main != 0, qPrintable(QString("launcher %1").arg(m_launcher.state())));
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/api/user/company/app/list").isEmpty(), 10000);
    // The host is preloaded with the list: a child of the launcher.
    QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(m_launcher.processId()).isEmpty(), 20000);
    // The banner layer comes once per run, after the versions: close it.
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/api/user/banner/list").isEmpty(), 20000);
    QTest::qWait(1500);
    // Its close button sits on the top-right corner of the picture, which is
    // centred on the window.
    const QSize size = picture(main, "mainframe_banner.png").size();
    click(main, (size.width() - 800) / 2 + 800 - 16, (size.height() - 480) / 2 + 16);
    QTest::qWait(800);
    picture(main, "mainframe_apps.png");

    // "视频监控应用" is the first tile of the second block. The preloaded host
    // already plays its first screen; once embedded its pictures show.
    click(main, 161, 330);
    QTRY_VERIFY_WITH_TIMEOUT(requests("/vistrea/v1/stream/open").size() >= 9, 30000);
    int shown = 0;
    for (int i = 0; i < 60 && shown <= 40; ++i) {
        QTest::qWait(500);
        const QImage shot = picture(main, "mainframe_host_liveview.png");
        // Below the title and tab bars: the host's live view with camera pictures.
        shown = colours(shot.copy(0, 90, shot.width(), shot.height() - 90));
    }
    QVERIFY2(shown > 40, qPrintable(QString::number(shown)));
    // More cameras have come up by now: the picture for the record.
    QTest::qWait(3000);
    picture(main, "mainframe_host_liveview.png");

    // An alarm pushed through the simulator's admin interface pops the card in
    // the bottom-right corner of the screen, its picture decrypted by the SDK.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect corner(screen.right() + 1 - 412, screen.bottom() + 1 - 148, 412, 148);
    const QImage before = screenPicture(corner);
    const int pictures = requests("/vistrea/v1/picture").size();
    const auto pushed = m_sim.post("/__admin/appcentre/alarm", R"({"encrypted":true})");
    QCOMPARE(pushed.status, 200);
    // The launcher's push socket took it, and the service keeps it as unread.
    QCOMPARE(pushed.json().value("data").toObject().value("sent").toInt(), 1);
    QVERIFY(pushed.json().value("data").toObject().value("kept").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(requests("/vistrea/v1/picture").size() > pictures, 15000);
    QImage card;
    for (int i = 0; i < 20 && (card.isNull() || card == before); ++i) {
        QTest::qWait(200);
        card = screenPicture(corner);
    }
    card.save(shotDir() + "/mainframe_alarmcard.png");
    QVERIFY(card != before);

    // The host hears of it from the launcher: its unread count, read from the
    // service at start, is one more and is the service's count now.
    const int unread = m_sim.post("/__admin/alarms", "{}").json().value("data").toObject().value("unread").toInt();
    QVERIFY(unread > 0);
    const QString hostLog = m_prog.path() + "/module/Dazozid/log/Dazozid.log";
    const QString line = QString("pushed alarm, unread %1").arg(unread);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile log(hostLog);
            return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(line);
        }(),
        10000);
    m_main = main;
}

// The pointer on the videos: through a Wayland desktop's X server its
// compositor's memory grows while it rests there, so only on plain X.
void TestMfChain::ptzPadAndLayoutChooser()
{
    const qulonglong main = m_main;
    QVERIFY2(main != 0, "the main window did not open");
    // The PTZ pad of the bottom-right window (from its tool bar) opens on the
    // window's left and follows it into full screen and back.
    auto padAt = [&](const QImage &shot, int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return c.red() > 235 && c.green() > 240 && c.blue() > 245;
    };
    run("xdotool", {"mousemove", "--window", QString::number(main), "1300", "650"});
    QTest::qWait(1500);
    click(main, 1261, 698);
    QTRY_VERIFY_WITH_TIMEOUT(padAt(picture(main, "mainframe_ptz.png"), 888, 675), 5000);
    click(main, 877, 743); // "全屏显示"
    auto screenShot = [&](const QString &file) {
        const QImage shot = screenPicture(QGuiApplication::primaryScreen()->geometry());
        shot.save(shotDir() + "/" + file);
        return shot;
    };
    // Full screen on 1920 x 1080: the window is the grid's bottom-right third.
    QTRY_VERIFY_WITH_TIMEOUT(padAt(screenShot("mainframe_ptz_fullscreen.png"), 1165, 875), 5000);
    click(main, 1300, 300);
    run("xdotool", {"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(geometryOf(main).size() == QSize(1366, 768), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(padAt(picture(main, "mainframe_ptz_back.png"), 888, 675), 5000);
    click(main, 991, 533); // the pad's close button
    QTest::qWait(500);

    // The layout chooser of the embedded live view ("3x3" at the bottom
    // right) opens over the playing bottom-right window; the pointer rests on
    // that window first, which brings up its tool bar (a window of its own),
    // then one click on "1+16", where the bar's buttons lie, chooses it: the
    // bottom-right cell of the new layout is an empty window.
    click(main, 975, 743);
    QTest::qWait(1000);
    run("xdotool", {"mousemove", "--window", QString::number(main), "1300", "700"});
    QTest::qWait(800);
    picture(main, "mainframe_layoutchooser.png");
    click(main, 1145, 692);
    auto emptyCell = [&] {
        const QColor c = picture(main, "mainframe_layout_1+16.png").pixelColor(1300, 660);
        return c.red() > 215 && c.green() > 215 && c.blue() > 215;
    };
    QTRY_VERIFY_WITH_TIMEOUT(emptyCell(), 5000);
    QCOMPARE(m_launcher.state(), QProcess::Running);
}

QTEST_MAIN(TestMfChain)
#include "tst_mf_chain.moc"

