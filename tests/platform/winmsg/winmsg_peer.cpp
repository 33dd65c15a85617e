// Helper process of the winmsg tests: a top-level window that receives
// window messages and answers as winmsgpeerprotocol.h describes.
//
//   winmsg_peer [--hidden] [--announce HWND]
//       prints "hwnd N" once its window is registered; with --announce it
//       also posts WM_MODULE_STARTED (1, its window) to HWND.
//   winmsg_peer --register-only
//       registers a hidden window, prints "hwnd N" and exits; exit 2 when
//       the window cannot be registered.
//   winmsg_peer --send-as UID HWND MESSAGE WPARAM LPARAM
//       sends one message under the effective uid UID (root only; -1 keeps
//       the uid) and prints "result R"; exit 0 when answered, 3 when not.

#include "common/windowmessages.h"
#include "winmsgpeerprotocol.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCryptographicHash>
#include <QTimer>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// Answers window messages with fixed, predictable results and, once a controller is known, tells
// it about each message first. A PEER_HELLO sets the controller; from then on nativeEventFilter
// calls report and then handle, so the test holds the report before the answer arrives.
class PeerFilter : public QAbstractNativeEventFilter
{
public:
    explicit PeerFilter(HWND self) : m_self(self) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == PEER_HELLO) {
            // The greeting is consumed here, without a report. A later greeting simply replaces
            // the controller.
            m_controller = HWND(msg->lParam);
            *result = 1;
            return true;
        }
        // Reporting must come first: handle may end the process (PEER_EXIT with wParam 1) or sleep
        // (PEER_HANG), and a report sent afterwards would be lost or late.
        report(msg);
        *result = handle(msg);
        return true;
    }

private:
    void report(const MSG* msg)
    {
        // Before the greeting there is nobody to report to, yet the message is still answered by
        // handle.
        if (!m_controller)
            return;
        QByteArray text = "hwnd=" + QByteArray::number(qulonglong(msg->hwnd))
                          + " msg=" + QByteArray::number(msg->message)
                          + " w=" + QByteArray::number(qulonglong(msg->wParam))
                          + " l=" + QByteArray::number(qlonglong(msg->lParam));
        if (msg->message == WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
            if (cds) {
                const QByteArray bytes(static_cast<const char*>(cds->lpData), int(cds->cbData));
                text += " dw=" + QByteArray::number(qulonglong(cds->dwData))
                        + " cb=" + QByteArray::number(qulonglong(cds->cbData)) + " sha1="
                        + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
            } else {
                text += " nocds";
            }
        }
        // The structure points into text, so text must stay alive and unchanged until SendMessage
        // returns.
        COPYDATASTRUCT out{PEER_REPORT_TAG, static_cast<unsigned long>(text.size()), text.data()};
        SendMessage(m_controller, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&out));
    }

    LRESULT handle(const MSG* msg)
    {
        switch (msg->message) {
        case PEER_SEND_BACK:
            // A send nested inside a send: the controller is still waiting for this answer while
            // it has to answer PEER_FROM_PEER. If it returns 41, the result here is 42.
            return SendMessage(m_controller, PEER_FROM_PEER, msg->wParam, msg->lParam) + 1;
        case PEER_POST_THEN_SEND:
            PostMessage(m_controller, PEER_FROM_PEER_POSTED, msg->wParam, 0);
            SendMessage(m_controller, PEER_FROM_PEER, msg->wParam, msg->lParam);
            return 1;
        case PEER_COPY_BACK: {
            // strlen leaves out the closing zero, and the length counts UTF-8 bytes: the 9
            // characters of the token give 19.
            COPYDATASTRUCT cds{COPYDATA_TOKEN_TAG, static_cast<unsigned long>(strlen(kPeerToken)),
                               const_cast<char*>(kPeerToken)};
            return SendMessage(m_controller, WM_COPYDATA, msg->wParam, reinterpret_cast<LPARAM>(&cds));
        }
        case PEER_HANG:
            // Blocks the event loop's thread, so the peer handles no other message until the sleep
            // ends.
            QThread::msleep(static_cast<unsigned long>(msg->wParam));
            return 7;
        case PEER_EXIT:
            // _exit leaves at once: the sender gets no answer and main never reaches
            // WinMsg_UnregisterWindow. The other path quits through a zero timer, so the answer 1
            // is returned before the loop ends.
            if (msg->wParam == 1)
                _exit(0);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return 1;
        case PEER_CROSS: {
            const LRESULT r = SendMessage(m_controller, PEER_FROM_PEER, msg->wParam, 0);
            // The answer to the nested send travels back as wParam of this post.
            PostMessage(m_controller, PEER_CROSS_DONE, WPARAM(r), 0);
            return 1;
        }
        case WM_COPYDATA: {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
            return cds ? LRESULT(cds->cbData) : 0;
        }
        default:
            // With wParam 5 and lParam 3 the answer is 13.
            return LRESULT(msg->wParam * 2 + WPARAM(msg->lParam));
        }
    }

    const HWND m_self;
    HWND m_controller = 0;
};

