/*
 * Posts the host's requests through one network manager and routes the answers by a label stored
 * in each request. The platform calls build a JSON body and go through PostPlatform and Send;
 * serviceRequestFinished reads the label, deals with a 401 and passes the body to a handler or a
 * signal. The refresh timer's id doubles as the pending flag shared by RefreshToken and the
 * dispatcher, and the time of the last refresh limits how soon a 401 may start another. A
 * statistic that is waited for bypasses the manager and is answered in place.
 */
#include "httpclient.h"

#include "alarmmsgparser.h"
#include "boardmark.h"
#include "crashhandler.h"
#include "hostconstants.h"
#include "hostglobals.h"
#include "jsonparse.h"
#include "syncpost.h"
#include "sysinfo.h"
#include "writablepaths.h"
#include "xlogr.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <json/value.h>
#include <json/writer.h>

namespace {

const char kDcLogModule[] = "GlobalApplication";

// These labels travel in the request's User attribute and are compared again in
// serviceRequestFinished, so a new request needs both a label here and a branch there; a
// successful reply with an unmatched label is just deleted.
const char kRefreshToken[] = "RefreshToken";
const char kGetMsgFreeStatus[] = "GetMsgFreeStatus";
const char kSetMsgFreeStatus[] = "SetMsgFreeStatus";
const char kGetUserPermission[] = "GetUserPermission";
const char kGetNotReadMsg[] = "GetNotReadMsg";
const char kDcLogPost[] = "DcLogPost";
// Not a dispatcher label but a record type: PostDcLog compares its kind with it and then also
// appends the record to a local file.
const char kDmpInfo[] = "saas_pcclient_dmpInfo";

const char kDefaultStatisticsUrl[] = "https://tj.qvtavlo.com/statistics.do";
const char kDefaultSystemName[] = "qvtavlo_pc_monitor";

// A refresh or another 401 within this time after the last refresh is dropped.
const qint64 kRefreshWindowMs = 60000;

QByteArray Compact(const Json::Value& body)
{
    // An empty indentation makes JsonCpp write the body on one line, without padding.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(builder, body));
}

QByteArray Utf8(const QString& s)
{
    return s.toUtf8();
}

} // namespace

// The object belongs to the thread that makes the first call, so that must be the GUI thread: its
// timers, its replies and the thread check in HttpUpLoadDcLog all go by it.
CHttpClient* CHttpClient::getInstance()
{
    static CHttpClient* s_pInstance = new CHttpClient;
    return s_pInstance;
}

CHttpClient::CHttpClient()
    : m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_dtLastRefresh = NowMs();
    connect(&m_netManager, &QNetworkAccessManager::finished, this, &CHttpClient::serviceRequestFinished);

    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    const QString caFile = settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
    // A CA file that yields no certificate is only logged; construction goes on, and requests
    // still take their TLS configuration from m_transport.
    if (!caFile.isEmpty() && !m_transport.setExtraCaFile(caFile))
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,no certificate in the CA file %s", __LINE__, "CHttpClient::CHttpClient",
                    caFile.toLocal8Bit().constData());
    m_strStatisticsUrl =
        settings.value(QStringLiteral("Host/StatisticsUrl"), QString::fromLatin1(kDefaultStatisticsUrl)).toString();
    m_strSystemName =
        settings.value(QStringLiteral("Host/StatisticsSystemName"), QString::fromLatin1(kDefaultSystemName))
            .toString();
    InitStatisticsPara();
}

// Defined here because the unique_ptr member needs the complete CSysInfo to delete it; the header
// only declares that class.
CHttpClient::~CHttpClient() = default;

void CHttpClient::InitStatisticsPara()
{
    m_pSysInfo.reset(new CSysInfo);
    // Zeroed so that the text is empty, not garbage, should the call write nothing.
    char sign[128] = {0};
    HD_GetHDSign(sign, sizeof sign);
    m_strHdSign = QString::fromLatin1(sign);
    m_strClientVersion = QString::fromStdString(GetProductVersion());
    m_strOsVersion = m_pSysInfo->GetOSVersion();
}

void CHttpClient::setClock(std::function<qint64()> nowMs)
{
    m_clock = std::move(nowMs);
    // Restarts the 60 s window on the new clock; a stamp from the old one would make the
    // difference taken in serviceRequestFinished meaningless.
    m_dtLastRefresh = NowMs();
}

