/*
 * Sends the client's HTTP requests and turns their replies, failures and time-outs into signals or
 * updates of the global records. A guarded kind goes through StartTimeFunc, which allows one
 * request of that kind at a time and gives it a number; version and auth-code requests keep timers
 * and numbers per app instead. send refuses addresses the transport policy does not allow, and
 * both such refusals and real replies reach dispatch as a ReplyInfo. dispatch drops replies whose
 * request has ended, handles HTTP 401 through the token refresh, then calls handleReply or
 * handleError. The tokens and the time of the last refresh are shared under m_tokenMutex.
 */
#include "httpclient.h"

#include "globalparam.h"
#include "jsonparse.h"
#include "sizedpicturedecoder.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "transportpolicy.h"
#include "writablepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>

#include <string>

using namespace shell;

namespace {

// The request's number (guarded, version and auth-code kinds) and the
// redirects a picture request has followed.
const QNetworkRequest::Attribute kSeqAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
// A redirect is followed with a newly built request, so the count has to travel on the request
// itself; the size below is carried along for the same reason.
const QNetworkRequest::Attribute kHopsAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 2);
// The size a picture is decoded at.
const QNetworkRequest::Attribute kSizeAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 3);
// The captcha dialog shows its picture stretched to 72 x 30.
const QSize kCaptchaSize(72, 30);
// A picture asked for without a size (logos, the portrait: shown at 60 x 60
// at most) is kept no larger than this, its shape kept.
const QSize kLogoBound(128, 128);

// Counted from 0: requests with hops 0, 1 and 2 may each be redirected once more, and a redirect
// answered to hops 3 is given up.
const int kMaxPictureRedirects = 3;
// 4194304 bytes; a longer download is aborted in requestPicture.
const qint64 kMaxPictureBytes = 4 * 1024 * 1024;
// One minute. A 401 that arrives sooner than this after the last refresh began is dropped by
// handle401.
const qint64 kRefreshQuietMs = 60000;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// For log text only; the bytes that go to the server never pass through here.
std::string masked(const QByteArray &text)
{
    return xlogr::maskSecrets(text.toStdString());
}

// Compares the status as text, as ReplyInfo holds it. An empty status, from a request that got no
// HTTP answer, is no redirect, and neither is 304.
bool isRedirect(const QString &status)
{
    return status == QLatin1String("301") || status == QLatin1String("302") || status == QLatin1String("303")
        || status == QLatin1String("307") || status == QLatin1String("308");
}

} // namespace

CHttpClient *CHttpClient::getInstance()
{
    // The object and its network manager belong to the thread that makes the first call, so that
    // thread must run an event loop: timers, replies and queued calls are delivered there. Nothing
    // here deletes the instance.
    static CHttpClient *instance = new CHttpClient;
    return instance;
}

// The addresses are read from the configuration once, here; a later change of the configuration
// does not reach this object. The clock is a replaceable function so that the refresh interval can
// be driven without waiting.
CHttpClient::CHttpClient()
    : m_pNetMgr(new QNetworkAccessManager(this))
    , m_transport(new CTransportPolicy)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Redirects come back as ordinary finished replies. That lets handleReply count them and check
    // the target address before anything is sent to it.
    m_pNetMgr->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_pNetMgr, &QNetworkAccessManager::finished, this, &CHttpClient::serviceRequestFinished);

    m_strServUrl = CGlobalParam::GetCfgValue(QLatin1String(kCfgServUrl), QLatin1String(kDefaultServUrl)).toString();
    m_strDcLogUrl = CGlobalParam::GetCfgValue(QLatin1String(kCfgDcLogUrl), QLatin1String(kDefaultDcLogUrl)).toString()
        + QStringLiteral("/statistics.do?systemName=");
    m_strOpenAuthUrl =
        CGlobalParam::GetCfgValue(QLatin1String(kCfgOpenAuthUrl), QLatin1String(kDefaultServUrl)).toString();
    // Starting from now rather than 0 puts the first minute after construction inside the quiet
    // period, so a 401 in that time starts no refresh.
    m_nLastRefreshMs = nowMs();
    m_strMac = CGlobalParam::getMacAddress();

    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    const QString caFile = settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
    // A CA file that cannot be used is only logged; the client goes on with the configuration the
    // transport policy already has.
    if (!caFile.isEmpty() && !m_transport->setExtraCaFile(caFile))
        MF_LOG(5, "CHttpClient::CHttpClient", "no certificate in the CA file %s", caFile.toLocal8Bit().constData());
}

CHttpClient::~CHttpClient() = default;

qint64 CHttpClient::nowMs() const
{
    return m_clock();
}

// The last refresh time is taken again from the new clock, because a difference between readings
// of two clocks would make the quiet period in handle401 meaningless.
void CHttpClient::setClock(std::function<qint64()> nowMs)
{
    m_clock = std::move(nowMs);
    QMutexLocker lock(&m_tokenMutex);
    m_nLastRefreshMs = m_clock();
}

// Values are in milliseconds and count for timers started afterwards; a timer already running
// keeps its length.
void CHttpClient::setTimeOutLengths(int defaultMs, int refreshMs, int versionMs)
{
    m_nTimeOutMs = defaultMs;
    m_nRefreshTimeOutMs = refreshMs;
    m_nVerTimeOutMs = versionMs;
}

