// The host program as the launcher runs it: the launcher stand-in starts
// Dazozid (a copy in a folder of the test's own, with its settings file),
// embeds its window and talks to it with window messages, against the
// simulator. Under the X server of the test run.

#include "cloudsimprocess.h"
#include "testpaths.h"
#include "x11testwindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kBin = tavloBinDir();
const QString kPhone = QStringLiteral("13800138000");
const QString kCompany = QStringLiteral("20001");

// One run of the stand-in with its host.
class CStandIn
{
public:
    // The environment has to be set before the start, because QProcess hands it to the program
    // only as it starts it.
    explicit CStandIn(const QProcessEnvironment& env) { m_process.setProcessEnvironment(env); }
    ~CStandIn()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool Start(const QString& host, const QStringList& args)
    {
        QStringList all{"--wait", "--host", host};
        for (const QString& a : args)
            all << "--arg" << a;
        // Error output goes straight to the test's own, so that only standard output is read as
        // answer lines.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QString(kBin) + "/launcherstandin", all);
        return m_process.waitForStarted(10000);
    }
    // The newline ends the command. QProcess buffers the write and sends it while events are
    // processed or a wait runs, as in WaitLine.
    void Command(const QString& line) { m_process.write(line.toUtf8() + '\n'); }

    // The first line from now on (or already read, not yet taken) that starts with prefix.
    QString WaitLine(const QString& prefix, int timeoutMs = 20000)
    {
        // Lines before the match are passed over for good, so waits have to follow the order of
        // the output: with A, B, C read, waiting for C sets m_taken to 3 and a later wait for B
        // finds nothing. A wait that fails leaves m_taken as it was, and the same lines can still
        // be found by the next one.
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (int i = m_taken; i < m_lines.size(); ++i) {
                if (m_lines.at(i).startsWith(prefix)) {
                    m_taken = i + 1;
                    return m_lines.at(i);
                }
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QString();
            m_process.waitForReadyRead(50);
            QCoreApplication::processEvents();
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }
    // Gives every line read so far, taken or not, and leaves m_taken alone, so calling it for a
    // failure text does not disturb later waits.
    QStringList Lines()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_lines;
    }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QStringList m_lines;
    // Index in m_lines of the first line that WaitLine has not yet passed.
    int m_taken = 0;
};

} // namespace

class TestHostProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void embedMessagesAndClose();
    void saveWhileTokensGoOut();
    void watchdogEndsTheHost();
    void messagesFromOutside_data();
    void messagesFromOutside();

private:
    void Prepare(int cameras);
    QProcessEnvironment Env() const;
    QStringList HostArgs() const;
    QString Secrets(CStandIn& standIn, const QString& suffix);
    QList<QJsonObject> Requests(const QString& path);
    QByteArray AllLogs(const QStringList& extra);
    QString ScreenFile() const { return m_home->path() + "/QvTavloClient/ScreenInfo.xml"; }

    // One simulator serves all the tests and is reset by init; the two folders are replaced by
    // each Prepare, which deletes those of the test before.
    CloudSimProcess m_sim;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_prog;
};

void TestHostProcess::initTestCase()
{
    // Orphans of a stand-in that dies become this process's children.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
}

// Runs before each test and each data row, so requests counted in one do not add to those of the
// next.
void TestHostProcess::init()
{
    QVERIFY(m_sim.reset());
    QVERIFY(m_sim.post("/__admin/session", R"({"reset":true})").status == 200);
}

