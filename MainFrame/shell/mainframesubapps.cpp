// MainFrame: starting, preloading and embedding the applications, their tabs.

#include "mainframe.h"

#include "newversionwnd.h"
#include "processwindows.h"
#include "proclist.h"

#include "appitemwnd.h"
#include "embedplacement.h"
#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "tipmsg.h"
#include "ui_mainframe.h"
#include "windowmessages.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Keys whose values never go on a command line.
const char *const kSecretItems[] = {"Token=", "RefreshToken=", "Appkey=", "AccessToken=",
                                    "TrustAccessToken=", "SecretKey=", "PrxyPsswd="};

// Matches from the start of the item, so "RefreshToken=" needs its own entry beside "Token=".
// buildStartItems uses the answer to choose between the two channels to the child.
bool isSecretItem(const QString &item)
{
    for (const char *key : kSecretItems)
        if (item.startsWith(QLatin1String(key)))
            return true;
    return false;
}

} // namespace

// Collects "name=value" items for a child and splits them: ordinary ones become arguments, secret
// ones become lines for its standard input, which startChild writes. It also changes members: the
// pushed message id is used up and the administrator flag refreshed.
void MainFrame::buildStartItems(const AppInfo &appinfo, bool bPreload, QStringList *args, QByteArray *secrets)
{
    const TokenInfo &token = CGlobalParam::g_TokenInfo;
    const UserInfo &user = CGlobalParam::g_UserInfo;
    CHttpClient *client = CHttpClient::getInstance();
    const int appId = appinfo.appId;
    QStringList items;
    items << QStringLiteral("Token=") + token.strToken << QStringLiteral("RefreshToken=") + token.refreshToken
          << QStringLiteral("Appkey=") + token.appKey
          << QStringLiteral("AccessToken=") + CGlobalParam::GetAccessToken()
          << QStringLiteral("TrustAccessToken=") + token.trustAccessToken
          << QStringLiteral("SecretKey=") + CGlobalParam::GetSecretKey()
          << QStringLiteral("ServerUrl=")
                 + CGlobalParam::GetCfgValue(QString::fromLatin1(shell::kCfgServUrl),
                                             QString::fromLatin1(shell::kDefaultServUrl))
                       .toString()
          << QStringLiteral("Phone=") + user.mobile << QStringLiteral("UserId=") + QString::number(user.id)
          << QStringLiteral("UserName=") + user.userName
          << QStringLiteral("CompanyId=") + QString::number(token.companyId)
          << QStringLiteral("AppVer=") + m_mapAppIdLocVer.value(appId)
          << QStringLiteral("Hwnd=") + QString::number(qulonglong(winId()));
    // A preloaded application starts without showing itself; its window is embedded when the user
    // opens the tab.
    if (bPreload)
        items << QStringLiteral("Show=false");
    items << QStringLiteral("DcLogUrl=") + client->GetDcLogUrl()
          << QStringLiteral("CmDclogUrl=") + client->GetDcLogComPara();
    // -1 means no message is waiting. The id goes to one preloaded start and is then cleared, so a
    // later start does not repeat it.
    if (bPreload && m_nPushedMsgId != -1) {
        items << QStringLiteral("MsgId=") + QString::number(m_nPushedMsgId);
        m_nPushedMsgId = -1;
    }
    // User type 2 gives 0, other types give 1.
    m_nIfHasAdmRgt = token.userType == 2 ? 0 : 1;
    items << QStringLiteral("AdmRgt=") + QString::number(m_nIfHasAdmRgt)
          << QStringLiteral("PrxyType=") + QString::number(m_nPrxyType) << QStringLiteral("PrxyAdds=") + m_strPrxyAdds
          << QStringLiteral("PrxyPort=") + m_strPrxyPort << QStringLiteral("PrxyUsr=") + m_strPrxyUsr
          << QStringLiteral("PrxyPsswd=") + m_strPrxyPsswd;
    // Extra items for application 1003, on an ordinary open alone. The nickname is preferred, with
    // the login name standing in when it is empty.
    if (!bPreload && appId == 1003) {
        items << QStringLiteral("AppId=") + QString::number(appId) << QStringLiteral("AgentId=") + appinfo.agentId
              << QStringLiteral("AuthAppKey=") + appinfo.appKey
              << QStringLiteral("LogNm=") + (user.nickName.isEmpty() ? user.loginName : user.nickName)
              << QStringLiteral("SaasUsId=") + QString::number(user.saasUserId);
    }
    // Whatever the caller's containers held is dropped: the result replaces it.
    args->clear();
    secrets->clear();
    for (const QString &item : qAsConst(items)) {
        // A secret item such as "Token=abc" becomes the line "Token=abc" with a newline in
        // secrets, while "Show=false" becomes an argument. The order within each group is that of
        // items.
        if (isSecretItem(item))
            *secrets += item.toUtf8() + '\n';
        else
            args->append(item);
    }
}

