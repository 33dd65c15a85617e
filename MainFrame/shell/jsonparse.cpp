/*
 * Turns the JSON texts of service replies and pushed messages into records, lists and flags. A
 * parser reads the document, checks the service's code where the reply has one, and then fills its
 * fields through text() and integer(), which give an empty string or 0 for a value of another type
 * instead of failing. The parsers keep no state of their own, but ParseTokenInfo also hands its
 * tokens to CHttpClient, and ParseWebSocketRecvMsg writes into CGlobalParam::g_TokenInfo. The
 * result has to be checked before the output arguments are used, since a failure may leave them
 * unchanged or partly set.
 */
#include "jsonparse.h"

#include "httpclient.h"
#include "shelllog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QUrlQuery>

#include <cmath>
#include <limits>

namespace {

// Replies may hold personal data: the log gets their size, never their text.
void logUnreadable(const char *func, const QByteArray &input)
{
    MF_LOG(5, func, "reply not readable or failed, %d bytes", int(input.size()));
}

bool readDocument(const QByteArray &input, QJsonDocument *doc)
{
    QJsonParseError error;
    *doc = QJsonDocument::fromJson(input, &error);
    // An empty input is a parse error too and gives false. The document is overwritten in either
    // case.
    return error.error == QJsonParseError::NoError && !doc->isNull();
}

// The top-level object; an array gives an empty object.
bool readObject(const QByteArray &input, QJsonObject *object)
{
    QJsonDocument doc;
    if (!readDocument(input, &doc))
        return false;
    *object = doc.object();
    // A top-level array counts as read. Callers that check the code still refuse it, as an empty
    // object has none; callers for which the difference matters read the document themselves and
    // ask isObject().
    return true;
}

QString text(const QJsonValue &value)
{
    // No conversion takes place: the number 5 gives an empty string, not "5".
    return value.isString() ? value.toString() : QString();
}

// A JSON number that is whole and fits in 32 bits.
bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    // The range is tested on the double, before the cast in integer(), because converting a double
    // outside the range of int is undefined. So 3.0 passes, while 3.5 and 2147483648 do not.
    const double number = value.toDouble();
    return number == std::floor(number) && number >= std::numeric_limits<int>::min()
        && number <= std::numeric_limits<int>::max();
}

// Anything else reads as 0.
int integer(const QJsonValue &value)
{
    // A missing value, the text "5" and a real 0 all come out as 0. Callers that have to tell them
    // apart ask isInteger() first.
    return isInteger(value) ? int(value.toDouble()) : 0;
}

bool succeeded(const QJsonObject &object)
{
    // The code has to be the text "200"; a JSON number 200 reads as an empty string and counts as
    // a failure.
    return text(object.value(QLatin1String("code"))) == QLatin1String("200");
}

// Sets the field from the key unless the value is a JSON null.
void setUnlessNull(const QJsonObject &object, const char *key, QString *field)
{
    // A missing key is "undefined" and not null in Qt, so it does set the field. {"appKey":null}
    // keeps the old text, while {} or a number in its place empties it.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isNull())
        *field = text(value);
}

// Shared by the three password-reset replies. Code and msg are filled for a refusal as well, so
// the caller can show the service's reason; an unreadable reply leaves both as they were.
bool parseCodeMsg(const QByteArray &reply, QString &code, QString &msg, const char *func)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable(func, reply);
        return false;
    }
    code = text(object.value(QLatin1String("code")));
    msg = text(object.value(QLatin1String("msg")));
    return code == QLatin1String("200");
}

} // namespace