// A program folder with the host and its settings file, a home with the
// settings of the platform layer and, with cameras, a first screen playing them.
void TestHostProcess::Prepare(int cameras)
{
    m_home.reset(new QTemporaryDir);
    m_prog.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid() && m_prog->isValid());
    QVERIFY(QFile::copy(QString(kBin) + "/module/Dazozid/Dazozid", m_prog->filePath("Dazozid")));
    QVERIFY(QDir().mkpath(m_prog->filePath("KVF/default")));
    QVERIFY(QFile::copy(tavloSourceDir() + "/client/MainClient/host/global_cfg.cfg",
                        m_prog->filePath("KVF/default/global_cfg.cfg")));
    // QFile::copy takes the permissions over as well, so the copy of a read-only source file would
    // be read-only too.
    QFile(m_prog->filePath("KVF/default/global_cfg.cfg")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    {
        // The block ends the life of the QSettings object, which writes the file out before the
        // seeder or the host is started.
        QSettings settings(m_home->path() + "/.config/QvTavlo/platform.ini", QSettings::IniFormat);
        settings.setValue("CloudClient/OpenApiUrl", m_sim.httpUrl().toString());
        settings.setValue("Host/StatisticsUrl", m_sim.httpUrl().toString() + "/statistics.do");
    }
    // With 0 cameras nothing is seeded and the home starts without a screen file. Otherwise the
    // seeder writes one from the demo data, and its existence is checked because later tests
    // compare its time of change.
    if (cameras > 0) {
        QProcess seed;
        seed.setProcessEnvironment(Env());
        seed.start(QString(kBin) + "/demoseed",
                   {"--data", tavloSourceDir() + "/tools/cloudsim/data/demo.json", "--phone", kPhone, "--company", kCompany});
        QVERIFY(seed.waitForFinished(10000));
        QCOMPARE(seed.exitCode(), 0);
        QVERIFY(QFile::exists(ScreenFile()));
    }
}

// With HOME moved and XDG_CONFIG_HOME removed, the settings are looked for under .config of the
// temporary home, where Prepare wrote them. The host runs from a copy, so LD_LIBRARY_PATH points
// back to the build's libraries. QT_QPA_PLATFORM is dropped so that a platform chosen for the test
// run, such as offscreen, does not keep the host off the X server.
QProcessEnvironment TestHostProcess::Env() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home->path());
    env.remove("XDG_CONFIG_HOME");
    env.insert("VISTREA_SERVER", m_sim.httpUrl().toString());
    env.insert("LD_LIBRARY_PATH", kBin);
    env.remove("QT_QPA_PLATFORM");
    return env;
}

// The Token argument is a decoy: embedMessagesAndClose expects the host to log that it ignored it
// and never to log its value.
QStringList TestHostProcess::HostArgs() const
{
    const QString url = m_sim.httpUrl().toString();
    return {"ServerUrl=" + url, "Phone=" + kPhone, "UserId=10086", "UserName=tester", "CompanyId=" + kCompany,
            "AppVer=3.2.1.8", "AdmRgt=1", "Show=false", "DcLogUrl=" + url + "/statistics.do?systemName=",
            "CmDclogUrl=Ver=3.2.1.8&uid=10086", "Token=argv-token-must-not-count"};
}

// For the key Token and the suffix a1 the command is "secret Token=Token-secret-a1". Every value
// holds "-secret-", the one text the log checks search for, so a new secret has to keep that
// pattern. The returned token is the one expected as bearer.
QString TestHostProcess::Secrets(CStandIn& standIn, const QString& suffix)
{
    for (const char* key : {"Token", "RefreshToken", "AccessToken", "TrustAccessToken", "Appkey", "SecretKey"})
        standIn.Command(QString("secret %1=%1-secret-%2").arg(key, suffix));
    // Issued by the simulator as the launcher's sign-in would have.
    m_sim.issueTokens({{"token", "Token-secret-" + suffix}, {"refreshToken", "RefreshToken-secret-" + suffix},
                       {"accessToken", "AccessToken-secret-" + suffix},
                       {"trustAccessToken", "TrustAccessToken-secret-" + suffix}});
    return "Token-secret-" + suffix;
}

// Asks the simulator anew on each call, so it can be used inside the QTRY macros, and keeps the
// order of its record.
QList<QJsonObject> TestHostProcess::Requests(const QString& path)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : m_sim.requests())
        if (v.toObject().value("path").toString() == path)
            out << v.toObject();
    return out;
}

