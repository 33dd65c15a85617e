// MainFrame: what follows a finished download: asking, closing what the
// install replaces, full installers and their watch, install-only tasks of the
// engine, the launcher's own update through Handover, recording finished
// downloads before the launcher quits and picking them up at the next start.

#include "mainframe.h"

#include "appitemwnd.h"
#include "befinstipwnd.h"
#include "desktopwindows.h"
#include "globalparam.h"
#include "mainforceupwnd.h"
#include "modaltipwnd.h"
#include "newversionwnd.h"
#include "proclist.h"
#include "shelllog.h"
#include "tavlovistrea.h"
#include "ui_mainframe.h"
#include "upctrlwnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTabBar>
#include <QTextStream>
#include <QTimer>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace {

const char kLauncherExe[] = "QvTavloClient";
const char kEngineLib[] = "libPatchPilot.so";
const char kHandoverSet[] = "HandoverSet";
const char kHandoverExe[] = "Handover";
// Working folder inside the program folder: slot_RepInstMainFrm fills it with the engine library
// and the content of HandoverSet, then starts Handover from there.
const char kTmpUp[] = "MainFrameTmpUp";

// Whether path lies inside the folder base (after resolving links).
bool isInside(const QString &path, const QString &base)
{
    // canonicalFilePath() is empty for a path that does not exist, so a missing file is never
    // inside. The added slash keeps "/a/down2/x" from passing as a child of "/a/down", and the
    // base folder itself does not count as inside.
    const QString p = QFileInfo(path).canonicalFilePath();
    const QString b = QFileInfo(base).canonicalFilePath();
    return !p.isEmpty() && !b.isEmpty() && p.startsWith(b + QLatin1Char('/'));
}

// What identifies a program file's content on disk: "" when it is absent.
QString programStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // Size and modification time alone could miss a rewrite that restores the old time. The inode
    // changes when another file is moved into place, and the change time moves on with any write.
    return QStringLiteral("%1:%2:%3.%4:%5.%6")
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec);
}

// Name of the timer property that carries the program's stamp from before the install to
// slot_instNewAppTmout.
const char kProgramBefore[] = "programBefore";

QString verIntToStr(int ver)
{
    // Two decimal digits make one part, counted from the right: 10203 is padded to "010203" and
    // gives "1.2.3", 100 becomes "0100" and gives "1.0". Without the padding an odd number of
    // digits would be split at the wrong places.
    QStringList parts;
    QString digits = QString::number(ver);
    if (digits.size() % 2)
        digits.prepend(QLatin1Char('0'));
    for (int i = 0; i < digits.size(); i += 2)
        parts << QString::number(digits.mid(i, 2).toInt());
    return parts.join(QLatin1Char('.'));
}

} // namespace

bool MainFrame::startInstaller(const QString &path)
{
    // Only an installer the engine downloaded is run.
    const QFileInfo file(path);
    if (!file.isFile() || !file.fileName().endsWith(QLatin1String(".run"))
        || !isInside(path, PatchPilot::downloadBaseDir())) {
        MF_LOG(5, "MainFrame::startInstaller", "not a downloaded installer: %s", local(path).constData());
        return false;
    }
    // A downloaded file need not be executable, and startDetached needs it to be. This replaces
    // all permissions, so group and others lose theirs.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The installer runs on when the launcher closes. True means only that it started, not that it
    // installed anything, which is why applications are watched by a timer afterwards.
    return QProcess::startDetached(path, QStringList());
}

// The launcher's full installer (the task's one file) replaces the running
// launcher: it closes once the installer runs.
void MainFrame::runLauncherInstaller(const QMap<int, QString> &files, const char *func)
{
    // With no file or more than one the path stays empty, which startInstaller refuses, so the
    // launcher keeps running instead of closing with no installer behind it.
    const QString installer = files.size() == 1 ? files.first() : QString();
    if (startInstaller(installer))
        CloseWndFunc();
    else
        MF_LOG(5, func, "start mainframe full install fail, dir:%s", local(installer).constData());
}

