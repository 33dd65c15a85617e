/*
 * Sends the cloud platform's HTTP requests and turns replies, failures and time-outs into Qt
 * signals. send() tags a request with its kind, parameter and a new id; serviceRequestFinished()
 * reads the tags back, and dispatch() picks the signal by kind. Time-outs live in fixed slots and
 * in a table keyed by kind, and the request id tells a current reply from a late one. A 401 goes
 * first to the module's shared session refresh, which may hold the request and have it repeated.
 * Timers and the network manager belong to the client's thread, so requests must be sent there.
 */
#include "httpclient.h"
#include "sessionrefresh.h"
#include "writablepaths.h"

#include "cloudlog.h"
#include "jasonparse.h"
#include "jsonbody.h"
#include "moduleglobals.h"
#include "transportpolicy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>

namespace {

// Listeners compare against this text as it stands, so the spelling is part of the interface. Many
// kinds also get it for a plain network failure, not only for an expired timer.
const char kTimeoutText[] = "timerout error";
// Serves both as the request kind and as the key in m_mapTmId, so the reply and the expiry of a
// refresh meet in the same table entry.
const char kRefreshKind[] = "RefreshToken";
// Measured from m_dtRefresh, the start of the last refresh. With a refresh at 100000 ms, a 401 at
// 130000 is only reported (30000 < 60000), while one at 165000 may start a new refresh.
const int kRemoteLoginWindowMs = 60000;
// The first request carries count 0, so counts 0 to 4 are followed and a redirect in answer to
// count 5 ends the chain.
const int kMaxPictureRedirects = 5;

// Request attributes besides the kind (User) and parameter (UserMax).
const QNetworkRequest::Attribute kRequestIdAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
// The hop count travels with the request itself, so the client needs no table of pictures being
// redirected.
const QNetworkRequest::Attribute kRedirectsAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 2);

std::string masked(const std::string &secret)
{
    return xlogr::masked(secret);
}

// For reply bodies and error texts that go to the log. The result is a temporary, so its c_str()
// may only be used inside the same log call.
std::string maskedText(const QString &text)
{
    return xlogr::maskSecrets(text.toLocal8Bit().toStdString());
}

// "serial:flag" of a group camera request.
void splitGroupParam(const QString &param, QString *serial, int *flag)
{
    // "AB12:1" gives serial "AB12" and flag 1. The first colon splits the text, and a flag that is
    // not a number becomes 0.
    const int colon = param.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        *serial = param.left(colon);
        *flag = param.mid(colon + 1).toInt();
    } else {
        // Reached without a colon and also for ":1", where the colon is at 0 and no serial stands
        // before it; both give an empty serial and flag 0.
        serial->clear();
        *flag = 0;
    }
}

// "serial+channel,month" of a month request.
void splitMonthParam(const QString &param, QString *devSerlChl, QString *yrMth)
{
    // "AB12+1,2024-05" gives "AB12+1" and "2024-05".
    const int comma = param.indexOf(QLatin1Char(','));
    // Without a comma the whole text goes to both outputs, so neither is left with an old value.
    if (comma < 0) {
        *devSerlChl = param;
        *yrMth = param;
    } else {
        *devSerlChl = param.left(comma);
        *yrMth = param.mid(comma + 1);
    }
}

} // namespace

// One reply (or a refused request) as the dispatcher sees it.
struct CHttpClient::ReplyInfo
{
    // Copied out of the reply, so it can wait in m_waitingForRefresh after the QNetworkReply has
    // been deleted.
    QString kind;
    QVariant param;
    // The number send() gave the request; slots and table entries hold the same number to
    // recognise their own reply.
    quint64 reqId = 0;
    QString status; // HTTP status as text, empty without one
    bool failed = false;
    int errorCode = 0;
    QString errorText; // secrets masked
    QByteArray body;
    // Absolute address, set only when the reply carries a valid redirect target.
    QUrl redirect;
    int redirects = 0;
    // Kept whole because askAgain() builds the repeated request from it.
    QNetworkRequest request; // as it was sent
    // Stops the circle: without it sessionRefreshEnded() would dispatch the 401, and the 401 could
    // be queued for a refresh once more.
    bool refusedForGood = false; // a 401 that waited for the module's refresh, which failed

    QString paramText() const { return param.toString(); }
    // Goes through text, so a parameter stored as a string or as a number reads alike; text that
    // is no number gives 0.
    qlonglong paramInt64() const { return param.toString().toLongLong(); }
    QString bodyText() const { return QString::fromUtf8(body); }
    QByteArray errorBytes() const { return errorText.toLocal8Bit(); }
};

CHttpClient *CHttpClient::getInstance()
{
    // A function-local static is initialised once even when several threads call first. Nothing
    // here deletes the client, so the pointer stays valid until the process ends.
    static CHttpClient *const instance = [] {
        auto *client = new CHttpClient;
        // A first call from a play engine's worker must not tie the client to it.
        if (QCoreApplication *app = QCoreApplication::instance())
            client->moveToThread(app->thread());
        return client;
    }();
    return instance;
}

// m_clock has to be set in the initialiser list because InitParam() already reads the time through
// it.
CHttpClient::CHttpClient(QObject *parent)
    : QObject(parent)
    , m_netAccessMgr(new QNetworkAccessManager(this))
    , m_transport(new CTransportPolicy)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    registerResourceMetaTypes();
    // Runs before the settings are read; it also sets m_dtRefresh, so a 401 within the first
    // minute after construction starts no refresh.
    InitParam();
    CTransportPolicy::prepareInBackground();
    // Redirects are followed by hand for pictures only, through send(), so each hop passes the
    // address check again. Other kinds are handed the redirect reply as it came.
    m_netAccessMgr->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_netAccessMgr, &QNetworkAccessManager::finished, this, &CHttpClient::serviceRequestFinished);
    // Needed by requests parked in m_waitingForRefresh, which are repeated or reported only when
    // this signal arrives.
    connect(CSessionRefresh::instance(), &CSessionRefresh::ended, this, &CHttpClient::sessionRefreshEnded);

    // Read once here; a later change of the address or of the CA file has to come through
    // SetOpenApiUrl() or SetExtraCaFile().
    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    m_strOpenApiUrl = settings.value(QStringLiteral("CloudClient/OpenApiUrl")).toString();
    const QString caFile = settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
    if (!caFile.isEmpty() && !m_transport->setExtraCaFile(caFile))
        CC_LOG(5, "CHttpClient::CHttpClient", "no certificate in the CA file %s", caFile.toLocal8Bit().constData());
}

