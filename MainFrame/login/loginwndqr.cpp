// CLoginWnd: the QR-code sign-in (login code, QR image, the QR web socket).

#include "loginwnd.h"

#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "transportpolicy.h"
#include "ui_loginwnd.h"
#include "websocketlink.h"

#include <qzxing.h>

#include <QMovie>
#include <QSettings>
#include <QTimerEvent>
#include <QUrl>
#include <QWebSocket>

namespace {

// The message type WebSocketRecvMsgSlot acts on; the same number stands in the socket path built
// by qrSocketUrl.
const int kQrMsgType = 10002;

} // namespace

// Creates the movie and the socket that the other QR methods use without a null check, so it must
// run before them. The one socket object is closed and reopened for each new login code.
void CLoginWnd::setupQrSocket()
{
    m_pLoadingMovie = new QMovie(QStringLiteral(":/Skin/MainFrame/icon_loading.gif"));
    ui->qrcodeLabel->setMovie(m_pLoadingMovie);
    m_pWebSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13);
    m_pWebSocket->setSslConfiguration(CWebSocketLink::SocketSsl());
    CWebSocketLink::LimitIncoming(m_pWebSocket);
    connect(m_pWebSocket, &QWebSocket::connected, this, &CLoginWnd::WebSocketConnectedSlot);
    // A message over the limit closed the socket: as a close by the service
    // (before the handler below closes it again, which sets another code).
    connect(m_pWebSocket, &QWebSocket::disconnected, this, [this] {
        if (m_pWebSocket->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData)
            return;
        MF_LOG(4, "CLoginWnd::WebSocketDisconnectedSlot", "QR message over %llu bytes, socket closed",
               CWebSocketLink::kMaxIncomingBytes);
        // With a token present the sign-in has already succeeded, so the close must not bring back
        // the QR page.
        if (!CGlobalParam::g_TokenInfo.strToken.isEmpty())
            return;
        ui->loginTabWgt->setCurrentIndex(0);
        showQrText(QStringLiteral("二维码已过期"));
    });
    connect(m_pWebSocket, &QWebSocket::disconnected, this, &CLoginWnd::WebSocketDisconnectedSlot);
    connect(m_pWebSocket, &QWebSocket::textMessageReceived, this, &CLoginWnd::WebSocketRecvMsgSlot);
    connect(m_pWebSocket, &QWebSocket::stateChanged, this, [](QAbstractSocket::SocketState state) {
        MF_LOG(2, "CLoginWnd::InitCtrl", "QR socket state %d", int(state));
    });
    // The string form of connect has to match the disconnect calls in OnUpdateBtnClicked and
    // slot_WebSocketErr, which remove and restore this very connection.
    connect(m_pWebSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
            SLOT(slot_WebSocketErr(QAbstractSocket::SocketError)));
}

// Builds the address from the configured base or, failing that, from the server address with its
// scheme replaced by wss. If the part after "//" is host/api/, the trailing slash is cut before
// /ws/10002/ is added, and a code a/b is appended as a%2Fb. Without any base the result is empty.
QString CLoginWnd::qrSocketUrl(const QString &loginCode) const
{
    const QStringList parts = CHttpClient::getInstance()->GetServerUrl().split(QStringLiteral("//"));
    const QString fallback = parts.size() > 1 ? QStringLiteral("wss://") + parts.at(1) : QString();
    QString base = CGlobalParam::GetCfgValue(QLatin1String(shell::kCfgWsUrl), fallback).toString();
    if (base.isEmpty())
        return QString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/ws/10002/") + QString::fromLatin1(QUrl::toPercentEncoding(loginCode));
}

// setText() replaces the movie or pixmap in the label, so the movie is stopped first and does not
// run on unseen. OnUpdateBtnClicked has to set the movie again for the same reason.
void CLoginWnd::showQrText(const QString &text)
{
    if (m_pLoadingMovie->state() == QMovie::Running)
        m_pLoadingMovie->stop();
    ui->qrcodeLabel->setText(text);
}

// Calls the slot directly, so the heartbeat stops at once instead of when the socket reports the
// disconnect.
void CLoginWnd::closeQrSocket()
{
    WebSocketDisconnectedSlot();
}

