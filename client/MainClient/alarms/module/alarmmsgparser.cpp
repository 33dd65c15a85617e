/*
 * Turns list queries and delete requests into compact JSON, and a list reply back into records.
 * ParseList checks the outer object first, then hands each element of "data" to ReadRecord, whose
 * small Read helpers test a value's type before converting it, since jsoncpp throws on a
 * conversion it cannot make. Results gather in local variables and reach the caller's page numbers
 * only after the last record has passed.
 */
#include "alarmmsgparser.h"

#include <QDateTime>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <memory>

namespace {

QByteArray Compact(const Json::Value& body)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return QByteArray::fromStdString(Json::writeString(builder, body));
}

bool ReadInt(const Json::Value& v, int* out)
{
    // isInt() tests the range as well: 3000000000 is refused here, where asInt() would throw. A
    // whole real such as 3.0 passes.
    if (!v.isInt())
        return false;
    *out = v.asInt();
    return true;
}

bool ReadNumber(const Json::Value& v, double* out)
{
    // asDouble() would read true as 1.0, so booleans are turned away, and so are infinity and NaN,
    // which no later cast to an integer could take.
    if (!v.isNumeric() || v.isBool() || !std::isfinite(v.asDouble()))
        return false;
    *out = v.asDouble();
    return true;
}

// Text keys also take numbers (as their decimal text) and null (empty).
bool ReadText(const Json::Value& v, std::string* out)
{
    // The integer tests come before isDouble(), which holds for integers too: 12 becomes "12".
    // Other reals get up to 17 significant digits, enough to give back the same double.
    if (v.isString())
        *out = v.asString();
    else if (v.isNull())
        out->clear();
    else if (v.isInt64())
        *out = std::to_string(v.asInt64());
    else if (v.isUInt64())
        *out = std::to_string(v.asUInt64());
    else if (v.isDouble() && std::isfinite(v.asDouble()))
        *out = QByteArray::number(v.asDouble(), 'g', 17).toStdString();
    else
        return false;
    return true;
}

// A key the item lacks leaves the field at its default, so a record without "id" keeps all bits
// set. Once ok is false the remaining reads are skipped, and the caller must drop the half-filled
// record.
bool ReadRecord(const Json::Value& item, ALARM_INFO_STRUCT* r)
{
    if (!item.isObject())
        return false;
    // Init() leaves this empty; a record without "picUrl" has to count as plain.
    r->isEncrypt = "0";
    bool ok = true;
    if (item.isMember("id")) {
        const Json::Value& id = item["id"];
        ok = ok && id.isUInt64();
        if (ok)
            r->id = id.asUInt64();
    }
    if (item.isMember("saasUserId"))
        ok = ok && ReadInt(item["saasUserId"], &r->saasUserId);
    if (item.isMember("userId"))
        ok = ok && ReadInt(item["userId"], &r->userId);
    if (item.isMember("channelNo"))
        ok = ok && ReadInt(item["channelNo"], &r->channelNo);
    if (item.isMember("alarmType"))
        ok = ok && ReadText(item["alarmType"], &r->alarmType);
    if (item.isMember("picUrl")) {
        ok = ok && ReadText(item["picUrl"], &r->picUrl);
        r->isEncrypt = CAlarmMsgParser::EncryptFlag(r->picUrl);
    }
    if (item.isMember("deviceSerial"))
        ok = ok && ReadText(item["deviceSerial"], &r->deviceSerial);
    if (item.isMember("isRead"))
        ok = ok && ReadText(item["isRead"], &r->isRead);
    if (item.isMember("deviceName"))
        ok = ok && ReadText(item["deviceName"], &r->deviceName);
    if (item.isMember("ipcValidateCode"))
        ok = ok && ReadText(item["ipcValidateCode"], &r->ipcValidateCode);
    if (item.isMember("createDate"))
        ok = ok && ReadNumber(item["createDate"], &r->createDate);
    if (item.isMember("alarmTime")) {
        // Beyond ±2^53 ms the time means nothing and QDateTime cannot hold it.
        ok = ok && ReadNumber(item["alarmTime"], &r->alarmTime) && std::fabs(r->alarmTime) < 9.0e15;
        // Only a time that passed the range test is converted, because LocalTimeText casts it to
        // qint64 unchecked.
        if (ok)
            r->strAlarmTime = CAlarmMsgParser::LocalTimeText(r->alarmTime);
    }
    return ok;
}

} // namespace

