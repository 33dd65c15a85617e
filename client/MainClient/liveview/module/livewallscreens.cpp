// CLiveWall: custom screens. The bar switches, adds, renames and deletes
// screens; the live view stores the cameras open on a screen when it is left
// and reopens them when it is shown again (and at start-up).

#include "livewall.h"

#include "awaitedrequest.h"

#include "childwndplay.h"
#include "delscreendialog.h"
#include "httpclient.h"
#include "livewallconstants.h"
#include "livewalllog.h"
#include "modifyscreendialog.h"
#include "newscreendialog.h"
#include "screencfgmgr.h"
#include "screenselbtn.h"
#include "screenselwgt.h"
#include "screentips.h"
#include "ui_livewall.h"

#include <QPushButton>

// The bar's signals are connected before InitScreenBtns fills it, so a signal sent while the
// buttons are being built already finds its slot. Account phone and company id must be known by
// then, because both go into the key of the stored screens.
void CLiveWall::InitCustomScreenInfo()
{
    ScreenSelWgt* bar = m_pUi->ScreenSelwnd;
    connect(m_pUi->BtnAddScreen, &QPushButton::clicked, this, &CLiveWall::OnAddCustomScreen);
    connect(bar, &ScreenSelWgt::signalDelScreen, this, &CLiveWall::OnDelCustomScrren);
    connect(bar, &ScreenSelWgt::SignalScreenChanged, this, &CLiveWall::OnScreenChanged);
    connect(bar, &ScreenSelWgt::SigModifyScreenName, this, &CLiveWall::OnModifyScreenName);
    connect(bar, &ScreenSelWgt::signalDelScreenSelBtn, this, &CLiveWall::OnDelScreenSelBtn);
    connect(bar, &ScreenSelWgt::sigOverLimited, this, &CLiveWall::OnScreenOverLimited);

    SCREEN_USER_KEY key;
    key.userName = m_strPhone;
    key.companyId = m_nCompanyId;
    // The configuration for this key is set up first; the bar is then filled with the same key.
    ScreenCfgMgr::Instance()->InitUserCfg(key);
    bar->InitScreenBtns(key);
    SCREEN_INFO screen;
    // A result of 0 means that a current screen was read. With any other result the layout in use
    // stays.
    if (bar->GetCurScreenCfg(screen) == 0)
        UpdateSplitData(screen.layout);
}

// Works in two steps: the windows of the current screen are entered in the book-keeping at once,
// then their camera ids are sent as one request, whose answer arrives later in slot_GetChannelLst.
// With nothing to reopen there is no answer to wait for, so the controls that the caller disabled
// are enabled here.
void CLiveWall::RestorePlayingChannel()
{
    SCREEN_INFO screen;
    m_pUi->ScreenSelwnd->GetCurScreenCfg(screen);
    if (screen.m_vecWndPlayInfo.isEmpty()) {
        EnableCustomScreenWgt(true);
        return;
    }
    QList<int> ids;
    for (const WND_PLAY_INFO& window : qAsConst(screen.m_vecWndPlayInfo)) {
        ids.append(window.chanId);
        m_pPlayingCamMap.insert(window.chanId, window);
        UpdateScreenOpenedCam(window.chanId, window.wndIndex, window.playOrgGrp, true);
    }
    // The reply is matched to this request: a list of somebody else's, or of
    // an earlier restore, is not played; a restore made while another list is
    // out is sent once that one is in.
    if (!m_pRestoreReq) {
        // Created on the first restore and then kept, so its two connections are made once however
        // many screens are shown.
        m_pRestoreReq = new CAwaitedRequest(this);
        connect(m_pRestoreReq, &CAwaitedRequest::resend, this, &CLiveWall::requestRestore);
        connect(m_pRestoreReq, &CAwaitedRequest::gaveUp, this, [this]() {
            LW_LOG(3, "CLiveWall::RestorePlayingChannel", "restore request never sent");
            // An empty reply goes through the same handler as a real one, so giving up ends the
            // restore instead of leaving it waiting.
            RestoreReply(QString());
        });
    }
    // The ids are kept in a member because a resend calls requestRestore without arguments. A
    // newer restore overwrites them, so a delayed resend asks for the latest set.
    m_restoreIds = ids;
    requestRestore();
}

void CLiveWall::requestRestore()
{
    CHttpClient* client = CHttpClient::getInstance();
    // Removing the connection before making it keeps it single; otherwise a second restore would
    // have each result delivered twice.
    disconnect(client, &CHttpClient::sigGetChannelLstResult, this, &CLiveWall::slot_GetChannelLst);
    connect(client, &CHttpClient::sigGetChannelLstResult, this, &CLiveWall::slot_GetChannelLst);
    const quint64 id = client->HttpGetChannelListInfo(m_restoreIds);
    if (id == 0)
        LW_LOG(3, "CLiveWall::requestRestore", "restore request pending, sent later");
    m_pRestoreReq->sent(id);
}