// A launcher patch goes through the replace-and-install program, which saves the unfinished task.
void MainFrame::replaceLauncher(const QMap<int, QString> &files)
{
    taskInfo task;
    task.strMainExeDir = m_strAppDir + QLatin1Char('/') + QLatin1String(kLauncherExe);
    task.nTaskType = 1;
    task.nAppId = 0;
    // Program names belonging to the launcher, handed to Handover in its "subexeNms:" argument. An
    // id without an entry gives an empty list.
    task.vecStrAllRelExeName = m_mapAppIdExeNms.value(0).toVector();
    // The final 1 has the applications' finished downloads written to disk before Handover starts.
    slot_RepInstMainFrm(task, files, 1);
}

QWidget *MainFrame::topWindow()
{
    // Parent for the install boxes. BefInsTipWnd is window modal, so it blocks exactly this
    // window.
    return window();
}

// ---- a download finished

void MainFrame::slot_oneDwnSuc(int nAppId, QString strAppNm, QString strVer, int nIfForceUp)
{
    // A copy, since entries are removed from the member inside the loop, and the boxes below run
    // event loops in which other slots may change it too.
    const QMap<int, int> tasks = m_mapTaskIdAppId;
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        if (it.value() != nAppId)
            continue;
        // Only the task whose download is complete: an earlier one of the
        // same application (failed, or superseded) has no files to install.
        taskState state;
        m_patchPilot.getTaskState(it.key(), state);
        if (state.nProcState != 0 || state.nDownProg != 100)
            continue;
        // Set by the engine: 1 stands for a full installer, and the launcher's branches below
        // treat other values as a patch.
        int kind = -1;
        const QMap<int, QString> files = m_patchPilot.getMapVerDecpFleDir(it.key(), kind);
        // subInstRgtNw later asks this window for the files through getItemInstInfo, so they have
        // to be stored before slot_instRgtNw is called below.
        if (m_pUpCtrlWnd)
            m_pUpCtrlWnd->setItemVerDecpDir(nAppId, files, kind);
        // The files were fetched first, because the engine's task is gone after this.
        m_patchPilot.delOneTask(it.key());
        m_mapTaskIdAppId.remove(it.key());
        if (nAppId > 0) {
            slot_instRgtNw(nAppId, strAppNm, strVer, nIfForceUp);
            continue;
        }
        if (nAppId != 0)
            continue;
        // A forced update whose progress window is still showing installs without asking. If the
        // window was hidden in the meantime, the box below asks as usual.
        if (m_nMainFrmForceUp == 1 && m_pForceUpWnd && m_pForceUpWnd->isVisible()) {
            m_pForceUpWnd->hide();
            if (kind == 1)
                runLauncherInstaller(files, "MainFrame::slot_oneDwnSuc");
            else
                replaceLauncher(files);
            continue;
        }
        auto *box = new BefInsTipWnd(0, nIfForceUp, strAppNm, strVer, tr("客户端"), topWindow());
        if (m_pMainNewVerWnd)
            m_pMainNewVerWnd->close();
        // The box has WA_DeleteOnClose, so exec() has already deleted it when it returns and only
        // the result may be used.
        if (box->exec() != QDialog::Accepted)
            continue;
        // The box just asked: no second question before the install.
        if (kind == 1)
            runLauncherInstaller(files, "MainFrame::slot_oneDwnSuc");
        else
            replaceLauncher(files);
    }
}

void MainFrame::slot_instRgtNw(int nAppId, QString strAppNm, QString strVer, int nIfForceUp)
{
    // This id is judged by whether its process runs, not by m_pStartedProcMapList as the others
    // are. Without a tile nothing is installed; without a process name it counts as not running
    // and is installed without a question.
    if (nAppId == 1008) {
        CAppItemWnd *tile = tileOf(1008);
        if (!tile)
            return;
        const QString name = tile->getAppInfo().mainProcessName;
        // With no path on record the bare process name is used for the search and for killExe.
        const QString path = m_pAppPathList.value(1008, name);
        if (name.isEmpty() || !isProcRunning(path)) {
            subInstRgtNw(1008);
            return;
        }
        auto *box = new BefInsTipWnd(1008, nIfForceUp, strAppNm, strVer, tr("应用"), topWindow());
        if (box->exec() != QDialog::Accepted)
            return;
        killExe(path);
        subInstRgtNw(1008);
        return;
    }
    // No question here, because subInstRgtNw puts its own for the launcher.
    if (nAppId == 0) {
        subInstRgtNw(0);
        return;
    }
    // An application the launcher has not started has nothing to close, so it needs no consent.
    if (!m_pStartedProcMapList.contains(nAppId)) {
        subInstRgtNw(nAppId);
        return;
    }
    auto *box = new BefInsTipWnd(nAppId, nIfForceUp, strAppNm, strVer, tr("应用"), topWindow());
    if (box->exec() != QDialog::Accepted)
        return;
    QTabBar *bar = ui->tabWidget->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        const int id = bar->tabData(i).toInt();
        // A tab without data yields 0, which the test for a positive id leaves out. The loop ends
        // after the removal because the following tabs move down by one index.
        if (id > 0 && id == nAppId) {
            ui->tabWidget->removeTab(i);
            break;
        }
    }
    clsOneTabBefInstall(nAppId, -1);
    subInstRgtNw(nAppId);
}

