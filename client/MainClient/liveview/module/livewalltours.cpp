// CLiveWall: the tour run loop. A tour shows the cameras of one plan page by
// page in the play windows of the current layout: an organisation or a group
// (the quick tour, fetched page by page, untrusted cameras first and then the
// trusted ones) or a plan of chosen cameras (listed page by page until the
// plan is complete, then only checked). The bar (CTurningWnd) carries the
// user's commands; every stop goes through it.
//
// Replies: the loop remembers the id of its page request and takes a result
// only when the REST client names that request as answered; a stop forgets
// it, so a late reply touches no window. A request that the client did not
// send (its kind still pending) is sent again once the kind is free. A page
// that fails after cameras were shown is asked for again after 1, 2, 4 s...
// (at most the page interval).
//
// Held tour: when the stop-all of a hidden view ends the streams, the tour is
// held as a whole. The page timer and the retry stop, a page request out is
// forgotten (its reply is dropped), and nothing asks for a page until the view
// is shown again; the show then asks for the page that was due, or gives the
// page on screen one more interval. A paused tour stays paused.

#include "livewall.h"
#include "ui_livewall.h"

#include "awaitedrequest.h"
#include "cfgaccessor.h"
#include "childwndplay.h"
#include "httpclient.h"
#include "jasonparse.h"
#include "livewallconstants.h"
#include "livewalllog.h"
#include "msgbox.h"
#include "orgcamwnd.h"
#include "playerconstants.h"
#include "playthread.h"
#include "qjsparse.h"
#include "roundtourcfg.h"
#include "turningtipwnd.h"
#include "turningwnd.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace LiveWallConstants;

namespace {

// The first pause after a failed page; tourPageFailed doubles it from there.
const int kFirstBackOffMs = 1000;

// Serial and channel are joined without a separator, so "AB" with channel 3 gives "AB3".
// parsePlanCamStt builds its keys in the same form; change one and the status lookup in
// slot_planCamStt no longer finds its cameras.
QString camKey(const CAMERA_INFORMATION& cam)
{
    return QString::fromStdString(cam.deviceSerial) + QString::number(cam.channelNo);
}

// A missing field gives 0, and so does a number sent as text, since only a JSON number passes the
// test.
int jsonInt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toInt() : 0;
}

std::string jsonText8(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().toUtf8().toStdString();
}

// The envelope of a tour reply: the object when "code" is the text "200".
bool tourEnvelope(const QByteArray& bytes, QJsonObject* root, QString* code, QString* msg)
{
    // Empty or non-object bytes leave the outputs untouched. For an object they are filled even
    // when the result is false, so the caller can log the code that was refused.
    if (bytes.isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return false;
    *root = doc.object();
    const QJsonValue c = root->value(QLatin1String("code"));
    *code = c.isString() ? c.toString() : QString();
    *msg = root->value(QLatin1String("msg")).toString();
    return c.isString() && *code == QLatin1String("200");
}

} // namespace

// Gives the number of passes needed to fill 7200 seconds, rounded up. 10 s with 3 pages is 30 s a
// pass, so (7200 + 29) / 30 = 240; 70 s a pass gives 7269 / 70 = 103. A pass longer than 7200 s,
// or a product of zero or less, counts as one pass. The 64-bit product keeps a large interval from
// overflowing.
int CLiveWall::calTotTurningScrNums(int nIntervalSec, int nPages)
{
    const qint64 x = qint64(nIntervalSec) * nPages;
    if (x > 7200 || x <= 0)
        return 1;
    return int((7200 + x - 1) / x);
}

void CLiveWall::InitTours()
{
    m_pRoundTourCfg = new CRoundTourCfg();
    m_pRoundTourCfg->Init();
    m_pTurningTimer = new QTimer(this);
    m_pTurningTimer->setSingleShot(true);
    connect(m_pTurningTimer, &QTimer::timeout, this, &CLiveWall::OnTurningTimerOutSlot);
    // A second timer with the same slot, so that holdTour can tell a page being shown from a retry
    // being waited for.
    m_pTourRetryTimer = new QTimer(this);
    m_pTourRetryTimer->setSingleShot(true);
    connect(m_pTourRetryTimer, &QTimer::timeout, this, &CLiveWall::OnTurningTimerOutSlot);
    m_pTourReq = new CAwaitedRequest(this);
    connect(m_pTourReq, &CAwaitedRequest::resend, this, [this]() {
        // A tour that ended while its request was waiting must not send it any more.
        if (m_bIsTurningPlay)
            requestTourPage();
        else
            m_pTourReq->forget();
    });
    connect(m_pTourReq, &CAwaitedRequest::gaveUp, this, [this]() {
        if (!m_bIsTurningPlay)
            return;
        LW_LOG(3, "CLiveWall::InitTours", "page request never sent");
        // Treated like a failed page: the tour stops if no camera was shown yet, otherwise it
        // tries again.
        tourPageFailed(QString(), true);
    });
    m_pTurningWnd = new CTurningWnd(m_pUi->leftwidget);
    m_pTurningWnd->move(0, 0);
    m_pTurningWnd->hide();
    connect(m_pTurningWnd, &CTurningWnd::TurningStateSignal, this, &CLiveWall::OnTurningStateSlot);
}

