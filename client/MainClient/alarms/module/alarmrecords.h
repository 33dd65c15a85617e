#pragma once

// The two records of the alarm messages: one message as the alarm list of the
// platform delivers it, and the parameters of one alarm-list query. Plain
// values, copied member-wise; any thread.

#include <QMetaType>
#include <QString>

#include <string>

typedef struct alarm_info_struct
{
    alarm_info_struct() { Init(); }
    // Every field back to its default.
    void Init();

    quint64 id;                  // all bits set: none
    int saasUserId;
    int userId;
    std::string alarmType;       // 8-bit texts in the local encoding
    std::string picUrl;
    QString strAlarmTime;        // alarmTime as local "yyyy-MM-dd hh:mm:ss"
    double alarmTime;            // ms since the epoch
    std::string isEncrypt;       // "isEncrypted" of picUrl; "0" plain
    std::string deviceSerial;
    std::string isRead;          // "0" unread
    std::string deviceName;
    int channelNo;
    double createDate;
    std::string ipcValidateCode; // enciphered with the session's AES key
    std::string verifyCode;      // plain, filled by the list row
    int nTrust;                  // camera trusted: 1, not: 0, not known: -1
} ALARM_INFO_STRUCT;

// The one camera a list query is limited to; channelNo -1: none.
typedef struct dev_channel
{
    std::string deviceSerial;
    int channelNo = -1;
} DEV_CHANNEL;

typedef struct httpmsg_body
{
    int pageNo = 1;
    int pageSize = 10;
    int isRead = 0;    // 0 unread, 1 read, 2 any (key left out)
    int isEncrypt = 0; // 0 plain, 1 encrypted, 2 any (key left out)
    DEV_CHANNEL devChannel; // sent only when its channelNo != -1
    std::string alarmType;
    std::string startTime; // "yyyy-MM-dd hh:mm:ss", left out when empty
    std::string endTime;
} HTTPMSG_BODY;

Q_DECLARE_METATYPE(ALARM_INFO_STRUCT)
