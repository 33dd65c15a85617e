/*
 * Runs a tabbed window around one host process, driven by two inputs: commands read from standard
 * input and window messages caught by a native event filter. Start registers the window, and
 * StartHost then passes its id to the process. The host's WM_MODULE_STARTED brings back the host's
 * own window id, which Embed stores in m_host and places in the tab. Sends and posts to the host
 * go to m_host. On closing, the save message goes out before the process is killed.
 */
#include "launcherstandin.h"

#include "windowmessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// StartHost writes each of these names at every start, with a random value where the options hold
// none. Other names in the options follow after them.
const char* const kSecretKeys[] = {"Token", "RefreshToken", "AccessToken", "TrustAccessToken", "Appkey", "SecretKey"};

// The number is padded to 16 hex digits, so the length is fixed for a key: 0x1f under "Token"
// gives "Token-000000000000001f".
QString RandomSecret(const char* key)
{
    // The trust access token in the form the service issues it ("tat-…"),
    // so that the service tells it from the ordinary access token.
    const QLatin1String prefix(qstrcmp(key, "TrustAccessToken") == 0 ? "tat" : key);
    return QStringLiteral("%1-%2").arg(prefix).arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                   QLatin1Char('0'));
}

} // namespace

// Runs in the child between fork and exec, so only async-signal-safe calls belong here. The child
// becomes the leader of a new group whose id is its own process id.
void CHostProcess::setupChildProcess()
{
    ::setpgid(0, 0);
}

CLauncherStandIn::CLauncherStandIn(const STANDIN_OPTIONS& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    setObjectName(QStringLiteral("MainFrameStandIn"));
    setWindowTitle(QStringLiteral("QvTavloClient"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pTabs = new QTabWidget(this);
    layout->addWidget(m_pTabs);
    // Holds index 0 until Embed deletes it and adds the host's container.
    auto* waiting = new QWidget(m_pTabs);
    m_pTabs->addTab(waiting, QStringLiteral("视频监控"));
    resize(1440, 860);

    // The host's errors pass through to this program's error stream. Its standard output is
    // dropped, because ours carries the report lines a controller reads.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [](int code, QProcess::ExitStatus status) {
                // An exit code means something only after a normal exit, so a host that crashed or
                // was killed, as CloseHost does, is reported as -1.
                Say(QStringLiteral("host exited %1").arg(status == QProcess::NormalExit ? code : -1));
            });

    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    m_pStdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_pStdin, &QSocketNotifier::activated, this, &CLauncherStandIn::ReadCommands);
}

CLauncherStandIn::~CLauncherStandIn()
{
    qApp->removeNativeEventFilter(this);
    if (m_self)
        WinMsg_UnregisterWindow(m_self);
    // Covers an end that did not pass through closeEvent. The host gets no save message here.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void CLauncherStandIn::Say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Standard output is block-buffered when it is a pipe, so without the flush a controller would
    // wait for lines already reported.
    std::fflush(stdout);
}

bool CLauncherStandIn::Start()
{
    // winId() creates the native window if there is none yet, which gives the id to register.
    m_self = HWND(winId());
    if (!WinMsg_RegisterWindow(m_self))
        return false;
    // The filter must be in place before the host starts, or its announcement could go unseen.
    qApp->installNativeEventFilter(this);
    Say(QStringLiteral("standin hwnd %1").arg(qulonglong(m_self)));
    if (!m_options.wait)
        StartHost();
    return true;
}