// ---- exported operations ----

void CLiveWall::StopTurningFunc()
{
    if (!m_pTurningWnd)
        return;
    LW_LOG(3, "CLiveWall::StopTurningFunc", "m_pTurningWnd->StopTurning");
    // The tour's state is not touched here. The bar reports the stop, and case 2 of
    // OnTurningStateSlot does the clearing up.
    m_pTurningWnd->StopTurning();
}

void CLiveWall::saveLstRdTrPlanId()
{
    // A tour without a positive plan id leaves the selection stored earlier as it is.
    if (m_curRdTrInf.id > 0)
        CCfgAccessor::Instance()->SetCfgInt64Value(m_pCfgFilePath, "turn_plan_sel", m_curRdTrInf.id);
}

void CLiveWall::SaveRoundTourCfg()
{
    if (m_pRoundTourCfg)
        m_pRoundTourCfg->SaveRoundTourInfo();
}

void CLiveWall::SlotRoudTourExcludeOfflineDev(bool bFlag)
{
    // The member is set first because requestTourPage reads it: the choice counts from the next
    // page on, even without a settings object to store it in.
    m_bExcludeOfflineDev = bFlag;
    if (!m_pRoundTourCfg)
        return;
    RoundTourItem item;
    item.username = m_strPhone;
    item.companyId = m_nCompanyId;
    item.excludeOfflineDev = bFlag;
    m_pRoundTourCfg->SetExcludeOfflineDev(item);
}

// ---- start ----

void CLiveWall::slot_startRoundTour(TRdTrInf tRdTrInf)
{
    startTour(tRdTrInf, false);
}

// Sets every run value back to the start of a tour and asks for page 1. It serves the user's start
// and, with bRestart, the fresh start that OnTurningTimerOutSlot makes after the counted passes.
void CLiveWall::startTour(const rdTrInf& plan, bool bRestart)
{
    // A restart keeps the screen saved at the first start: the windows now show tour cameras.
    if (!bRestart) {
        SavePlayingChannel(false);
        // An empty map tells tourPageFailed that this tour has shown no camera yet. A restart
        // keeps the entries, so a failure right after it leads to a retry and not to a stop.
        m_mapMultiMap.clear();
    }
    EnableCustomScreenWgt(false);
    m_nTurningTms = 0;
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->SetTurningFlag(0);
    if (!m_pTurningWnd) {
        LW_LOG(3, "CLiveWall::slot_startRoundTour", "m_pTurningWnd is null");
        return;
    }
    // On a restart, plan refers to m_curRdTrInf itself, so from here on a change to the member is
    // also a change to plan.
    m_curRdTrInf = plan;
    m_pTurningWnd->setTurningInterval(plan.roundSchemeInterval);
    m_pTurningTmMSec = plan.roundSchemeInterval * 1000;
    LW_LOG(3, "CLiveWall::slot_startRoundTour", "nIntev:%d m_pTurningTmMSec:%d", plan.roundSchemeInterval,
           m_pTurningTmMSec);
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->slot_hideAllSubOrgWgt();
    m_pTurningWnd->resize(m_pUi->leftwidget->size());
    m_pTurningWnd->show();
    m_pTurningWnd->raise();
    m_pUi->closeall_btn->setEnabled(false);
    m_pUi->splitwindow_btn->setEnabled(false);
    m_bIsTurningPlay = true;
    LW_LOG(3, "CLiveWall::slot_startRoundTour", "m_bIsTurningPlay = true");
    // Set only until the close-all below has returned.
    m_bTurningStarted = true;
    m_pTurningWnd->setCurRdTrInf(plan);
    m_pTurningWnd->setTurningState(0);
    m_bTurningPaused = false;
    m_pTurningTimer->blockSignals(false);
    m_bTourHeld = false;
    m_nTourDue = TourDueNone;
    // Whatever was asked for before belongs to the earlier start.
    m_pTourReq->forget();
    m_nTourRetryDelayMs = 0;
    m_pTourRetryTimer->stop();
    LW_LOG(3, "CLiveWall::slot_startRoundTour", "OnCloseAllVideoFunc");
    OnCloseAllVideoFunc();
    m_bTurningStarted = false;
    m_pTurningPageNo = 1;

    // Types 1 and 2 are plans with a known number of cameras. Type 0 is an organisation or group,
    // whose page count comes with its first reply.
    if (plan.roundSchemeType == 1 || plan.roundSchemeType == 2) {
        const int n = qMax(1, m_nRdTrPlayWndNum);
        m_nCurTurningDevNum = plan.cameraCount;
        // Rounded up, so a partly filled page counts: 10 cameras in 4 windows give (10 + 3) / 4 =
        // 3 pages. The lower bound of 1 on n prevents a division by zero.
        m_nTurningTotalPg = (plan.cameraCount + n - 1) / n;
        m_nTurningTotTms = calTotTurningScrNums(plan.roundSchemeInterval, m_nTurningTotalPg);
        // Every camera of the plan is already in the map, so its pages need no listing, only a
        // check.
        const bool complete = m_curRdTrInf.cameraMap.size() == plan.cameraCount;
        if (complete && plan.cameraCount <= 0) {
            LW_LOG(3, "CLiveWall::slot_startRoundTour", "m_pTurningWnd->StopTurning");
            m_pTurningWnd->StopTurning();
            tourToast(QStringLiteral("当前方案内无设备可轮巡"), false);
            return;
        }
        // Mode 1 asks for the status of known cameras; mode 2 lists a page, and its reply fills
        // cameraMap.
        m_nRdTrFetchMode = complete ? 1 : 2;
        requestTourPage();
    } else if (plan.roundSchemeType == 0) {
        requestTourPage();
    }
    emit sig_TurningState(true);
}

