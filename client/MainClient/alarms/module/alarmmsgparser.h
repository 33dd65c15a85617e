#pragma once

// CAlarmMsgParser: the alarm list's JSON both ways. Builds the body of a
// list query and of a batch delete, and reads a list reply into records and
// page numbers. No state; any thread.
//
// A reply is read strictly: a value of the wrong type or out of its field's
// range makes the whole parse fail (never a crash), so a broken page shows as
// an error rather than as half-read messages.

#include "alarmrecords.h"

#include <QByteArray>

#include <string>
#include <vector>

class CAlarmMsgParser
{
public:
    // {"clientType":4,"pageNo","pageSize"} plus the keys the query names, compact.
    static QByteArray ListBody(const HTTPMSG_BODY& query);
    // {"clientType":4,"ids":[...]} in list order.
    static QByteArray DeleteBody(const std::vector<quint64>& ids);

    // The list reply. False for an empty text, text that is no JSON object,
    // no "data" array, or a value of the wrong type; records is emptied on
    // every parse that gets as far as the JSON, and page numbers are written
    // only on success. With "page": curPage = "pageNo", totalNum = "total",
    // totalPage = total / size rounded up when size is not 0.
    static bool ParseList(const std::string& json, std::vector<ALARM_INFO_STRUCT>& records, int& curPage,
                          int& totalPage, quint64& totalNum);

    // isEncrypted of a picture address: what follows "&isEncrypted=" up to the
    // next "&", when that parameter is not at the very start; "0" otherwise.
    static std::string EncryptFlag(const std::string& picUrl);
    // ms since the epoch as local "yyyy-MM-dd hh:mm:ss".
    static QString LocalTimeText(double ms);
};
