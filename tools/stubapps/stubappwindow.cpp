/*
 * Plays a sub-application that can report itself to a launcher and logs what it receives. The
 * constructor reads the arguments and then standard input to its end; Start registers the window
 * and queues the report if a launcher window was given. From then on the event filter records each
 * message for this window and answers it with 1.
 */
#include "stubappwindow.h"

#include "windowmessages.h"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

CStubAppWindow::CStubAppWindow(const QString &name, const QStringList &args)
    : m_args(args)
    , m_strRecord(qEnvironmentVariable("STUBAPP_RECORD"))
{
    setObjectName(name);
    setWindowTitle(name);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background:#20242c;color:#ffffff;font:20px;"));
    resize(800, 500);
    QString text = name;
    for (const QString &item : args) {
        Record(QStringLiteral("arg ") + item);
        // "Hwnd=77" sets the launcher window to 77. Text that is not a number gives 0, which Start
        // treats as no launcher.
        if (item.startsWith(QLatin1String("Hwnd=")))
            m_launcher = HWND(item.mid(5).toULongLong());
        else if (item.startsWith(QLatin1String("AppId=")))
            m_nAppId = item.mid(6).toInt();
    }
    // Comes after the loop so that the environment wins over "AppId=".
    if (qEnvironmentVariableIsSet("STUBAPP_APPID"))
        m_nAppId = qEnvironmentVariableIntValue("STUBAPP_APPID");
    // A terminal is skipped, since reading it would hold the constructor until someone ended the
    // input.
    if (!::isatty(STDIN_FILENO)) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly)) {
            // Until the launcher closes the stream; the values are never shown.
            for (QByteArray line = in.readLine(); !line.isEmpty(); line = in.readLine())
                Record(QStringLiteral("stdin ") + QString::fromUtf8(line).trimmed());
        }
    }
    setText(text);
}

CStubAppWindow::~CStubAppWindow()
{
    qApp->removeNativeEventFilter(this);
    if (m_self)
        WinMsg_UnregisterWindow(m_self);
}

void CStubAppWindow::Record(const QString &line)
{
    if (m_strRecord.isEmpty())
        return;
    // Opened and closed for each line, so a test can read a line as soon as it is recorded.
    QFile file(m_strRecord);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

bool CStubAppWindow::Start()
{
    m_self = HWND(winId());
    if (!WinMsg_RegisterWindow(m_self))
        return false;
    qApp->installNativeEventFilter(this);
    if (!m_launcher)
        return true;
    // -1 in place of a window id is what the launcher side takes as a failed start.
    const LPARAM report = qEnvironmentVariable("STUBAPP_REPORT") == QLatin1String("-1") ? LPARAM(-1) : LPARAM(m_self);
    // An unset variable gives 0, and the report then goes out on the event loop's next turn, after
    // Start has returned.
    const int delay = qEnvironmentVariableIntValue("STUBAPP_DELAY_MS");
    QTimer::singleShot(delay, this, [this, report] {
        Record(QStringLiteral("reported %1").arg(qlonglong(report)));
        PostMessage(m_launcher, WM_MODULE_STARTED, WPARAM(m_nAppId), report);
    });
    return true;
}

bool CStubAppWindow::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->hwnd != m_self)
        return false;
    if (msg->message == WM_COPYDATA) {
        const auto *record = reinterpret_cast<const COPYDATASTRUCT *>(msg->lParam);
        const QByteArray bytes = record && record->lpData
            ? QByteArray(static_cast<const char *>(record->lpData), int(record->cbData))
            : QByteArray();
        Record(QStringLiteral("copydata %1 %2").arg(qulonglong(msg->wParam)).arg(QString::fromUtf8(bytes)));
        *result = 1;
        return true;
    }
    // Recorded before the sleep below, so a test sees that the save message arrived even though
    // its answer is held back.
    Record(QStringLiteral("msg %1 %2 %3").arg(msg->message).arg(qulonglong(msg->wParam)).arg(qlonglong(msg->lParam)));
    if (msg->message == WM_SAVE_BEFORE_CLOSE && qEnvironmentVariableIntValue("STUBAPP_DEAF") == 1)
        QThread::sleep(120);
    *result = 1;
    return true;
}