// ---- requests ----

void CLiveWall::requestTourPage()
{
    // Nothing goes out while the tour is held. The page is noted as due, and releaseTour sends it
    // with the page number it has now.
    if (IsTourHeld()) {
        m_nTourDue = TourDueRequest;
        return;
    }
    CHttpClient* client = CHttpClient::getInstance();
    const int status = m_bExcludeOfflineDev ? 1 : -1;
    // One page is as large as the layout has windows, so one reply fills the view once.
    const int n = qMax(1, m_nRdTrPlayWndNum);
    int kind = 0;
    quint64 id = 0;
    if (m_curRdTrInf.roundSchemeType == 0) {
        if (m_curRdTrInf.orgId > 0 && !m_curRdTrInf.orgName.isEmpty()) {
            kind = 1;
            LW_LOG(3, "CLiveWall::requestTourPage", "HttpGetOrgCam m_pTurningPageNo:%d", m_pTurningPageNo);
            // Removed and made again so that exactly one connection exists, whatever became of the
            // previous page's reply.
            disconnect(client, &CHttpClient::GetOrgCamResultSignal, this, &CLiveWall::OnTurningGetOrgCamSlot);
            connect(client, &CHttpClient::GetOrgCamResultSignal, this, &CLiveWall::OnTurningGetOrgCamSlot);
            // The client waits for one camera list at a time: sent now, the
            // page would end the wait for another's list (the resource
            // panel's), whose reply would then be dropped.
            if (!client->IsGetOrgCamBusy())
                id = client->HttpGetOrgCam(int(m_curRdTrInf.orgId), m_pTurningPageNo, n, status,
                                           m_bTurningTrustDev ? 1 : 0, 0);
        } else if (!m_curRdTrInf.groupSerial.isEmpty() && !m_curRdTrInf.groupName.isEmpty()) {
            kind = 2;
            LW_LOG(3, "CLiveWall::requestTourPage", "HttpGetGrpCam m_pTurningPageNo:%d", m_pTurningPageNo);
            disconnect(client, &CHttpClient::sigGetGrpCamResult, this, &CLiveWall::slot_getGrpCamResult);
            connect(client, &CHttpClient::sigGetGrpCamResult, this, &CLiveWall::slot_getGrpCamResult);
            id = client->HttpGetGrpCam(m_curRdTrInf.groupSerial, m_pTurningPageNo, n, QString(), status, 0);
        }
    } else if (m_nRdTrFetchMode == 1) {
        kind = 3;
        disconnect(client, &CHttpClient::sigPlanCamStt, this, &CLiveWall::slot_planCamStt);
        connect(client, &CHttpClient::sigPlanCamStt, this, &CLiveWall::slot_planCamStt);
        id = client->HttpChckPlanCam(m_curRdTrInf, m_pTurningPageNo, n);
    } else if (m_nRdTrFetchMode == 2) {
        kind = 4;
        disconnect(client, &CHttpClient::sigGetRdTrPlanCamLstInf, this, &CLiveWall::slot_getPlanCamLstInf);
        connect(client, &CHttpClient::sigGetRdTrPlanCamLstInf, this, &CLiveWall::slot_getPlanCamLstInf);
        id = client->HttpGetRdTrCamLst(m_curRdTrInf.id, n, m_pTurningPageNo, status);
    }
    // No kind matches an organisation or group without id or name, so nothing was sent and nothing
    // may be waited for.
    if (kind == 0) {
        m_pTourReq->forget();
        return;
    }
    // Not sent (id 0): a request of its kind is still out, maybe another
    // window's. It is asked for again when the kind is free.
    if (id == 0)
        LW_LOG(3, "CLiveWall::requestTourPage", "request kind %d pending, sent later", kind);
    // Called for id 0 too: that is how the waiting object learns that the request still has to be
    // sent.
    m_pTourReq->sent(id);
}

// ---- the page timer ----

void CLiveWall::stopTurningTimer()
{
    if (m_pTurningTimer && m_pTurningTimer->isActive()) {
        LW_LOG(3, "CLiveWall::stopTurningTimer", "m_pTurningTimer->stop()");
        m_pTurningTimer->stop();
    }
}

void CLiveWall::startTurningTimer()
{
    // A page has arrived, so the next failure starts again with the shortest pause.
    m_nTourRetryDelayMs = 0;
    if (m_bTurningPaused) {
        // The page came while paused: it stays until continue.
        if (m_pTurningWnd)
            m_pTurningWnd->setTurningState(2);
        return;
    }
    LW_LOG(3, "CLiveWall::startTurningTimer", "m_pTurningTimer->start m_pTurningTmMSec:%d signalsBlocked:%d",
           m_pTurningTmMSec, int(m_pTurningTimer->signalsBlocked()));
    // The timer is single-shot; the tour goes on only because each page that is shown starts it
    // again.
    m_pTurningTimer->start(m_pTurningTmMSec);
}