// Fills the record from a token reply and then passes the new tokens to the client. As it uses
// CHttpClient::getInstance(), it has to be called on the GUI thread. On a refusal the record's
// code and msg are already replaced, while its token fields keep their former values.
bool CJsonParse::ParseTokenInfo(QByteArray reply, TokenInfo &record)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable("CJsonParse::ParseTokenInfo", reply);
        return false;
    }
    record.code = text(object.value(QLatin1String("code")));
    record.msg = text(object.value(QLatin1String("msg")));
    if (record.code != QLatin1String("200")) {
        MF_LOG(4, "CJsonParse::ParseTokenInfo", "token refused, code %s", record.code.toUtf8().constData());
        return false;
    }
    // If "data" is missing or not an object, this is an empty object, and the token check below
    // refuses the reply before a token field is touched.
    const QJsonObject data = object.value(QLatin1String("data")).toObject();
    // A success without a token would leave the session without one.
    if (text(data.value(QLatin1String("token"))).isEmpty()) {
        MF_LOG(5, "CJsonParse::ParseTokenInfo", "token reply without a token, tokens kept");
        return false;
    }
    record.accountType = integer(data.value(QLatin1String("accountType")));
    record.userType = integer(data.value(QLatin1String("userType")));
    record.strToken = text(data.value(QLatin1String("token")));
    record.token_type = text(data.value(QLatin1String("token_type")));
    record.refreshToken = text(data.value(QLatin1String("refreshToken")));
    record.expiresDate = text(data.value(QLatin1String("expiresDate")));
    record.scope = text(data.value(QLatin1String("scope")));
    record.expireTime = text(data.value(QLatin1String("expireTime")));
    record.tavloEnv = text(data.value(QLatin1String("tavloEnv")));
    record.certStatus = integer(data.value(QLatin1String("certStatus")));
    record.companyId = integer(data.value(QLatin1String("companyId")));
    record.corpId = text(data.value(QLatin1String("corpId")));
    record.id = integer(data.value(QLatin1String("id")));
    // These fields and the two secrets below survive a JSON null; the ones above are overwritten
    // in any case, with an empty text or 0 if need be.
    setUnlessNull(data, "appKey", &record.appKey);
    setUnlessNull(data, "trustAccessToken", &record.trustAccessToken);
    {
        // The lock covers the two secrets, not the whole record. It is released before SetTokens
        // takes the client's own lock, so this method does not hold both at once.
        QMutexLocker locker(CGlobalParam::tokenSecretsLock());
        setUnlessNull(data, "accessToken", &record.accessToken);
        setUnlessNull(data, "secretKey", &record.secretKey);
    }
    // SetTokens skips an empty value: a reply without a refresh token leaves the client's former
    // one in use, although the record's field is now empty.
    CHttpClient::getInstance()->SetTokens(record.strToken, record.refreshToken);
    return true;
}

bool CJsonParse::ParseTrustToken(QByteArray reply, TokenInfo &record)
{
    QJsonObject object;
    if (!readObject(reply, &object) || !succeeded(object)) {
        logUnreadable("CJsonParse::ParseTrustToken", reply);
        return false;
    }
    // The reply calls it accessToken, but it belongs in trustAccessToken; the record's own
    // accessToken is another value and stays as it is. A success without the member empties the
    // field.
    record.trustAccessToken =
        text(object.value(QLatin1String("data")).toObject().value(QLatin1String("accessToken")));
    return true;
}

// Reads a message pushed during a sign-in and, when it carries tokens, copies them into the global
// record. True does not prove that tokens came: it is also returned for status 1 or 3 and for a
// message without tokenObj. code and msg are set for a refusal, status for a success.
bool CJsonParse::ParseWebSocketRecvMsg(QString message, QString &code, QString &msg, int &status, int &msgType)
{
    QJsonObject outer;
    if (!readObject(message.toUtf8(), &outer)) {
        logUnreadable("CJsonParse::ParseWebSocketRecvMsg", message.toUtf8());
        return false;
    }
    msgType = integer(outer.value(QLatin1String("msgType")));
    QJsonObject body;
    // The body is JSON packed into a string and needs a second parse, as in
    // {"msgType":1,"body":"{\"code\":\"200\",\"status\":2}"}. A body sent as a plain object reads
    // as an empty text and is refused.
    const QByteArray bodyText = text(outer.value(QLatin1String("body"))).toUtf8();
    if (!readObject(bodyText, &body)) {
        logUnreadable("CJsonParse::ParseWebSocketRecvMsg", bodyText);
        return false;
    }
    if (!succeeded(body)) {
        code = text(body.value(QLatin1String("code")));
        msg = text(body.value(QLatin1String("msg")));
        return false;
    }
    status = integer(body.value(QLatin1String("status")));
    // With these two states the method ends before it looks at tokenObj, so the global record
    // stays unchanged even if tokens were sent along.
    if (status == 1 || status == 3)
        return true;
    const QJsonObject tokens = body.value(QLatin1String("tokenObj")).toObject();
    if (tokens.isEmpty())
        return true;
    // Checked before the first field is written, so that a message without a token cannot leave
    // the global record half replaced.
    if (text(tokens.value(QLatin1String("token"))).isEmpty()) {
        MF_LOG(5, "CJsonParse::ParseWebSocketRecvMsg", "confirmation without a token, tokens kept");
        return false;
    }
    TokenInfo &info = CGlobalParam::g_TokenInfo;
    // The counterpart of setUnlessNull for numbers: null keeps the old value, a missing key sets
    // 0.
    const auto setInt = [&tokens](const char *key, int *field) {
        const QJsonValue value = tokens.value(QLatin1String(key));
        if (!value.isNull())
            *field = integer(value);
    };
    // Unlike ParseTokenInfo, this fills the global record alone. CHttpClient goes on with its own
    // tokens until SetTokens is called.
    setUnlessNull(tokens, "trustAccessToken", &info.trustAccessToken);
    setInt("accountType", &info.accountType);
    setUnlessNull(tokens, "appKey", &info.appKey);
    setInt("certStatus", &info.certStatus);
    setInt("companyId", &info.companyId);
    setUnlessNull(tokens, "corpId", &info.corpId);
    setUnlessNull(tokens, "tavloEnv", &info.tavloEnv);
    setUnlessNull(tokens, "refreshToken", &info.refreshToken);
    setUnlessNull(tokens, "token", &info.strToken);
    setInt("userType", &info.userType);
    setInt("id", &info.id);
    {
        // Taken just for these two fields, as in ParseTokenInfo; code that reads them on another
        // thread has to hold the same lock.
        QMutexLocker locker(CGlobalParam::tokenSecretsLock());
        setUnlessNull(tokens, "accessToken", &info.accessToken);
        setUnlessNull(tokens, "secretKey", &info.secretKey);
    }
    return true;
}

