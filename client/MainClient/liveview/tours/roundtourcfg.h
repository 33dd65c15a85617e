#pragma once

// CRoundTourCfg: the tour options file RoundTour.xml in the user's folder
// $HOME/QvTavloClient/: one option per user name and company, whether tours
// leave out offline devices. The user name is stored encrypted (Ciphrel) under
// a key from the setting "Tours/UserNameKey" of the product's settings file
// (QvTavlo/platform.ini), whose default is the key earlier files were written
// with. Load once, change in memory, save as a whole (written atomically;
// the folder is created when missing). Failures are logged, never shown.
// GUI thread (one object per live view).

#include <QMap>
#include <QString>

struct RoundTourItem
{
    QString username;
    int companyId = 0;
    bool excludeOfflineDev = false;
};

class CRoundTourCfg
{
public:
    // filePath empty: $HOME/QvTavloClient/RoundTour.xml.
    explicit CRoundTourCfg(const QString& filePath = QString());

    void Init();
    // False when the file could not be written.
    bool SaveRoundTourInfo();
    void SetExcludeOfflineDev(RoundTourItem item);
    void GetExcludeOfflineDev(QString strUserName, int nCompanyId, bool* pbExclude) const;

    QString filePath() const { return m_strFilePath; }

private:
    QString encryptName(const QString& name) const;
    QString decryptName(const QString& text) const;

    QString m_strFilePath;
    QString m_strKey;
    QMap<QString, QMap<int, RoundTourItem>> m_mapItems;
};