void CLiveWall::holdTour()
{
    if (!m_bIsTurningPlay || m_bTourHeld)
        return;
    // What is due has to be worked out before the timers are stopped and the request forgotten,
    // since afterwards none of the three tests would hold. A request comes first because its page
    // number is already set.
    if (m_pTourReq->awaiting())
        m_nTourDue = TourDueRequest;
    else if (m_pTourRetryTimer->isActive())
        m_nTourDue = TourDueTick;
    else if (m_pTurningTimer->isActive())
        m_nTourDue = TourDueInterval;
    else
        m_nTourDue = TourDueNone;
    LW_LOG(3, "CLiveWall::holdTour", "tour held, due:%d", int(m_nTourDue));
    m_bTourHeld = true;
    stopTurningTimer();
    m_pTourRetryTimer->stop();
    m_pTourReq->forget();
}

void CLiveWall::releaseTour()
{
    if (!m_bTourHeld)
        return;
    // The flag is cleared and the due step copied out before anything is called: the methods below
    // test IsTourHeld first and would merely note the step again.
    m_bTourHeld = false;
    const TourDue due = m_nTourDue;
    m_nTourDue = TourDueNone;
    LW_LOG(3, "CLiveWall::releaseTour", "tour released, due:%d", int(due));
    if (!m_bIsTurningPlay)
        return;
    switch (due) {
    case TourDueInterval:
        // A paused tour gets no timer here, because startTurningTimer tests the pause itself.
        startTurningTimer();
        break;
    case TourDueTick:
        // The failed page was counted back by one, so the step forward in this call arrives at the
        // same page.
        OnTurningTimerOutSlot();
        break;
    case TourDueRequest:
        requestTourPage();
        break;
    case TourDueNone:
        break;
    }
}

// The one step forward of the tour. Besides the two timers, the bar's skip, the end of a hold and
// an empty organisation or group listing come here, so it must not assume that a timer has just
// fired.
void CLiveWall::OnTurningTimerOutSlot()
{
    if (IsTourHeld()) {
        // A due request already carries its page number. Turning it into a tick would add one more
        // and skip that page.
        if (m_nTourDue != TourDueRequest)
            m_nTourDue = TourDueTick;
        return;
    }
    LW_LOG(3, "CLiveWall::OnTurningTimerOutSlot", "m_nTurningTms:%d m_nTurningTotTms:%d", m_nTurningTms,
           m_nTurningTotTms);
    // Enough passes have been made: everything is closed and the tour begins again at page 1.
    if (m_bIsTurningPlay && m_nTurningTms >= m_nTurningTotTms) {
        startTour(m_curRdTrInf, true);
        return;
    }
    stopTurningTimer();
    LW_LOG(3, "CLiveWall::OnTurningTimerOutSlot", "m_bIsTurningPlay:%d", int(m_bIsTurningPlay));
    if (!m_bIsTurningPlay) {
        LW_LOG(3, "CLiveWall::OnTurningTimerOutSlot", "OnCloseAllVideoFunc");
        OnCloseAllVideoFunc();
        return;
    }
    if (m_pTurningWnd)
        m_pTurningWnd->setTurningState(m_bTurningPaused ? 2 : 1);
    if (m_curRdTrInf.roundSchemeType == 0) {
        // No upper limit is tested for organisations and groups. handleOrgGrpPage finds out from
        // the reply that the page lies past the end.
        m_pTurningPageNo += 1;
        requestTourPage();
        return;
    }
    m_pTurningPageNo += 1;
    const int n = qMax(1, m_nRdTrPlayWndNum);
    const int pages = (m_curRdTrInf.cameraCount + n - 1) / n;
    // With 10 cameras and 4 windows there are 3 pages, so page 4 becomes page 1 and one more pass
    // is counted.
    if (m_pTurningPageNo > pages) {
        m_pTurningPageNo = 1;
        m_nTurningTms += 1;
        if (m_pTurningWnd)
            m_pTurningWnd->setTurningState(0);
        m_nCurTurningDevNum = m_curRdTrInf.cameraCount;
        // After a full listing pass the map is normally complete and the next pass only checks. If
        // cameras are missing from it, the pages are listed again.
        m_nRdTrFetchMode = m_curRdTrInf.cameraMap.size() == m_curRdTrInf.cameraCount ? 1 : 2;
    }
    requestTourPage();
}

// ---- bar commands ----