void CHttpClient::setTimeOutLengths(int refreshMs, int unreadMarkMs)
{
    // Applies to timers started from now on; one that is already running keeps its length.
    m_nRefreshTimeOutMs = refreshMs;
    m_nUnreadMarkMs = unreadMarkMs;
}

void CHttpClient::SetDcLogUrl(const QString& url)
{
    m_strDcLogUrl = url;
}

void CHttpClient::SetCmDcLogUrl(const QString& commonParams)
{
    m_strCmDcLogUrl = commonParams;
}

// ---- sending ----

bool CHttpClient::Send(QNetworkRequest& request, const QByteArray& body, const QString& kind)
{
    // A refused request gets no reply and therefore no signal. For a token refresh this means that
    // the pending state lasts until its timer fires.
    if (!CTransportPolicy::isAllowed(request.url())) {
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,refused address for %s (https, or http to 127.0.0.1 only)", __LINE__,
                    "CHttpClient::Send", kind.toUtf8().constData());
        return false;
    }
    request.setSslConfiguration(m_transport.sslConfiguration());
    request.setAttribute(QNetworkRequest::User, kind);
    // The returned reply is not kept: the manager's finished signal brings it to
    // serviceRequestFinished, which has to delete it.
    m_netManager.post(request, body);
    return true;
}

void CHttpClient::PostPlatform(const QString& path, const QByteArray& body, const QString& kind,
                               bool withAuthorization)
{
    // Plain concatenation, so the path must bring its own leading "/".
    QNetworkRequest request(QUrl(g_strServerUrl + path, QUrl::TolerantMode));
    request.setRawHeader("userType", "enterprise");
    request.setRawHeader("Content-Type", "application/json");
    if (withAuthorization)
        request.setRawHeader("Authorization", "Bearer " + Utf8(g_LoginRes.strToken));
    Send(request, body, kind);
}

void CHttpClient::RefreshToken()
{
    if (m_nRefreshTimerId != -1)
        return;
    // Started before the post, so that the id marks the refresh as pending from here on and the
    // guard above stops a second one. Qt's ids for running timers are positive, which leaves -1
    // free for "none".
    m_nRefreshTimerId = startTimer(m_nRefreshTimeOutMs, Qt::CoarseTimer);
    m_dtLastRefresh = NowMs();
    xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,RefreshToken in time out:20 *1000", __LINE__, "CHttpClient::RefreshToken");
    Json::Value body(Json::objectValue);
    body["clientType"] = 4;
    body["refreshToken"] = g_LoginRes.strRefreshToken.toStdString();
    PostPlatform(QStringLiteral("/api/user/app/refresh/token"), Compact(body), QString::fromLatin1(kRefreshToken),
                 false);
}

bool CHttpClient::ifRefreshEnd()
{
    // True means still pending, whatever the name suggests.
    if (m_nRefreshTimerId == -1)
        return false;
    xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,RefreshToken un end", __LINE__, "CHttpClient::ifRefreshEnd");
    return true;
}

void CHttpClient::timerEvent(QTimerEvent* event)
{
    // Qt timers repeat until killed. Only the pending state ends here: the request is not aborted,
    // and a late reply still reaches OnRefreshReply. This is also how the state clears after a
    // refresh that ended in a network error, since that path never gets to OnRefreshReply.
    if (event->timerId() == m_nRefreshTimerId) {
        killTimer(m_nRefreshTimerId);
        m_nRefreshTimerId = -1;
        return;
    }
    QObject::timerEvent(event);
}

void CHttpClient::HttpGetMsgFreeStatus()
{
    Json::Value body(Json::objectValue);
    body["clientType"] = 4;
    PostPlatform(QStringLiteral("/api/msg/user/free/info"), Compact(body), QString::fromLatin1(kGetMsgFreeStatus),
                 true);
}

void CHttpClient::HttpSetMsgFreeStatus(int isFree)
{
    Json::Value body(Json::objectValue);
    body["clientType"] = 4;
    body["isFree"] = isFree;
    PostPlatform(QStringLiteral("/api/msg/user/free/update"), Compact(body), QString::fromLatin1(kSetMsgFreeStatus),
                 true);
}

