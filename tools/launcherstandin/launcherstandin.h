#pragma once

// CLauncherStandIn: what the host program needs of the launcher, until the
// launcher lands: a top-level window that receives window messages, starts
// the host with the session (harmless items as arguments, secrets as
// "Key=value" lines on its standard input), embeds the host's window into its
// tab when the host announces it, sends the first-show message and posts the
// opened message, and before it closes sends the save message and then ends
// the host by its process id.
//
// It reports on standard output, one line each (values of tokens are never
// printed, only a digest):
//   "standin hwnd N"            its window is registered
//   "host pid P"                the host was started
//   "recv M W L"                a message arrived (M number, W wParam, L lParam)
//   "copydata K dw=D len=N sha1=H"  a WM_COPYDATA arrived
//   "embedded H"                the host's window H is in the tab
//   "result M R"                a message it sent returned R
//   "host exited C"             the host process ended with code C
// and takes commands on standard input, one a line:
//   "secret Key=value"          a secret for the host (before "start")
//   "start"                     start the host (with --wait)
//   "send M W L" / "post M W L" a message to the host's window
//   "token K text"              the token of kind K as WM_COPYDATA (tag 12)
//   "copyraw K D N"             a WM_COPYDATA of kind K, tag D, N bytes
//   "save-on-copydata"          answer the host's next WM_COPYDATA by sending
//                               the save message first (crossing sends)
//   "screenshot FILE"           saves the screen to FILE, then "saved FILE"
//   "close"                     the save message, then the host is ended
// GUI thread only.

#include "winmsg.h"

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

class QSocketNotifier;
class QTabWidget;

// The host in a process group of its own: a Ctrl+C in the terminal reaches
// the stand-in, which lets the host save before it ends it.
class CHostProcess : public QProcess
{
protected:
    void setupChildProcess() override;
};

struct STANDIN_OPTIONS
{
    QString hostPath;
    QStringList hostArgs;  // harmless "Key=value" items, "Hwnd=" added at start
    QMap<QString, QString> secrets; // Token, RefreshToken, ...; random when not given
    bool wait = false;     // start on the "start" command
    QString screenshot;    // saved this long after the first show
    int screenshotAfterMs = 0;
};

class CLauncherStandIn : public QWidget, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit CLauncherStandIn(const STANDIN_OPTIONS& options, QWidget* parent = nullptr);
    ~CLauncherStandIn() override;

    // Registers the window and, unless told to wait, starts the host.
    bool Start();

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void StartHost();
    void OnCommand(const QString& line);
    void ReadCommands();
    void Embed(HWND hostHwnd);
    void SendToHost(UINT message, WPARAM wParam, LPARAM lParam);
    void SendCopyData(WPARAM kind, uintptr_t tag, const QByteArray& bytes);
    void SaveScreenshot(const QString& file);
    void CloseHost();
    static void Say(const QString& line);

    STANDIN_OPTIONS m_options;
    HWND m_self = 0;
    HWND m_host = 0;
    CHostProcess m_process;
    QTabWidget* m_pTabs = nullptr;
    QSocketNotifier* m_pStdin = nullptr;
    QByteArray m_stdinBuffer;
    bool m_bSaveOnCopyData = false;
    bool m_bClosing = false;
};
