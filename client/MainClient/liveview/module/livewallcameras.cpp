// CLiveWall: the results of the windows' actions, the actions on all
// windows, opening cameras (one, a whole organisation or group, an alarm's
// camera, a screen's stored cameras), the tables of playing and opened
// cameras, and renaming a channel.

#include "livewall.h"
#include "turningtipwnd.h"

#include "awaitedrequest.h"
#include "changechanelnamewin.h"
#include "childwndplay.h"
#include "firstpicturetrace.h"
#include "hintwnd.h"
#include "httpclient.h"
#include "jasonparse.h"
#include "livewallconstants.h"
#include "livewalllog.h"
#include "modaltipwnd.h"
#include "moduleglobals.h"
#include "msgbox.h"
#include "orgcamwnd.h"
#include "playerconstants.h"
#include "playthread.h"
#include "qjsparse.h"
#include "screenselwgt.h"
#include "showcamerainfo.h"
#include "tipmsg.h"
#include "transparentwnd.h"
#include "ui_livewall.h"
#include "windowstartqueue.h"

#include <xlogr.h>

#include <QTimer>

#include <utility>
#include <vector>

using namespace LiveWallConstants;

namespace {

// Range check for window numbers that arrive with a signal or from a stored screen: -1 and
// kPlayWndCount are both refused. A number that passes may still have no window behind it, so
// callers also test the pointer from GetPlayWnd.
bool validIndex(int index)
{
    return index >= 0 && index < kPlayWndCount;
}

// A reply text for the log: verification codes and tokens masked.
std::string forLog(const QString& reply)
{
    return xlogr::maskSecrets(reply.toStdString());
}

} // namespace

// ---- toasts ----

void CLiveWall::ShowModuleTip(int type, const QString& text, bool shadow)
{
    auto* tip = new CTipMsg(this, type, text, false);
    if (shadow)
        tip->SetShadow();
    // The point is passed to move(), so it becomes the tip's top left corner: in a view of 1200 x
    // 800 the tip starts at (600, 400).
    ShowToast(tip, QPoint(width() / 2, height() / 2));
}

// A toast goes over the view, but never over the layout chooser the user has
// open: a result that comes while it is open (a batch snapshot's, say) lies
// beside the chooser, under it. It keeps its place and its owner's signals.
void CLiveWall::ShowToast(QWidget* tip, const QPoint& inModule)
{
    QWidget* chooser = m_pUi->splitwnd;
    if (!chooser->isVisible()) {
        tip->move(inModule);
        tip->show();
        tip->raise();
        return;
    }
    QWidget* area = chooser->parentWidget();
    // stackUnder works among siblings only, so the tip moves to the chooser's parent first. The
    // flags are passed along because setParent without them would reset them, and the reparenting
    // hides the tip, so show() has to follow.
    tip->setParent(area, tip->windowFlags());
    // The point is given in the view's coordinates and must be translated, as the tip now lies in
    // another parent. The view has to be an ancestor of that parent for mapFrom to work.
    tip->move(area->mapFrom(this, inModule));
    tip->show();
    tip->stackUnder(chooser);
}

// Returns a spot 10 pixels inside the window's top left corner, in the view's coordinates: a
// window at (300, 200) gives (310, 210). Without a window the tip falls back to (10, 10) of the
// view.
QPoint CLiveWall::PlayWndPosInModule(int index) const
{
    CChildWndPlay* wnd = GetPlayWnd(index);
    return wnd ? wnd->mapTo(const_cast<CLiveWall*>(this), QPoint(0, 0)) + QPoint(10, 10) : QPoint(10, 10);
}

// With bindWnd the tip is also told which play window it belongs to, before it is shown. Snapshot
// results ask for this, while recording and talk results pass false and use the window for the
// position alone.
void CLiveWall::ShowTipAtWnd(int index, int type, const QString& text, bool bindWnd)
{
    auto* tip = new CTipMsg(this, type, text, false);
    if (bindWnd)
        tip->SetPlayWnd(GetPlayWnd(index));
    ShowToast(tip, PlayWndPosInModule(index));
}

void CLiveWall::ShowModalTip(const QString& text, bool centreOverArea)
{
    auto* tip = new CModalTipWnd(this, 2, text);
    tip->show();
    // Done after show(), when the tip's size is settled. An area of 1000 x 600 at global (200,
    // 100) and a tip of 300 x 100 give the offset (350, 250), so the tip lands at (550, 350). A
    // tip that is not a window of its own needs that point in its parent's coordinates.
    if (centreOverArea) {
        const QWidget* area = m_pUi->videoarea_widget;
        const QPoint global = area->mapToGlobal(QPoint(0, 0))
                              + QPoint((area->width() - tip->width()) / 2, (area->height() - tip->height()) / 2);
        tip->move(tip->isWindow() ? global : tip->parentWidget()->mapFromGlobal(global));
    }
}

// One box serves all messages: it is built and connected at the first call, and later calls just
// replace its text, so an answer reaches slot_msgBoxClk once. The call does not wait for the user;
// the answer arrives through that slot.
void CLiveWall::ShowMsgBox(const QString& text)
{
    if (!m_pMsgBox) {
        m_pMsgBox = new CMsgBox(this, 1, 0, text, QStringLiteral("确定"));
        connect(m_pMsgBox, &CMsgBox::sigClsMsgBx, this, &CLiveWall::slot_msgBoxClk);
    } else {
        m_pMsgBox->SetText(text);
    }
    const QPoint global = mapToGlobal(QPoint(0, 0))
                          + QPoint((width() - m_pMsgBox->width()) / 2, (height() - m_pMsgBox->height()) / 2);
    m_pMsgBox->move(m_pMsgBox->isWindow() ? global : m_pMsgBox->parentWidget()->mapFromGlobal(global));
    m_pMsgBox->show();
}