CHttpClient::~CHttpClient()
{
    // A refresh of this client's still under way ends with it: no reply will come.
    if (m_bSessionRefresh)
        CSessionRefresh::instance()->end(false);
}

// Forgets the slots without killing their timers; such a timer still fires once, and timerEvent()
// then kills it as unknown. The kind table and the open API address are left alone.
void CHttpClient::InitParam()
{
    m_pTimerOutSeconds = 10000;
    for (SlotState &slot : m_slots)
        slot = SlotState();
    m_strDcLogUrl.clear();
    m_strDcLogComPara.clear();
    m_dtRefresh = nowMs();
}

qint64 CHttpClient::nowMs() const
{
    return m_clock();
}

// Restarts the refresh window in the new clock's time; the difference between readings of two
// clocks would mean nothing in handle401().
void CHttpClient::setClock(std::function<qint64()> nowMs)
{
    m_clock = std::move(nowMs);
    m_dtRefresh = m_clock();
}

// Applies to timers started from now on; those already running keep the length they were started
// with.
void CHttpClient::setTimeOutLengths(int defaultMs, int channelListMs, int refreshMs)
{
    m_pTimerOutSeconds = defaultMs;
    m_nChnLstTimeOutMs = channelListMs;
    m_nRefreshTimeOutMs = refreshMs;
}

// This is only the front part of the address: HttpUpLoadDcLog() appends the system name to it, so
// a needed separator must be at its end.
void CHttpClient::SetDcLogUrl(QString strUrl)
{
    m_strDcLogUrl = strUrl;
}

// Common parameters put before an upload's own ones with "&". While they are empty, nothing is
// uploaded.
void CHttpClient::SetCmDcLogUrl(QString strComPara)
{
    m_strDcLogComPara = strComPara;
}

void CHttpClient::SetOpenApiUrl(const QString &strUrl)
{
    m_strOpenApiUrl = strUrl;
}

// On failure returns before the connections are touched, so a file without a usable certificate
// does not cost the open ones.
bool CHttpClient::SetExtraCaFile(const QString &strPath)
{
    if (!m_transport->setExtraCaFile(strPath))
        return false;
    // Open connections keep the TLS settings they were made with.
    m_netAccessMgr->clearConnectionCache();
    return true;
}

// ---- sending ----

QUrl CHttpClient::platformUrl(const QString &path) const
{
    // The server address is read for each request, so a new one counts from the next call. The two
    // parts are joined as plain text, without a slash being added.
    return QUrl(QString::fromLocal8Bit(g_pServerUrl.get().c_str()) + path, QUrl::TolerantMode);
}

// With no address configured the result has no scheme or host; it still goes through the check in
// send() like the others.
QUrl CHttpClient::openApiUrl(const QString &path) const
{
    return QUrl(m_strOpenApiUrl + path, QUrl::TolerantMode);
}

// Posts a JSON body to the platform server and returns the request id, which callers using the
// kind table pass on to noteTableRequest().
quint64 CHttpClient::postPlatform(const QString &path, const QByteArray &body, const QString &kind,
                                  const QVariant &param, bool withAuthorization)
{
    QNetworkRequest request(platformUrl(path));
    request.setRawHeader("userType", "enterprise");
    request.setRawHeader("Content-Type", "application/json");
    // The token refresh passes false, since it proves itself with the refresh token in its body
    // and the access token may have expired.
    if (withAuthorization)
        CSessionRefresh::setBearer(request, body);
    return send(request, body, false, kind, param);
}

// For a GET the form body is not sent, so the parameters must already be in the query of the
// address. No bearer token is added here.
quint64 CHttpClient::sendForm(const QUrl &url, const QByteArray &formBody, bool isGet, const QString &kind,
                              const QVariant &param)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    return send(request, formBody, isGet, kind, param);
}

// The one way out for new requests. It returns before a reply can be dispatched, because replies
// and refusals both come through the event loop; callers can therefore store the id afterwards.
quint64 CHttpClient::send(QNetworkRequest &request, const QByteArray &body, bool isGet, const QString &kind,
                          const QVariant &param, int redirects)
{
    const quint64 reqId = ++m_nLastReqId;
    // Fetched for each request, so a CA file added later takes effect without recreating the
    // client.
    request.setSslConfiguration(m_transport->sslConfiguration());
    // QNetworkReply gives its request back with these attributes, which is how
    // serviceRequestFinished() knows what it is answering.
    request.setAttribute(QNetworkRequest::User, kind);
    if (param.isValid())
        request.setAttribute(QNetworkRequest::UserMax, param);
    // Every call gets a new id, also a redirect hop, so two requests of one kind can be told
    // apart.
    request.setAttribute(kRequestIdAttr, reqId);
    request.setAttribute(kRedirectsAttr, redirects);

    if (!CTransportPolicy::isAllowed(request.url())) {
        // Reported like a network failure, after the caller has set its time-out.
        CC_LOG(5, "CHttpClient::send", "refused address for %s (https, or http to 127.0.0.1 only)",
               kind.toLocal8Bit().constData());
        // Shared because the queued call runs after this function has returned. The HTTP status
        // stays empty, so the 401 handling leaves the refusal alone.
        auto info = std::make_shared<ReplyInfo>();
        info->kind = kind;
        info->param = param;
        info->reqId = reqId;
        info->failed = true;
        info->errorCode = QNetworkReply::ProtocolUnknownError;
        info->errorText = QStringLiteral("address refused: https, or http to 127.0.0.1 only");
        // Queued with this client as context, so the call is dropped if the client is destroyed
        // first.
        QMetaObject::invokeMethod(this, [this, info] { dispatch(*info); }, Qt::QueuedConnection);
        return reqId;
    }
    if (isGet)
        m_netAccessMgr->get(request);
    else
        m_netAccessMgr->post(request, body);
    return reqId;
}