// Returns false and keeps the open connections when the file is not accepted. Later requests pick
// up the new certificates because buildRequest asks the transport policy for its configuration
// every time.
bool CHttpClient::SetExtraCaFile(const QString &strPath)
{
    if (!m_transport->setExtraCaFile(strPath))
        return false;
    // Open connections keep the TLS settings they were made with.
    m_pNetMgr->clearConnectionCache();
    return true;
}

QString CHttpClient::GetServerUrl() const
{
    return m_strServUrl;
}

QString CHttpClient::GetOpenAuthUrl() const
{
    return m_strOpenAuthUrl;
}

// Stores the value as given, so an empty string clears the token; SetTokens, in contrast, leaves
// the old value in place for an empty argument.
void CHttpClient::SetToken(QString strToken)
{
    QMutexLocker lock(&m_tokenMutex);
    m_strToken = strToken;
}

void CHttpClient::SetRefreshToken(QString strRefreshToken)
{
    QMutexLocker lock(&m_tokenMutex);
    m_strRefreshToken = strRefreshToken;
}

// Both values change under one lock. A reply that carries just one of the tokens can be passed on
// as it is, since the empty one does not erase what is stored.
void CHttpClient::SetTokens(const QString &strToken, const QString &strRefreshToken)
{
    QMutexLocker lock(&m_tokenMutex);
    if (!strToken.isEmpty())
        m_strToken = strToken;
    if (!strRefreshToken.isEmpty())
        m_strRefreshToken = strRefreshToken;
}

QString CHttpClient::GetToken() const
{
    QMutexLocker lock(&m_tokenMutex);
    return m_strToken;
}

QString CHttpClient::GetRefreshToken() const
{
    QMutexLocker lock(&m_tokenMutex);
    return m_strRefreshToken;
}

void CHttpClient::SetDcLogComPara(QString strComPara)
{
    m_strDcLogComPara = strComPara;
}

QString CHttpClient::GetDcLogComPara() const
{
    return m_strDcLogComPara;
}

QString CHttpClient::GetDcLogUrl() const
{
    return m_strDcLogUrl;
}

