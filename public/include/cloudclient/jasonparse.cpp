/*
 * Reads JSON text into records, lists and plain outputs by two routes, jsoncpp and Qt JSON. On the
 * jsoncpp route parseText builds the tree, member finds a key, the to... functions convert a value
 * or refuse it, and the read... functions join both so that an absent key leaves the output as it
 * was. The Qt route leans on QJsonValue's defaults, where a missing or wrongly typed value becomes
 * 0 or empty. Several parsers fill local objects first and hand them over at the end, so a late
 * failure cannot leave a half-written result. No state is kept between calls: results travel
 * through the return value and the out parameters.
 */
#include "jasonparse.h"

#include "cloudlog.h"

#include <QFont>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include <json/reader.h>
#include <json/value.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// ---- jsoncpp: parsing and reading with the type checked first ----

bool parseText(const char *begin, const char *end, Json::Value *root)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The reader reports ordinary syntax errors through its return value, but throws when nesting
    // is too deep; both end as false here, and the error text is dropped.
    try {
        return reader->parse(begin, end, root, &errors);
    } catch (const std::exception &) {
        // Nesting beyond the reader's limit.
        return false;
    }
}

bool parseText(const char *text, Json::Value *root)
{
    // A null text counts as a failed parse, so callers can pass their pointer on without testing
    // it first.
    return text && parseText(text, text + std::strlen(text), root);
}

bool parseText(const std::string &text, Json::Value *root)
{
    // The length comes from size(), so the parse does not stop at a zero byte inside the string.
    return parseText(text.data(), text.data() + text.size(), root);
}

// The member, or null when the value is no object or lacks it.
const Json::Value *member(const Json::Value &object, const char *key)
{
    // Testing the type first lets callers look up keys in a value of whatever type, since find()
    // on an array or a string would throw. The returned pointer points into the object, so it may
    // be used only while that tree lives unchanged.
    if (!object.isObject())
        return nullptr;
    return object.find(key, key + std::strlen(key));
}

// The library's conversions, refused where it would throw.
bool toInt(const Json::Value &v, int *out)
{
    switch (v.type()) {
    // An explicit JSON null converts to 0, which differs from an absent key: null overwrites the
    // output, absence keeps it.
    case Json::nullValue: *out = 0; return true;
    case Json::booleanValue: *out = v.asBool() ? 1 : 0; return true;
    case Json::intValue:
    case Json::uintValue:
        // An integer outside the int range, such as 3000000000, is refused here because asInt()
        // would throw on it.
        if (!v.isInt())
            return false;
        *out = v.asInt();
        return true;
    case Json::realValue: {
        const double d = v.asDouble();
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too. The check must precede the cast, as casting an out-of-range double to int
        // is undefined. Fractions are cut: 2.9 becomes 2.
        if (!(d >= double(INT_MIN) && d <= double(INT_MAX)))
            return false;
        *out = int(d);
        return true;
    }
    // Strings, arrays and objects are refused, so the quoted number "5" is not an int here.
    default:
        return false;
    }
}

bool toText(const Json::Value &v, std::string *out)
{
    switch (v.type()) {
    case Json::nullValue: out->clear(); return true;
    // Numbers and booleans are turned into text as well, so a code sent as 200 or as "200" gives
    // the same string. Arrays and objects are refused, as asString() would throw on them.
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        *out = v.asString();
        return true;
    default:
        return false;
    }
}

bool toBool(const Json::Value &v, bool *out)
{
    switch (v.type()) {
    case Json::nullValue: *out = false; return true;
    // A number counts as true when it is not zero; a string is refused, even "true".
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        *out = v.asBool();
        return true;
    default:
        return false;
    }
}

bool toDouble(const Json::Value &v, double *out)
{
    switch (v.type()) {
    // Null gives 0.0 and a boolean gives 0.0 or 1.0, in line with toInt.
    case Json::nullValue: *out = 0.0; return true;
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        *out = v.asDouble();
        return true;
    default:
        return false;
    }
}

