#include "livewall.h"

#include "cfgaccessor.h"
#include "changechanelnamewin.h"
#include "childwndplay.h"
#include "hintwnd.h"
#include "httpclient.h"
#include "jasonparse.h"
#include "livewallsession.h"
#include "moduleglobals.h"
#include "sessiontext.h"
#include "showcamerainfo.h"
#include "tipmsg.h"
#include "transparentwnd.h"

#include <QStringList>
#include <QTimer>

namespace {

const int kPlayWndCount = 25;   // windows 0 to 24
const int kRenameTipMs = 1000;

// Module-wide keys of the construction string, read by the play engines on
// their threads.
CSessionText& appKey()
{
    static CSessionText value;
    return value;
}

CSessionText& aesKey()
{
    static CSessionText value;
    return value;
}

} // namespace

CLiveWall::CLiveWall(const QString& strCmdLine, QWidget* parent)
    : QWidget(parent)
    , m_pSession(new CLiveWallSession(CHttpClient::getInstance(), this))
{
    m_pSession->ParseCmdLine(strCmdLine);
    for (const QString& item : strCmdLine.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = item.left(colon);
        const std::string value = item.mid(colon + 1).toLocal8Bit().toStdString();
        if (key == QLatin1String("Appkey"))
            appKey() = value;
        else if (key == QLatin1String("AesKey"))
            aesKey() = value;
        else if (key == QLatin1String("CfgPath"))
            m_strCfgPath = value;
        else if (key == QLatin1String("AdmRgt"))
            m_bAdminRight = value == "1" || value == "true";
    }
    if (!m_strCfgPath.empty())
        m_bOpenAI = CCfgAccessor::Instance()->GetCfgIntValue(m_strCfgPath, "open_ai", 0) == 1;

    connect(m_pSession, &CLiveWallSession::sig_UpdateToken, this, &CLiveWall::sig_UpdateToken);
    connect(this, &CLiveWall::CapResponseSig, this, &CLiveWall::OnCapturePicFunc);
    connect(this, &CLiveWall::RecordResponseSig, this, &CLiveWall::OnRecordResponseFunc);
    connect(this, &CLiveWall::sig_TalkResponse, this, &CLiveWall::OnTalkResponseFunc);
    connect(this, &CLiveWall::WhichPlayWndClickedSig, this, &CLiveWall::OnWhichPlayWndClickedFunc);
    connect(this, &CLiveWall::sigShowCameraInfo, this, &CLiveWall::onShowCameraInfo);
    connect(this, &CLiveWall::sigModifyChannelName, this, &CLiveWall::onModifyChannelName);
    m_pCameraInfoWnd = new ShowCameraInfo(this);
    m_pRenameTipTimer = new QTimer(this);
    connect(m_pRenameTipTimer, &QTimer::timeout, this, &CLiveWall::slot_changeNameTimerTimeout);
}

CLiveWall::~CLiveWall()
{
    // Play windows ask their module about tours while they end their engines:
    // they go while it is still whole.
    qDeleteAll(findChildren<CChildWndPlay*>());
}

std::string CLiveWall::GetAppKey()
{
    return appKey().get();
}

std::string CLiveWall::GetAesKey()
{
    return aesKey().get();
}

void CLiveWall::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    m_pSession->updateToken(token, refreshToken, accessToken, trustAccessToken);
}

CChildWndPlay* CLiveWall::PlayWnd(int index) const
{
    for (CChildWndPlay* wnd : findChildren<CChildWndPlay*>()) {
        if (wnd->GetWndIndex() == index)
            return wnd;
    }
    return nullptr;
}

bool CLiveWall::hasPasswdInputWndShow() const
{
    for (CChildWndPlay* wnd : findChildren<CChildWndPlay*>()) {
        if (wnd->HasPasswdInputWndShow())
            return true;
    }
    return false;
}

void CLiveWall::UpdatePlayingCam(int cameraId, int index, bool insert)
{
    if (insert)
        m_mapPlayingCam.insert(cameraId, index);
    else
        m_mapPlayingCam.remove(cameraId);
}

void CLiveWall::UpdateScreenOpenedCam(int cameraId, int index, int nOrgOrGrp, bool insert)
{
    if (insert)
        m_mapScreenOpenedCam.insert(cameraId, qMakePair(index, nOrgOrGrp));
    else
        m_mapScreenOpenedCam.remove(cameraId);
}

void CLiveWall::CloseAllVideoTalk(int exceptIndex)
{
    for (CChildWndPlay* wnd : findChildren<CChildWndPlay*>()) {
        if (wnd->GetWndIndex() != exceptIndex)
            wnd->CloseVideoTalk();
    }
}