// Starts a program and feeds it its secrets. The call blocks for up to ten seconds while the
// process starts. On false the QProcess still belongs to the caller, which has to clean up the
// table entry and the object.
bool MainFrame::startChild(QProcess *process, const QString &path, const QStringList &args, const QByteArray &secrets)
{
    // Its output goes where the launcher's goes: nothing piles up in a buffer.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(path, args);
    if (!process->waitForStarted(10000)) {
        MF_LOG(5, "MainFrame::startChild", "%s did not start: %s", QFileInfo(path).fileName().toUtf8().constData(),
               process->errorString().toUtf8().constData());
        return false;
    }
    // Written first, then the channel is closed; QProcess closes it once the pending data is out,
    // so a child that reads to the end of its input gets the lines and then the end.
    process->write(secrets);
    process->closeWriteChannel();
    MF_LOG(3, "MainFrame::startChild", "%s started, pid %lld", QFileInfo(path).fileName().toUtf8().constData(),
           process->processId());
    return true;
}

// Starts application 1 in the background, without a tab, so that a later open finds it running.
// Events run while it waits, so callers must expect the window's state to have changed on return.
void MainFrame::PreLoadModuleFunc(AppInfo appinfo)
{
    CHttpClient *client = CHttpClient::getInstance();
    const QString kind = QString::fromLatin1(shell::kGetMonitorPermittion);
    // Remembered before the wait: a different number afterwards means the list that appinfo came
    // from is out of date.
    const int generation = m_nAppListGen;
    if (client->isRequestAlive(kind)) {
        // The permission reply has no signal of its own: look again while events run.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!client->isRequestAlive(kind))
                loop.quit();
        });
        // Looks every 20 ms and leaves the loop once the request has ended; there is no time limit
        // of its own.
        poll.start(20);
        loop.exec();
    }
    if (generation != m_nAppListGen) {
        // The list was asked for again or the company changed meanwhile: the new list preloads.
        MF_LOG(3, "MainFrame::PreLoadModuleFunc", "list replaced while waiting, no preload");
        return;
    }
    // No monitor permissions, no preload; the same goes for member type 1 below.
    if (CGlobalParam::g_MonitorPermittion.isEmpty())
        return;
    m_nMemberType = CGlobalParam::g_UserInfo.memberType;
    if (m_nMemberType == 1)
        return;
    const int appId = appinfo.appId;
    // Checked after the wait, since the application may have been started while events ran. A
    // second process for the same id would overwrite the first one's entry.
    if (m_pStartedProcMapList.contains(appId) || appId != 1)
        return;
    QElapsedTimer clock;
    clock.start();
    auto *process = new QProcess(this);
    const QString path = m_pAppPathList.value(appId);
    // Entered before the start, because fromTrustedSender and the WM_MODULE_STARTED handler look
    // the sender up in this table. The null page marks a process without a tab, and a window id of
    // 0 one whose window has not come.
    m_pStartedProcMapList.insert(appId, ProcessInfo{process, nullptr, 0});
    QStringList args;
    QByteArray secrets;
    buildStartItems(appinfo, true, &args, &secrets);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, appId, process](int, QProcess::ExitStatus) {
                // Acts just for the process the table still names, so the late end of an earlier
                // one cannot fail its successor. A window id other than 0 means it showed a window
                // or reported failure itself.
                if (m_pStartedProcMapList.value(appId).process == process
                    && m_pStartedProcMapList.value(appId).wid == 0)
                    failPending(appId);
            });
    if (!startChild(process, path, args, secrets)) {
        // QProcess does not emit finished() for a program that failed to start, so the entry and
        // the object are removed here.
        m_pStartedProcMapList.remove(appId);
        process->deleteLater();
        return;
    }
    MF_LOG(3, "MainFrame::PreLoadModuleFunc", "host preloaded in %lld ms", clock.elapsed());
    client->HttpGetMonitorPermitttion();
}