// A filter at its "any" value is left out. A default query gives clientType 4, isEncrypt 0, isRead
// 0, pageNo 1 and pageSize 10; jsoncpp writes the keys sorted, not in the order set here.
QByteArray CAlarmMsgParser::ListBody(const HTTPMSG_BODY& q)
{
    Json::Value body(Json::objectValue);
    body["clientType"] = 4;
    body["pageNo"] = q.pageNo;
    body["pageSize"] = q.pageSize;
    if (!q.alarmType.empty())
        body["alarmType"] = q.alarmType;
    if (!q.startTime.empty())
        body["startTime"] = q.startTime;
    if (!q.endTime.empty())
        body["endTime"] = q.endTime;
    if (q.devChannel.channelNo != -1) {
        body["deviceSerial"] = q.devChannel.deviceSerial;
        body["channelNo"] = q.devChannel.channelNo;
    }
    if (q.isEncrypt != 2)
        body["isEncrypt"] = q.isEncrypt;
    if (q.isRead != 2)
        body["isRead"] = q.isRead;
    return Compact(body);
}

QByteArray CAlarmMsgParser::DeleteBody(const std::vector<quint64>& ids)
{
    Json::Value body(Json::objectValue);
    body["clientType"] = 4;
    Json::Value list(Json::arrayValue);
    // The cast names one constructor of Json::Value; quint64 may be a different 64-bit type, which
    // would make the call ambiguous.
    for (quint64 id : ids)
        list.append(Json::UInt64(id));
    body["ids"] = list;
    return Compact(body);
}

// For "a?x=1&isEncrypted=2&k=3" the key is found at 5, the value starts at 18 and ends before the
// "&" at 19, which gives "2". Without a further "&" the rest of the text is taken.
std::string CAlarmMsgParser::EncryptFlag(const std::string& picUrl)
{
    static const std::string key = "&isEncrypted=";
    const std::string::size_type at = picUrl.find(key);
    if (at == std::string::npos || at == 0)
        return "0";
    const std::string::size_type from = at + key.size();
    const std::string::size_type end = picUrl.find('&', from);
    return picUrl.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

QString CAlarmMsgParser::LocalTimeText(double ms)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ms)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool CAlarmMsgParser::ParseList(const std::string& json, std::vector<ALARM_INFO_STRUCT>& records, int& curPage,
                                int& totalPage, quint64& totalNum)
{
    if (json.empty())
        return false;
    records.clear();
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject())
        return false;
    if (!root.isMember("data") || !root["data"].isArray())
        return false;

    // Starting from the caller's values keeps them for whatever the reply leaves out.
    int page = curPage, pages = totalPage;
    quint64 total = totalNum;
    if (root.isMember("page")) {
        const Json::Value& p = root["page"];
        if (!p.isObject())
            return false;
        int size = 0;
        if ((p.isMember("pageNo") && !ReadInt(p["pageNo"], &page)) || (p.isMember("size") && !ReadInt(p["size"], &size)))
            return false;
        if (p.isMember("total")) {
            // The page count is worked out in int: a total beyond it is no page.
            if (!p["total"].isUInt64() || !p["total"].isInt())
                return false;
            total = p["total"].asUInt64();
            if (size != 0) {
                // Rounds up: 31 messages at 30 a page make 1 + 1 = 2 pages, 60 make 2, none make
                // 0. A size of 0 never gets here, so nothing divides by it.
                const int t = p["total"].asInt();
                pages = t / size + (t % size ? 1 : 0);
            }
        }
    }
    std::vector<ALARM_INFO_STRUCT> out;
    for (const Json::Value& item : root["data"]) {
        ALARM_INFO_STRUCT r;
        if (!ReadRecord(item, &r))
            return false;
        out.push_back(r);
    }
    records.swap(out);
    curPage = page;
    totalPage = pages;
    totalNum = total;
    return true;
}