// Starts a fresh QR round: old socket closed, loading movie shown, new code requested. The first
// round fetches the web configuration for the download address; later rounds reuse
// m_strDownloadUrl and go straight to the code.
void CLoginWnd::OnUpdateBtnClicked()
{
    // slot_WebSocketErr removes its own connection when the remote side closes, so it is restored
    // here. Disconnecting first keeps it single when it is still in place; a second one would run
    // the slot twice per error.
    disconnect(m_pWebSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
               SLOT(slot_WebSocketErr(QAbstractSocket::SocketError)));
    connect(m_pWebSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
            SLOT(slot_WebSocketErr(QAbstractSocket::SocketError)));
    WebSocketDisconnectedSlot();
    ui->loginTabWgt->setCurrentIndex(0);
    ui->qrcodeLabel->setText(QString());
    ui->qrcodeLabel->setMovie(m_pLoadingMovie);
    if (m_pLoadingMovie->state() != QMovie::Running)
        m_pLoadingMovie->start();

    CHttpClient *client = CHttpClient::getInstance();
    if (m_strDownloadUrl.isEmpty()) {
        disconnect(client, &CHttpClient::GetWebConfigSig, this, &CLoginWnd::GetWebConfigSlot);
        connect(client, &CHttpClient::GetWebConfigSig, this, &CLoginWnd::GetWebConfigSlot);
        client->HttpGetWebConfig();
    } else {
        disconnect(client, &CHttpClient::GetQRCodeSig, this, &CLoginWnd::GetQRCodeSlot);
        connect(client, &CHttpClient::GetQRCodeSig, this, &CLoginWnd::GetQRCodeSlot);
        client->HttpGetQRCode();
    }
}

void CLoginWnd::GetWebConfigSlot(QByteArray result)
{
    CHttpClient *client = CHttpClient::getInstance();
    // The reply is taken once: dropping the connection keeps a later configuration reply from
    // requesting another code.
    disconnect(client, &CHttpClient::GetWebConfigSig, this, &CLoginWnd::GetWebConfigSlot);
    m_strDownloadUrl = CJsonParse::ParseWebConfigResult(result);
    // The refresh showed page 0 already; an account sign-in that ended
    // meanwhile on another page keeps it (so in GetQRCodeSlot too).
    if (m_strDownloadUrl.isEmpty()) {
        showQrText(QStringLiteral("二维码获取失败"));
        return;
    }
    disconnect(client, &CHttpClient::GetQRCodeSig, this, &CLoginWnd::GetQRCodeSlot);
    connect(client, &CHttpClient::GetQRCodeSig, this, &CLoginWnd::GetQRCodeSlot);
    client->HttpGetQRCode();
}

// Turns the login code into the QR image and opens the socket that reports what happens to that
// code. An empty code ends the round before the socket or the heartbeat starts.
void CLoginWnd::GetQRCodeSlot(QByteArray result)
{
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetQRCodeSig, this, &CLoginWnd::GetQRCodeSlot);
    if (m_pLoadingMovie->state() == QMovie::Running)
        m_pLoadingMovie->stop();
    const QString loginCode = CJsonParse::ParseQRCodeResult(result);
    if (loginCode.isEmpty()) {
        showQrText(QStringLiteral("二维码获取失败"));
        return;
    }
    const QString text = m_strDownloadUrl + QStringLiteral("?uuid=") + loginCode + QStringLiteral("&from=pc");
    const QImage image = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, ui->qrcodeLabel->size(),
                                            QZXing::EncodeErrorCorrectionLevel_L, QImage());
    ui->qrcodeLabel->setPixmap(QPixmap::fromImage(image));

    const QUrl url(qrSocketUrl(loginCode));
    if (CWebSocketLink::IsAllowedUrl(url)) {
        // The path is left out of the log because it carries the login code.
        MF_LOG(3, "CLoginWnd::GetQRCodeSlot", "opening QR socket %s://%s:%d", url.scheme().toUtf8().constData(),
               url.host().toUtf8().constData(), url.port());
        m_pWebSocket->open(url);
    } else {
        MF_LOG(5, "CLoginWnd::GetQRCodeSlot", "QR socket address refused (wss, or ws to 127.0.0.1 only): %s://%s",
               url.scheme().toUtf8().constData(), url.host().toUtf8().constData());
    }
    // A timer left from an earlier round is stopped first; its id would otherwise be overwritten
    // and it could no longer be killed.
    if (m_nHeartTimerId != -1)
        killTimer(m_nHeartTimerId);
    m_nHeartTimerId = startTimer(m_nHeartInterval, Qt::CoarseTimer);
}

