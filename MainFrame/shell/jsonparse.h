#pragma once

// CJsonParse: turns the replies of the cloud service and the pushed messages
// into the launcher's records. Static members only; each parser returns
// whether the input means success and writes its outputs (see each one for
// what it leaves untouched on failure). The cloud API's success marker is the
// JSON string "code" equal to "200"; the open-auth service uses "retcode".
//
// Threads: called on the GUI thread (the REST client's dispatcher, the
// windows, the web sockets); the parsers keep no state of their own.

#include "appcentrerecords.h"
#include "globalparam.h"
#include "updaterecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

class CJsonParse
{
public:
    CJsonParse() = delete;

    // Token reply (sign-in, refresh, company switch). Sets code and msg of any
    // readable reply; with "200" and a token in "data" fills the record (a
    // JSON null keeps appKey, accessToken, trustAccessToken and secretKey) and
    // hands the Token and RefreshToken to the REST client. A "200" reply
    // without a token changes no token and fails.
    static bool ParseTokenInfo(QByteArray reply, TokenInfo &record);
    static bool ParseTrustToken(QByteArray reply, TokenInfo &record);
    // A message of the QR sign-in web socket. msgType is written once the
    // outer message is readable; tokens are written into
    // CGlobalParam::g_TokenInfo only from a confirmation whose token is not
    // empty, and a JSON null keeps its field.
    static bool ParseWebSocketRecvMsg(QString message, QString &code, QString &msg, int &status, int &msgType);
    static bool ParseUserInfo(QByteArray reply, UserInfo &record, QString &msg);
    // Counts only elements whose "permission" is a number.
    static bool ParseMonitorPermittion(QByteArray reply, QMap<int, QString> &permissions);
    static bool ParseHttp401Result(QByteArray reply, int &code, QString &msg);

    // Open-auth service.
    static bool ParseOpenAuthLoginResult(QByteArray reply, QString &retcode, QString &code, QString &phone);
    static bool ParseOpenCountChkResult(QByteArray reply, bool &registered);
    static bool ParseChkSubCountResult(QByteArray reply, bool &isSubAccount, QString &msg);
    // True only for a numeric "retcode" of 0.
    static bool ParseSignAddResult(QByteArray reply, QString &msg, int &retcode);

    // QR sign-in.
    static QString ParseWebConfigResult(QByteArray reply);
    static QString ParseQRCodeResult(QByteArray reply);

    // Password reset.
    static bool ParseResetPaswdSmsResult(QByteArray reply, QString &code, QString &msg);
    static bool ParseChkResetPaswdSmsResult(QByteArray reply, QString &code, QString &msg);
    static bool ParseResetPaswdSubmitResult(QByteArray reply, QString &code, QString &msg);

    // Application centre.
    static bool ParseCorpList(QByteArray reply, QMap<int, CorpInfo> &corps);
    static bool ParseAppList(QByteArray reply, QList<AppInfo> &apps, int &code);
    static bool ParseBannerList(QByteArray reply, QVector<BannerInfo> &banners);
    static bool ParseAuthCodeResult(QByteArray reply, QString &authCode, QString &msg);

    // Update and push. "92000" (no version to offer) succeeds with two empty lists.
    static bool ParseVerInfo(QByteArray reply, QVector<versionInfo> &patchList, QVector<versionInfo> &fullList);
    static bool ParsePushUrlInfo(QByteArray reply, QString &ip, int &port);
    static bool ParseAlarmMsg(QString message, AlarmInfo &record);
    static bool ParsePushedMsg(QString message, PushedMsgInfo &record);
};