void CLiveWall::SavePlayingChannel(bool bPrevious)
{
    QVector<WND_PLAY_INFO> windows;
    for (const WND_PLAY_INFO& window : qAsConst(m_mapScreenOpenedCam))
        windows.append(window);
    m_pUi->ScreenSelwnd->SaveScreenPlayInfo(windows, bPrevious);
}

void CLiveWall::SaveCustonScreenInfo()
{
    ScreenCfgMgr::Instance()->SaveCfg();
}

void CLiveWall::ModifyCustomScreenLayout()
{
    m_pUi->ScreenSelwnd->SetCurScreenLayout(m_strLayout);
}

void CLiveWall::EnableCustomScreenWgt(bool bEnable)
{
    m_pUi->BtnAddScreen->setEnabled(bEnable);
    m_pUi->ScreenSelwnd->setEnabled(bEnable);
}

void CLiveWall::OnScreenChanged()
{
    ScreenSelWgt* bar = m_pUi->ScreenSelwnd;
    EnableCustomScreenWgt(false);
    // The bar already points at the new screen here, hence true for the one just left. Saving
    // comes before the close so that the list describes the windows as they were left.
    SavePlayingChannel(true);
    OnCloseAllVideoFunc();
    if (bar->IsMsgQuickPlayScreen()) {
        if (m_strLayout != QLatin1String("1x1"))
            UpdateSplitData(QStringLiteral("1x1"));
        EnableCustomScreenWgt(true);
        return;
    }
    SCREEN_INFO screen;
    if (bar->GetCurScreenCfg(screen) != 0) {
        EnableCustomScreenWgt(true);
        return;
    }
    // The split is changed before the restore, since the stored window indexes belong to the
    // stored layout.
    if (screen.layout != m_strLayout)
        UpdateSplitData(screen.layout);
    RestorePlayingChannel();
}

void CLiveWall::OnAddCustomScreen()
{
    if (m_pUi->ScreenSelwnd->IsOverLimited()) {
        PlaceOverArea(m_pScreenTips, false);
        m_pScreenTips->show();
        return;
    }
    m_pNewScreenDlg->InitScreenName();
    PlaceOverArea(m_pNewScreenDlg, false);
    m_pNewScreenDlg->show();
    m_pNewScreenDlg->raise();
}

void CLiveWall::OnAddScreenName(QString strName)
{
    // A new screen starts with the layout in use at the moment its name is confirmed.
    m_pUi->ScreenSelwnd->AddScreenBtn(strName, m_strLayout, false);
}

void CLiveWall::OnModifyScreenName(QString strOriScreenName, QPushButton* pButton)
{
    m_pModifyScreenDlg->SetScreenName(strOriScreenName);
    PlaceOverArea(m_pModifyScreenDlg, false);
    m_pModifyScreenDlg->show();
    m_pModifyScreenDlg->raise();
    // The button is remembered until the dialog reports the new name to OnModifyNewScreenName,
    // which clears it again.
    m_pModifyScreenBtn = pButton;
}

void CLiveWall::OnModifyNewScreenName(QString strName)
{
    if (!m_pModifyScreenBtn)
        return;
    m_pUi->ScreenSelwnd->ModifyScreenName(m_pModifyScreenBtn, strName);
    m_pModifyScreenBtn = nullptr;
}

void CLiveWall::OnDelScreenSelBtn(QPushButton* pBtn)
{
    PlaceOverArea(m_pDelScreenDlg, false);
    m_pDelScreenDlg->show();
    m_pDelScreenDlg->raise();
    m_pDelScreenBtn = pBtn;
}

void CLiveWall::OnProcDelScreen()
{
    // Without a remembered button there is nothing to delete. It is cleared below, so a second
    // confirmation has no effect.
    if (!m_pDelScreenBtn)
        return;
    m_pUi->ScreenSelwnd->DelScreenBtn(m_pDelScreenBtn);
    m_pDelScreenBtn = nullptr;
}

// Follows the same path as OnScreenChanged but saves nothing. When the deleted screen was not the
// selected one, the windows stay untouched.
void CLiveWall::OnDelCustomScrren(bool bSelected)
{
    if (!bSelected)
        return;
    EnableCustomScreenWgt(false);
    OnCloseAllVideoFunc();
    SCREEN_INFO screen;
    if (m_pUi->ScreenSelwnd->GetCurScreenCfg(screen) != 0) {
        EnableCustomScreenWgt(true);
        return;
    }
    if (screen.layout != m_strLayout)
        UpdateSplitData(screen.layout);
    RestorePlayingChannel();
}

void CLiveWall::OnScreenOverLimited(bool bOver)
{
    m_pUi->BtnAddScreen->setVisible(!bOver);
}
