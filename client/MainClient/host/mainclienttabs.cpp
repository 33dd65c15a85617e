// MainClient: the module pages: creation with their construction strings,
// switching with the hide and show steps, permission and tour checks.

#include "mainclient.h"

#include "alertdesk.h"
#include "hostconstants.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "livewall.h"
#include "localdevmanager.h"
#include "modulecmdline.h"
#include "msgbox.h"
#include "recallview.h"
#include "ui_mainclient.h"
#include "xlogr.h"

#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

using namespace HostConst;

namespace {


// Maps an Entry, passed as its number 0 to 4, to the page type. Both alarm entries give kAlarms
// and so share one page. The table follows the order of Entry: a new or moved entry must be
// changed here and in BuildCmdLine's table too.
int TypeOf(int entry)
{
    static const int kTypes[] = {kLiveView, kPlayback, kAlarms, kAlarms, kLanDevices};
    return kTypes[entry];
}

} // namespace

void MainClient::OnPlayRealBtnClicked()
{
    SwitchTo(Entry::LiveView);
}

void MainClient::OnPlayBackBtnClicked()
{
    SwitchTo(Entry::Playback);
}

void MainClient::OnMessageBtnClicked()
{
    SwitchTo(Entry::AlarmByButton);
}

// Shows the same page as OnMessageBtnClicked, but as its own entry: SwitchTo asks no alarm
// permission for it and skips the steps meant for a button click.
void MainClient::AutoOpenMsgModule()
{
    SwitchTo(Entry::AlarmByPushedMsg);
}

void MainClient::OnDevSetupBtnClicked()
{
    SwitchTo(Entry::LanDevices);
}

void MainClient::GetUserPermission()
{
    CHttpClient::getInstance()->HttpGetUserPermission();
}

bool MainClient::HasPermission(int id) const
{
    // Presence of the id in the map is what grants it; the value stored under it is not looked at.
    return g_mapPermission.contains(id);
}

void MainClient::CheckNavButton(int type)
{
    // The boxes are set one by one, so exactly the matching one ends up marked. The -1 pair means
    // that showing any page of this window clears webMonitorChkBx.
    const QPair<int, QCheckBox*> buttons[] = {
        {kLiveView, m_pUi->playrealbtn}, {kPlayback, m_pUi->playbackbtn},  {kAlarms, m_pUi->messagebtn},
        {kLanDevices, m_pUi->devSetupBtn}, {kSettingsPage, m_pUi->setupCheckBtn}, {-1, m_pUi->webMonitorChkBx},
    };
    for (const auto& b : buttons)
        b.second->setChecked(b.first == type);
}

