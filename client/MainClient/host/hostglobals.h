#pragma once

// The host program's process-wide session values: the login result (token
// set, app key, secret key and the last refresh reply), the server address
// and the member's menu permissions. Filled from the launcher's command line
// and standard input, replaced by the launcher's token messages and the host
// client's refresh, refilled by every permission reply.
//
// GUI thread only: the command line is read, the messages arrive and the
// replies are dispatched there.

#include <QMap>
#include <QString>

struct LOGIN_RESULT
{
    QString strToken;            // platform token, sent as "Bearer " + token
    QString strRefreshToken;     // only for the token refresh
    QString strAccessToken;      // cloud-video SDK token
    QString strTrustAccessToken; // SDK token for trusted cameras
    QString strAppKey;
    QString strSecretKey; // handed to the modules as "AesKey"

    // Of the last refresh reply.
    QString strCode;
    QString strMsg;
    qint64 nId = 0;
    int nUserType = 0;
};

// One menu the member may open.
struct PERMISSION_INFO
{
    int id = 0;
    QString name;
    int permission = 0;
};

extern LOGIN_RESULT g_LoginRes;
// Base address of the platform API ("ServerUrl").
extern QString g_strServerUrl;
// Menu id -> permission; a menu counts as permitted when its id is a key.
extern QMap<int, PERMISSION_INFO> g_mapPermission;
