// MainFrame: the update orchestration: version checks of the launcher and of
// the applications, the new-version prompts, the forced-update window, the
// engine's tasks and reports, new-application installs sharing the download
// slots with the update manager, and a few helpers of the update windows.

#include "mainframe.h"

#include "appitemwnd.h"
#include "bgshadowwnd.h"
#include "curverwnd.h"
#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "mainforceupwnd.h"
#include "newversionwnd.h"
#include "proclist.h"
#include "pushedmsgwnd.h"
#include "shelllog.h"
#include "tipmsg.h"
#include "ui_mainframe.h"
#include "upctrlwnd.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "writablepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTabBar>

namespace {

// Slots shared by new-application installs and the update manager's downloads.
// depLocVerAndGetLtstVerChgStt adds both up against this number before it starts another install.
const int kSlots = 5;
// The user's setting: the last optional version whose package-manager notice
// was shown.
const char kNoticedVersionKey[] = "Update/NoticedVersion";

// Install progress of a report in percent, from its four counters.
int installProgress(const taskState &s)
{
    // The whole install is counted in files: files per version times the number of versions. Both
    // are zero until the counters are filled, and the check below then avoids a division by zero.
    const int total = s.nInsFleCnt * s.nInsVerCnt;
    if (total <= 0)
        return 0;
    // nInsVerIdx counts from 1, so the versions before it count as complete. With 10 files in each
    // of 2 versions, file 5 of version 2 gives (1 * 10 + 5) * 100 / 20 = 75. While the index is
    // still 0 the result is zero or negative once the totals are set, so callers test for p > 0 or
    // p == 100.
    return ((s.nInsVerIdx - 1) * s.nInsFleCnt + s.nInsFleDone) * 100 / total;
}

} // namespace

// Call this once: these connections are made without Qt::UniqueConnection, so a second call would
// run each slot twice per report.
void MainFrame::connectUpdateEngine()
{
    // Qt can pass a custom record type through a queued connection only if its meta type is
    // registered, so this comes before the connections.
    registerUpdateRecordTypes();
    connect(&m_patchPilot, &PatchPilot::sigTskStt, this, &MainFrame::slot_tskState);
    connect(&m_patchPilot, &PatchPilot::sigRepInstMainFrm, this, &MainFrame::slot_RepInstMainFrm);
    connect(&m_patchPilot, &PatchPilot::sigTskDwnSucToIns, this, &MainFrame::slot_tskDwnSucToIns);
    connect(&m_patchPilot, &PatchPilot::sigFullStartInstall, this, &MainFrame::slot_fullStartInstall);
}

namespace {

// Hands the declined versions to the launcher started again after a log-out
// or a forced return to sign-in.
const char kDeclinedUpdatesEnv[] = "QVTAVLO_DECLINED_UPDATES";

} // namespace

// Merges the versions carried over in the environment into the declined list, which showNewVerWnd
// consults before it offers an optional version. Empty parts and versions already listed are
// skipped, so "2.1,,2.2" adds at most 2.1 and 2.2.
void MainFrame::takeDeclinedUpdates()
{
    const QStringList carried = qEnvironmentVariable(kDeclinedUpdatesEnv).split(',', Qt::SkipEmptyParts);
    // Not passed on to the applications this launcher starts.
    qunsetenv(kDeclinedUpdatesEnv);
    for (const QString &ver : carried)
        if (!m_lstDeclinedUpVer.contains(ver.trimmed()))
            m_lstDeclinedUpVer << ver.trimmed();
}

// Writes the list in the comma-separated form that takeDeclinedUpdates reads. It changes this
// process's own environment, which a child inherits when started, so it has to run before the new
// launcher is started. An empty list removes the variable, so that no older value is inherited.
void MainFrame::handDeclinedUpdatesOn() const
{
    if (m_lstDeclinedUpVer.isEmpty())
        qunsetenv(kDeclinedUpdatesEnv);
    else
        qputenv(kDeclinedUpdatesEnv, m_lstDeclinedUpVer.join(',').toUtf8());
}

// May be called again, for instance after the tiles were rebuilt: the connections are unique, and
// the other settings just replace their earlier values.
void MainFrame::connectUpdateWindows()
{
    if (!m_pUpCtrlWnd)
        return;
    // The hooks capture this window, so they must not be called after it is destroyed.
    m_pUpCtrlWnd->setMainHooks([this] { return getNewAppInstNum(); }, [this] { return getNewAppWaitNum(); },
                               [this] { stopDwnMovie(); });
    connect(m_pUpCtrlWnd, &UpCtrlWnd::sigUpdwnRgtnw, this, &MainFrame::slot_startDwnDecpOne, Qt::UniqueConnection);
    connect(m_pUpCtrlWnd, &UpCtrlWnd::sigCanclDwn, this, &MainFrame::slot_canclDwn, Qt::UniqueConnection);
    connect(m_pUpCtrlWnd, &UpCtrlWnd::sigOneDwnSuc, this, &MainFrame::slot_oneDwnSuc, Qt::UniqueConnection);
    connect(m_pUpCtrlWnd, &UpCtrlWnd::sigStartOneNewWait, this, &MainFrame::slot_startOneNewWait,
            Qt::UniqueConnection);
    connect(m_pUpCtrlWnd, &UpCtrlWnd::sigDelOneTask, this, &MainFrame::slot_delOneTask, Qt::UniqueConnection);
    connect(m_pUpCtrlWnd, &UpCtrlWnd::sigInstRgtNw, this, &MainFrame::slot_instRgtNw, Qt::UniqueConnection);
    m_pUpCtrlWnd->installEventFilter(this);
    m_pUpCtrlWnd->setSystemUpdated(systemUpdatesPrograms());
    // Program names without ".exe": the files these applications run.
    m_mapAppIdExeNms.insert(0, {QStringLiteral("QvTavloClient")});
    m_mapAppIdExeNms.insert(1, {QStringLiteral("Dazozid"), QStringLiteral("LiveWall"), QStringLiteral("RecallView"),
                                QStringLiteral("AlertDesk"), QStringLiteral("LanRoster")});
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem))
        if (tile)
            connect(tile, &CAppItemWnd::sigRetryUp, this, &MainFrame::slot_appClkRetryUp, Qt::UniqueConnection);
}