// Reads a key when present; false only for a present value of the wrong type.
bool readInt(const Json::Value &o, const char *key, int *out)
{
    const Json::Value *v = member(o, key);
    // An absent key is a success that leaves *out alone, so the caller's starting value acts as
    // the default.
    return !v || toInt(*v, out);
}

bool readText(const Json::Value &o, const char *key, std::string *out)
{
    const Json::Value *v = member(o, key);
    return !v || toText(*v, out);
}

bool readBool(const Json::Value &o, const char *key, bool *out)
{
    const Json::Value *v = member(o, key);
    return !v || toBool(*v, out);
}

bool readDouble(const Json::Value &o, const char *key, double *out)
{
    const Json::Value *v = member(o, key);
    return !v || toDouble(*v, out);
}

// "code" as text; an unreadable code reads as empty (never "200").
std::string codeText(const Json::Value &root)
{
    std::string code;
    // An absent code also gives an empty string, because readText then succeeds without writing.
    // Callers can thus compare with "200" alone and need no separate test for a missing code.
    if (!readText(root, "code", &code))
        code.clear();
    return code;
}

bool readCamera(const Json::Value &e, CAMERA_INFORMATION *c)
{
    // The flag arrives as a number, so it is read through an int that starts from the current
    // value.
    int isTrust = c->isTrust ? 1 : 0;
    // The chain stops at the first field of the wrong type, with the fields before it already
    // written. Callers therefore pass a scratch record and drop it when this returns false.
    const bool ok = readText(e, "picUrl", &c->picUrl) && readText(e, "channelName", &c->channelName)
        && readText(e, "deviceSerial", &c->deviceSerial) && readText(e, "ipcSerial", &c->ipcSerial)
        && readInt(e, "channelNo", &c->channelNo) && readInt(e, "defence", &c->defence)
        && readInt(e, "dvcDeviceId", &c->dvcDeviceId) && readText(e, "model", &c->model)
        && readInt(e, "status", &c->status) && readInt(e, "videoLevel", &c->videoLevel)
        && readBool(e, "isEncrypt", &c->isEncrypt) && readText(e, "orgName", &c->orgName)
        && readText(e, "ipcValidateCode", &c->ipcValidateCode) && readInt(e, "orgId", &c->orgId)
        && readInt(e, "isNvr", &c->isNvr) && readInt(e, "cloudStatus", &c->cloudStatus)
        && readDouble(e, "expireTime", &c->expireTime) && readInt(e, "id", &c->id)
        && readInt(e, "isTrust", &isTrust) && readText(e, "remarks", &c->remarks);
    // Only the number 1 means true, so 2 gives false. Without the key the former value stays.
    if (ok && member(e, "isTrust"))
        c->isTrust = isTrust == 1;
    return ok;
}

bool readOrganisation(const Json::Value &e, ORGA_INFO *o)
{
    std::string name;
    if (!readInt(e, "id", &o->id) || !readInt(e, "parentId", &o->parentId) || !readText(e, "name", &name))
        return false;
    // The name is replaced only when the key is there; otherwise the empty local string would wipe
    // the value already in the record.
    if (member(e, "name"))
        o->name = QString::fromLocal8Bit(name.data(), int(name.size()));
    return true;
}

bool readDevice(const Json::Value &e, DEVICE_INFO *d)
{
    return readText(e, "deviceName", &d->deviceName) && readText(e, "deviceSerial", &d->deviceSerial)
        && readText(e, "model", &d->model) && readInt(e, "status", &d->status)
        && readBool(e, "isEncrypt", &d->isEncrypt) && readText(e, "validateCode", &d->validateCode);
}