void MainFrame::subInstRgtNw(int nAppId)
{
    if (!m_pUpCtrlWnd)
        return;
    taskInfo task;
    QMap<int, QString> files;
    const int kind = m_pUpCtrlWnd->getItemInstInfo(nAppId, task, files);
    if (nAppId == 0) {
        auto *ask = new CModalTipWnd(tr("安装过程将关闭客户端，\n请确保做好数据保存"), 1, 0,
                                     QStringLiteral("changCorpWnd"), this, tr("立即安装"), tr("稍后安装"));
        // Its shadow sets it off the white page: a grey line round the card
        // where nothing composites the window.
        DesktopWindows::setEdge(ask, QColor(0xCF, 0xD4, 0xE5));
        // 0 is the answer to put the install off. The files stay with the update window and
        // nothing is started.
        if (ask->exec() == 0) {
            m_pUpCtrlWnd->setItemState(0, 3);
            return;
        }
        if (kind != 0)
            runLauncherInstaller(files, "MainFrame::subInstRgtNw");
        else
            replaceLauncher(files);
        return;
    }
    if (kind == 1 && !files.isEmpty()) {
        // Has to come before the installer starts: a quick one could replace the program before
        // the watch is set up, and the watch would then take the new file for the old and wait in
        // vain.
        keepProgramBefore(nAppId);
        if (QFileInfo(files.first()).isFile() && startInstaller(files.first())) {
            // Releases the download task and starts the watch that notices when the installer has
            // written the program.
            slot_fullStartInstall(nAppId, verIntToStr(files.firstKey()));
            setAppItemUpStt(nAppId, 3);
        } else {
            startFullInstall(nAppId, files.first());
        }
        return;
    }
    setAppItemUpStt(nAppId, 3);
    // A patch goes to the engine as an install-only task: the files are already here, and the
    // program's known path is the target.
    task.nNxtStp = 1;
    task.strMainExeDir = m_pAppPathList.value(nAppId);
    startEngineTask(task, files, nAppId);
}

void MainFrame::startFullInstall(int nAppId, QString strPath)
{
    MF_LOG(3, "MainFrame::startFullInstall", "startFullInstall");
    if (startInstaller(strPath))
        return;
    if (m_pUpCtrlWnd) {
        MF_LOG(3, "MainFrame::startFullInstall", "m_pUpCtrlWnd->setItemTaskStat");
        // The failure appears in two places: the update item gets process state 9 with a message
        // naming the installer, so the user can start it by hand, and the tile gets install state
        // 4.
        taskState state;
        state.nProcState = 9;
        state.strMsg = tr("启动安装进程失败，进程路径:%1，可路径下找到程序安装").arg(strPath);
        m_pUpCtrlWnd->setItemTaskStat(nAppId, state, 0);
    }
    setAppItemUpStt(nAppId, 4);
}

void MainFrame::keepProgramBefore(int nAppId)
{
    // The launcher has no watch after its install, so no stamp is kept for it.
    if (nAppId <= 0)
        return;
    // An application with no recorded path is watched through the program folder itself, whose
    // stamp changes when entries are added to it. slot_fullStartInstall and slot_instNewAppTmout
    // make the same choice; if one differed, stamps of two different paths would be compared.
    const QString path = m_pAppPathList.contains(nAppId) ? m_pAppPathList.value(nAppId) : m_strAppDir;
    m_mapProgramBefore.insert(nAppId, programStamp(path));
}