// The one place where this code hands a task to the engine. startTask fills in task.nTaskId, which
// is why the task is taken by reference and why the map entry and the row are written after that
// call.
void MainFrame::startEngineTask(taskInfo &task, const QMap<int, QString> &files, int nAppId)
{
    keepProgramBefore(nAppId);
    // A start error is reported after the id is known, so it reaches slot_tskState.
    m_patchPilot.startTask(task, files);
    // slot_tskState finds the application of a report through this map and drops reports whose id
    // is not in it. An application may have several task ids at once, such as a download and the
    // install that follows it.
    m_mapTaskIdAppId.insert(task.nTaskId, nAppId);
    // The row keeps the id, so that a newer offer ends this very task.
    if (m_pUpCtrlWnd && nAppId >= 0)
        m_pUpCtrlWnd->setItemTaskId(nAppId, task.nTaskId);
}

// True when this launcher may not change its own program folder. Downloads are then not started
// for new applications or from the prompts, and the prompts become mere notices.
bool MainFrame::systemUpdatesPrograms() const
{
    const QString dir = m_strAppDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_strAppDir;
    return !CWritablePaths::mayUpdateFolder(dir);
}

// ---- version check of the applications

void MainFrame::depLocVerAndGetLtstVerChgStt()
{
    // Each tile ends up in one of three ways: skipped, treated as a new application that is
    // started or queued, or, if installed in an older version, asked about at the server. The
    // lists are tested before each append, so repeated runs do not queue an application twice.
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem)) {
        if (!tile)
            continue;
        // connectUpdateWindows makes the same connection. Being unique, it still runs the retry
        // slot once per click.
        connect(tile, &CAppItemWnd::sigRetryUp, this, &MainFrame::slot_appClkRetryUp, Qt::UniqueConnection);
        const AppInfo app = tile->getAppInfo();
        const int appId = app.appId;
        // Web applications have no program to install.
        if (appId < 0 || !ifAppSupportPc(app.supportClientType) || app.mainProcessName.isEmpty())
            continue;
        const QString path = m_pAppPathList.contains(appId) ? m_pAppPathList.value(appId) : m_strAppDir;
        const bool exists = QFileInfo::exists(path);
        const bool known = m_mapAppIdLocVer.contains(appId);
        // An application counts as new if its program file is missing or no local version is known
        // for it. With an empty path the file test says nothing, so the known version alone
        // decides.
        if ((!path.isEmpty() && !app.mainProcessName.isEmpty() && !exists) || !known) {
            if (app.downLoadUrl.isEmpty()) {
                // Nothing to install it from.
                MF_LOG(3, "MainFrame::depLocVerAndGetLtstVerChgStt", "no package for new app nAppId:%d", appId);
                continue;
            }
            if (systemUpdatesPrograms()) {
                // It would go below the program folder, which is not this launcher's to change.
                MF_LOG(3, "MainFrame::depLocVerAndGetLtstVerChgStt",
                       "new app nAppId:%d left to the system's package manager", appId);
                continue;
            }
            if (!m_lstNewApp.contains(appId))
                m_lstNewApp.append(appId);
            // Once something waits, later applications join behind it even if a slot has just
            // become free, which keeps the order of the queue.
            if (!m_lstNewAppWait.isEmpty()) {
                if (!m_lstNewAppWait.contains(appId))
                    m_lstNewAppWait.append(appId);
                setAppItemUpStt(appId, 5);
                continue;
            }
            const int w = m_pUpCtrlWnd ? m_pUpCtrlWnd->getWaitNum() : 0;
            const int r = m_pUpCtrlWnd ? m_pUpCtrlWnd->getDwningNum() : 0;
            // Downloads waiting in the update manager go first. Otherwise the free slots decide:
            // with 3 new applications installing and 2 downloads running, 5 - (3 + 2) = 0, so this
            // one waits; with 1 download running, one slot is left and it starts.
            if (w > 0 || kSlots - (m_lstNewAppInst.size() + r) <= 0) {
                if (!m_lstNewAppWait.contains(appId))
                    m_lstNewAppWait.append(appId);
                setAppItemUpStt(appId, 5);
                continue;
            }
            setAppItemUpStt(appId, 3);
            taskInfo task;
            setNewAppTskInfo(app, &task);
            startEngineTask(task, {}, appId);
            if (!m_lstNewAppInst.contains(appId))
                m_lstNewAppInst.append(appId);
            continue;
        }
        const QString loc = m_mapAppIdLocVer.value(appId);
        if (loc.isEmpty()) {
            MF_LOG(3, "MainFrame::depLocVerAndGetLtstVerChgStt", "ver get from local file is wrong, ver:%s",
                   local(loc).constData());
            return;
        }
        // Both versions are converted with the same number of parts, the larger of the two,
        // because the integers are comparable only then. For "2.1" against "2.1.3" both calls get
        // 3.
        const int n = qMax(loc.split(QLatin1Char('.')).size(), app.ver.split(QLatin1Char('.')).size());
        if (CGlobalParam::verStrToInt(loc, n) < CGlobalParam::verStrToInt(app.ver, n)) {
            // The tile is marked before the answer is there. If the reply lists no versions,
            // slot_getVer sets it back to 0.
            setAppItemUpStt(appId, 1);
            MF_LOG(3, "MainFrame::depLocVerAndGetLtstVerChgStt", "app HttpGetVersion nAppId:%d strLocVer:%s", appId,
                   local(loc).constData());
            CHttpClient::getInstance()->HttpGetVersion(loc, appId);
        }
    }
}

