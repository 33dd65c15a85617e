/*
 * Keeps a web socket to the push service open and turns its messages into signals.
 * ConnectWebSocket opens the socket under an open time-out; once connected, a heartbeat timer
 * takes over. A loss or error goes through dropConnection and starts the reconnect timer, while a
 * time-out reopens at once. Received frames are unwrapped layer by layer and leave as an alarm or
 * a notice.
 */
#include "websocketlink.h"

#include "appcentrerecords.h"
#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "transportpolicy.h"
#include "writablepaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimerEvent>
#include <QUrl>
#include <QWebSocket>

using namespace shell;

bool CWebSocketLink::IsAllowedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("wss")
        || (scheme == QLatin1String("ws") && url.host() == QLatin1String("127.0.0.1"));
}

QSslConfiguration CWebSocketLink::SocketSsl()
{
    CTransportPolicy policy;
    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    const QString caFile = settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
    if (!caFile.isEmpty())
        policy.setExtraCaFile(caFile);
    QSslConfiguration ssl = policy.sslConfiguration();
    // Pins the socket to exactly TLS 1.2, not "1.2 or later".
    ssl.setProtocol(QSsl::TlsV1_2);
    return ssl;
}

void CWebSocketLink::LimitIncoming(QWebSocket *socket)
{
    // Pushed bodies are a few kilobytes; Qt's default would take 2 GiB.
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
}

CWebSocketLink::CWebSocketLink()
    : m_pWebSocket(new QWebSocket(QString(), QWebSocketProtocol::Version13))
{
    // The records travel in QVariants through signals, so their types are registered before any
    // can be emitted.
    registerAppCentreRecordTypes();
    m_pWebSocket->setSslConfiguration(SocketSsl());
    LimitIncoming(m_pWebSocket);
    m_openTimer.setSingleShot(true);
    m_reconnectTimer.setSingleShot(true);

    connect(m_pWebSocket, &QWebSocket::connected, this, &CWebSocketLink::WebSocketConnectedSlot);
    connect(m_pWebSocket, &QWebSocket::textMessageReceived, this, &CWebSocketLink::WebSocketRecvMsgSlot);
    connect(m_pWebSocket, &QWebSocket::stateChanged, this, &CWebSocketLink::slot_connectSttChged);
    // Going through signals lets other threads start and stop the link: the slots run in the
    // thread this object lives in.
    connect(this, &CWebSocketLink::sig_startConnect, this, &CWebSocketLink::ConnectWebSocket);
    connect(this, &CWebSocketLink::sig_stopConnect, this, &CWebSocketLink::StopWebSocket);
    connect(&m_openTimer, &QTimer::timeout, this, &CWebSocketLink::slot_openTmOut);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &CWebSocketLink::ConnectWebSocket);
}

CWebSocketLink::~CWebSocketLink()
{
    // Cut off first, so that closing during destruction cannot call slots of a half-destroyed
    // object.
    m_pWebSocket->disconnect(this);
    m_pWebSocket->deleteLater();
}

// Takes effect when each timer is next started; one already running keeps its old interval.
void CWebSocketLink::setIntervals(int heartbeatMs, int openTimeOutMs, int reconnectMs)
{
    m_nHeartMs = heartbeatMs;
    m_nOpenTimeOutMs = openTimeOutMs;
    m_nReconnectMs = reconnectMs;
}

QString CWebSocketLink::PushUrl() const
{
    // Splitting the server address at "//" leaves the host, with any port and path, as the second
    // part. An address without "//" gives an empty fallback; if no base is configured either, the
    // result has no host and IsAllowedUrl refuses it.
    const QStringList parts = CHttpClient::getInstance()->GetServerUrl().split(QStringLiteral("//"));
    const QString fallback = parts.size() > 1 ? QStringLiteral("wss://") + parts.at(1) : QString();
    QString base = CGlobalParam::GetCfgValue(QLatin1String(kCfgWsUrl), fallback).toString();
    // A base written with a trailing slash would put "//" before the path.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Encoding keeps the token within one path segment: "a/b+c" becomes "a%2Fb%2Bc".
    return base + QStringLiteral("/ws/10003/")
        + QString::fromLatin1(QUrl::toPercentEncoding(CGlobalParam::g_TokenInfo.strToken));
}

void CWebSocketLink::ConnectWebSocket()
{
    if (!m_pWebSocket) {
        MF_LOG(5, "CWebSocketLink::ConnectWebSocket", "no socket");
        return;
    }
    m_reconnectTimer.stop();
    // dropConnection removes these two connections, so each opening restores them.
    // UniqueConnection keeps a repeated call from doubling them, which would run the slots twice
    // per loss.
    connect(m_pWebSocket, &QWebSocket::disconnected, this, &CWebSocketLink::WebSocketDisconnectedSlot,
            Qt::UniqueConnection);
    connect(m_pWebSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &CWebSocketLink::WebSocketErrSlot, Qt::UniqueConnection);
    const QUrl url(PushUrl());
    // A refused address starts no timer, so nothing is retried until a connect is requested again.
    // The log line leaves out the path because it holds the token.
    if (!IsAllowedUrl(url)) {
        MF_LOG(5, "CWebSocketLink::ConnectWebSocket", "push address refused (wss, or ws to 127.0.0.1 only): %s://%s",
               url.scheme().toUtf8().constData(), url.host().toUtf8().constData());
        return;
    }
    MF_LOG(3, "CWebSocketLink::ConnectWebSocket", "opening %s://%s:%d", url.scheme().toUtf8().constData(),
           url.host().toUtf8().constData(), url.port());
    m_pWebSocket->open(url);
    m_openTimer.start(m_nOpenTimeOutMs);
}