void MainFrame::slot_fullStartInstall(int nAppId, QString strVer)
{
    Q_UNUSED(strVer)
    // The download task is done with: release it, so that its stall watch
    // does not report the finished download as failed.
    const QMap<int, int> tasks = m_mapTaskIdAppId;
    // The loop runs over a copy because it removes entries from the member.
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        if (it.value() != nAppId)
            continue;
        m_patchPilot.delOneTask(it.key());
        m_mapTaskIdAppId.remove(it.key());
    }
    if (nAppId != 0) {
        // At most one watch per application: a second install replaces the first one's timer,
        // which would otherwise go on counting against the same id.
        if (QTimer *old = m_mapNewAppIdTimer.take(nAppId)) {
            old->stop();
            old->deleteLater();
        }
        // The timer has no parent. The map holds it until the watch ends or is replaced, and both
        // ways release it with deleteLater.
        auto *timer = new QTimer;
        // The installer is done once it has written the program file, which
        // may well exist already (an update): its state before the task is
        // the reference, as the installer may have written it by now.
        const QString path = m_pAppPathList.contains(nAppId) ? m_pAppPathList.value(nAppId) : m_strAppDir;
        // take() uses a stamp once, so a later install cannot be compared with an outdated one.
        // Where keepProgramBefore was not called, the present state is the reference.
        timer->setProperty(kProgramBefore, m_mapProgramBefore.contains(nAppId) ? m_mapProgramBefore.take(nAppId)
                                                                               : programStamp(path));
        m_mapNewAppIdAndNum.insert(nAppId, 0);
        connect(timer, &QTimer::timeout, this, &MainFrame::slot_instNewAppTmout);
        timer->start(m_nInstCheckMs);
        m_mapNewAppIdTimer.insert(nAppId, timer);
        return;
    }
    // For the launcher itself there is no watch, as its timer would end with the process. The
    // window disappears first, then the applications are closed, the library is shut down and the
    // launcher quits.
    dropShade();
    hide();
    CloseAllOpenProcess(0);
    TavloVistrea::getInstance()->FiniLib();
    quitLauncher();
}

void MainFrame::slot_instNewAppTmout()
{
    auto *timer = qobject_cast<QTimer *>(sender());
    // A timer that is no longer in the map gives -1, so a check of a finished watch does nothing.
    const int id = m_mapNewAppIdTimer.key(timer, -1);
    if (id < 0)
        return;
    const int n = m_mapNewAppIdAndNum.value(id) + 1;
    m_mapNewAppIdAndNum.insert(id, n);
    MF_LOG(3, "MainFrame::slot_instNewAppTmout", "nId:%d m_mapNewAppIdAndNum[nId]:%d", id, n);
    CAppItemWnd *tile = tileOf(id);
    const QString path = m_pAppPathList.contains(id) ? m_pAppPathList.value(id) : m_strAppDir;
    // Called from within this timer's own timeout signal, so the timer may not be deleted on the
    // spot. Removing it from the map ends the watch.
    auto forget = [this, id, timer] {
        timer->stop();
        timer->deleteLater();
        m_mapNewAppIdTimer.remove(id);
    };
    const QString stamp = programStamp(path);
    // A first install goes from an empty stamp to any stamp, an update from one stamp to a
    // different one. A file that is absent at the moment, perhaps between removal and rewriting,
    // does not count as done.
    const bool written = !stamp.isEmpty() && stamp != timer->property(kProgramBefore).toString();
    if (tile && written && !tile->getAppInfo().mainProcessName.isEmpty()) {
        m_lstNewAppInst.removeAll(id);
        setAppItemUpStt(id, 0);
        const QString ver = tile->getAppInfo().ver;
        // Events run while the version file waits for its lock: this check must not come again.
        forget();
        // Done after the watch is forgotten but before the next waiting install is started, so the
        // version on file belongs to the finished one.
        chgVerXmlFile(id, ver);
        if (m_pUpCtrlWnd) {
            taskState done;
            done.nDownProg = 100;
            done.nProcState = 0;
            m_pUpCtrlWnd->setItemTaskStat(id, done, 100);
        }
        slot_startOneNewWait();
        return;
    }
    // Checks 1 to 30 may fail without consequence; the 31st marks the install as failed. Success
    // is tested first, so a program written just before that check still counts. The queue moves
    // on in both cases, or one stuck installer would hold up all that wait behind it.
    if (n > 30) {
        m_lstNewAppInst.removeAll(id);
        setAppItemUpStt(id, 4);
        forget();
        slot_startOneNewWait();
    }
}

