#pragma once

// CTcpConnect: the alarm push channel over TCP. It connects to the push
// server, announces itself with "START", sends "HEARTBEAT" every 10 s while
// connected, and hands every "AIMSG" payload out as a copy through sigAiMsg.
//
// Frames are lines "CMD,payload\n" both ways (UTF-8). A line longer than
// 64 KiB is dropped and the connection kept; 1 MiB without a line feed ends
// the connection. A lost or refused connection is tried again after 1 s,
// doubling up to 30 s. Plain TCP is allowed to 127.0.0.1 only.
//
// Threads: create it, move it to its own thread and emit StartTcpConnect; all
// other members then run in that thread. Before ending the thread, call
// CloseSocket there (a blocking queued call) so nothing reconnects.

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

class CTcpConnect : public QObject
{
    Q_OBJECT
public:
    CTcpConnect(quintptr hWnd, QString ip, quint16 port, QObject* parent = nullptr);
    ~CTcpConnect() override;

    // "cmd,<token><mac>test,10005\n" while connected.
    void SendMsg(const QByteArray& cmd);
    void SendHeartbeat();
    Q_INVOKABLE void CloseSocket();

    // This computer's hardware address, "aa:bb:..:ff" lower case; empty when none.
    static QByteArray LocalMac();
    void setRetryLimits(int firstMs, int maxMs);
    // In place of the hardware address found (tests).
    void setMac(const QByteArray& mac) { m_strMac = mac; }

    static constexpr int kMaxLine = 64 * 1024;
    static constexpr int kMaxPending = 1024 * 1024;

signals:
    void StartTcpConnect();
    // One AIMSG payload, a copy that the receiver owns.
    void sigAiMsg(QByteArray payload);
    void sigConnected();
    void sigDisconnected();

private:
    void ConnectTcp();
    void ReceiveMsg();
    void HandleLine(const QByteArray& line);
    void OnLost();

    QTcpSocket* m_pSocket = nullptr;
    QString m_strIp;
    quint16 m_nPort = 0;
    QTimer* m_pTimer = nullptr;      // heartbeat, runs only while connected
    QTimer* m_pRetryTimer = nullptr;
    QByteArray m_strMac;
    quintptr m_hWnd = 0;
    QByteArray m_strAiMsg;           // the last payload
    QByteArray m_buffer;             // bytes of an unfinished line
    bool m_bDroppingLine = false;    // inside a line that is too long
    qint64 m_nDroppedBytes = 0;      // of that line so far
    bool m_bClosed = false;          // closed by the owner: no retries
    int m_nFirstRetryMs = 1000;
    int m_nMaxRetryMs = 30000;
    int m_nRetryMs = 1000;
};