// Encodes the value but not the key, so keys must be plain form names. A value of "a&b c" for key
// k gives "k=a%26b%20c", which keeps the ampersand from starting a new field. Percent-encoded text
// is pure ASCII, so fromLatin1 loses nothing.
QString CHttpClient::FormItem(const QString &key, const QString &value)
{
    return key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A kind that was never started counts as alive; false comes only after its timer was stopped,
// when the entry is kept with -1. bLoginInterfaceBusy differs on this point and gives false for a
// kind never started.
bool CHttpClient::isRequestAlive(QString kind) const
{
    const auto it = m_mapKindTimer.constFind(kind);
    return it == m_mapKindTimer.constEnd() || it.value() != -1;
}

// True while a refresh is still running, that is while its timer has an id, and false before the
// first one and after it has ended. dispatch relies on this sense.
bool CHttpClient::ifRefreshEnd() const
{
    return m_mapKindTimer.value(QLatin1String(kRefreshToken), -1) != -1;
}

bool CHttpClient::bLoginInterfaceBusy(QString strInterface)
{
    return m_mapKindTimer.value(strInterface, -1) != -1;
}

// The map goes from timer id to app id, so the whole map is searched for the app. Erasing returns
// the next iterator, which is why the loop advances only in the other branch. The number goes too,
// so an older reply no longer matches.
void CHttpClient::StopVerTimer(int nAppId)
{
    for (auto it = m_mapVerTimer.begin(); it != m_mapVerTimer.end();) {
        if (it.value() == nAppId) {
            killTimer(it.key());
            it = m_mapVerTimer.erase(it);
        } else {
            ++it;
        }
    }
    m_mapVerSeq.remove(nAppId);
}

// ---- time-outs ----

bool CHttpClient::StartTimeFunc(QString strInteface, int nMSecs)
{
    // A second request of a running kind is refused here, and the callers then return without
    // sending or emitting anything.
    if (m_mapKindTimer.value(strInteface, -1) != -1)
        return false;
    // -1 selects the default length. The timer repeats until it is killed, as QObject timers do,
    // so each path that ends a request must kill it.
    const int id = startTimer(nMSecs == -1 ? m_nTimeOutMs : nMSecs, Qt::CoarseTimer);
    m_mapKindTimer.insert(strInteface, id);
    // One counter numbers the guarded, version and auth-code requests alike. send copies this
    // number onto the request, so it must be stored before send is called.
    m_mapKindSeq.insert(strInteface, ++m_nNextSeq);
    return true;
}

// Ends the request of a kind and, if asked, reports the error text through the signal that
// otherwise carries the reply body. Does nothing if the kind is not running, so a request cannot
// be reported twice through here.
void CHttpClient::StopTimeFunc(QString strInteface, bool bEmit, QString strErr)
{
    const auto it = m_mapKindTimer.find(strInteface);
    if (it == m_mapKindTimer.end() || it.value() == -1)
        return;
    killTimer(it.value());
    // The entry stays with -1 instead of being erased, because isCurrentRequest lets a kind
    // without an entry pass. It is set before the signals below, so a slot may start the same kind
    // again at once.
    it.value() = -1;
    if (!bEmit)
        return;
    // Kinds without a branch below end silently. For kRefreshToken the result goes out as
    // sigUpdateToken from timerEvent or handleError. The login kinds share one signal that takes a
    // QString and the code -1, and get their own wording for a time-out.
    const QByteArray err = strErr.toLocal8Bit();
    const QString &k = strInteface;
    if (k == QLatin1String(kGetWebConfig))
        emit GetWebConfigSig(err);
    else if (k == QLatin1String(kGetQRCode))
        emit GetQRCodeSig(err);
    else if (k == QLatin1String(kGetUserInfo))
        emit GetUserInfoSig(err);
    else if (k == QLatin1String(kGetCorpList))
        emit GetCorpListSig(err);
    else if (k == QLatin1String(kGetAppList))
        emit GetAppListSig(err);
    else if (k == QLatin1String(kChangedCorp))
        emit ChangedCorpSig(err);
    else if (k == QLatin1String(kCountOpenChk))
        emit sigCountOpenCheck(err);
    else if (k == QLatin1String(kGetResetPaswdSms))
        emit sigGetResetPaswdSms(err);
    else if (k == QLatin1String(kResetPaswdChkSms))
        emit sigResetPaswdChkSmsResult(err);
    else if (k == QLatin1String(kResetPaswdSubmit))
        emit sigResetPaswdSubmitResult(err);
    else if (k == QLatin1String(kOpenAuthLogin) || k == QLatin1String(kOpenCountChk)
             || k == QLatin1String(kGetSaasToken) || k == QLatin1String(kChkCountOwner))
        emit sigGetLoginResponse(strErr == QLatin1String(kTimeoutText) ? QString::fromUtf8(kLoginTimeoutText) : strErr,
                                 -1);
    else if (k == QLatin1String(kSignAdd))
        emit sigAddSignResult(err);
}

// Looks the timer up in three maps: by kind, by version request and by auth-code request. Each
// branch returns right after emitting, because a slot may start new requests and change the map
// being walked.
void CHttpClient::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    for (auto it = m_mapKindTimer.constBegin(); it != m_mapKindTimer.constEnd(); ++it) {
        if (it.value() != id)
            continue;
        // A copy, since the entry it comes from may be moved or changed while the signals run.
        const QString kind = it.key();
        MF_LOG(4, "CHttpClient::timerEvent", "%s timed out", kind.toUtf8().constData());
        StopTimeFunc(kind, true, QLatin1String(kTimeoutText));
        // No reply exists here to carry the web key, so the one saved by HttpRefreshToken is used.
        if (kind == QLatin1String(kRefreshToken))
            emit sigUpdateToken(1, QString::fromUtf8(kNetworkErrorText), m_strRefreshKey);
        return;
    }
    const auto ver = m_mapVerTimer.find(id);
    if (ver != m_mapVerTimer.end()) {
        const int appId = ver.value();
        killTimer(id);
        m_mapVerTimer.erase(ver);
        m_mapVerSeq.remove(appId);
        // The third argument tells the outcomes apart: handleReply passes 0 and handleError passes
        // the network error number.
        emit sigGetVer(QByteArray(kVerTimeoutText), appId, 4);
        return;
    }
    for (auto it = m_mapAuthTimer.begin(); it != m_mapAuthTimer.end(); ++it) {
        if (it.value() != id)
            continue;
        const int appId = it.key();
        killTimer(id);
        // Cleared before the signal, so a slot can ask for this app's code again; HttpAuthCode
        // refuses while the stored id is above 0.
        it.value() = -1;
        // A time-out is delivered as a small JSON object with code -1 and a message, in the place
        // of the server's answer. A network failure gives an empty body instead, see handleError.
        const QJsonObject result{{QStringLiteral("code"), -1}, {QStringLiteral("msg"), QString::fromUtf8(kNetworkErrorText)}};
        emit sigRecvAuthCode(appId, QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)).toLocal8Bit());
        return;
    }
    // A timer found in none of the maps would otherwise keep firing.
    killTimer(id);
}

// ---- sending ----

QNetworkRequest CHttpClient::buildRequest(const QUrl &url, const QString &kind, Body body, Auth auth, bool userType,
                                          bool tls12) const
{
    QNetworkRequest request(url);
    if (userType)
        request.setRawHeader("userType", "enterprise");
    if (body == Body::Json)
        request.setRawHeader("Content-Type", "application/json");
    else if (body == Body::Form)
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // Upper and Lower differ only in how the header name is spelled. GetToken locks m_tokenMutex,
    // so this must not be called with a bearer header while the caller holds that mutex.
    if (auth != Auth::None)
        request.setRawHeader(auth == Auth::Upper ? "Authorization" : "authorization",
                             QByteArray("Bearer ") + utf8(GetToken()));
    QSslConfiguration ssl = m_transport->sslConfiguration();
    // TlsV1_2 pins that one protocol version; AnyProtocol leaves the choice to the handshake.
    ssl.setProtocol(tls12 ? QSsl::TlsV1_2 : QSsl::AnyProtocol);
    request.setSslConfiguration(ssl);
    // The kind stored here is what the reply is later sorted by, so a request without it would
    // match no branch of handleReply.
    request.setAttribute(QNetworkRequest::User, kind);
    return request;
}

