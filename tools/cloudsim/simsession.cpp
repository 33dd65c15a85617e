#include "simsession.h"

#include <QRandomGenerator>

namespace {

QString newToken(const char *prefix, int serial)
{
    return QStringLiteral("%1%2-%3")
        .arg(QLatin1String(prefix))
        .arg(serial)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace

QJsonObject SimSession::TokenSet::toJson() const
{
    return QJsonObject{
        {QStringLiteral("token"), token},
        {QStringLiteral("refreshToken"), refreshToken},
        {QStringLiteral("accessToken"), accessToken},
        {QStringLiteral("trustAccessToken"), trustAccessToken},
    };
}

SimSession::SimSession()
    : m_menus(defaultMenus())
{
}

QJsonArray SimSession::defaultMenus()
{
    const auto menu = [](int id, const QString &name) {
        return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                           {QStringLiteral("permission"), 1}};
    };
    return QJsonArray{menu(10, QStringLiteral("语音对讲")), menu(11, QStringLiteral("云台控制")),
                      menu(14, QStringLiteral("本地录像")), menu(15, QStringLiteral("截图")),
                      menu(17, QStringLiteral("修改通道名称"))};
}

SimSession::TokenState SimSession::checkToken(const QString &token) const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_elsewhereTokens.count(token))
        return TokenState::SignedInElsewhere;
    if (token.isEmpty() || m_expiredTokens.count(token))
        return TokenState::Expired;
    return TokenState::Valid;
}

bool SimSession::accessTokenValid(const QString &accessToken) const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return !accessToken.isEmpty() && !m_expiredAccessTokens.count(accessToken);
}

bool SimSession::refresh(const QString &refreshToken, TokenSet *issued)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (refreshToken.isEmpty() || m_usedRefreshTokens.count(refreshToken)
        || m_rejectedRefreshTokens.count(refreshToken))
        return false;
    m_usedRefreshTokens.insert(refreshToken);
    if (refreshToken == m_current.refreshToken) {
        m_expiredTokens.insert(m_current.token);
        m_expiredAccessTokens.insert(m_current.accessToken);
        m_expiredAccessTokens.insert(m_current.trustAccessToken);
    }
    ++m_refreshes;
    m_current.token = newToken("tk", m_refreshes);
    m_current.refreshToken = newToken("rt", m_refreshes);
    m_current.accessToken = newToken("at", m_refreshes);
    m_current.trustAccessToken = newToken("tat", m_refreshes);
    *issued = m_current;
    return true;
}

void SimSession::apply(const QJsonObject &command)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (command.value(QLatin1String("reset")).toBool()) {
        m_expiredTokens.clear();
        m_elsewhereTokens.clear();
        m_expiredAccessTokens.clear();
        m_usedRefreshTokens.clear();
        m_rejectedRefreshTokens.clear();
        m_current = TokenSet();
        m_refreshes = 0;
        m_menus = defaultMenus();
    }
    const auto text = [&command](const char *key) { return command.value(QLatin1String(key)).toString(); };
    if (!text("expireToken").isEmpty())
        m_expiredTokens.insert(text("expireToken"));
    if (!text("signedInElsewhere").isEmpty())
        m_elsewhereTokens.insert(text("signedInElsewhere"));
    if (!text("rejectRefreshToken").isEmpty())
        m_rejectedRefreshTokens.insert(text("rejectRefreshToken"));
    if (!text("expireAccessToken").isEmpty())
        m_expiredAccessTokens.insert(text("expireAccessToken"));
    if (command.value(QLatin1String("menus")).isArray())
        m_menus = command.value(QLatin1String("menus")).toArray();
}

QJsonObject SimSession::state() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return QJsonObject{{QStringLiteral("current"), m_current.toJson()}, {QStringLiteral("refreshes"), m_refreshes}};
}

QJsonArray SimSession::menus() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_menus;
}