void MainFrame::slot_tskDwnSucToIns(int nAppId, int nIfNew, int nMustBefAft)
{
    Q_UNUSED(nMustBefAft)
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem)) {
        // Ids of 0 and below are passed over, so the launcher never gets an install state here.
        if (!tile || tile->getAppInfo().appId <= 0 || tile->getAppInfo().appId != nAppId)
            continue;
        tile->SetInstallState(3);
        if (nIfNew != 1 && m_pUpCtrlWnd)
            m_pUpCtrlWnd->setItemState(nAppId, 4);
    }
}

void MainFrame::slot_appClkRetryUp(AppInfo tApInf, int nNew)
{
    // A new application has no earlier files to reuse: its task is built afresh and handed over
    // without files.
    if (nNew == 1 || m_lstNewApp.contains(tApInf.appId)) {
        taskInfo task;
        setNewAppTskInfo(tApInf, &task);
        startEngineTask(task, {}, tApInf.appId);
        // The list holds an id once, however often the user retries.
        if (!m_lstNewAppInst.contains(tApInf.appId))
            m_lstNewAppInst.append(tApInf.appId);
        return;
    }
    if (!m_pUpCtrlWnd)
        return;
    taskInfo task;
    QMap<int, QString> files;
    // A retried update installs again from the files the update window kept.
    m_pUpCtrlWnd->getItemInstInfo(tApInf.appId, task, files);
    setAppItemUpStt(tApInf.appId, 3);
    if (tApInf.appId > 0) {
        task.nNxtStp = 1;
        // Without a recorded path the one that came with the task stays, rather than being
        // overwritten with an empty string.
        if (m_pAppPathList.contains(tApInf.appId))
            task.strMainExeDir = m_pAppPathList.value(tApInf.appId);
        startEngineTask(task, files, tApInf.appId);
    }
}

// ---- the launcher's own update