// Returns the body unchanged for sending and logs a copy in which the values of secretKeys are
// masked. The log line as a whole then goes through the general masking too. Keys missing from the
// object are skipped, otherwise insert would show fields in the log that are not sent.
QByteArray CHttpClient::jsonBody(const QJsonObject &object, const QString &kind, const QStringList &secretKeys) const
{
    const QByteArray body = QJsonDocument(object).toJson();
    QJsonObject shown = object;
    for (const QString &key : secretKeys) {
        if (shown.contains(key))
            shown.insert(key, QString::fromStdString(xlogr::masked(shown.value(key).toString().toStdString())));
    }
    MF_LOG(3, "CHttpClient::send", "%s body:%s", kind.toUtf8().constData(),
           masked(QJsonDocument(shown).toJson(QJsonDocument::Compact)).c_str());
    return body;
}

QNetworkReply *CHttpClient::send(QNetworkRequest request, const QByteArray &body, bool get)
{
    const QString kind = request.attribute(QNetworkRequest::User).toString();
    // Gives a guarded request the number of its kind. HttpGetVersion and HttpAuthCode set their
    // own number beforehand, and that one is kept. This has to come before the address check, as
    // failLater copies the number from the request.
    if (!request.attribute(kSeqAttr).isValid() && m_mapKindTimer.value(kind, -1) != -1)
        request.setAttribute(kSeqAttr, m_mapKindSeq.value(kind));
    if (!CTransportPolicy::isAllowed(request.url())) {
        MF_LOG(5, "CHttpClient::send", "address refused for %s (https, or http to 127.0.0.1 only)",
               kind.toUtf8().constData());
        // The caller gets nullptr, but the failure still arrives through dispatch like a network
        // error, so timers are stopped and signals sent in the usual way.
        failLater(request);
        return nullptr;
    }
    return get ? m_pNetMgr->get(request) : m_pNetMgr->post(request, body);
}

void CHttpClient::failLater(const QNetworkRequest &request)
{
    ReplyInfo info;
    info.kind = request.attribute(QNetworkRequest::User).toString();
    info.userMax = request.attribute(QNetworkRequest::UserMax);
    info.seq = request.attribute(kSeqAttr).toULongLong();
    info.hops = request.attribute(kHopsAttr).toInt();
    info.pictureSize = request.attribute(kSizeAttr).toSize();
    info.url = request.url();
    info.error = QNetworkReply::ProtocolUnknownError;
    info.errorString = QStringLiteral("address refused: https, or http to 127.0.0.1 only");
    // Queued so that the caller finishes first: HttpGetVersion, for one, starts its timer after
    // send returns, and a direct call would report the failure before that timer exists. The
    // ReplyInfo is captured by value because it is a local.
    QMetaObject::invokeMethod(this, [this, info] { dispatch(info); }, Qt::QueuedConnection);
}

// Starts a token refresh unless one is running; in that case the call returns and its key is not
// kept. The key comes back as the last argument of sigUpdateToken and tells who asked.
void CHttpClient::HttpRefreshToken(QString strWebRefreshKey)
{
    if (!StartTimeFunc(QLatin1String(kRefreshToken), m_nRefreshTimeOutMs))
        return;
    m_strRefreshKey = strWebRefreshKey;
    QMutexLocker lock(&m_tokenMutex);
    // Noted when the refresh starts, not when it succeeds, so a failed refresh also opens the
    // quiet period of handle401.
    m_nLastRefreshMs = nowMs();
    const QJsonObject object{{QStringLiteral("clientType"), 4}, {QStringLiteral("refreshToken"), m_strRefreshToken}};
    QNetworkRequest request(QUrl(m_strServUrl + QStringLiteral("/api/user/app/refresh/token"), QUrl::TolerantMode));
    request.setRawHeader("userType", "enterprise");
    request.setRawHeader("Content-Type", "application/json");
    QSslConfiguration ssl = m_transport->sslConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2);
    request.setSslConfiguration(ssl);
    request.setAttribute(QNetworkRequest::User, QString::fromLatin1(kRefreshToken));
    if (!strWebRefreshKey.isEmpty())
        request.setAttribute(QNetworkRequest::UserMax, strWebRefreshKey);
    // The mutex is held until the function returns, so nothing called from here may use GetToken
    // or GetRefreshToken, which would lock it a second time. A refused address does no harm,
    // because send only queues that failure.
    send(request, jsonBody(object, QLatin1String(kRefreshToken)));
}

// The pattern of the guarded requests: StartTimeFunc first, then build and send. A call while the
// previous list request is running is ignored, even if it asks for another page.
void CHttpClient::HttpGetCorpList(int pageNo, int pageSize)
{
    const QString kind = QLatin1String(kGetCorpList);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("clientType"), 4},
                             {QStringLiteral("pageNo"), pageNo},
                             {QStringLiteral("pageSize"), pageSize},
                             {QStringLiteral("mac"), m_strMac}};
    send(buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/user/member/company/list"), QUrl::TolerantMode), kind,
                      Body::Json, Auth::Lower, true, true),
         jsonBody(object, kind));
}

void CHttpClient::HttpGetAppList()
{
    const QString kind = QLatin1String(kGetAppList);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("clientType"), 4}, {QStringLiteral("categoryId"), 0}};
    send(buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/user/company/app/list"), QUrl::TolerantMode), kind,
                      Body::Json, Auth::Lower, true, true),
         jsonBody(object, kind));
}

void CHttpClient::HttpGetPicContent(QString url, QString picName, QSize size)
{
    requestPicture(QUrl(url, QUrl::TolerantMode), picName, 0, size);
}

