#pragma once

// ScreenCfgMgr: the custom screens of every (account, company) pair that used
// the live view under this user, kept in memory and in one file,
// "<home>/QvTavloClient/ScreenInfo.xml". A screen is a name, a split layout
// and the play windows to reopen. An older "PlayHst.xml" of the same folder
// (one list of playing windows per account) is imported once: it is deleted
// only after its screens were written to ScreenInfo.xml.
//
// The store keeps texts and numbers only; the live view decides when screens
// change and when the file is written. GUI thread only, except Instance and
// GetUniqueId, which any thread may call.

#include "screenrecords.h"

#include <QString>
#include <QVector>

#include <map>
#include <memory>
#include <string>

class QDomDocument;
class QDomElement;

class ScreenCfgMgr
{
public:
    // The store on "<home>/QvTavloClient/", built on the first call.
    static ScreenCfgMgr *Instance();
    // A store on other files (tests; the live view uses Instance).
    ScreenCfgMgr(const QString &screenFile, const QString &legacyFile);
    ~ScreenCfgMgr();

    // Makes the key current and loads the files.
    int InitUserCfg(const SCREEN_USER_KEY &key);
    void LoadCfg();
    // Writes the whole store. SaveCfg: 0, or -1 when nothing could be written
    // (the file on disk then stays as it was).
    int SaveCfg();
    bool SaveCfgToFile();

    // 0 and the key's screens, or -1 when the key has no entry.
    int GetUserScreenList(const SCREEN_USER_KEY &key, QVector<SCREEN_INFO> &screens) const;
    // The operations on single screens act on the current key: 0, or -1 with
    // nothing changed (empty name or layout, no such screen, key without entry).
    int AddScreen(const QString &name, const QString &layout, int &uniqueId);
    int RenameScreen(int uniqueId, const QString &name);
    int SetScreenLayout(int uniqueId, const QString &layout);
    int DelScreen(int uniqueId);
    int GetCustomScreenCfg(int uniqueId, SCREEN_INFO &screen) const;
    int SetCustomScreenCfg(int uniqueId, const SCREEN_INFO &screen);

    // The next process-wide id of a screen or a screen button (the first is 1).
    static int GetUniqueId();

    QString screenFile() const { return m_strScreenFile; }
    QString legacyFile() const { return m_strLegacyFile; }

private:
    void AddDefaultScreen();
    bool ParseNewConfigFile();
    bool ParseOldConfigFile();
    bool ReadDocument(const QString &path, const char *func, QDomDocument *doc) const;
    void ParseNewUserItem(const QDomElement &item);
    void ParseOldUserItem(const QDomElement &item);
    bool EncryptText(const QString &text, QString *out) const;
    bool DecryptText(const QString &text, QString *out) const;
    SCREEN_INFO *FindScreen(int uniqueId);
    const SCREEN_INFO *FindScreen(int uniqueId) const;

    std::map<SCREEN_USER_KEY, QVector<SCREEN_INFO>> m_mapScreens;
    SCREEN_USER_KEY m_curKey;
    const std::string m_strKeyText; // key of the user-name encryption
    const QString m_strScreenFile;
    const QString m_strLegacyFile;
    bool m_bLegacyImported = false; // PlayHst.xml read; delete it once saved
    // UserItem elements whose user name does not decrypt: written back unchanged.
    std::unique_ptr<QDomDocument> m_pKeptItems;
};
