// CHttpClient: the sign-in requests and the steps of the account sign-in chain.

#include "httpclient.h"

#include "globalparam.h"
#include "jsonparse.h"
#include "shellconstants.h"
#include "shelllog.h"

#include <boardmark.h>

#include <QCryptographicHash>
#include <QHostInfo>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

#include <cstring>

using namespace shell;

namespace {

// The key is read as Latin-1 and the default as UTF-8, so a default may hold non-ASCII text while
// a key should stay plain ASCII.
QString cfgText(const char *key, const char *defaultValue)
{
    return CGlobalParam::GetCfgValue(QLatin1String(key), QString::fromUtf8(defaultValue)).toString();
}

// The open-auth service's refusal as the sign-in window shows it.
QString retcodeText(const QString &retcode, const QString &phone)
{
    // The texts are kept as UTF-8 bytes and decoded on return. Code 1006 is left out because its
    // text comes from the reply and not from a table.
    static const struct
    {
        const char *retcode;
        const char *text;
    } kTexts[] = {
        {"1001", "账号或密码错误"},
        {"1002", "账号或密码错误"},
        {"1003", "验证码错误"},
        {"1004", "您的账户已冻结"},
        {"1005", "请输入验证码"},
        {"1007", "参数不完整"},
        {"1008", "账户无权限登录"},
        {"1025", "登录账号和开发者账号不符或无操作权限,请通过官方邮件申请权限"},
    };
    // For 1006 the caller gets the phone text of the reply instead of a message. handleChainReply
    // sends it on with the code 1006, by which a receiver can tell the two apart.
    if (retcode == QLatin1String("1006"))
        return phone;
    for (const auto &entry : kTexts) {
        if (retcode == QLatin1String(entry.retcode))
            return QString::fromUtf8(entry.text);
    }
    // A retcode outside the table gives a null string; the number still reaches the receiver
    // beside it, so 1010 arrives as an empty text with code 1010.
    return QString();
}

} // namespace

// Expects the password as typed: the form requests call this themselves, so a digest passed to
// them would be hashed a second time. An empty password also yields 32 digits.
QString CHttpClient::PasswordDigest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString CHttpClient::HardwareSign()
{
    // Zeroed first, so the result is an empty text as long as HD_GetHDSign has written nothing. A
    // failure is logged and the sign-in goes on with whatever the buffer holds.
    char buffer[128];
    std::memset(buffer, 0, sizeof buffer);
    if (HD_GetHDSign(buffer, int(sizeof buffer)) != 0)
        MF_LOG(5, "CHttpClient::HardwareSign", "Get HDSign Error");
    // Ends the text even when all 128 bytes were filled; fromUtf8 reads up to the first zero byte
    // and would otherwise run past the buffer.
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromUtf8(buffer);
}

QString CHttpClient::ComputerName()
{
    // Base64 of the UTF-8 bytes is plain ASCII, so a host name with other letters survives
    // fromLatin1. Its '+', '/' and '=' are left to FormItem's percent-encoding.
    return QString::fromLatin1(QHostInfo::localHostName().toUtf8().toBase64());
}

QByteArray CHttpClient::formBody(const QList<QPair<QString, QString>> &fields, const QString &kind) const
{
    QStringList items;
    QStringList names;
    // Names and items are gathered side by side so that the log line can be built without a value.
    // The order of the fields is kept: account "a&b" followed by code "7" gives
    // "account=a%26b&code=7".
    for (const auto &field : fields) {
        items << FormItem(field.first, field.second);
        names << field.first;
    }
    MF_LOG(3, "CHttpClient::send", "%s form fields:%s", kind.toUtf8().constData(),
           names.join(QLatin1Char(',')).toUtf8().constData());
    return items.join(QLatin1Char('&')).toUtf8();
}

QNetworkRequest CHttpClient::jsonRequest(const QString &path, const QString &kind, Auth auth) const
{
    // The path is appended as it stands, so it has to begin with a slash. The last two arguments
    // ask buildRequest for the user type and for TLS 1.2.
    return buildRequest(QUrl(m_strServUrl + path, QUrl::TolerantMode), kind, Body::Json, auth, true, true);
}