// The common frame of the three page parsers.
template<typename Record, typename ReadFn>
bool parsePage(const char *reply, std::vector<Record> &out, int *total, int *page, std::string &code,
               std::string *msg, ReadFn readRecord, const char *func, const char *errorFormat, bool logMsg)
{
    // A null reply returns before anything is touched, so the old records stay in out. From the
    // next step on, a failure leaves out empty.
    if (!reply)
        return false;
    out.clear();
    Json::Value root;
    if (!parseText(reply, &root) || !root.isObject())
        return false;
    // The code is handed over before it is judged, so the caller can see why a reply was turned
    // down. If the text did not parse to an object, code keeps its former value.
    code = codeText(root);
    if (code != "200") {
        std::string text;
        // The result can be ignored: if msg is absent or of the wrong type, text stays empty.
        readText(root, "msg", &text);
        if (msg)
            *msg = text;
        // The logMsg flag picks what is logged, the server's message or the whole reply, and
        // either goes through maskSecrets first. The joined text is passed as an argument to "%s",
        // so percent signs in a reply are not taken as format codes.
        CC_LOG(5, func, "%s", (std::string(errorFormat) + xlogr::maskSecrets(logMsg ? text : reply)).c_str());
        return false;
    }
    const Json::Value *data = member(root, "data");
    if (!data || !data->isArray())
        return false;
    int pageTotal = 0;
    int pageNo = 0;
    if (const Json::Value *p = member(root, "page")) {
        // Paging is optional: without "page", or with null, both numbers stay 0. A "page" of
        // another type, or one with unreadable numbers, fails the whole reply.
        if (!p->isNull() && (!p->isObject() || !readInt(*p, "total", &pageTotal) || !readInt(*p, "page", &pageNo)))
            return false;
    }
    // Records collect in a local vector, so one bad element rejects the page and out stays empty
    // instead of holding part of it.
    std::vector<Record> records;
    records.reserve(data->size());
    for (const Json::Value &e : *data) {
        Record r;
        if (!e.isObject() || !readRecord(e, &r))
            return false;
        records.push_back(std::move(r));
    }
    // Everything has been read by now, so the list, total and page are handed over together; on
    // failure total and page are never written.
    out.swap(records);
    if (total)
        *total = pageTotal;
    if (page)
        *page = pageNo;
    return true;
}

void copyBounded(char (&field)[64], const std::string &text)
{
    // At most 63 bytes are copied, leaving room for the closing zero: a 70-byte text keeps its
    // first 63 bytes. The cut counts bytes, not characters.
    const size_t n = std::min(text.size(), sizeof(field) - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Qt JSON: the document's top-level object, false when it is none.
bool qtObject(const QByteArray &reply, QJsonObject *root)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    // An array at the top level is valid JSON but is refused, since callers look up keys by name.
    if (doc.isNull() || error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *root = doc.object();
    return true;
}

qint64 variantInt64(const QJsonValue &value)
{
    bool ok = false;
    // Going through text lets a quoted number be accepted: "42" gives 42. A missing value becomes
    // an empty string, which fails to convert and yields 0.
    const qint64 n = value.toVariant().toString().toLongLong(&ok);
    return ok ? n : 0;
}

// One number of the time text, read as std::stoi would; false where it would throw.
bool numberAt(const std::string &text, size_t pos, long long *out)
{
    // A text too short to reach pos is a failure, not a zero.
    if (pos >= text.size())
        return false;
    size_t i = pos;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        // Checking after each digit bounds value before the next multiplication, so the long long
        // cannot overflow however many digits follow.
        if (value > INT_MAX)
            return false;
        ++i;
        ++digits;
    }
    // Spaces or a sign alone are no number. Characters after the digits are not an error, so
    // "08:30:15" reads as 8 and stops at the colon.
    if (digits == 0)
        return false;
    *out = negative ? -value : value;
    return true;
}

} // namespace

// Takes hours, minutes and seconds from the fixed positions 11, 14 and 17 of a text such as
// "2024-01-02 08:30:15": 8 * 3600 + 30 * 60 + 15 = 30615. The date part is not looked at. A
// failure returns 0, which is also midnight, so only *ok tells them apart.
int TimeStrToDaySecs(const std::string &text, bool *ok)
{
    long long h = 0;
    long long m = 0;
    long long s = 0;
    const bool read = numberAt(text, 11, &h) && numberAt(text, 14, &m) && numberAt(text, 17, &s);
    // The sum is made in long long because three values near INT_MAX would overflow an int; the
    // range is checked before narrowing.
    const long long secs = h * 3600 + m * 60 + s;
    const bool fits = read && secs >= INT_MIN && secs <= INT_MAX;
    if (ok)
        *ok = fits;
    return fits ? int(secs) : 0;
}

