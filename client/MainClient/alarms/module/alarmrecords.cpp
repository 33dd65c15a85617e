/*
 * Puts an alarm record into its empty state; the constructor depends on it, as the numeric fields
 * have no initialisers.
 */
#include "alarmrecords.h"

void alarm_info_struct::Init()
{
    id = ~quint64(0);
    saasUserId = -1;
    userId = -1;
    alarmType.clear();
    picUrl.clear();
    strAlarmTime.clear();
    alarmTime = 0.0;
    isEncrypt.clear();
    deviceSerial.clear();
    isRead.clear();
    deviceName.clear();
    channelNo = -1;
    createDate = -1.0;
    ipcValidateCode.clear();
    verifyCode.clear();
    nTrust = -1;
}