void CLiveWall::ShowTipAt(int index, int type, const QString& text)
{
    if (!isVisible() || isMinimized())
        return;
    CChildWndPlay* wnd = PlayWnd(index);
    auto* tip = new CTipMsg(this, type, text, false);
    const QPoint at = wnd ? wnd->mapTo(this, QPoint(10, 10)) : QPoint(10, 10);
    tip->move(at);
    tip->show();
    tip->raise();
}

void CLiveWall::OnCapturePicFunc(int type, int index, QString strErr)
{
    if (type == 0)
        ShowTipAt(index, 0, QStringLiteral("抓图成功"));
    else if (type > 0)
        ShowTipAt(index, 1, QStringLiteral("抓图失败:") + strErr);
}

void CLiveWall::OnRecordResponseFunc(int type, int index, QString strErr)
{
    if (type == 0)
        ShowTipAt(index, 0, QStringLiteral("录像保存成功"));
    else if (type > 0)
        ShowTipAt(index, 1, QStringLiteral("录像保存失败:") + strErr);
}

void CLiveWall::OnTalkResponseFunc(int errCode, int index)
{
    if (errCode == 564001)
        ShowTipAt(index, 1, QStringLiteral("对讲失败,未插入麦克风"));
    else if (errCode == 560001)
        ShowTipAt(index, 1, QStringLiteral("打开麦克风失败"));
    else
        ShowTipAt(index, 1, QStringLiteral("对讲开启失败"));
}

// ---- what the play windows and their pop-ups ask of the module ----

bool CLiveWall::HasVideoTalking() const
{
    for (CChildWndPlay* wnd : findChildren<CChildWndPlay*>()) {
        if (wnd->HasVideoTalking())
            return true;
    }
    return false;
}

void CLiveWall::DelAllPTZWnd(int exceptIndex)
{
    for (CChildWndPlay* wnd : findChildren<CChildWndPlay*>()) {
        const int index = wnd->GetWndIndex();
        if (index >= 0 && index < kPlayWndCount && index != exceptIndex)
            emit wnd->DeletePTZWndSig();
    }
}

void CLiveWall::SetToolBarShowBtnVisible(bool bVisible)
{
    // The bottom tool bar and its show button come with the module's grid.
    Q_UNUSED(bVisible);
}

void CLiveWall::OnEscBtnPressed()
{
    // Full screen comes with the module's grid; until then there is none to leave.
}

void CLiveWall::UpdateCamPosFunc(int index, bool busy)
{
    if (index < 0 || index >= kPlayWndCount)
        return;
    CChildWndPlay* wnd = PlayWnd(index);
    if (!wnd)
        return;
    if (!busy && !wnd->IsPlayStarted() && !wnd->isVisible())
        return;
    if (m_pCameraInfoWnd)
        m_pCameraInfoWnd->updateCameraInfo(index, wnd->GetCameraInfo());
}

void CLiveWall::OnWhichPlayWndClickedFunc(std::string strDevSer, int nChnlNum, int index, bool bSetCheck)
{
    Q_UNUSED(strDevSer);
    Q_UNUSED(nChnlNum);
    Q_UNUSED(bSetCheck);
    m_nCurWndIndex = index;
    for (CChildWndPlay* wnd : findChildren<CChildWndPlay*>()) {
        const bool current = wnd->GetWndIndex() == index;
        wnd->SetWndSelected(current);
        if (CTransParentWnd* bar = wnd->GetTransParentWnd())
            bar->SetSoundActive(current);
    }
}

void CLiveWall::OnDevItemDbClicked(QVariant camInfo, int index)
{
    const CAMERA_INFORMATION cam = camInfo.value<camera_information>();
    CChildWndPlay* wnd = PlayWnd(index == -1 ? m_nCurWndIndex : index);
    if (!wnd)
        return;
    if (cam.status != 1) {
        if (cam.status == 0 || cam.status == 2)
            wnd->ShowTipText(QStringLiteral("设备不在线"));
        else if (cam.status == -1)
            wnd->ShowTipText(QStringLiteral("设备未上报"));
        else
            wnd->ShowTipText(QStringLiteral("设备状态异常"));
        return;
    }
    const auto playing = m_mapPlayingCam.constFind(cam.id);
    if (playing != m_mapPlayingCam.constEnd() && playing.value() != wnd->GetWndIndex()) {
        ShowTipAt(wnd->GetWndIndex(), 1, QStringLiteral("当前设备已在窗口中打开"));
        return;
    }
    wnd->StopPlay(true, true);
    wnd->SetCameraInfo(cam);
    wnd->SetVolumeOpen(true);
    wnd->StartPlay(false);
}