// ---- time-outs ----

void CHttpClient::startSlot(Slot slot, int ms, quint64 reqId, const QString &param)
{
    // Overwrites the slot: an older timer of the kind ends unreported.
    m_slots[slot].tmId = startTimer(ms, Qt::CoarseTimer);
    // The parameter and id outlive the timer: timerEvent() reads them after stopping the slot.
    m_slots[slot].reqId = reqId;
    m_slots[slot].param = param;
}

// Clears only the timer id. The value -1 means not running, which makes a second stop harmless.
void CHttpClient::stopSlot(Slot slot)
{
    if (m_slots[slot].tmId != -1) {
        killTimer(m_slots[slot].tmId);
        m_slots[slot].tmId = -1;
    }
}

bool CHttpClient::IsGetOrgCamBusy() const
{
    return slotRunning(SlotOrgCam);
}

// An entry stays in the table after its timer ends, so being present is not enough: tmId must also
// differ from -1.
bool CHttpClient::tableRunning(const QString &kind) const
{
    const auto it = m_mapTmId.constFind(kind);
    return it != m_mapTmId.constEnd() && it->tmId != -1;
}

// Call after startTime() and after sending. Without an entry it does nothing, and without this
// call takeTable() in dispatch() sees a different id and drops the reply.
void CHttpClient::noteTableRequest(const QString &kind, quint64 reqId)
{
    const auto it = m_mapTmId.find(kind);
    if (it != m_mapTmId.end())
        it->reqId = reqId;
}

// Unlike a slot, a kind that is already waiting is not restarted: false tells the caller to send
// nothing. A length of -1 means the default, m_pTimerOutSeconds, which is in milliseconds.
bool CHttpClient::startTime(QString strInteface, int nMSecs)
{
    const int ms = nMSecs == -1 ? m_pTimerOutSeconds : nMSecs;
    if (tableRunning(strInteface))
        return false;
    TableEntry entry;
    // A coarse timer may fire about 5 percent early or late, so 10000 ms can become 9500 or 10500.
    entry.tmId = startTimer(ms, Qt::CoarseTimer);
    m_mapTmId[strInteface] = entry;
    CC_LOG(3, "CHttpClient::startTime", "tmId:%d strInteface:%s", entry.tmId, strInteface.toLocal8Bit().constData());
    return true;
}

// Ends a kind's wait, either quietly because the reply came or with the expiry signal when bEmit
// is true. An unknown or already ended kind is left alone, so an expiry is not reported twice.
void CHttpClient::stopTime(QString strInteface, bool bEmit, QString strErr)
{
    const auto it = m_mapTmId.find(strInteface);
    if (it == m_mapTmId.end())
        return;
    CC_LOG(3, "CHttpClient::stopTime", "tmId:%d strInteface:%s", it->tmId, strInteface.toLocal8Bit().constData());
    if (it->tmId == -1)
        return;
    killTimer(it->tmId);
    // Marked as ended before anything is emitted, so a listener can start the same kind again from
    // inside the signal.
    it->tmId = -1;
    // dispatchRefreshReply() clears m_bSessionRefresh before it calls here, so this branch runs
    // only when no reply was accepted. Without it the module's other client would go on waiting
    // for this refresh.
    if (strInteface == QLatin1String(kRefreshKind) && m_bSessionRefresh) {
        // Ended without its reply (expired, or stopped).
        m_bSessionRefresh = false;
        CSessionRefresh::instance()->end(false);
    }
    if (!bEmit)
        return;
    const ReplyScope scope(this, it->reqId);
    emitTableExpiry(strInteface, strErr);
}

// An expiry has no parameter to give back: plan and parent ids are -1, and serial and month texts
// are empty. A kind not listed here expires without a signal, and the token refresh only writes a
// log line.
void CHttpClient::emitTableExpiry(const QString &kind, const QString &strErr)
{
    const QByteArray err = strErr.toLocal8Bit();
    if (kind == QLatin1String(kRefreshKind))
        CC_LOG(5, "CHttpClient::stopTime", "RefreshToken timeout");
    else if (kind == QLatin1String("GetVdInf"))
        emit sigGetVdInf(err);
    else if (kind == QLatin1String("GetLocVdDt"))
        emit sigGetLocVdDt(err, QString(), QString());
    else if (kind == QLatin1String("GetVdDt"))
        emit sigGetVdDt(err, QString(), QString());
    else if (kind == QLatin1String("GetCldVdDt"))
        emit sigGetCldVdDt(err, QString());
    else if (kind == QLatin1String("GetRdTrLst"))
        emit sigGetRdTrPlanLstInf(err);
    else if (kind == QLatin1String("GetRdTrCamLst"))
        emit sigGetRdTrPlanCamLstInf(err, -1);
    else if (kind == QLatin1String("DelRdTr"))
        emit sigDelRdTr(err, -1);
    else if (kind == QLatin1String("ChgRdTr"))
        emit sigChgRdTr(err, -1);
    else if (kind == QLatin1String("ChckRdTrCam"))
        emit sigPlanCamStt(err, -1);
    else if (kind == QLatin1String("ChckUsrOrg"))
        emit sigUsrOrgGrpAut(err);
    else if (kind == QLatin1String("GetOrgParent"))
        emit sigGetOrgParent(err, -1);
    else if (kind == QLatin1String("GetCustomScreenNum"))
        emit sigGetCustomScreenNumResult(err);
}