// Delegates to parsePage with readCamera for the elements. The msg output is written only when the
// reply carries a code other than "200"; on such an error the whole masked reply is logged.
bool CJasonParse::ParseCamera(const char *reply, std::vector<CAMERA_INFORMATION> &cameras, int *total, int *page,
                              std::string &code, std::string &msg)
{
    return parsePage(reply, cameras, total, page, code, &msg, readCamera, "CJasonParse::ParseCamera",
                     "Get Cams Error:", false);
}

bool CJasonParse::ParseSearchOrg(const char *reply, std::vector<ORGA_INFO> &organisations, int *total, int *page,
                                 std::string &code, std::string &msg)
{
    return parsePage(reply, organisations, total, page, code, &msg, readOrganisation, "CJasonParse::ParseSearchOrg",
                     "serarch org Error:", false);
}

// Unlike the camera and organisation variants, this one hands no message back; it logs the
// server's message instead of the whole reply.
bool CJasonParse::ParseDevice(const char *reply, std::vector<DEVICE_INFO> &devices, int *total, int *page,
                              std::string &code)
{
    return parsePage(reply, devices, total, page, code, nullptr, readDevice, "CJasonParse::ParseDevice",
                     "Get Cams Error:", true);
}

bool CJasonParse::ParseCameraInfo(const char *reply, CAMERA_INFORMATION *camera)
{
    Json::Value root;
    if (!camera || !parseText(reply, &root) || !root.isObject() || codeText(root) != "200")
        return false;
    const Json::Value *data = member(root, "data");
    if (!data || !data->isObject())
        return false;
    // Starting from a copy of the caller's record keeps the values of keys the reply lacks, and a
    // failure halfway leaves *camera untouched.
    CAMERA_INFORMATION read = *camera;
    if (!readCamera(*data, &read))
        return false;
    *camera = read;
    return true;
}

// Fills a list of organisations through Qt JSON. The code must be a JSON string here: toString()
// turns the number 200 into an empty string, which does not match. When the reply is an object,
// *code is set even if the call then fails.
bool CJasonParse::ParseOrgaz(const QByteArray &reply, QVector<ORGA_INFO> *organisations, QString *code)
{
    if (reply.isEmpty() || !organisations)
        return false;
    organisations->clear();
    QJsonObject root;
    if (qtObject(reply, &root)) {
        const QString replyCode = root.value(QLatin1String("code")).toString();
        if (code)
            *code = replyCode;
        const QJsonValue data = root.value(QLatin1String("data"));
        if (replyCode == QLatin1String("200") && data.isArray()) {
            for (const QJsonValue &item : data.toArray()) {
                // An element that is no object is skipped and the rest are kept, whereas parsePage
                // would reject the whole reply.
                if (!item.isObject())
                    continue;
                const QJsonObject e = item.toObject();
                ORGA_INFO org;
                org.id = e.value(QLatin1String("id")).toInt();
                org.isParent = e.value(QLatin1String("isParent")).toInt() != 0;
                org.name = e.value(QLatin1String("name")).toString();
                org.onlineDvcCnt = e.value(QLatin1String("onlineDvcCnt")).toInt();
                org.parentId = e.value(QLatin1String("parentId")).toInt();
                org.dvcCnt = e.value(QLatin1String("dvcCnt")).toInt();
                organisations->append(org);
            }
            CC_LOG(3, "CJasonParse::ParseOrgaz", "ParseOrgaz success");
            return true;
        }
    }
    CC_LOG(3, "CJasonParse::ParseOrgaz", "ParseOrgaz fail receive info:%s",
           xlogr::maskSecrets(QString::fromUtf8(reply).toLocal8Bit().toStdString()).c_str());
    return false;
}

