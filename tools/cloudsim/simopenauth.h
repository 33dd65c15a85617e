#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <mutex>

// What the sign-in side of the service keeps: the accounts of the demo data
// ("accounts" in demo.json: mobile, password, member fields, company, and the
// flags "captcha", "terminalBind", "subAccount", "registered" (default true),
// "frozen"), the captcha text and the SMS codes last handed out per account,
// the computers bound per account, the authorisation codes of successful
// open-auth sign-ins, the tokens issued to accounts and the QR login codes.
// Any thread may call.
class SimOpenAuth
{
public:
    // Open-auth sign-in outcome: retcode "0" with the code for the token
    // request, or the refusal's retcode (and the bound phone for "1006").
    struct LoginResult
    {
        QString retcode;
        QString code;
        QString phone;
    };

    void load(const QJsonArray &accounts);

    bool hasAccount(const QString &mobile) const;
    bool isSubAccount(const QString &mobile) const;
    // Known to the open-auth service (unknown accounts are not).
    bool isRegistered(const QString &mobile) const;

    LoginResult login(const QString &account, const QString &passwordDigest, const QString &captcha,
                      const QString &sign);
    // A new four-character captcha for the account.
    QString newCaptcha(const QString &account);

    // A new four-digit SMS code for binding this computer; empty when account
    // and password do not match.
    QString newBindCode(const QString &account, const QString &passwordDigest);
    // 0 bound; -51 wrong code; 1002 wrong account or password.
    int bind(const QString &account, const QString &passwordDigest, const QString &sign, const QString &code);

    // The token set ("data" of the token reply) for a code of a successful
    // sign-in, once; false for an unknown or used code.
    bool tokenForCode(const QString &code, QJsonObject *tokenData);
    // The token set a confirmed QR code hands to the account.
    QJsonObject issueTokens(const QString &account, bool withTrustToken);
    // The member record ("data" of the member reply) of the token's account;
    // tokens not issued here belong to the first account.
    QJsonObject memberFor(const QString &token) const;

    // Password reset: a new SMS code (empty for an unknown mobile), its check,
    // and the new password (false for a wrong code).
    QString newResetCode(const QString &mobile);
    bool checkResetCode(const QString &mobile, const QString &code) const;
    bool resetPassword(const QString &mobile, const QString &code, const QString &password);

    // QR sign-in codes: a new one, and whether one is known.
    QString newLoginCode();
    bool isLoginCode(const QString &code) const;
    QString latestLoginCode() const;

    // Admin: {"reset": true} forgets everything handed out and restores the passwords.
    void apply(const QJsonObject &command);
    // Admin: {"captchas", "bindCodes", "resetCodes" {account: text}, "bound" {account: [signs]},
    // "loginCodes" [...], "latestLoginCode", "logins" n}.
    QJsonObject state() const;

private:
    QJsonObject accountOf(const QString &mobile) const; // caller holds the lock
    bool passwordMatches(const QString &mobile, const QString &digest) const; // caller holds the lock
    QJsonObject tokensFor(const QJsonObject &account, bool withTrustToken); // caller holds the lock

    mutable std::mutex m_authMutex;
    // guarded by m_authMutex:
    QJsonArray m_accounts;
    QHash<QString, QString> m_passwords;       // mobile -> current password (reset changes it)
    QHash<QString, QString> m_captchas;        // account -> captcha text
    QHash<QString, QString> m_bindCodes;       // account -> SMS code of terminal binding
    QHash<QString, QString> m_resetCodes;      // mobile -> SMS code of the reset
    QMap<QString, QSet<QString>> m_bound;      // account -> bound hardware signatures
    QHash<QString, QString> m_authCodes;       // code of a sign-in -> account
    QHash<QString, QString> m_tokenAccounts;   // issued token -> account
    QStringList m_loginCodes;
    int m_logins = 0;
    int m_issued = 0;
};