// Describes a new install as a task with a single forced version, built from the tile's data
// instead of a version reply. Task type 3 stands for this case; slot_rtnwUp uses 2 for updating an
// application and 1 for the client. As a side effect it may record a program path in
// m_pAppPathList.
void MainFrame::setNewAppTskInfo(AppInfo tApInf, taskInfo *pTask)
{
    if (!pTask)
        return;
    versionInfo v;
    v.strVerCode = tApInf.ver;
    v.strUpContent = tApInf.appBrief;
    v.strPackageUrl = tApInf.downLoadUrl;
    v.nAppId = tApInf.appId;
    v.nForceUpd = 1;
    v.nVerType = 1;
    const int key = CGlobalParam::verStrToInt(tApInf.ver, tApInf.ver.split(QLatin1Char('.')).size());
    // The map is ordered by the numeric version, so its last entry is the newest. Clearing it
    // first leaves exactly one version, whatever the caller passed in.
    pTask->mapVerAndInfo.clear();
    pTask->mapVerAndInfo.insert(key, v);
    pTask->nTaskType = 3;
    pTask->nAppId = tApInf.appId;
    pTask->strMainExeDir = m_pAppPathList.value(tApInf.appId);
    if (pTask->strMainExeDir.isEmpty() && !tApInf.mainProcessName.isEmpty()) {
        // Not known yet: its program goes to module/<name>/ below the program folder.
        const int exe = tApInf.mainProcessName.indexOf(QLatin1String(".exe"));
        // "LiveWall.exe" gives the base "LiveWall" and the path module/LiveWall/LiveWall.exe. A
        // name without ".exe" serves as both the folder and the file name.
        const QString base = exe > 0 ? tApInf.mainProcessName.left(exe) : tApInf.mainProcessName;
        pTask->strMainExeDir = m_strAppDir + QStringLiteral("/module/") + base + QLatin1Char('/') + tApInf.mainProcessName;
        // Its installer puts the program there; the install check looks there.
        m_pAppPathList.insert(tApInf.appId, pTask->strMainExeDir);
    }
    // An application without an entry in the map gets an empty list here.
    pTask->vecStrAllRelExeName = m_mapAppIdExeNms.value(tApInf.appId).toVector();
}

// Looks up the tile of a new application and fills both the task and the program name from it.
// Without a matching tile, or with an id of 0 or below, both outputs stay as the caller set them.
void MainFrame::getProcNmAndChgVer(int nAppId, taskInfo *pTask, QString &procName)
{
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem)) {
        if (!tile || tile->getAppInfo().appId <= 0 || tile->getAppInfo().appId != nAppId)
            continue;
        procName = tile->getAppInfo().mainProcessName;
        setNewAppTskInfo(tile->getAppInfo(), pTask);
        return;
    }
}

// ---- version replies

void MainFrame::slot_getVer(QByteArray bytarrRes, int nAppId, int nErr)
{
    // Replies that arrive while the main window is hidden are dropped, such as during a forced
    // update, for which slot_rtnwUp hides it.
    if (!isVisible())
        return;
    // Id 0 is the client itself. Replies for other ids concern one tile and its row in the update
    // manager, and return before the client's part below.
    if (nAppId != 0) {
        if (nErr != 0) {
            MF_LOG(5, "MainFrame::slot_getVer", "nAppId:%d error num:%d, description:%s", nAppId, nErr,
                   bytarrRes.constData());
            return;
        }
        CAppItemWnd *tile = tileOf(nAppId);
        if (!tile)
            return;
        // A copy is edited and put back with SetAppInfo. Its version lists are emptied first so
        // that versions of an earlier reply do not remain beside the new ones.
        AppInfo app = tile->getAppInfo();
        app.vecIncVerInfo.clear();
        app.vecFullVerInfo.clear();
        if (!CJsonParse::ParseVerInfo(bytarrRes, app.vecIncVerInfo, app.vecFullVerInfo))
            MF_LOG(5, "MainFrame::slot_getVer", "parse app version failed, appId:%d", nAppId);
        if (!app.vecIncVerInfo.isEmpty() || !app.vecFullVerInfo.isEmpty()) {
            tile->SetAppInfo(app);
            setAppItemUpStt(nAppId, 1);
            if (m_pUpCtrlWnd) {
                ui->ntRedLbl->show();
                m_pUpCtrlWnd->appOneAppItem(app, 0);
            }
        } else {
            setAppItemUpStt(nAppId, 0);
        }
        return;
    }

    // Decides where the result is shown. A visible about window gets state 4 for a failed check
    // and 3 when there is nothing new; otherwise those outcomes stay silent.
    const bool aboutShown = m_pCurVerWnd && m_pCurVerWnd->isVisible();
    if (nErr != 0) {
        MF_LOG(5, "MainFrame::slot_getVer", "nAppId:%d error num:%d, description:%s", nAppId, nErr,
               bytarrRes.constData());
        if (aboutShown)
            m_pCurVerWnd->setCurState(4);
    } else {
        m_vecIncVerInfo.clear();
        m_vecFullVerInfo.clear();
        if (!CJsonParse::ParseVerInfo(bytarrRes, m_vecIncVerInfo, m_vecFullVerInfo)) {
            if (aboutShown)
                m_pCurVerWnd->setCurState(4);
        } else if (m_vecIncVerInfo.isEmpty() && m_vecFullVerInfo.isEmpty()) {
            if (aboutShown)
                m_pCurVerWnd->setCurState(3);
        } else {
            // Stays -1 without an update manager, and then the prompt below does not open, because
            // it needs a 3 from initMainUpItem.
            int r = -1;
            if (m_pUpCtrlWnd) {
                ui->ntRedLbl->show();
                QString text;
                r = m_pUpCtrlWnd->initMainUpItem(m_vecIncVerInfo, m_vecFullVerInfo, text);
            }
            // The prompt opens by itself only while the about window is hidden; a visible about
            // window gets the list instead.
            if (m_pCurVerWnd && !m_pCurVerWnd->isVisible() && r == 3) {
                int forced = 0;
                showNewVerWnd(m_vecIncVerInfo, m_vecFullVerInfo, this, &forced, QString(), 0);
            }
            // The pointer is tested again because showNewVerWnd may have run a nested event loop
            // in exec(), during which other events were handled.
            if (m_pCurVerWnd) {
                m_pCurVerWnd->setCurState(2);
                m_pCurVerWnd->setNewVerLst(m_vecIncVerInfo, m_vecFullVerInfo, r);
            }
        }
    }
    // The banners are requested once, after the first client reply handled here, whether that
    // check succeeded or not.
    if (!m_bBannersAsked)
        CHttpClient::getInstance()->HttpGetBannerList();
    m_bBannersAsked = true;
}