// The one way into the module pages. The permission and tour checks come before anything is
// hidden, so a refused switch leaves the current page running. Then the other modules are hidden,
// the page is shown or created on first use, the buttons are set, and last come the steps that new
// and reopened pages share.
void MainClient::SwitchTo(Entry entry)
{
    const int type = TypeOf(int(entry));
    QCheckBox* button = entry == Entry::Playback       ? m_pUi->playbackbtn
                        : entry == Entry::LanDevices   ? m_pUi->devSetupBtn
                        : entry == Entry::LiveView     ? m_pUi->playrealbtn
                                                       : m_pUi->messagebtn;
    CloseOrgPopups();

    // 0 means no check. That holds for the live view, for a pushed message, and for LAN devices
    // when m_nIfHasAdmRgt is not 0.
    int permission = 0;
    if (entry == Entry::Playback)
        permission = kPermPlayback;
    else if (entry == Entry::AlarmByButton)
        permission = kPermAlarms;
    else if (entry == Entry::LanDevices && m_nIfHasAdmRgt == 0)
        permission = kPermLanDevices;
    if (permission && !HasPermission(permission)) {
        ShowMsgBox(1, 2, QStringLiteral("操作无权限"));
        // The click has already marked the button, so the mark must be taken back.
        button->setChecked(false);
        // Requests the permissions again, so that a right granted in the meantime can count at the
        // next click.
        GetUserPermission();
        return;
    }
    // The live view is where the tour runs, so going to it needs no question.
    if (entry != Entry::LiveView && !CheckTurningAndClose()) {
        button->setChecked(false);
        return;
    }

    // Hide the others.
    const bool live = entry == Entry::LiveView;
    const bool alarm = entry == Entry::AlarmByButton || entry == Entry::AlarmByPushedMsg;
    // The live view is muted and told it is leaving on every switch away from it, whichever page
    // was showing.
    if (!live && m_pModulePlayReal) {
        m_pModulePlayReal->SetPlayWndVolumeOpen(false);
        m_pModulePlayReal->OnModuleChange(false);
    }
    // On the way to the alarms, playback is hidden only if it was the page on show. m_pAppType
    // still holds the previous type here: from playback to alarms the call is made, from live view
    // to alarms it is not. The LAN device page below follows the same rule.
    if (entry != Entry::Playback && m_PModulePlayBack && (!alarm || m_pAppType == kPlayback))
        m_PModulePlayBack->ChangeHideModule(0);
    if (!alarm && m_pModuleMsgClient) {
        m_pModuleMsgClient->ChangeHideModule(0);
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModuleMsgClient->ChangeHideModule(0)", __LINE__, "MainClient::SwitchTo");
    }
    if (entry != Entry::LanDevices && m_pModuleLocalDev && (!alarm || m_pAppType == kLanDevices))
        m_pModuleLocalDev->ModuleHideFunc();

    // Must stay below the hide steps, which compare against the previous page's type.
    m_pAppType = type;
    // A page is entered in this map only after CreateModule has set its module pointer, so the
    // branches below use the pointers without a test.
    if (QWidget* page = m_mapPages.value(type)) {
        m_pUi->tabWidget->setCurrentWidget(page);
        switch (entry) {
        case Entry::LiveView:
            m_pModulePlayReal->SetPlayWndVolumeOpen(true);
            m_pModulePlayReal->OnModuleChange(true);
            m_pModulePlayReal->ChangeOpenToken();
            break;
        case Entry::Playback:
            // Cleared before the call, so one visit to the settings is answered once and later
            // switches to playback skip it.
            if (m_bPlaybackAskedSettings) {
                m_bPlaybackAskedSettings = false;
                m_PModulePlayBack->cldChgToSetBack();
            }
            break;
        case Entry::AlarmByButton:
        case Entry::AlarmByPushedMsg:
            // Widened with its sign: an id of -1 arrives as 18446744073709551615, not as
            // 4294967295.
            m_pModuleMsgClient->ChangeShowModule(quint64(qint64(m_nPushedMsgId)));
            break;
        case Entry::LanDevices:
            break;
        }
    } else {
        CreateModule(entry);
    }
    // Needed even when the page was already on show, because clicking its button took the mark
    // away.
    CheckNavButton(type);

    // Runs after the page exists, whether just created or shown again. The pointer tests are
    // needed here because this part does not depend on the page map.
    switch (entry) {
    case Entry::LiveView:
        if (m_pModulePlayReal)
            m_pModulePlayReal->setFullWinFlagInitFun();
        break;
    case Entry::Playback:
        if (m_PModulePlayBack) {
            m_PModulePlayBack->setFullWinFlagInitFun();
            // Hands over the renames gathered by slot_realPlayDevNmChgd, so a playback page that
            // was hidden or not yet made when they happened still learns of them. The lists are
            // not emptied here.
            m_PModulePlayBack->realPlayDevNmChgdUpdate(m_vecNmChgdOrg, m_vecNmChgdGrp);
        }
        break;
    case Entry::AlarmByButton:
        if (m_pModuleMsgClient) {
            m_pModuleMsgClient->setShowWin();
            m_pModuleMsgClient->CutOtherWinCloseChangeWin();
        }
        break;
    default:
        break;
    }

    // The alarm button asks for the permissions only the first time it opens the page; the other
    // entries go on to ask at each switch.
    if (entry == Entry::AlarmByButton) {
        if (m_bMsgPermAsked)
            return;
        m_bMsgPermAsked = true;
    }
    GetUserPermission();
}

// Takes a snapshot of the login and settings at the moment a page is created. Later changes do not
// alter a string already built; an open module has to be told by a call of its own, as the
// settings handlers do.
QString MainClient::BuildCmdLine(Entry entry) const
{
    MODULE_SESSION s;
    // Asking for winId() makes Qt create the native window if there is none yet.
    s.parentWnd = QString::number(qulonglong(winId()));
    s.token = g_LoginRes.strToken;
    s.refreshToken = g_LoginRes.strRefreshToken;
    s.serverUrl = g_strServerUrl;
    s.appKey = g_LoginRes.strAppKey;
    s.accessToken = g_LoginRes.strAccessToken;
    s.trustAccessToken = g_LoginRes.strTrustAccessToken;
    s.aesKey = g_LoginRes.strSecretKey;
    s.cfgPath = m_strCfgPath;
    s.pushedMsgId = m_nPushedMsgId;
    s.dcLogUrl = m_strDcLogUrl;
    s.cmDclogUrl = m_strCmDcLogUrl;
    s.phone = m_strPhone;
    s.userId = m_strUserId;
    s.companyId = m_strCompanyId;
    // Read from the settings page's controls and not from the file, so LoadSettings must have
    // filled them before a page is created.
    s.locOrCld = m_pUi->recdMthdChkBx->isChecked() ? 1 : 2;
    s.cldSavePath = m_pUi->cldVdSvPathLE->text();
    // Indexed by Entry in the same order as TypeOf's table. Unlike there, the two alarm entries
    // stay apart, because their strings differ.
    static const CModuleCmdLine::Kind kKinds[] = {CModuleCmdLine::LiveView, CModuleCmdLine::Playback,
                                                  CModuleCmdLine::AlarmByButton, CModuleCmdLine::AlarmByPushedMsg,
                                                  CModuleCmdLine::LanDevices};
    return CModuleCmdLine::Build(kKinds[int(entry)], s);
}