// Opens an application in a tab of its own, taking over a preloaded process when there is one.
// Application 1008 goes another way: it gets no tab, just a request for an authorisation code that
// slot_recvAuthCode answers. The open is finished later by embedPending or failPending, once the
// window or the failure is known.
void MainFrame::OpenModule(QString strPath, AppInfo appinfo, bool isOpenEnb)
{
    const int appId = appinfo.appId;
    MF_LOG(3, "MainFrame::OpenModule", "application %d", appId);
    int cut = strPath.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        cut = strPath.lastIndexOf(QLatin1Char('\\'));
    const QString folder = strPath.left(cut + 1);
    const QString exeName = QFileInfo(strPath).fileName();
    if (!QFileInfo(strPath).isFile() || !QFileInfo(strPath).isExecutable()) {
        // Stops after the first match, because removing a tab shifts the indexes after it.
        for (int i = 1; i < ui->tabWidget->count(); ++i)
            if (ui->tabWidget->tabBar()->tabData(i).toInt() == appId) {
                ui->tabWidget->removeTab(i);
                break;
            }
        clsOneTabBefInstall(appId, -1);
        showTabTip(QStringLiteral("%1打开失败，稍后重试").arg(appinfo.appName));
        m_pLoadingMovie->stop();
        return;
    }
    Q_UNUSED(folder)
    Q_UNUSED(exeName)

    if (appId == 1008) {
        // showNewVerWnd reports through this whether an update is compulsory. The open goes on if
        // the caller allowed it or if the value stays 0; otherwise it stops at the prompt.
        int nForceUp = 0;
        showNewVerWnd(appinfo.vecIncVerInfo, appinfo.vecFullVerInfo, this, &nForceUp, appinfo.appName, appId);
        if (!isOpenEnb && nForceUp == 0)
            isOpenEnb = true;
        if (isOpenEnb) {
            ui->tabWidget->setCurrentIndex(0);
            ui->resTabWgt->setCurrentIndex(0);
            if (m_pLoadingMovie->state() != QMovie::Running)
                m_pLoadingMovie->start();
            CHttpClient::getInstance()->HttpAuthCode(appId, appinfo.appKey, appinfo.agentId);
        }
        return;
    }

    QElapsedTimer clock;
    clock.start();
    // Wall-clock time, kept in the pending entry; embedPending subtracts it to log how long the
    // open took.
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("AppId%1Page").arg(appId));
    const int index = ui->tabWidget->addTab(page, appinfo.appName);
    ui->tabWidget->setCurrentWidget(page);
    if (QWidget *closeBtn = ui->tabWidget->tabBar()->tabButton(index, QTabBar::RightSide))
        closeBtn->setToolTip(QString());

    int nForceUp = 0;
    showNewVerWnd(appinfo.vecIncVerInfo, appinfo.vecFullVerInfo, page, &nForceUp, appinfo.appName, appId);
    if (!isOpenEnb && nForceUp == 0)
        isOpenEnb = true;
    if (!isOpenEnb) {
        // The page stays with the update prompt and no process. The entry and the tab data tie it
        // to the application, so closing the tab finds the right id.
        m_pStartedProcMapList.insert(appId, ProcessInfo{nullptr, page, 0});
        ui->tabWidget->tabBar()->setTabData(index, appId);
        return;
    }

    // embedPending puts the application's window into this same layout, so the page must have it
    // before the open is recorded as pending.
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto *loading = new QLabel(page);
    loading->setFixedSize(26, 26);
    loading->setMovie(m_pLoadingMovie);
    layout->addWidget(loading);
    if (m_pLoadingMovie->state() != QMovie::Running)
        m_pLoadingMovie->start();

    QProcess *process = nullptr;
    qint64 wid = 0;
    // A preloaded process is taken over with whatever window id it has by now: 0 while still
    // awaited, above 0 when known, -1 after it reported failure.
    if (m_pStartedProcMapList.contains(appId) && m_pStartedProcMapList.value(appId).process) {
        process = m_pStartedProcMapList.value(appId).process;
        wid = m_pStartedProcMapList.value(appId).wid;
    } else {
        process = new QProcess(this);
        QStringList args;
        QByteArray secrets;
        buildStartItems(appinfo, false, &args, &secrets);
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this, appId, process](int, QProcess::ExitStatus) {
                    if (m_pStartedProcMapList.value(appId).process == process
                        && m_pStartedProcMapList.value(appId).wid == 0)
                        failPending(appId);
                });
        // As in PreLoadModuleFunc, entered before the start so that the child's messages find it;
        // here with the page, which failPending needs to remove the tab.
        m_pStartedProcMapList.insert(appId, ProcessInfo{process, page, 0});
        if (!startChild(process, strPath, args, secrets)) {
            // The tab has no data yet at this point, so failPending recognises it by its page.
            failPending(appId);
            return;
        }
    }
    // For a preloaded process this is where the entry gains its page; the process and window id
    // are carried over.
    m_pStartedProcMapList.insert(appId, ProcessInfo{process, page, wid});
    ui->tabWidget->tabBar()->setTabData(ui->tabWidget->indexOf(page), appId);
    if (QWidget *closeBtn = ui->tabWidget->tabBar()->tabButton(ui->tabWidget->indexOf(page), QTabBar::RightSide))
        closeBtn->setObjectName(QStringLiteral("tabAppId%1").arg(appId));
    // Needs the table entry above as well: embedPending does nothing unless both maps know the
    // application.
    m_mapPendingOpen.insert(appId, PendingOpen{loading, startMs});
    connect(page, &QObject::destroyed, this, [this, appId, page] {
        // If the application has been opened again on another page, the pending entry belongs to
        // that one and stays.
        if (m_pStartedProcMapList.value(appId).tmpWgt == page)
            m_mapPendingOpen.remove(appId);
    });
    // A preloaded window can be embedded at once and a reported failure handled at once. With 0
    // the open stays pending until WM_MODULE_STARTED arrives.
    if (wid > 0)
        embedPending(appId);
    else if (wid == -1)
        failPending(appId);
    // Else the window comes with 2069, whenever it comes.
}

