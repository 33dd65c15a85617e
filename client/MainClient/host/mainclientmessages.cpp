// MainClient: the window-message protocol with the launcher and the modules,
// the save sequence, the open and close statistics and the token relay.

#include "mainclient.h"

#include "alertdesk.h"
#include "hostconstants.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "livewall.h"
#include "localdevmanager.h"
#include "recallview.h"
#include "ui_mainclient.h"
#include "windowmessages.h"
#include "xlogr.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QWindow>

#include <unistd.h>

using namespace HostConst;

namespace {


std::string Masked(const QString& secret)
{
    return xlogr::masked(secret.toStdString());
}

} // namespace

bool MainClient::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    // Other windows of this process (a test's, say) get their own messages.
    if (!testAttribute(Qt::WA_WState_Created) || msg->hwnd != HWND(winId()))
        return false;
    if (!IsFromTrustedSender()) {
        xlogr_Print(4, kLogModule, "<%d>\t<%s>,message %u from process %ld dropped: not the launcher's", __LINE__,
                    "MainClient::nativeEventFilter", msg->message, WinMsg_MessageSenderPid());
        return false;
    }
    return HandleMessage(msg, result);
}

bool MainClient::IsFromTrustedSender() const
{
    const long sender = WinMsg_MessageSenderPid();
    if (sender == 0 || sender == long(::getpid()))
        return true; // this process: the modules
    if (m_nLauncherPid == 0 && m_pMainFrameHwnd)
        m_nLauncherPid = WinMsg_WindowProcessId(m_pMainFrameHwnd);
    return m_nLauncherPid != 0 && sender == m_nLauncherPid;
}