// ---- results of the windows' actions ----

void CLiveWall::OnCapturePicFunc(int type, int index, QString strErr)
{
    LW_LOG(3, "CLiveWall::OnCapturePicFunc", "OnCapturePicFunc type:%d index:%d strEr:%s", type, index,
           strErr.toLocal8Bit().constData());
    LW_LOG(3, "CLiveWall::OnCapturePicFunc", "bNoVis:%d bMin:%d", int(!isVisible()), int(isMinimized()));
    // A result that comes while the view is hidden or minimised is dropped and not kept for later.
    if (!isVisible() || isMinimized())
        return;
    LW_LOG(3, "CLiveWall::OnCapturePicFunc", "OnCapturePicFunc in");
    if (!validIndex(index) || !GetPlayWnd(index)) {
        LW_LOG(3, "CLiveWall::OnCapturePicFunc", "!playwnd");
        return;
    }
    // Type 0 is success and a positive type is a failure with its reason appended: type 1 with
    // "取流异常", as OnSnapPicAllFunc sends it, reads "抓图失败:取流异常". A negative type has no text.
    const QString text = type == 0 ? QStringLiteral("抓图成功")
                                   : type > 0 ? QStringLiteral("抓图失败:") + strErr : QString();
    ShowTipAtWnd(index, type, text, true);
}

void CLiveWall::OnRecordResponseFunc(int type, int index, QString strErr)
{
    if (!isVisible() || !validIndex(index))
        return;
    // The play window itself must be visible too, so a recording that ends in a window the current
    // layout hides gives no tip.
    CChildWndPlay* wnd = GetPlayWnd(index);
    if (!wnd || !wnd->isVisible())
        return;
    const QString text = type == 0 ? QStringLiteral("录像保存成功")
                                   : type > 0 ? QStringLiteral("录像保存失败:") + strErr : QString();
    ShowTipAtWnd(index, type, text, false);
}

void CLiveWall::OnTalkResponseFunc(int errCode, int index)
{
    // Each call that gets past the index check reports a failure. Two codes select a more exact
    // text, and any other value keeps this general one.
    QString text = QStringLiteral("对讲开启失败");
    if (errCode == 564001)
        text = QStringLiteral("对讲失败,未插入麦克风");
    else if (errCode == 560001)
        text = QStringLiteral("打开麦克风失败");
    if (!validIndex(index) || !GetPlayWnd(index))
        return;
    ShowTipAtWnd(index, 1, text, false);
}

void CLiveWall::OnSnapPicAllFunc()
{
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->slot_hideAllSubOrgWgt();
    if (!HasMenuPermission(kSnapshotMenuId, g_mapUserPermission)) {
        ShowModuleTip(1, QStringLiteral("操作无权限"), false);
    } else {
        // Windows that are hidden or have no engine are passed over. Of the rest, a window with a
        // running picture hands the snapshot to its engine, a window showing a text reports a
        // failure at once, and an empty window reports nothing.
        for (int k = 0; k < m_vecPlayWnd.size() && k < kPlayWndCount; ++k) {
            CChildWndPlay* wnd = m_vecPlayWnd.at(k);
            if (!wnd || !wnd->GetPlayThread() || !wnd->isVisible())
                continue;
            if (wnd->IsVideoStarted())
                emit wnd->GetPlayThread()->CapturePigureSig(1);
            else if (wnd->IsTxtFrameVisible())
                emit CapResponseSig(1, wnd->GetWndIndex(), QStringLiteral("取流异常"));
        }
    }
    // The permissions are asked for after the check and on both paths, so this click is judged by
    // the map as it stood before the request.
    CHttpClient::getInstance()->HttpGetUserPermission();
}

void CLiveWall::OnCloseAllVideoBtnClicked()
{
    OnCloseAllVideoFunc();
}

void CLiveWall::OnCloseAllVideoFunc()
{
    LW_LOG(3, "CLiveWall::OnCloseAllVideoFunc", "OnCloseAllVideoFunc in");
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->slot_hideAllSubOrgWgt();
    // No events are pumped here: a queued result or a second click would
    // otherwise run in the middle of the loop.
    for (int k = 0; k < m_vecPlayWnd.size() && k < kPlayWndCount; ++k) {
        CChildWndPlay* wnd = m_vecPlayWnd.at(k);
        if (!wnd)
            continue;
        // Either flag is enough, so a window whose play has begun without a picture yet is stopped
        // as well. The stop goes out as two signals, one to the engine if there is one and one to
        // the window.
        if (wnd->IsVideoStarted() || wnd->IsPlayStarted()) {
            if (CPlayThread* engine = wnd->GetPlayThread())
                emit engine->TurningStopPlaySig();
            emit wnd->SetMessageSig(PLAY_INFO_STOP, true);
        }
        wnd->ClearTipText();
    }
    // An id left in this table would make OnDevItemDbClicked refuse its camera as already open. A
    // spread also relies on both tables being empty, since it calls this method before it asks for
    // its cameras.
    if (!m_mapPlyingCam.isEmpty())
        m_mapPlyingCam.clear();
    ClearScreenOpenedCam();
}