// ---- prompts

void MainFrame::showNewVerWnd(QVector<versionInfo> inc, QVector<versionInfo> full, QWidget *parent, int *nForceUp,
                              QString appName, int nAppId)
{
    // Works in two ways. The client's prompt is modal: the call returns after exec() ends, and the
    // outcome decides whether the version counts as declined. An application's prompt is shown
    // without blocking, is kept per id in m_mapNewVerWnd, and appears for forced versions but not
    // for optional ones.
    int f = 0;
    const bool system = systemUpdatesPrograms();
    if (appName.isEmpty() && nAppId == 0) {
        // False when a client prompt already exists. Its signals are then not connected again, and
        // the version is neither suppressed nor recorded as declined.
        const bool fresh = !m_pMainNewVerWnd;
        if (fresh) {
            m_pMainNewVerWnd = new CNewVersionWnd(parent);
            connect(m_pMainNewVerWnd, &CNewVersionWnd::sigRtnwUp, this, &MainFrame::slot_rtnwUp);
            connect(m_pMainNewVerWnd, &CNewVersionWnd::sigForceUpExit, this, &MainFrame::slot_forceUpExit);
        }
        m_pMainNewVerWnd->setSystemUpdated(system);
        f = m_pMainNewVerWnd->setNewVerInfo(inc, full, appName, nAppId);
        if (nForceUp)
            *nForceUp = f;
        const QMap<int, versionInfo> offered = m_pMainNewVerWnd->offeredVersions();
        // The map is sorted by numeric version, so last() is the newest one offered. That one
        // version stands for the whole offer in the declined list and in the stored notice.
        const QString ver = offered.isEmpty() ? QString() : offered.last().strVerCode;
        // An optional version whose prompt the user closed is not offered
        // again; the update manager still has it. A forced one always is.
        // Where the package manager updates the client the user can do
        // nothing about an optional version: its notice comes once, not at
        // every sign-in, whether the user closed it or not.
        const bool optional = f != 1 && fresh && !ver.isEmpty();
        const bool declined = optional && m_lstDeclinedUpVer.contains(ver);
        if (declined
            || (optional && system
                && CGlobalParam::GetCfgValue(QString::fromLatin1(kNoticedVersionKey)).toString() == ver)) {
            MF_LOG(3, "MainFrame::showNewVerWnd", "version %s %s", local(ver).constData(),
                   declined ? "declined before, not offered again"
                            : "noticed before, left to the system's package manager");
            // slot_rtnwUp and slot_tskState read this member later, so it is set on this early
            // return too.
            m_nMainFrmForceUp = f;
            m_pMainNewVerWnd->deleteLater();
            m_pMainNewVerWnd = nullptr;
            return;
        }
        // A forced version cannot be closed away; the prompt then offers no close button.
        m_pMainNewVerWnd->setCloseBtnVisible(f != 1);
        m_pMainNewVerWnd->resize(size());
        m_pMainNewVerWnd->move(mapToGlobal(QPoint(0, 0)));
        m_nMainFrmForceUp = f;
        if (system) {
            MF_LOG(3, "MainFrame::showNewVerWnd", "version %s (forced:%d) left to the system's package manager",
                   local(ver).constData(), f);
            // Stored before exec(), so the notice counts as shown however the prompt is left.
            if (f != 1 && !ver.isEmpty())
                CGlobalParam::SetCfgValue(QString::fromLatin1(kNoticedVersionKey), ver);
        }
        if (f == 1 && m_pPushMsgWnd)
            m_pPushMsgWnd->setWindowOpacity(0);
        CNewVersionWnd *prompt = m_pMainNewVerWnd;
        bool accepted = false;
        // The lambda refers to the local variable accepted, so this connection has to be cut
        // before the function returns. It tells an accepted prompt from a closed one, which exec()
        // is not asked for here.
        const QMetaObject::Connection taken =
            connect(prompt, &CNewVersionWnd::sigRtnwUp, this, [&accepted] { accepted = true; });
        prompt->exec();
        disconnect(taken);
        // An optional version left without accepting is remembered, and the next fresh prompt for
        // the same version is suppressed. Accepted and forced versions are not recorded.
        if (fresh && f != 1 && !accepted && !ver.isEmpty() && !m_lstDeclinedUpVer.contains(ver)) {
            MF_LOG(3, "MainFrame::showNewVerWnd", "version %s declined", local(ver).constData());
            m_lstDeclinedUpVer << ver;
        }
        // Events handled during exec() may have changed the member, so it is cleared, and the
        // dialog deleted, only if it still points to this prompt.
        if (m_pMainNewVerWnd == prompt) {
            m_pMainNewVerWnd = nullptr;
            prompt->deleteLater();
        }
        return;
    }
    // One prompt per application is kept and reused, so a second reply updates the open window
    // instead of stacking another on it.
    CNewVersionWnd *prompt = m_mapNewVerWnd.value(nAppId);
    const bool fresh = !prompt;
    if (fresh) {
        prompt = new CNewVersionWnd(parent);
        prompt->setCloseBtnVisible(false);
    }
    prompt->setSystemUpdated(system);
    f = prompt->setNewVerInfo(inc, full, appName, nAppId);
    if (nForceUp)
        *nForceUp = f;
    // Optional versions of an application are not prompted for here. A prompt made just for this
    // call is discarded, while one already in the map is left as it is.
    if (f == 0) {
        if (fresh)
            prompt->deleteLater();
        return;
    }
    // The signals are connected just for a new prompt. Doing it again on reuse would start the
    // download twice for one click.
    if (fresh) {
        connect(prompt, &CNewVersionWnd::sigRtnwUp, this, &MainFrame::slot_rtnwUp);
        connect(prompt, &CNewVersionWnd::sigForceUpExit, this, &MainFrame::slot_forceUpExit);
        prompt->setStyleSheet(QStringLiteral(
            "QDialog#NewVersionWnd{background:transparent;background-color:rgba(0, 0, 0, 153);"
            "border-top-left-radius:0px;border-top-right-radius:0px;border-bottom-left-radius:4px;"
            "border-bottom-right-radius:4px;border:none;}"));
        m_mapNewVerWnd.insert(nAppId, prompt);
    }
    // Leaves the title bar and 44 pixels below it uncovered, so they stay usable. With a title bar
    // 40 high, the prompt of a 700 high window starts at 84 and is 616 high.
    const int top = ui->titleFrame->height() + 44;
    prompt->resize(width(), height() - top);
    prompt->move(mapToGlobal(QPoint(0, top)));
    prompt->show();
}

