#pragma once

#include "winmsgframe.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// One accepted connection: reads its single frame without blocking, then
// answers a sent message with one reply. GUI thread only; owned by
// CWinMsgHub.
class CWinMsgConnection : public QObject
{
    Q_OBJECT
public:
    enum State { Reading, Ready, Finished };

    CWinMsgConnection(int fd, HWND hwnd, QObject* parent = nullptr);
    ~CWinMsgConnection() override;

    int fd() const { return m_fd; }
    HWND hwnd() const { return m_hwnd; }
    State state() const { return m_state; }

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
    State m_state = Reading;
    QByteArray m_buffer;
    QSocketNotifier* m_notifier;
};
