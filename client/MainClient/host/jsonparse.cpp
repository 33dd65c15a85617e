/*
 * Turns the text of server replies into session values, permissions and counts. Every parser reads
 * the text into a local Json::Value and works on it through type checks, because jsoncpp throws
 * when a value is asked for as a type it cannot convert to. Member returns references into that
 * local value, so what has to last is copied out before the parser returns.
 */
#include "jsonparse.h"

#include "hostconstants.h"
#include "hostglobals.h"
#include "xlogr.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>

namespace {


// Also false for valid JSON whose top level is not an object: the callers look members up by name,
// which jsoncpp refuses on an array or a number.
bool ParseObject(const std::string& text, Json::Value* root)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), root, &errors))
        return false;
    return root->isObject();
}

// Text of a string or integer member; empty for anything else.
std::string TextOf(const Json::Value& v)
{
    if (v.isString())
        return v.asString();
    // Signed is tried first, so only numbers above the int64 range reach the unsigned branch. The
    // number 200 gives "200"; true, null, 200.5 or an object falls through to the empty text.
    if (v.isInt64())
        return std::to_string(v.asInt64());
    if (v.isUInt64())
        return std::to_string(v.asUInt64());
    return std::string();
}

qint64 Int64Of(const Json::Value& v)
{
    return v.isInt64() ? qint64(v.asInt64()) : 0;
}

int IntOf(const Json::Value& v)
{
    return v.isInt() ? v.asInt() : 0;
}

QString QTextOf(const Json::Value& v)
{
    return QString::fromStdString(TextOf(v));
}

const Json::Value& Member(const Json::Value& object, const char* name)
{
    // Static, so the returned reference outlives the call. As null is not an object, a nested
    // Member(Member(root, "data"), "token") gives null again when "data" is missing.
    static const Json::Value kNull;
    return object.isObject() && object.isMember(name) ? object[name] : kNull;
}

bool CodeIs200(const Json::Value& root)
{
    return TextOf(Member(root, "code")) == "200";
}

} // namespace

bool CJsonParse::ParseRefreshTokenResult(const std::string& text)
{
    Json::Value root;
    if (!ParseObject(text, &root))
        return false;
    if (Member(root, "msg").isString())
        g_LoginRes.strMsg = QString::fromStdString(root["msg"].asString());
    const std::string code = TextOf(Member(root, "code"));
    // Stored before the code is judged, so a refused reply leaves its code here too, empty when it
    // had none; strMsg changes only when a string came.
    g_LoginRes.strCode = QString::fromStdString(code);
    if (code != "200" && code != "10013" && code != "50011")
        return false;

    const Json::Value& data = Member(root, "data");
    const QString token = QTextOf(Member(data, "token"));
    const QString refreshToken = QTextOf(Member(data, "refreshToken"));
    if (token.isEmpty() || refreshToken.isEmpty()) {
        // A session without a token would lock every later request out.
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,refresh reply code:%s without a token set; tokens kept", __LINE__,
                    "CJsonParse::ParseRefreshTokenResult", code.c_str());
        return false;
    }
    // Unlike the fields that go through keep below, the id and the user type are overwritten even
    // when the reply lacks them, and then become 0.
    g_LoginRes.nId = Int64Of(Member(data, "id"));
    g_LoginRes.strToken = token;
    g_LoginRes.strRefreshToken = refreshToken;
    g_LoginRes.nUserType = IntOf(Member(data, "userType"));
    // A value the reply leaves out does not blank the one the session holds.
    const auto keep = [](QString* field, const QString& value) {
        if (!value.isEmpty())
            *field = value;
    };
    keep(&g_LoginRes.strAccessToken, QTextOf(Member(data, "accessToken")));
    keep(&g_LoginRes.strTrustAccessToken, QTextOf(Member(data, "trustAccessToken")));
    keep(&g_LoginRes.strAppKey, QTextOf(Member(data, "appKey")));
    keep(&g_LoginRes.strSecretKey, QTextOf(Member(data, "secretKey")));
    return true;
}

bool CJsonParse::ParseGetMsgFreeResult(const std::string& text, int* isFree)
{
    Json::Value root;
    if (!ParseObject(text, &root) || !CodeIs200(root))
        return false;
    if (root.isMember("data"))
        *isFree = IntOf(Member(root["data"], "isFree"));
    return true;
}

bool CJsonParse::ParseSetMsgFreeResult(const std::string& text)
{
    Json::Value root;
    return ParseObject(text, &root) && CodeIs200(root);
}

bool CJsonParse::ParsePermission(const std::string& text)
{
    Json::Value root;
    if (!ParseObject(text, &root) || !CodeIs200(root) || !Member(root, "data").isArray())
        return false;
    g_mapPermission.clear();
    for (const Json::Value& item : root["data"]) {
        PERMISSION_INFO info;
        info.id = IntOf(Member(item, "id"));
        // An id that is missing or not an int reads as 0, so only the first of several such
        // elements stays. Ids 3, 5, 3 give two entries.
        if (g_mapPermission.contains(info.id))
            continue;
        info.name = QTextOf(Member(item, "name"));
        info.permission = IntOf(Member(item, "permission"));
        g_mapPermission.insert(info.id, info);
    }
    return true;
}

bool CJsonParse::ParseUnReadMsgTotal(const std::string& text, int* total)
{
    Json::Value root;
    if (!ParseObject(text, &root) || !Member(root, "data").isArray() || !root.isMember("page"))
        return false;
    *total = IntOf(Member(root["page"], "total"));
    return true;
}

bool CJsonParse::IsAnotherLogin(const std::string& text, std::string* msg)
{
    Json::Value root;
    if (!ParseObject(text, &root))
        return false;
    const Json::Value& code = Member(root, "code");
    // Stricter than CodeIs200: the text "401" does not count. On false, *msg is left untouched.
    if (!code.isInt() || code.asInt() != 401)
        return false;
    const Json::Value& m = Member(root, "msg");
    *msg = m.isString() ? m.asString() : std::string();
    return true;
}
