// MainFrame: quit, log out, token loss, sign-in elsewhere, an overdue application.

#include "mainframe.h"

#include "appitemwnd.h"
#include "bgshadowwnd.h"
#include "forceexit.h"
#include "modaltipwnd.h"
#include "proclist.h"
#include "pushedmsgwnd.h"
#include "shelllog.h"
#include "tavlovistrea.h"
#include "ui_mainframe.h"
#include "webprofile.h"
#include "webwnd.h"
#include "websocketlink.h"
#include "windowmessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QProcess>
#include <QTabBar>
#include <QTimer>

// Ends the whole session, or just one application whose sign-in has run out. The session paths
// hide the window, close the started programs through CloseAllOpenProcess and finish in
// quitLauncher or restartLauncher. m_bEnding marks that final step and m_bForceExiting a forced
// return to sign-in; the entry points that test them do nothing once such an end is under way.
// ExitToLoginWnd chooses by the number of application tiles between going back to sign-in and
// closing a single application.
void MainFrame::stopPushLink(bool bDelete)
{
    if (!m_pPushLink)
        return;
    m_pPushLink->StopWebSocket();
    if (bDelete) {
        delete m_pPushLink;
        m_pPushLink = nullptr;
    }
}

void MainFrame::dropShade()
{
    if (!m_pBkShadowWnd)
        return;
    // Gone from the screen at once, deleted when the event loop gets to it. With the pointer
    // cleared, a second call does nothing.
    m_pBkShadowWnd->hide();
    m_pBkShadowWnd->deleteLater();
    m_pBkShadowWnd = nullptr;
}

void MainFrame::dropAlarmCard()
{
    if (m_pPushMsgWnd) {
        m_pPushMsgWnd->hide();
        // Not waited for: the picture may still be on its way over a slow link.
        m_pPushMsgWnd->stopPictureThread();
        delete m_pPushMsgWnd;
        m_pPushMsgWnd = nullptr;
    }
    // Done even when there is no card, since the timer can exist without one.
    delete m_pTimeShowMsg;
    m_pTimeShowMsg = nullptr;
}

void MainFrame::quitLauncher()
{
    // Set first, so that a close event that arrives while quitting returns early instead of
    // closing everything again.
    m_bEnding = true;
    emit sigSessionEnding(0);
    if (m_restartHook)
        return;
    QCoreApplication::quit();
}

// Ends this launcher and starts a new one. The mutex is released before the new process is
// started. quit() only tells the event loop to end and returns, so the start below it still runs.
// With a hook set, the hook takes the place of both.
void MainFrame::restartLauncher()
{
    m_bEnding = true;
    WebProfile::dropSessionData();
    releaseMutex();
    handDeclinedUpdatesOn();
    emit sigSessionEnding(1);
    if (m_restartHook) {
        m_restartHook();
        return;
    }
    QCoreApplication::quit();
    // The new launcher must not hold the browser helpers' channels of this
    // one, or they outlive it.
    if (!proclist::startDetachedAlone(QCoreApplication::applicationFilePath(), QStringList()))
        MF_LOG(5, "MainFrame::restartLauncher", "cannot start the launcher again");
}

// Keeps the notice up for m_nNoticeMs in an event loop of its own. Other slots can run meanwhile,
// which is why the forced exits set m_bForceExiting before they come here.
void MainFrame::waitNotice(ForceExit *notice)
{
    QEventLoop loop;
    QTimer::singleShot(m_nNoticeMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (notice)
        notice->close();
}

void MainFrame::OnCloseBtnClicked()
{
    auto *ask = new CModalTipWnd(QStringLiteral("确定关闭程序吗？"), 1, 0, QStringLiteral("closeProgramWnd"), window());
    if (ask->exec() != 1)
        return;
    closeProgram();
}

void MainFrame::closeProgram()
{
    if (m_bEnding)
        return;
    // Out of sight first: what follows may take a moment.
    hide();
    stopPushLink(false);
    dropShade();
    dropAlarmCard();
    CloseAllOpenProcess(1);
    TavloVistrea::getInstance()->FiniLib();
    quitLauncher();
}

void MainFrame::OnLogOutSlot()
{
    auto *ask = new CModalTipWnd(QStringLiteral("确定要退出账号吗？"), 1, 0, QStringLiteral("logoutWnd"), window());
    if (ask->exec() != 1)
        return;
    hide();
    stopPushLink(true);
    dropShade();
    dropAlarmCard();
    CloseAllOpenProcess(1);
    releaseMutex();
    restartLauncher();
}

void MainFrame::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_bEnding)
        return;
    dropShade();
    hide();
    CloseAllOpenProcess(1);
    TavloVistrea::getInstance()->FiniLib();
    quitLauncher();
}

void MainFrame::CloseWndFunc()
{
    hide();
    dropShade();
    CloseAllOpenProcess(1);
    TavloVistrea::getInstance()->FiniLib();
    close();
    quitLauncher();
}

