/*
 * Runs update tasks under rising ids and passes on their reports, while a timer per downloading
 * task watches for standstill. startTask checks the request, creates and wires an UpdateTask and
 * queues its run; reports then come through slot_relayTskStt, which records the progress that
 * slot_tmout compares at each tick. releaseTimer ends only the watch, releaseTask ends the task as
 * well, and both may be called again for the same id. The maps are shared without a lock, so this
 * has to stay on one thread.
 */
#include "patchpilot.h"

#include "installjournal.h"
#include "pilotlog.h"
#include "updatetask.h"
#include "writablepaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const char kTxtBadPath[] = "更新程序的主exe路径错误";
const char kTxtNoVersion[] = "版本数量错误，无新版本";
const char kTxtSystemPackage[] = "客户端由系统的软件包管理器更新";

// The name tests matter because an absolute path can still name a folder: /opt/a/ has an empty
// file name and /opt/a/.. ends in "..", and both are refused.
bool isProgramPath(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return QDir::isAbsolutePath(path) && !name.isEmpty() && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

PatchPilot::PatchPilot()
{
    registerUpdateRecordTypes();
    setObjectName(QStringLiteral("PatchPilot"));
    // Test-only: a short stall period.
    bool ok = false;
    const int stallMs = qEnvironmentVariableIntValue("PATCHPILOT_TEST_STALL_MS", &ok);
    if (ok && stallMs > 0)
        m_nStallMs = stallMs;
}

PatchPilot::~PatchPilot()
{
    // No event loop may follow (the program ends): delete the tasks now.
    for (UpdateTask *task : qAsConst(m_mapTask))
        delete task;
    // Cleared before delAllTask, which would otherwise call into the tasks just deleted; it then
    // finds only the timers left to release.
    m_mapTask.clear();
    delAllTask();
}

int PatchPilot::finishInterruptedInstall(const QString &strProgramDir)
{
    const int settled = CInstallJournal::recoverAll(strProgramDir);
    PP_LOG(3, "PatchPilot::finishInterruptedInstall", "dir:%s settled:%d", strProgramDir.toLocal8Bit().constData(),
           settled);
    return settled;
}

QString PatchPilot::downloadBaseDir()
{
    return UpdateTask::downloadBaseDir();
}

// state is captured by value because the lambda runs after this function has returned. With this
// object as the context, a report still waiting when it is destroyed is dropped.
void PatchPilot::emitQueued(int nTaskId, int nProcState, const char *msg)
{
    taskState state;
    state.nProcState = nProcState;
    state.strMsg = QString::fromUtf8(msg);
    QMetaObject::invokeMethod(
        this, [this, nTaskId, state] { emit sigTskStt(nTaskId, state); }, Qt::QueuedConnection);
}

void PatchPilot::startTask(taskInfo &tTskInfo, QMap<int, QString> mapVerDcpFleDir)
{
    if (!isProgramPath(tTskInfo.strMainExeDir)) {
        // Refused requests use up an id too, so the queued report can be matched to this call and
        // never to another task.
        tTskInfo.nTaskId = ++m_nTaskCnt;
        PP_LOG(5, "PatchPilot::startTask", "task %d: bad program path %s", tTskInfo.nTaskId,
               tTskInfo.strMainExeDir.toLocal8Bit().constData());
        emitQueued(tTskInfo.nTaskId, 1, kTxtBadPath);
        return;
    }
    // A program folder the package manager owns, or that the user may not
    // write, is not updated from here: nothing is downloaded that could not
    // be installed.
    if (!CWritablePaths::mayUpdateFolder(QFileInfo(tTskInfo.strMainExeDir).path())) {
        tTskInfo.nTaskId = ++m_nTaskCnt;
        PP_LOG(4, "PatchPilot::startTask", "task %d: %s is not the user's to update", tTskInfo.nTaskId,
               tTskInfo.strMainExeDir.toLocal8Bit().constData());
        emitQueued(tTskInfo.nTaskId, kSystemPackageCode, kTxtSystemPackage);
        return;
    }
    if (tTskInfo.nNxtStp == 1 && mapVerDcpFleDir.isEmpty()) {
        tTskInfo.nTaskId = ++m_nTaskCnt;
        PP_LOG(5, "PatchPilot::startTask", "task %d: nothing to install", tTskInfo.nTaskId);
        emitQueued(tTskInfo.nTaskId, 3, kTxtNoVersion);
        return;
    }

    auto *task = new UpdateTask;
    const int id = ++m_nTaskCnt;
    // The id has to be in the record before setTskInfo hands it to the task.
    tTskInfo.nTaskId = id;
    task->setTskInfo(tTskInfo);
    m_mapTask.insert(id, task);
    connect(task, &UpdateTask::sigRepInstMainFrm, this, &PatchPilot::sigRepInstMainFrm);
    connect(task, &UpdateTask::sigTskDwnSucToIns, this, &PatchPilot::sigTskDwnSucToIns);
    connect(task, &UpdateTask::sigFullStartInstall, this, &PatchPilot::sigFullStartInstall);
    connect(task, &UpdateTask::sigTskStt, this, &PatchPilot::slot_relayTskStt);
    // Once a task installs or starts an installer, its download is over.
    connect(task, &UpdateTask::sigTskDwnSucToIns, this, [this, id] { releaseTimer(id); });
    connect(task, &UpdateTask::sigFullStartInstall, this, [this, id] { releaseTimer(id); });
    connect(task, &UpdateTask::sigRepInstMainFrm, this, [this, id] { releaseTimer(id); });

    if (tTskInfo.nNxtStp == 1) {
        task->setMapVerDcpFleDir(mapVerDcpFleDir);
    } else {
        auto *timer = new QTimer(this);
        m_mapTimer.insert(id, timer);
        connect(timer, &QTimer::timeout, this, &PatchPilot::slot_tmout);
        timer->start(m_nStallMs);
    }
    PP_LOG(3, "PatchPilot::startTask", "task %d type %d app %d", id, tTskInfo.nTaskType, tTskInfo.nAppId);
    // Queued, so run starts from the event loop, after the caller has received the id from
    // tTskInfo.
    QMetaObject::invokeMethod(task, &UpdateTask::run, Qt::QueuedConnection);
}

void PatchPilot::slot_relayTskStt(int nTaskId, taskState tTskStat)
{
    emit sigTskStt(nTaskId, tTskStat);
    if (tTskStat.nProcState != 0) {
        releaseTimer(nTaskId);
        return;
    }
    m_mapLastPrg.insert(nTaskId, tTskStat.nDownProg);
    // "Ready": nothing is downloaded any more.
    if (tTskStat.nDownProg >= 100)
        releaseTimer(nTaskId);
}

void PatchPilot::slot_tmout()
{
    auto *timer = qobject_cast<QTimer *>(sender());
    const int id = m_mapTimer.key(timer, 0);
    if (!timer || id == 0)
        return;
    UpdateTask *task = m_mapTask.value(id);
    const int last = m_mapLastPrg.value(id, 0);
    // Only a download can stall: time spent unpacking does not count.
    if (task && task->isDownloading() && m_mapTickPrg.value(id, 0) >= last) {
        PP_LOG(5, "PatchPilot::slot_tmout", "task %d made no progress", id);
        releaseTimer(id);
        taskState state;
        state.nProcState = 6;
        state.strMsg = QString::fromUtf8(kTxtDownload);
        emit sigTskStt(id, state);
    }
    m_mapTickPrg.insert(id, last);
}

void PatchPilot::releaseTimer(int nTaskId)
{
    QTimer *timer = m_mapTimer.value(nTaskId);
    if (!timer)
        return;
    timer->disconnect(this);
    timer->stop();
    // Not deleted at once, because slot_tmout gets here from within this timer's own timeout
    // signal.
    timer->deleteLater();
    // The null entry makes a second release return early, and slot_tmout can no longer find the
    // timer's id.
    m_mapTimer.insert(nTaskId, nullptr);
}

void PatchPilot::releaseTask(int nTaskId)
{
    UpdateTask *task = m_mapTask.value(nTaskId);
    if (task) {
        // Disconnecting first keeps reports the task may still send before its deferred deletion
        // from reaching the caller. Deletion waits for the event loop, as a release can come from
        // a slot that handles the task's own signal.
        task->disconnect(this);
        task->deleteLater();
        m_mapTask.insert(nTaskId, nullptr);
    }
    releaseTimer(nTaskId);
    m_mapLastPrg.remove(nTaskId);
    m_mapTickPrg.remove(nTaskId);
}

void PatchPilot::getTaskState(int nTaskId, taskState &tTskStat)
{
    // Released tasks have a null entry, so they are treated like unknown ids.
    if (UpdateTask *task = m_mapTask.value(nTaskId))
        tTskStat = task->lastTaskState();
}

void PatchPilot::cancelTask(int nTaskId)
{
    PP_LOG(3, "PatchPilot::cancelTask", "task %d", nTaskId);
    releaseTask(nTaskId);
}

void PatchPilot::delOneTask(int nTaskId)
{
    PP_LOG(3, "PatchPilot::delOneTask", "task %d", nTaskId);
    releaseTask(nTaskId);
}

void PatchPilot::setTaskNxtStp(int nTaskId, int nNxtStp)
{
    if (UpdateTask *task = m_mapTask.value(nTaskId)) {
        // The task must get the step before releaseTask, which cuts its connections and schedules
        // its deletion.
        task->setTaskNxtStp(nNxtStp);
        if (nNxtStp == 0) {
            releaseTask(nTaskId);
            return;
        }
    }
    // Reached for a step other than 0 or an id without a task: the stall watch ends, but a live
    // task stays and can still be queried.
    releaseTimer(nTaskId);
    m_mapLastPrg.remove(nTaskId);
    m_mapTickPrg.remove(nTaskId);
}

void PatchPilot::saveAllFshDepToFile()
{
    // Goes to each task directly and not through setTaskNxtStp of this class, which would release
    // the task and write to the map during the loop.
    for (UpdateTask *task : qAsConst(m_mapTask))
        if (task && task->lastTaskState().nDownProg == 100)
            task->setTaskNxtStp(0);
}

QMap<int, QString> PatchPilot::getMapVerDecpFleDir(int nTaskId, int &nVerType)
{
    if (UpdateTask *task = m_mapTask.value(nTaskId))
        return task->getMapVerDecpFleDir(nVerType);
    nVerType = 0;
    return QMap<int, QString>();
}

void PatchPilot::delAllTask()
{
    // Works on a copy of the keys, since releaseTask writes to the maps. An id with both a task
    // and a timer appears twice; its second release finds nothing left to do.
    const QList<int> ids = m_mapTask.keys() + m_mapTimer.keys();
    for (const int id : ids)
        releaseTask(id);
    m_mapTask.clear();
    m_mapTimer.clear();
    m_mapLastPrg.clear();
    m_mapTickPrg.clear();
}