void CLiveWall::onShowCameraInfo(int nWndIndex, camera_information cameraInfo)
{
    if (!m_pShowCameraInfo)
        return;
    const QPoint global = mapToGlobal(QPoint(0, 0));
    const QWidget* area = m_pUi->widget_3;
    // The panel takes no width in full screen, so the dialog is centred on the grid in both modes.
    // With the view at x 100, a panel of 300, an area of 1000 and a dialog of 400, x is 100 + 300
    // - 200 + 500 = 700.
    const int panel = IsFullScreen() || !m_pOrgCamWnd ? 0 : m_pOrgCamWnd->width();
    const int x = global.x() + panel - m_pShowCameraInfo->width() / 2 + area->width() / 2;
    const int y = global.y() + area->height() / 2 - m_pShowCameraInfo->height() / 2;
    m_pShowCameraInfo->setCameraInfo(nWndIndex, cameraInfo);
    m_pShowCameraInfo->move(m_pShowCameraInfo->isWindow() ? QPoint(x, y)
                                                          : m_pShowCameraInfo->parentWidget()->mapFromGlobal(QPoint(x, y)));
    m_pShowCameraInfo->show();
    m_pShowCameraInfo->raise();
}

// ---- opening one camera ----

void CLiveWall::OnDevItemDbClicked(QVariant camInfo, int)
{
    // The checks below run in a fixed order: same camera in the selected window, camera open
    // elsewhere, camera status. Only when they all let the request through is the selected window
    // emptied and started again. A variant that holds no camera is ignored.
    if (!camInfo.canConvert<camera_information>())
        return;
    const CAMERA_INFORMATION cam = camInfo.value<camera_information>();
    // Always the selected window: a drop selected its target when the drag entered it.
    CChildWndPlay* target = GetPlayWnd(m_nSelWndIdx);
    if (!target)
        return;
    const CAMERA_INFORMATION current = target->GetCameraInfo();
    // Outside a tour, a double click on the camera the window already has does nothing while it
    // plays. If the window shows a text instead, the click is a retry, and because it returns
    // before the status check it starts whatever status the list gives.
    if (current.deviceSerial == cam.deviceSerial && current.channelNo == cam.channelNo && !m_bIsTurningPlay) {
        if (target->IsPlayStarted() || target->IsVideoStarted())
            return;
        if (target->IsTxtFrameVisible()) {
            target->SetCameraInfo(cam);
            target->SetVolumeOpen(true);
            target->StartPlay(false);
            return;
        }
    }
    // A camera plays in one window at a time. This test goes by camera id, while the one above
    // compares device serial and channel.
    if (m_mapPlyingCam.contains(cam.id)) {
        ShowModalTip(QStringLiteral("当前设备已在窗口中打开"), true);
        return;
    }
    // Outside a tour the statuses 0, 2 and -1 end the request with a dialog and leave the window
    // as it was; any other status goes on to be opened. During a tour the text goes into the
    // window itself, so no dialog interrupts the tour.
    if (cam.status != 1) {
        if (m_bIsTurningPlay) {
            const QString text = cam.status == 0 || cam.status == 2 ? QStringLiteral("设备不在线")
                                 : cam.status == -1                  ? QStringLiteral("设备未上报")
                                                                     : QStringLiteral("设备状态异常");
            target->ShowTipText(text);
            target->SetCameraInfo(cam);
            // The tour's origin decides which tree is asked for the camera's place: 1 the
            // organisations, 2 the groups. With 0 neither lookup is made.
            const int origin = getShowOrgOrGrp();
            if (origin == 1)
                target->GetCamPosFunc();
            else if (origin == 2)
                target->GetCamGrpFunc();
        } else if (cam.status == 0 || cam.status == 2) {
            ShowModalTip(QStringLiteral("设备不在线"), false);
            return;
        } else if (cam.status == -1) {
            ShowModalTip(QStringLiteral("设备未上报"), false);
            return;
        }
    }
    // The old camera has to leave the window before the new one is stored in it. A window that
    // merely shows a text has no stream to stop, but it may still be entered in the table of
    // playing cameras.
    if (target->IsPlayStarted() || target->IsVideoStarted())
        target->StopPlay(true, true);
    else if (target->IsTxtFrameVisible())
        target->ClearCurWndPlayingMap();
    // OnReopenInOneWndSlot has no parameters: it reads this member and looks up the selected
    // window again, so the camera must be stored before the call.
    m_reopenCam = cam;
    OnReopenInOneWndSlot();
}

void CLiveWall::OnReopenInOneWndSlot()
{
    CChildWndPlay* target = GetPlayWnd(m_nSelWndIdx);
    if (!target)
        return;
    StartInWindow(target, m_reopenCam);
}

void CLiveWall::StartInWindow(CChildWndPlay* wnd, const CAMERA_INFORMATION& cam)
{
    // StartPlay receives no camera or settings, so everything the start depends on is set on the
    // window first.
    wnd->SetCameraInfo(cam);
    wnd->SetCfgInfo(m_pCfgFilePath);
    wnd->SetHostWndFlag(m_bEmbedded);
    wnd->SetVolumeOpen(true);
    wnd->StartPlay(false);
}

// ---- spreading an organisation or a group ----