// Joins the given lines with every .log and .txt file at any depth of the program folder and the
// home, so one search covers them all.
QByteArray TestHostProcess::AllLogs(const QStringList& extra)
{
    QByteArray all = extra.join('\n').toUtf8();
    for (const QString& dir : {m_prog->path(), m_home->path()}) {
        QDirIterator it(dir, {"*.log", "*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
    }
    return all;
}

void TestHostProcess::embedMessagesAndClose()
{
    Prepare(9);
    CStandIn standIn(Env());
    QVERIFY(standIn.Start(m_prog->filePath("Dazozid"), HostArgs()));
    QVERIFY(!standIn.WaitLine("standin hwnd").isEmpty());
    const QString token = Secrets(standIn, "a1");
    standIn.Command("start");
    // "host pid 1234" gives 1234; a wait that ran out gives an empty line and so 0, which the next
    // check refuses.
    const qint64 hostPid = standIn.WaitLine("host pid").section(' ', 2).toLongLong();
    QVERIFY(hostPid > 0);

    // Announced with its window, embedded, shown, opened.
    const QString started = standIn.WaitLine("recv 2069");
    QVERIFY2(!started.isEmpty(), qPrintable(standIn.Lines().join('\n')));
    // The line reads "recv", message, first and second parameter: field 2 has to be 1 and field 3
    // is the host's window, which the later lines and the third process refer to.
    const QString hwnd = started.section(' ', 3);
    QCOMPARE(started.section(' ', 2, 2), QString("1"));
    QCOMPARE(standIn.WaitLine("embedded"), "embedded " + hwnd);
    QVERIFY(standIn.WaitLine("result 2068").startsWith("result 2068 1"));
    // Gives the query of the first usage record of that type, or an empty one as long as none has
    // come, which is what the QTRY check waits on.
    const auto statistic = [this](const char* type) {
        for (const QJsonObject& r : Requests("/statistics.do"))
            if (QUrlQuery(r.value("query").toString()).queryItemValue("type") == QLatin1String(type))
                return QUrlQuery(r.value("query").toString());
        return QUrlQuery();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!statistic("1").isEmpty(), 10000);
    QCOMPARE(statistic("1").queryItemValue("user_id"), QString("10086"));
    // The page-flow record of the first show went to the data collection.
    const auto pageFlow = [this] {
        for (const QJsonObject& r : Requests("/statistics.do"))
            if (r.value("query").toString() == "systemName=saas_pcclient_pagflow"
                && r.value("body").toString().contains("page=MainClientClass_PlayRealTabWnd&type=1"))
                return true;
        return false;
    };
    // Sent beside the usage record, not necessarily before it.
    QTRY_VERIFY_WITH_TIMEOUT(pageFlow(), 10000);

    // The first screen plays its nine cameras; a picture of it for the record.
    QTRY_VERIFY_WITH_TIMEOUT(Requests("/vistrea/v1/stream/open").size() >= 9, 30000);
    // The streams have only been opened by now; the pause leaves time for pictures to show. The
    // screenshot goes to a folder outside the temporary ones and so outlives the test.
    QTest::qWait(4000);
    const QString artifacts = tavloTestDir() + "/artifacts";
    QDir().mkpath(artifacts);
    standIn.Command("screenshot " + artifacts + "/host_liveview.png");
    QVERIFY(standIn.WaitLine("saved").endsWith("host_liveview.png"));

    // A third process is not listened to.
    QProcess third;
    third.setProcessEnvironment(Env());
    third.start(QString(kBin) + "/launcherstandin", {"--send-once", hwnd, "2073", "0", "0"});
    QVERIFY(third.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(third.readAllStandardOutput()).trimmed(), QString("result 0"));
    third.start(QString(kBin) + "/launcherstandin", {"--send-once", hwnd, "2048", "0", "0"});
    QVERIFY(third.waitForFinished(10000));
    QTest::qWait(300);
    QVERIFY(standIn.WaitLine("recv 2073", 500).isEmpty());
    QCOMPARE(::kill(pid_t(hostPid), 0), 0);
    // The stand-in's own mouse-press relay is.
    standIn.Command("send 2073 0 0");
    QVERIFY(standIn.WaitLine("result 2073").startsWith("result 2073 1"));
    QVERIFY(!standIn.WaitLine("recv 2073 0 0").isEmpty());

    // A token from the launcher is the bearer of the host's next request.
    standIn.Command("token 0 Token-secret-b2");
    QVERIFY(standIn.WaitLine("result 74").startsWith("result 74 1"));
    // This message makes the host ask for the push switch. Only the header of the newest request
    // counts, as earlier ones may carry the first token.
    standIn.Command("send 2075 2 0");
    QTRY_VERIFY_WITH_TIMEOUT(!Requests("/api/msg/user/free/info").isEmpty()
                                 && Requests("/api/msg/user/free/info").last().value("headers").toObject()
                                            .value("Authorization").toString() == "Bearer Token-secret-b2",
                             10000);

    // Closing: the save message returns once screens and statistic are done,
    // then the host is ended.
    const QDateTime beforeClose = QDateTime::currentDateTime();
    standIn.Command("close");
    const QString saved = standIn.WaitLine("result 2025");
    QVERIFY2(saved.startsWith("result 2025 1"), qPrintable(saved));
    QVERIFY(saved.section("ms=", 1).toInt() < 3000);
    QVERIFY(!standIn.WaitLine("host exited").isEmpty());
    QVERIFY(standIn.Process().waitForFinished(10000));
    // The seeder already wrote this file, so its existence would prove nothing and its time is
    // compared instead. The second allowed covers file times coarser than the clock.
    QVERIFY(QFileInfo(ScreenFile()).lastModified() >= beforeClose.addSecs(-1));
    // Checked without waiting: the host has ended, so a closing record that is not there yet will
    // not come.
    QVERIFY(!statistic("2").isEmpty());

    // No secret in any log of the run, nor in what the stand-in printed.
    const QByteArray logs = AllLogs(standIn.Lines());
    // These two lines must be present, which also shows that the logs were found and read;
    // otherwise the searches for secrets below could pass on nothing.
    QVERIFY(logs.contains("Token on the command line ignored"));
    QVERIFY(logs.contains("dropped: not the launcher's"));
    QVERIFY2(!logs.contains("-secret-"), "a secret is in the logs");
    QVERIFY(!logs.contains("argv-token-must-not-count"));
}

void TestHostProcess::saveWhileTokensGoOut()
{
    Prepare(9);
    // The SDK token the host starts with has expired: the first play makes
    // the live view refresh, and the host hands the new tokens to the stand-in.
    QVERIFY(m_sim.post("/__admin/session", R"({"expireAccessToken":"AccessToken-secret-c3"})").status == 200);
    CStandIn standIn(Env());
    QVERIFY(standIn.Start(m_prog->filePath("Dazozid"), HostArgs()));
    QVERIFY(!standIn.WaitLine("standin hwnd").isEmpty());
    Secrets(standIn, "c3");
    // The launcher asks to save just as the tokens arrive: both sends cross.
    standIn.Command("save-on-copydata");
    standIn.Command("start");
    QVERIFY(!standIn.WaitLine("embedded").isEmpty());

    // Waits only move forward, so these four checks also fix the order: the save has to be
    // answered after the first token message and before the second. A host that answered the save
    // only after all its tokens were out would fail here. The long time covers start, refused play
    // and refresh.
    QVERIFY2(!standIn.WaitLine("copydata 0 dw=12", 40000).isEmpty(), qPrintable(standIn.Lines().join('\n')));
    QVERIFY(standIn.WaitLine("result 2025").startsWith("result 2025 1"));
    QVERIFY(!standIn.WaitLine("copydata 1 dw=12").isEmpty());
    QVERIFY(!standIn.WaitLine("copydata 2 dw=12").isEmpty());
    QVERIFY(!standIn.WaitLine("copydata 3 dw=12").isEmpty());
    QVERIFY(QFile::exists(ScreenFile()));
    const QJsonObject current = QJsonDocument::fromJson(m_sim.get("/__admin/session").body)["data"]["current"].toObject();
    const QByteArray sha1 =
        QCryptographicHash::hash(current.value("token").toString().toUtf8(), QCryptographicHash::Sha1).toHex();
    QVERIFY(standIn.Lines().filter("copydata 0 dw=12").first().endsWith("sha1=" + sha1));

    standIn.Command("close");
    QVERIFY(standIn.Process().waitForFinished(15000));
    QVERIFY2(!AllLogs(standIn.Lines()).contains("-secret-"), "a secret is in the logs");
}

void TestHostProcess::watchdogEndsTheHost()
{
    Prepare(4);
    CStandIn standIn(Env());
    QVERIFY(standIn.Start(m_prog->filePath("Dazozid"), HostArgs()));
    QVERIFY(!standIn.WaitLine("standin hwnd").isEmpty());
    Secrets(standIn, "d4");
    standIn.Command("start");
    const pid_t hostPid = pid_t(standIn.WaitLine("host pid").section(' ', 2).toLongLong());
    QVERIFY(!standIn.WaitLine("embedded").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(Requests("/vistrea/v1/stream/open").size() >= 1, 30000);
    QTest::qWait(1000);

    // The launcher dies without a word.
    const QDateTime killedAt = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(standIn.Process().processId()), SIGKILL);
    QVERIFY(standIn.Process().waitForFinished(5000));

    int status = 0;
    pid_t ended = 0;
    // WNOHANG returns 0 while the host runs, its pid once it has ended and -1 on an error, which
    // ends the loop and fails the comparison below. The loop runs up to 20 s although 15 are
    // allowed, so a host that is merely late is reported with its time.
    while (ended == 0 && clock.elapsed() < 20000) {
        ended = ::waitpid(hostPid, &status, WNOHANG);
        if (ended == 0)
            QTest::qWait(100);
    }
    QCOMPARE(ended, hostPid);
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    // The host has to end by itself with a code other than 0; death by a signal would not count.
    // The screen file must still have been saved after the launcher was gone.
    QVERIFY(WIFEXITED(status));
    QVERIFY(WEXITSTATUS(status) != 0);
    QVERIFY(QFileInfo(ScreenFile()).lastModified() >= killedAt.addSecs(-1));
}

void TestHostProcess::messagesFromOutside_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<qlonglong>("lParam"); // -1: a window of the test's own
    QTest::addColumn<bool>("ends");
    QTest::newRow("2048 quits") << 2048 << 0ll << true;
    QTest::newRow("2058 with lParam 1 exits for an update") << 2058 << 1ll << true;
    QTest::newRow("2036 embeds a window") << 2036 << -1ll << false;
}

// Messages no program of the system sends: the quit and the forced-update
// exit end the host; the embedding one makes a window a child of the host's
// module area, at its top-left corner.
void TestHostProcess::messagesFromOutside()
{
    QFETCH(int, message);
    QFETCH(qlonglong, lParam);
    QFETCH(bool, ends);
    Prepare(0);
    CStandIn standIn(Env());
    QVERIFY(standIn.Start(m_prog->filePath("Dazozid"), HostArgs()));
    QVERIFY(!standIn.WaitLine("standin hwnd").isEmpty());
    Secrets(standIn, "e5");
    standIn.Command("start");
    const QString started = standIn.WaitLine("recv 2069");
    QVERIFY2(!started.isEmpty(), qPrintable(standIn.Lines().join('\n')));
    const quint64 hostWnd = started.section(' ', 3).toULongLong();
    QVERIFY(!standIn.WaitLine("embedded").isEmpty());

    std::unique_ptr<X11TestWindow> window;
    // The window can only be made at run time, so -1 in the table is replaced by its id here. That
    // it is not yet below the host's window is checked first, or the later check would prove
    // nothing.
    if (lParam == -1) {
        window.reset(new X11TestWindow);
        QVERIFY(window->valid());
        QVERIFY(!window->hasAncestor(hostWnd));
        lParam = qlonglong(window->id());
    }
    standIn.Command(QString("send %1 0 %2").arg(message).arg(lParam));
    // The space after the number keeps a longer message number with the same beginning from
    // matching.
    const QString result = standIn.WaitLine(QString("result %1 ").arg(message));
    QVERIFY2(result.startsWith(QString("result %1 1").arg(message)), qPrintable(result));
    if (ends) {
        const QString exited = standIn.WaitLine("host exited", 15000);
        QVERIFY2(!exited.isEmpty() && exited != "host exited -1", qPrintable(exited));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(window->hasAncestor(hostWnd), 5000);
    int x = -1;
    int y = -1;
    QTRY_VERIFY_WITH_TIMEOUT(window->position(&x, &y) && x == 0 && y == 0, 5000);
    standIn.Command("close");
    QVERIFY(!standIn.WaitLine("host exited").isEmpty());
}

// The test shows no Qt window of its own, so a core application is enough, and the offscreen or
// X11 choice concerns only the programs it starts.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestHostProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostprocess.moc"
