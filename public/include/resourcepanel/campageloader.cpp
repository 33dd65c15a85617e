/*
 * Sends requests for camera pages and searches and turns the client's text replies into outcomes.
 * A request method stores what was asked together with the id of the sending; when the client
 * emits a result, the channel's handler has take compare the id of that reply with the stored
 * ones, and a match is parsed and passed on as a signal. Organisation and group pages share one
 * slot, so asking for either replaces the other. Organisation pages, camera searches and
 * department searches may be sent again while they wait, which adds an id to the same wait.
 */
#include "campageloader.h"

#include "httpclient.h"
#include "jasonparse.h"
#include "panellog.h"
#include "qjsparse.h"

namespace {

// Compared as a whole text; a change of spelling here alone would send such a reply on to the
// parser.
const char kTimeoutText[] = "timerout error";

bool isTimeout(const QString &result)
{
    return result == QLatin1String(kTimeoutText);
}

} // namespace

CCamPageLoader::CCamPageLoader(CHttpClient *client, QObject *parent)
    : QObject(parent)
    , m_pClient(client)
{
    // Qt needs both types registered by name to carry the replies through queued connections; the
    // names are spelled as in the signals. The statics make this run once, however many loaders
    // are created.
    static const int camReplyType = qRegisterMetaType<CCamPageLoader::CamReply>("CCamPageLoader::CamReply");
    static const int orgReplyType = qRegisterMetaType<CCamPageLoader::OrgReply>("CCamPageLoader::OrgReply");
    Q_UNUSED(camReplyType);
    Q_UNUSED(orgReplyType);
    // Connected once: which reply counts is decided by its request id.
    connect(client, &CHttpClient::GetOrgCamResultSignal, this, [this](QString result, QString) { onOrgCamResult(result); });
    connect(client, &CHttpClient::sigGetGrpCamResult, this, [this](QString result, QString) { onGroupCamResult(result); });
    connect(client, &CHttpClient::GetSearchCamSignal, this, &CCamPageLoader::onSearchCamResult);
    connect(client, &CHttpClient::GetSearchOrgSignal, this, &CCamPageLoader::onSearchOrgResult);
    connect(client, &CHttpClient::sigSechGrpCamRslt, this, [this](QString result, QString) { onGroupSearchResult(result); });
}

int CCamPageLoader::pagesFor(int total)
{
    // Rounds up, so a last page that is not full counts: 40 gives 59 / 20 = 2, 41 gives 60 / 20 =
    // 3. A total of 0 or less has no pages.
    return total <= 0 ? 0 : (total + kPageSize - 1) / kPageSize;
}

// ---- requests ----

void CCamPageLoader::requestOrgPage(int orgId, int pageNo, int status)
{
    Request request;
    request.orgId = orgId;
    request.pageNo = pageNo;
    request.status = status;
    m_page.active = true;
    m_page.request = request;
    // The set is replaced, not added to, so a reply to the request that was pending before no
    // longer matches.
    m_page.ids = {sendPage(request)};
}

void CCamPageLoader::requestGroupPage(const QString &groupSerial, int pageNo, int status)
{
    Request request;
    request.group = true;
    request.groupSerial = groupSerial;
    request.pageNo = pageNo;
    request.status = status;
    m_page.active = true;
    m_page.request = request;
    m_page.ids = {sendPage(request)};
}

void CCamPageLoader::requestCamSearch(int orgId, int pageNo, const QString &text)
{
    Request request;
    request.orgId = orgId;
    request.pageNo = pageNo;
    request.text = text;
    m_camSearch.active = true;
    m_camSearch.request = request;
    m_camSearch.ids = {sendCamSearch(request)};
}

void CCamPageLoader::requestOrgSearch(int orgId, int pageNo, const QString &text)
{
    Request request;
    request.orgId = orgId;
    request.pageNo = pageNo;
    request.text = text;
    m_orgSearch.active = true;
    m_orgSearch.request = request;
    m_orgSearch.ids = {sendOrgSearch(request)};
}

void CCamPageLoader::requestGroupSearch(const QString &groupSerial, int pageNo, const QString &text)
{
    Request request;
    request.group = true;
    request.groupSerial = groupSerial;
    request.pageNo = pageNo;
    request.text = text;
    m_groupSearch.active = true;
    m_groupSearch.request = request;
    m_groupSearch.ids = {sendGroupSearch(request)};
}

quint64 CCamPageLoader::sendPage(const Request &request)
{
    if (request.group)
        return m_pClient->HttpGetGrpCam(request.groupSerial, request.pageNo, kPageSize, QString(), request.status, 0);
    return m_pClient->HttpGetOrgCam(request.orgId, request.pageNo, kPageSize, request.status, -1, 0);
}

quint64 CCamPageLoader::sendCamSearch(const Request &request)
{
    return m_pClient->HttpGetSearchCam(request.orgId, request.pageNo, kPageSize, request.text, 0);
}

quint64 CCamPageLoader::sendOrgSearch(const Request &request)
{
    return m_pClient->HttpSearchOrg(request.orgId, request.pageNo, kPageSize, request.text);
}

quint64 CCamPageLoader::sendGroupSearch(const Request &request)
{
    // Status -1 here, where a page passes its own: a group search covers cameras of every status.
    return m_pClient->HttpGetGrpCam(request.groupSerial, request.pageNo, kPageSize, request.text, -1, 1);
}

// ---- replies ----

bool CCamPageLoader::take(Pending &pending)
{
    // Asks the client which reply it is emitting now, so this must run inside the handler of the
    // client's signal, not later from the event loop. A match clears the flag and the ids but
    // leaves the request in place, which onOrgCamResult still reads afterwards.
    if (!pending.active || !pending.ids.contains(m_pClient->currentReplyId()))
        return false;
    pending.active = false;
    pending.ids.clear();
    return true;
}

