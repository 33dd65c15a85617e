/*
 * Plays the account side of the open platform's sign-in. A password login passes a fixed series of
 * checks and yields a one-time code, which is exchanged for a token set; the token then leads back
 * to the member's data. Captchas, terminal bind codes and password reset codes are kept per
 * account and feed into those checks, while scan login codes form a list of their own. Public
 * methods take the one non-recursive mutex; the private helpers accountOf(), passwordMatches() and
 * tokensFor() expect it to be held already.
 */
#include "simopenauth.h"

#include "platformroutes.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

// Always 16 lower-case hex digits, filled with zeros on the left, so every code and token built
// from it has a constant length.
QString randomHex()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// Hashes the UTF-8 bytes with MD5 and writes lower-case hex. Callers compare the result exactly,
// so a digest sent in upper case does not match.
QString digest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Builds text rather than a number, so leading zeros survive: "0042" is a possible four-digit
// code.
QString digits(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar('0' + QRandomGenerator::global()->bounded(10));
    return out;
}

// Only a real JSON boolean counts. A missing key, 1 or "true" gives the default, so a flag that
// should be on when absent must pass true.
bool flag(const QJsonObject &account, const char *key, bool defaultValue = false)
{
    const QJsonValue value = account.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : defaultValue;
}

// "138****0002": the bound number as the service shows it.
QString maskedPhone(const QString &mobile)
{
    return mobile.left(3) + QStringLiteral("****") + mobile.right(4);
}

} // namespace

// Passwords are copied out of the records so that resetPassword() can change them while m_accounts
// keeps the originals for a later reset. Mobiles need to be unique: with a duplicate, accountOf()
// finds the first record but the last password wins.
void SimOpenAuth::load(const QJsonArray &accounts)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    m_accounts = accounts;
    m_passwords.clear();
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        m_passwords.insert(account.value(QLatin1String("mobile")).toString(),
                           account.value(QLatin1String("password")).toString());
    }
}

// Call with m_authMutex held. An unknown mobile gives an empty object, which callers use as the
// "no such account" sign.
QJsonObject SimOpenAuth::accountOf(const QString &mobile) const
{
    for (const QJsonValue &value : m_accounts) {
        if (value.toObject().value(QLatin1String("mobile")).toString() == mobile)
            return value.toObject();
    }
    return QJsonObject();
}

// Call with m_authMutex held. The stored password is plain text and is hashed here, so the caller
// passes the digest, not the password; an unknown mobile is a mismatch.
bool SimOpenAuth::passwordMatches(const QString &mobile, const QString &passwordDigest) const
{
    const auto it = m_passwords.constFind(mobile);
    return it != m_passwords.constEnd() && digest(it.value()) == passwordDigest;
}

bool SimOpenAuth::hasAccount(const QString &mobile) const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    return !accountOf(mobile).isEmpty();
}

// An unknown mobile gives false, since the flag is looked up in an empty record.
bool SimOpenAuth::isSubAccount(const QString &mobile) const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    return flag(accountOf(mobile), "subAccount");
}

bool SimOpenAuth::isRegistered(const QString &mobile) const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    const QJsonObject account = accountOf(mobile);
    // The explicit empty test is needed because the flag defaults to true: without it an unknown
    // mobile would count as registered.
    return !account.isEmpty() && flag(account, "registered", true);
}