void MainFrame::CloseAllOpenProcess(int nIfSaveMain)
{
    saveAllDwnSucToFle(nIfSaveMain);
    // Copied and emptied first: whatever runs while an application is saving finds nothing
    // started, and the loop's own copy cannot change under it.
    const QMap<int, ProcessInfo> started = m_pStartedProcMapList;
    m_pStartedProcMapList.clear();
    m_mapPendingOpen.clear();
    for (auto it = started.cbegin(); it != started.cend(); ++it) {
        saveAndEnd(it.key(), it.value());
        if (it->tmpWgt)
            it->tmpWgt->deleteLater();
    }
    for (WebWnd *web : qAsConst(m_mapWebWnd)) {
        // Disconnected before the delete, so that slot_webWndCls is not called while this map is
        // being walked.
        disconnect(web, &WebWnd::sig_clsClk, this, &MainFrame::slot_webWndCls);
        delete web;
    }
    m_mapWebWnd.clear();
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem))
        if (tile)
            tile->SetCheckState(0);
}

// Asks the application's window to save, waits at most m_nSaveWaitMs for the answer, and then ends
// the process whether or not one came. Without a window handle it is ended straight away.
void MainFrame::saveAndEnd(int nAppId, const ProcessInfo &info)
{
    if (info.wid > 0) {
        LRESULT r = 0;
        // A deaf application does not hold the launcher forever.
        if (!SendMessageTimeout(HWND(info.wid), WM_SAVE_BEFORE_CLOSE, 0, 0, SMTO_NORMAL, UINT(m_nSaveWaitMs), &r))
            MF_LOG(5, "MainFrame::saveAndEnd", "application %d did not answer the save message", nAppId);
    }
    endProcess(info.process);
}

void MainFrame::endProcess(QProcess *process)
{
    if (!process)
        return;
    // First of all, so that the end brought about here does not reach this window's slots as if
    // the program had stopped by itself.
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        // By the PID this launcher started, never by a name.
        process->terminate();
        // Up to 3 seconds to close by itself and up to 3 more after the kill, so one program can
        // hold the caller for about 6 seconds.
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process->close();
    process->deleteLater();
}

// Tiles with ids -1, -3, 1 and 1003 count as 2. Entries emptied by clearTiles are not counted.
int MainFrame::countAppTiles() const
{
    int n = 0;
    for (CAppItemWnd *tile : m_vecAppItem)
        if (tile && tile->getAppInfo().appId >= 0)
            ++n;
    return n;
}

void MainFrame::ExitToLoginWnd(QString strText, int nAppId)
{
    // Counted before anything is closed, because the number decides the text, the notice's parent
    // and the way out.
    const int n = countAppTiles();
    MF_LOG(3, "MainFrame::ExitToLoginWnd", "%s, application %d, %d tiles", strText.toUtf8().constData(), nAppId, n);
    if (m_bEnding || m_bForceExiting)
        return;
    if (strText.isEmpty()) {
        if (n == 1)
            strText = QStringLiteral("登录信息已失效，5秒后系统退出，回到登录界面");
        else if (n > 1)
            strText = QStringLiteral("登录信息已失效，5秒后退出应用，回到工作台");
    }
    // Going back to sign-in hides the window: then the notice stands on its own.
    auto *notice = new ForceExit(n == 1 ? nullptr : this, 1, strText);
    notice->setObjectName(QStringLiteral("ForceExit"));
    notice->show();
    if (n == 1) {
        m_bForceExiting = true;
        stopPushLink(true);
        dropShade();
        CloseAllOpenProcess(1);
        hide();
        releaseMutex();
        waitNotice(notice);
        restartLauncher();
    } else {
        slot_subAppLogOverdue(nAppId, 0);
        waitNotice(notice);
    }
}

// Unlike ExitToLoginWnd, this goes back to sign-in however many applications there are.
void MainFrame::slot_anotherLogin(QString strContent)
{
    if (m_bForceExiting || m_bEnding)
        return;
    m_bForceExiting = true;
    stopPushLink(true);
    dropShade();
    CloseAllOpenProcess(1);
    hide();
    releaseMutex();
    MF_LOG(3, "MainFrame::slot_anotherLogin", "%s", strContent.toUtf8().constData());
    // The window is hidden: the notice stands on its own.
    auto *notice = new ForceExit(nullptr, 1, strContent);
    notice->setObjectName(QStringLiteral("ForceExit"));
    notice->show();
    waitNotice(notice);
    restartLauncher();
}

void MainFrame::slot_subAppLogOverdue(int nAppId, int nReserv)
{
    Q_UNUSED(nReserv)
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        const int id = ui->tabWidget->tabBar()->tabData(i).toInt();
        // A tab without an id reads as 0 and is passed over. The search ends with the removal, as
        // the later tabs have then moved down; the application is closed below even if no tab was
        // found.
        if (id > 0 && id == nAppId) {
            ui->tabWidget->removeTab(i);
            break;
        }
    }
    MF_LOG(3, "MainFrame::slot_subAppLogOverdue", "application %d closed", nAppId);
    clsOneTabBefInstall(nAppId, -1);
    ui->tabWidget->setCurrentIndex(0);
}