bool CJsonParse::ParseUserInfo(QByteArray reply, UserInfo &record, QString &msg)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable("CJsonParse::ParseUserInfo", reply);
        return false;
    }
    // Read before the code is checked, so a refusal still gives the caller its message while the
    // record stays untouched.
    msg = text(object.value(QLatin1String("msg")));
    if (!succeeded(object)) {
        logUnreadable("CJsonParse::ParseUserInfo", reply);
        return false;
    }
    const QJsonObject data = object.value(QLatin1String("data")).toObject();
    // Both helpers read from data, and the assignments below do not look at former values: a
    // member missing from the reply resets its field to 0 or an empty text.
    const auto num = [&data](const char *key) { return integer(data.value(QLatin1String(key))); };
    const auto str = [&data](const char *key) { return text(data.value(QLatin1String(key))); };
    record.id = num("id");
    record.userType = num("userType");
    record.sysOrgId = num("sysOrgId");
    record.status = num("status");
    record.saasUserId = num("saasUserId");
    record.isFirst = num("isFirst");
    record.childAccountNum = num("childAccountNum");
    record.certStatus = num("certStatus");
    record.lastAuditStatus = num("lastAuditStatus");
    record.lastAuditId = num("lastAuditId");
    record.accountType = num("accountType");
    record.liveMealType = num("liveMealType");
    record.rtmpUnit = num("rtmpUnit");
    record.vtduUnit = num("vtduUnit");
    record.deviceNum = num("deviceNum");
    record.memberType = num("memberType");
    // A number other than 0 counts as true; a JSON true is no number and gives false.
    record.cleanCache = num("cleanCache") != 0;
    record.loginName = str("loginName");
    record.mobile = str("mobile");
    record.userName = str("userName");
    record.nickName = str("nickName");
    record.headPortraitUrl = str("headPortraitUrl");
    record.businessEntity = str("businessEntity");
    record.logoUrl = str("logoUrl");
    record.personUrl = str("personUrl");
    return true;
}

bool CJsonParse::ParseMonitorPermittion(QByteArray reply, QMap<int, QString> &permissions)
{
    QJsonObject object;
    if (!readObject(reply, &object) || !succeeded(object)) {
        logUnreadable("CJsonParse::ParseMonitorPermittion", reply);
        return false;
    }
    // Cleared after the reply has been accepted, so a failed request leaves the former permissions
    // in force. An accepted reply without a "data" array leaves the map empty.
    permissions.clear();
    for (const QJsonValue &item : object.value(QLatin1String("data")).toArray()) {
        // An entry without a permission number grants nothing.
        const QJsonObject entry = item.toObject();
        const QJsonValue permission = entry.value(QLatin1String("permission"));
        // integer() alone would turn a missing number into 0 and so grant permission 0.
        if (!isInteger(permission))
            continue;
        // If a number occurs twice, the name of the later entry replaces the earlier one.
        permissions.insert(integer(permission), text(entry.value(QLatin1String("name"))));
    }
    return true;
}