// The spread plays the reply to its own request only: the resource panel, the
// camera dialog and a tour list cameras on the same request kinds.
void CLiveWall::OnSpreadWithOneKey(bool bSelOrg, org_info stOrgInfo, TGrpInf stGrpInfo)
{
    // The windows are stopped before the list is requested, so the grid is already empty while the
    // reply is on its way. The request object is made once and reused, which keeps its two
    // connections single.
    OnCloseAllVideoFunc();
    if (!m_pSpreadReq) {
        m_pSpreadReq = new CAwaitedRequest(this);
        connect(m_pSpreadReq, &CAwaitedRequest::resend, this, &CLiveWall::requestSpread);
        // A request that could not be sent is treated like an empty reply, so it ends in the same
        // handling as a real one and needs no error path of its own.
        connect(m_pSpreadReq, &CAwaitedRequest::gaveUp, this, [this]() {
            LW_LOG(3, "CLiveWall::OnSpreadWithOneKey", "spread request never sent");
            StartSpreadReply(QString(), m_bSpreadOrg);
        });
    }
    // The choice is kept in members because requestSpread runs again, without arguments, whenever
    // the request object asks for a resend. A newer spread overwrites them, so a resend asks for
    // the latest choice.
    m_bSpreadOrg = bSelOrg;
    m_nSpreadOrgId = stOrgInfo.id;
    m_strSpreadGrp = stGrpInfo.groupSerial;
    requestSpread();
}

void CLiveWall::requestSpread()
{
    CHttpClient* client = CHttpClient::getInstance();
    quint64 id = 0;
    if (m_bSpreadOrg) {
        // This method may run several times for one spread. Disconnecting first keeps a single
        // connection, as a second one would call the slot twice for each reply.
        disconnect(client, &CHttpClient::GetOrgCamResultSignal, this, &CLiveWall::GetOrgCamAndStartPlay);
        connect(client, &CHttpClient::GetOrgCamResultSignal, this, &CLiveWall::GetOrgCamAndStartPlay);
        // The client waits for one camera list at a time: sent now, the
        // spread would end its wait for another's list, whose reply would
        // then be dropped. It is sent once that list is in.
        if (!client->IsGetOrgCamBusy())
            id = client->HttpGetOrgCam(m_nSpreadOrgId, 1, m_nRdTrPlayWndNum, 1, -1, 0);
    } else {
        disconnect(client, &CHttpClient::sigGetGrpCamResult, this, &CLiveWall::GetGrpCamAndStartPlay);
        connect(client, &CHttpClient::sigGetGrpCamResult, this, &CLiveWall::GetGrpCamAndStartPlay);
        // The page size is the number of windows the layout fills: with 9 windows, 9 cameras are
        // requested. StartSpreadReply stops at the same number.
        id = client->HttpGetGrpCam(m_strSpreadGrp, 1, m_nRdTrPlayWndNum, QString(), 1, 0);
    }
    if (id == 0)
        LW_LOG(3, "CLiveWall::requestSpread", "spread request pending, sent later");
    // An id of 0 means that nothing went out, as when another camera list is still awaited. It is
    // passed on all the same, so that the request object can ask for the resend.
    m_pSpreadReq->sent(id);
}

void CLiveWall::GetOrgCamAndStartPlay(QString result, QString)
{
    if (!m_pSpreadReq || !m_pSpreadReq->take()) {
        // A list sent after the spread's ended the client's wait for it, so
        // the spread's reply will be dropped: ask for it again.
        if (m_pSpreadReq && m_bSpreadOrg && m_pSpreadReq->overtaken(CHttpClient::getInstance()->IsGetOrgCamBusy()))
            LW_LOG(3, "CLiveWall::GetOrgCamAndStartPlay", "spread request overtaken, asked again");
        return;
    }
    // Once the spread has its reply the slot is detached, so that lists requested by the panel or
    // a tour no longer pass through it. The next requestSpread attaches it again.
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetOrgCamResultSignal, this, &CLiveWall::GetOrgCamAndStartPlay);
    StartSpreadReply(result, true);
}

void CLiveWall::GetGrpCamAndStartPlay(QString result, QString)
{
    // A reply that take() refuses belongs to another request. The slot then stays connected and
    // goes on waiting for its own.
    if (!m_pSpreadReq || !m_pSpreadReq->take())
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetGrpCamResult, this, &CLiveWall::GetGrpCamAndStartPlay);
    StartSpreadReply(result, false);
}

void CLiveWall::StopWindowForSpread(CChildWndPlay* wnd)
{
    if (wnd->IsPlayStarted() || wnd->IsVideoStarted()) {
        if (CPlayThread* engine = wnd->GetPlayThread())
            emit engine->TurningStopPlaySig();
        emit wnd->SetMessageSig(PLAY_INFO_STOP, true);
    }
    wnd->ClearTipText();
}

// The window gives up its camera before it takes another, so the tables of
// playing and opened cameras (and the panel's marks) hold only what plays.
void CLiveWall::ReleaseWindowCamera(CChildWndPlay* wnd)
{
    // A running window goes through StopPlay, unlike in StopWindowForSpread, which just signals
    // the engine and the window.
    if (wnd->IsPlayStarted() || wnd->IsVideoStarted()) {
        wnd->StopPlay(true, true);
        return;
    }
    // A window that shows a text may still be registered with its camera;
    // the entry is removed only when it names this window.
    const int id = wnd->GetCameraInfo().id;
    // Suppose window 1 still shows a text for camera 42 while camera 42 now plays in window 3: the
    // table gives 3, which is not 1, so the entry stays. An unknown id gives -1, which matches no
    // window of the grid.
    if (m_mapPlyingCam.value(id, -1) == wnd->GetWndIndex())
        wnd->ClearCurWndPlayingMap();
}

