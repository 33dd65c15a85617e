// The live view as a host runs it, in a program of its own: a live view whose
// host window is gone ends the process with an error, its close button ends
// it normally, and a stored 2x2 screen comes back with four cameras playing
// (the picture is kept as tests/artifacts/livewall_2x2.png).

#include "liveplaytestsupport.h"
#include "testpaths.h"
#include "screencfgmgr.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace LivePlayTest;

namespace {

const QByteArray kProgram = QFile::encodeName(tavloBinDir() + "/livewallhost");

// The exit code stays -1 when the program never started, crashed or was killed on timeout, so a
// test can tell those from a real exit code such as 0 or 3.
struct Run
{
    int exitCode = -1;
    bool finished = false;
    QString out;
};

// Feeds cmdLine to the host as one UTF-8 line on standard input, while args go on its real command
// line. Blocks until the host exits or timeoutMs runs out, then returns its exit code and standard
// output.
Run runHost(const QStringList& args, const QString& cmdLine, const QString& home, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables point into the test's own folder, so settings looked up through them come
    // from there and not from the account running the test.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    process.setProcessEnvironment(env);
    process.start(QString::fromLatin1(kProgram), args);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(cmdLine.toUtf8() + '\n');
    // Closing the channel gives the host end-of-file after its one line, so a read to the end
    // cannot hang.
    process.closeWriteChannel();
    run.finished = process.waitForFinished(timeoutMs);
    // A host that overruns is killed and reaped before QProcess is destroyed; finished stays
    // false, which the tests check first.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

} // namespace

class TestLiveWallHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aGoneHostWindowEndsTheProcessWithAnError();
    void closeButtonEndsTheProcessNormally();
    void restoresATwoByTwoScreenWithFourCameras();

private:
    Service m_service;
    // Shared by all the tests, so files one run leaves here are there for the next.
    QTemporaryDir m_home;
};

void TestLiveWallHost::initTestCase()
{
    QVERIFY(QFile::exists(QString::fromLatin1(kProgram)));
    // A failure here makes Qt Test skip the test functions.
    QVERIFY2(startService(&m_service, 120000), qPrintable(m_service.error));
}

void TestLiveWallHost::aGoneHostWindowEndsTheProcessWithAnError()
{
    // "12ab" reads as window 12, which no process has.
    const Run run = runHost({}, QStringLiteral("ParentWnd:12ab;Token:t"), m_home.path(), 30000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    // Read only after the host has exited. The log lies beside the program, not under the
    // temporary home.
    QFile log(tavloBinDir() + QStringLiteral("/log/livewallhost.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("ParentWnd 12 is no window"));
}

void TestLiveWallHost::closeButtonEndsTheProcessNormally()
{
    // An empty string: the live view in a window of its own, with its title bar.
    const Run run = runHost({QStringLiteral("--click-close")}, QString(), m_home.path(), 30000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
}

void TestLiveWallHost::restoresATwoByTwoScreenWithFourCameras()
{
    const QString phone = QStringLiteral("13700000001");
    // The position in this array is the window index: window 2 plays camera 9 and must later show
    // the colour of F31640333.
    const struct
    {
        int id;
        const char* serial;
    } cameras[] = {{18, "F31640555"}, {4, "F31640148"}, {9, "F31640333"}, {10, "F31640370"}};
    {
        const QString dir = m_home.path() + QStringLiteral("/QvTavloClient/");
        ScreenCfgMgr store(dir + QStringLiteral("ScreenInfo.xml"), dir + QStringLiteral("PlayHst.xml"));
        SCREEN_USER_KEY key;
        // User name and company must match Phone and CompanyId in cmdLine below, as the stored
        // screen is kept under this key.
        key.userName = phone;
        key.companyId = 20001;
        store.InitUserCfg(key);
        QVector<SCREEN_INFO> screens;
        QCOMPARE(store.GetUserScreenList(key, screens), 0);
        SCREEN_INFO screen = screens.first();
        for (int i = 0; i < 4; ++i)
            screen.m_vecWndPlayInfo.append(WND_PLAY_INFO{i, cameras[i].id, 1});
        QCOMPARE(store.SetCustomScreenCfg(screen.uniqueId, screen), 0);
        // The host is a separate process, so it can see the new layout only once it is saved; the
        // block also ends the store before the host starts.
        QCOMPARE(store.SaveCfg(), 0);
    }
    QTemporaryDir cfgFolder;
    const QString cmdLine =
        QStringLiteral("Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:%2;AccessToken:%3;TrustAccessToken:%4;"
                       "AesKey:%5;CfgPath:%6;Phone:%7;UserId:7;CompanyId:20001")
            .arg(m_service.sim->httpUrl().toString(), QLatin1String(kAppKey), QLatin1String(kAccessToken),
                 QLatin1String(kTrustAccessToken), QLatin1String(kAesKey), writeCfg(cfgFolder), phone);
    const QString picture = tavloTestDir() + QStringLiteral("/artifacts/livewall_2x2.png");
    // A picture left by an earlier run must not pass for this one.
    QFile::remove(picture);
    const Run run = runHost({QStringLiteral("--host"), QStringLiteral("--wait-playing"), QStringLiteral("4"),
                             QStringLiteral("--settle"), QStringLiteral("1500"), QStringLiteral("--screenshot"), picture},
                            cmdLine, m_home.path(), 60000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);

    // Each of the four cells shows its own camera's picture.
    const QImage shot(picture);
    QVERIFY(!shot.isNull());
    int cells = 0;
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A window line has six fields: wnd, index, x, y, width, height. Other output is skipped.
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() != 6 || f.at(0) != QLatin1String("wnd"))
            continue;
        const int index = f.at(1).toInt();
        QVERIFY(index >= 0 && index < 4);
        // Trims 4 pixels from each side to keep cell edges out of the colour check: 320 0 320 240
        // becomes a 312x232 area at 324,4.
        const QRect cell(f.at(2).toInt() + 4, f.at(3).toInt() + 4, f.at(4).toInt() - 8, f.at(5).toInt() - 8);
        QVERIFY2(sameColor(dominantColor(shot.copy(cell)), cameraColor(cameras[index].serial)),
                 qPrintable(QStringLiteral("window %1").arg(index)));
        ++cells;
    }
    // Without this count, a host that printed no window lines would pass.
    QCOMPARE(cells, 4);
}

// The test needs no GUI application of its own: the windows belong to the child process, and
// QImage works without one.
QTEST_GUILESS_MAIN(TestLiveWallHost)
#include "tst_livewallhost.moc"