// Takes a whole address, not a path, because the sign-in form may go to another base
// (signInFormBase) than the other open-auth forms. No token is attached.
QNetworkRequest CHttpClient::formRequest(const QString &url, const QString &kind) const
{
    return buildRequest(QUrl(url, QUrl::TolerantMode), kind, Body::Form, Auth::None, false, true);
}

QString CHttpClient::signInFormBase() const
{
    const QString marker = cfgText(kCfgTestMarker, kDefaultTestMarker);
    // The test for an empty marker is needed: contains() is true for an empty text, so without it
    // each server would be taken for the test environment.
    if (!marker.isEmpty() && m_strServUrl.contains(marker))
        return cfgText(kCfgTestOpenAuthUrl, kDefaultTestOpenAuthUrl);
    return m_strOpenAuthUrl;
}

// ---- QR code and member ----

void CHttpClient::HttpGetWebConfig()
{
    const QString kind = QLatin1String(kGetWebConfig);
    // Arming the time-out comes before send, which puts the number of that time-out on the
    // request; in the other order the reply could not be matched to it. False means the kind
    // cannot start now, and the call is dropped without a signal. The other requests below open in
    // the same way.
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("clientType"), 4}};
    send(jsonRequest(QStringLiteral("/api/user/front/web/config"), kind), jsonBody(object, kind));
}

void CHttpClient::HttpGetQRCode()
{
    const QString kind = QLatin1String(kGetQRCode);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("clientType"), 4}, {QStringLiteral("mac"), m_strMac}};
    send(jsonRequest(QStringLiteral("/api/user/qrcode/login/code/get"), kind), jsonBody(object, kind));
}

void CHttpClient::HttpGetUserInfo()
{
    const QString kind = QLatin1String(kGetUserInfo);
    if (!StartTimeFunc(kind))
        return;
    // The body names no member: the token that Auth::Lower attaches tells the service whose
    // details are wanted.
    const QJsonObject object{{QStringLiteral("clientType"), 4}};
    send(jsonRequest(QStringLiteral("/api/user/member/login/info"), kind, Auth::Lower), jsonBody(object, kind));
}

// ---- account sign-in chain ----

bool CHttpClient::HttpAccountLogin(QString account, QString password, QString captcha)
{
    // All four kinds are asked because the chain moves from one to the next. Testing the first
    // alone would let a second sign-in replace the stored account and password while a later step
    // still has to send them.
    for (const char *kind : {kChkCountOwner, kOpenCountChk, kOpenAuthLogin, kGetSaasToken}) {
        if (bLoginInterfaceBusy(QLatin1String(kind))) {
            MF_LOG(4, "CHttpClient::HttpAccountLogin", "a sign-in is running (%s), refused", kind);
            return false;
        }
    }
    // The inputs may be stored after this call because handleChainReply reads them when the reply
    // to the owner check arrives, not during the send.
    HttpChkCountOwner(account);
    m_strChainAccount = account;
    m_strChainPasswd = password;
    m_strChainCaptcha = captcha;
    return true;
}

// First step of the chain. Its reply goes on with the stored chain inputs, not with this argument,
// so a direct call needs them set beforehand by HttpAccountLogin or HttpGetSignSms.
void CHttpClient::HttpChkCountOwner(QString account)
{
    const QString kind = QLatin1String(kChkCountOwner);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("clientType"), 4}, {QStringLiteral("loginName"), account}};
    send(jsonRequest(QStringLiteral("/api/user/member/account/owner"), kind), jsonBody(object, kind));
}

void CHttpClient::HttpCountOpenChk(QString account, QString type, bool bLoginChain)
{
    // The kind decides who acts on the reply: handleChainReply has a branch for kOpenCountChk and
    // none for kCountOpenChk. Separate kinds also keep a check made outside the chain from making
    // HttpAccountLogin refuse a sign-in.
    const QString kind = QLatin1String(bLoginChain ? kOpenCountChk : kCountOpenChk);
    if (!StartTimeFunc(kind))
        return;
    send(formRequest(m_strOpenAuthUrl + QStringLiteral("/openauth/chk"), kind),
         formBody({{QStringLiteral("v"), account}, {QStringLiteral("t"), type}}, kind));
}