bool MainClient::HandleMessage(const MSG* msg, long* result)
{
    *result = 1;
    switch (msg->message) {
    case WM_COPYDATA:
        return OnCopyData(msg->wParam, reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam));
    case WM_SAVE_BEFORE_CLOSE:
        SaveBeforeClose(true);
        return true;
    case WM_CHILDWNDMAX:
        SendMessage(m_pMainFrameHwnd, WM_CHILDWNDMAX, 0, 0);
        return true;
    case WM_EMBED_CHILD_WND: {
        QWidget* area = m_pUi->widget;
        QWindow* child = QWindow::fromWinId(WId(msg->lParam));
        area->winId();
        if (child && area->windowHandle()) {
            child->setParent(area->windowHandle());
            child->setGeometry(0, 0, area->width(), area->height());
            child->requestUpdate();
        }
        return true;
    }
    case WM_PROCESS_GETPUSHEDMSG:
        ++m_nUnReadMsgNum;
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,pushed alarm, unread %d", __LINE__, "MainClient::nativeEventFilter",
                    m_nUnReadMsgNum);
        setUnReadMsgNum(m_nUnReadMsgNum);
        if (m_pModuleMsgClient)
            m_pModuleMsgClient->GetAlarmMsg(m_nUnReadMsgNum);
        slotTopLevMousePress();
        return true;
    case WM_QUIT_ALL_PROCESS:
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,WM_QUIT_ALL_PROCESS slot_quitAllProc", __LINE__,
                    "MainClient::nativeEventFilter");
        slot_quitAllProc();
        close();
        return true;
    case WM_MODAL_DLG_STATE: {
        const bool enable = msg->lParam != 0;
        m_pUi->widget_2->setEnabled(enable);
        m_pUi->frame->setEnabled(enable);
        return true;
    }
    case WM_UNREAD_MSG_NUM:
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,nNum:%d", __LINE__, "MainClient::nativeEventFilter", int(msg->lParam));
        m_nUnReadMsgNum = int(msg->lParam);
        setUnReadMsgNum(m_nUnReadMsgNum);
        return true;
    case WM_REMOTE_CFG_STATE:
        m_bRemoteCfgOpen = msg->wParam != 0;
        setEnabled(!m_bRemoteCfgOpen);
        if (m_bRemoteCfgOpen && m_pModuleLocalDev)
            m_pModuleLocalDev->LoadWinHide();
        return true;
    case WM_FORCEUP_EXIT_PROCESS:
        if (msg->lParam == 1) {
            xlogr_Print(3, kLogModule, "<%d>\t<%s>,WM_FORCEUP_EXIT_PROCESS all exit", __LINE__,
                        "MainClient::nativeEventFilter");
            slot_forceUpExit();
        }
        return true;
    case WM_ACESSTOKEN_LOSS_RELD:
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,WM_ACESSTOKEN_LOSS_RELD", __LINE__, "MainClient::nativeEventFilter");
        if (m_pMainFrameHwnd)
            PostMessage(m_pMainFrameHwnd, WM_ACESSTOKEN_LOSS_RELD, 0, 0);
        return true;
    case WM_MAINFRAME_MOVEEVENT:
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,WM_MAINFRAME_MOVEEVENT", __LINE__, "MainClient::nativeEventFilter");
        emit sigMainFrmMove();
        if (m_pModulePlayReal)
            m_pModulePlayReal->WndMoveFunc();
        if (m_PModulePlayBack)
            m_PModulePlayBack->WndMoveFunc();
        if (m_pModuleMsgClient)
            m_pModuleMsgClient->WndMoveFunc();
        if (m_pModuleLocalDev)
            m_pModuleLocalDev->WndMoveFunc();
        return true;
    case WM_MODULE_TAB_LEAVE:
        emit sigChgTab(0);
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pAppType:%d", __LINE__, "MainClient::nativeEventFilter", m_pAppType);
        TabHook(msg->message);
        return true;
    case WM_MODULE_TAB_ENTER:
        emit sigChgTab(1);
        TabHook(msg->message);
        return true;
    case WM_MAINFRAME_MINIMIZED:
        TabHook(msg->message);
        emit sigChgTab(0);
        return true;
    case WM_MAINFRAME_RESTORED:
        TabHook(msg->message);
        emit sigChgTab(1);
        return true;
    case WM_MODULE_FIRST_SHOW:
        OnFirstShow();
        return true;
    case WM_PUSHED_MSG_PRESSED:
        OnPushedMsgPressed(msg->wParam);
        return true;
    case WM_MODULE_MOUSE_PRESS:
        slotTopLevMousePress();
        return true;
    case WM_SWITCH_TO_SETTINGS:
        OnSwitchToSettings(msg->wParam, msg->lParam);
        *result = 0;
        return false;
    case WM_FULLSCREEN_TO_LIVE:
        emit sendFullSignalToRealClient();
        RunOpenStatistic();
        *result = 0;
        return false;
    case WM_LAN_LOADING_STATE:
        if (msg->wParam == 1) {
            if (m_pModuleLocalDev)
                m_pModuleLocalDev->LoadWinShow();
            setEnabled(false);
        } else {
            if (m_pModuleLocalDev)
                m_pModuleLocalDev->LoadWinHide();
            setEnabled(true);
        }
        return true;
    case WM_MODULE_OPENED:
        RunOpenStatistic();
        *result = 0;
        return false;
    default:
        *result = 0;
        return false;
    }
}

// ---- save before close, statistics ----

void MainClient::SaveLocalState()
{
    if (m_pModulePlayReal) {
        m_pModulePlayReal->SavePlayingChannel(false);
        m_pModulePlayReal->SaveRoundTourCfg();
        m_pModulePlayReal->SaveCustonScreenInfo();
        m_pModulePlayReal->saveLstRdTrPlanId();
        m_pModulePlayReal->CloseAllVideoRecord();
    }
    if (m_PModulePlayBack) {
        m_PModulePlayBack->saveDwnUnsucCld();
        m_PModulePlayBack->CloseAllVideoRecord();
    }
}

