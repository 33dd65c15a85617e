#pragma once

// CLoginHistory: the accounts that signed in on this computer, most recent
// first, in $HOME/QvTavloClient/LoginHistory.xml ("LoginHistory" /
// "userlist" / "user" with "username" and "password"), user names and
// passwords encrypted with Ciphrel under the key of the setting
// "Ciphrel/HistoryKey" (user settings file QvTavlo/platform.ini).
//
// getUserHistoryList reads the whole file (the users of every "userlist");
// PushItem puts a sign-in at the front (replacing the entry of the same user
// name) and rewrites the file atomically, readable by the user only, after
// reading it first when nothing was read yet. Failures are logged; a failed
// write leaves the file as it was. GUI thread only.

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

    QString EncryptText(const QString &text) const;
    QString DecryptText(const QString &text) const;

    QString filePath() const { return m_strPath; }

private:
    // The file's entries; false (and nothing) when it cannot be read or parsed.
    bool readFile(QList<LoginHistoryItem> *items) const;
    bool writeFile() const;

    QString m_strPath;
    QString m_strKey;
    QList<LoginHistoryItem> m_lstItems;  // as last read or written
    bool m_bLoaded = false;              // m_lstItems came from the file
};