// Starts the update the user accepted in a prompt. Applications get a task and a new tile state.
// The client gets a task too and, if its update is forced, the main window gives way to the
// forced-update window until that is done or left.
void MainFrame::slot_rtnwUp(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp)
{
    if (systemUpdatesPrograms())
        return;
    // For type 1, the type a new install also uses, the newest package is enough, so the older
    // entries are dropped: keys 201 and 203 leave 203. For other types the whole chain of versions
    // goes to the engine.
    if (nVerType == 1 && !mapVerAndInfo.isEmpty()) {
        const int key = mapVerAndInfo.lastKey();
        const versionInfo last = mapVerAndInfo.last();
        mapVerAndInfo.clear();
        mapVerAndInfo.insert(key, last);
    }
    taskInfo task;
    task.mapVerAndInfo = mapVerAndInfo;
    task.nAppId = nAppId;
    if (nAppId != 0) {
        task.nTaskType = 2;
        task.strMainExeDir = m_pAppPathList.value(nAppId);
        task.vecStrAllRelExeName = m_mapAppIdExeNms.value(nAppId).toVector();
        startDwnMovie();
        startEngineTask(task, {}, nAppId);
        if (m_pUpCtrlWnd)
            m_pUpCtrlWnd->setItemState(nAppId, 1);
        if (nForceUp == 1)
            setAppItemUpStt(nAppId, 3);
        return;
    }
    task.nTaskType = 1;
    task.strMainExeDir = m_strAppDir + QStringLiteral("/QvTavloClient");
    task.vecStrAllRelExeName = m_mapAppIdExeNms.value(0).toVector();
    startDwnMovie();
    startEngineTask(task, {}, 0);
    if (m_pUpCtrlWnd)
        m_pUpCtrlWnd->setItemState(0, 1);
    // An optional client update runs in the background with the main window still open. What
    // follows is for the forced one.
    if (m_nMainFrmForceUp != 1)
        return;
    // Hiding the dialog ends its exec() in showNewVerWnd, which then clears the pointer and
    // deletes the prompt, so it must not be deleted here.
    if (m_pMainNewVerWnd)
        m_pMainNewVerWnd->hide();
    // Created once and reused, so its signals are connected a single time.
    if (!m_pForceUpWnd) {
        m_pForceUpWnd = new MainForceUpWnd(this);
        m_pForceUpWnd->setCustomInfo(m_strUpdateLogo, m_strCustCmpyNm);
        connect(m_pForceUpWnd, &MainForceUpWnd::sigForceUpExit, this, &MainFrame::slot_forceUpExit);
        connect(m_pForceUpWnd, &MainForceUpWnd::sigRedown, this, &MainFrame::slot_redown);
    }
    m_pForceUpWnd->setVerInfo(mapVerAndInfo, nVerType, nAppId, nForceUp);
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // Centred on the main window, whose position is read before it is hidden. In a 1000 wide
    // window, a 400 wide one starts 300 from the left.
    m_pForceUpWnd->move(topLeft + QPoint((width() - m_pForceUpWnd->width()) / 2,
                                         (height() - m_pForceUpWnd->height()) / 2));
    dropShade();
    hide();
    m_pForceUpWnd->show();
}