// The order of checks decides which code a caller sees: unknown account 1001, frozen 1004, wrong
// password 1002, captcha missing 1005 or wrong 1003, terminal not bound 1006, success 0. A frozen
// account therefore reports 1004 even with a wrong password, and only success fills in the code
// for tokenForCode().
SimOpenAuth::LoginResult SimOpenAuth::login(const QString &account, const QString &passwordDigest,
                                            const QString &captcha, const QString &sign)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    LoginResult result;
    const QJsonObject record = accountOf(account);
    if (record.isEmpty()) {
        result.retcode = QStringLiteral("1001");
        return result;
    }
    if (flag(record, "frozen")) {
        result.retcode = QStringLiteral("1004");
        return result;
    }
    if (!passwordMatches(account, passwordDigest)) {
        result.retcode = QStringLiteral("1002");
        return result;
    }
    if (flag(record, "captcha")) {
        if (captcha.isEmpty()) {
            result.retcode = QStringLiteral("1005");
            return result;
        }
        // Empty when newCaptcha() has not been called for this account or its captcha was already
        // used; both count as a wrong captcha. A wrong answer leaves the stored text in place, so
        // the same picture can be tried again.
        const QString expected = m_captchas.value(account);
        if (expected.isEmpty() || captcha.compare(expected, Qt::CaseInsensitive) != 0) {
            result.retcode = QStringLiteral("1003");
            return result;
        }
        // A right captcha is used up here, before the terminal check. An account with both flags
        // that is stopped with 1006 needs a new captcha for its next login.
        m_captchas.remove(account);
    }
    // The sign must be one that bind() stored for this same account; an account without bound
    // terminals has an empty set and fails for any sign.
    if (flag(record, "terminalBind") && !m_bound.value(account).contains(sign)) {
        result.retcode = QStringLiteral("1006");
        result.phone = maskedPhone(account);
        return result;
    }
    result.retcode = QStringLiteral("0");
    result.code = QStringLiteral("oc") + randomHex();
    // Remembers whose login the code stands for, as the later exchange presents the code alone.
    m_authCodes.insert(result.code, account);
    ++m_logins;
    return result;
}

QString SimOpenAuth::newCaptcha(const QString &account)
{
    // No characters that read alike (0/O, 1/I/l).
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString text;
    // sizeof counts the closing NUL, so one is taken off: 33 bytes give indexes 0 to 31, one for
    // each of the 32 characters.
    for (int i = 0; i < 4; ++i)
        text += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
    std::lock_guard<std::mutex> lock(m_authMutex);
    // Replaces an earlier captcha of the account, so only the latest one is accepted. The account
    // need not exist.
    m_captchas.insert(account, text);
    return text;
}

QString SimOpenAuth::newBindCode(const QString &account, const QString &passwordDigest)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    // An empty result is the only sign of refusal and does not tell an unknown account from a
    // wrong password.
    if (accountOf(account).isEmpty() || !passwordMatches(account, passwordDigest))
        return QString();
    const QString code = digits(4);
    m_bindCodes.insert(account, code);
    return code;
}

// Second half of the terminal binding begun by newBindCode(). Returns 1002 for an unknown account
// or wrong password, -51 for a wrong code and 0 once the sign is bound, after which login()
// accepts that sign.
int SimOpenAuth::bind(const QString &account, const QString &passwordDigest, const QString &sign, const QString &code)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    if (accountOf(account).isEmpty() || !passwordMatches(account, passwordDigest))
        return 1002;
    // Without a pending code the look-up gives an empty string, so an empty code must be turned
    // down first or it would match.
    if (code.isEmpty() || m_bindCodes.value(account) != code)
        return -51;
    // The code works once; binding another terminal takes a new one. Signs add up in the set, so
    // terminals bound earlier stay bound.
    m_bindCodes.remove(account);
    m_bound[account].insert(sign);
    return 0;
}