void CLoginWnd::timerEvent(QTimerEvent *event)
{
    // Timers other than the heartbeat go on to QDialog.
    if (event->timerId() == m_nHeartTimerId && m_nHeartTimerId != -1) {
        m_pWebSocket->sendTextMessage(QStringLiteral("SocketHeartBeat"));
        return;
    }
    QDialog::timerEvent(event);
}

void CLoginWnd::WebSocketConnectedSlot()
{
    MF_LOG(3, "CLoginWnd::WebSocketConnectedSlot", "QR socket connected");
}

// Serves the disconnected signal and direct calls alike. It may run twice for one close, since
// close() can lead to that signal; resetting the id to -1 lets the second pass skip the timer.
void CLoginWnd::WebSocketDisconnectedSlot()
{
    if (m_nHeartTimerId != -1) {
        killTimer(m_nHeartTimerId);
        m_nHeartTimerId = -1;
    }
    m_pWebSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

// Drives the sign-in by status: 3 starts a new code, 1 shows page 2, and 0 or 2 complete the
// sign-in. Other values change nothing. A message that does not parse ends the round with its own
// text or the general service error.
void CLoginWnd::WebSocketRecvMsgSlot(QString message)
{
    QString code;
    QString msg;
    int status = -1;
    int msgType = 0;
    if (!CJsonParse::ParseWebSocketRecvMsg(message, code, msg, status, msgType)) {
        MF_LOG(4, "CLoginWnd::WebSocketRecvMsgSlot", "QR message refused, code %s", code.toUtf8().constData());
        closeQrSocket();
        ui->loginTabWgt->setCurrentIndex(0);
        showQrText(msg.isEmpty() ? QString::fromUtf8(shell::kServiceErrorText) : msg);
        return;
    }
    if (msgType != kQrMsgType)
        return;
    MF_LOG(3, "CLoginWnd::WebSocketRecvMsgSlot", "QR status %d", status);
    if (status == 3) {
        OnUpdateBtnClicked();
    } else if (status == 1) {
        ui->loginTabWgt->setCurrentIndex(2);
    } else if (status == 0 || status == 2) {
        const TokenInfo &tokens = CGlobalParam::g_TokenInfo;
        // Without a company the client is given no tokens and no user info is requested.
        if (tokens.companyId == 0) {
            closeQrSocket();
            ui->loginTabWgt->setCurrentIndex(1);
            return;
        }
        CHttpClient *client = CHttpClient::getInstance();
        // The client gets the tokens before HttpGetUserInfo, so that the request can use them. The
        // socket is closed in between, as its job ends here.
        client->SetToken(tokens.strToken);
        client->SetRefreshToken(tokens.refreshToken);
        closeQrSocket();
        client->HttpGetUserInfo();
        if (tokens.trustAccessToken.isEmpty())
            client->HttpGetTrustToken();
    }
}

// Other errors are just logged. When the remote side closes, the code counts as expired unless a
// token has already arrived.
void CLoginWnd::slot_WebSocketErr(QAbstractSocket::SocketError error)
{
    MF_LOG(4, "CLoginWnd::slot_WebSocketErr", "QR socket error %d", int(error));
    if (error != QAbstractSocket::RemoteHostClosedError)
        return;
    // Further errors of this socket are ignored until OnUpdateBtnClicked connects the slot again.
    disconnect(m_pWebSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
               SLOT(slot_WebSocketErr(QAbstractSocket::SocketError)));
    if (!CGlobalParam::g_TokenInfo.strToken.isEmpty())
        return;
    closeQrSocket();
    ui->loginTabWgt->setCurrentIndex(0);
    showQrText(QStringLiteral("二维码已过期"));
}