// Repeats the client's download from the forced-update window, with the same task as slot_rtnwUp
// builds. That window is already up, so no window is switched here. Requests for other ids are
// ignored.
void MainFrame::slot_redown(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp)
{
    Q_UNUSED(nForceUp)
    if (nAppId != 0)
        return;
    if (nVerType == 1 && !mapVerAndInfo.isEmpty()) {
        const int key = mapVerAndInfo.lastKey();
        const versionInfo last = mapVerAndInfo.last();
        mapVerAndInfo.clear();
        mapVerAndInfo.insert(key, last);
    }
    taskInfo task;
    task.mapVerAndInfo = mapVerAndInfo;
    task.nAppId = 0;
    task.nTaskType = 1;
    task.strMainExeDir = m_strAppDir + QStringLiteral("/QvTavloClient");
    task.vecStrAllRelExeName = m_mapAppIdExeNms.value(0).toVector();
    startDwnMovie();
    startEngineTask(task, {}, 0);
    if (m_pUpCtrlWnd)
        m_pUpCtrlWnd->setItemState(0, 1);
}

// Leaving a forced client update ends the opened applications and then closes the main window. For
// an application's id nothing happens, as the launcher can go on without it.
void MainFrame::slot_forceUpExit(int nAppId)
{
    if (nAppId != 0)
        return;
    CloseAllOpenProcess(1);
    close();
}

// ---- downloads asked by the update manager

void MainFrame::slot_startDwnDecpOne(taskInfo tTskInfo, int nForceUp)
{
    startDwnMovie();
    const int nAppId = tTskInfo.nAppId;
    // The update manager does not have to know the program paths; they are filled in here. For the
    // client and for applications this replaces whatever path the task carried.
    if (nAppId == 0)
        tTskInfo.strMainExeDir = m_strAppDir + QStringLiteral("/QvTavloClient");
    else if (nAppId > 0)
        tTskInfo.strMainExeDir = m_pAppPathList.value(nAppId);
    startEngineTask(tTskInfo, {}, nAppId);
    if (nForceUp == 1)
        setAppItemUpStt(nAppId, 3);
}

// Cancels whatever tasks run for this application, which may be more than one. With their map
// entries gone, late reports of these tasks are dropped by slot_tskState.
void MainFrame::slot_canclDwn(int nAppId)
{
    // The loop walks a copy, because removing entries from the map being iterated would invalidate
    // the iterator.
    const QMap<int, int> tasks = m_mapTaskIdAppId;
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        if (it.value() != nAppId)
            continue;
        m_patchPilot.cancelTask(it.key());
        m_mapTaskIdAppId.remove(it.key());
    }
}

void MainFrame::slot_delOneTask(int nTaskId)
{
    m_patchPilot.delOneTask(nTaskId);
    m_mapTaskIdAppId.remove(nTaskId);
}

// ---- engine reports

