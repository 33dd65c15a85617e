#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <set>

// The signed-in user's session as the platform keeps it: which bearer tokens
// and SDK access tokens it still takes, the refresh that hands out a new token
// set, and the user's menu permissions.
//
// Any non-empty token is taken until it is retired: by a refresh (the token
// set that the refresh token belonged to), or by a test through the admin
// interface (expired, or signed in elsewhere). Any thread may call.
class SimSession
{
public:
    enum class TokenState { Valid, Expired, SignedInElsewhere };

    struct TokenSet
    {
        QString token;
        QString refreshToken;
        QString accessToken;
        QString trustAccessToken;
        QJsonObject toJson() const;
    };

    SimSession();

    TokenState checkToken(const QString &token) const;
    bool accessTokenValid(const QString &accessToken) const;

    // A new token set for a refresh token that is neither empty, used nor
    // rejected; the old set is retired. False otherwise.
    bool refresh(const QString &refreshToken, TokenSet *issued);

    // Admin: {"expireToken", "signedInElsewhere", "rejectRefreshToken",
    // "expireAccessToken": text, "menus": [...], "reset": true}.
    void apply(const QJsonObject &command);
    // Admin: {"current": token set (empty before the first refresh), "refreshes": n}.
    QJsonObject state() const;

    QJsonArray menus() const;

private:
    static QJsonArray defaultMenus();

    mutable std::mutex m_sessionMutex;
    // guarded by m_sessionMutex:
    std::set<QString> m_expiredTokens;
    std::set<QString> m_elsewhereTokens;
    std::set<QString> m_expiredAccessTokens;
    std::set<QString> m_usedRefreshTokens;
    std::set<QString> m_rejectedRefreshTokens;
    TokenSet m_current;
    int m_refreshes = 0;
    QJsonArray m_menus;
};
