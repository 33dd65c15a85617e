// AlertDesk: the module's own requests to the platform and the reply dispatcher.

#include "alertdesk.h"
#include "ui_alertdesk.h"
#include "writablepaths.h"

#include "screenwin.h"

#include "alarmmsgbox.h"
#include "alarmmsgparser.h"
#include "alarmmsgwnd.h"
#include "alarmviewsglobals.h"
#include "jasonparse.h"
#include "listctrl.h"
#include "moduleglobals.h"
#include "sessionrefresh.h"
#include "transportpolicy.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"

#include <QElapsedTimer>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace {

// The key in the menu permissions that allows the message list.
constexpr int kAlarmMenuId = 9;
// The id of a list or unread request, so that a reply can be told from the
// answer to a newer one.
const QNetworkRequest::Attribute kRequestIdAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
// The first list requests go out before the permission reply is in.
constexpr int kFreePasses = 3;

QByteArray Compact(const Json::Value& body)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return QByteArray::fromStdString(Json::writeString(builder, body));
}

// The transport rules of the module's client: peers verified, plain http to
// 127.0.0.1 only. An extra CA file may be named in the platform settings.
CTransportPolicy& Transport()
{
    // Built at the first https request and kept until the process ends. The settings are read that
    // one time, so a changed CA file takes effect at the next start.
    static CTransportPolicy* policy = [] {
        auto* p = new CTransportPolicy;
        const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
        const QString caFile = settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
        if (!caFile.isEmpty())
            p->setExtraCaFile(caFile);
        return p;
    }();
    return *policy;
}

} // namespace

// The prefix takes a number and a name, so every call passes __LINE__ and the function name first,
// before its own values.
#define AD_LOG(level, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," __VA_ARGS__)

// json_result is expected in the local 8-bit encoding; the callers convert the UTF-8 reply first,
// and the detail page reads the records' texts back with fromLocal8Bit.
bool AlertDesk::OnParseJsonMsg(const std::string& json_result, std::vector<ALARM_INFO_STRUCT>& msgVec, int& curPage,
                               int& totalPage, quint64& totalNum)
{
    return CAlarmMsgParser::ParseList(json_result, msgVec, curPage, totalPage, totalNum);
}