void CHttpClient::requestPicture(const QUrl &url, const QString &picName, int hops, const QSize &size)
{
    // Pictures are fetched without a bearer header, so the token does not go to the hosts that
    // picture addresses or redirects lead to.
    QNetworkRequest request = buildRequest(url, QLatin1String(kGetPicContent), Body::None, Auth::None, false, true);
    request.setAttribute(QNetworkRequest::UserMax, picName);
    request.setAttribute(kHopsAttr, hops);
    request.setAttribute(kSizeAttr, size);
    QNetworkReply *reply = send(request, QByteArray(), true);
    if (!reply)
        return;
    // total is -1 while the length is unknown, so the bytes received are checked as well. An abort
    // finishes the reply with an error, which handleError logs; no picture signal follows. With
    // the reply as context, the connection ends together with it.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxPictureBytes || total > kMaxPictureBytes)
            reply->abort();
    });
}

void CHttpClient::HttpChangedCorp(int companyId, QString corpId)
{
    const QString kind = QLatin1String(kChangedCorp);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("clientType"), 4},
                             {QStringLiteral("companyId"), companyId},
                             {QStringLiteral("corpId"), corpId},
                             {QStringLiteral("mac"), m_strMac}};
    send(buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/user/member/company/swith"), QUrl::TolerantMode), kind,
                      Body::Json, Auth::Lower, true, true),
         jsonBody(object, kind));
}

void CHttpClient::HttpGetVersion(QString curVer, int appId)
{
    // An empty version is answered at once, before this call returns, and no request is sent.
    if (curVer.isEmpty()) {
        emit sigGetVer(QByteArray(kEmptyVerText), appId, 2);
        return;
    }
    const QString kind = QLatin1String(kGetVer);
    const QJsonObject object{
        {QStringLiteral("clientType"), 4}, {QStringLiteral("ver"), curVer}, {QStringLiteral("appId"), appId}};
    QNetworkRequest request =
        buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/operation/ver/upgrade/pc/get"), QUrl::TolerantMode),
                     kind, Body::Json, Auth::None, true, true);
    request.setAttribute(QNetworkRequest::UserMax, appId);
    // Version requests are numbered per app, so several apps can ask at the same time. If app 5
    // asks with number 8 and again with 9, the reply to 8 does not match and leaves the timer of 9
    // running.
    const quint64 seq = ++m_nNextSeq;
    request.setAttribute(kSeqAttr, seq);
    send(request, jsonBody(object, kind));
    // Removes the timer and number of an earlier request for this app. It must come before the two
    // inserts, as it would erase the new entries too.
    StopVerTimer(appId);
    m_mapVerTimer.insert(startTimer(m_nVerTimeOutMs, Qt::CoarseTimer), appId);
    m_mapVerSeq.insert(appId, seq);
}

void CHttpClient::HttpGetPushUrl()
{
    // This request takes its token from the global record, not from m_strToken, for the form and
    // the header alike. Hence Auth::None in buildRequest and the header set by hand.
    const QString token = CGlobalParam::g_TokenInfo.strToken;
    const QString form = FormItem(QStringLiteral("macAddress"), m_strMac) + QLatin1Char('&')
        + FormItem(QStringLiteral("clientWord"), QStringLiteral("QvClient")) + QLatin1Char('&')
        + FormItem(QStringLiteral("accessToken"), token);
    QNetworkRequest request =
        buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/message/push/server/info"), QUrl::TolerantMode),
                     QLatin1String(kGetPushUrl), Body::Form, Auth::None, true, false);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + utf8(token));
    send(request, utf8(form));
}

void CHttpClient::HttpGetMonitorPermitttion()
{
    const QString kind = QLatin1String(kGetMonitorPermittion);
    if (!StartTimeFunc(kind))
        return;
    const QJsonObject object{{QStringLiteral("clientType"), 4}, {QStringLiteral("appId"), 1}};
    send(buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/user/member/app/menu/info"), QUrl::TolerantMode), kind,
                      Body::Json, Auth::Lower, true, true),
         jsonBody(object, kind));
}

void CHttpClient::HttpUpLoadDcLog(QString content, QString type, int mode)
{
    // A network manager may be used only from its own thread, so calls from other threads are
    // queued to it. The arguments are captured by value because the caller may be gone by then.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [=] { postDcLog(content, type, mode); }, Qt::QueuedConnection);
        return;
    }
    postDcLog(content, type, mode);
}

void CHttpClient::postDcLog(const QString &content, const QString &type, int mode)
{
    if (m_strDcLogUrl.isEmpty() || m_strDcLogComPara.isEmpty())
        return;
    const bool dmpInfo = type == QLatin1String(kDcDmpInfo);
    // Content of the kDcDmpInfo type with mode 0 is sent as it is; everything else gets the common
    // parameters and an ampersand in front. With mode 1 that same type is also written to the
    // local journal.
    const QString body = dmpInfo && mode == 0 ? content : m_strDcLogComPara + QLatin1Char('&') + content;
    if (dmpInfo && mode == 1)
        appendDmpJournal(QStringLiteral("SysName:") + type + QStringLiteral(" dmpInfo:") + body);
    QNetworkRequest request =
        buildRequest(QUrl(m_strDcLogUrl + QString::fromLatin1(QUrl::toPercentEncoding(type)), QUrl::TolerantMode),
                     QLatin1String(kDcLogPost), Body::Form, Auth::None, false, false);
    request.setAttribute(QNetworkRequest::UserMax, type);
    send(request, utf8(body));
}