// Reads groups with their nested labels. With code "200" it succeeds even when "data" is no array,
// leaving groups empty, so true does not promise a filled list.
bool CJasonParse::ParseGrp(const QByteArray &reply, QVector<GROUP_INFO> *groups, QString *code, int *total, int *page,
                           int *size)
{
    if (reply.isEmpty() || !groups)
        return false;
    groups->clear();
    QJsonObject root;
    if (qtObject(reply, &root)) {
        const QString replyCode = root.value(QLatin1String("code")).toString();
        if (code)
            *code = replyCode;
        if (replyCode == QLatin1String("200")) {
            const QJsonValue data = root.value(QLatin1String("data"));
            if (data.isArray()) {
                for (const QJsonValue &item : data.toArray()) {
                    if (!item.isObject())
                        continue;
                    const QJsonObject e = item.toObject();
                    GROUP_INFO group;
                    group.groupSerial = e.value(QLatin1String("groupSerial")).toString();
                    group.groupName = e.value(QLatin1String("groupName")).toString();
                    group.onlineDeviceNum = e.value(QLatin1String("onlineDeviceNum")).toInt();
                    group.deviceNum = e.value(QLatin1String("deviceNum")).toInt();
                    group.userNum = e.value(QLatin1String("userNum")).toInt();
                    // A missing labelList gives an empty array from toArray(), so the loop simply
                    // does not run.
                    for (const QJsonValue &labelItem : e.value(QLatin1String("labelList")).toArray()) {
                        if (!labelItem.isObject())
                            continue;
                        const QJsonObject l = labelItem.toObject();
                        GROUP_LABEL label;
                        label.id = variantInt64(l.value(QLatin1String("id")));
                        label.labelName = l.value(QLatin1String("labelName")).toString();
                        label.createTime = variantInt64(l.value(QLatin1String("createTime")));
                        label.updateTime = variantInt64(l.value(QLatin1String("updateTime")));
                        group.labelList.append(label);
                    }
                    groups->append(group);
                }
            }
            const QJsonValue pageValue = root.value(QLatin1String("page"));
            // Without a page object the three outputs are not written, so the caller's own
            // starting values remain.
            if (pageValue.isObject()) {
                const QJsonObject p = pageValue.toObject();
                if (total)
                    *total = p.value(QLatin1String("total")).toInt();
                if (page)
                    *page = p.value(QLatin1String("page")).toInt();
                if (size)
                    *size = p.value(QLatin1String("size")).toInt();
            }
            CC_LOG(3, "CJasonParse::ParseGrp", "ParseGrp success");
            return true;
        }
    }
    CC_LOG(3, "CJasonParse::ParseGrp", "ParseGrp fail receive info:%s",
           xlogr::maskSecrets(QString::fromUtf8(reply).toLocal8Bit().toStdString()).c_str());
    return false;
}