void MainFrame::slot_RepInstMainFrm(taskInfo tTskInfo, QMap<int, QString> mapVerDcpFleDir, int nIfSave)
{
    // Handover could not replace what the system's package manager owns.
    if (systemUpdatesPrograms()) {
        MF_LOG(4, "MainFrame::slot_RepInstMainFrm", "program folder updated by the system's package manager");
        return;
    }
    QStringList args;
    args << QStringLiteral("mainexe:") + tTskInfo.strMainExeDir;
    // The names travel in one argument, joined by question marks: "a" and "b" give
    // "subexeNms:a?b".
    args << QStringLiteral("subexeNms:") + QStringList(tTskInfo.vecStrAllRelExeName.toList()).join(QLatin1Char('?'));
    args << QStringLiteral("allVerNums:") + QString::number(mapVerDcpFleDir.size());
    MF_LOG(3, "MainFrame::slot_RepInstMainFrm", "tTskInfo.nTaskType:%d", tTskInfo.nTaskType);
    args << QStringLiteral("uptsktype:") + QString::number(tTskInfo.nTaskType);
    args << QStringLiteral("appid:") + QString::number(tTskInfo.nAppId);
    // One argument per version, in ascending order because QMap sorts its keys, for example
    // "version:10203decpDir:/x". The count in "allVerNums:" matches them.
    for (auto it = mapVerDcpFleDir.cbegin(); it != mapVerDcpFleDir.cend(); ++it)
        args << QStringLiteral("version:%1decpDir:%2").arg(it.key()).arg(it.value());

    // Handover and its engine library run from copies in this folder, so the originals in the
    // program folder are not the files in use while they are replaced.
    const QString tmp = m_strAppDir + QLatin1Char('/') + QLatin1String(kTmpUp);
    if (QFileInfo::exists(tmp)) {
        // Remains of an earlier run have to go: QFile::copy does not overwrite, so an old library
        // left here would make the copy below fail and end the update.
        const bool ok = CGlobalParam::deleDir(tmp);
        MF_LOG(3, "MainFrame::slot_RepInstMainFrm", "deleDir strTmpDir%s bSuc:%d", local(tmp).constData(), int(ok));
        if (ok) {
            // A pause without freezing the window.
            QEventLoop pause;
            QTimer::singleShot(m_nTmpUpPauseMs, &pause, &QEventLoop::quit);
            // Timers and network go on, but clicks and keys wait, so the user cannot start a
            // second install during the pause.
            pause.exec(QEventLoop::ExcludeUserInputEvents);
            if (!QDir().mkpath(tmp))
                MF_LOG(5, "MainFrame::slot_RepInstMainFrm", "mkpath:%s after deleDir it fail", local(tmp).constData());
        } else {
            MF_LOG(5, "MainFrame::slot_RepInstMainFrm", "deleDir %s fail", local(tmp).constData());
        }
    } else {
        QDir().mkpath(tmp);
    }
    // The one check for all the ways above, whether the folder was created, recreated or could not
    // be deleted.
    if (!QDir(tmp).exists()) {
        MF_LOG(5, "MainFrame::slot_RepInstMainFrm", "mkpath %s fail", local(tmp).constData());
        return;
    }
    const QString lib = m_strAppDir + QLatin1Char('/') + QLatin1String(kEngineLib);
    if (!QFileInfo::exists(lib))
        MF_LOG(5, "MainFrame::slot_RepInstMainFrm", "PatchPilot.dll isn't exist");
    if (!QFileInfo::exists(lib) || !QFile::copy(lib, tmp + QLatin1Char('/') + QLatin1String(kEngineLib))) {
        MF_LOG(5, "MainFrame::slot_RepInstMainFrm", "copy PatchPilot.dll to %s fail", local(tmp).constData());
        return;
    }
    const bool copied =
        CGlobalParam::copyFileInDir(m_strAppDir + QLatin1Char('/') + QLatin1String(kHandoverSet), tmp);
    MF_LOG(3, "MainFrame::slot_RepInstMainFrm", "copyFileInDir bSuc:%d", int(copied));
    if (!copied)
        return;
    // Saved only once the copies are in place, and before Handover starts. The 0 leaves out the
    // launcher's own download, which is being installed now. A pickup at start passes nIfSave 0
    // and leaves the records on disk untouched.
    if (nIfSave == 1)
        saveAllDwnSucToFle(0);
    const QString exe = tmp + QLatin1Char('/') + QLatin1String(kHandoverExe);
    // Adds the right to execute and keeps the other permissions, as the copy may have lost it.
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    const bool started = proclist::startDetachedAlone(exe, args, tmp);
    MF_LOG(3, "MainFrame::slot_RepInstMainFrm", "startDetached strTmpUpExeDir:%s", local(exe).constData());
    if (!started)
        MF_LOG(5, "MainFrame::slot_RepInstMainFrm", "Handover did not start: %s", local(exe).constData());
}

void MainFrame::saveAllDwnSucToFle(int nIfSaveMain)
{
    if (!m_pUpCtrlWnd)
        return;
    if (nIfSaveMain == 1)
        m_pUpCtrlWnd->saveItemDwnSucToFle(0, m_strAppDir + QLatin1Char('/') + QLatin1String(kLauncherExe));
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem)) {
        if (!tile)
            continue;
        const AppInfo app = tile->getAppInfo();
        // Only applications with a known program path are recorded, because the pickup ignores
        // entries without one.
        if (ifAppSupportPc(app.supportClientType) && app.appId > 0 && m_pAppPathList.contains(app.appId))
            m_pUpCtrlWnd->saveItemDwnSucToFle(app.appId, m_pAppPathList.value(app.appId));
    }
}

// ---- picking up saved downloads

