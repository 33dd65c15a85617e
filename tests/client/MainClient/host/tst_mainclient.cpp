// The host window in this process, with the four module libraries and a
// window of the test standing for the launcher's. The service is the
// simulator; statistics go to it as well.

#include "alertdesk.h"
#include "browserpage.h"
#include "testpaths.h"
#include "cloudsimprocess.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "livewall.h"
#include "localdevmanager.h"
#include "mainclient.h"
#include "msgbox.h"
#include "recallview.h"
#include "windowmessages.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace {

// Start of the tests' clock, in milliseconds since the epoch. It moves only when init or a test
// changes m_now, so elapsed times come out exact.
const qint64 kStart = 1700000000000LL;

// Messages that reach the launcher's window.
class CLauncherRecorder : public QAbstractNativeEventFilter
{
public:
    // Window whose messages are recorded; messages for other windows, the host's own among them,
    // pass through untouched.
    HWND hwnd = 0;
    QStringList messages;    // "M:W:L"
    QList<QPair<int, QByteArray>> tokens; // WM_COPYDATA kind and bytes, tag 12 only
    // The dwData of each WM_COPYDATA record, in step with tokens: the same index in both lists
    // belongs to the same message.
    QList<uintptr_t> tags;

    // Takes the place of the launcher's window procedure. A recorded message gets the result 1 and
    // goes no further.
    bool nativeEventFilter(const QByteArray& type, void* message, long* result) override
    {
        const MSG* msg = static_cast<const MSG*>(message);
        // The type is compared first, because the pointer may be read as an MSG only for that
        // event type.
        if (type != "windows_generic_MSG" || msg->hwnd != hwnd)
            return false;
        if (msg->message == WM_COPYDATA) {
            const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
            tags << record->dwData;
            // The bytes are copied, since the sender's record need not outlive the message. A null
            // lpData is stored as an empty array, which tokensOut expects for tokens that were not
            // given.
            tokens << qMakePair(int(msg->wParam),
                                record->lpData ? QByteArray(static_cast<const char*>(record->lpData), int(record->cbData))
                                               : QByteArray());
        } else {
            // wParam is written unsigned and lParam signed, so message 2072 with 0 and 2 reads
            // "2072:0:2".
            messages << QString("%1:%2:%3").arg(msg->message).arg(qulonglong(msg->wParam)).arg(qlonglong(msg->lParam));
        }
        *result = 1;
        return true;
    }
};

// Answers the next message box with the named button; records its text.
class CBoxAnswer : public QObject
{
public:
    // Must exist before the action that opens the box: a modal box runs its own event loop and the
    // test's call does not return until it is closed. The timer keeps firing in that inner loop
    // and presses the button there. One object answers one box; for a second question make a new
    // one.
    CBoxAnswer(const char* button, std::function<void(CMsgBox*)> meanwhile = {})
        : m_button(button), m_meanwhile(std::move(meanwhile))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<CMsgBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before the callback and the click, as either may handle events and let the
            // timer fire a second time on the same box.
            m_timer.stop();
            text = box->findChild<QLabel*>("msgtext")->text();
            if (m_meanwhile)
                m_meanwhile(box);
            // The callback runs while the box is still open, so a test can look at the box or send
            // the host messages before it is answered.
            box->findChild<QPushButton*>(m_button)->click();
        });
        m_timer.start();
    }
    // Stays empty as long as no box has turned up, which webConsoleAddress uses to tell that an
    // address was accepted.
    QString text;

private:
    // Kept as a bare pointer, so it must outlive this object; the tests pass string literals.
    const char* m_button;
    std::function<void(CMsgBox*)> m_meanwhile;
    QTimer m_timer;
};

// An empty list gives the empty text, which is how the message table writes "nothing sent" and
// "nothing called".
QString Joined(const QStringList& list)
{
    return list.join(',');
}

} // namespace

// Drives one MainClient at a time from both sides: as the launcher, by sending window messages and
// reading what m_recorder catches, and as the service, by setting up the simulator and reading the
// requests it got. The usual order in a test is SetMenus, StartHost, then OpenAll or single button
// slots. init and cleanup give each test a fresh host, configuration and session; the rows of
// messageTable are the exception and share one host.
class TestMainClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startUp();
    void firstShowTakesRepliesBeforePainting();
    void commandLineEffects_data();
    void commandLineEffects();
    void messageTable_data();
    void messageTable();
    void badge();
    void pushedAlarm();
    void openAndCloseStatistics_data();
    void openAndCloseStatistics();
    void tokensIn();
    void tokensOut();
    void anotherLogin();
    void refusedModules();
    void tourQuestion();
    void fullScreenRewiring();
    void quickPlayFromAlarms();
    void permissionsAndUnreadCount();
    void webConsole();
    void webConsoleAddress_data();
    void webConsoleAddress();
    void webConsoleToItsPage();
    void webConsoleWithoutBrowser();
    void folders_data();
    void folders();
    void pickFolder();
    void otherSettings();

public slots:
    // Registered by name with QDesktopServices::setUrlHandler, so it has to stay an invokable slot
    // taking a QUrl. It notes the address where a browser would otherwise start.
    void openUrl(const QUrl& url) { m_openedUrls << url; }

private:
    // settle: wait for the first permission reply too (a reachable server).
    MainClient* StartHost(const QStringList& extraArgs = {}, const QByteArray& secrets = {}, bool settle = true);
    void SetMenus(const QList<int>& ids);
    void OpenAll(MainClient* host);
    QStringList ModuleCalls();
    // The host's settings file beside the test program. init puts a fresh copy of the source
    // tree's file there, and tests read it from disk to see what the host really wrote.
    QString CfgPath() const { return QCoreApplication::applicationDirPath() + "/KVF/default/global_cfg.cfg"; }
    void WriteCfg(const QByteArray& body);
    QByteArray ReadCfg();

    CloudSimProcess m_sim;
    // Not shown in these tests; asking for its winId in initTestCase is enough to create the
    // native window that messages are sent to. As a widget member it needs the QApplication to
    // exist before the test object does.
    QWidget m_launcher;
    CLauncherRecorder m_recorder;
    std::unique_ptr<MainClient> m_host;
    // Read by the host's clock and the HTTP client's clock through lambdas, so a change here moves
    // time for both at once.
    qint64 m_now = kStart;
    QList<QUrl> m_openedUrls;
    bool m_settled = false; // the last host announced its window and had its permissions
    // Call logs already seen of the stub modules, and spies on the others.
    int m_alarmSeen = 0;
    // Number of LAN log entries that ModuleCalls has handed out already. It goes back to 0 in
    // init, because a new host's modules begin with new logs.
    int m_lanSeen = 0;
    // Signals of the playback and live views, noted by the connections made in OpenAll, since
    // those two have no call log read here. ModuleCalls empties it.
    QStringList m_signals;
};

void TestMainClient::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The token sets the host is handed below, issued as the launcher's sign-ins would.
    for (const char* n : {"0", "1", "2", "3", "4", "5"}) {
        // A set shares its number: tk-3, rt-3, at-3 and tat-3 belong together. The simulator has
        // to know them before a test hands them to the host.
        QVERIFY(!m_sim.issueTokens({{"token", QString("tk-") + n}, {"refreshToken", QString("rt-") + n},
                                    {"accessToken", QString("at-") + n}, {"trustAccessToken", QString("tat-") + n}})
                     .isEmpty());
    }
    {
        // main has pointed HOME at a temporary folder, so this is not the user's own settings
        // file. The inner block ends the QSettings object, and with it writes the file, before a
        // host can read it.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue("Host/StatisticsUrl", m_sim.httpUrl().toString() + "/statistics.do");
        settings.setValue("CloudClient/OpenApiUrl", m_sim.httpUrl().toString());
    }
    qputenv("VISTREA_SERVER", m_sim.httpUrl().toString().toUtf8());
    // The HTTP client is one object for the whole process and outlives the hosts, so its clock is
    // set once here, while StartHost sets the clock of each new host.
    CHttpClient::getInstance()->setClock([this] { return m_now; });
    m_launcher.resize(300, 200);
    m_recorder.hwnd = HWND(m_launcher.winId());
    QVERIFY(WinMsg_RegisterWindow(m_recorder.hwnd));
    qApp->installNativeEventFilter(&m_recorder);
    // Web addresses opened through QDesktopServices end up in m_openedUrls. Handlers for "file"
    // are set only in the tests that need them, as webConsole wants the real opener to run.
    QDesktopServices::setUrlHandler("http", this, "openUrl");
    QDesktopServices::setUrlHandler("https", this, "openUrl");
}

