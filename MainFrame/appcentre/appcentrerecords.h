#pragma once

// Records of the application centre: the company's applications, the
// member's companies, banners, pushed alarms and pushed notices. Plain values
// copied by value; the launcher's reply parser fills them on the GUI thread.

#include "updaterecords.h"

#include <QMetaType>
#include <QString>
#include <QVector>

// One application of the company's application list.
struct AppInfo
{
    int categoryId = -1;
    QString categoryName;       // title of the tile group
    int appId = -1;             // 1 the video-surveillance host; -1..-3 built-in management entries
    QString appName;
    QString agentId;            // for auth codes of outside applications
    QString appKey;
    QString appLogo;            // logo address
    int appType = -1;
    int devType = -1;
    QString routeUrl;           // address of a web application
    int msgCount = -1;
    QString mainProcessName;    // program file of an installed application
    QString ver;                // installed version
    QString appBrief;
    QString supportClientType;  // ","-separated: 4 desktop, 2 mobile app, 1 web
    QString downLoadUrl;
    QVector<versionInfo> vecIncVerInfo;  // incremental packages, filled by the version check
    QVector<versionInfo> vecFullVerInfo; // full packages, filled by the version check
    int nReserved = 0;
};

// One company of the member.
struct CorpInfo
{
    int companyId = 0;          // key of the company map
    int isDefaultEnv = 0;
    QString corpId;
    QString businessEntity;     // the company name shown
    QString phone;
    int auditStatus = 0;
    int userType = 0;
    QString logoUrl;
};

// One pushed alarm.
struct AlarmInfo
{
    qint64 id = 0;
    int saasUserId = 0;
    int userId = 0;
    QString alarmType;
    QString picUrl;
    QString alarmTime;          // local time "yyyy-MM-dd hh:mm:ss"
    bool isEncrypted = false;   // the picture is encrypted
    QString deviceSerial;
    QString deviceName;
    int channelNo = 0;
    QString strValidateCode;    // the camera's verification code, AES-encrypted with SecretKey, base64
    int companyId = 0;
};

// One pushed notice.
struct PushedMsgInfo
{
    int companyId = 0;
    QString pushContent;
    QString pushTitle;
    int nMsgType = 0;           // type of the push message that carried it
};

// One banner.
struct BannerInfo
{
    int id = 0;
    QString bannerName;
    QString bannerBrief;
    QString logoUrl;            // the banner's picture
    QString redirectUrl;        // page opened on a click
};

Q_DECLARE_METATYPE(AppInfo)
Q_DECLARE_METATYPE(CorpInfo)
Q_DECLARE_METATYPE(AlarmInfo)
Q_DECLARE_METATYPE(PushedMsgInfo)
Q_DECLARE_METATYPE(BannerInfo)

// Registers the records by their names; GUI thread, before the first queued use.
void registerAppCentreRecordTypes();