void MainClient::SaveBeforeClose(bool sendStatistic)
{
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pAppType:%d", __LINE__, "MainClient::SaveBeforeClose", m_pAppType);
    SaveLocalState();
    if (!sendStatistic)
        return;
    const qint64 now = NowMs();
    qint64 cost = now - m_nOpenMark;
    if (cost < 0)
        cost = 0;
    if (cost >= kOneDayMs)
        cost = QDateTime::fromMSecsSinceEpoch(now).time().msecsSinceStartOfDay();
    // The launcher ends the process when this message returns: wait for the post here.
    CHttpClient::getInstance()->HttpUploadAppOpenCloseDcLog(2, cost, 0, m_strUserId, m_strUserName,
                                                            kCloseStatisticWaitMs);
}

void MainClient::RunOpenStatistic()
{
    if (m_bOpened)
        return;
    m_bOpened = true;
    m_nOpenMark = NowMs();
    CHttpClient::getInstance()->HttpUploadAppOpenCloseDcLog(1, 0, 0, m_strUserId, m_strUserName);
}

void MainClient::OnFirstShow()
{
    showNormal();
    const QString st = QString::number(NowMs() / 1000);
    CHttpClient::getInstance()->HttpUpLoadDcLog(
        QStringLiteral("page=") + objectName() + QStringLiteral("_PlayRealTabWnd&type=1&st=") + st,
        QStringLiteral("saas_pcclient_pagflow"), 1);
    m_nPrevPageIdx = m_pUi->tabWidget->currentIndex();
    if (m_pModulePlayReal)
        m_pModulePlayReal->showTurningTipWnd();
    // The window is laid out. Its first paint follows from the X server's
    // expose events for it and each play window, 100-200 ms of this thread.
    // Replies that came in meanwhile go first: the live view's list of the
    // cameras of its stored screen starts them, before that paint rather
    // than after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void MainClient::OnPushedMsgPressed(WPARAM msgId)
{
    // A module's modal dialog is open.
    if (!m_pUi->frame->isEnabledTo(this))
        return;
    if (m_pUi->frame->isHidden()) {
        m_pUi->frame->show();
        if (m_pModulePlayReal)
            m_pModulePlayReal->OnEscBtnPressed();
        if (m_PModulePlayBack)
            m_PModulePlayBack->slot_escKeyPressed();
    }
    if (m_pModuleMsgClient)
        m_pModuleMsgClient->MainFrameMsgWinPressed();
    m_nPushedMsgId = int(msgId);
    AutoOpenMsgModule();
}

void MainClient::OnSwitchToSettings(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 2) {
        if (lParam == 1) {
            m_pUi->frame->show();
            if (m_pMainFrameHwnd)
                SendMessage(m_pMainFrameHwnd, WM_MODULE_FULLSCREEN, 0, 2);
        }
        m_bPlaybackAskedSettings = true;
        CHttpClient::getInstance()->HttpGetMsgFreeStatus();
        m_pAppType = kSettingsPage;
        CheckNavButton(kSettingsPage);
        m_pUi->tabWidget->setCurrentIndex(kSetupPage);
        SetMidGapLine();
    }
    emit sendFullSignalToRealClient();
    RunOpenStatistic();
}