bool CJsonParse::ParseHttp401Result(QByteArray reply, int &code, QString &msg)
{
    QJsonObject object;
    if (!readObject(reply, &object))
        return false;
    // Read as a JSON number here, unlike the text "200" of the other replies; a code sent as text
    // gives 0. The result tells just that the reply was readable, and the caller has to judge the
    // code.
    code = integer(object.value(QLatin1String("code")));
    msg = text(object.value(QLatin1String("msg")));
    return true;
}

// True means that the reply could be read, not that the sign-in succeeded; handleChainReply
// decides that by retcode, which has to be a JSON text.
bool CJsonParse::ParseOpenAuthLoginResult(QByteArray reply, QString &retcode, QString &code, QString &phone)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable("CJsonParse::ParseOpenAuthLoginResult", reply);
        return false;
    }
    retcode = text(object.value(QLatin1String("retcode")));
    phone = text(object.value(QLatin1String("phone")));
    const QString redirect = text(object.value(QLatin1String("redirectUrl")));
    // Takes what stands between the first '=' and the next '&', without looking at the parameter's
    // name, so the code has to be the first parameter. "default?code=ab12&state=123" has its '='
    // at 12, which leaves "ab12&state=123"; the '&' at 4 then cuts it to "ab12". Without a
    // redirect address the code is empty.
    const int eq = redirect.indexOf(QLatin1Char('='));
    const QString after = eq < 0 ? redirect : redirect.mid(eq + 1);
    const int amp = after.indexOf(QLatin1Char('&'));
    code = amp < 0 ? after : after.left(amp);
    return true;
}

bool CJsonParse::ParseOpenCountChkResult(QByteArray reply, bool &registered)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable("CJsonParse::ParseOpenCountChkResult", reply);
        return false;
    }
    const QJsonValue value = object.value(QLatin1String("registered"));
    // A non-empty text in this place is treated as an error answer, so the sign-in chain reports a
    // service error instead of an unregistered account.
    if (value.isString() && !value.toString().isEmpty()) {
        logUnreadable("CJsonParse::ParseOpenCountChkResult", reply);
        return false;
    }
    // Nothing but a JSON true means registered. A missing member, null, an empty text or the
    // number 1 means not registered, and the parse still succeeds.
    registered = value.isBool() && value.toBool();
    return true;
}

bool CJsonParse::ParseChkSubCountResult(QByteArray reply, bool &isSubAccount, QString &msg)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable("CJsonParse::ParseChkSubCountResult", reply);
        return false;
    }
    // Set before the check because handleChainReply shows this text when the service refuses.
    msg = text(object.value(QLatin1String("msg")));
    if (!succeeded(object))
        return false;
    const QJsonValue sub = object.value(QLatin1String("data")).toObject().value(QLatin1String("saasSubAccount"));
    // The flag has to be the number 1. The text "1", another number or a missing member all mean
    // an ordinary account, not a failure.
    isSubAccount = isInteger(sub) && integer(sub) == 1;
    return true;
}

bool CJsonParse::ParseSignAddResult(QByteArray reply, QString &msg, int &retcode)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable("CJsonParse::ParseSignAddResult", reply);
        return false;
    }
    msg = text(object.value(QLatin1String("msg")));
    const QJsonValue value = object.value(QLatin1String("retcode"));
    // A JSON number here, while ParseOpenAuthLoginResult reads its retcode as text. A missing one
    // also becomes 0, which is why the return below tests the type as well as the value.
    retcode = integer(value);
    // A reply that says nothing about the binding is no success.
    return isInteger(value) && retcode == 0;
}

QString CJsonParse::ParseWebConfigResult(QByteArray reply)
{
    QJsonObject object;
    if (!readObject(reply, &object) || !succeeded(object)) {
        logUnreadable("CJsonParse::ParseWebConfigResult", reply);
        return QString();
    }
    QJsonObject data;
    // "data" is itself JSON packed into a string and is parsed a second time. If it is sent as an
    // object, text() gives an empty string, the parse fails and the result is empty.
    if (!readObject(text(object.value(QLatin1String("data"))).toUtf8(), &data))
        return QString();
    return text(data.value(QLatin1String("web_downloadpage_url")));
}

