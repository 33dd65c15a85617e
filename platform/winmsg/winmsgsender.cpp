/*
 * Carries one message to another process's window over a fresh non-blocking Unix socket. send()
 * connects, writes the frame and reads the reply under a single deadline, going to wait() whenever
 * the socket is not ready; post() does the same without waiting or reading. With serve set on the
 * GUI thread, wait() hands over to the hub, so two processes sending to each other at the same
 * time can both get their answers. probe() and ownerPid() connect without sending anything.
 */
#include "winmsgsender.h"

#include "winmsgframe.h"
#include "winmsghub.h"
#include "winmsgsocketdir.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Closes the socket on every way out.
class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number twice, the second time perhaps after another thread has
    // been given it.
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

// Retry period while the receiver's backlog is full.
constexpr int kBusyRetryMs = 5;

} // namespace

int CWinMsgSender::openSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Tells a live receiver with a full backlog (Busy) from one that cannot be reached (Failed).
// Callers differ on Busy: send() and ownerPid() retry, post() gives up and probe() counts it as
// alive.
CWinMsgSender::Connect CWinMsgSender::connectSocket(int fd, HWND hwnd)
{
    const QByteArray path = CWinMsgSocketDir::socketPath(hwnd);
    if (path.isEmpty())
        return Failed;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return Connected;
        if (errno == EINTR)
            continue;
        // A Unix socket reports a full backlog as EAGAIN; the receiver lives.
        return errno == EAGAIN ? Busy : Failed;
    }
}

// Returns the reported events, which can include POLLERR or POLLHUP unasked, or 0 on a time-out or
// error. With fd -1 it is a plain sleep, since poll() ignores negative descriptors.
short CWinMsgSender::wait(int fd, short events, QDeadlineTimer deadline, bool serve)
{
    CWinMsgHub* hub = serve ? CWinMsgHub::instance() : nullptr;
    if (hub && hub->isGuiThread())
        return hub->waitServing(fd, events, deadline);
    for (;;) {
        pollfd p{fd, events, 0};
        // Computed anew on each turn, so signals that interrupt poll() do not lengthen the wait.
        const qint64 remaining = deadline.remainingTime();
        const int timeout = remaining < 0 ? -1 : int(qMin<qint64>(remaining, INT_MAX));
        const int n = ::poll(&p, 1, timeout);
        if (n > 0)
            return p.revents;
        if (n == 0 || errno != EINTR)
            return 0;
    }
}

bool CWinMsgSender::send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                         bool serve, LRESULT* result)
{
    CWinMsgFrame frame;
    if (!CWinMsgFrame::fromMessage(CWinMsgFrame::Send, hwnd, message, wParam, lParam, &frame))
        return false;
    // Covers connecting, writing and waiting for the reply together, not each of them.
    const QDeadlineTimer deadline(timeoutMs);

    const int fd = openSocket();
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    for (;;) {
        const Connect c = connectSocket(fd, hwnd);
        if (c == Connected)
            break;
        if (c == Failed || deadline.hasExpired())
            return false;
        // The pause does not outlast the deadline: with 3 ms left it is 3 ms, not 5.
        QDeadlineTimer retry(qMin<qint64>(kBusyRetryMs, deadline.remainingTime()));
        wait(-1, 0, retry, serve);
    }

    const QByteArray out = frame.encode();
    int written = 0;
    while (written < out.size()) {
        // MSG_NOSIGNAL turns a vanished receiver into an EPIPE error; otherwise SIGPIPE could end
        // this process.
        const ssize_t n = ::send(fd, out.constData() + written, size_t(out.size() - written),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            written += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const short ev = wait(fd, POLLOUT, deadline, serve);
        // Zero is a time-out, and an error or hang-up without POLLOUT means that the rest cannot
        // be written.
        if (!(ev & POLLOUT))
            return false;
    }

    QByteArray reply;
    for (;;) {
        char buf[CWinMsgFrame::kReplySize];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            reply.append(buf, int(n));
            // The reply may arrive in pieces. Until it parses as complete or invalid, the loop
            // reads on and appends.
            const CWinMsgFrame::Parse p = CWinMsgFrame::parseReply(reply, result);
            if (p == CWinMsgFrame::Complete)
                return true;
            if (p == CWinMsgFrame::Invalid)
                return false;
            continue;
        }
        if (n == 0)
            return false; // the receiver went away or dropped the message
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // A hang-up also counts as an event here: the next recv() then returns what is left, or 0.
        if (!wait(fd, POLLIN, deadline, serve))
            return false;
    }
}

// True means that the kernel took the frame, not that the receiver has read it or still has the
// window.
bool CWinMsgSender::post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWinMsgFrame frame;
    if (!CWinMsgFrame::fromMessage(CWinMsgFrame::Post, hwnd, message, wParam, lParam, &frame))
        return false;
    const int fd = openSocket();
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    // A full backlog is a full queue: posting fails rather than waits.
    if (connectSocket(fd, hwnd) != Connected)
        return false;
    const QByteArray out = frame.encode();
    // A fresh connection's buffer takes the whole small frame or nothing.
    for (;;) {
        const ssize_t n = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n == out.size();
    }
}

bool CWinMsgSender::probe(HWND hwnd)
{
    const int fd = openSocket();
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    // A socket file left by a dead process refuses the connection, which gives Failed.
    return connectSocket(fd, hwnd) != Failed;
}

pid_t CWinMsgSender::ownerPid(HWND hwnd)
{
    const int fd = openSocket();
    if (fd < 0)
        return 0;
    FdCloser closer(fd);
    const QDeadlineTimer deadline(200);
    for (;;) {
        const Connect c = connectSocket(fd, hwnd);
        if (c == Connected)
            break;
        if (c == Failed || deadline.hasExpired())
            return 0;
        // Sleeps without serving, so no event filter runs inside this call.
        wait(-1, 0, QDeadlineTimer(kBusyRetryMs), false);
    }
    // A connected Unix socket reports the credentials its listener had at listen().
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
        return 0;
    return cred.pid;
}
