#pragma once

#include "winmsgframe.h"

#include <QByteArray>
#include <QObject>

#include <sys/types.h>

class QSocketNotifier;

// One accepted connection: reads its single frame without blocking, then
// answers a sent message with one reply. GUI thread only; owned by
// CWinMsgHub.
class CWinMsgConnection : public QObject
{
    Q_OBJECT
public:
    enum State { Reading, Ready, Finished };

    CWinMsgConnection(int fd, HWND hwnd, pid_t peerPid, QObject* parent = nullptr);
    ~CWinMsgConnection() override;

    int fd() const { return m_fd; }
    HWND hwnd() const { return m_hwnd; }
    pid_t peerPid() const { return m_peerPid; }
    State state() const { return m_state; }
    // When bytes last arrived (or the connection was accepted), in
    // QDeadlineTimer::current() milliseconds.
    qint64 lastActivity() const { return m_lastActivity; }

    // Reads what has arrived. Ready: the frame is in *frame and reading has
    // stopped; Finished: the peer went away or sent garbage.
    State readAvailable(CWinMsgFrame* frame);

    // Answers a sent message; the peer may have given up meanwhile.
    void reply(LRESULT result);

    // Stops watching and closes the socket; the object is deleted later.
    void finish();

signals:
    void readable();

private:
    int m_fd;
    const HWND m_hwnd;
    const pid_t m_peerPid;
    qint64 m_lastActivity;
    State m_state = Reading;
    QByteArray m_buffer;
    QSocketNotifier* m_notifier;
};