void CLiveWall::OnTurningStateSlot(int state)
{
    // The bar's states: 0 pauses, 1 continues, 2 ends the tour and 5 goes to the next page at
    // once.
    switch (state) {
    case 0:
        LW_LOG(3, "CLiveWall::OnTurningStateSlot", "m_pTurningTimer->stop()");
        stopTurningTimer();
        // A request already out is left alone. Its page is still shown on arrival, and
        // startTurningTimer then leaves the timer off.
        m_bTurningPaused = true;
        break;
    case 1:
        LW_LOG(3, "CLiveWall::OnTurningStateSlot", "m_pTurningTimer->blockSignals(false)");
        m_pTurningTimer->blockSignals(false);
        m_bTurningPaused = false;
        LW_LOG(3, "CLiveWall::OnTurningStateSlot", "m_pTurningTimer->start m_pTurningTmMSec:%d signalsBlocked:%d",
               m_pTurningTmMSec, int(m_pTurningTimer->signalsBlocked()));
        // The page on screen gets a full interval again, not the rest of the old one.
        m_pTurningTimer->start(m_pTurningTmMSec);
        break;
    case 2:
        m_bTurningPaused = false;
        // Cleared before the streams are closed, so that showTourPage, if it is in the middle of a
        // page, sees the end at its next window.
        m_bIsTurningPlay = false;
        LW_LOG(3, "CLiveWall::OnTurningStateSlot", "m_bIsTurningPlay = false");
        stopTurningTimer();
        m_pTurningTimer->blockSignals(false);
        m_bTourHeld = false;
        m_nTourDue = TourDueNone;
        m_pTourRetryTimer->stop();
        // Forgetting the request is what makes take() refuse a late reply; without it, tour
        // cameras could open over the restored screen.
        m_pTourReq->forget(); // a reply still on its way is dropped
        m_nTourRetryDelayMs = 0;
        emit sig_TurningState(false);
        // The tour's cameras are closed before the saved screen is reopened in the same windows
        // below.
        OnCloseAllVideoFunc();
        OnClearTurningFunc();
        m_nCurTurningDevNum = 0;
        m_mapMultiMap.clear();
        m_bTurningTrustDev = false;
        // -1 stands for "not known yet". It has to differ from 0, since a known 0 for the
        // untrusted cameras lets handleOrgGrpPage end the tour.
        m_nTurningUntrustTot = -1;
        m_nTurningTrustTot = -1;
        if (m_pTurningTipWnd && m_bOrgWndCreated) {
            m_pTurningTipWnd->OnShowSlot();
            if (!m_pOrgCamWnd || !m_pOrgCamWnd->IsListTypeFrameVisible())
                m_pTurningTipWnd->hide();
            // Tested again inside, as the tip window may be gone when the timer fires. With this
            // object as context, the call is dropped if the view itself is destroyed.
            QTimer::singleShot(5, this, [this]() {
                if (m_pTurningTipWnd)
                    m_pTurningTipWnd->OnPosChangedSlot();
            });
        }
        // Reopens the screen that startTour stored before the first page.
        RestorePlayingChannel();
        EnableCustomScreenWgt(true);
        break;
    case 5:
        // Both timers and the request are ended first; otherwise a late tick or reply would move
        // the tour on a second time.
        stopTurningTimer();
        m_pTourRetryTimer->stop();
        m_pTourReq->forget();
        OnTurningTimerOutSlot();
        break;
    default:
        break;
    }
}

// Undoes the disabling done in startTour. It runs at each stop, whatever caused it.
void CLiveWall::OnClearTurningFunc()
{
    m_pUi->closeall_btn->setEnabled(true);
    m_pUi->splitwindow_btn->setEnabled(true);
    if (m_pTurningWnd)
        m_pTurningWnd->hide();
}

// ---- replies ----

void CLiveWall::tourToast(const QString& text, bool bNeedNotMinimised)
{
    // A hidden view shows no message. Callers passing true also suppress it while the window is
    // minimised.
    if (!isVisible() || (bNeedNotMinimised && isMinimized())) {
        LW_LOG(3, "CLiveWall::tourToast", "!isVisible() || isMinimized()");
        return;
    }
    ShowModuleTip(1, text, true);
}

void CLiveWall::tourPageFailed(const QString& strMsg, bool bShowMsg)
{
    LW_LOG(3, "CLiveWall::tourPageFailed", "m_mapMultiMap.size():%d", int(m_mapMultiMap.size()));
    // No camera of this tour was ever shown, so it ends with a message instead of repeating
    // requests over empty windows.
    if (m_mapMultiMap.isEmpty()) {
        if (m_pTurningWnd)
            m_pTurningWnd->StopTurning();
        tourToast(bShowMsg && !strMsg.isEmpty() ? strMsg : QStringLiteral("网络异常，请稍后再试"), true);
        return;
    }
    // The retry ends in OnTurningTimerOutSlot, which adds one to the page number. Page 3 becomes 2
    // here and is 3 again when it is asked for.
    if (m_pTurningPageNo > 0) {
        LW_LOG(3, "CLiveWall::tourPageFailed", "m_pTurningPageNo > 0  :%d", m_pTurningPageNo);
        m_pTurningPageNo -= 1;
    }
    // The same page again, after a growing pause that never exceeds the interval.
    m_nTourRetryDelayMs = m_nTourRetryDelayMs <= 0 ? kFirstBackOffMs : m_nTourRetryDelayMs * 2;
    // With an interval of 3000 ms the pauses are 1000, 2000, then 4000 cut to 3000, and 3000 from
    // then on, because the shortened value is the one doubled next.
    if (m_pTurningTmMSec > 0)
        m_nTourRetryDelayMs = qMin(m_nTourRetryDelayMs, m_pTurningTmMSec);
    const int delay = m_nTourRetryDelayMs;
    LW_LOG(3, "CLiveWall::tourPageFailed", "retry in %d ms", delay);
    m_pTourReq->forget();
    m_pTourRetryTimer->start(delay);
}