// Looks for the timer first in the slots and then in the kind table. QObject timers repeat, so
// each path has to kill the timer it finds.
void CHttpClient::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    CC_LOG(3, "CHttpClient::timerEvent", "nEvntTmId:%d", id);
    static const Slot order[] = {SlotOrgCam, SlotSearchCam, SlotSearchOrg, SlotOrgDevLst, SlotOrgDevInfo,
                                 SlotGrpDevInfo, SlotChnLst, SlotGrpCam, SlotGrpDevLst};
    for (const Slot slot : order) {
        if (m_slots[slot].tmId != id)
            continue;
        // Stopped before the signal is emitted: a listener may send a new request at once, and
        // stopping afterwards would kill the new timer.
        stopSlot(slot);
        const ReplyScope scope(this, m_slots[slot].reqId);
        const QString timeout = QString::fromLatin1(kTimeoutText);
        switch (slot) {
        case SlotOrgCam: emit GetOrgCamResultSignal(timeout, QStringLiteral("-1")); break;
        case SlotSearchCam: emit GetSearchCamSignal(timeout); break;
        case SlotSearchOrg: emit GetSearchOrgSignal(timeout); break;
        case SlotOrgDevLst: emit GetOrgDeviceListSignal(timeout); break;
        case SlotOrgDevInfo: emit GetOrgDeviceInfoSignal(timeout); break;
        case SlotGrpDevInfo: emit sigGetGrpDeviceInfo(timeout, QString()); break;
        case SlotChnLst: emit sigGetChannelLstResult(timeout); break;
        case SlotGrpCam: {
            // Reported like the other slots, so a listener never waits forever.
            QString serial;
            int flag = 0;
            // The flag chooses the same signal as for a reply, so the listener that asked hears of
            // the time-out. The serial is not passed on, as with a failed reply.
            splitGroupParam(m_slots[slot].param, &serial, &flag);
            if (flag == 0)
                emit sigGetGrpCamResult(timeout, QString());
            else if (flag == 1)
                emit sigSechGrpCamRslt(timeout, QString());
            break;
        }
        case SlotGrpDevLst: emit sigGetGrpDeviceList(timeout, QString()); break;
        // Only there to complete the switch; the order list does not hold it.
        case SlotCount: break;
        }
        return;
    }
    QString kind;
    for (auto it = m_mapTmId.constBegin(); it != m_mapTmId.constEnd(); ++it) {
        if (it->tmId == id) {
            kind = it.key();
            break;
        }
    }
    CC_LOG(3, "CHttpClient::timerEvent", "stopTime strRequest:%s", kind.toLocal8Bit().constData());
    // An empty kind means a timer nobody owns any more, such as one whose slot was overwritten by
    // a newer request. It is killed here, or it would go on firing.
    if (!kind.isEmpty())
        stopTime(kind, true, QString::fromLatin1(kTimeoutText));
    else
        killTimer(id);
}

// ---- token refresh ----

bool CHttpClient::ifRefreshEnd()
{
    if (!tableRunning(QString::fromLatin1(kRefreshKind)))
        return false;
    CC_LOG(3, "CHttpClient::ifRefreshEnd", "RefreshToken un end");
    return true;
}

// Starts a refresh unless this client or the module already has one running. It may be called from
// any thread and returns before the reply.
void CHttpClient::RefreshToken()
{
    if (QThread::currentThread() != thread()) {
        // The network manager and the timers belong to the client's thread.
        QMetaObject::invokeMethod(this, [this] { RefreshToken(); }, Qt::QueuedConnection);
        return;
    }
    CC_LOG(3, "CHttpClient::RefreshToken", "RefreshToken begin");
    if (tableRunning(QString::fromLatin1(kRefreshKind))) {
        CC_LOG(3, "CHttpClient::RefreshToken", "startTime RefreshToken return");
        return;
    }
    // The module's other client may be refreshing the session already: its
    // new tokens serve this client too.
    if (!CSessionRefresh::instance()->begin()) {
        CC_LOG(3, "CHttpClient::RefreshToken", "the module's refresh is under way");
        return;
    }
    // Records that this client holds the module's refresh and owes it an end(): by reply, expiry,
    // stop or destructor.
    m_bSessionRefresh = true;
    // Started before the post so that a table entry exists when noteTableRequest() stores the id,
    // and so that the refresh ends even if the server stays silent.
    startTime(QString::fromLatin1(kRefreshKind), m_nRefreshTimeOutMs);
    const QMutexLocker lock(&m_refreshMutex);
    // The window counts from the sending of the refresh, not from its reply.
    m_dtRefresh = nowMs();
    CC_LOG(3, "CHttpClient::RefreshToken", "RefreshToken in m_pTimerOutSeconds:%d", m_pTimerOutSeconds);
    CJsonBody body;
    body.addInt("clientType", 4);
    body.addText8("refreshToken", g_pRefreshToken.get());
    const quint64 reqId = postPlatform(QStringLiteral("/api/user/app/refresh/token"), body.compact(),
                                       QString::fromLatin1(kRefreshKind), QVariant(), false);
    noteTableRequest(QString::fromLatin1(kRefreshKind), reqId);
}

// Gives up on the refresh without a signal. Its reply may still arrive and is then judged by its
// id.
void CHttpClient::stopReshTokenTm()
{
    CC_LOG(3, "CHttpClient::stopReshTokenTm", "stopTime RefreshToken");
    stopTime(QString::fromLatin1(kRefreshKind), false, QString());
}