CCamPageLoader::CamReply CCamPageLoader::parseCameras(const Request &request, const QString &result,
                                                      const char *logText)
{
    CamReply reply;
    reply.request = request;
    // Checked before parsing; the reply then keeps its defaults, total 0 and no cameras, with the
    // request filled in so that the receiver knows what timed out.
    if (isTimeout(result)) {
        reply.outcome = TimedOut;
        return reply;
    }
    const QByteArray text = result.toLocal8Bit();
    // The text is logged for pages only, with secrets masked; the searches pass null and log
    // nothing.
    if (logText)
        RP_LOG(3, "CCamPageLoader::parseCameras", "%s:%s", logText, xlogr::maskSecrets(text.toStdString()).c_str());
    CJasonParse parser;
    int pageNo = 0;
    if (parser.ParseCamera(text.constData(), reply.cameras, &reply.total, &pageNo, reply.code, reply.msg)) {
        // "page"."page" names the page returned; the page count follows from the total.
        reply.pageCount = pagesFor(reply.total);
        // Decided by the total, not by the cameras on this page: with a total above 0 the outcome
        // is Cameras even if the list came back empty.
        reply.outcome = reply.total > 0 ? Cameras : Empty;
    } else {
        reply.outcome = QJsParse::isReloadErrCode(QString::fromStdString(reply.code)) ? ReloadCode : Failed;
    }
    return reply;
}

void CCamPageLoader::onOrgCamResult(const QString &result)
{
    // While a group page holds the shared slot, an organisation reply is passed over and nothing
    // is sent again.
    if (!m_page.active || m_page.request.group)
        return;
    if (!take(m_page)) {
        // A reply to an earlier request has ended the client's wait for the
        // pending one, whose reply the client would then drop: ask again.
        if (!m_pClient->IsGetOrgCamBusy()) {
            const Request again = m_page.request;
            // Queued, so the new request goes out after the client has finished emitting this
            // reply. By then the panel may have chosen something else or the client may be busy
            // again, so both are checked once more. What is sent is the request pending at that
            // time, with its current status.
            QMetaObject::invokeMethod(this, [this, again] {
                if (m_page.active && !m_page.request.group && m_page.request.orgId == again.orgId
                    && m_page.request.pageNo == again.pageNo && !m_pClient->IsGetOrgCamBusy())
                    m_page.ids.insert(sendPage(m_page.request));
            }, Qt::QueuedConnection);
        }
        return;
    }
    emit orgPageArrived(parseCameras(m_page.request, result, "cam reselut"));
}

void CCamPageLoader::onGroupCamResult(const QString &result)
{
    if (!m_page.active || !m_page.request.group)
        return;
    const Request request = m_page.request;
    // A reply that does not match is dropped without asking again; the group page stays pending.
    if (!take(m_page))
        return;
    emit groupPageArrived(parseCameras(request, result, "Group cam reselut"));
}

void CCamPageLoader::onSearchCamResult(const QString &result)
{
    const Request request = m_camSearch.request;
    if (!m_camSearch.active)
        return;
    if (!take(m_camSearch)) {
        // As for camera pages: the client may have ended the pending wait.
        QMetaObject::invokeMethod(this, [this, request] {
            // Skipped if the text or page has changed since. The new id joins the old one: if 7
            // was pending and 9 is sent now, the set holds 7 and 9, and whichever reply comes
            // first ends the wait; the other finds the search inactive or its id gone.
            if (m_camSearch.active && m_camSearch.request.text == request.text
                && m_camSearch.request.pageNo == request.pageNo)
                m_camSearch.ids.insert(sendCamSearch(m_camSearch.request));
        }, Qt::QueuedConnection);
        return;
    }
    emit camSearchArrived(parseCameras(request, result, nullptr));
}

void CCamPageLoader::onSearchOrgResult(const QString &result)
{
    const Request request = m_orgSearch.request;
    if (!m_orgSearch.active)
        return;
    if (!take(m_orgSearch)) {
        // The same repeat as for the camera search, matched by text and page.
        QMetaObject::invokeMethod(this, [this, request] {
            if (m_orgSearch.active && m_orgSearch.request.text == request.text
                && m_orgSearch.request.pageNo == request.pageNo)
                m_orgSearch.ids.insert(sendOrgSearch(m_orgSearch.request));
        }, Qt::QueuedConnection);
        return;
    }
    // Built here because parseCameras handles camera lists only. The server's code and message
    // stay local: they choose the outcome, and OrgReply has no place for them.
    OrgReply reply;
    reply.request = request;
    if (isTimeout(result)) {
        reply.outcome = TimedOut;
    } else {
        std::vector<ORGA_INFO> organisations;
        std::string code;
        std::string msg;
        int pageNo = 0;
        CJasonParse parser;
        if (parser.ParseSearchOrg(result.toLocal8Bit().constData(), organisations, &reply.total, &pageNo, code, msg)) {
            reply.pageCount = pagesFor(reply.total);
            // The parser fills a standard vector; the reply carries a copy as a QVector.
            reply.organisations = QVector<ORGA_INFO>(organisations.begin(), organisations.end());
            reply.outcome = reply.total > 0 ? Cameras : Empty;
        } else {
            reply.outcome = QJsParse::isReloadErrCode(QString::fromStdString(code)) ? ReloadCode : Failed;
        }
    }
    emit orgSearchArrived(reply);
}

void CCamPageLoader::onGroupSearchResult(const QString &result)
{
    const Request request = m_groupSearch.request;
    // Also refuses when no group search is pending, so this handler needs no check of its own
    // before it.
    if (!take(m_groupSearch))
        return;
    emit groupSearchArrived(parseCameras(request, result, nullptr));
}