// Builds and sends a request. Its kind, and its id if it has one, travel as attributes of the
// request, and serviceRequestFinished reads them back to tell what a reply answers. A refused
// address is logged and nothing is sent, so no reply follows.
void AlertDesk::Post(const QString& kind, const QString& path, const QByteArray& body, bool bearer, quint64 requestId)
{
    const QUrl url(QString::fromStdString(g_pServerUrl.get()) + path);
    if (!CTransportPolicy::isAllowed(url)) {
        // The query and the user info are cut from the address, to keep what they carry out of the
        // log.
        AD_LOG(5, "refused: %s is neither https nor 127.0.0.1", __LINE__, "AlertDesk::Post",
               url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toUtf8().constData());
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("userType", "enterprise");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The body is handed over as well: AskAgain gets it back through bodyOf when the request has
    // to be sent a second time.
    if (bearer)
        CSessionRefresh::setBearer(request, body);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(Transport().sslConfiguration());
    request.setAttribute(QNetworkRequest::User, kind);
    // 0 means no id. The ids count up from 1, so a request without one cannot match a list or
    // unread request.
    if (requestId)
        request.setAttribute(kRequestIdAttribute, requestId);
    m_pNetMgr->post(request, body);
}

// Counts the real permission only, without the free passes that OnGetMsgList grants.
bool AlertDesk::ListPermitted() const
{
    return g_mapMenuPermission.count(kAlarmMenuId) > 0;
}

// Sends the list query. Type 3 asks for a page to show and type 4 for the unread count; with
// another type the kind stays empty and the dispatcher does nothing with the reply. The
// permissions are asked for again with each query that goes out, so a change of rights takes
// effect at a later call.
void AlertDesk::OnGetMsgList(int type, HTTPMSG_BODY httpBody)
{
    AD_LOG(3, "type %d", __LINE__, "AlertDesk::OnGetMsgList", type);
    // With no permission known yet, the first three calls pass and the fourth shows the box. A
    // permission reply that holds the menu entry opens the way again.
    const bool permitted = g_mapMenuPermission.count(kAlarmMenuId) > 0 || m_nPermissionPasses < kFreePasses;
    if (!permitted) {
        if (!m_pNoPermMsgBox)
            m_pNoPermMsgBox = new alertdesk::CMsgBox(this, 1, 2, tr("操作无权限"));
        CentreOnModule(m_pNoPermMsgBox);
        m_pNoPermMsgBox->show();
        HttpGetPermisssion();
        return;
    }
    // Stops at the limit, so the count does not grow with each later call.
    m_nPermissionPasses = qMin(m_nPermissionPasses + 1, kFreePasses);
    const QByteArray body = CAlarmMsgParser::ListBody(httpBody);
    QString kind;
    quint64 requestId = 0;
    if (type == 3) {
        // The timer id doubles as the busy mark: -1 means that no page is awaited.
        if (m_nListTimerId != -1)
            return; // a page request is pending
        m_nListTimerId = startTimer(m_nListTimeOutMs, Qt::CoarseTimer);
        kind = QStringLiteral("GetCutFormMsg");
        // The newest id wins: a reply that carries an older one is dropped by
        // serviceRequestFinished.
        requestId = ++m_nListRequestId;
        ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleLoadPage);
        ui->CutForm_LoadingLab->setMovie(m_pLoadingMovie);
        m_pLoadingMovie->start();
        // The labels name the page asked for, also when it does not come.
        m_pCutFromCurNumPage = qMax(1, httpBody.pageNo);
        // The page count never falls below the page asked for: with 5 pages known and page 7 asked
        // for, it reads 7 until the reply brings the real numbers.
        m_pCutFromNumPage = qMax(m_pCutFromNumPage, m_pCutFromCurNumPage);
        UpdatePageButtons(true);
        AD_LOG(3, "list %s", __LINE__, "AlertDesk::OnGetMsgList", body.constData());
    } else if (type == 4) {
        kind = QStringLiteral("UpdateNotReadMsg");
        requestId = ++m_nUnreadRequestId;
        AD_LOG(3, "unread %s", __LINE__, "AlertDesk::OnGetMsgList", body.constData());
    }
    Post(kind, QStringLiteral("/api/msg/list"), body, true, requestId);
    HttpGetPermisssion();
}

// An empty list sends nothing. The ids in g_DeleteMsgList are cleared when the platform confirms,
// not here.
void AlertDesk::HttpDeleteMsgList(std::vector<quint64> list)
{
    if (list.empty())
        return;
    Post(QStringLiteral("DeleteMsgList"), QStringLiteral("/api/msg/delete/batch"), CAlarmMsgParser::DeleteBody(list),
         true);
}

void AlertDesk::HttpGetPermisssion()
{
    Json::Value body(Json::objectValue);
    body["clientType"] = 4;
    Post(QStringLiteral("GetUserPermission"), QStringLiteral("/api/user/member/app/menu/info"), Compact(body), true);
}

// Lets the shared session refresh deal with a 401. True means that the request is taken care of,
// either sent again at once or kept until SessionRefreshEnded, and the caller must leave the reply
// alone. False leaves the 401 to the desk's own handling.
bool AlertDesk::TakenBySessionRefresh(QNetworkReply* reply)
{
    const QNetworkRequest request = reply->request();
    switch (CSessionRefresh::instance()->on401(request)) {
    case CSessionRefresh::Answer401::AskAgain:
        AskAgain(request);
        return true;
    case CSessionRefresh::Answer401::AfterRefresh:
        AD_LOG(3, "%s waits for the module's refresh", __LINE__, "AlertDesk::serviceRequestFinished",
               request.attribute(QNetworkRequest::User).toString().toUtf8().constData());
        m_lstWaitingForRefresh.append(request);
        return true;
    case CSessionRefresh::Answer401::Own:
        break;
    }
    return false;
}

// Goes straight to the network manager and not through Post: the request was checked and built
// there the first time.
void AlertDesk::AskAgain(const QNetworkRequest& request)
{
    AD_LOG(3, "%s asked again with the refreshed token", __LINE__, "AlertDesk::AskAgain",
           request.attribute(QNetworkRequest::User).toString().toUtf8().constData());
    m_pNetMgr->post(CSessionRefresh::askedAgain(request), CSessionRefresh::bodyOf(request));
}