void MainFrame::slot_tskState(int nTaskId, taskState tTskStat)
{
    MF_LOG(3, "MainFrame::slot_tskState", "nTaskId:%d tTskStat.nDownProg:%d tTskStat.nProcState:%d", nTaskId,
           tTskStat.nDownProg, tTskStat.nProcState);
    // Tasks that were cancelled or deleted can still have reports under way; they must not change
    // a tile or row any more.
    if (!m_mapTaskIdAppId.contains(nTaskId))
        return;
    const int app = m_mapTaskIdAppId.value(nTaskId);
    if (app < 0)
        return;
    const int p = installProgress(tTskStat);
    // A task that reported its end is done with: released once the report is
    // shown, so that nothing later takes it for a finished download. 12 and
    // 13 report one failed attempt of an install that goes on.
    const bool ended = tTskStat.nProcState != 0 && tTskStat.nProcState != 12 && tTskStat.nProcState != 13;
    // A guard, because the function returns in several places and the release has to follow each
    // of them. The id is looked up again, since handling the report may already have removed the
    // task. State 0 covers both running and reaching 100 percent, so such reports release nothing
    // here.
    const auto release = qScopeGuard([this, nTaskId, ended] {
        if (!ended || !m_mapTaskIdAppId.contains(nTaskId))
            return;
        m_patchPilot.delOneTask(nTaskId);
        m_mapTaskIdAppId.remove(nTaskId);
    });

    // Installs picked up from an earlier run are handled first and return, so they touch neither
    // the update manager's row nor the lists of new applications.
    if (m_mapLstInstAppVer.contains(app)) {
        if (tTskStat.nProcState == 0 && p == 100) {
            setAppItemUpStt(app, 0);
            lstUpSucChgCfgFile(app);
        } else if (tTskStat.nProcState != 0) {
            // A picked-up install that failed leaves the tile failed, not installing.
            setAppItemUpStt(app, 4);
        }
        return;
    }
    // An update of something already installed, the client included. The row in the update manager
    // is refreshed first; a visible forced-update window then takes over the display for the
    // client, and otherwise the tile is adjusted.
    if (!m_lstNewAppInst.contains(app)) {
        if (m_pUpCtrlWnd) {
            MF_LOG(3, "MainFrame::slot_tskState", "m_pUpCtrlWnd->setItemTaskStat");
            m_pUpCtrlWnd->setItemTaskStat(app, tTskStat, p);
        }
        if (app == 0 && m_nMainFrmForceUp == 1 && m_pForceUpWnd && m_pForceUpWnd->isVisible()) {
            m_pForceUpWnd->setTskStat(tTskStat, p);
            return;
        }
        // Reports of a running install leave the tile alone: 40 percent with state 0 changes
        // nothing here, 100 percent sets it to 0, and a nonzero state sets it to 4.
        if (p > 0) {
            if (tTskStat.nProcState == 0 && p == 100)
                setAppItemUpStt(app, 0);
            else if (tTskStat.nProcState != 0)
                setAppItemUpStt(app, 4);
        } else if (tTskStat.nProcState != 0) {
            setAppItemUpStt(app, 4);
        }
        return;
    }
    // A new application.
    if (tTskStat.nProcState == 0 && tTskStat.nDownProg == 100 && tTskStat.nInsVerIdx == 0) {
        // The download is complete and no version is being installed yet. A new application is
        // installed by a second task, built afresh from its tile and given the folders of the
        // finished download.
        taskInfo task;
        QString name;
        getProcNmAndChgVer(app, &task, name);
        int kind = -1;
        const QMap<int, QString> folders = m_patchPilot.getMapVerDecpFleDir(nTaskId, kind);
        // The recorded path names the program file, so its folder is taken. If there is no path or
        // the folder does not exist, module/<name> is created, since the installer needs an
        // existing target.
        QString dir = QFileInfo(m_pAppPathList.value(app)).path();
        if (m_pAppPathList.value(app).isEmpty() || !QDir(dir).exists()) {
            const int exe = name.indexOf(QLatin1String(".exe"));
            const QString base = exe > 0 ? name.left(exe) : name;
            dir = m_strAppDir + QStringLiteral("/module/") + base;
            QDir().mkpath(dir);
        }
        task.nNxtStp = 1;
        task.strMainExeDir = dir + QLatin1Char('/') + name;
        // The install gets its own task id mapped to the same application. The application stays
        // in m_lstNewAppInst, so the reports of the second task come back to this branch.
        startEngineTask(task, folders, app);
    } else if (tTskStat.nProcState == 0) {
        if (p == 100) {
            setAppItemUpStt(app, 0);
            m_lstNewAppInst.removeAll(app);
        }
    } else {
        setAppItemUpStt(app, 4);
        // Removed before the next one starts, so that the failed application no longer counts as
        // occupying a slot.
        m_lstNewAppInst.removeAll(app);
        // Its slot is free: the next waiting application may start.
        slot_startOneNewWait();
    }
}

// Starts the head of the queue. It does not test for a free slot itself, so the caller must know
// there is one. An id whose tile is gone is taken off the queue without starting anything.
void MainFrame::slot_startOneNewWait()
{
    if (m_lstNewAppWait.isEmpty())
        return;
    const int id = m_lstNewAppWait.first();
    if (CAppItemWnd *tile = tileOf(id)) {
        setAppItemUpStt(id, 3);
        taskInfo task;
        setNewAppTskInfo(tile->getAppInfo(), &task);
        startEngineTask(task, {}, id);
        if (!m_lstNewAppInst.contains(id))
            m_lstNewAppInst.append(id);
    }
    m_lstNewAppWait.removeFirst();
}

// The about window says with nGetNew what the click means: 1 opens the client's prompt, 0 opens
// the update manager, and other values do nothing.
void MainFrame::slot_abtClkRgtUp(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo, int nGetNew)
{
    if (nGetNew == 1) {
        MF_LOG(3, "MainFrame::slot_abtClkRgtUp", "about click right up show new version window");
        // Asked for by the user: what was declined before is offered again.
        m_lstDeclinedUpVer.clear();
        int forced = 0;
        showNewVerWnd(vecIncVerInfo, vecFullVerInfo, this, &forced, QString(), 0);
    } else if (nGetNew == 0) {
        MF_LOG(3, "MainFrame::slot_abtClkRgtUp", "about click right up show up ctrl window");
        slot_showUpCtrlWnd();
    }
}

// ---- other main-window operations of the update

bool MainFrame::isProcRunning(const QString &exeName) const
{
    // Compares by full path, so a program of the same name in another folder does not count as
    // running.
    const QString path = exePathOf(exeName);
    return !path.isEmpty() && !proclist::findByExe(path).isEmpty();
}

// Resolves a name in a fixed order: an absolute path is taken as it is, then a known application
// with that file name, then the client itself, and last a file directly in the program folder. The
// result is empty only if the name or the matched path is.
QString MainFrame::exePathOf(const QString &exeName) const
{
    if (exeName.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(exeName))
        return exeName;
    for (const QString &path : m_pAppPathList)
        if (QFileInfo(path).fileName() == exeName)
            return path;
    if (exeName == QLatin1String("QvTavloClient"))
        return QCoreApplication::applicationFilePath();
    return m_strAppDir + QLatin1Char('/') + exeName;
}

// Collects the pids first and ends them afterwards, so the map of started processes is not walked
// while processes are being ended.
void MainFrame::killExe(const QString &exeName)
{
    // Only what this launcher started and what runs that file, each by its pid:
    // the same program may run for another user session or another launcher.
    const QString path = exePathOf(exeName);
    if (path.isEmpty())
        return;
    const QList<qint64> onFile = proclist::findByExe(path);
    QList<qint64> ends;
    for (auto it = m_pStartedProcMapList.cbegin(); it != m_pStartedProcMapList.cend(); ++it) {
        QProcess *process = it->process;
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        // A started process belongs to the file if its application is recorded with that path or
        // if the process list shows its pid on that file. Either match is enough.
        if (m_pAppPathList.value(it.key()) == path || onFile.contains(process->processId()))
            ends << process->processId();
    }
    // An unknown id yields an empty string, which cannot equal path, as that was checked above.
    if (m_pAppPathList.value(1008) == path) {
        // The streaming program also runs when started from its own shortcut;
        // its install was agreed to by the user, and needs every copy ended.
        for (qint64 pid : onFile)
            if (!ends.contains(pid))
                ends << pid;
        if (m_pStreamProc && m_pStreamProc->state() != QProcess::NotRunning
            && !ends.contains(m_pStreamProc->processId()))
            ends << m_pStreamProc->processId();
    }
    for (qint64 pid : qAsConst(ends))
        proclist::endProcess(pid, 5000);
}