void CLiveWall::OnTurningGetOrgCamSlot(QString result)
{
    // The signal also carries lists that others asked for; take() lets through only the reply to
    // this tour's page.
    if (!m_pTourReq->take()) {
        // Another camera list sent after the page ended the client's wait for
        // the page, so the page's reply will be dropped: ask for it again.
        if (m_bIsTurningPlay && m_curRdTrInf.roundSchemeType == 0
            && m_pTourReq->overtaken(CHttpClient::getInstance()->IsGetOrgCamBusy()))
            LW_LOG(3, "CLiveWall::OnTurningGetOrgCamSlot", "page request overtaken, asked again");
        return;
    }
    // The next page connects again in requestTourPage, so lists fetched in between do not reach
    // the tour.
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetOrgCamResultSignal, this,
               &CLiveWall::OnTurningGetOrgCamSlot);
    handleOrgGrpPage(result, true);
}

void CLiveWall::slot_getGrpCamResult(QString result, QString)
{
    if (!m_pTourReq->take())
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetGrpCamResult, this, &CLiveWall::slot_getGrpCamResult);
    handleOrgGrpPage(result, false);
}

void CLiveWall::handleOrgGrpPage(const QString& result, bool bOrg)
{
    // A reply handled after the tour has become a plan must not alter the plan's page counts.
    if (m_curRdTrInf.roundSchemeType != 0)
        return;
    // The page timer stays off while the reply is worked on and starts again only once a page has
    // been put into the windows.
    stopTurningTimer();
    emit HideWndSignal();

    std::vector<CAMERA_INFORMATION> cams;
    int total = 0;
    int pages = 0;
    std::string code;
    std::string msg;
    CJasonParse parser;
    const QByteArray text = result.toUtf8();
    const bool ok = parser.ParseCamera(text.constData(), cams, &total, &pages, code, msg);
    LW_LOG(3, "CLiveWall::handleOrgGrpPage", "get cam result ok:%d total:%d pages:%d", int(ok), total, pages);
    // Page count and number of passes are taken anew from each reply, so they follow a listing
    // that grows or shrinks during the tour.
    m_nTurningTotalPg = pages;
    m_nTurningTotTms = calTotTurningScrNums(m_curRdTrInf.roundSchemeInterval, pages);
    LW_LOG(3, "CLiveWall::handleOrgGrpPage", "m_nTurningTotalPg:%d m_nTurningTotTms:%d", m_nTurningTotalPg,
           m_nTurningTotTms);
    // The totals are kept apart per trust class because the empty case below has to know whether
    // the other class was empty too.
    if (m_bTurningTrustDev)
        m_nTurningTrustTot = total;
    else
        m_nTurningUntrustTot = total;
    // A page past the end leaves the count of the last page that was shown.
    if (ok && pages >= m_pTurningPageNo)
        m_nCurTurningDevNum = int(cams.size());

    if (!ok) {
        const QString strCode = QString::fromStdString(code);
        // These codes say that the organisation or group itself has changed. The message asks for
        // a new choice, and no retry is scheduled.
        if (QJsParse::isReloadErrCode(strCode)) {
            ShowMsgBox(bOrg ? QStringLiteral("组织变动请重新选择组织轮巡") : QStringLiteral("分组变动请重新选择分组轮巡"));
            return;
        }
        tourPageFailed(QString::fromUtf8(msg.c_str()), true);
        return;
    }
    // An organisation page past the end also arrives without cameras, but it is not "empty": with
    // 2 pages and page 3 asked for, it goes on to the change of trust class below. For a group,
    // any page without cameras is treated as empty.
    const bool empty = total == 0 || (cams.empty() && (!bOrg || pages >= m_pTurningPageNo));
    if (empty) {
        LW_LOG(3, "CLiveWall::handleOrgGrpPage", "m_bTurningTrustDev:%d", int(m_bTurningTrustDev));
        if (!m_bTurningTrustDev) {
            m_bTurningTrustDev = true;
            // Set to 0 because the call below adds one, so the other class begins at page 1.
            m_pTurningPageNo = 0;
            OnTurningTimerOutSlot();
        } else if (m_nTurningUntrustTot != 0) {
            // Back to the untrusted cameras, unless they are known to be none. An unknown total of
            // -1 counts as worth asking for.
            m_bTurningTrustDev = false;
            m_pTurningPageNo = 0;
            OnTurningTimerOutSlot();
        } else {
            LW_LOG(3, "CLiveWall::handleOrgGrpPage", "m_pTurningWnd->StopTurning");
            if (m_pTurningWnd)
                m_pTurningWnd->StopTurning();
            tourToast(bOrg ? QStringLiteral("当前组织下没有可以轮巡的设备") : QStringLiteral("当前分组下没有可以轮巡的设备"),
                      false);
        }
        return;
    }
    if (m_pTurningWnd)
        m_pTurningWnd->setTurningState(m_bTurningPaused ? 2 : 1);
    if (pages < m_pTurningPageNo) {
        // Past the end of this listing: the other trust class from its first page, one pass more.
        m_bTurningTrustDev = !m_bTurningTrustDev;
        // Set to 1 and not 0, since the request is made directly and nothing adds to the number in
        // between.
        m_pTurningPageNo = 1;
        m_nTurningTms += 1;
        if (m_pTurningWnd)
            m_pTurningWnd->setTurningState(0);
        requestTourPage();
        return;
    }
    QList<CAMERA_INFORMATION> list;
    for (const CAMERA_INFORMATION& c : cams)
        list.append(c);
    // No statuses are given, so every camera of the page is played.
    showTourPage(list, false, QList<int>());
    startTurningTimer();
}