// The two loss slots are disconnected before close(), since closing emits disconnected and would
// otherwise schedule a reconnect after a deliberate stop. The reconnect timer is left to the
// caller.
void CWebSocketLink::dropConnection()
{
    disconnect(m_pWebSocket, &QWebSocket::disconnected, this, &CWebSocketLink::WebSocketDisconnectedSlot);
    disconnect(m_pWebSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
               &CWebSocketLink::WebSocketErrSlot);
    if (m_nHeartTimerId != -1) {
        killTimer(m_nHeartTimerId);
        m_nHeartTimerId = -1;
    }
    m_pWebSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    m_openTimer.stop();
}

void CWebSocketLink::StopWebSocket()
{
    dropConnection();
    m_reconnectTimer.stop();
}

void CWebSocketLink::WebSocketConnectedSlot()
{
    MF_LOG(3, "CWebSocketLink::WebSocketConnectedSlot", "push socket connected");
    m_openTimer.stop();
    // Leaves just one heartbeat running after a repeated connect.
    if (m_nHeartTimerId != -1)
        killTimer(m_nHeartTimerId);
    m_nHeartTimerId = startTimer(m_nHeartMs, Qt::CoarseTimer);
}

void CWebSocketLink::timerEvent(QTimerEvent *event)
{
    // The two QTimer members report through their own signals; only the heartbeat arrives here.
    if (event->timerId() != m_nHeartTimerId)
        return;
    if (m_pWebSocket->state() == QAbstractSocket::ConnectedState)
        m_pWebSocket->sendTextMessage(QStringLiteral("Beat"));
}

void CWebSocketLink::WebSocketDisconnectedSlot()
{
    MF_LOG(4, "CWebSocketLink::WebSocketDisconnectedSlot", "push socket lost (close code %d), again in %d ms",
           int(m_pWebSocket->closeCode()), m_nReconnectMs);
    // Also detaches the error slot, so an error followed by a disconnect schedules one reconnect,
    // not two.
    dropConnection();
    m_reconnectTimer.start(m_nReconnectMs);
}

void CWebSocketLink::WebSocketErrSlot(QAbstractSocket::SocketError error)
{
    MF_LOG(4, "CWebSocketLink::WebSocketErrSlot", "push socket error %d", int(error));
    WebSocketDisconnectedSlot();
}

void CWebSocketLink::slot_connectSttChged(QAbstractSocket::SocketState state)
{
    MF_LOG(2, "CWebSocketLink::slot_connectSttChged", "state %d", int(state));
}

void CWebSocketLink::slot_openTmOut()
{
    MF_LOG(4, "CWebSocketLink::slot_openTmOut", "no handshake in %d ms, opening again", m_nOpenTimeOutMs);
    dropConnection();
    ConnectWebSocket();
}

// The payload is nested: the frame's "body" is a string holding JSON, whose eps.alert array has
// objects with yet another "body" string. Only the first alert is used.
void CWebSocketLink::WebSocketRecvMsgSlot(QString message)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (doc.isNull() || error.error != QJsonParseError::NoError) {
        MF_LOG(4, "CWebSocketLink::WebSocketRecvMsgSlot", "frame is no JSON, ignored");
        return;
    }
    const QJsonObject outer = doc.object();
    const QJsonValue typeValue = outer.value(QLatin1String("msgType"));
    // A missing or non-numeric type becomes 0 and is treated as an ordinary notice.
    const int msgType = typeValue.isDouble() ? typeValue.toInt() : 0;
    // A body that is no string or no JSON gives an empty object, which the "eps" test below turns
    // away.
    const QJsonObject body =
        QJsonDocument::fromJson(outer.value(QLatin1String("body")).toString().toUtf8()).object();
    const QJsonValue eps = body.value(QLatin1String("eps"));
    if (!eps.isObject()) {
        MF_LOG(4, "CWebSocketLink::WebSocketRecvMsgSlot", "frame without \"eps\" object, ignored");
        return;
    }
    const QJsonValue alert = eps.toObject().value(QLatin1String("alert"));
    if (!alert.isArray() || alert.toArray().isEmpty() || !alert.toArray().first().isObject()) {
        MF_LOG(4, "CWebSocketLink::WebSocketRecvMsgSlot", "frame without an alert, ignored");
        return;
    }
    const QString inner = alert.toArray().first().toObject().value(QLatin1String("body")).toString();

    if (msgType == kPushAlarmType) {
        AlarmInfo alarm;
        if (CJsonParse::ParseAlarmMsg(inner, alarm))
            emit sigGetAlarmMsg(QVariant::fromValue(alarm));
        return;
    }
    PushedMsgInfo notice;
    notice.nMsgType = msgType;
    if (!CJsonParse::ParsePushedMsg(inner, notice))
        return;
    // A notice of type 20002 passes only if its content equals the current token; other types skip
    // this comparison.
    if (msgType == kPushTokenType && notice.pushContent != CGlobalParam::g_TokenInfo.strToken) {
        MF_LOG(3, "CWebSocketLink::WebSocketRecvMsgSlot", "token notice for another session, dropped");
        return;
    }
    emit sigGetPushedMsg(QVariant::fromValue(notice));
}