// Adds one line to a file under the home folder. mkpath succeeds when the folder already exists.
// If the file cannot be opened this is logged and the upload goes on.
void CHttpClient::appendDmpJournal(const QString &line)
{
    const QString folder = QDir::homePath() + QStringLiteral("/QvTavloClient");
    QDir().mkpath(folder);
    QFile journal(folder + QStringLiteral("/dmp.log"));
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append)) {
        MF_LOG(5, "CHttpClient::HttpUpLoadDcLog", "cannot open %s", journal.fileName().toUtf8().constData());
        return;
    }
    journal.write(utf8(line + QLatin1Char('\n')));
}

void CHttpClient::HttpAuthCode(int appId, QString appKey, QString agentId)
{
    // One auth-code request per app: a stored timer id above 0 means one is running, while -1 or
    // no entry means the app may ask.
    if (m_mapAuthTimer.value(appId, -1) > 0) {
        MF_LOG(3, "CHttpClient::HttpAuthCode", "auth code of app %d already asked for", appId);
        return;
    }
    const QString kind = QLatin1String(kGetAuthCode);
    const quint64 seq = ++m_nNextSeq;
    // Timer and number are stored before send, under the app id that the reply brings back as text
    // in UserMax.
    m_mapAuthTimer.insert(appId, startTimer(m_nTimeOutMs, Qt::CoarseTimer));
    m_mapAuthSeq.insert(appId, seq);
    const QJsonObject object{{QStringLiteral("agentId"), agentId}, {QStringLiteral("appKey"), appKey}};
    QNetworkRequest request =
        buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/user/open-app/auth/getcode"), QUrl::TolerantMode), kind,
                     Body::Json, Auth::Upper, true, false);
    request.setAttribute(QNetworkRequest::UserMax, QString::number(appId));
    request.setAttribute(kSeqAttr, seq);
    send(request, jsonBody(object, kind));
}

// Has no timer and no guard, so calls may overlap. The answer goes into the global token record
// and no signal is sent for it.
void CHttpClient::HttpGetTrustToken()
{
    const QString kind = QLatin1String(kGetTrustToken);
    const QJsonObject object{{QStringLiteral("clientType"), 4}};
    send(buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/resource/trust/token/get"), QUrl::TolerantMode), kind,
                      Body::Json, Auth::Upper, true, false),
         jsonBody(object, kind));
}

void CHttpClient::HttpGetBannerList()
{
    const QString kind = QLatin1String(kGetBannerList);
    const QJsonObject object{{QStringLiteral("clientType"), 4}};
    send(buildRequest(QUrl(m_strServUrl + QStringLiteral("/api/user/banner/list"), QUrl::TolerantMode), kind,
                      Body::Json, Auth::Upper, true, false),
         jsonBody(object, kind));
}

// ---- replies ----

void CHttpClient::serviceRequestFinished(QNetworkReply *reply)
{
    // Everything needed later is copied out of the reply, so that dispatch treats real replies and
    // those made by failLater in the same way. The status stays empty when no HTTP answer came.
    ReplyInfo info;
    const QNetworkRequest request = reply->request();
    info.kind = request.attribute(QNetworkRequest::User).toString();
    info.userMax = request.attribute(QNetworkRequest::UserMax);
    info.seq = request.attribute(kSeqAttr).toULongLong();
    info.hops = request.attribute(kHopsAttr).toInt();
    info.pictureSize = request.attribute(kSizeAttr).toSize();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    info.status = status.isValid() ? status.toString() : QString();
    info.error = reply->error();
    info.errorString = reply->errorString();
    info.body = reply->readAll();
    info.url = reply->url();
    info.redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // The reply is still emitting its finished signal here, so it must not be deleted directly.
    reply->deleteLater();
    dispatch(info);
}

// Kinds that never used StartTimeFunc always pass. For the others the timer must be running and
// the number must match: if request 7 timed out and 9 was started, the late reply to 7 is dropped
// instead of being taken for the answer to 9.
bool CHttpClient::isCurrentRequest(const ReplyInfo &info) const
{
    const auto it = m_mapKindTimer.constFind(info.kind);
    if (it == m_mapKindTimer.constEnd())
        return true;
    return it.value() != -1 && m_mapKindSeq.value(info.kind) == info.seq;
}

void CHttpClient::dispatch(const ReplyInfo &info)
{
    if (!isCurrentRequest(info)) {
        MF_LOG(3, "CHttpClient::serviceRequestFinished", "%s reply dropped: its request has ended",
               info.kind.toUtf8().constData());
        return;
    }
    const bool failed = info.error != QNetworkReply::NoError;
    // While a refresh is running a 401 is treated as a plain failure. This includes a 401 to the
    // refresh request itself, which therefore cannot start another refresh.
    if (info.status == QLatin1String("401") && !ifRefreshEnd()) {
        if (!handle401(info))
            return;
    } else {
        // On success this just stops the timer, and handleReply emits the body. On failure it
        // emits the error text, so handleError reports only the kinds that are not covered here.
        StopTimeFunc(info.kind, failed, QString::fromUtf8(kServiceErrorText));
    }
    if (failed)
        handleError(info);
    else
        handleReply(info);
}