void CHttpClient::HttpGetUserPermission()
{
    Json::Value body(Json::objectValue);
    body["appId"] = 1;
    body["clientType"] = 4;
    PostPlatform(QStringLiteral("/api/user/member/app/menu/info"), Compact(body),
                 QString::fromLatin1(kGetUserPermission), true);
}

void CHttpClient::HttpGetNotReadMsg()
{
    HTTPMSG_BODY query;
    query.pageNo = 1;
    query.pageSize = 30;
    query.isRead = 0;
    query.isEncrypt = 2;
    query.devChannel.channelNo = -1;
    // The mark follows every query, whatever becomes of its reply.
    QTimer::singleShot(m_nUnreadMarkMs, this, &CHttpClient::slot_getUnReadMsgNumTmOut);
    PostPlatform(QStringLiteral("/api/msg/list"), CAlarmMsgParser::ListBody(query), QString::fromLatin1(kGetNotReadMsg), true);
    HttpGetUserPermission();
}

void CHttpClient::slot_getUnReadMsgNumTmOut()
{
    // Receivers tell this mark from a reply by the second argument: -1 here, 0 in the dispatcher.
    // An error reply emits nothing, so this can be the only signal a query yields.
    emit sigGetUnReadMsgNum(QByteArray(), -1);
}

void CHttpClient::HttpUpLoadDcLog(const QString& content, const QString& kind, int mode)
{
    if (QThread::currentThread() != thread()) {
        // The capture copies both strings, because the caller's references may be gone by the time
        // the queued call runs on this object's thread.
        QMetaObject::invokeMethod(this, [=] { PostDcLog(content, kind, mode); }, Qt::QueuedConnection);
        return;
    }
    PostDcLog(content, kind, mode);
}

void CHttpClient::PostDcLog(const QString& content, const QString& kind, int mode)
{
    if (m_strDcLogUrl.isEmpty() || m_strCmDcLogUrl.isEmpty())
        return;

    QString body = m_strCmDcLogUrl + QLatin1Char('&') + content;
    // With common parameters "a=1" and content "b=2" the body is "a=1&b=2". A record of this kind
    // keeps that form only in mode 1; in any other mode it is "b=2" alone.
    if (kind == QLatin1String(kDmpInfo)) {
        if (mode != 1)
            body = content;
        const QString logPath = QDir::homePath() + QStringLiteral("/QvTavloClient/Dazozid/dmp.log");
        QFile log(logPath);
        // Append mode creates the file but not its folder. If opening fails, only the local copy
        // is lost; the post below still goes out.
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            log.write((QStringLiteral("SysName:") + kind + QStringLiteral(" dmpInfo:") + body + QLatin1Char('\n'))
                          .toUtf8());
        } else {
            xlogr_Print(4, HostConst::kLogModule, "<%d>\t<%s>,cannot open %s", __LINE__, "CHttpClient::HttpUpLoadDcLog",
                        logPath.toUtf8().constData());
        }
    }
    xlogr_Print(3, kDcLogModule, "<%d>\t<%s>,Buried Type:%s content:%s", __LINE__, "CHttpClient::HttpUpLoadDcLog",
                kind.toUtf8().constData(), xlogr::maskSecrets(body.toStdString()).c_str());

    QNetworkRequest request(QUrl(m_strDcLogUrl + kind));
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // A second label beside the one Send sets: the dispatcher uses it to name the record type in
    // its log lines.
    request.setAttribute(QNetworkRequest::UserMax, kind);
    if (Send(request, body.toUtf8(), QString::fromLatin1(kDcLogPost)))
        xlogr_Print(3, kDcLogModule, "<%d>\t<%s>,DcLogPost Type:%s post", __LINE__, "CHttpClient::HttpUpLoadDcLog",
                    kind.toUtf8().constData());
}