// Prepares an application for its install: its prompt is closed, it gets a chance to save, and
// then its process and tab records are removed. If it was not started from here, closing the
// prompt is all that happens.
void MainFrame::clsOneTabBefInstall(int nAppId, int nReserved)
{
    Q_UNUSED(nReserved)
    if (CNewVersionWnd *prompt = m_mapNewVerWnd.value(nAppId)) {
        if (prompt->isVisible() && prompt->appId() == nAppId) {
            prompt->close();
            prompt->deleteLater();
            m_mapNewVerWnd.remove(nAppId);
        }
    }
    if (!m_pStartedProcMapList.contains(nAppId))
        return;
    // A copy, so the record stays usable until the entry is removed from the map at the end.
    const ProcessInfo rec = m_pStartedProcMapList.value(nAppId);
    if (rec.wid > 0) {
        LRESULT r = 0;
        // Waits for the application to save before its process is ended, as unsaved work would be
        // lost otherwise. The timeout keeps a hanging application from blocking the launcher for
        // good; after it the closing goes on regardless.
        if (!SendMessageTimeout(HWND(rec.wid), WM_SAVE_BEFORE_CLOSE, 0, 0, SMTO_NORMAL, UINT(m_nSaveWaitMs), &r))
            MF_LOG(5, "MainFrame::clsOneTabBefInstall", "application %d did not answer the save message", nAppId);
    }
    if (rec.tmpWgt) {
        rec.tmpWgt->hide();
        rec.tmpWgt->deleteLater();
    }
    // Its own process only, by the pid this launcher started: another copy
    // of the program (another session, another launcher) is left alone.
    if (rec.process)
        endProcess(rec.process);
    m_mapPendingOpen.remove(nAppId);
    MF_LOG(3, "MainFrame::clsOneTabBefInstall", "after delete");
    if (CAppItemWnd *tile = tileOf(nAppId))
        tile->SetCheckState(0);
    // With the record gone, the application counts as not started, and a later call returns early
    // instead of using the deleted widget.
    m_pStartedProcMapList.remove(nAppId);
}

void MainFrame::showTabTip(QString text)
{
    QWidget *page = ui->tabWidget->widget(0);
    if (!m_pTipMsg)
        m_pTipMsg = new CTipMsg(text, 0, page, 3000, false);
    else
        m_pTipMsg->SetTipText(text);
    // The size has to fit the new text before the centre is computed from it.
    m_pTipMsg->adjustSize();
    m_pTipMsg->move((page->width() - m_pTipMsg->width()) / 2, (page->height() - m_pTipMsg->height()) / 2);
    m_pTipMsg->ShowTip();
}

void MainFrame::showBkShadAndChgPos()
{
    if (!m_pBkShadowWnd)
        return;
    m_pBkShadowWnd->show();
    // The shadow reaches 10 pixels past the window on each side: an 800 x 600 window at (100, 100)
    // gets an 820 x 620 shadow at (90, 90).
    m_pBkShadowWnd->setGeometry(geometry().adjusted(-10, -10, 10, 10));
    MF_LOG(2, "MainFrame::showBkShadAndChgPos", "m_pBkShadowWnd->show()");
    m_pBkShadowWnd->stackUnderOwner();
}

// Docks the update manager at the right edge below the tab bar. The caller must have checked that
// m_pUpCtrlWnd exists.
void MainFrame::placeUpCtrlWnd()
{
    // Along the main window's own edges: a frame a window manager draws round
    // it all the same (a title bar) is not the main window's. Its bottom is
    // the main window's: the margin below the card, there for the shadow,
    // would reach past it.
    const QRect g = geometry();
    const int top = ui->titleFrame->height() + ui->tabWidget->tabBar()->height();
    // For a 1000 x 700 window at (100, 50) with top 90, the size is 400 x 618 and the position
    // (708, 132). The bottom is then 750, the same as the main window's, while the right edge at
    // 1108 reaches 8 pixels beyond it.
    m_pUpCtrlWnd->resize(400, g.height() - top + 8);
    m_pUpCtrlWnd->move(g.x() + g.width() - 392, g.y() + top - 8);
}

void MainFrame::slot_showUpCtrlWnd()
{
    MF_LOG(3, "MainFrame::slot_showUpCtrlWnd", "slot_showUpCtrlWnd in");
    if (!m_pUpCtrlWnd)
        return;
    // Placed anew at each opening, because the main window may have been moved or resized since.
    placeUpCtrlWnd();
    m_pUpCtrlWnd->show();
    m_pUpCtrlWnd->raise();
    MF_LOG(3, "MainFrame::slot_showUpCtrlWnd", "m_pUpCtrlWnd->show()");
}

// Nothing is left to update: this undoes startDwnMovie and hides the red mark that slot_getVer
// shows when it finds new versions.
void MainFrame::slot_noneUp()
{
    stopDwnMovie();
    ui->ntRedLbl->hide();
}