// Call with m_authMutex held. Builds the token set and records which mobile the main token belongs
// to, for memberFor(). An empty record is allowed: its numbers become 0 and its texts empty.
QJsonObject SimOpenAuth::tokensFor(const QJsonObject &account, bool withTrustToken)
{
    ++m_issued;
    const int companyId = account.value(QLatin1String("companyId")).toInt();
    // All tokens of one set share this tag, such as "oa5-" for the fifth set, but each has its own
    // random part.
    const QString tag = QStringLiteral("oa%1-").arg(m_issued);
    const QString token = QStringLiteral("tk-") + tag + randomHex();
    m_tokenAccounts.insert(token, account.value(QLatin1String("mobile")).toString());
    // Without a trust token the "trustAccessToken" key is still present, with an empty string as
    // its value.
    return QJsonObject{
        {QStringLiteral("accountType"), 1},
        {QStringLiteral("userType"), account.value(QLatin1String("userType")).toInt()},
        {QStringLiteral("token"), token},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("refreshToken"), QStringLiteral("rt-") + tag + randomHex()},
        {QStringLiteral("expiresDate"), QStringLiteral("2099-12-31 23:59:59")},
        {QStringLiteral("scope"), QStringLiteral("all")},
        {QStringLiteral("accessToken"), QStringLiteral("at-") + tag + randomHex()},
        {QStringLiteral("trustAccessToken"), withTrustToken ? QStringLiteral("tat-") + tag + randomHex() : QString()},
        {QStringLiteral("expireTime"), QStringLiteral("7200")},
        {QStringLiteral("appKey"), QStringLiteral("appkey-%1").arg(companyId)},
        {QStringLiteral("tavloEnv"), QStringLiteral("sim")},
        {QStringLiteral("certStatus"), 1},
        {QStringLiteral("companyId"), companyId},
        {QStringLiteral("corpId"), account.value(QLatin1String("corpId")).toString()},
        {QStringLiteral("id"), account.value(QLatin1String("id")).toInt()},
        {QStringLiteral("secretKey"), simapi::companySecretKey(companyId)},
    };
}

bool SimOpenAuth::tokenForCode(const QString &code, QJsonObject *tokenData)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    // take() removes the code while reading it, so a second exchange of the same code fails, as
    // does an unknown one. On failure *tokenData is left untouched.
    const QString account = m_authCodes.take(code);
    if (account.isEmpty())
        return false;
    *tokenData = tokensFor(accountOf(account), true);
    return true;
}

// Issues tokens without a password or login code. It does not fail: an unknown account gets the
// first loaded account's tokens, and with no accounts loaded the set is built from an empty
// record.
QJsonObject SimOpenAuth::issueTokens(const QString &account, bool withTrustToken)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    QJsonObject record = accountOf(account);
    if (record.isEmpty() && !m_accounts.isEmpty())
        record = m_accounts.first().toObject();
    return tokensFor(record, withTrustToken);
}

// Goes from token to mobile to account record. A token that was not issued here falls back to the
// first loaded account, so a caller gets a member even for an unknown token.
QJsonObject SimOpenAuth::memberFor(const QString &token) const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    QJsonObject account = accountOf(m_tokenAccounts.value(token));
    if (account.isEmpty() && !m_accounts.isEmpty())
        account = m_accounts.first().toObject();
    const QString mobile = account.value(QLatin1String("mobile")).toString();
    // Both helpers turn a missing or wrongly typed member into a plain 0 or an empty string, so
    // every key below is present whatever the account record lacks.
    const auto num = [&account](const char *key) { return account.value(QLatin1String(key)).toInt(); };
    const auto str = [&account](const char *key) { return account.value(QLatin1String(key)).toString(); };
    return QJsonObject{
        {QStringLiteral("id"), num("id")},
        {QStringLiteral("userType"), num("userType")},
        {QStringLiteral("sysOrgId"), 1001},
        {QStringLiteral("status"), 1},
        {QStringLiteral("saasUserId"), num("id")},
        {QStringLiteral("isFirst"), 0},
        {QStringLiteral("childAccountNum"), 0},
        {QStringLiteral("certStatus"), 1},
        {QStringLiteral("accountType"), 1},
        {QStringLiteral("memberType"), num("memberType")},
        {QStringLiteral("cleanCache"), 0},
        {QStringLiteral("loginName"), mobile},
        {QStringLiteral("mobile"), mobile},
        {QStringLiteral("userName"), str("userName")},
        {QStringLiteral("nickName"), str("nickName")},
        {QStringLiteral("headPortraitUrl"), QString()},
        {QStringLiteral("businessEntity"), str("businessEntity")},
        {QStringLiteral("logoUrl"), QString()},
        {QStringLiteral("personUrl"), QString()},
    };
}

