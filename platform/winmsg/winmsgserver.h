#pragma once

#include "winmsg.h"

#include <QByteArray>
#include <QObject>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// The listening socket of one registered window. GUI thread only; owned by
// CWinMsgHub.
class CWinMsgServer : public QObject
{
    Q_OBJECT
public:
    explicit CWinMsgServer(HWND hwnd, QObject* parent = nullptr);
    ~CWinMsgServer() override;

    // Binds and listens; false when the socket folder is unsafe or the
    // socket cannot be made.
    bool listen();

    // Stops listening and removes the socket file.
    void close();

    HWND hwnd() const { return m_hwnd; }
    int fd() const { return m_fd; }

    // Accepts the next waiting connection of this user, dropping those of
    // other users on the way. Returns its descriptor (the caller owns it)
    // and the peer's process id, or -1 with errno set (EAGAIN: none waits).
    int acceptOne(pid_t* peerPid);

    // Stops watching the socket for a while, longer each time until an
    // accept succeeds: out of descriptors, a waiting connection keeps the
    // socket readable and would be reported again at once.
    void backOff();
    void acceptSucceeded() { m_backOffMs = 0; }
    // Milliseconds until it is watched again; 0 when it is watched.
    qint64 pausedFor() const;

signals:
    void readyToAccept();

private:
    void resume();

    const HWND m_hwnd;
    int m_fd = -1;
    QByteArray m_path;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_resumeTimer = nullptr;
    int m_backOffMs = 0;
    qint64 m_resumeAt = 0; // QDeadlineTimer::current() milliseconds
};
