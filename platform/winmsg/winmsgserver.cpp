#include "winmsgserver.h"

#include "winmsglimits.h"
#include "winmsgsocketdir.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcWinMsg)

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
    m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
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
    m_fd = fd;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CWinMsgServer::readyToAccept);
    return true;
}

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
    m_backOffMs = m_backOffMs ? qMin(m_backOffMs * 2, limits.backOffMaxMs) : limits.backOffMinMs;
    m_resumeAt = QDeadlineTimer::current().deadline() + m_backOffMs;
    m_notifier->setEnabled(false);
    if (!m_resumeTimer) {
        m_resumeTimer = new QTimer(this);
        m_resumeTimer->setSingleShot(true);
        m_resumeTimer->setTimerType(Qt::PreciseTimer);
        connect(m_resumeTimer, &QTimer::timeout, this, &CWinMsgServer::resume);
    }
    m_resumeTimer->start(m_backOffMs);
}

qint64 CWinMsgServer::pausedFor() const
{
    return qMax<qint64>(0, m_resumeAt - QDeadlineTimer::current().deadline());
}

void CWinMsgServer::resume()
{
    m_resumeAt = 0;
    if (m_fd >= 0)
        m_notifier->setEnabled(true);
}