void CHttpClient::dispatchRefreshReply(const ReplyInfo &info)
{
    // Only the reply of the latest refresh counts: a late one of an earlier
    // refresh neither ends the pending state nor sets tokens.
    const auto it = m_mapTmId.constFind(QString::fromLatin1(kRefreshKind));
    // If refresh 8 has followed refresh 5, the entry holds 8 and the reply to 5 is ignored here.
    if (it == m_mapTmId.constEnd() || it->reqId != info.reqId)
        return;
    // The module's refresh ends with this reply, once its tokens are set.
    const bool own = m_bSessionRefresh;
    // Taken over into own first: the stopTime() call below would otherwise end the module's
    // refresh as failed before the tokens are read.
    m_bSessionRefresh = false;
    bool replaced = false;
    // Runs on each return below, so a failed or unreadable reply also releases those who wait. The
    // flag is captured by reference and has its final value by then.
    const auto endRefresh = qScopeGuard([own, &replaced] {
        if (own)
            CSessionRefresh::instance()->end(replaced);
    });
    // The reply ends the pending state, so other requests need not wait for
    // the 20-s expiry; the 60-s window still keeps 401s from starting another.
    stopTime(QString::fromLatin1(kRefreshKind), false, QString());
    if (info.failed)
        return;
    // The parser replaces only the tokens the reply carries.
    std::string token = g_pToken.get();
    std::string refreshToken = g_pRefreshToken.get();
    std::string accessToken = g_pAccessToken.get();
    std::string trustToken = g_pTrustAccessToken.get();
    std::string code;
    CJasonParse parser;
    if (!parser.ParseRefreshTokenResponse(info.bodyText().toLocal8Bit().toStdString(), token, refreshToken,
                                          accessToken, trustToken, code)) {
        CC_LOG(5, "CHttpClient::serviceRequestFinished", "refreshtoken Failed");
        // For this code the listener gets the whole reply text; the tokens stay as they were.
        if (code == "20027")
            emit GetUserErrSignal(info.bodyText());
        return;
    }
    // Written only after a successful parse and before end(true) lets waiting requests be sent
    // again, since those must carry the new token.
    g_pToken = token;
    g_pRefreshToken = refreshToken;
    g_pAccessToken = accessToken;
    g_pTrustAccessToken = trustToken;
    replaced = true;
    CC_LOG(3, "CHttpClient::serviceRequestFinished", "refresh token result g_pToken:%s", masked(token).c_str());
    // Emitted while the guard is still pending, so listeners hold the new tokens before the
    // refresh is declared ended.
    emit sigUpdateToken(QString::fromLocal8Bit(token.c_str()), QString::fromLocal8Bit(refreshToken.c_str()),
                        QString::fromLocal8Bit(accessToken.c_str()), QString::fromLocal8Bit(trustToken.c_str()));
}

// ---- replies ----

void CHttpClient::serviceRequestFinished(QNetworkReply *reply)
{
    // Copies all that is needed out of the reply and dispatches the copy.
    if (!reply)
        return;
    ReplyInfo info;
    const QNetworkRequest request = reply->request();
    info.kind = request.attribute(QNetworkRequest::User).toString();
    info.param = request.attribute(QNetworkRequest::UserMax);
    info.reqId = request.attribute(kRequestIdAttr).toULongLong();
    info.redirects = request.attribute(kRedirectsAttr).toInt();
    info.request = request;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a connection there is no status, and the text stays empty rather than "0".
    info.status = status.isValid() ? QString::number(status.toInt()) : QString();
    info.failed = reply->error() != QNetworkReply::NoError;
    info.errorCode = int(reply->error());
    // Qt's error text can hold the address, query tokens included.
    info.errorText = QString::fromLocal8Bit(maskedText(reply->errorString()).c_str());
    info.body = reply->readAll();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // A target may be relative: "/b.jpg" in answer to a request for "/img/a.jpg" becomes "/b.jpg"
    // on the same host.
    if (target.isValid())
        info.redirect = reply->url().resolved(target);
    // The manager does not delete replies itself, and a reply must not be deleted directly inside
    // its finished signal.
    reply->deleteLater();
    dispatch(info);
}

// True means the 401 is dealt with for now and must not be reported: the request was repeated or
// is waiting. False leaves it to handle401().
bool CHttpClient::takenBySessionRefresh(ReplyInfo &info)
{
    if (info.status != QLatin1String("401") || info.refusedForGood)
        return false;
    switch (CSessionRefresh::instance()->on401(info.request)) {
    case CSessionRefresh::Answer401::AskAgain:
        askAgain(info);
        return true;
    case CSessionRefresh::Answer401::AfterRefresh:
        CC_LOG(3, "CHttpClient::serviceRequestFinished", "%s waits for the module's refresh",
               info.kind.toLocal8Bit().constData());
        // Nothing is stopped or emitted for it yet, so its time-out goes on running while it
        // waits.
        m_waitingForRefresh.push_back(info);
        return true;
    case CSessionRefresh::Answer401::Own:
        break;
    }
    return false;
}

void CHttpClient::askAgain(const ReplyInfo &info)
{
    CC_LOG(3, "CHttpClient::serviceRequestFinished", "%s asked again with the refreshed token",
           info.kind.toLocal8Bit().constData());
    // Posted directly rather than through send(), which would give it a new id. The body comes
    // from the request, because a reply does not give back the bytes that were posted.
    m_netAccessMgr->post(CSessionRefresh::askedAgain(info.request), CSessionRefresh::bodyOf(info.request));
}

void CHttpClient::sessionRefreshEnded(bool replaced)
{
    std::vector<ReplyInfo> waiting;
    // Swapped out first, so requests that join the queue while this loop runs do not disturb it
    // and wait for the next refresh.
    waiting.swap(m_waitingForRefresh);
    for (ReplyInfo &info : waiting) {
        if (replaced) {
            askAgain(info);
        } else {
            // No new token: reported as refused, as it came.
            info.refusedForGood = true;
            // Now goes the normal way, so the listener gets the failure and its time-out is
            // stopped.
            dispatch(info);
        }
    }
}