// Settles the requests parked by TakenBySessionRefresh. With new tokens they are sent again;
// without, they end as failed.
void AlertDesk::SessionRefreshEnded(bool replaced)
{
    // The list is copied and emptied before the loop, so that a request parked from now on waits
    // for the next refresh.
    const QList<QNetworkRequest> waiting = m_lstWaitingForRefresh;
    m_lstWaitingForRefresh.clear();
    for (const QNetworkRequest& request : waiting) {
        if (replaced)
            AskAgain(request);
        else
            RequestFailed(request.attribute(QNetworkRequest::User).toString());
    }
}

// Other kinds need no repair here. The update runs from the next turn of the event loop, not
// inside the reply handler or the loop of SessionRefreshEnded that calls this.
void AlertDesk::RequestFailed(const QString& kind)
{
    // A refused batch delete keeps its ids and shows the list as it is now.
    if (kind == QLatin1String("DeleteMsgList"))
        QTimer::singleShot(0, this, &AlertDesk::BatchDeleteUpdate);
}

// Starts the desk's own token refresh unless one is running, be it the desk's or that of the
// module's client. A begin that succeeds must be matched by one end: m_bSessionRefresh marks that
// it is still owed. serviceRequestFinished pays it with the reply, stopTime when no reply came.
void AlertDesk::RefreshToken()
{
    if (m_mapBusy.value(QStringLiteral("RefreshToken"), -1) != -1) {
        AD_LOG(3, "startTime RefreshToken return", __LINE__, "AlertDesk::RefreshToken");
        return;
    }
    // The module's client may be refreshing the session already: its new
    // tokens serve the desk too.
    if (!CSessionRefresh::instance()->begin()) {
        AD_LOG(3, "the module's refresh is under way", __LINE__, "AlertDesk::RefreshToken");
        return;
    }
    m_bSessionRefresh = true;
    startTime(QStringLiteral("RefreshToken"), m_nRefreshTimeOutMs);
    // For 60 seconds from here, serviceRequestFinished does not answer a 401 with another refresh.
    m_dtLastRefresh = nowMs();
    AD_LOG(3, "RefreshToken in", __LINE__, "AlertDesk::RefreshToken");
    Json::Value body(Json::objectValue);
    body["clientType"] = 4;
    body["refreshToken"] = g_pRefreshToken.get();
    // Sent without the bearer header; the refresh token in the body stands for the session.
    Post(QStringLiteral("RefreshToken"), QStringLiteral("/api/user/app/refresh/token"), Compact(body), false);
}

// Saves a camera's code on the platform. The dispatcher does nothing with the reply, so a refusal
// shows nowhere but in the log.
void AlertDesk::HttpUpdateCamCode(std::string strSerial, int channedlNo, std::string strCamCode)
{
    Json::Value body(Json::objectValue);
    body["deviceSerial"] = strSerial;
    body["channelNo"] = channedlNo;
    body["ipcValidateCode"] = strCamCode;
    body["clientType"] = 4;
    Post(QStringLiteral("UpdateCamCode"), QStringLiteral("/api/resource/camera/modify/validatecode"), Compact(body),
         true);
}

// Waiting time before the list is fetched again after a batch delete of n messages: 45 give 1600
// ms. Outside 2 to 100 there is no wait.
int AlertDesk::BatchDeleteDelayMs(size_t n)
{
    // The platform takes a while to drop many messages from its lists.
    if (n >= 2 && n <= 30)
        return 800;
    if (n >= 31 && n <= 60)
        return 1600;
    if (n >= 61 && n <= 90)
        return 2400;
    if (n >= 91 && n <= 100)
        return 2600;
    return 0;
}

// Marks a kind as busy by the id of a running timer; -1 or no entry means free. An ms of -1 stands
// for 10 seconds. If the kind is busy already, false is returned and the running timer is not
// prolonged.
bool AlertDesk::startTime(const QString& kind, int ms)
{
    if (ms == -1)
        ms = 10000;
    if (m_mapBusy.value(kind, -1) != -1)
        return false;
    m_mapBusy[kind] = startTimer(ms, Qt::CoarseTimer);
    return true;
}