// Finishes an open once both the tab and the application's window are there. It is called by
// OpenModule for a preloaded window and, through a zero timer, by the WM_MODULE_STARTED handler;
// whichever finds something missing returns and leaves the open pending.
void MainFrame::embedPending(int nAppId)
{
    if (!m_mapPendingOpen.contains(nAppId) || !m_pStartedProcMapList.contains(nAppId))
        return;
    // A late call meant for a process ended since (its window came just before
    // it was closed) finds the new process without a window yet: the open
    // keeps waiting for the window of its own process.
    const ProcessInfo info = m_pStartedProcMapList.value(nAppId);
    if (!info.process || !info.tmpWgt || info.wid <= 0)
        return;
    // take() removes the entry, so a second call for the same open ends at the first check and
    // cannot embed the window twice.
    const PendingOpen pending = m_mapPendingOpen.take(nAppId);
    if (pending.loading)
        pending.loading->deleteLater();
    m_pLoadingMovie->stop();
    QWindow *foreign = QWindow::fromWinId(WId(info.wid));
    if (!foreign) {
        MF_LOG(5, "MainFrame::OpenModule", "window of application %d cannot be embedded", nAppId);
        return;
    }
    // The container makes the foreign window behave as a child widget; adding it to the layout
    // below moves it from the tab widget to the page.
    QWidget *container = QWidget::createWindowContainer(foreign, ui->tabWidget);
    container->setObjectName(QStringLiteral("AppId%1Window").arg(nAppId));
    // The page's layout centred the loading label; the window fills the page.
    info.tmpWgt->layout()->setAlignment(Qt::Alignment());
    info.tmpWgt->layout()->addWidget(container);
    m_pEmbedPlacement->follow(container, quint64(info.wid));
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() - pending.startMs;
    // If the user has since opened another application, this one is embedded quietly and neither
    // takes the front nor gets the two messages.
    if (nAppId == m_nCurOpenAppId) {
        ui->tabWidget->setCurrentWidget(info.tmpWgt);
        SendMessageW(HWND(info.wid), WM_MODULE_FIRST_SHOW, 0, 0);
        PostMessageW(HWND(info.wid), WM_MODULE_OPENED, 0, 0);
    }
    MF_LOG(3, "MainFrame::OpenModule", "application %d open in %lld ms", nAppId, ms);
    // A message the user pressed is passed on now that the host has a window in its tab.
    if (nAppId == 1)
        deliverPressedMsg();
    emit sigAppEmbedded(nAppId, ms);
}