// Decides between a login elsewhere, a token refresh and doing nothing. A refused refresh is left
// out by the running check, as its own timer is still set at this point.
void CHttpClient::handle401(ReplyInfo &info)
{
    if (info.status != QLatin1String("401") || ifRefreshEnd() || info.refusedForGood)
        return;
    const qint64 dif = nowMs() - m_dtRefresh;
    // Keeps a server that goes on answering 401 from causing one refresh after another. The body
    // is left in place on this path.
    if (dif < kRemoteLoginWindowMs) {
        // A refresh has just been made: report the failure, start nothing new.
        CC_LOG(3, "CHttpClient::serviceRequestFinished", "nDif:%lld return", static_cast<long long>(dif));
        return;
    }
    const std::string content = info.bodyText().toLocal8Bit().toStdString();
    CC_LOG(3, "CHttpClient::serviceRequestFinished", "strResult:%s", xlogr::maskSecrets(content).c_str());
    int code = 0;
    QString msg;
    CJasonParse parser;
    // Both the HTTP status and the code in the body must be 401 for a remote login; any other
    // body, also one that cannot be parsed, leads to a refresh.
    if (parser.ParseCodeMsg(content.c_str(), &code, &msg) && code == 401) {
        CC_LOG(3, "CHttpClient::serviceRequestFinished", "401 strContent:%s", msg.toLocal8Bit().constData());
        const ReplyScope scope(this, info.reqId);
        emit sigRemoteLogin(msg);
    } else {
        CC_LOG(3, "CHttpClient::serviceRequestFinished", "RefreshToken()");
        RefreshToken();
    }
    // dispatch() goes on after this, and some kinds pass the body on even for a failure; they then
    // deliver an empty one.
    info.body.clear(); // consumed
}