// Returns 2 for a wrong argument count and 4 when the change of user fails, apart from the 0 and 3
// of the send itself.
int sendAs(int argc, char** argv)
{
    if (argc != 7)
        return 2;
    const long uid = strtol(argv[2], nullptr, 10);
    if (uid >= 0 && uid_t(uid) != geteuid()) {
        // Another effective uid for the peer's credential check, while the
        // file system is still reached as root: the socket folder is 0700.
        if (seteuid(uid_t(uid)) != 0)
            return 4;
        // On Linux seteuid moves the file system uid along with the effective one, so it has to be
        // set back to root here.
        setfsuid(0);
        // setfsuid reports no errors. Passing -1 changes nothing and returns the current value,
        // which shows whether the line above took effect.
        if (uid_t(setfsuid(uid_t(-1))) != 0)
            return 4;
    }
    LRESULT result = 0;
    // After a time-out a result line is still printed, so callers must judge by the exit code.
    const BOOL ok = SendMessageTimeout(HWND(strtoull(argv[3], nullptr, 10)), UINT(strtoul(argv[4], nullptr, 10)),
                                       WPARAM(strtoull(argv[5], nullptr, 10)), LPARAM(strtoll(argv[6], nullptr, 10)),
                                       SMTO_NORMAL, 3000, &result);
    printf("result %lld\n", static_cast<long long>(result));
    return ok ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before QApplication exists, so this mode creates no window.
    if (argc > 1 && strcmp(argv[1], "--send-as") == 0)
        return sendAs(argc, argv);

    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("winmsg peer"));
    window.resize(320, 240);
    const bool registerOnly = args.contains(QStringLiteral("--register-only"));
    if (!args.contains(QStringLiteral("--hidden")) && !registerOnly)
        window.show();
    // winId creates the native window even when it was never shown, which gives the hidden modes a
    // handle to register.
    const HWND self = window.winId();
    if (!WinMsg_RegisterWindow(self))
        return 2;
    if (registerOnly) {
        printf("hwnd %llu\n", static_cast<unsigned long long>(self));
        WinMsg_UnregisterWindow(self);
        return 0;
    }
    PeerFilter filter(self);
    // Installed before the handle is printed, so a test that sends as soon as it reads the line
    // already finds the filter in place.
    app.installNativeEventFilter(&filter);

    printf("hwnd %llu\n", static_cast<unsigned long long>(self));
    // Output to a pipe is buffered, and app.exec blocks next; without the flush the test would not
    // see the handle.
    fflush(stdout);

    const int announce = args.indexOf(QStringLiteral("--announce"));
    // The second condition covers an --announce given last, with no window after it.
    if (announce > 0 && announce + 1 < args.size())
        PostMessage(HWND(args.at(announce + 1).toULongLong()), WM_MODULE_STARTED, 1, LPARAM(self));

    const int rc = app.exec();
    WinMsg_UnregisterWindow(self);
    return rc;
}