// Runs once per page type, from SwitchTo when the map has no page. Each branch stores the module
// pointer and connects its signals before AddModulePage makes the page current, so nothing the
// page sends on being shown is missed.
bool MainClient::CreateModule(Entry entry)
{
    const QString cmdLine = BuildCmdLine(entry);
    const int type = TypeOf(int(entry));
    m_mapModuleCmdLine.insert(type, cmdLine);
    switch (entry) {
    case Entry::LiveView: {
        // Made in the tab area it is shown in: adding a page made elsewhere
        // moves every widget of it under the tab area's style sheet, about
        // 60 ms before the live view could ask for its first cameras.
        auto* live = new CLiveWall(cmdLine, PageArea(), m_nIfHasAdmRgt == 1);
        m_pModulePlayReal = live;
        connect(live, &CLiveWall::sigChgDevNm, this, &MainClient::slot_realPlayDevNmChgd);
        connect(this, &MainClient::sendFullSignalToRealClient, live, &CLiveWall::slot_FullWinDisposeSignal);
        // The video page created last takes over the full-screen signal; the playback branch does
        // the same in the other direction.
        if (m_PModulePlayBack)
            disconnect(this, &MainClient::sendFullSignalToRealClient, m_PModulePlayBack,
                       &CRecallView::slot_FullWinDisposeSignal);
        connect(live, &CLiveWall::sig_FullScreen, this, &MainClient::slot_FullScreen);
        // Keeps m_bTurning in step with the tour. CheckTurningAndClose relies on this flag alone.
        connect(live, &CLiveWall::sig_TurningState, this, [this](bool running) { m_bTurning = running; });
        connect(live, &CLiveWall::sig_UpdateToken, this, &MainClient::slotUpdateToken);
        connect(live, &CLiveWall::sigRemoetLogin, this, &MainClient::slotAnotherLogin);
        AddModulePage(type, live, QStringLiteral("PlayRealTabWnd"));
        break;
    }
    case Entry::Playback: {
        auto* playback = new CRecallView(cmdLine, this);
        m_PModulePlayBack = playback;
        connect(playback, &CRecallView::sig_FullScreen, this, &MainClient::slot_FullScreen);
        connect(playback, &CRecallView::sig_UpdateToken, this, &MainClient::slotUpdateToken);
        connect(playback, &CRecallView::sigRemoetLogin, this, &MainClient::slotAnotherLogin);
        connect(this, &MainClient::sendFullSignalToRealClient, playback, &CRecallView::slot_FullWinDisposeSignal);
        if (m_pModulePlayReal)
            disconnect(this, &MainClient::sendFullSignalToRealClient, m_pModulePlayReal,
                       &CLiveWall::slot_FullWinDisposeSignal);
        AddModulePage(type, playback, QStringLiteral("PlayBackTabWnd"));
        break;
    }
    case Entry::AlarmByButton:
    // The entry that comes first decides the string for the shared page; a later switch by the
    // other entry reuses the page as it was built.
    case Entry::AlarmByPushedMsg: {
        auto* alarms = new AlertDesk(cmdLine, this);
        m_pModuleMsgClient = alarms;
        connect(alarms, &AlertDesk::sig_FullScreen, this, &MainClient::slot_FullScreen);
        connect(alarms, &AlertDesk::sig_UpdateToken, this, &MainClient::slotUpdateToken);
        connect(alarms, &AlertDesk::sigRemoetLogin, this, &MainClient::slotAnotherLogin);
        connect(alarms, &AlertDesk::sigStartQuickPlay, this, &MainClient::OnStartQuickPlay);
        AddModulePage(type, alarms, QStringLiteral("MsgClientTabWnd"));
        break;
    }
    case Entry::LanDevices: {
        auto* lan = new CLocalDevManager(cmdLine, this);
        m_pModuleLocalDev = lan;
        connect(lan, &CLocalDevManager::sig_UpdateToken, this, &MainClient::slotUpdateToken);
        connect(lan, &CLocalDevManager::sigRemoetLogin, this, &MainClient::slotAnotherLogin);
        AddModulePage(type, lan, QStringLiteral("DevSetUpTabWnd"));
        break;
    }
    }
    return true;
}

