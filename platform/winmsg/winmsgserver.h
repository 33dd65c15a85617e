#pragma once

#include "winmsg.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

class QSocketNotifier;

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

    // Accepts every waiting connection, in arrival order, and drops those of
    // other users. The caller owns the returned descriptors.
    QVector<int> acceptPending();

signals:
    void readyToAccept();

private:
    const HWND m_hwnd;
    int m_fd = -1;
    QByteArray m_path;
    QSocketNotifier* m_notifier = nullptr;
};