void CLiveWall::StartSpreadReply(const QString& result, bool organisation)
{
    const char* func = organisation ? "CLiveWall::GetOrgCamAndStartPlay" : "CLiveWall::GetGrpCamAndStartPlay";
    std::vector<CAMERA_INFORMATION> cameras;
    int total = 0;
    int page = 0;
    std::string code;
    std::string msg;
    const QByteArray utf8 = result.toUtf8();
    const bool parsed = CJasonParse().ParseCamera(utf8.constData(), cameras, &total, &page, code, msg);
    LW_LOG(3, func, "reply:%s", forLog(result).c_str());
    if (!organisation) {
        LW_LOG(3, func, "bParse:%d total:%d size:%d curTurnNum:%d", int(parsed), total, int(cameras.size()),
               GetCurTurningDevNum());
    }
    // A readable reply without cameras is not an error: it gets its own tip, and the windows are
    // not touched again.
    if (parsed && (total == 0 || cameras.empty())) {
        if (isVisible())
            ShowModuleTip(1, organisation ? QStringLiteral("当前组织下无在线设备") : QStringLiteral("当前分组下无在线设备"),
                          true);
        return;
    }
    if (parsed) {
        // What an earlier spread put into the map gives way to this one.
        for (const QPair<QString, int>& earlier : qAsConst(m_spreadEntries)) {
            // One serial can have several entries, one for each channel, so the id picks the right
            // one. The search stops after the erase because the erased iterator must not be
            // advanced.
            for (auto it = m_mapMultiMap.find(earlier.first); it != m_mapMultiMap.end() && it.key() == earlier.first;
                 ++it) {
                if (it->id == earlier.second) {
                    m_mapMultiMap.erase(it);
                    break;
                }
            }
        }
        m_spreadEntries.clear();
        // The batch object lives until the end of this block, so all starts of the loop fall
        // within it. Declared inside the loop, it would cover one window at a time.
        const CWindowStartQueue::Batch startInTurns;
        // With 9 windows and 4 cameras, windows 0 to 3 take the cameras and windows 4 to 8 are
        // stopped. Windows beyond the layout's number are left alone.
        for (int i = 0; i < m_nRdTrPlayWndNum && i < m_vecPlayWnd.size(); ++i) {
            CChildWndPlay* wnd = m_vecPlayWnd.at(i);
            if (i < int(cameras.size())) {
                CAMERA_INFORMATION cam = cameras.at(size_t(i));
                // Records the tree the camera came from, 1 for organisation and 2 for group. After
                // a rename, slot_ChangeChanelName uses this value to choose the tree it reloads.
                cam.srcType = organisation ? 1 : 2;
                const QString serial = QString::fromLocal8Bit(cam.deviceSerial.c_str());
                m_mapMultiMap.insert(serial, cam);
                // The pair holds the very key used for the insert, so that the next spread can
                // find and remove this entry.
                m_spreadEntries.append(qMakePair(serial, cam.id));
                // The user may have filled the window while the list was on its way.
                ReleaseWindowCamera(wnd);
                wnd->SetCfgInfo(m_pCfgFilePath);
                wnd->SetCameraInfoAndPlay(cam, true);
            } else {
                StopWindowForSpread(wnd);
            }
        }
        return;
    }
    // Tested before the tour and visibility checks, so this message appears during a tour and for
    // a hidden view as well. The box's answer can then end the tour through slot_msgBoxClk.
    if (QJsParse::isReloadErrCode(QString::fromStdString(code))) {
        ShowMsgBox(organisation ? QStringLiteral("组织变动请重新选择组织") : QStringLiteral("分组变动请重新选择分组"));
        return;
    }
    if (!organisation)
        LW_LOG(3, func, "multiMap size:%d", int(m_mapMultiMap.size()));
    // A failure of a tour's own spread is the tour's to report.
    if (m_bIsTurningPlay)
        return;
    if (!isVisible() || isMinimized()) {
        LW_LOG(3, func, "!isVisible() || isMinimized()");
        return;
    }
    // The server's own message has priority; the network text stands in when the reply carried
    // none.
    const QString text = msg.empty() ? QStringLiteral("网络异常，请稍后再试") : QString::fromStdString(msg);
    ShowModuleTip(1, text, true);
}

void CLiveWall::slot_msgBoxClk(int nOper, int)
{
    // Of the answers the box can report, 2 stops the tour and the others leave it running.
    if (nOper == 2)
        StopTurningFunc();
}

// ---- quick preview of an alarm's camera ----

void CLiveWall::StartMsgQuickPlay(QString deviceSerial, int channelNo)
{
    // The quick-preview screen is selected before the request goes out, because the reply is
    // played in window 0 of whatever screen is current then.
    m_pUi->ScreenSelwnd->SelMsgQuickPlayScreen();
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::GetCamInfoSignal, this, &CLiveWall::OnGetCamInfoAndQuickPlay);
    connect(client, &CHttpClient::GetCamInfoSignal, this, &CLiveWall::OnGetCamInfoAndQuickPlay);
    client->HttpGetCamInfo(deviceSerial.toLocal8Bit().toStdString(), channelNo);
}

