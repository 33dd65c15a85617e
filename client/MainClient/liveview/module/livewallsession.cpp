#include "livewallsession.h"

#include "cloudlog.h"
#include "httpclient.h"
#include "moduleglobals.h"

#include <QStringList>
#include <QTimer>

namespace {

void replaceIfSet(CSessionText &value, const QString &text)
{
    if (!text.isEmpty())
        value = text.toLocal8Bit().toStdString();
}

} // namespace

CLiveWallSession::CLiveWallSession(CHttpClient *client, QObject *parent)
    : QObject(parent)
    , m_pClient(client)
{
    connect(client, &CHttpClient::sigUpdateToken, this, &CLiveWallSession::slot_UpdateToken);
    connect(client, &CHttpClient::sigRemoteLogin, this, &CLiveWallSession::sigRemoetLogin);
    connect(client, &CHttpClient::GetUserErrSignal, this, &CLiveWallSession::OnLogOut);
}

void CLiveWallSession::ParseCmdLine(const QString &cmdLine)
{
    const QStringList items = cmdLine.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        // Only the first ":" separates: addresses hold more.
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = item.left(colon);
        const QString value = item.mid(colon + 1);
        CSessionText *target = nullptr;
        if (key == QLatin1String("Token"))
            target = &g_pToken;
        else if (key == QLatin1String("RefreshToken"))
            target = &g_pRefreshToken;
        else if (key == QLatin1String("ServerUrl"))
            target = &g_pServerUrl;
        else if (key == QLatin1String("AccessToken"))
            target = &g_pAccessToken;
        else if (key == QLatin1String("TrustAccessToken"))
            target = &g_pTrustAccessToken;
        else if (key != QLatin1String("DcLogUrl") && key != QLatin1String("CmDclogUrl"))
            continue;
        if (value.isEmpty()) {
            CC_LOG(5, "CLiveWall::ParseCmdLine", "---CmdLine %s Is Empty", key.toLocal8Bit().constData());
            continue;
        }
        if (target)
            *target = value.toLocal8Bit().toStdString();
        else if (key == QLatin1String("DcLogUrl"))
            m_pClient->SetDcLogUrl(value);
        else
            m_pClient->SetCmDcLogUrl(value);
    }
}

void CLiveWallSession::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    replaceIfSet(g_pToken, token);
    replaceIfSet(g_pRefreshToken, refreshToken);
    replaceIfSet(g_pAccessToken, accessToken);
    replaceIfSet(g_pTrustAccessToken, trustAccessToken);
}

void CLiveWallSession::slot_UpdateToken(QString token, QString refreshToken, QString accessToken,
                                        QString trustAccessToken)
{
    emit sig_UpdateToken(token, refreshToken, accessToken, trustAccessToken);
    CHttpClient *client = m_pClient;
    QTimer::singleShot(1000, client, [client] { client->stopReshTokenTm(); });
}

void CLiveWallSession::OnLogOut(QString)
{
}