int MainFrame::CheckIfNeedToInsatll(int nType)
{
    // Type 1 looks at the launcher's saved download, type 2 at those of the applications; any
    // other type leaves the name empty and returns 0. In the file each main_exe_path element names
    // a program and holds one update_ver_info element per version. The result 1 tells the caller
    // that an install was begun, 0 that it can carry on.
    MF_LOG(3, "MainFrame::CheckIfNeedToInsatll", "nTskType:%d", nType);
    const QString dir = m_strAppDir + QStringLiteral("/dependConfig");
    if (m_strAppDir.isEmpty() || !QDir(dir).exists())
        return 0;
    QString name;
    if (nType == 1) {
        name = dir + QStringLiteral("/MainFrameLstVerInfo.xml");
    } else if (nType == 2) {
        name = dir + QStringLiteral("/SubAppLstVerInfo.xml");
        m_mapLstInstAppVer.clear();
    }
    MF_LOG(3, "MainFrame::CheckIfNeedToInsatll", "strLstDwnFile:%s", local(name).constData());
    QFile file(name);
    if (name.isEmpty() || !file.exists()) {
        MF_LOG(3, "MainFrame::CheckIfNeedToInsatll", "fLstDwn didn't exists");
        return 0;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        MF_LOG(5, "MainFrame::CheckIfNeedToInsatll", "fLstDwn.open fail!");
        return 0;
    }
    const QString base = PatchPilot::downloadBaseDir();
    taskInfo t;
    QMap<int, QString> m;
    int k = 0;
    bool started = false;
    QXmlStreamReader xml(&file);
    auto logError = [&xml] {
        if (xml.hasError())
            MF_LOG(3, "MainFrame::CheckIfNeedToInsatll", "Last Down File parse Error:%s Row num:%d Col num:%d byte diff:%d",
                   local(xml.errorString()).constData(), int(xml.lineNumber()), int(xml.columnNumber()),
                   int(xml.characterOffset()));
    };
    // The outer loop finds the programs, the inner one reads a program's versions up to its end
    // tag. A parse error makes atEnd() true, so both loops end after logging it.
    while (!xml.atEnd()) {
        xml.readNext();
        logError();
        if (xml.isEndElement() && xml.name() == QLatin1String("next_update"))
            break;
        if (!xml.isStartElement() || xml.name() != QLatin1String("main_exe_path"))
            continue;
        // Cleared for each program, so that versions of one are not installed into the next. After
        // the loop they hold the last program read, which is the one type 1 uses.
        t = taskInfo();
        m.clear();
        const QXmlStreamAttributes a = xml.attributes();
        if (a.hasAttribute(QLatin1String("path")))
            t.strMainExeDir = a.value(QLatin1String("path")).toString();
        if (a.hasAttribute(QLatin1String("task_type")))
            t.nTaskType = a.value(QLatin1String("task_type")).toInt();
        if (a.hasAttribute(QLatin1String("app_id")))
            t.nAppId = a.value(QLatin1String("app_id")).toInt();
        while (!xml.atEnd()) {
            xml.readNext();
            logError();
            if (xml.isEndElement() && xml.name() == QLatin1String("main_exe_path"))
                break;
            if (!xml.isStartElement() || xml.name() != QLatin1String("update_ver_info"))
                continue;
            const QXmlStreamAttributes v = xml.attributes();
            // A missing or unreadable number becomes 0 and is dropped by the test below.
            const int ver = v.value(QLatin1String("verintvalue")).toInt();
            const QString path = v.value(QLatin1String("verpath")).toString();
            // Only what the engine downloaded for this user is ever used.
            if (ver >= 1 && v.hasAttribute(QLatin1String("verpath"))) {
                // This also drops downloads deleted since they were saved, because a path that no
                // longer exists is never inside.
                if (isInside(path, base))
                    m.insert(ver, path);
                else
                    MF_LOG(5, "MainFrame::CheckIfNeedToInsatll", "saved path outside the downloads: %s",
                           local(path).constData());
            }
            if (v.hasAttribute(QLatin1String("vertype")))
                k = v.value(QLatin1String("vertype")).toInt();
        }
        // Only patches are picked up for applications, and only if the highest saved version, the
        // map's last key, is still news to the application. An outdated record starts nothing.
        if (nType == 2 && !t.strMainExeDir.isEmpty() && !m.isEmpty() && k == 0
            && ifAppHasNewVer(t.nAppId, m.lastKey()) == 1) {
            t.nTaskType = 2;
            t.nNxtStp = 1;
            const int ver = m.lastKey();
            startEngineTask(t, m, t.nAppId);
            // Remembers which version was picked up for each application. The map is emptied at
            // the start of every type 2 run.
            m_mapLstInstAppVer.insert(t.nAppId, ver);
            setAppItemUpStt(t.nAppId, 3);
            started = true;
        }
    }
    if (nType == 2)
        return started ? 1 : 0;

    if (nType == 1 && !t.strMainExeDir.isEmpty() && !m.isEmpty()) {
        if (k == 1) {
            // A saved installer is used only while it is newer than the running launcher.
            // Otherwise the record has served its purpose and is removed below, so the next start
            // does not look at it again. If the installer fails to start, the record stays for
            // another attempt.
            if (CGlobalParam::compareVer(m.firstKey(), m_strCurMainFrmVer) == 1) {
                const bool ok = startInstaller(m.first());
                file.close();
                // An installer that cannot start leaves the launcher to run.
                if (!ok) {
                    MF_LOG(5, "MainFrame::CheckIfNeedToInsatll", "start mainframe full install fail, dir:%s",
                           local(m.first()).constData());
                    return 0;
                }
                return 1;
            }
            file.close();
            QFile::remove(name);
        } else if (k == 0) {
            if (CGlobalParam::compareVer(m.lastKey(), m_strCurMainFrmVer) == 1) {
                MF_LOG(3, "MainFrame::CheckIfNeedToInsatll", "0 == nVerType slot_RepInstMainFrm");
                file.close();
                // The target is set from the launcher's present folder instead of the saved path,
                // and only the version folders come from the record. The program list falls back
                // to the launcher's own name if none is known yet.
                t.strMainExeDir = m_strAppDir + QLatin1Char('/') + QLatin1String(kLauncherExe);
                t.nTaskType = 1;
                t.nAppId = 0;
                t.vecStrAllRelExeName = m_mapAppIdExeNms.value(0, {QLatin1String(kLauncherExe)}).toVector();
                slot_RepInstMainFrm(t, m, 0);
                return 1;
            }
            file.close();
            QFile::remove(name);
        }
    }
    return 0;
}