void CLiveWall::OnGetCamInfoAndQuickPlay(QString result)
{
    CAMERA_INFORMATION cam;
    const QByteArray utf8 = result.toUtf8();
    if (!CJasonParse().ParseCameraInfo(utf8.constData(), &cam)) {
        ShowModuleTip(1, QStringLiteral("获取设备信息失败，可能设备已经被删除"), true);
        return;
    }
    // The parser's name is read as UTF-8 and stored again in the local 8-bit encoding. Where the
    // local encoding is UTF-8 this changes nothing.
    cam.channelName = QString::fromUtf8(cam.channelName.c_str()).toLocal8Bit().toStdString();
    CChildWndPlay* wnd = GetPlayWnd(0);
    if (!wnd)
        return;
    // The preview counts as an organisation camera, so a rename made from it reloads the
    // organisation tree.
    cam.srcType = 1;
    ReleaseWindowCamera(wnd); // a second preview replaces the first
    wnd->SetCfgInfo(m_pCfgFilePath);
    wnd->SetCameraInfoAndPlay(cam, false);
}

// ---- reopening a screen's stored cameras ----

void CLiveWall::slot_GetChannelLst(QString result)
{
    // Channel lists requested by others are refused here, and the slot stays connected until the
    // restore's own list arrives.
    if (!m_pRestoreReq || !m_pRestoreReq->take())
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetChannelLstResult, this, &CLiveWall::slot_GetChannelLst);
    RestoreReply(result);
}

void CLiveWall::RestoreReply(const QString& result)
{
    std::vector<CAMERA_INFORMATION> cameras;
    int total = 0;
    int page = 0;
    std::string code;
    std::string msg;
    const QByteArray utf8 = result.toUtf8();
    const bool parsed = CJasonParse().ParseCamera(utf8.constData(), cameras, &total, &page, code, msg);
    LW_LOG(3, "CLiveWall::slot_GetChannelLst", "get chanenl lst:%s", forLog(result).c_str());
    if (parsed) {
        const CWindowStartQueue::Batch startInTurns;
        for (CAMERA_INFORMATION cam : cameras) {
            // The stored map, not the order of the reply, decides the window: camera 42 stored
            // with window 3 and origin 2 opens in window 3 with srcType 2. Cameras that are not
            // stored, or stored with window -1, are skipped.
            const auto stored = m_pPlayingCamMap.constFind(cam.id);
            if (stored == m_pPlayingCamMap.constEnd() || stored->wndIndex == -1)
                continue;
            CChildWndPlay* wnd = validIndex(stored->wndIndex) ? GetPlayWnd(stored->wndIndex) : nullptr;
            // A window that has begun to play or shows a text since the request keeps what it has;
            // the restore fills empty windows only.
            if (!wnd || wnd->IsPlayStarted() || wnd->IsVideoStarted() || wnd->IsTxtFrameVisible())
                continue;
            if (cam.status != 1) {
                // Not opened; its window says why rather than staying blank.
                const QString text = cam.status == 0 || cam.status == 2 ? QStringLiteral("设备不在线")
                                     : cam.status == -1                  ? QStringLiteral("设备未上报")
                                                                         : QStringLiteral("设备状态异常");
                wnd->ShowTipText(text);
                LW_LOG(3, "CLiveWall::slot_GetChannelLst", "no picture of %s/%d: %s; not opened",
                       cam.deviceSerial.c_str(), cam.channelNo, text.toUtf8().constData());
                continue;
            }
            cam.srcType = stored->playOrgGrp;
            wnd->SetCameraInfo(cam);
            wnd->SetCfgInfo(m_pCfgFilePath);
            wnd->SetHostWndFlag(true);
            wnd->StartPlay(false);
        }
    } else if (isVisible() && !isMinimized()) {
        const QString text = msg.empty() ? QStringLiteral("网络异常，请稍后再试") : QString::fromStdString(msg);
        ShowModuleTip(1, text, true);
    }
    // Reached after a good reply and a failed one alike, so that a failed restore does not keep
    // the user from changing screens.
    EnableCustomScreenWgt(true);
    // Made after the cameras (see InitializeFunc); nothing when made already.
    QTimer::singleShot(0, this, [this] { selPlanWnd(); });
}

// ---- the tables of playing and opened cameras ----

void CLiveWall::UpdatePlayingCam(int cameraId, int index, bool insert)
{
    // An id that is already present keeps its first window: inserting camera 42 for window 5 while
    // it is entered for window 3 changes nothing. Removal goes by id alone and ignores the index,
    // which is why ReleaseWindowCamera compares the window first.
    bool changed = false;
    if (insert) {
        if (!m_mapPlyingCam.contains(cameraId)) {
            m_mapPlyingCam.insert(cameraId, index);
            changed = true;
        }
    } else {
        changed = m_mapPlyingCam.remove(cameraId) > 0;
    }
    LW_LOG(3, "CLiveWall::UpdatePlayingCam", "bUpdate:%d", int(changed));
    if (changed && m_pOrgCamWnd)
        markPanelLater(cameraId, !insert);
}

// The panel hears of the windows started or stopped in one turn of the event
// loop at the start of the next, once per camera whose state changed. Its
// items show or hide their playing dot, and each such show asks the X server
// where the pointer is: done inside a start, those round trips held up the
// streams of every window started after it in a screen's go. While windows
// are on their way to their first pictures the marks wait (a while at most):
// restyling a screen's items took the GUI thread from the windows' reports.
void CLiveWall::markPanelLater(int cameraId, bool panelKnowsPlaying)
{
    // The first mark of a round wins, because it holds what the panel knew before the round. If
    // camera 42 stops and starts again before the marks go out, the mark says playing, the table
    // says playing, and nothing is sent.
    if (m_panelMarksDue.contains(cameraId))
        return;
    // The deadline and the timer are set with the first mark only. Later marks join that round and
    // cannot push its deadline further away.
    if (m_panelMarksDue.isEmpty()) {
        m_panelMarksUntil.setRemainingTime(LiveWallConstants::kPanelMarksWaitMs);
        QTimer::singleShot(0, this, &CLiveWall::sendPanelMarks);
    }
    m_panelMarksDue.insert(cameraId, panelKnowsPlaying);
}