// Frees the kind, and may be called when it is not busy.
void AlertDesk::stopTime(const QString& kind, bool timedOut, const QString&)
{
    const int id = m_mapBusy.value(kind, -1);
    if (id != -1) {
        killTimer(id);
        m_mapBusy[kind] = -1;
    }
    // The flag is still set only if the reply never came, since serviceRequestFinished clears it
    // first. The shared refresh must then be ended as failed, or the requests waiting for it would
    // stay parked.
    if (kind == QLatin1String("RefreshToken") && m_bSessionRefresh) {
        // Ended without its reply.
        m_bSessionRefresh = false;
        CSessionRefresh::instance()->end(false);
    }
    if (timedOut && kind == QLatin1String("RefreshToken"))
        AD_LOG(5, "RefreshToken timeout", __LINE__, "AlertDesk::stopTime");
}

// Gives up a card build under way. The raised generation makes a step still queued return at once.
// Cards that something else has deleted meanwhile are null in their QPointer and are skipped.
void AlertDesk::DropCardBuild()
{
    ++m_nCardGeneration;
    for (const QPointer<CAlarmMsgWnd>& card : m_lstBuiltCards)
        if (card)
            card->deleteLater();
    m_lstBuiltCards.clear();
    m_vecCardRecords.clear();
    m_nCardIdx = 0;
}

// Makes the cards for the records of a page over several turns of the event loop, then hands them
// to the list all together. m_nCardIdx keeps the place between turns: if a slice has room for 6
// cards, 20 records take four turns. The generation ties the steps to their page.
void AlertDesk::BuildCardsStep(quint64 generation)
{
    if (generation != m_nCardGeneration)
        return;
    // A card costs about a millisecond (form, style, thumbnail request): a
    // slice of a few of them per turn keeps the window answering.
    QElapsedTimer slice;
    slice.start();
    // Made where the list shows them, hidden until their row shows them.
    QWidget* home = m_pListCtrl ? m_pListCtrl->viewport() : ui->CutForm_MiddleShowPage;
    while (m_nCardIdx < m_vecCardRecords.size()) {
        auto* row = new CAlarmMsgWnd(home);
        row->hide();
        // Connected before the record is set, so that a signal sent while it is being set is not
        // missed.
        connect(row, &CAlarmMsgWnd::sigAcesLosEff, this, &AlertDesk::slot_accessTokenLossEff);
        connect(row, &CAlarmMsgWnd::sigMsgToDelete, this, &AlertDesk::slot_msgToDelete);
        connect(row, &CAlarmMsgWnd::sigMsgPicUpdate, this, &AlertDesk::slot_msgPicUpdate);
        connect(row, &CAlarmMsgWnd::sigCamInfoUpdate, this, &AlertDesk::slot_msgTrustUpdate);
        row->SetAlarmInfo(m_vecCardRecords[m_nCardIdx++]);
        // Styled here, under the list's style sheet: the list's one-row step
        // then has no card form to restyle (a card moved under the list was
        // restyled whole in that one turn).
        row->ensurePolished();
        m_lstBuiltCards << QPointer<CAlarmMsgWnd>(row);
        // The time is checked after a card is made, so each turn makes at least one. After the
        // last card no new turn is queued and the hand-over follows directly.
        if (slice.elapsed() >= m_nCardSliceMs && m_nCardIdx < m_vecCardRecords.size()) {
            QTimer::singleShot(0, this, [this, generation] { BuildCardsStep(generation); });
            return;
        }
    }
    // Batch mode as it is now (it may have changed while the cards were made).
    const bool checks = ui->selectAllFrame->isVisible();
    QList<CAlarmMsgWnd*> rows;
    for (const QPointer<CAlarmMsgWnd>& card : m_lstBuiltCards) {
        if (!card)
            continue;
        if (checks)
            card->SetCheckBoxVisible(true);
        rows << card.data();
    }
    // From here the cards belong to rows. The build state is emptied before the list gets them, so
    // that a later DropCardBuild does not delete cards that the list shows.
    m_lstBuiltCards.clear();
    m_vecCardRecords.clear();
    m_nCardIdx = 0;
    ++m_nCardGeneration;
    if (m_pListCtrl)
        m_pListCtrl->UpdateListCtrl(rows, m_nCardPushId);
    else
        qDeleteAll(rows);
    // All bits set means that no pushed message is meant; m_nPushMsgId is reset in the same way.
    m_nCardPushId = ~quint64(0);
}

