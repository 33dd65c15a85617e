#pragma once

// CWebSocketLink: the launcher's push web socket. Opens
// <base>/ws/10003/<Token> (base: Config.ini "Login/WsUrl", else "wss://" and
// the host of "Login/ServUrl"), gives up an opening handshake after 10 s and
// tries again at once, sends "Beat" every 10 s while connected, reconnects
// 60 s after a loss (also after a message over 1 MiB, on which it closes), and
// turns every pushed frame into an alarm or a notice signal. wss verifies the
// peer (trusting the same extra CA file as the REST client); plain ws is used
// only to 127.0.0.1.
//
// Threads: GUI thread only; signals are emitted there.

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

class QSslConfiguration;
class QUrl;
class QWebSocket;

class CWebSocketLink : public QObject
{
    Q_OBJECT
public:
    // wss anywhere (peer verified), ws only to 127.0.0.1: for every web socket
    // the launcher opens.
    static bool IsAllowedUrl(const QUrl &url);
    // Their TLS: Qt's secure defaults with the extra CA file of the settings.
    static QSslConfiguration SocketSsl();
    // The largest message (and frame) they take; a larger one closes the
    // socket with close code 1009.
    static constexpr quint64 kMaxIncomingBytes = 1024 * 1024;
    static void LimitIncoming(QWebSocket *socket);

    CWebSocketLink();
    ~CWebSocketLink() override;

    // The address the next ConnectWebSocket opens (with the Token of the
    // session's token record).
    QString PushUrl() const;

    // For tests: heartbeat, handshake time-out and reconnection delay.
    void setIntervals(int heartbeatMs, int openTimeOutMs, int reconnectMs);

public slots:
    void ConnectWebSocket();
    // Closes the socket and stops every timer, a scheduled reconnection too.
    void StopWebSocket();

signals:
    void sig_startConnect();
    void sig_stopConnect();
    void sigGetAlarmMsg(QVariant result);   // an AlarmInfo
    void sigGetPushedMsg(QVariant result);  // a PushedMsgInfo

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void WebSocketConnectedSlot();
    void WebSocketDisconnectedSlot();
    void WebSocketRecvMsgSlot(QString message);
    void WebSocketErrSlot(QAbstractSocket::SocketError error);
    void slot_connectSttChged(QAbstractSocket::SocketState state);
    void slot_openTmOut();

private:
    // Closes the socket without reports and stops the heartbeat and the time-out.
    void dropConnection();

    QWebSocket *m_pWebSocket;       // owned, released with deleteLater
    QTimer m_openTimer;             // handshake time-out
    QTimer m_reconnectTimer;        // single shot after a loss
    int m_nHeartTimerId = -1;
    int m_nHeartMs = 10000;
    int m_nOpenTimeOutMs = 10000;
    int m_nReconnectMs = 60000;
};