// Builds two results from "FileList": segments with the times as received, and timeLine, a JSON
// array written as text whose first and last entries may be trimmed to the bounds of the day. The
// day argument is compared with the first ten characters of the end time, so it must have the same
// form, such as "2024-01-02".
bool CJasonParse::ParseGetRecordFileInfo(const char *text, std::vector<recordfile_result_t> &segments,
                                         QString &timeLine, const std::string &day)
{
    const char *const func = "CJasonParse::ParseGetRecordFileInfo";
    CC_LOG(3, func, "ParseGetRecordFileInfo  json_result = %s", text ? text : "(null)");
    segments.clear();
    timeLine.clear();
    if (!text) {
        CC_LOG(3, func, "ParseGetRecordFileInfo  NULL == json_result");
        return false;
    }
    Json::Value root;
    if (!parseText(text, &root)) {
        CC_LOG(3, func, "ParseGetRecordFileInfo  !reader.parse(json_result, root)");
        return false;
    }
    const Json::Value *fileList = member(root, "FileList");
    if (!fileList) {
        CC_LOG(3, func, "ParseGetRecordFileInfo  !root.isMember(\"FileList\")");
        return false;
    }
    if (!fileList->isArray()) {
        CC_LOG(5, func, "ParseGetRecordFileInfo exception!!");
        return false;
    }

    const Json::ArrayIndex n = fileList->size();
    QString items;
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        const Json::Value &e = (*fileList)[i];
        recordfile_result_t record;
        QString item = QStringLiteral("{");
        bool ok = e.isObject();
        std::string time;
        // The start must be handled before the end, because the end branch compares both dates and
        // uses nStartSec.
        if (ok && member(e, "StartTime")) {
            ok = readText(e, "StartTime", &time);
            record.nStartSec = ok ? TimeStrToDaySecs(time, &ok) : 0;
            if (ok) {
                // The first element's start is held back until its end is known, as it may have to
                // become 0.
                if (i != 0)
                    item += QStringLiteral("\"startTime\":%1,").arg(record.nStartSec);
                copyBounded(record.szStartTime, time);
            }
        }
        if (ok && member(e, "EndTime")) {
            ok = readText(e, "EndTime", &time);
            record.nEndSec = ok ? TimeStrToDaySecs(time, &ok) : 0;
            if (ok) {
                copyBounded(record.szEndTime, time);
                // The first ten characters are the date. A shorter text does no harm, since substr
                // from position 0 just returns what there is.
                const std::string startDate = std::string(record.szStartTime).substr(0, 10);
                const std::string endDate = std::string(record.szEndTime).substr(0, 10);
                // A first file whose dates differ is drawn from the start of the day: from 23:50
                // on the 1st to 00:10 on the 2nd, asked for the 2nd, startTime is 0 rather than
                // 85800.
                if (i == 0)
                    item += QStringLiteral("\"startTime\":%1,").arg(startDate != endDate ? 0 : record.nStartSec);
                // True only when the file crosses midnight out of the requested day. If the end
                // date equals day, the file came in from the day before and its real end is right.
                const bool runsIntoNextDay = startDate != endDate && day != endDate;
                // The last file is cut at 86400, the end of the day. Ending at 00:10 on the next
                // day would otherwise give 600, which lies before its start. The record in
                // segments keeps the 600.
                const int stop = (i + 1 == n && runsIntoNextDay) ? 86400 : record.nEndSec;
                item += QStringLiteral("\"stopTime\":%1,").arg(stop);
            }
        }
        // The first bad element ends the loop but not the call: the elements before it are kept
        // and the method still returns true.
        if (!ok) {
            CC_LOG(5, func, "ParseGetRecordFileInfo exception!!");
            break;
        }
        item += QStringLiteral("\"recdType\":1},");
        segments.push_back(record);
        items += item;
    }
    // Each item ends with a comma, so the last one is cut before the brackets go on. With no items
    // timeLine stays an empty string, not "[]".
    if (!items.isEmpty()) {
        items.chop(1);
        timeLine = QLatin1Char('[') + items + QLatin1Char(']');
    }
    return true;
}

// Copies the known keys of a flat object into *detail without looking at a "code". Absent keys and
// values of the wrong type leave their fields as they were and do not make the call fail.
bool CJasonParse::ParseDevDetailInfo(const char *text, DEVICE_DETAIL_INFO *detail)
{
    Json::Value root;
    if (!detail || !parseText(text, &root))
        return false;
    // Valid JSON that is no object counts as success with nothing to copy.
    if (!root.isObject())
        return true;
    auto text8 = [&root](const char *key, std::string *out) {
        const Json::Value *v = member(root, key);
        if (v && v->isString())
            *out = v->asString();
    };
    // Stricter than readInt on types: null, booleans and fractional numbers do not overwrite the
    // field, but they do not raise an error either.
    auto integer = [](const Json::Value &o, const char *key, int *out) {
        const Json::Value *v = member(o, key);
        if (v && v->isInt())
            *out = v->asInt();
    };
    text8("devSerial", &detail->devSerial);
    integer(root, "channelNo", &detail->channelNo);
    integer(root, "videoLevel", &detail->videoLevel);
    integer(root, "type", &detail->type);
    text8("capability", &detail->capability);
    integer(root, "isEncrypt", &detail->isEncrypt);
    integer(root, "support_talk", &detail->support_talk);
    integer(root, "support_ptz", &detail->support_ptz);
    integer(root, "ptz_top_bottom", &detail->ptz_top_bottom);
    integer(root, "ptz_left_right", &detail->ptz_left_right);
    integer(root, "ptz_preset", &detail->ptz_preset);
    integer(root, "support_quickplay_way", &detail->support_quickplay_way);
    if (const Json::Value *list = member(root, "videoQualityInfos")) {
        // The list is replaced, not extended, so parsing into the same detail twice does not
        // double the entries. A key that holds no array leaves the list empty.
        detail->videoQualityInfos.clear();
        if (list->isArray()) {
            for (const Json::Value &e : *list) {
                VIDEO_QUALITY_INFO quality;
                if (const Json::Value *name = member(e, "videoQualityName"); name && name->isString())
                    quality.videoQualityName = name->asString();
                integer(e, "videoLevel", &quality.videoLevel);
                integer(e, "streamType", &quality.streamType);
                // An element without usable keys is still added, with the record's initial values.
                detail->videoQualityInfos.push_back(quality);
            }
        }
    }
    return true;
}

