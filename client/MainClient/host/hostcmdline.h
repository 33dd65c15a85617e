#pragma once

// CHostCmdLine: the session the launcher hands to the host. Harmless items
// come as "Key=value" arguments; the secrets (tokens, keys, the proxy
// password) come as "Key=value" lines on standard input, since every user
// can read a command line. A secret found among the arguments is ignored and
// logged by name. A value type; GUI thread (it logs).
//
// Items: cut at the first "=" (the value may hold more, or be empty); empty
// items and items without "=" are skipped; keys are case-sensitive; unknown
// keys are ignored; a key given twice takes its last value ("Show" counts by
// its presence); integers are decimal, anything else reads as 0.

#include <QIODevice>
#include <QNetworkProxy>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

class CHostCmdLine
{
public:
    // The launcher's arguments; the first (the program path) is skipped.
    void Parse(const QStringList& args);
    // Secret lines until the end of the stream (at most 64 KiB are read);
    // other keys on it are ignored and logged by name.
    void ReadSecrets(QIODevice* in);
    // Secret lines from standard input, unless it is a terminal.
    void ReadSecretsFromStdin();

    // The proxy the items ask for: false to leave the application's proxy
    // as it is (a kind other than 0, 1, 2, or 1 and 2 without host or port).
    bool ProxyToSet(QNetworkProxy* proxy) const;

    static bool IsSecretKey(const QString& key);
    bool Has(const QString& key) const { return m_keys.contains(key); }

    QString token, refreshToken, appKey, accessToken, trustAccessToken, secretKey;
    QString serverUrl;
    uintptr_t hwnd = 0; // the launcher's window; 0 none
    QString phone, userId, userName, companyId, appVer;
    bool show = true; // false once "Show" was given
    QString dcLogUrl, cmDclogUrl;
    int msgId = -1;
    int admRgt = 0;
    int prxyType = 0;
    QString prxyAdds, prxyPort, prxyUsr, prxyPsswd;

private:
    void Apply(const QString& key, const QString& value);
    QSet<QString> m_keys; // keys that were given
};
