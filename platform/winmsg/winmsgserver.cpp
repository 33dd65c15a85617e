/*
 * Owns the listening socket of one window, from its file in the socket directory to the accepted
 * descriptors. listen() creates it and readyToAccept tells the hub, which then calls acceptOne()
 * until nothing is left or calls backOff() when descriptors run out. The paths are also kept in a
 * static table, so that exit() and SIGTERM remove the files even when no destructor runs.
 */
#include "winmsgserver.h"

#include "winmsglimits.h"
#include "winmsgsocketdir.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcWinMsg)

namespace {

// The sockets this process listens on, for the ends that run no destructor:
// SIGTERM (the launcher ends its applications so, at sign-out too) and
// exit(). Read by a signal handler: fixed slots, unlink only.
struct SocketSlot
{
    // Set after path is written and read before path is used; the release and acquire pair keeps
    // the signal handler from seeing half a path.
    std::atomic<bool> used{false};
    char path[sizeof(sockaddr_un::sun_path)] = {};
};
// When all the slots are taken, a further path is not remembered, and its file is then removed by
// close() alone.
SocketSlot g_sockets[64];
std::once_flag g_hooksOnce;

void unlinkAll()
{
    for (SocketSlot& slot : g_sockets)
        if (slot.used.load(std::memory_order_acquire))
            ::unlink(slot.path);
}

void onTerm(int sig)
{
    unlinkAll();
    // With the default action restored, the raised signal ends the process as SIGTERM normally
    // would, and its parent sees that as the cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void installHooks()
{
    std::atexit(unlinkAll);
    // A program that handles SIGTERM itself ends through its own path.
    struct sigaction old = {};
    if (sigaction(SIGTERM, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
        struct sigaction action = {};
        action.sa_handler = onTerm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
    }
}

// Servers are made and closed on the GUI thread only.
void remember(const QByteArray& path)
{
    std::call_once(g_hooksOnce, installHooks);
    // Leaves room for the terminating null: with an array of 108 bytes the longest path kept has
    // 107.
    if (path.size() >= int(sizeof SocketSlot::path))
        return;
    for (SocketSlot& slot : g_sockets) {
        if (slot.used.load(std::memory_order_relaxed))
            continue;
        memcpy(slot.path, path.constData(), size_t(path.size()) + 1);
        slot.used.store(true, std::memory_order_release);
        return;
    }
}

void forget(const QByteArray& path)
{
    for (SocketSlot& slot : g_sockets)
        if (slot.used.load(std::memory_order_relaxed) && path == slot.path)
            slot.used.store(false, std::memory_order_release);
}

} // namespace

CWinMsgServer::CWinMsgServer(HWND hwnd, QObject* parent)
    : QObject(parent)
    , m_hwnd(hwnd)
{
}

CWinMsgServer::~CWinMsgServer()
{
    close();
}

void CWinMsgServer::close()
{
    if (m_fd < 0)
        return;
    // Turned off rather than deleted, as close() may run while this notifier is firing. It must be
    // off before the descriptor is closed.
    m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    forget(m_path);
    ::unlink(m_path.constData());
}

bool CWinMsgServer::listen()
{
    m_path = CWinMsgSocketDir::socketPath(m_hwnd);
    if (m_path.isEmpty())
        return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, m_path.constData(), size_t(m_path.size()));

    // A socket left by a process that died, or by an earlier owner of this id
    // on the same display: the X server has given the id to us now.
    ::unlink(m_path.constData());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        qCWarning(lcWinMsg, "cannot listen on %s: %s", m_path.constData(), strerror(errno));
        ::close(fd);
        return false;
    }
    // Set only on success; until then close() and the destructor take the server as not listening.
    m_fd = fd;
    remember(m_path);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CWinMsgServer::readyToAccept);
    return true;
}

// Loops past connections that broke off or belong to another user, so one of those does not end
// the caller's batch. On -1 errno is still accept4()'s, which acceptConnections() reads.
int CWinMsgServer::acceptOne(pid_t* peerPid)
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            qCWarning(lcWinMsg, "dropped a connection to window %llu from uid %u (pid %d)",
                      qulonglong(m_hwnd), uint(cred.uid), int(cred.pid));
            ::close(fd);
            continue;
        }
        *peerPid = cred.pid;
        return fd;
    }
}

void CWinMsgServer::backOff()
{
    const CWinMsgLimits limits = CWinMsgLimits::current();
    // With the default limits repeated pauses last 50, 100, 200, 400, 800 and then 1000 ms.
    m_backOffMs = m_backOffMs ? qMin(m_backOffMs * 2, limits.backOffMaxMs) : limits.backOffMinMs;
    m_resumeAt = QDeadlineTimer::current().deadline() + m_backOffMs;
    // The waiting connection keeps the socket readable, so the notifier would otherwise fire on
    // every turn of the event loop.
    m_notifier->setEnabled(false);
    if (!m_resumeTimer) {
        m_resumeTimer = new QTimer(this);
        m_resumeTimer->setSingleShot(true);
        m_resumeTimer->setTimerType(Qt::PreciseTimer);
        connect(m_resumeTimer, &QTimer::timeout, this, &CWinMsgServer::resume);
    }
    m_resumeTimer->start(m_backOffMs);
}

// Goes by the clock, not the timer, so a pause also ends while waitServing() blocks and resume()
// cannot run.
qint64 CWinMsgServer::pausedFor() const
{
    return qMax<qint64>(0, m_resumeAt - QDeadlineTimer::current().deadline());
}

void CWinMsgServer::resume()
{
    m_resumeAt = 0;
    // The server may have been closed during the pause; its notifier then stays off.
    if (m_fd >= 0)
        m_notifier->setEnabled(true);
}