// Returns false when the 401 is to be dropped, and true when dispatch should go on to handleError.
bool CHttpClient::handle401(const ReplyInfo &info)
{
    qint64 since = 0;
    {
        // The lock ends with this block because HttpRefreshToken below takes the same mutex.
        QMutexLocker lock(&m_tokenMutex);
        since = nowMs() - m_nLastRefreshMs;
    }
    // With a refresh begun at 10000 ms, a 401 at 55000 is 45000 ms old and dropped, while one at
    // 70000 is exactly 60000 and handled. A dropped request's timer, if it has one, keeps running
    // and reports the time-out later.
    if (since < kRefreshQuietMs) {
        MF_LOG(4, "CHttpClient::serviceRequestFinished", "401 of %s %lld ms after the last refresh, dropped",
               info.kind.toUtf8().constData(), since);
        return false;
    }
    int code = 0;
    QString msg;
    // A body that itself carries code 401 means the account was signed in elsewhere, and no
    // refresh is tried for it.
    if (CJsonParse::ParseHttp401Result(info.body, code, msg) && code == 401) {
        MF_LOG(4, "CHttpClient::serviceRequestFinished", "%s: signed in elsewhere", info.kind.toUtf8().constData());
        emit sigAnotherLogin(msg);
    } else {
        // The refresh starts first, so slots of the signal sent by the next line already find it
        // running. The request that got the 401 is not repeated; whoever made it sees a time-out.
        HttpRefreshToken(QString());
        StopTimeFunc(info.kind, true, QLatin1String(kTimeoutText));
    }
    return true;
}

// Parses straight into the global token record and reports 0 for success or 1 for failure. This
// function does not itself set m_strToken or m_strRefreshToken, which later requests and refreshes
// read.
void CHttpClient::handleRefreshReply(const ReplyInfo &info)
{
    const QString key = info.userMax.toString();
    if (CJsonParse::ParseTokenInfo(info.body, CGlobalParam::g_TokenInfo)) {
        emit sigUpdateToken(0, QString(), key);
    } else {
        MF_LOG(5, "CHttpClient::serviceRequestFinished", "token refresh refused, code %s",
               CGlobalParam::g_TokenInfo.code.toUtf8().constData());
        emit sigUpdateToken(1, QString::fromUtf8(kNetworkErrorText), key);
    }
}