// Ends an open that will not get a window. The window id decides: above 0 nothing is undone; -1
// means the application reported failure itself, which closes the tab for 1003 and leaves it for
// others; 0 means the process ended or never started, and the tab goes.
void MainFrame::failPending(int nAppId)
{
    // Read before the entry is removed, as it later tells an open the user is waiting for from a
    // silent preload.
    const bool waited = m_mapPendingOpen.contains(nAppId);
    m_mapPendingOpen.remove(nAppId);
    if (!m_pStartedProcMapList.contains(nAppId))
        return;
    const ProcessInfo info = m_pStartedProcMapList.value(nAppId);
    if (info.wid > 0)
        return; // its window came after all
    // Taken before the tab is removed, because without a tile the tab's text is the one source for
    // the name.
    const QString name = tileOf(nAppId) ? tileOf(nAppId)->getAppInfo().appName
                                          : ui->tabWidget->tabText(ui->tabWidget->indexOf(info.tmpWgt));
    if (nAppId == 1003 && info.wid == -1) {
        // Counting starts at 1 since the first tab belongs to no application.
        for (int i = 1; i < ui->tabWidget->count(); ++i)
            if (ui->tabWidget->tabBar()->tabData(i).toInt() == nAppId) {
                ui->tabWidget->removeTab(i);
                break;
            }
        clsOneTabBefInstall(nAppId, -1);
        ui->tabWidget->setCurrentIndex(0);
        // One tip object is created on first need and reused with a new text afterwards.
        if (!m_pTipMsg)
            m_pTipMsg = new CTipMsg(QStringLiteral("登录失败退出，请重试"), 0, ui->WorkbenchWnd, 3000, false);
        else
            m_pTipMsg->SetTipText(QStringLiteral("登录失败退出，请重试"));
        m_pTipMsg->move((ui->WorkbenchWnd->width() - m_pTipMsg->width()) / 2,
                        (ui->WorkbenchWnd->height() - m_pTipMsg->height()) / 2);
        m_pTipMsg->ShowTip();
        return;
    }
    if (info.wid == -1)
        return; // the application said so itself: the tab stays
    // The process is gone before it showed a window (or never started).
    MF_LOG(5, "MainFrame::OpenModule", "application %d ended before its window came", nAppId);
    if (waited || info.tmpWgt) {
        for (int i = 1; i < ui->tabWidget->count(); ++i)
            if (ui->tabWidget->tabBar()->tabData(i).toInt() == nAppId || ui->tabWidget->widget(i) == info.tmpWgt) {
                ui->tabWidget->removeTab(i);
                break;
            }
        clsOneTabBefInstall(nAppId, -1);
        showTabTip(QStringLiteral("%1打开失败，稍后重试").arg(name));
        m_pLoadingMovie->stop();
    } else {
        // A preload that ended early had no tab, so it is cleared without a tip: the user had not
        // asked for anything.
        clsOneTabBefInstall(nAppId, -1);
    }
}