bool CJasonParse::ParseRefreshTokenResponse(const std::string &reply, std::string &token, std::string &refreshToken,
                                            std::string &accessToken, std::string &trustAccessToken,
                                            std::string &code)
{
    Json::Value root;
    if (!parseText(reply, &root))
        return false;
    CC_LOG(3, "CJasonParse::ParseRefreshTokenResponse", "str_json:%s", xlogr::maskSecrets(reply).c_str());
    // Set for a refused reply as well, so the caller can act on the code. The token outputs are
    // not touched until all reads below have passed.
    code = codeText(root);
    if (code != "200")
        return false;
    std::string newToken;
    std::string newRefresh;
    std::string newAccess;
    std::string newTrust;
    const Json::Value *data = member(root, "data");
    if (!data || !data->isObject() || !readText(*data, "token", &newToken)
        || !readText(*data, "refreshToken", &newRefresh) || !readText(*data, "accessToken", &newAccess)
        || !readText(*data, "trustAccessToken", &newTrust))
        return false;
    // A "200" without a token renews nothing; a token is never replaced by an empty value.
    if (newToken.empty())
        return false;
    // From here nothing can fail, so the tokens change together or not at all. The other three are
    // optional and keep their old value when the reply has none.
    token = newToken;
    if (!newRefresh.empty())
        refreshToken = newRefresh;
    if (!newAccess.empty())
        accessToken = newAccess;
    if (!newTrust.empty())
        trustAccessToken = newTrust;
    return true;
}

bool CJasonParse::ParsePermission(const std::string &reply, std::map<int, MENU_PERMISSION> *table)
{
    Json::Value root;
    if (!table || !parseText(reply, &root) || codeText(root) != "200")
        return false;
    const Json::Value *data = member(root, "data");
    if (!data || !data->isArray())
        return false;
    // The new table is built aside and swapped in at the end, so a bad element leaves the caller's
    // table as it was. A success replaces it whole: ids missing from the reply disappear.
    std::map<int, MENU_PERMISSION> fresh;
    for (const Json::Value &e : *data) {
        MENU_PERMISSION entry;
        int id = 0;
        // An element without an id takes the key 0, so several such elements share one entry.
        if (!e.isObject() || !readInt(e, "id", &id))
            return false;
        entry.id = id;
        if (!readText(e, "name", &entry.name) || !readInt(e, "permission", &entry.permission))
            return false;
        // An absent key is set to empty or 0 explicitly, so the outcome does not depend on how the
        // struct initialises itself.
        if (!member(e, "name"))
            entry.name.clear();
        if (!member(e, "permission"))
            entry.permission = 0;
        fresh.emplace(id, entry); // the first element with an id wins
    }
    table->swap(fresh);
    return true;
}