QWidget* MainClient::PageArea() const
{
    // The stack of pages inside the tab widget (the tab bar is hidden).
    QWidget* stack = m_pUi->tabWidget->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return stack ? stack : m_pUi->tabWidget;
}

void MainClient::AddModulePage(int type, QWidget* page, const QString& objectName)
{
    // Adding a page gives it to the tab widget's stack as its parent. New tabs go to the end, so
    // the settings page keeps the fixed index kSetupPage, while module pages are found through the
    // map.
    m_pUi->tabWidget->addTab(page, QString());
    page->setObjectName(objectName);
    m_mapPages.insert(type, page);
    m_pUi->tabWidget->setCurrentWidget(page);
}

// The settings page's counterpart to SwitchTo. It needs no permission and hides every module that
// exists, since none of them stays on show.
void MainClient::OnSystemBtnClicked()
{
    if (m_pUi->tabWidget->currentIndex() == kSetupPage) {
        m_pUi->setupCheckBtn->setChecked(true); // the click took the mark away; the page is still on show
        return;
    }
    // Asked before anything is hidden: if the user keeps the tour, only the button's mark has to
    // be undone.
    if (!CheckTurningAndClose()) {
        m_pUi->setupCheckBtn->setChecked(false);
        return;
    }
    if (m_pModulePlayReal) {
        m_pModulePlayReal->SetPlayWndVolumeOpen(false);
        m_pModulePlayReal->OnModuleChange(false);
    }
    if (m_PModulePlayBack)
        m_PModulePlayBack->SetOrgWndVisible(false);
    // Refreshes the message push box from the server; the answer arrives in OnGetMsgFreeResult,
    // connected by LoadSettings.
    CHttpClient::getInstance()->HttpGetMsgFreeStatus();
    m_pAppType = kSettingsPage;
    if (m_PModulePlayBack)
        m_PModulePlayBack->ChangeHideModule(0);
    if (m_pModuleMsgClient) {
        m_pModuleMsgClient->ChangeHideModule(0);
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModuleMsgClient->ChangeHideModule(0)", __LINE__,
                    "MainClient::OnSystemBtnClicked");
    }
    if (m_pModuleLocalDev)
        m_pModuleLocalDev->ModuleHideFunc();
    CheckNavButton(kSettingsPage);
    m_pUi->tabWidget->setCurrentIndex(kSetupPage);
    SetMidGapLine();
}

// Returns true when the caller may leave the current page: no tour is running, or the user agreed
// to stop it. On false the caller must change nothing but its button.
bool MainClient::CheckTurningAndClose()
{
    if (!m_bTurning)
        return true;
    // Disabled while the box is open and enabled again on either answer, before the early return.
    m_pUi->frame->setEnabled(false);
    auto* box = new CMsgBox(this, 0, 0, QStringLiteral("当前正在轮巡中，是否要停止轮巡？"), false);
    const int answer = box->exec();
    m_pUi->frame->setEnabled(true);
    // Cancel, the close button and Esc all end up here. The box schedules its own deletion, so it
    // is not deleted in this method.
    if (answer != QDialog::Accepted)
        return false;
    // The stop works on the live view's widgets and timers: after this switch.
    QPointer<CLiveWall> live = m_pModulePlayReal;
    // The zero timer fires once control is back in the event loop, after the caller has finished
    // switching. The guarded pointer turns null if the live view is destroyed before that.
    // m_bTurning is not cleared here; it follows sig_TurningState.
    QTimer::singleShot(0, this, [live] {
        if (live)
            live->StopTurningFunc();
    });
    return true;
}

void MainClient::OnStartQuickPlay(QString strSerial, int nCh)
{
    xlogr_Print(2, kLogModule, "<%d>\t<%s>,%s %d", __LINE__, "MainClient::OnStartQuickPlay",
                strSerial.toUtf8().constData(), nCh);
    // Must come first: it creates the live view if there is none yet. This entry has neither a
    // permission check nor a tour question, so the switch is not refused.
    OnPlayRealBtnClicked();
    if (m_pModulePlayReal)
        m_pModulePlayReal->StartMsgQuickPlay(strSerial, nCh);
}

void MainClient::slot_realPlayDevNmChgd(org_info tOrgInf, TGrpInf tGrpInf)
{
    // A positive id selects the first argument even when the second is filled too. With no
    // positive id and an empty groupSerial nothing is recorded.
    if (tOrgInf.id > 0)
        m_vecNmChgdOrg.append(tOrgInf);
    else if (!tGrpInf.groupSerial.isEmpty())
        m_vecNmChgdGrp.append(tGrpInf);
}
