#include "winmsgconnection.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

CWinMsgConnection::CWinMsgConnection(int fd, HWND hwnd, pid_t peerPid, QObject* parent)
    : QObject(parent)
    , m_fd(fd)
    , m_hwnd(hwnd)
    , m_peerPid(peerPid)
    , m_lastActivity(QDeadlineTimer::current().deadline())
    , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &CWinMsgConnection::readable);
}

CWinMsgConnection::~CWinMsgConnection()
{
    if (m_fd >= 0) {
        m_notifier->setEnabled(false);
        ::close(m_fd);
    }
}

CWinMsgConnection::State CWinMsgConnection::readAvailable(CWinMsgFrame* frame)
{
    if (m_state != Reading)
        return m_state;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_lastActivity = QDeadlineTimer::current().deadline();
            m_buffer.append(chunk, int(n));
            // The frame's length is known once its header is in: stop early
            // on garbage or an oversized claim instead of buffering it.
            const CWinMsgFrame::Parse p = CWinMsgFrame::parse(m_buffer, frame);
            if (p == CWinMsgFrame::Invalid) {
                finish();
                return m_state;
            }
            if (p == CWinMsgFrame::Complete) {
                m_state = Ready;
                m_buffer.clear();
                m_notifier->setEnabled(false);
                return m_state;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return m_state;
        finish(); // end of stream before a whole frame, or an error
        return m_state;
    }
}

void CWinMsgConnection::reply(LRESULT result)
{
    if (m_fd < 0)
        return;
    // A fresh socket's buffer always takes the few bytes of a reply.
    const QByteArray out = CWinMsgFrame::encodeReply(result);
    (void)::send(m_fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void CWinMsgConnection::finish()
{
    if (m_fd < 0)
        return;
    m_state = Finished;
    m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    deleteLater();
}
