#pragma once

// CGlobalParam: the launcher's process-wide records (the session's token
// record, the signed-in member, the host's permission map), access to
// Config.ini beside the program, and small helpers (folders, version
// arithmetic, round pictures, file sizes, MAC address, one XML value, AES
// text decryption). Static members only.
//
// Threads: the records are written on the GUI thread only (by the reply
// parser). The alarm pop-up's worker thread reads the AccessToken and the
// SecretKey: writers of those two fields go through SetAccessToken and
// SetSecretKey (or hold tokenSecretsLock()), and other threads read them only
// through GetAccessToken and GetSecretKey. The helpers use only their
// arguments (and Config.ini) and may run on any thread.

#include "updaterecords.h"

#include <QByteArray>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QVector>

class QMutex;

// The session's token record (one token reply).
struct TokenInfo
{
    QString code;               // code of the last token reply ("200" on success)
    int accountType = 0;
    int userType = 0;
    int id = 0;                 // account id ("uid=" of the statistics)
    QString strToken;           // Token: the platform session token
    QString token_type;
    QString refreshToken;       // RefreshToken
    QString expiresDate;
    QString scope;
    QString accessToken;        // AccessToken of the cloud-video SDK; see the lock above
    QString trustAccessToken;   // TrustAccessToken
    QString expireTime;
    QString appKey;             // Appkey of the SDK
    QString tavloEnv;
    int certStatus = 0;
    int companyId = 0;
    QString corpId;
    QString secretKey;          // SecretKey (the modules' "AesKey"); see the lock above
    QString msg;                // message of the last token reply
};

// The signed-in member.
struct UserInfo
{
    int id = 0;
    int userType = 0;
    int sysOrgId = 0;
    int status = 0;
    int saasUserId = 0;
    int isFirst = 0;
    int childAccountNum = 0;
    int certStatus = 0;
    int lastAuditStatus = 0;
    int lastAuditId = 0;
    int accountType = 0;
    int liveMealType = 0;
    int rtmpUnit = 0;
    int vtduUnit = 0;
    int deviceNum = 0;
    int memberType = 0;         // 1: may not open the video-surveillance application
    bool cleanCache = false;
    QString loginName;
    QString mobile;
    QString userName;
    QString nickName;
    QString headPortraitUrl;
    QString businessEntity;     // company name
    QString logoUrl;
    QString personUrl;
};

class CGlobalParam
{
public:
    CGlobalParam() = delete;

    static TokenInfo g_TokenInfo;
    static UserInfo g_UserInfo;
    // Permission code -> menu name; only the number of entries is consulted.
    static QMap<int, QString> g_MonitorPermittion;
    // Absolute path of Config.ini; set again by every Config.ini access.
    static QString g_strCfgPath;

    // Guards accessToken and secretKey of g_TokenInfo (see the header comment).
    static QMutex *tokenSecretsLock();
    static void SetAccessToken(const QString &token);
    static void SetSecretKey(const QString &key);
    static QString GetAccessToken();
    static QString GetSecretKey();

    // Config.ini in the program folder: the key ("Group/key") or the default.
    // Where the user may not write the program folder, a Config.ini among the
    // user's settings (~/.config/QvTavlo/Config.ini) is read first, key by
    // key, and takes what is set.
    static QVariant GetCfgValue(const QString &key, const QVariant &defaultValue = QVariant());
    static void SetCfgValue(const QString &key, const QVariant &value);

    // Deletes what the process may read and write below the folder, then the
    // folder; every entry is tried once. False only for an empty path.
    static bool deleDir(const QString &dirPath);
    // Copies every (not hidden) file of the source tree into the destination
    // tree, replacing files; true when all were copied or there was nothing.
    static bool copyFileInDir(const QString &srcDir, const QString &dstDir);
    // A file of that name directly in the folder / anywhere in its tree.
    static bool imdIfHasFie(const QString &dirPath, const QString &fileName);
    static bool ifHasFie(const QString &dirPath, const QString &fileName);
    static void makeDir(const QString &path);

    // Version arithmetic of the update windows.
    static int getMaxVerSegNum(const QVector<versionInfo> &versions);
    // "2.6.1" with 3 parts gives 20601; 0 for a text that is no number or does not fit.
    static int verStrToInt(const QString &version, int parts);
    // 1 the text names a lower version than the number, 2 a higher one, 3 the
    // same; 4 when either is missing.
    static int compareVer(int versionNumber, const QString &version);

    // The picture cut by the skin's mask (its transparent area), 2 x radius square.
    static QPixmap getMaskPixmap(const QPixmap &picture, int radius);
    static QPixmap getRoundPixmap(const QPixmap &picture, int radius);

    // "0.50MB", "1.00GB".
    static QString fileSizeToStr(int kiloBytes);
    // Hardware address of the first active interface that is not loopback, or empty.
    static QString getMacAddress();
    // Text of the root's first child element with the tag, or empty.
    static QString getXmlNodeText(const QString &tag, const QString &xmlPath);
    // The first AES-128 block of a base64 text decrypted with the key text;
    // empty for an empty text or key, or under one block of data.
    static QByteArray aesDecrypt(const QString &text, const QString &key);
};