QString CJsonParse::ParseQRCodeResult(QByteArray reply)
{
    QJsonDocument doc;
    // The stricter form of reading: a top-level array is refused outright. Each failure here ends
    // in an empty string without a log line, so the caller has to test for empty.
    if (!readDocument(reply, &doc) || !doc.isObject())
        return QString();
    const QJsonObject object = doc.object();
    const QJsonValue code = object.value(QLatin1String("code"));
    const QJsonValue data = object.value(QLatin1String("data"));
    if (!code.isString() || code.toString() != QLatin1String("200") || !data.isObject())
        return QString();
    const QJsonValue loginCode = data.toObject().value(QLatin1String("loginCode"));
    return loginCode.isString() ? loginCode.toString() : QString();
}

bool CJsonParse::ParseResetPaswdSmsResult(QByteArray reply, QString &code, QString &msg)
{
    // The three reset replies share one form; the wrappers differ in the name under which a
    // failure is logged.
    return parseCodeMsg(reply, code, msg, "CJsonParse::ParseResetPaswdSmsResult");
}

bool CJsonParse::ParseChkResetPaswdSmsResult(QByteArray reply, QString &code, QString &msg)
{
    return parseCodeMsg(reply, code, msg, "CJsonParse::ParseChkResetPaswdSmsResult");
}

bool CJsonParse::ParseResetPaswdSubmitResult(QByteArray reply, QString &code, QString &msg)
{
    return parseCodeMsg(reply, code, msg, "CJsonParse::ParseResetPaswdSubmitResult");
}

bool CJsonParse::ParseCorpList(QByteArray reply, QMap<int, CorpInfo> &corps)
{
    // Emptied before the reply is read, so a failure leaves no corporations, unlike
    // ParseMonitorPermittion, which keeps the former entries.
    corps.clear();
    QJsonObject object;
    if (!readObject(reply, &object) || !succeeded(object)) {
        MF_LOG(5, "CJsonParse::ParseCorpList", "Parse CorpList Err, %d bytes", int(reply.size()));
        return false;
    }
    for (const QJsonValue &item : object.value(QLatin1String("data")).toArray()) {
        const QJsonObject entry = item.toObject();
        CorpInfo corp;
        corp.companyId = integer(entry.value(QLatin1String("companyId")));
        corp.isDefaultEnv = integer(entry.value(QLatin1String("isDefaultEnv")));
        corp.corpId = text(entry.value(QLatin1String("corpId")));
        corp.businessEntity = text(entry.value(QLatin1String("businessEntity")));
        corp.phone = text(entry.value(QLatin1String("phone")));
        corp.auditStatus = integer(entry.value(QLatin1String("auditStatus")));
        corp.userType = integer(entry.value(QLatin1String("userType")));
        corp.logoUrl = text(entry.value(QLatin1String("logoUrl")));
        // The map is ordered by companyId and not as the reply lists them. An entry repeating an
        // id replaces the earlier one, and entries without a usable id share the key 0.
        corps.insert(corp.companyId, corp);
    }
    MF_LOG(3, "CJsonParse::ParseCorpList", "Parse CorpList Success");
    return true;
}

bool CJsonParse::ParseAppList(QByteArray reply, QList<AppInfo> &apps, int &code)
{
    apps.clear();
    // The caller gets 0 for a failure or 200 for a success; the service's own code for a refusal
    // is not passed on.
    code = 0;
    QJsonObject object;
    if (!readObject(reply, &object) || !succeeded(object)) {
        logUnreadable("CJsonParse::ParseAppList", reply);
        return false;
    }
    code = 200;
    for (const QJsonValue &category : object.value(QLatin1String("data")).toArray()) {
        // Flattens the two levels, categories and their applications, into one list in the order
        // of the reply. The category's id and name come from the application's entry, not from the
        // category around it, and a category without the list adds nothing.
        for (const QJsonValue &item : category.toObject().value(QLatin1String("appDataList")).toArray()) {
            const QJsonObject entry = item.toObject();
            const auto num = [&entry](const char *key) { return integer(entry.value(QLatin1String(key))); };
            const auto str = [&entry](const char *key) { return text(entry.value(QLatin1String(key))); };
            AppInfo app;
            app.categoryId = num("categoryId");
            app.categoryName = str("categoryName");
            app.appId = num("appId");
            app.appName = str("appName");
            app.agentId = str("agentId");
            app.appKey = str("appKey");
            app.appLogo = str("appLogo");
            app.appType = num("appType");
            app.devType = num("devType");
            app.routeUrl = str("routeUrl");
            app.msgCount = num("msgCount");
            app.mainProcessName = str("mainProcessName");
            app.ver = str("ver");
            app.appBrief = str("appBrief");
            app.supportClientType = str("supportClientType");
            app.downLoadUrl = str("downLoadUrl");
            apps.append(app);
        }
    }
    return true;
}