// First step of a password reset. Returns an empty string for an unknown mobile; a repeated
// request replaces the earlier code.
QString SimOpenAuth::newResetCode(const QString &mobile)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    if (accountOf(mobile).isEmpty())
        return QString();
    const QString code = digits(4);
    m_resetCodes.insert(mobile, code);
    return code;
}

// Only looks: the code stays stored, so the same one can still be given to resetPassword()
// afterwards.
bool SimOpenAuth::checkResetCode(const QString &mobile, const QString &code) const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    return !code.isEmpty() && m_resetCodes.value(mobile) == code;
}

// Checks the code again itself, so a prior checkResetCode() is not required. The code is used up
// on success and kept after a failed try.
bool SimOpenAuth::resetPassword(const QString &mobile, const QString &code, const QString &password)
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    if (code.isEmpty() || m_resetCodes.value(mobile) != code)
        return false;
    m_resetCodes.remove(mobile);
    // Takes the plain password, since passwordMatches() hashes the stored value on every check.
    // Only this table changes, so apply() can bring back the loaded password.
    m_passwords.insert(mobile, password);
    return true;
}

QString SimOpenAuth::newLoginCode()
{
    const QString code = QStringLiteral("qr") + randomHex();
    std::lock_guard<std::mutex> lock(m_authMutex);
    // Order matters, as latestLoginCode() returns the last entry. Codes pile up until a reset, and
    // isLoginCode() does not use them up.
    m_loginCodes.append(code);
    return code;
}

bool SimOpenAuth::isLoginCode(const QString &code) const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    return m_loginCodes.contains(code);
}

QString SimOpenAuth::latestLoginCode() const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    return m_loginCodes.isEmpty() ? QString() : m_loginCodes.last();
}

// Does nothing unless "reset" is true. A reset rebuilds the passwords from the loaded accounts,
// which undoes resetPassword(), and drops pending codes and bound terminals. The issued tokens and
// their counter stay, so a token handed out earlier still leads memberFor() to its account.
void SimOpenAuth::apply(const QJsonObject &command)
{
    if (!command.value(QLatin1String("reset")).toBool())
        return;
    std::lock_guard<std::mutex> lock(m_authMutex);
    m_passwords.clear();
    for (const QJsonValue &value : qAsConst(m_accounts)) {
        const QJsonObject account = value.toObject();
        m_passwords.insert(account.value(QLatin1String("mobile")).toString(),
                           account.value(QLatin1String("password")).toString());
    }
    m_captchas.clear();
    m_bindCodes.clear();
    m_resetCodes.clear();
    m_bound.clear();
    m_authCodes.clear();
    m_loginCodes.clear();
    m_logins = 0;
}

// Shows the pending captchas and codes, so that a test can read what a user would get by picture
// or message. Passwords, tokens and unexchanged login results are not part of it.
QJsonObject SimOpenAuth::state() const
{
    std::lock_guard<std::mutex> lock(m_authMutex);
    const auto toObject = [](const QHash<QString, QString> &map) {
        QJsonObject out;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            out.insert(it.key(), it.value());
        return out;
    };
    QJsonObject bound;
    for (auto it = m_bound.constBegin(); it != m_bound.constEnd(); ++it)
        bound.insert(it.key(), QJsonArray::fromStringList(it.value().values()));
    // The latest login code is worked out in place because latestLoginCode() would lock the mutex
    // already held here.
    return QJsonObject{
        {QStringLiteral("captchas"), toObject(m_captchas)},
        {QStringLiteral("bindCodes"), toObject(m_bindCodes)},
        {QStringLiteral("resetCodes"), toObject(m_resetCodes)},
        {QStringLiteral("bound"), bound},
        {QStringLiteral("loginCodes"), QJsonArray::fromStringList(m_loginCodes)},
        {QStringLiteral("latestLoginCode"), m_loginCodes.isEmpty() ? QString() : m_loginCodes.last()},
        {QStringLiteral("logins"), m_logins},
    };
}