// Statuses 0 and 2 play the camera, 1 and 3 put an explaining text into the window, and any other
// value leaves the window as it is.
void CLiveWall::playByStatus(CChildWndPlay* wnd, const CAMERA_INFORMATION& cam, int nStatus)
{
    const QByteArray key = camKey(cam).toUtf8();
    switch (nStatus) {
    case 0:
    case 2: {
        // The camera this window already plays keeps its stream: a plan of
        // one page, or a camera that stays in place, is not reopened.
        const CAMERA_INFORMATION shown = wnd->GetCameraInfo();
        if (shown.deviceSerial == cam.deviceSerial && shown.channelNo == cam.channelNo
            && (wnd->IsVideoStarted() || wnd->IsPlayStarted())) {
            LW_LOG(3, "CLiveWall::playByStatus", "keeps cam serial:%s, channel:%d", cam.deviceSerial.c_str(),
                   cam.channelNo);
            break;
        }
        wnd->SetCfgInfo(m_pCfgFilePath);
        LW_LOG(3, "CLiveWall::playByStatus", "TurningPlayCam cam serial:%s, channel:%d", cam.deviceSerial.c_str(),
               cam.channelNo);
        wnd->TurningPlayCam(cam, 1);
        break;
    }
    case 1:
        wnd->TurningPlayCam(cam, 0);
        wnd->ShowErrorText(QStringLiteral("该设备无权限或已删除"));
        LW_LOG(3, "CLiveWall::playByStatus", "camera：%s without authorization", key.constData());
        break;
    case 3:
        wnd->TurningPlayCam(cam, 0);
        wnd->ShowErrorText(QStringLiteral("该通道已隐藏"));
        LW_LOG(3, "CLiveWall::playByStatus", "camera：%s channel hide", key.constData());
        break;
    default:
        break; // the window keeps what it shows
    }
}

// Puts a page into windows 0..N-1: camera i into window i (organisation and
// group cameras always play; plan cameras by their check status); windows
// beyond the page are stopped and cleared.
void CLiveWall::showTourPage(const QList<CAMERA_INFORMATION>& cams, bool bByStatus, const QList<int>& statuses)
{
    // Limited by the layout and by the number of windows that exist, whichever is smaller.
    for (int i = 0; i < m_nRdTrPlayWndNum && i < kPlayWndCount; ++i) {
        CChildWndPlay* wnd = GetPlayWnd(i);
        if (i < cams.size()) {
            const CAMERA_INFORMATION& cam = cams.at(i);
            const QString serial = QString::fromStdString(cam.deviceSerial);
            // Keyed by serial alone, so of several channels of one device the first one stays.
            // tourPageFailed asks only whether the map is empty.
            if (!m_mapMultiMap.contains(serial))
                m_mapMultiMap.insert(serial, cam);
            if (!wnd)
                continue;
            // Checked at each window: a window's tour start lets events run,
            // among them a stop of the tour.
            if (m_bIsTurningPlay) {
                // value(i) gives 0 for an index past the end of the list, so a camera without a
                // status is played.
                playByStatus(wnd, cam, bByStatus ? statuses.value(i) : 0);
            } else if (wnd->IsVideoStarted() || wnd->IsPlayStarted()) {
                if (CPlayThread* engine = wnd->GetPlayThread())
                    emit engine->StopPlaySig(true);
            } else {
                wnd->ClearTipText();
            }
        } else if (wnd) {
            // A page of 3 cameras in a layout of 4 comes here for window 3, which would otherwise
            // go on showing a camera of the page before.
            if (wnd->IsVideoStarted() || wnd->IsPlayStarted()) {
                LW_LOG(3, "CLiveWall::showTourPage", "TurningStopPlaySig i:%d", i);
                if (CPlayThread* engine = wnd->GetPlayThread())
                    emit engine->TurningStopPlaySig();
                emit wnd->SetMessageSig(PLAY_INFO_STOP, true);
            }
            LW_LOG(3, "CLiveWall::showTourPage", "ClearTipText i:%d", i);
            wnd->ClearTipText();
        }
    }
}