// Receives the answer to the code that OpenModule requested for 1008 and starts the streaming
// program with it. On failure the tile is unchecked again, so that it does not look open.
void MainFrame::slot_recvAuthCode(int nAppId, QByteArray byArrRes)
{
    QString code;
    QString msg;
    if (!CJsonParse::ParseAuthCodeResult(byArrRes, code, msg)) {
        m_pLoadingMovie->stop();
        ui->tabWidget->setCurrentIndex(0);
        ui->resTabWgt->setCurrentIndex(2);
        MF_LOG(5, "MainFrame::slot_recvAuthCode", "no code: %s", msg.toUtf8().constData());
        QString name;
        if (CAppItemWnd *tile = tileOf(nAppId)) {
            name = tile->getAppInfo().appName;
            tile->SetCheckState(0);
        }
        showTabTip(QStringLiteral("%1获取授权码失败").arg(name));
        return;
    }
    if (nAppId != 1008 || !m_pAppPathList.contains(1008))
        return;
    if (m_pStreamProc && m_pStreamProc->state() != QProcess::NotRunning) {
        // Started meanwhile (two codes asked for): one copy only.
        raiseStreamProgram();
    } else {
        // The streaming program runs on its own and is not embedded: no table entry.
        auto *process = new QProcess(this);
        // Nothing else tracks this process through the table, so it deletes itself when it ends.
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                &QObject::deleteLater);
        // The code travels over standard input, as the secrets of other applications do, and the
        // argument list stays empty.
        if (startChild(process, m_pAppPathList.value(1008), {}, "Code=" + code.toUtf8() + '\n')) {
            m_pStreamProc = process;
        } else {
            // finished() does not come for a failed start, so the connection above would not
            // delete it.
            process->deleteLater();
            if (CAppItemWnd *tile = tileOf(1008)) {
                tile->SetCheckState(0);
                showTabTip(QStringLiteral("打开%1失败").arg(tile->getAppInfo().appName));
            }
        }
    }
    m_pLoadingMovie->stop();
    ui->tabWidget->setCurrentIndex(0);
    ui->resTabWgt->setCurrentIndex(2);
}

// Process ids of the running streaming program. The launcher's own process is preferred when the
// process list confirms it; otherwise programs are looked up by the path of 1008, which also finds
// a copy this launcher did not start. Without a path the list is empty.
QList<qint64> MainFrame::streamProgramPids() const
{
    // Its end may not have reached the event loop yet: the process list says.
    if (m_pStreamProc && m_pStreamProc->state() == QProcess::Running
        && proclist::isRunning(m_pStreamProc->processId()))
        return {m_pStreamProc->processId()};
    const QString path = m_pAppPathList.value(1008);
    return path.isEmpty() ? QList<qint64>() : proclist::findByExe(path);
}

// Adds up the windows raised over the ids found; false means no window came forward, either
// because nothing runs or because no window was found.
bool MainFrame::raiseStreamProgram()
{
    int windows = 0;
    for (qint64 pid : streamProgramPids())
        windows += processwindows::raiseWindowsOf(pid);
    MF_LOG(3, "MainFrame::raiseStreamProgram", "%d window(s) brought forward", windows);
    return windows > 0;
}