void CLiveWall::sendPanelMarks()
{
    if (m_panelMarksDue.isEmpty())
        return;
    // While other windows are still starting, this method calls itself again in short steps. The
    // deadline ends the waiting, so a window that never gets a picture cannot hold the marks back
    // for good.
    if (FirstPictureTrace::othersStarting(false) && !m_panelMarksUntil.hasExpired()) {
        QTimer::singleShot(LiveWallConstants::kPanelMarksWaitStepMs, this, &CLiveWall::sendPanelMarks);
        return;
    }
    // The map is emptied before the first signal goes out. A start or stop that happens while the
    // panel reacts then opens a new round with its own timer instead of changing the map being
    // walked.
    const QMap<int, bool> due = std::exchange(m_panelMarksDue, {});
    if (!m_pOrgCamWnd)
        return;
    for (auto it = due.constBegin(); it != due.constEnd(); ++it) {
        // The state is read from the table at this moment, not from the time of the mark, so the
        // panel hears the final state.
        const bool playing = m_mapPlyingCam.contains(it.key());
        if (playing != it.value())
            emit m_pOrgCamWnd->sigPlayingCamState(it.key(), playing);
    }
}

void CLiveWall::UpdateScreenOpenedCam(int cameraId, int index, int nOrgOrGrp, bool insert)
{
    if (!insert) {
        m_mapScreenOpenedCam.remove(cameraId);
        return;
    }
    // One camera per window: whatever the window held before leaves the screen.
    for (auto it = m_mapScreenOpenedCam.begin(); it != m_mapScreenOpenedCam.end();) {
        // If window 2 held camera 7 and camera 9 opens there, the entry of 7 goes. The camera's
        // own entry is spared here because the insert below replaces it, which also covers a move
        // to another window.
        if (it.key() != cameraId && it->wndIndex == index)
            it = m_mapScreenOpenedCam.erase(it);
        else
            ++it;
    }
    WND_PLAY_INFO window;
    window.wndIndex = index;
    window.chanId = cameraId;
    window.playOrgGrp = nOrgOrGrp;
    m_mapScreenOpenedCam.insert(cameraId, window);
}

void CLiveWall::ClearScreenOpenedCam()
{
    m_mapScreenOpenedCam.clear();
}

int CLiveWall::getShowOrgOrGrp() const
{
    if (!IsTurningPlay())
        return -1;
    switch (m_curRdTrInf.roundSchemeType) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 0:
        // For type 0 the origin is derived from the fields that are filled, the organisation
        // first: an id of 12 with a name gives 1 even if a group is filled in too. An organisation
        // without a name does not count.
        if (m_curRdTrInf.orgId > 0 && !m_curRdTrInf.orgName.isEmpty())
            return 1;
        if (!m_curRdTrInf.groupName.isEmpty() && !m_curRdTrInf.groupSerial.isEmpty())
            return 2;
        return 0;
    default:
        return 0;
    }
}

bool CLiveWall::bTrustDevPlaying() const
{
    for (int k = 0; k < m_vecPlayWnd.size() && k < kPlayWndCount; ++k) {
        CChildWndPlay* wnd = m_vecPlayWnd.at(k);
        // The camera information alone is not enough, since a window may keep it after its stream
        // has ended. A window that shows a text for such a camera still counts.
        if (wnd && wnd->GetCameraInfo().isTrust
            && (wnd->IsVideoStarted() || wnd->IsPlayStarted() || wnd->IsTxtFrameVisible()))
            return true;
    }
    return false;
}

// ---- the resource panel's reports ----

void CLiveWall::OnIsOrgExpSlot(int nExp)
{
    m_bOrgExp = nExp != 0;
}

void CLiveWall::slot_OrgWndCreate(int nCreated)
{
    m_bOrgWndCreated = nCreated != 0;
    QWidget* host = parentWidget();
    // The flag above is stored in any case; the tip is left alone if there is none or the host is
    // hidden.
    if (!m_pTurningTipWnd || (host && !host->isVisible()))
        return;
    if (nCreated != 0) {
        // The tip window deletes itself when it is closed, which can happen within the half
        // second, so the pointer is tested again. With this object as context, the call is dropped
        // if the live view is destroyed first.
        QTimer::singleShot(500, this, [this]() {
            if (m_pTurningTipWnd)
                m_pTurningTipWnd->OnPosChangedSlot();
        });
    } else {
        m_pTurningTipWnd->hide();
    }
}

void CLiveWall::slot_OrgCamTabChanged(int index)
{
    m_pUi->botWnd->setStyleSheet(index != 0
                                     ? QStringLiteral("background-color: rgb(255, 255, 255);border-left:1px solid #cfd4e5;")
                                     : QStringLiteral("background-color: rgb(255, 255, 255);border:none;"));
}

// ---- renaming a channel ----