void MainClient::TabHook(UINT message)
{
    const bool shown = message == WM_MODULE_TAB_ENTER || message == WM_MAINFRAME_RESTORED;
    switch (m_pAppType) {
    case kLiveView:
        if (m_pModulePlayReal) {
            m_pModulePlayReal->SetPlayWndVolumeOpen(shown);
            m_pModulePlayReal->OnModuleChange(shown);
        }
        break;
    case kPlayback:
        if (!m_PModulePlayBack)
            break;
        if (shown)
            m_PModulePlayBack->ChangeShowModule(1);
        else
            m_PModulePlayBack->ChangeHideModule(1);
        break;
    case kAlarms:
        if (!m_pModuleMsgClient)
            break;
        if (message == WM_MODULE_TAB_LEAVE) {
            m_pModuleMsgClient->ChangeHideModule(1);
            xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModuleMsgClient->ChangeHideModule(1)", __LINE__,
                        "MainClient::TabHook");
        } else if (message == WM_MAINFRAME_MINIMIZED) {
            m_pModuleMsgClient->SetModuleMiniFunc(true);
            xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModuleMsgClient->SetModuleMiniFunc()", __LINE__,
                        "MainClient::TabHook");
        } else if (message == WM_MODULE_TAB_ENTER) {
            m_pModuleMsgClient->ChangeShowModule(~quint64(0));
        } else {
            m_pModuleMsgClient->SetModuleMiniFunc(false);
            xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModuleMsgClient->SetModuleMiniFunc(false)", __LINE__,
                        "MainClient::TabHook");
        }
        break;
    case kLanDevices:
        if (!m_pModuleLocalDev)
            break;
        if (message == WM_MODULE_TAB_LEAVE)
            m_pModuleLocalDev->ModuleHideFunc();
        else if (message == WM_MAINFRAME_MINIMIZED)
            m_pModuleLocalDev->ModuleMiniFunc();
        else
            m_pModuleLocalDev->ModuleShowFunc();
        break;
    default:
        break;
    }
}

// ---- tokens ----

bool MainClient::OnCopyData(WPARAM kind, const COPYDATASTRUCT* record)
{
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,WM_COPYDATA nWParam:%d", __LINE__, "MainClient::nativeEventFilter", int(kind));
    QString value;
    const bool usable = record && record->dwData == COPYDATA_TOKEN_TAG && record->cbData <= kMaxTokenBytes
                        && (record->cbData == 0 || record->lpData);
    if (record && !usable)
        xlogr_Print(4, kLogModule, "<%d>\t<%s>,token record refused (tag %lu, %lu bytes)", __LINE__,
                    "MainClient::OnCopyData", static_cast<unsigned long>(record->dwData), record->cbData);
    if (kind <= COPYDATA_KIND_TRUST_ACCESS_TOKEN && usable) {
        value = QString::fromUtf8(static_cast<const char*>(record->lpData), int(record->cbData));
        if (!value.isEmpty()) {
            static const char* const kLogs[] = {"<%d>\t<%s>,strToken:%s", "<%d>\t<%s>,strRefreshToken:%s",
                                                "<%d>\t<%s>,qstrAccTokenNew:%s", "<%d>\t<%s>,qstrTrstAccTokenNew:%s"};
            xlogr_Print(3, kLogModule, kLogs[kind], __LINE__, "MainClient::OnCopyData", Masked(value).c_str());
            QString* fields[] = {&g_LoginRes.strToken, &g_LoginRes.strRefreshToken, &g_LoginRes.strAccessToken,
                                 &g_LoginRes.strTrustAccessToken};
            *fields[kind] = value;
        }
    } else {
        kind = WPARAM(-1);
    }
    UpdateModuleTokens(kind == COPYDATA_KIND_TOKEN ? value : QString(),
                       kind == COPYDATA_KIND_REFRESH_TOKEN ? value : QString(),
                       kind == COPYDATA_KIND_ACCESS_TOKEN ? value : QString(),
                       kind == COPYDATA_KIND_TRUST_ACCESS_TOKEN ? value : QString());
    return true;
}

void MainClient::UpdateModuleTokens(const QString& token, const QString& refreshToken, const QString& accessToken,
                                    const QString& trustAccessToken)
{
    if (m_pModulePlayReal) {
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModulePlayReal->updateToken", __LINE__, "MainClient::updateToken");
        m_pModulePlayReal->updateToken(token, refreshToken, accessToken, trustAccessToken);
    }
    if (m_PModulePlayBack) {
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_PModulePlayBack->updateToken", __LINE__, "MainClient::updateToken");
        m_PModulePlayBack->updateToken(token, refreshToken, accessToken, trustAccessToken);
    }
    if (m_pModuleMsgClient) {
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModuleMsgClient->updateToken", __LINE__, "MainClient::updateToken");
        m_pModuleMsgClient->updateToken(token, refreshToken, accessToken, trustAccessToken);
    }
    if (m_pModuleLocalDev) {
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pModuleLocalDev->updateToken", __LINE__, "MainClient::updateToken");
        m_pModuleLocalDev->updateToken(token, refreshToken, accessToken, trustAccessToken);
    }
}