QUrl CHttpClient::AppOpenCloseUrl(int type, qint64 cost, int result, const QString& userId,
                                  const QString& userName) const
{
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("systemName"), m_strSystemName},
        {QStringLiteral("client_type"), QStringLiteral("4")},
        {QStringLiteral("hardware_code"), m_strHdSign},
        {QStringLiteral("client_version"), m_strClientVersion},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("user_name"), userName},
        {QStringLiteral("type"), QString::number(type)},
        {QStringLiteral("cost"), QString::number(cost)},
        {QStringLiteral("result"), QString::number(result)},
        {QStringLiteral("system_version"), m_strOsVersion},
        {QStringLiteral("time"), QString::number(NowMs())},
    };
    // Each value encoded on its own, so that a "&" or "=" in a name stays in its item.
    QByteArray query;
    for (const auto& item : items) {
        if (!query.isEmpty())
            query += '&';
        query += item.first.toLatin1() + '=' + QUrl::toPercentEncoding(item.second);
    }
    QUrl url(m_strStatisticsUrl);
    // Strict mode takes the escapes as built, so a user name "A&B" stays "A%26B". A query already
    // present in the configured address is replaced.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool CHttpClient::HttpUploadAppOpenCloseDcLog(int type, qint64 cost, int result, const QString& userId,
                                              const QString& userName, int waitMs)
{
    const QUrl url = AppOpenCloseUrl(type, cost, result, userId, userName);
    xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,CHttpClient URL:%s", __LINE__, "CHttpClient::HttpUploadAppOpenCloseDcLog",
                url.toEncoded().constData());
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // Without a wait the post takes the usual way through Send, and false only says that no answer
    // was waited for; the outcome appears in the log when the reply arrives.
    if (waitMs <= 0) {
        Send(request, QByteArray(), QString::fromLatin1(kDcLogPost));
        return false;
    }
    // This path does not go through Send, so the address check and the TLS configuration have to
    // be repeated here.
    if (!CTransportPolicy::isAllowed(url)) {
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,refused address for %s (https, or http to 127.0.0.1 only)", __LINE__,
                    "CHttpClient::HttpUploadAppOpenCloseDcLog", kDcLogPost);
        return false;
    }
    request.setSslConfiguration(m_transport.sslConfiguration());
    CSyncPost::Result answer;
    if (!CSyncPost::post(request, QByteArray(), waitMs, &answer)) {
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,Http Service Error API=%s_:no answer within %d ms", __LINE__,
                    "CHttpClient::HttpUploadAppOpenCloseDcLog", kDcLogPost, waitMs);
        return false;
    }
    if (answer.error != QNetworkReply::NoError) {
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,Http Service Error API=%s_:%s,ErrCode=%d,httpStatus=%s", __LINE__,
                    "CHttpClient::HttpUploadAppOpenCloseDcLog", kDcLogPost, answer.errorText.toUtf8().constData(),
                    int(answer.error), answer.httpStatus.toUtf8().constData());
        // An error reply still counts as answered, hence true; a refused address or a time-out
        // gives false.
        return true;
    }
    OnDcLogReply(QString(), answer.body);
    return true;
}

// ---- replies ----