bool CJsonParse::ParseBannerList(QByteArray reply, QVector<BannerInfo> &banners)
{
    QJsonObject object;
    if (!readObject(reply, &object) || !succeeded(object)) {
        MF_LOG(5, "CJsonParse::ParseBannerList", "Parse BannerList Err, %d bytes", int(reply.size()));
        return false;
    }
    // Emptied after the check, so the banners already held stay when a reload fails. The new ones
    // keep the order of the reply.
    banners.clear();
    for (const QJsonValue &item : object.value(QLatin1String("data")).toArray()) {
        const QJsonObject entry = item.toObject();
        BannerInfo banner;
        banner.id = integer(entry.value(QLatin1String("id")));
        banner.bannerName = text(entry.value(QLatin1String("bannerName")));
        banner.bannerBrief = text(entry.value(QLatin1String("bannerBrief")));
        banner.logoUrl = text(entry.value(QLatin1String("logoUrl")));
        banner.redirectUrl = text(entry.value(QLatin1String("redirectUrl")));
        banners.append(banner);
    }
    return true;
}

bool CJsonParse::ParseAuthCodeResult(QByteArray reply, QString &authCode, QString &msg)
{
    // An empty, unreadable or refused reply leaves authCode as it was; msg is replaced as soon as
    // the reply can be read, so that a refusal brings its reason.
    if (reply.isEmpty())
        return false;
    QJsonObject object;
    if (!readObject(reply, &object))
        return false;
    msg = text(object.value(QLatin1String("msg")));
    if (!succeeded(object))
        return false;
    // A success reply without the member gives an empty code and still returns true, so the caller
    // has to test the code as well.
    authCode = text(object.value(QLatin1String("data")).toObject().value(QLatin1String("code")));
    return true;
}

bool CJsonParse::ParseVerInfo(QByteArray reply, QVector<versionInfo> &patchList, QVector<versionInfo> &fullList)
{
    // Both lists are emptied first, so a failure cannot leave versions of an earlier query behind.
    patchList.clear();
    fullList.clear();
    QJsonDocument doc;
    if (!readDocument(reply, &doc) || !doc.isObject()) {
        logUnreadable("CJsonParse::ParseVerInfo", reply);
        return false;
    }
    const QJsonObject object = doc.object();
    const QString code = text(object.value(QLatin1String("code")));
    // Counts as a success with both lists empty; the caller sees a valid answer that offers no
    // version.
    if (code == QLatin1String("92000"))
        return true;
    const QJsonValue data = object.value(QLatin1String("data"));
    if (code != QLatin1String("200") || !data.isArray()) {
        logUnreadable("CJsonParse::ParseVerInfo", reply);
        return false;
    }
    for (const QJsonValue &item : data.toArray()) {
        // Skipped because toObject() would make an empty object of it, whose missing isFullPackage
        // reads as 0 and would add a blank patch.
        if (!item.isObject())
            continue;
        const QJsonObject entry = item.toObject();
        versionInfo version;
        version.strVerCode = text(entry.value(QLatin1String("ver")));
        version.strPackageUrl = text(entry.value(QLatin1String("packageUrl")));
        version.strUpContent = text(entry.value(QLatin1String("updateContent")));
        version.nForceUpd = integer(entry.value(QLatin1String("isForceUpdate")));
        version.nFileSize = integer(entry.value(QLatin1String("fileSize")));
        version.nVerType = integer(entry.value(QLatin1String("isFullPackage")));
        version.nAppId = integer(entry.value(QLatin1String("appId")));
        // 0 goes to the patches and 1 to the full packages; another number is dropped. An entry
        // without the flag also reads as 0 and so counts as a patch.
        if (version.nVerType == 0)
            patchList.append(version);
        else if (version.nVerType == 1)
            fullList.append(version);
    }
    return true;
}

