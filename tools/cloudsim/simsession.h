#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <set>

// The platform's sessions: the token sets it issued (at sign-in, a company
// switch, a refresh, a trust token request, or through the admin interface),
// each bound to its user and company, which of them it still takes, the
// refresh that hands out a new set, and the users' menu permissions.
//
// Only tokens issued here are taken, and only as the kind they were issued
// as (platform token, refresh token, access token, trusted-camera access
// token), until they are retired: by a refresh (the set its refresh token
// came with, whether from a sign-in, a switch or an earlier refresh) or by a
// test through the admin interface (expired, or signed in elsewhere). Any
// thread may call.
class SimSession
{
public:
    enum class TokenState { Valid, Expired, SignedInElsewhere };
    enum class Kind { None, Platform, Refresh, Access, TrustAccess };

    // Whom a token was issued to.
    struct Grant
    {
        int userId = 0;
        int companyId = 0;
    };

    struct TokenSet
    {
        QString token;
        QString refreshToken;
        QString accessToken;
        QString trustAccessToken;
        QJsonObject toJson() const;
        // Reads the four texts of a token reply's "data".
        static TokenSet fromJson(const QJsonObject &data);
    };

    SimSession();

    // Registers the set's non-empty texts as issued to the grant.
    void issue(const TokenSet &set, const Grant &grant);
    // A new trusted-camera access token for the grant.
    QString issueTrustAccessToken(const Grant &grant);

    // A platform (bearer) token; its grant when valid.
    TokenState checkToken(const QString &token, Grant *grant = nullptr) const;
    // An access token of either kind that is issued and not retired; its grant and kind.
    bool accessTokenValid(const QString &accessToken, Grant *grant = nullptr, Kind *kind = nullptr) const;

    // A new token set for an issued refresh token that is neither used nor
    // rejected, bound to the same grant; the set the refresh token came with
    // is retired with it. False otherwise.
    bool refresh(const QString &refreshToken, TokenSet *issued);

    // Admin: {"expireToken", "signedInElsewhere", "rejectRefreshToken",
    // "expireAccessToken": text, "menus": [...], "reset": true,
    // "issue": {"userId", "companyId" (default: the demo administrator of the
    // demo company), "token", "refreshToken", "accessToken",
    // "trustAccessToken" (each given text is issued as it is; missing ones are
    // made up)}}. A reset forgets the retirements and the refreshes, not the
    // tokens issued.
    void apply(const QJsonObject &command);
    // Admin: {"current": token set (empty before the first refresh), "refreshes": n,
    // "issued": the set of the last "issue" command}.
    QJsonObject state() const;

    QJsonArray menus() const;

    static const int kDemoUserId = 3001;
    static const int kDemoCompanyId = 20001;

private:
    struct Issued
    {
        Kind kind = Kind::None;
        Grant grant;
    };

    static QJsonArray defaultMenus();
    void issueLocked(const TokenSet &set, const Grant &grant); // caller holds the lock
    Kind kindLocked(const QString &token, Grant *grant) const;  // caller holds the lock

    mutable std::mutex m_sessionMutex;
    // guarded by m_sessionMutex:
    QHash<QString, Issued> m_issued;
    QHash<QString, TokenSet> m_setOfRefresh; // refresh token -> the set it came with
    std::set<QString> m_expiredTokens;
    std::set<QString> m_elsewhereTokens;
    std::set<QString> m_expiredAccessTokens;
    std::set<QString> m_usedRefreshTokens;
    std::set<QString> m_rejectedRefreshTokens;
    TokenSet m_current;
    TokenSet m_lastMinted;
    int m_refreshes = 0;
    int m_minted = 0;
    QJsonArray m_menus;
};