void CHttpClient::serviceRequestFinished(QNetworkReply* reply)
{
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without any HTTP response, such as after a refused connection, the attribute is invalid and
    // the status stays empty, so it cannot pass for a 401.
    const QString status = statusAttr.isValid() ? QString::number(statusAttr.toInt()) : QString();
    const QByteArray body = reply->readAll();

    // While a refresh is pending, a 401 skips this block and is merely logged as an error below.
    // ifRefreshEnd writes a log line, so it is asked only after the status has matched.
    if (status == QLatin1String("401") && !ifRefreshEnd()) {
        const qint64 dif = NowMs() - m_dtLastRefresh;
        // With the last refresh at 0, a 401 at 45000 ms is dropped here without the error log
        // below, while one at 70000 ms goes on to the check of its body.
        if (dif < kRefreshWindowMs) {
            xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,nDif:%d return", __LINE__, "CHttpClient::serviceRequestFinished",
                        int(dif));
            reply->deleteLater();
            return;
        }
        CJsonParse parse;
        std::string msg;
        // Both branches fall through to the error handling, because Qt reports a 401 as an error
        // too. The request that failed is not sent again after the refresh.
        if (parse.IsAnotherLogin(body.toStdString(), &msg)) {
            QString text = QString::fromStdString(msg);
            if (text.isEmpty())
                text = QStringLiteral("您的账户在其他地方登录客户端");
            emit sigAnotherLogin(text);
        } else {
            RefreshToken();
        }
    }

    const QString kind = reply->request().attribute(QNetworkRequest::User).toString();
    const QString type = reply->request().attribute(QNetworkRequest::UserMax).toString();
    // Errors end here without a signal for the request, so receivers must not count on one signal
    // per call.
    if (reply->error() != QNetworkReply::NoError) {
        if (kind == QLatin1String(kDcLogPost))
            xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,Http Service Error API=%s_%s:%s,ErrCode=%d,httpStatus=%s", __LINE__,
                        "CHttpClient::serviceRequestFinished", kind.toUtf8().constData(), type.toUtf8().constData(),
                        reply->errorString().toUtf8().constData(), int(reply->error()),
                        status.toUtf8().constData());
        else
            xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,Http Service Error API=%s:%s,ErrCode=%d,httpStatus=%s", __LINE__,
                        "CHttpClient::serviceRequestFinished", kind.toUtf8().constData(),
                        reply->errorString().toUtf8().constData(), int(reply->error()),
                        status.toUtf8().constData());
        reply->deleteLater();
        return;
    }

    if (kind == QLatin1String(kRefreshToken)) {
        OnRefreshReply(body);
    } else if (kind == QLatin1String(kGetMsgFreeStatus)) {
        emit GetMsgFreeStatusSignal(QString::fromUtf8(body));
    } else if (kind == QLatin1String(kSetMsgFreeStatus)) {
        emit SetMsgFreeStatusSignal(QString::fromUtf8(body));
    } else if (kind == QLatin1String(kGetUserPermission)) {
        OnPermissionReply(body);
    } else if (kind == QLatin1String(kGetNotReadMsg)) {
        emit sigGetUnReadMsgNum(body, 0);
    } else if (kind == QLatin1String(kDcLogPost)) {
        OnDcLogReply(type, body);
    }
    reply->deleteLater();
}

void CHttpClient::OnRefreshReply(const QByteArray& text)
{
    // Ends the pending state before the text is parsed, so even an unusable reply lets the next
    // refresh start.
    if (m_nRefreshTimerId != -1) {
        killTimer(m_nRefreshTimerId);
        m_nRefreshTimerId = -1;
    }
    CJsonParse parse;
    // The parser leaves its results in g_LoginRes: the code logged on failure and the tokens
    // emitted below are read back from there.
    if (!parse.ParseRefreshTokenResult(text.toStdString())) {
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,RefreshToken failed code:%s", __LINE__, "CHttpClient::OnRefreshReply",
                    g_LoginRes.strCode.toUtf8().constData());
        return;
    }
    emit sigUpdatemToken(g_LoginRes.strToken, g_LoginRes.strRefreshToken, g_LoginRes.strAccessToken,
                         g_LoginRes.strTrustAccessToken);
    // Comes after the new tokens are in place, because PostPlatform reads the bearer token from
    // g_LoginRes at the moment of sending.
    HttpGetMsgFreeStatus();
}

void CHttpClient::OnPermissionReply(const QByteArray& text)
{
    xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,GetUserPermission  :=%s", __LINE__, "CHttpClient::serviceRequestFinished",
                text.constData());
    // Taken before parsing, which refills the map, so that receivers can compare the old count
    // with the new one. The signal goes out even when parsing fails.
    const int before = g_mapPermission.size();
    CJsonParse parse;
    if (!parse.ParsePermission(text.toStdString()))
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,Parse Permission info faild！", __LINE__,
                    "CHttpClient::serviceRequestFinished");
    emit GetUserPermissionSignal(QString::fromUtf8(text), before);
}

void CHttpClient::OnDcLogReply(const QString& type, const QByteArray& text)
{
    // Only a body of exactly "true" counts as success; anything else, an empty body included, is
    // logged as an error although the HTTP exchange worked. The type is empty for open and close
    // statistics.
    if (text == "true")
        xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,Upload Dclog Type:%s Success", __LINE__,
                    "CHttpClient::serviceRequestFinished", type.toUtf8().constData());
    else
        xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,Upload Dclog Type:%s Error:%s", __LINE__,
                    "CHttpClient::serviceRequestFinished", type.toUtf8().constData(),
                    xlogr::maskSecrets(text.toStdString()).c_str());
}