// Receives the replies and sorts them in a fixed order: a 401 first, then other errors, then the
// body by the kind that Post attached. List and unread replies must also carry the newest request
// id.
void AlertDesk::serviceRequestFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString kind = reply->request().attribute(QNetworkRequest::User).toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The desk's refresh ends with its reply, once its tokens are set (below).
    const bool ownRefresh = kind == QLatin1String("RefreshToken") && m_bSessionRefresh;
    bool replaced = false;
    // Cleared as soon as the reply is here. The release timer calls stopTime later, and with the
    // flag still set that would end the shared refresh a second time, as failed.
    if (ownRefresh)
        m_bSessionRefresh = false;
    // Runs on every way out below. It holds replaced by reference, so it reports true only if the
    // new tokens have been stored by then, and requests sent again find them in place.
    const auto endRefresh = qScopeGuard([ownRefresh, &replaced] {
        if (ownRefresh)
            CSessionRefresh::instance()->end(replaced);
    });
    if (status == 401 && TakenBySessionRefresh(reply))
        return;
    // While the desk's own refresh is marked busy, a 401 skips this block and ends in the error
    // branch below.
    if (status == 401 && m_mapBusy.value(QStringLiteral("RefreshToken"), -1) == -1) {
        const qint64 dif = nowMs() - m_dtLastRefresh;
        // Keeps a token that is refused again from causing one refresh after another: 30000 ms
        // after the last start the reply is dropped, after 65000 ms the handling goes on.
        if (dif < 60000) {
            AD_LOG(3, "nDif:%d return", __LINE__, "AlertDesk::serviceRequestFinished", int(dif));
            return;
        }
        const QByteArray body = reply->readAll();
        Json::CharReaderBuilder builder;
        Json::Value root;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        const bool json = reader->parse(body.constData(), body.constData() + body.size(), &root, &errors)
            && root.isObject();
        // Only the integer code 401 means signed in elsewhere.
        if (json && root["code"].isInt() && root["code"].asInt() == 401) {
            emit sigRemoetLogin(QString::fromStdString(root["msg"].isString() ? root["msg"].asString() : ""));
            return;
        }
        AD_LOG(3, "RefreshToken()", __LINE__, "AlertDesk::serviceRequestFinished");
        RefreshToken();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        AD_LOG(5, "http service error:%s", __LINE__, "AlertDesk::serviceRequestFinished",
               (kind + QLatin1Char(' ') + reply->errorString()).toUtf8().constData());
        RequestFailed(kind);
        return;
    }
    AD_LOG(3, "kind %s", __LINE__, "AlertDesk::serviceRequestFinished", kind.toUtf8().constData());
    const QByteArray body = reply->readAll();

    const quint64 requestId = reply->request().attribute(kRequestIdAttribute).toULongLong();
    if (kind == QLatin1String("GetCutFormMsg")) {
        // Timed out (the error page stays), or the answer to a request that
        // a newer one has replaced.
        if (m_nListTimerId == -1 || requestId != m_nListRequestId) {
            AD_LOG(3, "late list reply dropped", __LINE__, "AlertDesk::serviceRequestFinished");
            ++m_nLateReplies;
            return;
        }
        // The timer must be cleared before the page is asked for again further down: OnGetMsgList
        // returns without sending while it is set.
        killTimer(m_nListTimerId);
        m_nListTimerId = -1;
        ui->CutForm_LoadingLab->setMovie(nullptr);
        m_pLoadingMovie->stop();
        std::vector<ALARM_INFO_STRUCT> records;
        quint64 total = 0;
        // Copies of the present numbers go to the parser, so a reply that cannot be read leaves
        // the labels as they are.
        int cur = m_pCutFromCurNumPage, pages = m_pCutFromNumPage;
        const bool ok = OnParseJsonMsg(QString::fromUtf8(body).toLocal8Bit().toStdString(), records, cur, pages, total);
        if (ok) {
            m_pCutFromCurNumPage = cur;
            m_pCutFromNumPage = pages;
        }
        // With page 5 asked for and 3 pages left, page 3 is fetched instead. The page number also
        // goes into m_tMsgBody, so that later queries start from it.
        if (ok && m_pCutFromCurNumPage > m_pCutFromNumPage && records.empty() && m_pCutFromNumPage > 0) {
            // Beyond the end (messages went away): the last page of the same query.
            AD_LOG(3, "page %d beyond %d", __LINE__, "AlertDesk::serviceRequestFinished", m_pCutFromCurNumPage,
                   m_pCutFromNumPage);
            m_pCutFromCurNumPage = m_pCutFromNumPage;
            m_tMsgBody.pageNo = m_pCutFromCurNumPage;
            OnGetMsgList(3, m_tMsgBody);
            return;
        }
        if (!ok)
            ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleErrorPage);
        else if (records.empty())
            ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleNoMsgPage);
        else
            ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleShowPage);
        // Must come before the new records are stored, as it clears the old ones, and before the
        // generation is read, as it raises it.
        DropCardBuild();
        m_vecCardRecords = std::move(records);
        m_nCardIdx = 0;
        // The pushed message's id goes along with this build and is cleared here, so that the next
        // page does not use it again.
        m_nCardPushId = m_nPushMsgId;
        m_nPushMsgId = ~quint64(0);
        // The cards are made from the next turn on: this one has parsed the page.
        const quint64 generation = m_nCardGeneration;
        // Without records there is nothing to spread over turns: the step hands the list an empty
        // set at once.
        if (m_vecCardRecords.empty())
            BuildCardsStep(generation);
        else
            QTimer::singleShot(0, this, [this, generation] { BuildCardsStep(generation); });
        if (m_pCutFromNumPage <= 0)
            m_pCutFromNumPage = 1;
        if (m_pCutFromCurNumPage <= 0)
            m_pCutFromCurNumPage = 1;
        UpdatePageButtons();
        // The page bar is hidden only when a readable reply counts no messages at all. After an
        // error it stays.
        ui->CutForm_Bottom->setVisible(!(ok && total == 0));
    } else if (kind == QLatin1String("UpdateNotReadMsg")) {
        if (requestId != m_nUnreadRequestId) {
            AD_LOG(3, "late unread reply dropped", __LINE__, "AlertDesk::serviceRequestFinished");
            ++m_nLateReplies;
            return;
        }
        std::vector<ALARM_INFO_STRUCT> records;
        int cur = 0, pages = 0;
        // Starts from the present count; a reply that cannot be read leaves that count unchanged.
        quint64 total = m_nNotReadNum;
        if (OnParseJsonMsg(QString::fromUtf8(body).toLocal8Bit().toStdString(), records, cur, pages, total))
            m_nNotReadNum = total;
        if (!m_pScreenWin)
            return;
        SetUnreadLabel(m_nNotReadNum);
        // A serial of "-1" means that the query covers all devices, so its count is the overall
        // one too.
        if (m_tMsgBody.devChannel.deviceSerial == "-1")
            m_nAllDevNotReadNum = int(m_nNotReadNum);
        // The host gets the low 32 bits of the count.
        PostToHost(WM_UNREAD_MSG_NUM, 3, qintptr(quint32(m_nNotReadNum)));
    } else if (kind == QLatin1String("DeleteMsgList")) {
        // A refusal keeps the ids (they are still checked) and shows the list anew.
        Json::CharReaderBuilder builder;
        Json::Value root;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // The code may come as a string or as a number. A body that is not a JSON object counts as
        // a refusal.
        const bool done = reader->parse(body.constData(), body.constData() + body.size(), &root, &errors)
            && root.isObject() && ((root["code"].isString() && root["code"].asString() == "200")
                                   || (root["code"].isInt() && root["code"].asInt() == 200));
        if (!done) {
            AD_LOG(5, "batch delete refused: %s", __LINE__, "AlertDesk::serviceRequestFinished",
                   body.left(200).constData());
            BatchDeleteUpdate();
            return;
        }
        // Read before the list is cleared, since the delay depends on how many messages were
        // deleted.
        const size_t n = g_DeleteMsgList.size();
        g_DeleteMsgList.clear();
        m_pCutFromNumPage = 1;
        QTimer::singleShot(BatchDeleteDelayMs(n), this, &AlertDesk::BatchDeleteUpdate);
    } else if (kind == QLatin1String("RefreshToken")) {
        // The parser works on copies, and the shared tokens change only if it accepts the reply,
        // so a bad reply cannot leave a mix of old and new ones.
        std::string token = g_pToken.get(), refresh = g_pRefreshToken.get(), access = g_pAccessToken.get(),
                    trust = g_pTrustAccessToken.get(), code;
        CJasonParse parser;
        if (parser.ParseRefreshTokenResponse(QString::fromUtf8(body).toLocal8Bit().toStdString(), token, refresh,
                                             access, trust, code)) {
            g_pToken = token;
            g_pRefreshToken = refresh;
            g_pAccessToken = access;
            g_pTrustAccessToken = trust;
            replaced = true;
            emit sig_UpdateToken(QString::fromStdString(token), QString::fromStdString(refresh),
                                 QString::fromStdString(access), QString::fromStdString(trust));
            // The busy mark outlives the reply for a while: requests sent with the old token may
            // still come back with a 401, and these must not start another refresh.
            QTimer::singleShot(m_nRefreshReleaseMs, this,
                               [this] { stopTime(QStringLiteral("RefreshToken"), false, QStringLiteral("timerout error")); });
        } else {
            AD_LOG(5, "refreshtoken Failed", __LINE__, "AlertDesk::serviceRequestFinished");
            // Of the failures, this code alone is passed on to the host.
            if (code == "20027")
                PostToHost(WM_MSG_REQUEST_DONE, 1, qintptr(winId()));
        }
    } else if (kind == QLatin1String("GetUserPermission")) {
        CJasonParse parser;
        if (!parser.ParsePermission(QString::fromUtf8(body).toLocal8Bit().toStdString(), &g_mapMenuPermission))
            AD_LOG(5, "get Permission info faild！", __LINE__, "AlertDesk::serviceRequestFinished");
    }
    // "UpdateCamCode" and untyped lists: read and dropped.
}