void CHttpClient::HttpOpenAuthLogin(QString account, QString password, QString captcha)
{
    const QString kind = QLatin1String(kOpenAuthLogin);
    if (!StartTimeFunc(kind))
        return;
    // The same test as in signInFormBase, so that the client id and the address switch to the test
    // environment together. A change to one has to be made to the other.
    const QString marker = cfgText(kCfgTestMarker, kDefaultTestMarker);
    const bool testEnv = !marker.isEmpty() && m_strServUrl.contains(marker);
    const QString clientId =
        testEnv ? cfgText(kCfgTestClientId, kDefaultTestClientId) : cfgText(kCfgClientId, kDefaultClientId);
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("account"), account},
        {QStringLiteral("password"), PasswordDigest(password)},
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("from"), cfgText(kCfgFrom, kDefaultFrom)},
        {QStringLiteral("r"), QStringLiteral("123")},
        {QStringLiteral("redirect_uri"), QStringLiteral("default")},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("returnUrl"), QStringLiteral("default")},
        {QStringLiteral("scope"), QStringLiteral("basic")},
        {QStringLiteral("sign"), HardwareSign()},
        {QStringLiteral("state"), QStringLiteral("123")},
        {QStringLiteral("captcha"), captcha},
    };
    send(formRequest(signInFormBase() + QStringLiteral("/openauth/doLogin"), kind), formBody(fields, kind));
}

void CHttpClient::HttpGetTokenInfo(QString code)
{
    const QString kind = QLatin1String(kGetSaasToken);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("kq5_code"), code},
                             {QStringLiteral("clientType"), 4},
                             {QStringLiteral("isAgree"), 1},
                             {QStringLiteral("mac"), m_strMac}};
    // The code can be exchanged for a token, so its member is named to jsonBody, which masks it in
    // the log.
    send(jsonRequest(QStringLiteral("/api/user/openauth/code/login"), kind),
         jsonBody(object, kind, {QStringLiteral("kq5_code")}));
}

// Takes the chain one step further: each branch either sends the next request or ends the chain
// with one sigGetLoginResponse. The stored inputs feed the next step, since a reply does not carry
// them. The answer to kGetSaasToken has no branch here.
void CHttpClient::handleChainReply(const ReplyInfo &info)
{
    const QString &k = info.kind;
    if (k == QLatin1String(kChkCountOwner)) {
        bool subAccount = false;
        QString msg;
        // On a refusal msg holds the service's own text; for an unreadable reply it stays empty.
        if (!CJsonParse::ParseChkSubCountResult(info.body, subAccount, msg)) {
            emit sigGetLoginResponse(msg, -1);
            return;
        }
        // A sub-account has to pass the open-auth check first; other accounts go straight to the
        // sign-in form.
        m_bSubAccount = subAccount;
        if (m_bSubAccount)
            HttpCountOpenChk(m_strChainAccount, QStringLiteral("2"), true);
        else
            HttpOpenAuthLogin(m_strChainAccount, m_strChainPasswd, m_strChainCaptcha);
    } else if (k == QLatin1String(kOpenCountChk)) {
        bool registered = false;
        // Three ways out: an unreadable answer ends with code -1, a registered account goes on to
        // the form, and an unregistered one ends with the upgrade text and code 1.
        if (!CJsonParse::ParseOpenCountChkResult(info.body, registered))
            emit sigGetLoginResponse(QString::fromUtf8(kServiceErrorText), -1);
        else if (registered)
            HttpOpenAuthLogin(m_strChainAccount, m_strChainPasswd, m_strChainCaptcha);
        else
            emit sigGetLoginResponse(QString::fromUtf8(kUpgradeText), 1);
    } else if (k == QLatin1String(kOpenAuthLogin)) {
        QString retcode;
        QString code;
        QString phone;
        if (!CJsonParse::ParseOpenAuthLoginResult(info.body, retcode, code, phone)) {
            // Stopped without a signal, so that a time-out of the token step cannot report a
            // second result after the one emitted next.
            StopTimeFunc(QLatin1String(kGetSaasToken), false);
            emit sigGetLoginResponse(QString::fromUtf8(kServiceErrorText), -1);
        } else if (retcode == QLatin1String("0")) {
            HttpGetTokenInfo(code);
        } else {
            StopTimeFunc(QLatin1String(kGetSaasToken), false);
            MF_LOG(4, "CHttpClient::serviceRequestFinished", "open-auth sign-in refused, retcode %s",
                   retcode.toUtf8().constData());
            // For example, retcode "1003" arrives as the captcha text with code 1003.
            emit sigGetLoginResponse(retcodeText(retcode, phone), retcode.toInt());
        }
    }
}

