/*
 * Maps each issued token text to its kind and grant in m_issued and records retirements in
 * separate sets, so a check is a lookup in the map followed by one in the sets. Sign-in sets,
 * trust tokens, refreshes and the admin's "issue" command all enter through issueLocked(). Nothing
 * here removes an issued text, which is why clearing the retirement sets is enough to revive old
 * tokens. One non-recursive mutex guards the state, so the ...Locked helpers must be called with
 * it held and must not take it.
 */
#include "simsession.h"

#include <QRandomGenerator>

namespace {

// Joins prefix, serial and 16 zero-padded hex digits: ("rt", 2) gives "rt2-" and the digits. The
// random part keeps texts apart when a reset restarts m_refreshes while the earlier tokens stay
// issued.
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

// A missing or non-string member reads as an empty text, which issueLocked() later skips.
SimSession::TokenSet SimSession::TokenSet::fromJson(const QJsonObject &data)
{
    TokenSet set;
    set.token = data.value(QLatin1String("token")).toString();
    set.refreshToken = data.value(QLatin1String("refreshToken")).toString();
    set.accessToken = data.value(QLatin1String("accessToken")).toString();
    set.trustAccessToken = data.value(QLatin1String("trustAccessToken")).toString();
    return set;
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

// Issuing a known text again overwrites its kind and grant but leaves the retirement sets alone,
// so an expired text stays expired. Within one set the later field wins if two hold the same text.
void SimSession::issueLocked(const TokenSet &set, const Grant &grant)
{
    const auto add = [this, &grant](const QString &text, Kind kind) {
        if (!text.isEmpty())
            m_issued.insert(text, Issued{kind, grant});
    };
    add(set.token, Kind::Platform);
    add(set.refreshToken, Kind::Refresh);
    add(set.accessToken, Kind::Access);
    add(set.trustAccessToken, Kind::TrustAccess);
    // Kept whole, so that refresh() can find the tokens to retire from the refresh token alone.
    if (!set.refreshToken.isEmpty())
        m_setOfRefresh.insert(set.refreshToken, set);
}

void SimSession::issue(const TokenSet &set, const Grant &grant)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    issueLocked(set, grant);
}

// The set holds no refresh token, so no refresh retires this token; "expireAccessToken" does.
QString SimSession::issueTrustAccessToken(const Grant &grant)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    TokenSet set;
    set.trustAccessToken = newToken("tat-t", ++m_minted);
    issueLocked(set, grant);
    return set.trustAccessToken;
}

// Leaves *grant untouched when the text is unknown; grant may be null.
SimSession::Kind SimSession::kindLocked(const QString &token, Grant *grant) const
{
    const auto it = m_issued.constFind(token);
    if (it == m_issued.constEnd() || token.isEmpty())
        return Kind::None;
    if (grant)
        *grant = it->grant;
    return it->kind;
}

// The signed-in-elsewhere mark is tested first, so it wins over expiry and also applies to a text
// that was not issued. An unknown text, or one of another kind such as an access token, counts as
// Expired.
SimSession::TokenState SimSession::checkToken(const QString &token, Grant *grant) const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_elsewhereTokens.count(token))
        return TokenState::SignedInElsewhere;
    // Collected locally, so the caller's grant is written only for a valid token.
    Grant owner;
    if (kindLocked(token, &owner) != Kind::Platform || m_expiredTokens.count(token))
        return TokenState::Expired;
    if (grant)
        *grant = owner;
    return TokenState::Valid;
}

bool SimSession::accessTokenValid(const QString &accessToken, Grant *grant, Kind *kind) const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Grant owner;
    const Kind found = kindLocked(accessToken, &owner);
    if ((found != Kind::Access && found != Kind::TrustAccess) || m_expiredAccessTokens.count(accessToken))
        return false;
    if (grant)
        *grant = owner;
    if (kind)
        *kind = found;
    return true;
}

// Check and exchange happen under one lock, so of two threads presenting the same refresh token
// one gets a set and the other false. On failure *issued is left as it was.
bool SimSession::refresh(const QString &refreshToken, TokenSet *issued)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Grant owner;
    if (kindLocked(refreshToken, &owner) != Kind::Refresh || m_usedRefreshTokens.count(refreshToken)
        || m_rejectedRefreshTokens.count(refreshToken))
        return false;
    m_usedRefreshTokens.insert(refreshToken);
    // What the new set replaces is taken no more.
    const TokenSet replaced = m_setOfRefresh.value(refreshToken);
    // A set may lack some texts, so empty ones are kept out of the retirement sets.
    if (!replaced.token.isEmpty())
        m_expiredTokens.insert(replaced.token);
    for (const QString &access : {replaced.accessToken, replaced.trustAccessToken}) {
        if (!access.isEmpty())
            m_expiredAccessTokens.insert(access);
    }
    // One serial marks the whole set: the first refresh makes texts starting "tk1-", "rt1-",
    // "at1-" and "tat1-".
    ++m_refreshes;
    m_current.token = newToken("tk", m_refreshes);
    m_current.refreshToken = newToken("rt", m_refreshes);
    m_current.accessToken = newToken("at", m_refreshes);
    m_current.trustAccessToken = newToken("tat", m_refreshes);
    // Also files the new set under its refresh token, so the next refresh in the chain retires
    // this one.
    issueLocked(m_current, owner);
    *issued = m_current;
    return true;
}

// Each key is optional and the reset runs first, so a single command can clear the old state and
// set up the new. The lock spans the command, so other threads see it applied as a whole.
void SimSession::apply(const QJsonObject &command)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // Used refresh tokens work again after this. m_minted and m_lastMinted are kept.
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
    // The retirement keys take any text, so a token can be marked before it is issued.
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
    if (command.value(QLatin1String("issue")).isObject()) {
        const QJsonObject wanted = command.value(QLatin1String("issue")).toObject();
        // An empty or non-string value counts as missing and gets the made-up text.
        const auto given = [&wanted](const char *key, const QString &otherwise) {
            const QString value = wanted.value(QLatin1String(key)).toString();
            return value.isEmpty() ? otherwise : value;
        };
        ++m_minted;
        TokenSet set;
        set.token = given("token", newToken("tk-m", m_minted));
        set.refreshToken = given("refreshToken", newToken("rt-m", m_minted));
        set.accessToken = given("accessToken", newToken("at-m", m_minted));
        set.trustAccessToken = given("trustAccessToken", newToken("tat-m", m_minted));
        Grant grant;
        grant.userId = wanted.value(QLatin1String("userId")).toInt(kDemoUserId);
        grant.companyId = wanted.value(QLatin1String("companyId")).toInt(kDemoCompanyId);
        issueLocked(set, grant);
        m_lastMinted = set;
    }
}

QJsonObject SimSession::state() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return QJsonObject{{QStringLiteral("current"), m_current.toJson()},
                       {QStringLiteral("refreshes"), m_refreshes},
                       {QStringLiteral("issued"), m_lastMinted.toJson()}};
}

QJsonArray SimSession::menus() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_menus;
}
