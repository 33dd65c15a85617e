#pragma once

// The plain value records in which a module holds the company's resource model
// as the platform reports it. Every module library compiles the same
// definitions, and the host hands some of them from one module to another, so
// the layouts must stay as they are. 8-bit texts (std::string) hold the local
// 8-bit encoding (UTF-8 here); QString fields are Unicode.
//
// Value types: any thread may copy them; a record owns nothing but its fields.

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <cstdint>
#include <string>
#include <vector>

struct GROUP_LABEL
{
    int64_t id = 0;
    int64_t createTime = 0;
    int64_t updateTime = 0;
    QString labelName;
};

struct GROUP_INFO
{
    int deviceNum = 0;
    int userNum = 0;
    int onlineDeviceNum = 0;
    int level = 0; // set by the group tree
    int rowNo = 0; // set by the group tree
    QString groupSerial; // empty: no group
    QString groupName;
    QVector<GROUP_LABEL> labelList;
};

struct CAMERA_INFORMATION
{
    int channelNo = 1;
    int defence = -1;
    int dvcDeviceId = -1;
    int status = -1; // 1 online; 0 and 2 offline; -1 not reported
    int videoLevel = 1;
    bool isEncrypt = false;
    int orgId = -1;
    int isNvr = -1;
    int cloudStatus = -1; // 0 paused, 1 in use, 2 expired
    double expireTime = 0.0;
    int id = -1;
    bool isTrust = false;
    int cameraStatus = 0; // state within a tour plan
    int srcType = -1;     // 1 organisation listing, 2 group listing
    int grpInfState = 0;  // 0 not asked, 1 groups known, 2 look-up failed
    std::string picUrl;
    std::string channelName;
    std::string deviceSerial;
    std::string ipcSerial;
    std::string model;
    std::string orgName;
    std::string ipcValidateCode;
    std::string remarks;
    QString strPageTag;
    QString strOrgPath;
    QString strFullOrgPath;
    QString strCoverImgPath;
    QVector<GROUP_INFO> grpList;
    QString strGrpNames;
};

struct ORGA_INFO
{
    int id = -1;
    int parentId = -1;
    int onlineDvcCnt = 0;
    int dvcCnt = 0;
    int level = 0; // set by the organisation tree
    int nReserve1 = 0;
    int nReserve2 = 0;
    int nReserve3 = 0;
    int orderCode = 0; // set by the organisation tree
    bool isParent = false;
    bool bReserve1 = false;
    bool bReserve2 = false;
    bool bReserve3 = false;
    QString name;
    QString strReserve;
};

// One recording of a day. The texts are always NUL-terminated.
struct recordfile_result_t
{
    char szStartTime[64] = {};
    char szEndTime[64] = {};
    int nStartSec = 0;
    int nEndSec = 0;
    int nReserve = 0;
};
static_assert(sizeof(recordfile_result_t) == 140, "recordfile_result_t layout");

struct DEVICE_INFO
{
    int status = -1;
    bool isEncrypt = false;
    std::string deviceName;
    std::string deviceSerial;
    std::string model;
    std::string validateCode;
};

struct VIDEO_QUALITY_INFO
{
    std::string videoQualityName;
    int videoLevel = 0;
    int streamType = 0;
};

struct DEVICE_DETAIL_INFO
{
    std::string devSerial;
    int channelNo = 0;
    int videoLevel = 0;
    int type = 1;
    std::string capability;
    int isEncrypt = 0;
    int support_talk = 0;
    int support_ptz = 0;
    int ptz_top_bottom = 0;
    int ptz_left_right = 0;
    int ptz_preset = 0;
    int ptzExt = 0;
    int support_quickplay_way = 0;
    std::vector<VIDEO_QUALITY_INFO> videoQualityInfos;

    // Back to the defaults, quality list emptied.
    void reset() { *this = DEVICE_DETAIL_INFO(); }
};

struct MENU_PERMISSION
{
    int id = 7;
    std::string name;
    int permission = 7;
};

// Menu ids the live view asks the permission table about.
namespace MenuId {
enum : int { VoiceTalk = 10, Ptz = 11, LocalRecord = 14, Snapshot = 15, RenameChannel = 17 };
}

// One camera of a tour-plan save request.
struct rdTrCamInf
{
    int channelNo = 0;
    int sort = 0; // 1-based position in the plan; 0 or less: not sent
    QString deviceSerial;
};
typedef rdTrCamInf PLAN_CAM_ITEM;

// One tour plan.
struct rdTrInf
{
    int roundSchemeType = 0; // 0 organisation or group; 1, 2 chosen cameras; -1 empty slot
    int cameraCount = 0;
    int roundSchemeInterval = 0; // seconds per page
    qint64 id = 0;
    qint64 orgId = 0; // 0 or less: none
    qint64 createTime = 0;
    qint64 updateTime = 0;
    QString orgName;
    QString roundSchemeName;
    QString groupName;
    QString groupSerial;
    QMap<int, CAMERA_INFORMATION> cameraMap; // 1-based plan position -> camera
};

// The names under which the records travel in signals, slots and QVariants.
typedef CAMERA_INFORMATION camera_information;
typedef ORGA_INFO org_info;
typedef GROUP_INFO TGrpInf;
typedef rdTrInf TRdTrInf;

Q_DECLARE_METATYPE(camera_information)
Q_DECLARE_METATYPE(org_info)
Q_DECLARE_METATYPE(TGrpInf)
Q_DECLARE_METATYPE(TRdTrInf)

// Registers the records with Qt's meta-type system under the names above (and
// the vectors the host passes between modules). Idempotent; any thread.
// CHttpClient calls it on creation.
void registerResourceMetaTypes();