void CLiveWall::slot_getPlanCamLstInf(QByteArray byArrRst)
{
    if (!m_pTourReq->take())
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetRdTrPlanCamLstInf, this,
               &CLiveWall::slot_getPlanCamLstInf);
    if (m_curRdTrInf.roundSchemeType != 1 && m_curRdTrInf.roundSchemeType != 2)
        return;
    stopTurningTimer();
    emit HideWndSignal();

    QJsonObject root;
    QString code;
    QString msg;
    if (!tourEnvelope(byArrRst, &root, &code, &msg)) {
        LW_LOG(3, "CLiveWall::slot_getPlanCamLstInf", "parsePlanCamLstInf error code:%s", code.toUtf8().constData());
        tourPageFailed(QString(), false);
        return;
    }
    // A missing "page" object or total reads as 0 and therefore ends the tour like an empty plan.
    const int total = jsonInt(root.value(QLatin1String("page")).toObject(), "total");
    if (total == 0) {
        if (m_pTurningWnd)
            m_pTurningWnd->StopTurning();
        tourToast(QStringLiteral("当前方案内无设备可轮巡"), true);
        return;
    }
    QList<CAMERA_INFORMATION> cams;
    const QJsonValue data = root.value(QLatin1String("data"));
    if (data.isNull())
        LW_LOG(3, "CLiveWall::slot_getPlanCamLstInf", "parsePlanCamLstInf success data is null");
    // A null or missing "data" becomes an empty array, so the loop does nothing.
    for (const QJsonValue& v : data.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        CAMERA_INFORMATION cam;
        cam.cameraStatus = jsonInt(o, "cameraStatus");
        cam.channelNo = jsonInt(o, "channelNo");
        cam.orgId = jsonInt(o, "orgId");
        cam.isTrust = o.value(QLatin1String("isTrust")).toInt(0) == 1;
        cam.channelName = jsonText8(o, "channelName");
        cam.deviceSerial = jsonText8(o, "deviceSerial");
        cam.model = jsonText8(o, "model");
        cam.ipcValidateCode = jsonText8(o, "ipcValidateCode");
        cams.append(cam);
    }
    if (m_pTurningWnd)
        m_pTurningWnd->setTurningState(m_bTurningPaused ? 2 : 1);
    // A page without cameras leaves the windows as they are; the timer below still carries the
    // tour to the next page.
    if (!cams.isEmpty()) {
        QList<int> statuses;
        for (int i = 0; i < cams.size(); ++i) {
            // Positions count from 1 through the whole plan: page 2 with 4 windows puts its first
            // camera at (2 - 1) * 4 + 0 + 1 = 5. slot_planCamStt reads the map with the same
            // formula, so both have to change together.
            const int pos = (m_pTurningPageNo - 1) * m_nRdTrPlayWndNum + i + 1;
            m_curRdTrInf.cameraMap.insert(pos, cams.at(i));
            statuses.append(cams.at(i).cameraStatus);
        }
        showTourPage(cams, true, statuses);
    }
    startTurningTimer();
}

// Returns false only when the envelope is refused, and then leaves the results untouched. An
// accepted reply without data gives true and an empty map, which the caller handles differently:
// it stops the tour instead of trying again.
bool CLiveWall::parsePlanCamStt(const QByteArray& reply, QMap<QString, int>* results, QString* msg, QString* code)
{
    QJsonObject root;
    if (!tourEnvelope(reply, &root, code, msg))
        return false;
    results->clear();
    for (const QJsonValue& v : root.value(QLatin1String("data")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        // A later result under the same check key replaces an earlier one.
        results->insert(o.value(QLatin1String("deviceSerial")).toString() + QString::number(jsonInt(o, "channelNo")),
                        jsonInt(o, "status"));
    }
    return true;
}

void CLiveWall::slot_planCamStt(QByteArray byArrRst, qlonglong)
{
    if (!m_pTourReq->take())
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigPlanCamStt, this, &CLiveWall::slot_planCamStt);
    if (m_curRdTrInf.roundSchemeType != 1 && m_curRdTrInf.roundSchemeType != 2)
        return;
    stopTurningTimer();
    emit HideWndSignal();

    QString code;
    QString msg;
    QMap<QString, int> results;
    if (!parsePlanCamStt(byArrRst, &results, &msg, &code)) {
        LW_LOG(3, "CLiveWall::slot_planCamStt", "parsePlanCamInf error code:%s", code.toUtf8().constData());
        tourPageFailed(QString(), false);
        return;
    }
    if (results.isEmpty()) {
        if (m_pTurningWnd)
            m_pTurningWnd->StopTurning();
        tourToast(QStringLiteral("当前页校验状态反馈为空"), true);
        return;
    }
    if (m_pTurningWnd)
        m_pTurningWnd->setTurningState(m_bTurningPaused ? 2 : 1);
    QList<CAMERA_INFORMATION> cams;
    QList<int> statuses;
    // The number of results limits the page: 2 results in a layout of 4 give 2 cameras, and
    // showTourPage clears the other two windows.
    for (int i = 0; i < m_nRdTrPlayWndNum && i < results.size(); ++i) {
        const int pos = (m_pTurningPageNo - 1) * m_nRdTrPlayWndNum + i + 1;
        const CAMERA_INFORMATION cam = m_curRdTrInf.cameraMap.value(pos);
        cams.append(cam);
        // A camera that the reply does not name gets status 0 and is played.
        statuses.append(results.value(camKey(cam), 0));
    }
    showTourPage(cams, true, statuses);
    startTurningTimer();
}
