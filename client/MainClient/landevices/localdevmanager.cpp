#include "localdevmanager.h"

#include "xlogr.h"

namespace {
const char kModule[] = "LocalDevManager";
}

CLocalDevManager::CLocalDevManager(const QString& strCmdLine, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LocalDevManagerClass"));
    ParseCmdLine(strCmdLine);
}

CLocalDevManager::~CLocalDevManager() = default;

void CLocalDevManager::ParseCmdLine(const QString& cmdLine)
{
    for (const QString& item : cmdLine.split(QLatin1Char(';'))) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = item.left(colon);
        const QString value = item.mid(colon + 1);
        if (value.isEmpty()) {
            xlogr_Print(5, kModule, "<%d>\t<%s>,---CmdLine %s Is Empty", __LINE__, "CLocalDevManager::ParseCmdLine",
                        key.toUtf8().constData());
            continue;
        }
        if (key == QLatin1String("Token"))
            m_strToken = value;
        else if (key == QLatin1String("RefreshToken"))
            m_strRefreshToken = value;
        else if (key == QLatin1String("AccessToken"))
            m_strAccessToken = value;
        else if (key == QLatin1String("TrustAccessToken"))
            m_strTrustAccessToken = value;
    }
}

void CLocalDevManager::ModuleShowFunc()
{
    m_callLog << QStringLiteral("ModuleShowFunc()");
    emit ShowWndSignal();
}

void CLocalDevManager::ModuleHideFunc()
{
    m_callLog << QStringLiteral("ModuleHideFunc()");
    emit HideWndSignal();
}

void CLocalDevManager::ModuleMiniFunc()
{
    m_callLog << QStringLiteral("ModuleMiniFunc()");
    emit HideWndSignal();
}

void CLocalDevManager::HideOrgWndFunc()
{
    m_callLog << QStringLiteral("HideOrgWndFunc()");
}

void CLocalDevManager::LoadWinShow()
{
    m_callLog << QStringLiteral("LoadWinShow()");
    m_bLoadWinShown = true;
}

void CLocalDevManager::LoadWinHide()
{
    m_callLog << QStringLiteral("LoadWinHide()");
    m_bLoadWinShown = false;
}

void CLocalDevManager::WndMoveFunc()
{
    m_callLog << QStringLiteral("WndMoveFunc()");
    emit MainWndPosChanged();
}

void CLocalDevManager::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    m_callLog << QStringLiteral("updateToken()");
    if (!token.isEmpty())
        m_strToken = token;
    if (!refreshToken.isEmpty())
        m_strRefreshToken = refreshToken;
    if (!accessToken.isEmpty())
        m_strAccessToken = accessToken;
    if (!trustAccessToken.isEmpty())
        m_strTrustAccessToken = trustAccessToken;
}