void TestMainClient::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    qApp->removeNativeEventFilter(&m_recorder);
    WinMsg_UnregisterWindow(m_recorder.hwnd);
}

void TestMainClient::init()
{
    // The recordings are cleared for each row of the message table too, before the early return
    // below.
    m_recorder.messages.clear();
    m_recorder.tokens.clear();
    m_recorder.tags.clear();
    m_signals.clear();
    if (QByteArray(QTest::currentTestFunction()) == "messageTable" && m_host)
        return; // a row of the message table, with the host of the rows before
    // The old host goes first, so that it cannot send requests into the session that is being
    // reset or write to the folder that is being removed.
    m_host.reset();
    QVERIFY(m_sim.reset());
    QVERIFY(m_sim.post("/__admin/session", R"({"reset":true})").status == 200);
    QVERIFY(m_sim.post("/__admin/host", R"({"unread":0,"isFree":0})").status == 200);
    // The clock goes on by an hour (3600 * 1000 ms) and not back to kStart, so time does not run
    // backwards for the HTTP client, which lives on between tests.
    m_now += 3600 * 1000;
    // These globals outlive a host. Without the reset a token or permission from the test before
    // would decide what this one may open.
    g_LoginRes = LOGIN_RESULT();
    g_LoginRes.strToken = "tk-0"; // until a host reads its own
    g_strServerUrl = m_sim.httpUrl().toString();
    g_mapPermission.clear();
    QDir(QCoreApplication::applicationDirPath() + "/KVF").removeRecursively();
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/KVF/default");
    QFile::copy(tavloSourceDir() + "/client/MainClient/host/global_cfg.cfg", CfgPath());
    // QFile::copy carries the permissions over, and a read-only source file would give a copy that
    // neither the host nor WriteCfg could change.
    QFile(CfgPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_openedUrls.clear();
    m_alarmSeen = m_lanSeen = 0;
}

void TestMainClient::cleanup()
{
    // The rows of the message table share one host.
    if (QByteArray(QTest::currentTestFunction()) == "messageTable" && !QTest::currentTestFailed())
        return;
    // After a failed row of the message table this is reached as well, so the next row starts with
    // a new host. After good rows the host stays, and init of the next test function drops it.
    if (m_host)
        qApp->removeNativeEventFilter(m_host.get());
    m_host.reset();
}

// Builds the host the way the launcher starts it: ordinary settings as arguments, the tokens as
// lines on an input device. Extra arguments come after the standard ones, so a name given again,
// such as ServerUrl in webConsole, stands twice and the later value is the one used. The returned
// pointer belongs to m_host and ends with it.
MainClient* TestMainClient::StartHost(const QStringList& extraArgs, const QByteArray& secrets, bool settle)
{
    // reset builds the new window before it deletes an old one; tests that start a second host
    // therefore empty m_host themselves first.
    m_host.reset(new MainClient);
    m_host->setClock([this] { return m_now; });
    qApp->installNativeEventFilter(m_host.get());
    QBuffer in;
    // Empty secrets mean the standard set number 1, not a host without tokens.
    in.setData(secrets.isEmpty() ? QByteArray("Token=tk-1\nRefreshToken=rt-1\nAccessToken=at-1\n"
                                              "TrustAccessToken=tat-1\nAppkey=ak\nSecretKey=sk\n")
                                 : secrets);
    in.open(QIODevice::ReadOnly);
    // Hwnd is the recorder's window as a decimal number; it is how the host knows where to send
    // its messages.
    const QStringList args = QStringList{"Dazozid", "Hwnd=" + QString::number(qulonglong(m_recorder.hwnd)),
                                         "ServerUrl=" + m_sim.httpUrl().toString(), "Phone=13800138000",
                                         "UserId=9", "UserName=u", "CompanyId=20001"}
                             + extraArgs;
    // Set up before Initialize, so a permission reply cannot slip by unseen.
    QSignalSpy permissions(CHttpClient::getInstance(), &CHttpClient::GetUserPermissionSignal);
    m_host->Initialize(args, &in);
    // Settled: the launcher heard of the window and the first permission reply is in.
    const QString started = QString("2069:1:%1").arg(qulonglong(m_host->winId()));
    // The wait gives up after 10 seconds and the result is only stored; startUp is the test that
    // checks it. With settle false just the window notice is awaited, for server addresses where
    // no permission reply can be expected.
    m_settled = QTest::qWaitFor(
        [&] { return m_recorder.messages.contains(started) && (!settle || permissions.size() > 0); }, 10000);
    QTest::qWait(50);
    // Start-up messages are dropped after a short pause for late ones, so a test sees what its own
    // steps caused.
    m_recorder.messages.clear();
    return m_host.get();
}

// Gives the simulator's user exactly these menus and fetches them once, so g_mapPermission is
// filled before a host exists. In the tests below menu 8 lets playback open and menu 9 the alarms.
// A list such as {8, 9, 24} has to be ascending, because it is compared with the map's keys in
// order.
void TestMainClient::SetMenus(const QList<int>& ids)
{
    QJsonArray menus;
    for (int id : ids)
        menus.append(QJsonObject{{"id", id}, {"name", QString::number(id)}, {"permission", 1}});
    QVERIFY(m_sim.post("/__admin/session", QJsonDocument(QJsonObject{{"menus", menus}}).toJson()).status == 200);
    // The spy must stand before the request is sent, or its wait could miss the reply.
    QSignalSpy spy(CHttpClient::getInstance(), &CHttpClient::GetUserPermissionSignal);
    CHttpClient::getInstance()->HttpGetUserPermission();
    QVERIFY(spy.wait());
    QTest::qWait(100); // replies of requests sent before
    QCOMPARE(g_mapPermission.keys(), ids);
}

// Opens the LAN, alarm and playback modules by their button slots, so the menus must allow them.
// Playback comes last and is the page left showing. The modules are created on first opening,
// which is why the signals can be connected only afterwards.
void TestMainClient::OpenAll(MainClient* host)
{
    host->OnDevSetupBtnClicked();
    host->OnMessageBtnClicked();
    host->OnPlayBackBtnClicked();
    QVERIFY(host->LanModule() && host->AlarmModule() && host->PlaybackModule());
    CRecallView* playback = host->PlaybackModule();
    connect(playback, &CRecallView::HideWndSignal, this, [this] { m_signals << "playback:hide"; });
    connect(playback, &CRecallView::ShowWndSignal, this, [this] { m_signals << "playback:show"; });
    connect(playback, &CRecallView::MainWndPosChanged, this, [this] { m_signals << "playback:move"; });
    connect(host->LiveView(), &CLiveWall::MainWndPosChanged, this, [this] { m_signals << "live:move"; });
}

// Returns what the modules were told since the last call, and marks it as seen. The order is
// fixed, not by time: noted signals first, then the alarm log, then the LAN log. With 5 alarm
// entries of which 3 were seen, entries 3 and 4 are returned. Calling it and ignoring the result
// discards what earlier steps caused.
QStringList TestMainClient::ModuleCalls()
{
    QStringList out = m_signals;
    m_signals.clear();
    if (m_host && m_host->AlarmModule()) {
        const QStringList log = m_host->AlarmModule()->CallLog();
        for (int i = m_alarmSeen; i < log.size(); ++i)
            out << "alarm:" + log.at(i);
        m_alarmSeen = log.size();
    }
    if (m_host && m_host->LanModule()) {
        const QStringList log = m_host->LanModule()->CallLog();
        for (int i = m_lanSeen; i < log.size(); ++i)
            out << "lan:" + log.at(i);
        m_lanSeen = log.size();
    }
    return out;
}

// Writes a file with just the given keys under the root element, so the keys left out are truly
// missing and the host has to use its defaults.
void TestMainClient::WriteCfg(const QByteArray& body)
{
    QFile f(CfgPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure>\n" + body + "</Configure>\n");
}

QByteArray TestMainClient::ReadCfg()
{
    // An unreadable file gives an empty array, which makes the checks for a written key fail.
    QFile f(CfgPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- start-up ----

void TestMainClient::startUp()
{
    MainClient* host = StartHost({"Show=false"});
    // The live view exists before the launcher hears of the window.
    QVERIFY(host->LiveView());
    // Page numbers, as the message table uses them too: 0 settings, 1 live view, 2 playback, 3
    // alarms, 4 LAN devices.
    QCOMPARE(host->AppType(), 1);
    QCOMPARE(host->findChild<QTabWidget*>("tabWidget")->currentWidget()->objectName(), QString("PlayRealTabWnd"));
    QVERIFY(host->findChild<QCheckBox*>("playrealbtn")->isChecked());
    QVERIFY(m_settled); // 2069 (1, the window) reached the launcher
    QVERIFY(host->findChild<QWidget*>("widget_2")->isHidden());
    QVERIFY(!host->isVisible());
    QCOMPARE(g_LoginRes.strToken, QString("tk-1"));
    // The string a module is opened with is a row of Name:value fields divided by semicolons. This
    // is the reason pickFolder expects a folder name with a semicolon to be turned away.
    QVERIFY(host->ModuleCmdLine(1).startsWith(QString("ParentWnd:%1;Token:tk-1;").arg(qulonglong(host->winId()))));
    QVERIFY(host->ModuleCmdLine(1).contains(";PushedMsgId:-1;"));
    QVERIFY(host->ModuleCmdLine(1).contains(";CfgPath:" + CfgPath() + ";"));
}

// The launcher's first show lays the window out; what came in meanwhile (the
// live view's list of its stored screen's cameras, which starts them) is
// handled before the first show returns, after the window is shown: on X11
// before the window's first paint, which the X server's expose events bring
// only after that.
void TestMainClient::firstShowTakesRepliesBeforePainting()
{
    // Show=false keeps the window hidden after start-up, so the message below is really its first
    // show.
    MainClient* host = StartHost({"Show=false"});
    bool ran = false;
    bool shownThen = false;
    // Stands for a reply that came in while the launcher embedded the window.
    QMetaObject::invokeMethod(
        host,
        [&] {
            ran = true;
            shownThen = host->isVisible();
        },
        Qt::QueuedConnection);
    QVERIFY(!host->isVisible());
    // SendMessage returns when the host has handled the message, and the test does not run the
    // event loop itself after queuing the call. If the call has run by then, the host handled its
    // events inside the first show.
    SendMessage(HWND(host->winId()), WM_MODULE_FIRST_SHOW, 0, 0);
    QVERIFY(ran);
    QVERIFY(shownThen);
}

void TestMainClient::commandLineEffects_data()
{
    // The check column picks what commandLineEffects reads. MsgId -1 stands for no message, so no
    // alarm module is opened; text that is no number counts as 0, which is an id like others, and
    // the module opens.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("AdmRgt 1 shows the console button") << QStringList{"AdmRgt=1"} << "admin" << "shown";
    QTest::newRow("AdmRgt 0 hides it") << QStringList{"AdmRgt=0"} << "admin" << "hidden";
    QTest::newRow("AdmRgt 2 leaves the form's") << QStringList{"AdmRgt=2"} << "admin" << "shown";
    QTest::newRow("AppVer") << QStringList{"AppVer=2.9.2"} << "version" << "V2.9.2";
    QTest::newRow("no AppVer") << QStringList() << "version" << "V2.0.0";
    QTest::newRow("MsgId -1") << QStringList{"MsgId=-1"} << "alarm" << "none";
    QTest::newRow("MsgId not a number") << QStringList{"MsgId=x"} << "alarm" << "0";
    QTest::newRow("MsgId 31") << QStringList{"MsgId=31"} << "alarm" << "31";
    QTest::newRow("token on argv ignored") << QStringList{"Token=argv"} << "token" << "tk-1";
}

void TestMainClient::commandLineEffects()
{
    QFETCH(QStringList, args);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    MainClient* host = StartHost(args);
    QString got;
    // isHidden asks for the button's own state, so the answer does not depend on whether its
    // parents are on the screen.
    if (check == "admin")
        got = host->findChild<QCheckBox*>("webMonitorChkBx")->isHidden() ? "hidden" : "shown";
    else if (check == "version")
        got = host->findChild<QLabel*>("verLabel")->text();
    else if (check == "token")
        got = g_LoginRes.strToken;
    else if (check == "alarm")
        got = host->AlarmModule() ? host->AlarmModule()->Value("PushedMsgId") : "none";
    QCOMPARE(got, expected);
    if (check == "alarm" && host->AlarmModule()) {
        // Opened for a pushed alarm: no permission asked, no trust token in its string.
        QCOMPARE(host->AppType(), 3);
        QVERIFY(!host->ModuleCmdLine(3).contains("TrustAccessToken"));
    }
}

// ---- window messages ----

void TestMainClient::messageTable_data()
{
    // Each row names the page shown first, the message sent, whether SendMessage gives a nonzero
    // result, what reaches the launcher as "M:W:L", and the module calls in the order ModuleCalls
    // joins them. An empty text means that nothing may be sent or called. The rows run in order on
    // one host, so a row must not depend on a clean start beyond what messageTable restores.
    QTest::addColumn<int>("onShow");
    QTest::addColumn<uint>("message");
    QTest::addColumn<qulonglong>("wParam");
    QTest::addColumn<qlonglong>("lParam");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QString>("calls");

    QTest::newRow("2026") << 1 << WM_CHILDWNDMAX << 0ull << 0ll << true << "2026:0:0" << "";
    // The message changes its number on the way: 2043 comes in, the launcher gets 2073, and the
    // alarm module is asked to fetch its messages.
    QTest::newRow("2043") << 3 << WM_PROCESS_GETPUSHEDMSG << 0ull << 0ll << true << "2073:0:0"
                          << "alarm:GetAlarmMsg(1)";
    QTest::newRow("2056 opened") << 4 << WM_REMOTE_CFG_STATE << 1ull << 0ll << true << "" << "lan:LoadWinHide()";
    QTest::newRow("2056 closed") << 4 << WM_REMOTE_CFG_STATE << 0ull << 0ll << true << "" << "";
    QTest::newRow("2058 other than 1") << 1 << WM_FORCEUP_EXIT_PROCESS << 0ull << 0ll << true << "" << "";
    QTest::newRow("2059") << 1 << WM_ACESSTOKEN_LOSS_RELD << 0ull << 0ll << true << "2059:0:0" << "";
    // A move goes to all four views whichever page is showing, in contrast to the tab and minimize
    // messages below, which go to the module on the page shown.
    QTest::newRow("2061") << 2 << WM_MAINFRAME_MOVEEVENT << 0ull << 0ll << true << ""
                          << "live:move,playback:move,alarm:WndMoveFunc(),lan:WndMoveFunc()";
    QTest::newRow("2063 playback") << 2 << WM_MODULE_TAB_LEAVE << 0ull << 0ll << true << "" << "playback:hide";
    QTest::newRow("2066 playback") << 2 << WM_MAINFRAME_MINIMIZED << 0ull << 0ll << true << "" << "playback:hide";
    QTest::newRow("2064 playback") << 2 << WM_MODULE_TAB_ENTER << 0ull << 0ll << true << "" << "playback:show";
    QTest::newRow("2067 playback") << 2 << WM_MAINFRAME_RESTORED << 0ull << 0ll << true << "" << "playback:show";
    // The alarm module tells leaving its tab from being minimized, so it has separate calls for
    // the two; the playback rows expect the same signal for both.
    QTest::newRow("2063 alarms") << 3 << WM_MODULE_TAB_LEAVE << 0ull << 0ll << true << ""
                                 << "alarm:ChangeHideModule(1)";
    QTest::newRow("2066 alarms") << 3 << WM_MAINFRAME_MINIMIZED << 0ull << 0ll << true << ""
                                 << "alarm:SetModuleMiniFunc(1)";
    QTest::newRow("2064 alarms") << 3 << WM_MODULE_TAB_ENTER << 0ull << 0ll << true << ""
                                 << "alarm:ChangeShowModule(-1)";
    QTest::newRow("2067 alarms") << 3 << WM_MAINFRAME_RESTORED << 0ull << 0ll << true << ""
                                 << "alarm:SetModuleMiniFunc(0)";
    QTest::newRow("2063 LAN") << 4 << WM_MODULE_TAB_LEAVE << 0ull << 0ll << true << "" << "lan:ModuleHideFunc()";
    QTest::newRow("2066 LAN") << 4 << WM_MAINFRAME_MINIMIZED << 0ull << 0ll << true << "" << "lan:ModuleMiniFunc()";
    QTest::newRow("2064 LAN") << 4 << WM_MODULE_TAB_ENTER << 0ull << 0ll << true << "" << "lan:ModuleShowFunc()";
    QTest::newRow("2067 LAN") << 4 << WM_MAINFRAME_RESTORED << 0ull << 0ll << true << "" << "lan:ModuleShowFunc()";
    QTest::newRow("2063 settings page") << 0 << WM_MODULE_TAB_LEAVE << 0ull << 0ll << true << "" << "";
    QTest::newRow("2073") << 1 << WM_MODULE_MOUSE_PRESS << 0ull << 0ll << true << "2073:0:0" << "";
    QTest::newRow("2075 wParam 1") << 1 << WM_SWITCH_TO_SETTINGS << 1ull << 0ll << false << "" << "";
    // The settings page opens although the result is 0, and since lParam is 1 the launcher is
    // first told that full screen ended, as 2072 with 0 and 2. With wParam 1, the row before, the
    // page stays as it was.
    QTest::newRow("2075 wParam 2 from full screen") << 2 << WM_SWITCH_TO_SETTINGS << 2ull << 1ll << false
                                                    << "2072:0:2" << "";
    QTest::newRow("2077") << 1 << WM_FULLSCREEN_TO_LIVE << 0ull << 0ll << false << "" << "";
    QTest::newRow("2078 show") << 4 << WM_LAN_LOADING_STATE << 1ull << 0ll << true << "" << "lan:LoadWinShow()";
    QTest::newRow("2078 hide") << 4 << WM_LAN_LOADING_STATE << 0ull << 0ll << true << "" << "lan:LoadWinHide()";
    QTest::newRow("2124") << 1 << WM_MODULE_OPENED << 0ull << 0ll << false << "" << "";
    QTest::newRow("2034 not handled") << 1 << WM_MODULE_MOUSE_RELEASE << 0ull << 0ll << false << "" << "";
    QTest::newRow("2045 not handled") << 1 << WM_MSG_REQUEST_DONE << 0ull << 0ll << false << "" << "";
}

void TestMainClient::messageTable()
{
    QFETCH(int, onShow);
    QFETCH(uint, message);
    QFETCH(qulonglong, wParam);
    QFETCH(qlonglong, lParam);
    QFETCH(bool, handled);
    QFETCH(QString, launcher);
    QFETCH(QString, calls);

    if (!m_host) {
        // Runs for the first row, and again after a failed one. The menus are set before the host
        // starts, and AdmRgt=0 makes the modules open by permission and not by administrator
        // rights.
        SetMenus({8, 9, 24});
        StartHost({"AdmRgt=0"});
        QTRY_VERIFY(m_host->findChild<QLabel*>("numLbl")->isHidden()); // the first count (0) is in
        OpenAll(m_host.get());
    }
    MainClient* host = m_host.get();
    // A row that sent 2056 or 2078 with wParam 1 leaves the window disabled; this undoes it for
    // the next row.
    host->setEnabled(true);
    switch (onShow) {
    case 0: host->OnSystemBtnClicked(); break;
    case 1: host->OnPlayRealBtnClicked(); break;
    case 2: host->OnPlayBackBtnClicked(); break;
    case 3: host->OnMessageBtnClicked(); break;
    case 4: host->OnDevSetupBtnClicked(); break;
    }
    QCOMPARE(host->AppType(), onShow);
    QTest::qWait(50);
    // Changing the page causes calls and messages of its own. They are given 50 ms to arrive and
    // are then discarded, so the comparison below covers the row's message alone.
    ModuleCalls();
    m_recorder.messages.clear();

    const LRESULT r = SendMessage(HWND(host->winId()), message, WPARAM(wParam), LPARAM(lParam));
    QCOMPARE(r != 0, handled);
    // Time for posted messages and queued calls; it also lets an unexpected extra one show up.
    QTest::qWait(100);
    QCOMPARE(Joined(m_recorder.messages), launcher);
    QCOMPARE(Joined(ModuleCalls()), calls);

    // For 2056 and 2078 the window is locked while wParam is 1 and free again at 0.
    if (message == WM_REMOTE_CFG_STATE || message == WM_LAN_LOADING_STATE)
        QCOMPARE(host->isEnabled(), wParam != 1);
    // Of the two rows with 2075 just the one with wParam 2 moves to page 0.
    if (message == WM_SWITCH_TO_SETTINGS)
        QCOMPARE(host->AppType(), wParam == 2 ? 0 : onShow);
}

void TestMainClient::badge()
{
    MainClient* host = StartHost();
    // The label reads "..." until the first count has arrived. Going on earlier would let that
    // reply overwrite the numbers set below.
    QTRY_VERIFY(host->findChild<QLabel*>("numLbl")->text() != "..." || host->findChild<QLabel*>("numLbl")->isHidden());
    auto* label = host->findChild<QLabel*>("numLbl");
    const HWND self = HWND(host->winId());
    // lParam carries the count. Two digits are the limit of the badge, so 150 is shown as "99+"
    // and 7 as it is.
    QCOMPARE(SendMessage(self, WM_UNREAD_MSG_NUM, 3, 150), LRESULT(1));
    QVERIFY(label->isVisibleTo(host));
    QCOMPARE(label->text(), QString("99+"));
    SendMessage(self, WM_UNREAD_MSG_NUM, 3, 7);
    QCOMPARE(label->text(), QString("7"));
    SendMessage(self, WM_UNREAD_MSG_NUM, 3, -1); // stored, badge as it was
    QCOMPARE(host->UnReadMsgNum(), -1);
    QCOMPARE(label->text(), QString("7"));
    SendMessage(self, WM_UNREAD_MSG_NUM, 3, 99);
    // A pushed message adds one to the stored count: 99 + 1 = 100, which is past the limit and
    // changes the badge to "99+".
    SendMessage(self, WM_PROCESS_GETPUSHEDMSG, 0, 0);
    QCOMPARE(label->text(), QString("99+"));
    SendMessage(self, WM_UNREAD_MSG_NUM, 3, 0);
    QVERIFY(label->isHidden());

    // A module's modal dialog greys the title and navigation bars.
    SendMessage(self, WM_MODAL_DLG_STATE, 0, 0);
    QVERIFY(!host->findChild<QWidget*>("frame")->isEnabled());
    QVERIFY(!host->findChild<QWidget*>("widget_2")->isEnabled());
    // lParam 0 means that a dialog opened and another value that it closed; 5 is used here and 1
    // in pushedAlarm.
    SendMessage(self, WM_MODAL_DLG_STATE, 0, 5);
    QVERIFY(host->findChild<QWidget*>("frame")->isEnabled());
}

void TestMainClient::pushedAlarm()
{
    MainClient* host = StartHost();
    const HWND self = HWND(host->winId());
    auto* frame = host->findChild<QWidget*>("frame");

    // While a module's modal dialog is open nothing happens at all.
    SendMessage(self, WM_MODAL_DLG_STATE, 0, 0);
    // The message counts as handled although it is ignored: the result is 1, the stored id stays
    // at -1 for none, and no module is created.
    QCOMPARE(SendMessage(self, WM_PUSHED_MSG_PRESSED, 55, 0), LRESULT(1));
    QCOMPARE(host->PushedMsgId(), -1);
    QVERIFY(!host->AlarmModule());
    SendMessage(self, WM_MODAL_DLG_STATE, 0, 1);

    // From full screen: the bar comes back and the alarm module opens on the
    // message, without a permission check.
    emit host->LiveView()->sig_FullScreen(true, 1);
    QVERIFY(frame->isHidden());
    SendMessage(self, WM_PUSHED_MSG_PRESSED, 55, 0);
    QVERIFY(!frame->isHidden());
    QCOMPARE(host->PushedMsgId(), 55);
    QVERIFY(host->AlarmModule());
    QCOMPARE(host->AppType(), 3);
    QCOMPARE(host->AlarmModule()->Value("PushedMsgId"), QString("55"));
    QVERIFY(host->findChild<QCheckBox*>("messagebtn")->isChecked());

    // Again, now that it exists: pressed, then shown on the new message.
    host->OnPlayRealBtnClicked();
    // Discards the calls made by opening the alarms and going to the live view, so the comparison
    // below starts empty.
    ModuleCalls();
    SendMessage(self, WM_PUSHED_MSG_PRESSED, 56, 0);
    // The first press created the module with the id in its opening string. Now it exists, so the
    // id has to be passed on by a call, after the notice that the message window was pressed.
    QCOMPARE(Joined(ModuleCalls()), QString("alarm:MainFrameMsgWinPressed(),alarm:ChangeShowModule(56)"));

    // Pressed while the alarm clip fills the screen: the alarm module leaves
    // full screen as it shows the message, its list back beside the clip.
    QWidget* list = host->AlarmModule()->findChild<QWidget*>("leftFrame");
    // Called by name through the meta-object, which works whatever access the slot has. As a
    // direct call it has finished when the next line looks at the frame.
    QMetaObject::invokeMethod(host->AlarmModule(), "OnMaxOrNotBtnClicked", Qt::DirectConnection);
    QVERIFY(frame->isHidden());
    QVERIFY(list->isHidden());
    SendMessage(self, WM_PUSHED_MSG_PRESSED, 57, 0);
    QVERIFY(!frame->isHidden());
    QVERIFY(!list->isHidden());
    QCOMPARE(host->AlarmModule()->PushMsgId(), quint64(57));
}

void TestMainClient::openAndCloseStatistics_data()
{
    // The cost is the time from the first open notice to the close. From one full day on (24 * 60
    // * 60 * 1000 = 86400000 ms), or with no open notice, it is the time since local midnight
    // instead; 86399999 is the last value reported as it is.
    QTest::addColumn<QStringList>("opens"); // messages before the close, in order
    QTest::addColumn<qint64>("afterOpen");  // ms from the first open notice to 2025
    QTest::addColumn<int>("openRecords");
    QTest::addColumn<QString>("cost");      // "midnight": ms since local midnight at the close

    QTest::newRow("2124 twice") << QStringList{"2124", "2124"} << qint64(5000) << 1 << "5000";
    QTest::newRow("2077 then 2124") << QStringList{"2077", "2124"} << qint64(7000) << 1 << "7000";
    QTest::newRow("2075 opens too") << QStringList{"2075"} << qint64(10) << 1 << "10";
    QTest::newRow("one day") << QStringList{"2124"} << qint64(86400000) << 1 << "midnight";
    QTest::newRow("a millisecond less") << QStringList{"2124"} << qint64(86399999) << 1 << "86399999";
    QTest::newRow("no open notice") << QStringList() << qint64(0) << 0 << "midnight";
}

void TestMainClient::openAndCloseStatistics()
{
    QFETCH(QStringList, opens);
    QFETCH(qint64, afterOpen);
    QFETCH(int, openRecords);
    QFETCH(QString, cost);
    MainClient* host = StartHost();
    const HWND self = HWND(host->winId());
    const qint64 openAt = m_now;
    for (const QString& m : opens) {
        // 2075 opens the settings page only with wParam 2, and counts as an open notice in that
        // form.
        SendMessage(self, m.toUInt(), m == "2075" ? 2 : 0, 0);
        // Sets the notices a second apart, so it shows which one the time is counted from. In
        // "2124 twice" they come at 0 and 1000 and the close at 5000: the cost must be 5000, while
        // counting from the second would give 4000.
        m_now += 1000;
    }
    m_now = openAt + afterOpen;
    const qint64 closeAt = m_now;
    QCOMPARE(SendMessage(self, WM_SAVE_BEFORE_CLOSE, 0, 0), LRESULT(1));

    QList<QUrlQuery> open, close;
    // The simulator returns its whole list of requests each time, so both lists are emptied before
    // every attempt. Waiting for at least the expected number of open records and comparing
    // exactly afterwards also catches a record too many.
    QTRY_VERIFY([&] {
        open.clear();
        close.clear();
        for (const QJsonObject& r : m_sim.requestsTo("/statistics.do")) {
            const QUrlQuery q(r.value("query").toString());
            if (q.queryItemValue("type") == "1")
                open << q;
            else if (q.queryItemValue("type") == "2")
                close << q;
        }
        // The two records go out on connections of their own: either may come in first.
        return close.size() == 1 && open.size() >= openRecords;
    }());
    QCOMPARE(open.size(), openRecords);
    if (openRecords) {
        QCOMPARE(open.first().queryItemValue("cost"), QString("0"));
        QCOMPARE(open.first().queryItemValue("result"), QString("0"));
        QCOMPARE(open.first().queryItemValue("user_id"), QString("9"));
    }
    // Worked out from the close time on the test's clock and in local time, not from the real time
    // of day.
    const QString expected = cost == "midnight"
        ? QString::number(QDateTime::fromMSecsSinceEpoch(closeAt).time().msecsSinceStartOfDay())
        : cost;
    QCOMPARE(close.first().queryItemValue("cost"), expected);
    QCOMPARE(close.first().queryItemValue("user_name"), QString("u"));
}

// ---- tokens ----

void TestMainClient::tokensIn()
{
    SetMenus({8, 9, 24});
    MainClient* host = StartHost();
    OpenAll(host);
    const HWND self = HWND(host->winId());
    // Sends one token the way the launcher does. The kinds are 0 token, 1 refresh token, 2 access
    // token and 3 trust access token. The bytes are copied because lpData needs a writable
    // pointer; the copy lives until SendMessage returns. The length is explicit, without a closing
    // zero.
    const auto send = [self](WPARAM kind, const QByteArray& bytes, uintptr_t tag = COPYDATA_TOKEN_TAG) {
        QByteArray data = bytes;
        COPYDATASTRUCT record{tag, static_cast<unsigned long>(data.size()), data.data()};
        return SendMessage(self, WM_COPYDATA, kind, reinterpret_cast<LPARAM>(&record));
    };
    QCOMPARE(send(0, "tk-2"), LRESULT(1));
    QCOMPARE(send(2, "at-2"), LRESULT(1));
    QCOMPARE(g_LoginRes.strToken, QString("tk-2"));
    QCOMPARE(g_LoginRes.strAccessToken, QString("at-2"));
    QCOMPARE(host->AlarmModule()->Token(), QString("tk-2"));
    QCOMPARE(host->LanModule()->AccessToken(), QString("at-2"));
    // Only the two tokens that were sent have changed; the refresh token is still the one from
    // start-up.
    QCOMPARE(host->LanModule()->RefreshToken(), QString("rt-1"));

    ModuleCalls();
    // Changes nothing, yet every module is still told (with empty values).
    QCOMPARE(send(4, "x"), LRESULT(1));
    QCOMPARE(send(1, ""), LRESULT(1));
    QCOMPARE(send(1, "rt-x", 13), LRESULT(1));
    // 16 * 1024 + 1 = 16385 bytes, one more than the largest token taken. The three before it fail
    // by an unknown kind, an empty value and tag 13 in place of 12.
    QCOMPARE(send(1, QByteArray(16 * 1024 + 1, 'r')), LRESULT(1));
    QCOMPARE(g_LoginRes.strRefreshToken, QString("rt-1"));
    QCOMPARE(host->LanModule()->RefreshToken(), QString("rt-1"));
    // One call for each of the four refused records, as ModuleCalls was emptied just before them.
    QCOMPARE(ModuleCalls().count("alarm:updateToken()"), 4);

    // The next request carries the new token.
    QSignalSpy spy(CHttpClient::getInstance(), &CHttpClient::GetMsgFreeStatusSignal);
    CHttpClient::getInstance()->HttpGetMsgFreeStatus();
    QVERIFY(spy.wait());
    // The newest request, because the host has asked for the same address at start-up with the
    // older token.
    const QJsonObject info = m_sim.requestsTo("/api/msg/user/free/info").last();
    QCOMPARE(info.value("headers").toObject().value("Authorization").toString(), QString("Bearer tk-2"));
}

void TestMainClient::tokensOut()
{
    SetMenus({8, 9, 24});
    MainClient* host = StartHost();
    OpenAll(host);
    m_recorder.tokens.clear();
    // A module reports refreshed tokens without access tokens: they are not blanked.
    emit host->AlarmModule()->sig_UpdateToken("tk-3", "rt-3", "", "");
    QCOMPARE(g_LoginRes.strToken, QString("tk-3"));
    QCOMPARE(g_LoginRes.strAccessToken, QString("at-1"));
    QCOMPARE(host->LanModule()->Token(), QString("tk-3"));
    QCOMPARE(host->LanModule()->AccessToken(), QString("at-1"));
    // The launcher gets four records for one refresh, one for each kind from 0 to 3. The two
    // missing tokens go out as empty values, while the host and its modules keep at-1.
    QCOMPARE(m_recorder.tokens.size(), 4);
    QCOMPARE(m_recorder.tokens.at(0), qMakePair(0, QByteArray("tk-3")));
    QCOMPARE(m_recorder.tokens.at(1), qMakePair(1, QByteArray("rt-3")));
    QCOMPARE(m_recorder.tokens.at(2), qMakePair(2, QByteArray()));
    QCOMPARE(m_recorder.tokens.at(3), qMakePair(3, QByteArray()));
    QCOMPARE(m_recorder.tags, (QList<uintptr_t>{12, 12, 12, 12}));

    // Without a refresh token nothing changes and nothing is sent.
    emit host->LanModule()->sig_UpdateToken("tk-4", "", "at-4", "");
    QCOMPARE(g_LoginRes.strToken, QString("tk-3"));
    QCOMPARE(m_recorder.tokens.size(), 4);

    // The host's own refresh goes the same way.
    emit CHttpClient::getInstance()->sigUpdatemToken("tk-5", "rt-5", "at-5", "tat-5");
    // Four more records make 8; the refused report in between added none.
    QCOMPARE(m_recorder.tokens.size(), 8);
    QCOMPARE(host->AlarmModule()->TrustAccessToken(), QString("tat-5"));
}

void TestMainClient::anotherLogin()
{
    MainClient* host = StartHost();
    m_recorder.messages.clear();
    // Another login is ignored until 30 seconds after the start: at 29999 ms nothing is sent, one
    // millisecond later the launcher gets 2074. The two notices come from different places, the
    // live view and the HTTP client, and the same limit stands before both.
    m_now += 29999;
    emit host->LiveView()->sigRemoetLogin("x");
    QTest::qWait(100);
    QCOMPARE(m_recorder.messages, QStringList());
    m_now += 1;
    emit CHttpClient::getInstance()->sigAnotherLogin("x");
    QTRY_COMPARE(m_recorder.messages, QStringList{"2074:0:0"});
}

// ---- module pages ----

void TestMainClient::refusedModules()
{
    // A menu that opens none of the three modules, so that the permission list is filled but does
    // not help.
    SetMenus({10});
    MainClient* host = StartHost({"AdmRgt=0"});
    const int pages = host->findChild<QTabWidget*>("tabWidget")->count();
    for (const char* button : {"playbackbtn", "messagebtn", "devSetupBtn"}) {
        auto* box = host->findChild<QCheckBox*>(button);
        QSize shrunk;
        // The launcher switches tabs while the refusal is up: the box follows.
        CBoxAnswer answer("okbtn", [&](CMsgBox* msgBox) {
            // Leaving the tab must shrink the open box to 0 by 0, as it is a window of its own and
            // would otherwise stay over the launcher's other tab. Entering the tab again brings it
            // back, which the click on its button needs.
            SendMessage(HWND(host->winId()), WM_MODULE_TAB_LEAVE, 0, 0);
            shrunk = msgBox->size();
            SendMessage(HWND(host->winId()), WM_MODULE_TAB_ENTER, 0, 0);
        });
        QSignalSpy asked(CHttpClient::getInstance(), &CHttpClient::GetUserPermissionSignal);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(answer.text, QString("操作无权限"));
        QCOMPARE(shrunk, QSize(0, 0));
        // The click itself has checked the box before the host refuses, so the host has to undo it
        // and keep the live view's button checked.
        QVERIFY(!box->isChecked());
        QCOMPARE(host->AppType(), 1);
        QVERIFY(host->findChild<QCheckBox*>("playrealbtn")->isChecked());
        QCOMPARE(host->findChild<QTabWidget*>("tabWidget")->count(), pages);
        QTRY_COMPARE(asked.size(), 1); // the permissions are asked for again
    }
    // A refusal must stop before the module is built, not merely leave it hidden.
    QVERIFY(!host->PlaybackModule() && !host->AlarmModule() && !host->LanModule());

    // An administrator opens the LAN module without its permission; playback still needs its own.
    m_host.reset();
    // The menus are still {10}; just the administrator right differs from the first half.
    host = StartHost({"AdmRgt=1"});
    host->OnDevSetupBtnClicked();
    QVERIFY(host->LanModule());
    QCOMPARE(host->AppType(), 4);
    QCOMPARE(host->findChild<QTabWidget*>("tabWidget")->currentWidget()->objectName(), QString("DevSetUpTabWnd"));
    CBoxAnswer answer("okbtn");
    host->OnPlayBackBtnClicked();
    QCOMPARE(answer.text, QString("操作无权限"));
    QVERIFY(!host->PlaybackModule());
}

void TestMainClient::tourQuestion()
{
    SetMenus({8});
    MainClient* host = StartHost();
    // Stands for a camera tour that has started; from now on leaving the live view raises a
    // question.
    emit host->LiveView()->sig_TurningState(true);
    QSignalSpy asked(CHttpClient::getInstance(), &CHttpClient::GetUserPermissionSignal);
    {
        CBoxAnswer cancel("cancelbtn");
        QTest::mouseClick(host->findChild<QCheckBox*>("playbackbtn"), Qt::LeftButton);
        QCOMPARE(cancel.text, QString("当前正在轮巡中，是否要停止轮巡？"));
    }
    QVERIFY(!host->PlaybackModule());
    QCOMPARE(host->AppType(), 1);
    QVERIFY(!host->findChild<QCheckBox*>("playbackbtn")->isChecked());
    QVERIFY(host->findChild<QWidget*>("frame")->isEnabled());
    // Gives a wrongly sent request the time to be answered, so that a count of 0 means something.
    QTest::qWait(200);
    QCOMPARE(asked.size(), 0); // no permission request either

    {
        CBoxAnswer cancel("cancelbtn");
        // The settings page needs no permission, yet the question about the tour comes before it
        // as well.
        host->OnSystemBtnClicked();
    }
    QCOMPARE(host->AppType(), 1);
    QVERIFY(!host->findChild<QCheckBox*>("setupCheckBtn")->isChecked());

    // With the question accepted the same click goes through to the permission check and opens
    // playback.
    CBoxAnswer ok("okbtn");
    QTest::mouseClick(host->findChild<QCheckBox*>("playbackbtn"), Qt::LeftButton);
    QVERIFY(host->PlaybackModule());
    QCOMPARE(host->AppType(), 2);
}

void TestMainClient::fullScreenRewiring()
{
    SetMenus({8});
    MainClient* host = StartHost();
    CLiveWall* live = host->LiveView();
    emit live->sig_FullScreen(true, 1);
    QVERIFY(host->findChild<QWidget*>("frame")->isHidden());
    emit live->sig_FullScreen(false, 1);
    QVERIFY(!host->findChild<QWidget*>("frame")->isHidden());
    QTRY_VERIFY(m_recorder.messages.contains("2072:1:1") && m_recorder.messages.contains("2072:0:1"));

    // The full-screen notice reaches the live view until playback exists, then playback only.
    QVERIFY(QObject::disconnect(host, &MainClient::sendFullSignalToRealClient, live,
                                &CLiveWall::slot_FullWinDisposeSignal));
    // disconnect returns true only if there was a connection, so it serves as the test for one. As
    // it also removes the connection, it is put back here; otherwise the check after playback
    // opens would pass without the host having done anything.
    QObject::connect(host, &MainClient::sendFullSignalToRealClient, live, &CLiveWall::slot_FullWinDisposeSignal);
    host->OnPlayBackBtnClicked();
    CRecallView* playback = host->PlaybackModule();
    QVERIFY(playback);
    QVERIFY(!QObject::disconnect(host, &MainClient::sendFullSignalToRealClient, live,
                                 &CLiveWall::slot_FullWinDisposeSignal));
    QVERIFY(QObject::disconnect(host, &MainClient::sendFullSignalToRealClient, playback,
                                &CRecallView::slot_FullWinDisposeSignal));
}

void TestMainClient::quickPlayFromAlarms()
{
    SetMenus({9});
    MainClient* host = StartHost();
    host->OnMessageBtnClicked();
    QCOMPARE(host->AppType(), 3);
    // Nothing of the camera goes to the terminal.
    static QStringList said;
    // Static, since a message handler is a plain function pointer and its lambda can capture
    // nothing. It keeps its content between runs and is emptied for that reason.
    said.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
    emit host->AlarmModule()->sigStartQuickPlay("F31640037", 1);
    // The former handler is back before the first check, because a failed check leaves the
    // function at once.
    qInstallMessageHandler(before);
    QVERIFY2(!said.join('\n').contains("F31640037"), qPrintable(said.join('\n')));
    QCOMPARE(host->AppType(), 1);
    QVERIFY(host->findChild<QCheckBox*>("playrealbtn")->isChecked());
    QVERIFY(!host->findChild<QCheckBox*>("messagebtn")->isChecked());
    QCOMPARE(host->findChild<QTabWidget*>("tabWidget")->currentWidget(), static_cast<QWidget*>(host->LiveView()));
    // ... and the live view looks the camera up to play it.
    QTRY_VERIFY([&] {
        for (const QJsonObject& r : m_sim.requestsTo("/api/resource/v2/camera/info"))
            if (r.value("body").toString().contains("F31640037"))
                return true;
        return false;
    }());
}

void TestMainClient::permissionsAndUnreadCount()
{
    // Without menu 9 the count is never asked for.
    QVERIFY(m_sim.post("/__admin/host", R"({"unread":150})").status == 200);
    MainClient* host = StartHost();
    QTRY_VERIFY(host->findChild<QLabel*>("numLbl")->isHidden());
    // Time for a count request that should not be sent.
    QTest::qWait(200);
    QCOMPARE(m_sim.requestsTo("/api/msg/list").size(), 0);

    m_host.reset();
    SetMenus({9});
    host = StartHost();
    QTRY_COMPARE(host->findChild<QLabel*>("numLbl")->text(), QString("99+"));
    QVERIFY(!host->findChild<QLabel*>("numLbl")->isHidden());
    // One request for the count at start-up, not one for each permission reply.
    QCOMPARE(m_sim.requestsTo("/api/msg/list").size(), 1);
}

void TestMainClient::webConsole()
{
    // The token goes to the browser in a page only the user reads, never in
    // the address the browser is started with; the browser (the desktop's
    // opener, a stand-in here that writes down what it got) gets the
    // environment the host started with, not what the host set for itself.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QTemporaryDir opener;
    QVERIFY(opener.isValid());
    {
        QFile script(opener.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes under a name of its own and then renames the file, so the test cannot
        // find one half written. Its process number is part of the name, which keeps the two
        // clicks apart.
        script.write("#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                     "{ echo \"ARG $1\"; env | sed 's/^/ENV /'; } > \"$d/part.$$\" && mv \"$d/part.$$\" \"$d/opened.$$\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("PATH", QFile::encodeName(opener.path()) + ":" + savedPath);
    qputenv("TAVLO_STARTED_WITH", "1");
    // Marks the point the browser's environment is taken from. The variable set just before must
    // reach the script, the one set just after must not.
    CBrowserPage::keepStartEnvironment();
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    MainClient* host = StartHost({"AdmRgt=1", "ServerUrl=https://api.example/"}, "Token=a&b=c\n", false);
    auto* button = host->findChild<QCheckBox*>("webMonitorChkBx");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    qunsetenv("QT_XCB_GL_INTEGRATION");
    qunsetenv("TAVLO_STARTED_WITH");
    // The environment is restored before the checks, so that a failing one does not leave the
    // changed path to later tests.
    qputenv("PATH", savedPath);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    QStringList opened;
    QTRY_COMPARE((opened = QDir(opener.path()).entryList({"opened.*"}, QDir::Files)).size(), 2);
    QList<QUrl> urls;
    for (const QString& name : opened) {
        QFile f(opener.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n');
        QVERIFY(!lines.isEmpty() && lines.first().startsWith("ARG "));
        urls << QUrl(lines.first().mid(4));
        QVERIFY2(lines.contains("ENV TAVLO_STARTED_WITH=1"), "not the environment the host started with");
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith("ENV QT_XCB_GL_INTEGRATION="), qPrintable(line));
    }
    QVERIFY(!button->isChecked());
    // Each click makes a page under a new name.
    QVERIFY(urls[0] != urls[1]);
    const QUrl url = urls.first();
    QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    QVERIFY(!url.toString().contains("token") && !url.toString().contains("a&b") && !url.toString().contains("a%26b"));
    const QString page = url.toLocalFile();
    QCOMPARE(QFileInfo(page).path(), runtime.path() + "/QvTavlo");
    // Qt reports the current user's rights beside the owner's, so these are masked out. What
    // remains must be exactly reading and writing for the owner.
    QCOMPARE(QFileInfo(page).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    // 0x0077 covers the bits of the group and of others; the folder may grant them nothing.
    QCOMPARE(QFileInfo(QFileInfo(page).path()).permissions() & 0x0077, QFileDevice::Permissions());
    QFile f(page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    // The token a&b=c is percent-encoded first, to a%26b%3Dc, so its own signs do not split the
    // query. The signs that do join the query become &amp; since they stand in an HTML attribute.
    // The double slash comes from the server address ending in one.
    const QByteArray target = "https://api.example//mainframe/appredirect?token=a%26b%3Dc&amp;from=pc"
                              "&amp;redirectUrl=https%3A%2F%2Fapi.example%2F%2Fmonitor%2Fdevice";
    QVERIFY2(html.contains("<meta http-equiv=\"refresh\" content=\"0;url=" + target + "\">"), html.constData());
}

void TestMainClient::webConsoleAddress_data()
{
    QTest::addColumn<QString>("serverUrl");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://api.example" << true;
    // The simulator's address is known only when it runs, so the row holds a mark that the test
    // replaces.
    QTest::newRow("the simulator on 127.0.0.1") << "@SIM@" << true;
    QTest::newRow("plain http elsewhere") << "http://198.51.100.7" << false;
    QTest::newRow("plain http to another loopback name") << "http://localhost:8080" << false;
    QTest::newRow("javascript") << "javascript:alert(1)//" << false;
    QTest::newRow("user information") << "https://me:pw@api.example" << false;
    QTest::newRow("no address") << "" << false;
}

void TestMainClient::webConsoleAddress()
{
    QFETCH(QString, serverUrl);
    QFETCH(bool, opened);
    serverUrl.replace("@SIM@", m_sim.httpUrl().toString());
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The page is a local file, so its address arrives in openUrl and no browser is started.
    QDesktopServices::setUrlHandler("file", this, "openUrl");
    MainClient* host = StartHost({"AdmRgt=1", "ServerUrl=" + serverUrl}, "Token=tk-secret\n", false);
    {
        CBoxAnswer answer("okbtn");
        QTest::mouseClick(host->findChild<QCheckBox*>("webMonitorChkBx"), Qt::LeftButton);
        // A refusal is shown in a box that may come after the click returns, hence the wait,
        // inside the block where the answering object still lives.
        if (!opened)
            QTRY_VERIFY(!answer.text.isEmpty());
        QCOMPARE(answer.text.isEmpty(), opened);
        if (!opened)
            QVERIFY2(answer.text.contains(QStringLiteral("不安全")), qPrintable(answer.text));
    }
    QDesktopServices::unsetUrlHandler("file");
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    QCOMPARE(m_openedUrls.size(), opened ? 1 : 0);
    QVERIFY(!host->findChild<QCheckBox*>("webMonitorChkBx")->isChecked());
    // A refused address leaves no page with the token behind.
    if (!opened)
        QCOMPARE(QDir(runtime.path() + "/QvTavlo").entryList(QDir::Files), QStringList());
    CBrowserPage::removeAll();
}

void TestMainClient::webConsoleToItsPage()
{
    // The page the browser gets leads, through the service, to the console;
    // read, it goes.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // A short time between reading and removal, so the test need not wait for the usual one. It
    // applies to the whole process and is set to 10000 again at the end.
    CBrowserPage::setReadGraceMs(100);
    QDesktopServices::setUrlHandler("file", this, "openUrl");
    MainClient* host = StartHost({"AdmRgt=1"}, "Token=tk-secret\n", false);
    QTest::mouseClick(host->findChild<QCheckBox*>("webMonitorChkBx"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    QCOMPARE(m_openedUrls.size(), 1);
    const QString pagePath = m_openedUrls.first().toLocalFile();
    QByteArray html;
    {
        QFile f(pagePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        html = f.readAll();
    }
    const QRegularExpressionMatch refresh = QRegularExpression("content=\"0;url=([^\"]+)\"").match(QString::fromUtf8(html));
    QVERIFY2(refresh.hasMatch(), html.constData());
    // Undoes the HTML escaping but not the percent-encoding, which the address needs to stay one
    // query. This is what a browser does before it follows the page.
    const QUrl next = QUrl::fromEncoded(refresh.captured(1).replace("&amp;", "&").toUtf8());
    QCOMPARE(QUrlQuery(next).queryItemValue("token"), QString("tk-secret"));

    QNetworkAccessManager net;
    // Redirects are not followed by default in Qt 5; this policy follows them unless they lead
    // from https to http.
    net.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(next)));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    QVERIFY(done.wait(20000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->url().path(), QString("/monitor/device"));
    QVERIFY(QString::fromUtf8(reply->readAll()).contains(QStringLiteral("设备管理控制台")));
    // Opening the page above counts as the browser's reading of it, and the file goes once the
    // short time has passed.
    QTRY_VERIFY(!QFileInfo::exists(pagePath));
    CBrowserPage::setReadGraceMs(10000);
}

void TestMainClient::webConsoleWithoutBrowser()
{
    // No xdg-open (nor any browser) on the path: the user is told, and the
    // page goes at once.
    QTemporaryDir runtime, emptyPath;
    QVERIFY(runtime.isValid() && emptyPath.isValid());
    // The two browser variables are kept too, because QDesktopServices looks at them before giving
    // up. A null value means that the variable was not set, and it is then left unset again.
    const QByteArray saved[] = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("PATH"), qgetenv("BROWSER"),
                                qgetenv("DEFAULT_BROWSER")};
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    MainClient* host = StartHost({"AdmRgt=1"}, "Token=tk-secret\n", false);
    QString text;
    {
        CBoxAnswer answer("okbtn");
        QTest::mouseClick(host->findChild<QCheckBox*>("webMonitorChkBx"), Qt::LeftButton);
        // Waits while the answering object is still there, as the failure may be noticed only
        // after the click has returned.
        QTRY_VERIFY(!answer.text.isEmpty());
        text = answer.text;
    }
    qputenv("XDG_RUNTIME_DIR", saved[0]);
    qputenv("PATH", saved[1]);
    if (!saved[2].isNull())
        qputenv("BROWSER", saved[2]);
    if (!saved[3].isNull())
        qputenv("DEFAULT_BROWSER", saved[3]);
    QVERIFY2(text.contains("xdg-utils"), qPrintable(text));
    QCOMPARE(QDir(runtime.path() + "/QvTavlo").entryList(QDir::Files), QStringList());
}

// ---- settings page ----

void TestMainClient::folders_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown"); // relative to the home folder, or absolute
    // Values that are no absolute path here, the drive-letter form included, give way to a folder
    // under home. An absolute path is the user's choice and is kept; if the folder is gone it is
    // made again.
    QTest::newRow("default word") << QByteArray("capture") << "Pictures/QvTavlo";
    QTest::newRow("drive-letter placeholder") << QByteArray("D://ddddddd") << "Pictures/QvTavlo";
    QTest::newRow("relative name") << QByteArray("shots") << "Pictures/QvTavlo";
    QTest::newRow("absolute, deleted") << QByteArray("@TMP@/gone/shots") << "@TMP@/gone/shots";
}

void TestMainClient::folders()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QTemporaryDir tmp;
    // The temporary folder's name is not known when the rows are built, so both the stored and the
    // expected text carry a mark for it.
    stored.replace("@TMP@", tmp.path().toUtf8());
    shown.replace("@TMP@", tmp.path());
    if (!QDir::isAbsolutePath(shown))
        shown = QDir::homePath() + "/" + shown;
    WriteCfg("<snap_folder>" + stored + "</snap_folder>\n<video_level>7</video_level>\n");
    MainClient* host = StartHost();
    QCOMPARE(host->findChild<QLineEdit*>("snapimagepath_ctl")->text(), shown);
    QVERIFY(QFileInfo(shown).isDir());
    QVERIFY(ReadCfg().contains("<snap_folder>" + shown.toUtf8() + "</snap_folder>"));
    // The keys the file lacked come out as their defaults and are written too:
    // user files go to the home folder, which a fresh copy of the program keeps.
    QCOMPARE(host->findChild<QLineEdit*>("videosavepath_ctl")->text(), QDir::homePath() + "/Videos/QvTavlo");
    QCOMPARE(host->findChild<QLineEdit*>("cldVdSvPathLE")->text(), QDir::homePath() + "/Downloads/QvTavlo");
    QVERIFY(!ReadCfg().contains(QCoreApplication::applicationDirPath().toUtf8()));
    // 7 is not a level in the list, so the box shows index 2, while the file keeps its 7 as long
    // as the user picks nothing.
    QCOMPARE(host->findChild<QComboBox*>("videoLevelCmb")->currentIndex(), 2);
    QCOMPARE(host->findChild<QComboBox*>("videoLevelCmb")->currentText(), QString("高清"));
    QVERIFY(ReadCfg().contains("<video_level>7</video_level>")); // start-up writes no setting
}

void TestMainClient::pickFolder()
{
    SetMenus({8});
    MainClient* host = StartHost();
    auto* edit = host->findChild<QLineEdit*>("cldVdSvPathLE");
    const QString before = edit->text();
    QTemporaryDir tmp;
    QString next;
    // Takes the place of the folder dialog and returns whatever next holds at the time of the
    // click. A wrong title gives a folder name that the comparisons below reject.
    host->setFolderPicker([&next](QWidget*, const QString& title, const QString&) {
        return title == QStringLiteral("选择路径") ? next : QString("<wrong title>");
    });

    next = QString(); // cancelled
    host->findChild<QPushButton*>("cldVdSvBtn")->click();
    QCOMPARE(edit->text(), before);

    // A semicolon would end the field CldSavePath early in a module's opening string, so the user
    // is told and neither the box nor the file changes.
    next = tmp.path() + "/a;b";
    {
        CBoxAnswer answer("okbtn");
        host->findChild<QPushButton*>("cldVdSvBtn")->click();
        QVERIFY(answer.text.contains(";"));
    }
    QCOMPARE(edit->text(), before);
    QVERIFY(!ReadCfg().contains("a;b"));

    // The name has a dot and the folder does not exist yet: it must be taken whole, not cut as if
    // it were a file name, and be created.
    next = tmp.path() + "/my.clips/2024";
    host->findChild<QPushButton*>("cldVdSvBtn")->click();
    QCOMPARE(edit->text(), next);
    QVERIFY(QFileInfo(next).isDir());
    QVERIFY(ReadCfg().contains("<cld_folder>" + next.toUtf8() + "</cld_folder>"));
    // A playback module built now gets the folder and the source in its string.
    host->OnPlayBackBtnClicked();
    QVERIFY(host->ModuleCmdLine(2).endsWith(";LocOrCld:1;CldSavePath:" + next));
}

void TestMainClient::otherSettings()
{
    SetMenus({8});
    MainClient* host = StartHost();
    auto* sound = host->findChild<QCheckBox*>("alarmSoundCtrl");
    QVERIFY(sound->isChecked());
    m_recorder.messages.clear();
    QTest::mouseClick(sound, Qt::LeftButton);
    QTest::mouseClick(sound, Qt::LeftButton);
    // The first click turns the sound off (0) and the second on again (1). The messages are
    // compared without waiting, so they must have arrived by the time the clicks return.
    QCOMPARE(m_recorder.messages, (QStringList{"2070:0:0", "2070:1:0"}));
    QVERIFY(ReadCfg().contains("<alarm_msic_on>true</alarm_msic_on>"));

    host->OnPlayBackBtnClicked();
    QTest::mouseClick(host->findChild<QCheckBox*>("recdMthdChkBx"), Qt::LeftButton);
    // 1 was the source in the opening string in pickFolder; after the click it is 2, and the open
    // playback module has to learn it without being opened again.
    QCOMPARE(host->PlaybackModule()->GetLocOrCld(), 2);
    QVERIFY(ReadCfg().contains("<recd_first_play_loc>false</recd_first_play_loc>"));

    QTest::mouseClick(host->findChild<QCheckBox*>("openAiChkBx"), Qt::LeftButton);
    // The switch reaches the live view and the playback module that is already open, and the file
    // as well.
    QVERIFY(host->LiveView()->GetOpenAIFlag());
    QVERIFY(host->PlaybackModule()->GetOpenAIFlag());
    QVERIFY(ReadCfg().contains("<open_ai>1</open_ai>"));

    // The index is stored as the level without change, so index 3 is written as 3.
    host->findChild<QComboBox*>("videoLevelCmb")->setCurrentIndex(3);
    QVERIFY(ReadCfg().contains("<video_level>3</video_level>"));

    // The push switch: unchecking asks the server to stop pushing.
    auto* push = host->findChild<QCheckBox*>("msgPushCtrl");
    QTRY_VERIFY(push->isChecked()); // the server's answer at start
    QTest::mouseClick(push, Qt::LeftButton);
    // isFree is the opposite of the switch: push off is sent as 1. The wait covers the request's
    // way to the simulator.
    QTRY_COMPARE(m_sim.requestsTo("/api/msg/user/free/update").size(), 1);
    QCOMPARE(m_sim.requestsTo("/api/msg/user/free/update").first().value("body").toString(),
             QString(R"({"clientType":4,"isFree":1})"));
    QVERIFY(!push->isChecked());
    host->OnSystemBtnClicked(); // showing the page asks the server again
    // The first request was made at start-up, the second by showing the page. The answer must find
    // the switch still off, which shows that the service kept the change.
    QTRY_COMPARE(m_sim.requestsTo("/api/msg/user/free/info").size(), 2);
    QTest::qWait(100);
    QVERIFY(!push->isChecked());
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application and the first QSettings exist, so settings and the folders under
    // home are made in a temporary place. With XDG_CONFIG_HOME still set, the settings would go
    // there and not under HOME.
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    // Hosts and message boxes come and go during the run; the last window closing must not make
    // the application quit in the middle of it.
    app.setQuitOnLastWindowClosed(false);
    // Created after the application because it holds a widget, and so destroyed before the
    // application and the temporary home.
    TestMainClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainclient.moc"