QPoint CLiveWall::PlayAreaCentre() const
{
    // The play area fills the module until the resource panel and grid arrive.
    return mapToGlobal(QPoint(0, 0)) + QPoint(GetPlayAreaSize().width() / 2, GetPlayAreaSize().height() / 2);
}

void CLiveWall::onShowCameraInfo(int wndIndex, camera_information cameraInfo)
{
    if (!m_pCameraInfoWnd)
        m_pCameraInfoWnd = new ShowCameraInfo(this);
    m_pCameraInfoWnd->setCameraInfo(wndIndex, cameraInfo);
    m_pCameraInfoWnd->move(PlayAreaCentre() - QPoint(m_pCameraInfoWnd->width() / 2, m_pCameraInfoWnd->height() / 2));
    m_pCameraInfoWnd->show();
    m_pCameraInfoWnd->raise();
    if (CChildWndPlay* wnd = PlayWnd(wndIndex)) {
        wnd->GetCamPosFunc();
        wnd->GetCamGrpFunc();
    }
}

void CLiveWall::ShowRenameTip(const QString& text)
{
    HintWnd* tip = m_pRenameWnd ? m_pRenameWnd->getSucTipWnd() : nullptr;
    if (!tip)
        return;
    tip->setText(text);
    tip->setParent(this, Qt::Widget);
    tip->move(width() / 2 - tip->width() / 2, height() / 2 - tip->height() / 2);
    if (m_pRenameTipTimer->isActive())
        m_pRenameTipTimer->stop();
    m_pRenameTipTimer->start(kRenameTipMs);
    tip->show();
    tip->raise();
}

void CLiveWall::onModifyChannelName(camera_information tCam)
{
    if (!m_pRenameWnd) {
        m_pRenameWnd = new ChangeChanelNameWin(this);
        connect(this, &CLiveWall::ShowWndSignal, m_pRenameWnd, &ChangeChanelNameWin::slot_changeWorkPageShowFunc);
        connect(this, &CLiveWall::HideWndSignal, m_pRenameWnd, &ChangeChanelNameWin::slot_changeWorkPageHideFunc);
        connect(m_pRenameWnd, &ChangeChanelNameWin::ChanelName, this, &CLiveWall::DevChangeName);
    }
    const QPoint at = PlayAreaCentre() - QPoint(m_pRenameWnd->width() / 2, m_pRenameWnd->height() / 2);
    if (!m_bAdminRight && !hasMenuPermission(MenuId::RenameChannel)) {
        CHttpClient::getInstance()->HttpGetUserPermission();
        ShowRenameTip(QStringLiteral("暂无操作权限"));
        return;
    }
    m_pRenameWnd->move(at);
    m_pRenameWnd->setCameraInfo(tCam);
    m_pRenameWnd->setShowFlag(true);
    m_pRenameWnd->show();
    m_pRenameWnd->raise();
}

void CLiveWall::DevChangeName(QString StrChanelName, camera_information caminfo)
{
    if (m_pRenameWnd)
        m_pRenameWnd->hide();
    m_renamedCam = caminfo;
    if (StrChanelName.isEmpty() || caminfo.channelNo < 0 || caminfo.deviceSerial.empty())
        return;
    m_strNewName = StrChanelName;
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigChangeDevChanelName, this, &CLiveWall::slot_ChangeChanelName);
    connect(client, &CHttpClient::sigChangeDevChanelName, this, &CLiveWall::slot_ChangeChanelName);
    client->HttpChangeDevName(StrChanelName, caminfo);
}

void CLiveWall::slot_ChangeChanelName(QByteArray reply)
{
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigChangeDevChanelName, this,
               &CLiveWall::slot_ChangeChanelName);
    if (CJasonParse().ParseChanelName(reply)) {
        UpdateChildensPlayWinInfo();
        ShowRenameTip(QStringLiteral("操作成功"));
    } else {
        ShowRenameTip(QStringLiteral("操作失败，请稍后再试"));
    }
}

void CLiveWall::slot_changeNameTimerTimeout()
{
    if (m_pRenameTipTimer->isActive())
        m_pRenameTipTimer->stop();
    if (m_pRenameWnd && m_pRenameWnd->getSucTipWnd())
        m_pRenameWnd->getSucTipWnd()->hide();
}

void CLiveWall::UpdateChildensPlayWinInfo()
{
    const std::string name = m_strNewName.toLocal8Bit().toStdString();
    for (CChildWndPlay* wnd : findChildren<CChildWndPlay*>()) {
        const CAMERA_INFORMATION cam = wnd->GetCameraInfo();
        if (cam.deviceSerial == m_renamedCam.deviceSerial && cam.channelNo == m_renamedCam.channelNo)
            wnd->SetCamNameInfo(name, m_renamedCam.remarks);
    }
}