// Order matters: a 401 is offered to the shared refresh, then judged by handle401(), and only then
// is the signal of the kind emitted.
void CHttpClient::dispatch(ReplyInfo &info)
{
    const QString &kind = info.kind;
    CC_LOG(3, "CHttpClient::serviceRequestFinished", "requesType:%s", kind.toLocal8Bit().constData());
    if (takenBySessionRefresh(info))
        return;
    handle401(info);

    const ReplyScope scope(this, info.reqId);
    // Slot kinds mostly report a failed request with the time-out text, so their listeners have
    // one failure to know. Table kinds pass the masked error text instead.
    const QString timeout = QString::fromLatin1(kTimeoutText);
    const bool ok = !info.failed;

    // Slot kinds: a reply only counts while its time-out runs.
    // Only the reply of the request that armed the slot ends it: a late reply of
    // an older request must not stop the newer request's time-out.
    auto ownsSlot = [this, &info](Slot slot) { return slotRunning(slot) && m_slots[slot].reqId == info.reqId; };
    // For replies that count only once. If request 7 armed the slot and request 8 armed it again,
    // reply 7 gives false and is dropped, while reply 8 stops the timer. After an expiry both give
    // false.
    auto takeSlot = [this, &ownsSlot](Slot slot) {
        if (!ownsSlot(slot))
            return false;
        stopSlot(slot);
        return true;
    };
    // For failures, which are reported either way; it stops the timer only if the failing request
    // is the one that set it.
    auto releaseSlot = [this, &ownsSlot](Slot slot) {
        if (ownsSlot(slot))
            stopSlot(slot);
    };
    // Table kinds: the same for the kind table.
    auto takeTable = [this, &kind, &info]() {
        // Needs the id from noteTableRequest(). A reply after the expiry finds tmId -1 and is
        // dropped, so the listener is not told twice.
        const auto it = m_mapTmId.constFind(kind);
        if (it == m_mapTmId.constEnd() || it->tmId == -1 || it->reqId != info.reqId)
            return false;
        stopTime(kind, false, QString());
        return true;
    };

    if (kind == QLatin1String("GetOrg")) {
        // A failure is passed on as an empty body together with the parameter, so the listener can
        // tell which node it asked for.
        emit GetOrgResultSignal(ok ? info.body : QByteArray(), info.paramText());
    } else if (kind == QLatin1String("GetOrgCam")) {
        if (ok) {
            if (takeSlot(SlotOrgCam)) {
                CC_LOG(3, "CHttpClient::serviceRequestFinished", "HttpGetOrgCam Result id:%s",
                       info.paramText().toLocal8Bit().constData());
                emit GetOrgCamResultSignal(info.bodyText(), info.paramText());
            }
        } else {
            // Released before the signal, so the timer cannot report the same request a second
            // time. The id is "-1", as for an expiry.
            releaseSlot(SlotOrgCam);
            emit GetOrgCamResultSignal(timeout, QStringLiteral("-1"));
        }
    } else if (kind == QLatin1String("GetCam")) {
        // A failure emits nothing for this kind and is only written to the log at the end.
        if (ok)
            emit GetCamResultSignal(info.bodyText(), info.paramText());
    } else if (kind == QLatin1String("GetNextCam")) {
        if (ok)
            emit GetNextCamResultSignal(info.bodyText(), info.paramText());
    } else if (kind == QLatin1String("SearchCam")) {
        if (ok) {
            if (takeSlot(SlotSearchCam))
                emit GetSearchCamSignal(info.bodyText());
        } else {
            releaseSlot(SlotSearchCam);
            emit GetSearchCamSignal(timeout);
        }
    } else if (kind == QLatin1String("SearchOrg")) {
        if (ok) {
            if (takeSlot(SlotSearchOrg))
                emit GetSearchOrgSignal(info.bodyText());
        } else {
            releaseSlot(SlotSearchOrg);
            emit GetSearchOrgSignal(timeout);
        }
    } else if (kind == QLatin1String("GetOrgDeviceList")) {
        stopSlot(SlotOrgDevLst);
        if (ok) {
            CC_LOG(3, "CHttpClient::serviceRequestFinished", "GetOrgDeviceList:%s",
                   maskedText(info.bodyText()).c_str());
            emit GetOrgDeviceListSignal(info.bodyText());
        } else {
            emit GetOrgDeviceListSignal(timeout);
        }
    } else if (kind == QLatin1String("GetOrgDeviceInfo")) {
        stopSlot(SlotOrgDevInfo);
        emit GetOrgDeviceInfoSignal(ok ? info.bodyText() : timeout);
    } else if (kind == QLatin1String("GetChannelLstInfo")) {
        // A failure is left to the time-out.
        if (ok && takeSlot(SlotChnLst))
            emit sigGetChannelLstResult(info.bodyText());
    } else if (kind == QLatin1String("GetGrp")) {
        emit sigGetGrpResult(ok ? info.body : QByteArray());
    } else if (kind == QLatin1String("GetGrpCam")) {
        CC_LOG(3, "CHttpClient::serviceRequestFinished", "GetGrpCam result:%d", m_slots[SlotGrpCam].tmId);
        releaseSlot(SlotGrpCam);
        QString serial;
        int flag = 0;
        splitGroupParam(info.paramText(), &serial, &flag);
        // With parameter "AB12:1", a good reply goes to sigSechGrpCamRslt with serial "AB12"; a
        // failed one goes there with the time-out text and no serial. Flags other than 0 and 1
        // emit nothing.
        const QString result = ok ? info.bodyText() : timeout;
        if (!ok)
            serial.clear();
        if (flag == 0)
            emit sigGetGrpCamResult(result, serial);
        else if (flag == 1)
            emit sigSechGrpCamRslt(result, serial);
    } else if (kind == QLatin1String("GetCamGrpInf")) {
        emit sigCamGrpInfRslt(info.bodyText(), info.paramText());
    } else if (kind == QLatin1String("GetGrpDeviceInfo")) {
        stopSlot(SlotGrpDevInfo);
        emit sigGetGrpDeviceInfo(ok ? info.bodyText() : info.errorText, info.paramText());
    } else if (kind == QLatin1String("GetGrpDeviceList")) {
        stopSlot(SlotGrpDevLst);
        if (ok)
            CC_LOG(3, "CHttpClient::serviceRequestFinished", "GetGrpDeviceList:%s",
                   maskedText(info.bodyText()).c_str());
        emit sigGetGrpDeviceList(ok ? info.bodyText() : info.errorText, info.paramText());
    } else if (kind == QLatin1String("GetCamInfo")) {
        emit GetCamInfoSignal(ok ? info.bodyText() : timeout);
    } else if (kind == QLatin1String("FindCamInfo")) {
        if (ok)
            emit FindCamInfoSignal(info.body);
    } else if (kind == QLatin1String("GetCamOrgList")) {
        if (ok)
            emit GetCamOrgListSignal(info.bodyText(), info.param.toInt());
    } else if (kind == QLatin1String("DevChangeName")) {
        if (ok)
            CC_LOG(3, "CHttpClient::serviceRequestFinished", "HttpRequest\tDevChangeName:%s",
                   maskedText(info.bodyText()).c_str());
        emit sigChangeDevChanelName(info.body);
    } else if (kind == QLatin1String("UpdateCamCode")) {
        // read and dropped
    } else if (kind == QLatin1String("GetUserPermission")) {
        if (ok) {
            // The result goes into the shared permission map and no signal is emitted, so readers
            // of the map have to look for themselves.
            CJasonParse parser;
            if (!parser.ParsePermission(info.bodyText().toLocal8Bit().toStdString(), &g_mapMenuPermission))
                CC_LOG(5, "CHttpClient::serviceRequestFinished", "get Permission info faild！");
        }
    } else if (kind == QLatin1String("GetPicContent")) {
        if (ok) {
            // Redirects are not followed by Qt here, so a redirect arrives as a successful reply
            // whose body is not the picture.
            if (info.redirect.isValid() && !info.redirect.isEmpty()) {
                if (info.redirects < kMaxPictureRedirects) {
                    QNetworkRequest request(info.redirect);
                    // Sent as a new GET with its own id and a count raised by one. An address that
                    // is not allowed comes back through dispatch() as a failure.
                    send(request, QByteArray(), true, kind, QVariant(), info.redirects + 1);
                } else {
                    CC_LOG(5, "CHttpClient::serviceRequestFinished", "GetPicContent: too many redirects");
                }
            } else {
                emit GetPicResultSignal(info.body);
            }
        }
    } else if (kind == QLatin1String(kRefreshKind)) {
        dispatchRefreshReply(info);
    } else if (kind == QLatin1String("DcLogPost")) {
        if (ok) {
            // Success is exactly the text "true"; anything else is logged as an error together
            // with the masked answer.
            if (info.bodyText() == QLatin1String("true"))
                CC_LOG(3, "CHttpClient::serviceRequestFinished", "Upload DcLogPost Type:%s Success",
                       info.paramText().toLocal8Bit().constData());
            else
                CC_LOG(3, "CHttpClient::serviceRequestFinished", "Upload DcLogPost Type:%s Error:%s",
                       info.paramText().toLocal8Bit().constData(), maskedText(info.bodyText()).c_str());
        }
    } else if (kind == QLatin1String("GetVdInf")) {
        if (takeTable())
            emit sigGetVdInf(ok ? info.body : info.errorBytes());
    } else if (kind == QLatin1String("GetLocVdDt") || kind == QLatin1String("GetVdDt")) {
        if (takeTable()) {
            QString devSerlChl;
            QString yrMth;
            // Serial and month are given back for failures as well, so the listener can clear the
            // right entry; only an expiry leaves them empty.
            splitMonthParam(info.paramText(), &devSerlChl, &yrMth);
            if (ok)
                CC_LOG(3, "CHttpClient::serviceRequestFinished", "%s:%s", kind.toLocal8Bit().constData(),
                       maskedText(info.bodyText()).c_str());
            const QByteArray result = ok ? info.body : info.errorBytes();
            if (kind == QLatin1String("GetVdDt"))
                emit sigGetVdDt(result, devSerlChl, yrMth);
            else
                emit sigGetLocVdDt(result, devSerlChl, yrMth);
        }
    } else if (kind == QLatin1String("GetCldVdDt")) {
        if (takeTable()) {
            if (ok)
                CC_LOG(3, "CHttpClient::serviceRequestFinished", "GetCldVdDt:%s", maskedText(info.bodyText()).c_str());
            emit sigGetCldVdDt(ok ? info.body : info.errorBytes(), info.paramText());
        }
    } else if (kind == QLatin1String("GetRdTrLst")) {
        if (takeTable())
            emit sigGetRdTrPlanLstInf(ok ? info.body : info.errorBytes());
    } else if (kind == QLatin1String("GetRdTrCamLst")) {
        // A failure loses the plan id and gives -1, unlike the delete and change kinds below,
        // which keep it.
        if (takeTable())
            emit sigGetRdTrPlanCamLstInf(ok ? info.body : info.errorBytes(), ok ? info.paramInt64() : -1);
    } else if (kind == QLatin1String("DelRdTr")) {
        if (takeTable())
            emit sigDelRdTr(ok ? info.body : info.errorBytes(), info.paramInt64());
    } else if (kind == QLatin1String("ChgRdTr")) {
        if (takeTable())
            emit sigChgRdTr(ok ? info.body : info.errorBytes(), info.paramInt64());
    } else if (kind == QLatin1String("ChckRdTrCam")) {
        if (takeTable())
            emit sigPlanCamStt(ok ? info.body : info.errorBytes(), info.paramInt64());
    } else if (kind == QLatin1String("ChckUsrOrg")) {
        if (takeTable()) {
            if (ok)
                CC_LOG(3, "CHttpClient::serviceRequestFinished", "ChckUsrOrg:%s", maskedText(info.bodyText()).c_str());
            emit sigUsrOrgGrpAut(ok ? info.body : info.errorBytes());
        }
    } else if (kind == QLatin1String("GetOrgParent")) {
        if (takeTable())
            emit sigGetOrgParent(ok ? info.body : info.errorBytes(), info.paramInt64());
    } else if (kind == QLatin1String("GetCustomScreenNum")) {
        // Passed on without asking the kind table, so this reply counts whether or not a time-out
        // is running.
        emit sigGetCustomScreenNumResult(ok ? info.body : info.errorBytes());
    }

    // Logged after the signal of the kind, for all failed kinds alike, including those that
    // dropped the reply or emitted nothing.
    if (info.failed) {
        const QByteArray status = info.status.toLocal8Bit();
        if (kind == QLatin1String("DcLogPost"))
            CC_LOG(5, "CHttpClient::serviceRequestFinished", "Http Service Error API=%s_%s:%s,ErrCode=%d,httpStatus=%s",
                   kind.toLocal8Bit().constData(), info.paramText().toLocal8Bit().constData(),
                   info.errorText.toLocal8Bit().constData(), info.errorCode, status.constData());
        else
            CC_LOG(5, "CHttpClient::serviceRequestFinished", "Http Service Error API=%s:%s,ErrCode=%d,httpStatus=%s",
                   kind.toLocal8Bit().constData(), info.errorText.toLocal8Bit().constData(), info.errorCode,
                   status.constData());
    }
}