void MainFrame::lstUpSucChgCfgFile(int nAppId)
{
    const QString dir = m_strAppDir + QStringLiteral("/dependConfig");
    if (!QDir(dir).exists())
        return;
    const QString path = dir + QStringLiteral("/SubAppLstVerInfo.xml");
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        MF_LOG(5, "MainFrame::lstUpSucChgCfgFile", "fail open SubAppLstVerInfo.xml:%s to read", local(path).constData());
        return;
    }
    QDomDocument doc;
    if (!doc.setContent(&in)) {
        MF_LOG(5, "MainFrame::lstUpSucChgCfgFile", "fail setContent SubAppLstVerInfo.xml:%s to read",
               local(path).constData());
        return;
    }
    in.close();
    QDomElement root = doc.documentElement();
    // Takes the application's entry out of the record, so that CheckIfNeedToInsatll does not find
    // it at the next start.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        bool ok = false;
        int id = e.attribute(QStringLiteral("app_id")).toInt(&ok);
        // toInt() gives 0 for a missing or bad id, which would match the launcher's id; -1 keeps
        // such an entry apart.
        if (!ok)
            id = -1;
        if (e.tagName() == QLatin1String("main_exe_path") && id == nAppId) {
            // The loop has to end here, since a removed element has no next sibling to continue
            // from.
            root.removeChild(e);
            break;
        }
    }
    // Whole or not at all.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        MF_LOG(5, "MainFrame::lstUpSucChgCfgFile", "fail write open SubAppLstVerInfo.xml:%s to read",
               local(path).constData());
        return;
    }
    QTextStream stream(&out);
    // The codec has to be set before saving, because EncodingFromTextStream takes the encoding
    // from the stream.
    stream.setCodec("utf-8");
    doc.save(stream, 4, QDomNode::EncodingFromTextStream);
    // QTextStream buffers its output. Without the flush, commit() could put an incomplete file in
    // place of the old one.
    stream.flush();
    if (!out.commit())
        MF_LOG(5, "MainFrame::lstUpSucChgCfgFile", "fail write open SubAppLstVerInfo.xml:%s to read",
               local(path).constData());
}
