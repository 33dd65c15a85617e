#pragma once

// CJasonParse: turns the platform's and the video SDK's JSON replies into the
// resource records. No state and no networking: build one on the stack and
// call one operation, on any thread. True means the reply was understood and
// the outputs are filled; false that it was not (see each operation for what
// the outputs then hold). No operation throws or crashes on a reply of the
// wrong shape: values of unexpected JSON types make the parse fail, and texts
// copied into fixed-size fields are cut to fit.
//
// The const char* / std::string operations read the local 8-bit text of a
// reply (the callers convert the reply first); the QByteArray ones read UTF-8.

#include "resourcerecords.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <map>
#include <string>
#include <vector>

class QFont;

// Seconds of the day of a "yyyy-MM-ddThh:mm:ss" text: the numbers at
// positions 11, 14 and 17. ok is false (and the result 0) for a text that is
// too short or has no digits there.
int TimeStrToDaySecs(const std::string &text, bool *ok = nullptr);

class CJasonParse
{
public:
    // A page of cameras, organisations (search) or devices. The vector is
    // emptied first and stays empty on failure; a code other than "200" is
    // stored in code (and "msg" in msg). total and page come from "page" (0
    // when it is missing); either pointer may be null.
    bool ParseCamera(const char *reply, std::vector<CAMERA_INFORMATION> &cameras, int *total, int *page,
                     std::string &code, std::string &msg);
    bool ParseSearchOrg(const char *reply, std::vector<ORGA_INFO> &organisations, int *total, int *page,
                        std::string &code, std::string &msg);
    bool ParseDevice(const char *reply, std::vector<DEVICE_INFO> &devices, int *total, int *page,
                     std::string &code);

    // One camera: the keys of "data" overwrite the record's fields; on failure
    // the record is unchanged.
    bool ParseCameraInfo(const char *reply, CAMERA_INFORMATION *camera);

    // Children of one organisation node (Qt JSON; only the string "200" is success).
    bool ParseOrgaz(const QByteArray &reply, QVector<ORGA_INFO> *organisations, QString *code);
    // One page of groups with their labels; total/page/size are left as they
    // were when the reply has no "page" object.
    bool ParseGrp(const QByteArray &reply, QVector<GROUP_INFO> *groups, QString *code, int *total, int *page,
                  int *size);

    // The record search of one day (from the video SDK): one record per
    // "FileList" element and the time-line text ("[{"startTime":S,"stopTime":E,
    // "recdType":1},...]", empty for no element). An element that cannot be
    // read ends the list there; the result is then still true and the
    // time-line text stays well formed.
    static bool ParseGetRecordFileInfo(const char *text, std::vector<recordfile_result_t> &segments,
                                       QString &timeLine, const std::string &day);

    // A device detail of the video SDK; keys of the right type overwrite the record.
    static bool ParseDevDetailInfo(const char *text, DEVICE_DETAIL_INFO *detail);

    // The token refresh reply. Success needs code "200" and a token in "data";
    // then each token the reply carries replaces its value, and an empty or
    // missing one leaves it as it was. On failure nothing changes.
    bool ParseRefreshTokenResponse(const std::string &reply, std::string &token, std::string &refreshToken,
                                   std::string &accessToken, std::string &trustAccessToken, std::string &code);

    // The menu permissions; the table is replaced only on success.
    bool ParsePermission(const std::string &reply, std::map<int, MENU_PERMISSION> *table);

    // The organisation path of a camera: the short path (a chain of more than
    // three shows "..." and its last two names, names elided with the font) and
    // the full path. Needs a QGuiApplication.
    bool ParseCamOrgList(const std::string &reply, const QFont &font, QString *shortPath, QString *fullPath);

    // The integer "code" and the "msg" of an error reply (the body of an HTTP 401).
    bool ParseCodeMsg(const char *reply, int *code, QString *msg);

    // True only for code "200" with msg "操作成功".
    bool ParseChanelName(const QByteArray &reply);
    // True for code "200"; otherwise msg gets "msg".
    bool ParseResultCode(const QByteArray &reply, const QString &, QString *msg);
    // count is 1 unless the reply holds 1..20.
    bool ParseCustomScreenNum(const QByteArray &reply, int *count);
};