// Joins the names in "data" with slashes into a full path and a shortened one for display. For A,
// B, C, D the full path is "A/B/C/D" and the short one ".../C/D".
bool CJasonParse::ParseCamOrgList(const std::string &reply, const QFont &font, QString *shortPath, QString *fullPath)
{
    QString shortText;
    QString fullText;
    // Both outputs are emptied first, so after a failure the caller never shows the path of an
    // earlier call.
    if (shortPath)
        *shortPath = shortText;
    if (fullPath)
        *fullPath = fullText;
    Json::Value root;
    if (reply.empty() || !parseText(reply, &root) || !root.isObject())
        return false;
    if (codeText(root) != "200") {
        std::string msg;
        readText(root, "msg", &msg);
        CC_LOG(5, "CJasonParse::ParseCamOrgList", "get orglist error:%s", msg.c_str());
        return false;
    }
    const Json::Value *data = member(root, "data");
    if (!data || !data->isArray())
        return false;
    const int n = int(data->size());
    // Up to three levels are shown in full; from four on only the last two remain. With n = 4,
    // skip is 2, and with n = 3 it is 0.
    const int skip = n > 3 ? n - 2 : 0;
    const QFontMetrics metrics(font);
    for (int i = 0; i < n; ++i) {
        const Json::Value &e = (*data)[Json::ArrayIndex(i)];
        if (!member(e, "name"))
            continue;
        std::string name8;
        if (!readText(e, "name", &name8))
            return false;
        const QString name = QString::fromLocal8Bit(name8.data(), int(name8.size()));
        // A lone name is used as it is, without the width limit applied to longer paths.
        if (n == 1) {
            shortText = name;
            fullText = name;
            break;
        }
        if (i >= skip) {
            // The dots appear once, before the first shown level, and only if levels were left
            // out: with skip at 0 the second test prevents them.
            if (i == skip && i != 0)
                shortText += QStringLiteral("...");
            if (i != 0)
                shortText += QLatin1Char('/');
            // Widths are in pixels of the given font. In a path of four or more levels the last
            // but one gets 100 and the last 150; in shorter paths each gets 150.
            const int width = (n < 4 || i == n - 1) ? 150 : 100;
            shortText += metrics.elidedText(name, Qt::ElideRight, width);
        }
        if (i != 0)
            fullText += QLatin1Char('/');
        fullText += name;
    }
    if (shortPath)
        *shortPath = shortText;
    if (fullPath)
        *fullPath = fullText;
    return true;
}

// Reads code and message without judging them: true means they could be read, not that the code is
// 200. An absent code gives 0 and an absent msg an empty string. On failure neither output is
// written.
bool CJasonParse::ParseCodeMsg(const char *reply, int *code, QString *msg)
{
    Json::Value root;
    if (!parseText(reply, &root) || !root.isObject())
        return false;
    int replyCode = 0;
    std::string text;
    if (!readInt(root, "code", &replyCode) || !readText(root, "msg", &text))
        return false;
    if (code)
        *code = replyCode;
    if (msg)
        *msg = QString::fromLocal8Bit(text.data(), int(text.size()));
    return true;
}

bool CJasonParse::ParseChanelName(const QByteArray &reply)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (doc.isEmpty() || error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject root = doc.object();
    const QString code = root.value(QLatin1String("code")).toString();
    const QString msg = root.value(QLatin1String("msg")).toString();
    // Success needs both the code and this exact message text; a "200" with other wording counts
    // as failure and is logged.
    if (code == QLatin1String("200") && msg == QStringLiteral("操作成功"))
        return true;
    CC_LOG(5, "CJasonParse::ParseChanelName", "ParseChanelName:%s", msg.toLocal8Bit().constData());
    return false;
}

// Hands the server's message back only when a parsed reply lacks the code "200". For a reply that
// does not parse, *msg keeps its former value, so callers should set it beforehand.
bool CJasonParse::ParseResultCode(const QByteArray &reply, const QString &, QString *msg)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (doc.isEmpty() || error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("code")).toString() == QLatin1String("200"))
        return true;
    if (msg)
        *msg = root.value(QLatin1String("msg")).toString();
    return false;
}

bool CJasonParse::ParseCustomScreenNum(const QByteArray &reply, int *count)
{
    // The count is set to 1 before anything can fail, so the caller has a usable number whatever
    // the return value.
    if (count)
        *count = 1;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (doc.isEmpty() || error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("code")).toString() != QLatin1String("200"))
        return false;
    const int n = root.value(QLatin1String("data")).toInt();
    // Values outside 1 to 20 fall back to 1 and are not clamped: 25 gives 1, not 20. A "data" that
    // is no number reads as 0 and so gives 1 too, still with true.
    if (count)
        *count = (n >= 1 && n <= 20) ? n : 1;
    return true;
}