void CLiveWall::ShowRenameTip(const QString& text)
{
    // The tip belongs to the rename dialog, so no tip can appear before that dialog exists. It is
    // moved into the view because DevChangeName hides the dialog before the result is known.
    HintWnd* tip = m_pChangeChanelNameWin ? m_pChangeChanelNameWin->getSucTipWnd() : nullptr;
    if (!tip)
        return;
    tip->setText(text);
    tip->setParent(this, Qt::Widget);
    const int panel = m_pOrgCamWnd ? m_pOrgCamWnd->width() : 0;
    // Half the panel's width shifts the tip to the middle of the space beside the panel: for a
    // view of 1200, a tip of 200 and a panel of 300, x is 600 - 100 + 150 = 650.
    tip->move(width() / 2 - tip->width() / 2 + panel / 2, height() / 2 - tip->height() / 2);
    tip->show();
    tip->raise();
}

void CLiveWall::onModifyChannelName(camera_information tCam)
{
    // The dialog is made before the permission check, because ShowRenameTip takes the refusal's
    // tip from it.
    if (!m_pChangeChanelNameWin) {
        m_pChangeChanelNameWin = new ChangeChanelNameWin(this);
        connect(this, &CLiveWall::ShowWndSignal, m_pChangeChanelNameWin,
                &ChangeChanelNameWin::slot_changeWorkPageShowFunc);
        connect(this, &CLiveWall::HideWndSignal, m_pChangeChanelNameWin,
                &ChangeChanelNameWin::slot_changeWorkPageHideFunc);
        connect(m_pChangeChanelNameWin, &ChangeChanelNameWin::ChanelName, this, &CLiveWall::DevChangeName);
    }
    if (!m_bAdminRight && !HasMenuPermission(kRenameMenuId, g_mapUserPermission)) {
        // The refusal rests on the permissions held now; they are requested again so that a later
        // attempt need not rest on the same state.
        CHttpClient::getInstance()->HttpGetUserPermission();
        m_changeNameTimer->start(kRenameTipMs);
        ShowRenameTip(QStringLiteral("暂无操作权限"));
        return;
    }
    PlaceOverArea(m_pChangeChanelNameWin, false);
    m_pChangeChanelNameWin->setCameraInfo(tCam);
    m_pChangeChanelNameWin->setShowFlag(true);
    m_pChangeChanelNameWin->show();
    m_pChangeChanelNameWin->raise();
}

void CLiveWall::DevChangeName(QString StrChanelName, camera_information caminfo)
{
    if (m_pChangeChanelNameWin)
        m_pChangeChanelNameWin->hide();
    m_renameCamInfo = caminfo;
    // An empty name, a negative channel or a missing serial ends the rename without a request,
    // though the dialog is hidden by then. Channel 0 is accepted.
    if (StrChanelName.isEmpty() || caminfo.channelNo < 0 || caminfo.deviceSerial.empty())
        return;
    m_strNewChannelName = StrChanelName;
    const quint64 request = CHttpClient::getInstance()->HttpChangeDevName(StrChanelName, caminfo);
    // Several renames can be under way at once, so each is filed under its request id. An id of 0
    // means that no request went out and no reply will come to look for it.
    if (request != 0)
        m_mapRenameReqs.insert(request, qMakePair(caminfo, StrChanelName));
}

void CLiveWall::slot_ChangeChanelName(QByteArray reply)
{
    // Each reply acts on the camera, name and origin of its own request.
    const auto request = m_mapRenameReqs.find(CHttpClient::getInstance()->currentReplyId());
    if (request == m_mapRenameReqs.end())
        return;
    // Both values are copied out before the erase, which makes the iterator unusable.
    // UpdateChildensPlayWinInfo has no parameters, so the members must hold this reply's data
    // before it runs.
    m_renameCamInfo = request->first;
    m_strNewChannelName = request->second;
    m_mapRenameReqs.erase(request);

    if (CJasonParse().ParseChanelName(reply)) {
        UpdateChildensPlayWinInfo();
        // Selecting the current organisation or group again reloads the list in which the old name
        // stood. The signal then carries that one and an empty record for the other kind.
        if (m_pOrgCamWnd && m_renameCamInfo.srcType == 1) {
            const ORGA_INFO org = m_pOrgCamWnd->getCurOrgInf();
            m_pOrgCamWnd->OnOrgWndItemClicked(org, 0);
            emit sigChgDevNm(org, GROUP_INFO());
        } else if (m_pOrgCamWnd && m_renameCamInfo.srcType == 2) {
            const GROUP_INFO group = m_pOrgCamWnd->getCurGrpInf();
            m_pOrgCamWnd->slot_selGrp(group, 0);
            emit sigChgDevNm(ORGA_INFO(), group);
        }
        // Starting a timer that is already running begins its interval anew, so a second result
        // shown soon after the first stays for the full time.
        m_changeNameTimer->start(kRenameTipMs);
        ShowRenameTip(QStringLiteral("操作成功"));
    } else {
        m_changeNameTimer->start(kRenameTipMs);
        ShowRenameTip(QStringLiteral("操作失败，请稍后再试"));
    }
}

void CLiveWall::slot_changeNameTimerTimeout()
{
    // A QTimer repeats unless it is set to fire once; stopping it here means one hiding for each
    // start.
    if (m_changeNameTimer->isActive())
        m_changeNameTimer->stop();
    if (m_pChangeChanelNameWin && m_pChangeChanelNameWin->getSucTipWnd())
        m_pChangeChanelNameWin->getSucTipWnd()->hide();
}