// ---- data collection ----

quint64 CHttpClient::HttpUpLoadDcLog(QString strParams, QString strSysName, int nMode)
{
    // Returns 0, meaning nothing was sent, until both the address and the common parameters have
    // been set.
    if (m_strDcLogUrl.isEmpty() || m_strDcLogComPara.isEmpty())
        return 0;
    const QUrl url(m_strDcLogUrl + strSysName, QUrl::TolerantMode);
    QString body;
    if (strSysName == QLatin1String("saas_pcclient_dmpInfo")) {
        // Mode 1 adds the common parameters and also appends the text to a local file before
        // posting. Mode 0 posts the caller's text unchanged and writes no file.
        if (nMode == 1) {
            body = m_strDcLogComPara + QLatin1Char('&') + strParams;
            const QString path = QDir::homePath() + QStringLiteral("/QvTavloClient/Dazozid/dmp.log");
            QFile file(path);
            // Opening creates a missing file but not a missing folder. A failure here is only
            // logged; the upload still goes on.
            if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
                file.write((QStringLiteral("SysName:saas_pcclient_dmpInfo dmpInfo:") + body + QLatin1Char('\n')).toUtf8());
            else
                CC_LOG(5, "CHttpClient::HttpUpLoadDcLog", "fail open dmp.log:%s", path.toLocal8Bit().constData());
            // Calls xlogr_Print directly because CC_LOG would put the module's own log word in
            // place of this one.
            xlogr_Print(3, "GlobalApplication", "<%d>\t<%s>,Buried Type:%s content:%s", __LINE__,
                        "CHttpClient::HttpUpLoadDcLog", strSysName.toLocal8Bit().constData(), maskedText(body).c_str());
        } else if (nMode == 0) {
            body = strParams;
        }
    } else {
        body = m_strDcLogComPara + QLatin1Char('&') + strParams;
        xlogr_Print(3, "GlobalApplication", "<%d>\t<%s>,Buried Type:%s content:%s", __LINE__,
                    "CHttpClient::HttpUpLoadDcLog", strSysName.toLocal8Bit().constData(), maskedText(body).c_str());
    }
    // The system name goes along as the parameter, so the reply's log lines can say which upload
    // they belong to.
    const quint64 reqId = sendForm(url, body.toUtf8(), false, QStringLiteral("DcLogPost"), strSysName);
    CC_LOG(3, "CHttpClient::HttpUpLoadDcLog", "DcLogPost Type:%s post", strSysName.toLocal8Bit().constData());
    return reqId;
}

void CHttpClient::HttpGetCustomScreenNum()
{
}