void CLauncherStandIn::StartHost()
{
    // A "start" while the host runs does nothing; once it has ended, the same command starts it
    // again.
    if (m_process.state() != QProcess::NotRunning)
        return;
    // Works on a copy, so that a second start does not add another "Hwnd=" item to the options.
    QStringList args = m_options.hostArgs;
    args << QStringLiteral("Hwnd=%1").arg(qulonglong(m_self));
    QByteArray secrets;
    for (const char* key : kSecretKeys) {
        const QString name = QLatin1String(key);
        const QString value = m_options.secrets.contains(name) ? m_options.secrets.value(name) : RandomSecret(key);
        secrets += name.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    // Adds the names that kSecretKeys lacks. The line break in the search ties a match to the
    // start of a line: a plain search for "Token=" would also hit "RefreshToken=". The first line
    // has no break before it, hence startsWith.
    for (auto it = m_options.secrets.cbegin(); it != m_options.secrets.cend(); ++it)
        if (!secrets.startsWith(it.key().toUtf8() + '=') && !secrets.contains('\n' + it.key().toUtf8() + '='))
            secrets += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    // The moment the launcher starts the host: a bench's clock of the
    // host's start (this program's own start is not the user's wait).
    Say(QStringLiteral("host starting at %1").arg(QDateTime::currentMSecsSinceEpoch()));
    m_process.start(m_options.hostPath, args);
    if (!m_process.waitForStarted(10000)) {
        Say(QStringLiteral("host failed %1").arg(m_process.errorString()));
        return;
    }
    m_process.write(secrets);
    // Qt closes the channel once the queued bytes are written. The host then sees end of file,
    // which a reader that reads to the end waits for.
    m_process.closeWriteChannel();
    Say(QStringLiteral("host pid %1").arg(m_process.processId()));
}

void CLauncherStandIn::ReadCommands()
{
    char buf[4096];
    // Drains the descriptor. The constructor made it non-blocking, so read returns -1 when nothing
    // is left instead of stopping the GUI thread.
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            m_stdinBuffer.append(buf, int(n));
            continue;
        }
        // At end of file the descriptor stays readable, and an enabled notifier would fire without
        // pause.
        if (n == 0) // the controller went away: nothing more will come
            m_pStdin->setEnabled(false);
        break;
    }
    int eol;
    // Only complete lines are run. If "sta" arrives first, it stays in the buffer until "rt" and a
    // line break make it "start".
    while ((eol = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stdinBuffer.left(eol)).trimmed();
        m_stdinBuffer.remove(0, eol + 1);
        if (!line.isEmpty())
            OnCommand(line);
    }
}

// Runs one trimmed line. A known command with the wrong number of parts, such as "send 5", falls
// through to the "unknown command" report.
void CLauncherStandIn::OnCommand(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = parts.value(0);
    if (command == QLatin1String("secret")) {
        // Cuts after "secret " instead of using the parts, so the value keeps its spaces and
        // further equal signs: "secret Token=a=b" stores "a=b" under "Token". An empty name is
        // dropped. The value is used at the next StartHost.
        const QString item = line.mid(7);
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq > 0)
            m_options.secrets.insert(item.left(eq), item.mid(eq + 1));
    } else if (command == QLatin1String("start")) {
        StartHost();
    } else if (command == QLatin1String("send") && parts.size() == 4) {
        SendToHost(parts[1].toUInt(), WPARAM(parts[2].toULongLong()), LPARAM(parts[3].toLongLong()));
    } else if (command == QLatin1String("post") && parts.size() == 4) {
        const BOOL ok = PostMessage(m_host, parts[1].toUInt(), WPARAM(parts[2].toULongLong()),
                                    LPARAM(parts[3].toLongLong()));
        Say(QStringLiteral("posted %1 %2").arg(parts[1]).arg(ok));
    } else if (command == QLatin1String("token") && parts.size() >= 2) {
        // Takes the text from the third field to the end, so "token 1 a b" sends "a b".
        SendCopyData(WPARAM(parts[1].toULongLong()), COPYDATA_TOKEN_TAG, line.section(QLatin1Char(' '), 2).toUtf8());
    } else if (command == QLatin1String("copyraw") && parts.size() == 4) {
        SendCopyData(WPARAM(parts[1].toULongLong()), uintptr_t(parts[2].toULongLong()),
                     QByteArray(parts[3].toInt(), 'x'));
    } else if (command == QLatin1String("save-on-copydata")) {
        m_bSaveOnCopyData = true;
    } else if (command == QLatin1String("screenshot") && parts.size() == 2) {
        SaveScreenshot(parts[1]);
    } else if (command == QLatin1String("close")) {
        close();
    } else {
        Say(QStringLiteral("unknown command %1").arg(line));
    }
}

// SendMessage returns with the receiver's answer, so the printed time covers the host's handling
// too.
void CLauncherStandIn::SendToHost(UINT message, WPARAM wParam, LPARAM lParam)
{
    QElapsedTimer clock;
    clock.start();
    const LRESULT r = SendMessage(m_host, message, wParam, lParam);
    Say(QStringLiteral("result %1 %2 ms=%3").arg(message).arg(qlonglong(r)).arg(clock.elapsed()));
}