// Applies the filter panel's choice once the camera query is answered. The reply decides only
// whether to go on: camera and time range come from the panel's own data and go into m_tMsgBody,
// which both queries at the end use. It acts for a devScope of 1 alone.
void AlertDesk::slot_accpetFidCamInfoSignal(QByteArray result)
{
    AD_LOG(3, "camera info %s", __LINE__, "AlertDesk::slot_accpetFidCamInfoSignal", result.left(300).constData());
    if ((*m_pScrInf).devScope != 1)
        return;
    m_tMsgBody.devChannel.channelNo = (*m_pScrCamInfo).channelNo;
    m_tMsgBody.devChannel.deviceSerial = (*m_pScrCamInfo).deviceSerial;
    m_tMsgBody.startTime = (*m_pScrInf).startTime.toLocal8Bit().toStdString();
    m_tMsgBody.endTime = (*m_pScrInf).endTime.toLocal8Bit().toStdString();
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const bool json = reader->parse(result.constData(), result.constData() + result.size(), &root, &errors)
        && root.isObject();
    const bool ok = json && root["code"].isString() && root["code"].asString() == "200";
    if (!ok) {
        // The platform's message is passed on if there is one, otherwise an empty text.
        OnMessagechangWin(json && root["msg"].isString() ? QString::fromStdString(root["msg"].asString()) : QString());
        return;
    }
    // The closing steps run only if the panel was really open.
    if (m_pScreenWin && m_pScreenWin->isVisible()) {
        m_pScreenWin->hide();
        OnFilterPanelClosed();
    }
    OnUpdateNotReadFunc();
    OnGetMsgList(3, m_tMsgBody);
}

// Takes over what a row has learned about a camera's trust. The copy in m_tSelectedMsg matters
// most: DecodeImgFun chooses the access token by it, the plain one for 0 and the trusted one for
// other values.
void AlertDesk::slot_msgTrustUpdate(QString strDevserial, int nChannelNo, int nTrust)
{
    if (!m_pSelectedMsgWnd)
        return;
    ALARM_INFO_STRUCT& info = m_pSelectedMsgWnd->m_tCurAlarmInfo;
    if (QString::fromLocal8Bit(info.deviceSerial.c_str()) == strDevserial && info.channelNo == nChannelNo) {
        info.nTrust = nTrust;
        if (m_tSelectedMsg.id == info.id)
            m_tSelectedMsg.nTrust = nTrust;
    }
}

// Many rows may report a refused access token at nearly the same time. RefreshToken returns while
// a refresh is under way, so together they cause one.
void AlertDesk::slot_accessTokenLossEff()
{
    AD_LOG(3, "WM_ACESSTOKEN_LOSS_RELD", __LINE__, "AlertDesk::slot_accessTokenLossEff");
    RefreshToken();
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef AD_LOG