bool CJsonParse::ParsePushUrlInfo(QByteArray reply, QString &ip, int &port)
{
    QJsonObject object;
    if (!readObject(reply, &object)) {
        logUnreadable("CJsonParse::ParsePushUrlInfo", reply);
        return false;
    }
    // This reply is read without a code check: address and port stand at its top level, and being
    // present is what makes it valid. Both arguments are overwritten even when the result is
    // false.
    ip = text(object.value(QLatin1String("ip")));
    port = integer(object.value(QLatin1String("port")));
    return !ip.isEmpty() && port > 0;
}

bool CJsonParse::ParseAlarmMsg(QString message, AlarmInfo &record)
{
    QJsonDocument doc;
    if (!readDocument(message.toUtf8(), &doc) || !doc.isObject()) {
        MF_LOG(5, "CJsonParse::ParseAlarmMsg", "Parse AlarmMsg Err, %d bytes", int(message.size()));
        return false;
    }
    const QJsonObject object = doc.object();
    const QJsonValue id = object.value(QLatin1String("id"));
    // The id may come as a number or as text. It does not go through integer(), which gives 0
    // beyond 32 bits: 12345678901 is printed as "12345678901" and then read as a 64-bit number. A
    // double is exact up to 9007199254740992, so larger ids keep all their digits only as text.
    const QString idText = id.isDouble() ? QString::number(id.toDouble(), 'f', 0) : text(id);
    bool ok = false;
    // Text that is not a whole decimal number leaves the id at 0, and the alarm is still accepted.
    record.id = idText.toLongLong(&ok, 10);
    if (!ok)
        record.id = 0;
    record.saasUserId = integer(object.value(QLatin1String("saasUserId")));
    record.userId = integer(object.value(QLatin1String("userId")));
    record.alarmType = text(object.value(QLatin1String("alarmType")));
    record.picUrl = text(object.value(QLatin1String("picUrl")));
    // Milliseconds since the epoch exceed 32 bits, hence the double and not integer(). The text is
    // in local time; a missing time reads as 0 and shows the epoch itself.
    const qint64 ms = qint64(object.value(QLatin1String("alarmTime")).toDouble());
    record.alarmTime = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The flag is an item of the address's query, the first one included.
    record.isEncrypted = false;
    // The address is split at its first '?', so that the first parameter is found under its bare
    // name. Without a '?' the whole text is read as a query.
    const int query = record.picUrl.indexOf(QLatin1Char('?'));
    const QUrlQuery items(query < 0 ? record.picUrl : record.picUrl.mid(query + 1));
    // The first item with the value 1 or 0 decides, and other values are passed over:
    // "p.jpg?isEncrypted=5&isEncrypted=1" gives true, "p.jpg?isEncrypted=0&isEncrypted=1" gives
    // false.
    for (const auto &item : items.queryItems(QUrl::FullyEncoded)) {
        if (item.first != QLatin1String("isEncrypted"))
            continue;
        if (item.second == QLatin1String("1")) {
            record.isEncrypted = true;
            break;
        }
        if (item.second == QLatin1String("0"))
            break;
    }
    record.deviceSerial = text(object.value(QLatin1String("deviceSerial")));
    record.deviceName = text(object.value(QLatin1String("deviceName")));
    record.channelNo = integer(object.value(QLatin1String("channelNo")));
    record.strValidateCode = text(object.value(QLatin1String("ipcValidateCode")));
    record.companyId = integer(object.value(QLatin1String("companyId")));
    return true;
}

bool CJsonParse::ParsePushedMsg(QString message, PushedMsgInfo &record)
{
    QJsonObject object;
    if (!readObject(message.toUtf8(), &object)) {
        MF_LOG(5, "CJsonParse::ParsePushedMsg", "Parse PushedMsg Err, %d bytes", int(message.size()));
        return false;
    }
    // A pushed message has no code to check, so readable JSON is enough for success. Missing
    // members come out as 0 or an empty text, and the caller has to decide whether there is
    // anything to show.
    record.companyId = integer(object.value(QLatin1String("companyId")));
    record.pushContent = text(object.value(QLatin1String("pushContent")));
    record.pushTitle = text(object.value(QLatin1String("pushTitle")));
    return true;
}