void MainClient::slotUpdateToken(QString strToken, QString strRefreshToken, QString strAccToken,
                                 QString strTrstAccToken)
{
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,slotUpdateToken", __LINE__, "MainClient::slotUpdateToken");
    if (strToken.isEmpty() || strRefreshToken.isEmpty())
        return;
    // An empty value never blanks a token the session still holds.
    g_LoginRes.strToken = strToken;
    g_LoginRes.strRefreshToken = strRefreshToken;
    if (!strAccToken.isEmpty())
        g_LoginRes.strAccessToken = strAccToken;
    if (!strTrstAccToken.isEmpty())
        g_LoginRes.strTrustAccessToken = strTrstAccToken;
    UpdateModuleTokens(strToken, strRefreshToken, strAccToken, strTrstAccToken);
    if (!m_pMainFrameHwnd) {
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,m_pMainFrameHwnd is NULL", __LINE__, "MainClient::slotUpdateToken");
        return;
    }
    SendCopyData(COPYDATA_KIND_TOKEN, strToken);
    SendCopyData(COPYDATA_KIND_REFRESH_TOKEN, strRefreshToken);
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,AccessToken:%s", __LINE__, "MainClient::slotUpdateToken",
                Masked(strAccToken).c_str());
    SendCopyData(COPYDATA_KIND_ACCESS_TOKEN, strAccToken);
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,TrustAccessToken:%s", __LINE__, "MainClient::slotUpdateToken",
                Masked(strTrstAccToken).c_str());
    SendCopyData(COPYDATA_KIND_TRUST_ACCESS_TOKEN, strTrstAccToken);
}

void MainClient::SendCopyData(WPARAM kind, const QString& value)
{
    QByteArray bytes = value.toUtf8();
    COPYDATASTRUCT record{COPYDATA_TOKEN_TAG, static_cast<unsigned long>(bytes.size()), bytes.data()};
    SendMessage(m_pMainFrameHwnd, WM_COPYDATA, kind, reinterpret_cast<LPARAM>(&record));
}

// ---- small relays ----

void MainClient::slotTopLevMousePress()
{
    if (m_pMainFrameHwnd)
        PostMessage(m_pMainFrameHwnd, WM_MODULE_MOUSE_PRESS, 0, 0);
}

void MainClient::slot_FullScreen(bool bFullScreen, int nModIdx)
{
    if (bFullScreen) {
        m_pUi->widget_2->hide();
        m_pUi->frame->hide();
        if (m_pMainFrameHwnd)
            SendMessage(m_pMainFrameHwnd, WM_MODULE_FULLSCREEN, 1, nModIdx);
        activateWindow();
        return;
    }
    m_pUi->frame->show();
    if (m_pMainFrameHwnd)
        SendMessage(m_pMainFrameHwnd, WM_MODULE_FULLSCREEN, 0, nModIdx);
}

void MainClient::slotAnotherLogin(QString)
{
    const qint64 dif = NowMs() - m_nStartTime;
    if (dif < kAnotherLoginGraceMs) {
        xlogr_Print(3, kLogModule, "<%d>\t<%s>,nDif:%d return", __LINE__, "MainClient::slotAnotherLogin", int(dif));
        return;
    }
    if (m_pMainFrameHwnd)
        PostMessage(m_pMainFrameHwnd, WM_ANOTHER_LOGIN, 0, 0);
}

void MainClient::slot_quitAllProc()
{
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,MainClient::QuitAllProc", __LINE__, "MainClient::slot_quitAllProc");
}