// Reached only without a network error. Most kinds pass the body on unparsed, so an error code
// inside the JSON is for the receiver to find.
void CHttpClient::handleReply(const ReplyInfo &info)
{
    const QString &k = info.kind;
    const QByteArray &body = info.body;
    if (k == QLatin1String(kRefreshToken)) {
        handleRefreshReply(info);
    } else if (k == QLatin1String(kGetWebConfig)) {
        emit GetWebConfigSig(body);
    } else if (k == QLatin1String(kGetQRCode)) {
        emit GetQRCodeSig(body);
    } else if (k == QLatin1String(kGetUserInfo)) {
        emit GetUserInfoSig(body);
    } else if (k == QLatin1String(kCountOpenChk)) {
        emit sigCountOpenCheck(body);
    } else if (k == QLatin1String(kGetResetPaswdSms)) {
        emit sigGetResetPaswdSms(body);
    } else if (k == QLatin1String(kResetPaswdChkSms)) {
        emit sigResetPaswdChkSmsResult(body);
    } else if (k == QLatin1String(kResetPaswdSubmit)) {
        emit sigResetPaswdSubmitResult(body);
    } else if (k == QLatin1String(kSignAdd)) {
        emit sigAddSignResult(body);
    } else if (k == QLatin1String(kGetOpenAuthCaptcha)) {
        // Also a body that is no picture gives its (null) picture.
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        // Decoded at device pixels: a ratio of 1.5 turns 72 x 30 into 108 x 45. Without a GUI
        // application the ratio is 1.
        CSizedPictureDecoder::decode(body, kCaptchaSize * ratio, CSizedPictureDecoder::Stretch, this,
                                     [this](const QImage &picture) {
                                         emit sigGetOpenAuthCaptcha(QPixmap::fromImage(picture));
                                     });
    } else if (k == QLatin1String(kChkCountOwner) || k == QLatin1String(kOpenCountChk)
               || k == QLatin1String(kOpenAuthLogin)) {
        handleChainReply(info);
    } else if (k == QLatin1String(kGetSaasToken)) {
        TokenInfo &record = CGlobalParam::g_TokenInfo;
        QJsonParseError error;
        // Keeps a body that is no JSON apart from a refusal by the server. The refusal is reported
        // with its own message and code; the unreadable body gives the general error text and 0,
        // whatever the record holds.
        const bool readable = !QJsonDocument::fromJson(body, &error).isNull() && error.error == QJsonParseError::NoError;
        if (CJsonParse::ParseTokenInfo(body, record))
            emit sigGetLoginResponse(record.msg, 200);
        else if (readable && record.code != QLatin1String("200"))
            emit sigGetLoginResponse(record.msg.isEmpty() ? QString::fromUtf8(kServiceErrorText) : record.msg,
                                     record.code.toInt());
        else
            emit sigGetLoginResponse(QString::fromUtf8(kServiceErrorText), 0);
    } else if (k == QLatin1String(kGetTrustToken)) {
        CJsonParse::ParseTrustToken(body, CGlobalParam::g_TokenInfo);
    } else if (k == QLatin1String(kDcLogPost)) {
        const QByteArray type = utf8(info.userMax.toString());
        if (body == "true")
            MF_LOG(3, "CHttpClient::serviceRequestFinished", "Upload Dclog Type:%s Success", type.constData());
        else
            MF_LOG(4, "CHttpClient::serviceRequestFinished", "Upload Dclog Type:%s Failed", type.constData());
    } else if (k == QLatin1String(kGetCorpList)) {
        emit GetCorpListSig(body);
    } else if (k == QLatin1String(kGetAppList)) {
        emit GetAppListSig(body);
    } else if (k == QLatin1String(kGetPicContent)) {
        const QString name = info.userMax.toString();
        if (isRedirect(info.status)) {
            // The target may be relative, so it is resolved against the address that answered:
            // "/b.png" keeps the scheme and host of that address.
            const QUrl target = info.url.resolved(info.redirect);
            if (info.hops >= kMaxPictureRedirects) {
                MF_LOG(5, "CHttpClient::serviceRequestFinished", "picture %s: too many redirects",
                       name.toUtf8().constData());
            } else if (!CTransportPolicy::isAllowed(target)) {
                MF_LOG(5, "CHttpClient::serviceRequestFinished", "picture %s: redirect address refused",
                       name.toUtf8().constData());
            } else {
                // The size and name go along unchanged, so the final picture is decoded and
                // reported as first asked. A redirect that is refused above ends with a log line
                // and no signal.
                requestPicture(target, name, info.hops + 1, info.pictureSize);
            }
            return;
        }
        // A default QSize is invalid, and one with a zero side is empty; both fall back to
        // kLogoBound with Shrink instead of Stretch.
        const bool sized = info.pictureSize.isValid() && !info.pictureSize.isEmpty();
        CSizedPictureDecoder::decode(body, sized ? info.pictureSize : kLogoBound,
                                     sized ? CSizedPictureDecoder::Stretch : CSizedPictureDecoder::Shrink, this,
                                     [this, name](const QImage &picture) {
                                         if (!picture.isNull())
                                             emit GetPicContentSig(QPixmap::fromImage(picture), name);
                                         else
                                             MF_LOG(5, "CHttpClient::serviceRequestFinished", "picture %s is no image",
                                                    name.toUtf8().constData());
                                     });
    } else if (k == QLatin1String(kChangedCorp)) {
        emit ChangedCorpSig(body);
    } else if (k == QLatin1String(kGetVer)) {
        const int appId = info.userMax.toInt();
        // The number guards only the timer, so an older reply cannot stop that of a newer request.
        // The signal below goes out in either case.
        if (m_mapVerSeq.value(appId) == info.seq)
            StopVerTimer(appId);
        emit sigGetVer(body, appId, 0);
    } else if (k == QLatin1String(kGetPushUrl)) {
        emit sigGetPushedUrl(body);
    } else if (k == QLatin1String(kGetMonitorPermittion)) {
        CJsonParse::ParseMonitorPermittion(body, CGlobalParam::g_MonitorPermittion);
    } else if (k == QLatin1String(kGetAuthCode)) {
        const int appId = info.userMax.toInt();
        // The number alone is not enough: it stays in the map after a time-out, when the timer
        // entry is already -1.
        if (m_mapAuthSeq.value(appId) == info.seq && m_mapAuthTimer.value(appId, -1) > 0) {
            killTimer(m_mapAuthTimer.value(appId));
            m_mapAuthTimer.insert(appId, -1);
        }
        emit sigRecvAuthCode(appId, body);
    } else if (k == QLatin1String(kGetBannerList)) {
        emit sigGetBannerLst(body);
    }
}

// Guarded kinds in the signal list of StopTimeFunc have been reported by the time this runs. Left
// are the log line for all failures and the signals for version, auth code and token refresh.
void CHttpClient::handleError(const ReplyInfo &info)
{
    const QString &k = info.kind;
    MF_LOG(5, "CHttpClient::serviceRequestFinished", "%s %s failed: %s (error %d, HTTP %s)",
           k.toUtf8().constData(), k == QLatin1String(kDcLogPost) ? utf8(info.userMax.toString()).constData() : "",
           masked(info.errorString.toUtf8()).c_str(), int(info.error), info.status.toUtf8().constData());
    if (k == QLatin1String(kGetPicContent)) {
        MF_LOG(5, "CHttpClient::serviceRequestFinished", "picture %s not loaded",
               info.userMax.toString().toUtf8().constData());
    } else if (k == QLatin1String(kGetVer)) {
        const int appId = info.userMax.toInt();
        if (m_mapVerSeq.value(appId) == info.seq)
            StopVerTimer(appId);
        // The HTTP status takes the place of the body here and is empty if no answer came; the
        // third argument is the network error.
        emit sigGetVer(utf8(info.status), appId, int(info.error));
    } else if (k == QLatin1String(kGetAuthCode)) {
        const int appId = info.userMax.toInt();
        if (m_mapAuthSeq.value(appId) == info.seq && m_mapAuthTimer.value(appId, -1) > 0) {
            killTimer(m_mapAuthTimer.value(appId));
            m_mapAuthTimer.insert(appId, -1);
        }
        // The empty body marks a network failure, unlike the JSON object that timerEvent sends for
        // a time-out.
        emit sigRecvAuthCode(appId, QByteArray());
    } else if (k == QLatin1String(kRefreshToken)) {
        emit sigUpdateToken(1, QString::fromUtf8(kNetworkErrorText), info.userMax.toString());
    }
}