void MainFrame::slotMonitorStarted()
{
    // Disconnected first, so one start signal opens the tab once.
    disconnect(this, &MainFrame::sigMonitorStarted, this, &MainFrame::slotMonitorStarted);
    // The message id is dropped, so a later preload does not pass it on again.
    m_nPushedMsgId = -1;
    openHostTab();
}

// Shows application 1's tab. If it is already current nothing happens; if it has a tab, that is
// selected; if it was merely preloaded, its tile is triggered, as if the user had opened it.
void MainFrame::openHostTab()
{
    if (!m_pStartedProcMapList.contains(1))
        return;
    QWidget *page = m_pStartedProcMapList.value(1).tmpWgt;
    if (page && ui->tabWidget->currentWidget() == page)
        return;
    const int index = page ? ui->tabWidget->indexOf(page) : -1;
    // Above 0 rules out both -1, for a page no longer in the tab widget, and the first tab.
    if (index > 0 && !ui->tabWidget->tabText(index).isEmpty()) {
        ui->tabWidget->setCurrentIndex(index);
    } else if (CAppItemWnd *tile = tileOf(1)) {
        tile->TriggerOpen();
    }
}

// The first tab is not closed: its close request refreshes the application list instead. For other
// tabs the page is removed, the application's entry cleared, and the host preloaded again if it
// was the one closed.
void MainFrame::OnTabCloseRequestedSlot(int index)
{
    MF_LOG(3, "MainFrame::OnTabCloseRequestedSlot", "%s closes tab %d",
           sender() ? sender()->objectName().toUtf8().constData() : "", index);
    if (index == 0) {
        UpDateAppList(1);
        return;
    }
    QWidget *page = ui->tabWidget->widget(index);
    if (!page)
        return;
    // Deletion waits for the event loop, so page is still valid when postPageFlow gets it below.
    page->deleteLater();
    // Read before removeTab, after which the index names another tab. A tab without data gives 0
    // and belongs to no application.
    const int appId = ui->tabWidget->tabBar()->tabData(index).toInt();
    if (appId == 0) {
        ui->tabWidget->removeTab(index);
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ui->tabWidget->removeTab(index);
    postPageFlow(2, page, now);
    if (appId > 0)
        clsOneTabBefInstall(appId, -1);
    // Last on purpose: PreLoadModuleFunc refuses while the table still holds the host, and it may
    // run events while it waits.
    if (appId == 1 && m_tMonitorAppInfo.appId == 1)
        PreLoadModuleFunc(m_tMonitorAppInfo);
}

// The page can be null although the application runs, as for a preloaded one without a tab.
QWidget *MainFrame::appPage(int nAppId) const
{
    return m_pStartedProcMapList.value(nAppId).tmpWgt;
}

void MainFrame::fitNewVerWnds()
{
    // The applications' prompts cover the tab area below the title and tab bars.
    const int top = ui->titleFrame->height() + 44;
    for (CNewVersionWnd *prompt : qAsConst(m_mapNewVerWnd))
        if (prompt) {
            // With a title frame 56 high, top is 100, so a window of 1200x800 gets prompts of
            // 1200x700. They are placed in screen coordinates, hence mapToGlobal, and must be
            // fitted again after each move, which afterMoveOrResize does.
            prompt->resize(width(), height() - top);
            prompt->move(mapToGlobal(QPoint(0, top)));
        }
}

void MainFrame::startDwnMovie()
{
    // A movie already running is left alone, so repeated calls do not restart the animation.
    if (m_pDwnMovie && m_pDwnMovie->state() != QMovie::Running) {
        ui->upManagShwLbl->setMovie(m_pDwnMovie);
        m_pDwnMovie->start();
    }
}

// An empty list counts as supported. Whole items are compared as numbers: "1,4" is accepted, "14"
// is not, and an item that is no number reads as 0.
bool MainFrame::ifAppSupportPc(const QString &devTypes)
{
    if (devTypes.isEmpty())
        return true;
    for (const QString &item : devTypes.split(QLatin1Char(',')))
        if (item.toInt() == 4)
            return true;
    return false;
}
