#pragma once

// CLoginHistory: the accounts that signed in on this computer, most recent
// first, in $HOME/QvTavloClient/LoginHistory.xml ("LoginHistory" /
// "userlist" / "user" with "username" and "password"), user names and
// passwords encrypted with Ciphrel under the user's own key
// (CiphrelUserKey: the desktop's secret store or a private key file, made on
// the first write). Files of earlier versions, encrypted under the key of the
// setting "Ciphrel/HistoryKey" (user settings file QvTavlo/platform.ini),
// still read; their entries are written under the user's key at the next
// PushItem.
//
// getUserHistoryList reads the whole file (the users of every "userlist");
// PushItem puts a sign-in at the front (replacing the entry of the same user
// name) and rewrites the file atomically, readable by the user only, after
// reading it first when nothing was read yet. Failures are logged; a failed
// write, or no user key at all, leaves the file as it was. GUI thread only.

#include <QList>
#include <QString>

struct LoginHistoryItem
{
    QString strStoredUser;      // the user name as held in the file (encrypted)
    QString strStoredPasswd;    // the password as held in the file, empty when none
    QString strUserName;        // plain
    QString strPasswd;          // plain, empty when not remembered
};

class CLoginHistory
{
public:
    CLoginHistory();
    ~CLoginHistory();

    QList<LoginHistoryItem> getUserHistoryList();
    void PushItem(LoginHistoryItem item);

    // Under the user's key (made on first use); empty when there is no key.
    QString EncryptText(const QString &text);
    // The plain text of a stored text, of this or of an earlier version.
    QString DecryptText(const QString &text);

    QString filePath() const { return m_strPath; }

private:
    // The file's entries; false (and nothing) when it cannot be read or parsed.
    bool readFile(QList<LoginHistoryItem> *items);
    bool writeFile() const;
    // The user's key, made when create is set and there is none yet.
    QString userKey(bool create);
    // The plain text of a stored text; *old tells that it was stored under
    // the key of earlier versions.
    QString decryptStored(const QString &text, bool *old);

    QString m_strPath;
    QString m_strKey;        // the user's key, once known
    QString m_strOldKey;     // the key of earlier versions: reading only
    QList<LoginHistoryItem> m_lstItems;  // as last read or written
    bool m_bLoaded = false;              // m_lstItems came from the file
    bool m_bKeyAsked = false;            // the user's key was asked for
};