// ---- captcha and terminal binding ----

void CHttpClient::HttpGetOpenAuthCaptcha(QString account)
{
    const QString kind = QLatin1String(kGetOpenAuthCaptcha);
    if (!StartTimeFunc(kind))
        return;
    // The account is encoded here because TolerantMode would leave a '&' or '#' in it as a
    // separator: "a&b" has to go out as "indexcode=a%26b".
    const QUrl url(m_strOpenAuthUrl + QStringLiteral("/openauth/captcha?indexcode=")
                       + QString::fromLatin1(QUrl::toPercentEncoding(account)),
                   QUrl::TolerantMode);
    send(buildRequest(url, kind, Body::None, Auth::None, false, true), QByteArray(), true);
}

void CHttpClient::HttpGetSignSms(QString account, QString password)
{
    const QString kind = QLatin1String(kGetSignSms);
    if (!StartTimeFunc(kind))
        return;
    send(formRequest(m_strOpenAuthUrl + QStringLiteral("/openauth/sign/sms"), kind),
         formBody({{QStringLiteral("account"), account}, {QStringLiteral("password"), PasswordDigest(password)}},
                  kind));
    // Kept for a sign-in that follows the terminal binding. The lines stand after the time-out
    // check, so a dropped call leaves the inputs alone, and the captcha of an earlier attempt is
    // cleared rather than sent again.
    m_strChainAccount = account;
    m_strChainPasswd = password;
    m_strChainCaptcha.clear();
}

void CHttpClient::HttpSignAdd(QString account, QString password, QString smsCode)
{
    const QString kind = QLatin1String(kSignAdd);
    if (!StartTimeFunc(kind))
        return;
    // The sign is built by the same HardwareSign as in HttpOpenAuthLogin, so the terminal bound
    // here is the one the sign-in form later names.
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("account"), account},
        {QStringLiteral("password"), PasswordDigest(password)},
        {QStringLiteral("sign"), HardwareSign()},
        {QStringLiteral("cname"), ComputerName()},
        {QStringLiteral("code"), smsCode},
    };
    send(formRequest(m_strOpenAuthUrl + QStringLiteral("/openauth/sign/add"), kind), formBody(fields, kind));
}

// ---- password reset ----

void CHttpClient::HttpGetResetPaswdSms(QString mobile)
{
    const QString kind = QLatin1String(kGetResetPaswdSms);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("mobile"), mobile}, {QStringLiteral("clientType"), 4}};
    send(jsonRequest(QStringLiteral("/api/user/member/reset/passwd/sms"), kind), jsonBody(object, kind));
}

void CHttpClient::HttpResetPaswdChkSms(QString mobile, QString smsCode)
{
    const QString kind = QLatin1String(kResetPaswdChkSms);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("mobile"), mobile},
                             {QStringLiteral("validateCode"), smsCode},
                             {QStringLiteral("clientType"), 4}};
    send(jsonRequest(QStringLiteral("/api/user/member/reset/passwd/sms/chk"), kind),
         jsonBody(object, kind));
}

void CHttpClient::HttpResetPaswdSubmit(QString mobile, QString password, QString smsCode)
{
    const QString kind = QLatin1String(kResetPaswdSubmit);
    if (!StartTimeFunc(kind))
        return;
    // The mobile number and the text-message code are sent again although HttpResetPaswdChkSms has
    // already sent them, so the caller has to keep both until this step.
    const QJsonObject object{{QStringLiteral("mobile"), mobile},
                             {QStringLiteral("validateCode"), smsCode},
                             {QStringLiteral("password"), password},
                             {QStringLiteral("clientType"), 4}};
    send(jsonRequest(QStringLiteral("/api/user/member/reset/passwd"), kind),
         jsonBody(object, kind));
}