void CLauncherStandIn::SendCopyData(WPARAM kind, uintptr_t tag, const QByteArray& bytes)
{
    // The record points into this local copy, which lives until SendMessage returns. The message
    // must therefore be sent, not posted.
    QByteArray data = bytes;
    COPYDATASTRUCT record{tag, static_cast<unsigned long>(data.size()), data.data()};
    const LRESULT r = SendMessage(m_host, WM_COPYDATA, kind, reinterpret_cast<LPARAM>(&record));
    Say(QStringLiteral("result %1 %2").arg(WM_COPYDATA).arg(qlonglong(r)));
}

// Messages for m_self are answered with 1 and go no further; other events pass on untouched.
bool CLauncherStandIn::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd != m_self)
        return false;
    *result = 1;
    if (msg->message == WM_COPYDATA) {
        const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
        const QByteArray bytes = record && record->lpData
            ? QByteArray(static_cast<const char*>(record->lpData), int(record->cbData))
            : QByteArray();
        Say(QStringLiteral("copydata %1 dw=%2 len=%3 sha1=%4")
                .arg(qulonglong(msg->wParam))
                .arg(record ? qulonglong(record->dwData) : 0)
                .arg(bytes.size())
                .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())));
        if (m_bSaveOnCopyData) {
            // Cleared before the send, so that a WM_COPYDATA arriving while this send waits does
            // not trigger another one.
            m_bSaveOnCopyData = false;
            SendToHost(WM_SAVE_BEFORE_CLOSE, 0, 0);
        }
        return true;
    }
    // Printed before the checks below, so an announcement that is then ignored still shows up as
    // received.
    Say(QStringLiteral("recv %1 %2 %3").arg(msg->message).arg(qulonglong(msg->wParam)).arg(qlonglong(msg->lParam)));
    if (msg->message == WM_MODULE_STARTED) {
        if (msg->lParam == -1) {
            Say(QStringLiteral("host failed to start"));
            return true;
        }
        const HWND host = HWND(msg->lParam);
        // Only the process this stand-in started may announce its window.
        if (WinMsg_WindowProcessId(host) != long(m_process.processId())) {
            Say(QStringLiteral("announcement from another process ignored"));
            return true;
        }
        // Embedding and the first-show message need the event loop: after this message.
        QTimer::singleShot(0, this, [this, host] { Embed(host); });
    }
    return true;
}

void CLauncherStandIn::Embed(HWND hostHwnd)
{
    // Set before the embedding is tried, so commands reach the host even if its window cannot be
    // embedded.
    m_host = hostHwnd;
    QWindow* foreign = QWindow::fromWinId(WId(hostHwnd));
    if (!foreign) {
        Say(QStringLiteral("host window %1 cannot be embedded").arg(qulonglong(hostHwnd)));
        return;
    }
    QWidget* container = QWidget::createWindowContainer(foreign, m_pTabs);
    // Index 0 is the waiting page at first, and the former container if a host announces itself
    // again, so one tab remains either way.
    delete m_pTabs->widget(0);
    m_pTabs->addTab(container, QStringLiteral("视频监控"));
    m_pTabs->setCurrentWidget(container);
    Say(QStringLiteral("embedded %1").arg(qulonglong(hostHwnd)));
    // Sent, not posted: the host has answered the first show before the opened message is queued.
    SendToHost(WM_MODULE_FIRST_SHOW, 0, 0);
    PostMessage(m_host, WM_MODULE_OPENED, 0, 0);
    if (!m_options.screenshot.isEmpty())
        QTimer::singleShot(m_options.screenshotAfterMs, this, [this] { SaveScreenshot(m_options.screenshot); });
}

void CLauncherStandIn::SaveScreenshot(const QString& file)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The whole screen: the host draws into its own window, which a grab of
    // this widget would not hold.
    const QRect area = frameGeometry();
    // Window id 0 stands for the whole screen, so the area is in screen coordinates and anything
    // lying over the window is in the picture too.
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    Say(shot.save(file) ? QStringLiteral("saved %1").arg(file) : QStringLiteral("not saved %1").arg(file));
}

void CLauncherStandIn::CloseHost()
{
    // m_host is 0 until a host has been announced, and then there is nobody to ask for a save. The
    // send returns before the kill below.
    if (m_host)
        SendToHost(WM_SAVE_BEFORE_CLOSE, 0, 0);
    if (m_process.state() != QProcess::NotRunning) {
        // By its process id, as the launcher ends what it started.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void CLauncherStandIn::closeEvent(QCloseEvent* event)
{
    // Set before CloseHost, so a further close event does not send the save message again.
    if (!m_bClosing) {
        m_bClosing = true;
        CloseHost();
    }
    event->accept();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
