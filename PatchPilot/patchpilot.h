#pragma once

// PatchPilot: the update task manager the launcher holds for its whole life
// (and Handover for one install). Gives each task an id, runs it, relays its
// reports as signals and watches downloading tasks for stalls.
//
// Threads: create the engine and call every operation on one thread (the
// caller's GUI thread); the signals are emitted there. The tasks' work runs on
// worker threads of their own. Records cross by value; the engine frees
// nothing of its callers.

#include "patchpilotexport.h"
#include "updaterecords.h"

#include <QMap>
#include <QObject>
#include <QString>

class QTimer;
class UpdateTask;

class PATCHPILOT_EXPORT PatchPilot : public QObject
{
    Q_OBJECT
public:
    PatchPilot();
    ~PatchPilot() override;

    // The end code of a task refused because its program lies in a program
    // folder the user does not own (a system package's, or not writable).
    static constexpr int kSystemPackageCode = 14;

    // Starts a task and writes its id into tTskInfo.nTaskId. mapVerDcpFleDir
    // (version -> unpacked folder or installer) is used by install-only tasks
    // (nNxtStp 1). A program path that is not absolute with a file name (code
    // 1), one the user does not own (kSystemPackageCode) or an install-only
    // task without folders (code 3) is refused: the report follows, queued,
    // after the id was returned.
    void startTask(taskInfo &tTskInfo, QMap<int, QString> mapVerDcpFleDir);
    // The task's own last report; tTskStat is left alone for an unknown id.
    void getTaskState(int nTaskId, taskState &tTskStat);
    // Releases the task: its download is aborted and its workers end.
    void cancelTask(int nTaskId);
    void delOneTask(int nTaskId);
    // After "ready": 1 install now, 0 save the download for a later install
    // (and release the task).
    void setTaskNxtStp(int nTaskId, int nNxtStp);
    // Saves every ready task's download for a later install.
    void saveAllFshDepToFile();
    QMap<int, QString> getMapVerDecpFleDir(int nTaskId, int &nVerType);
    void delAllTask();

    // Completes or rolls back every install below the program folder that was
    // interrupted (the process killed, the machine off) and no process works
    // on now. The launcher calls it first thing in main, before anything reads
    // or runs the installed files. Returns how many installs it settled, or -1
    // when one could not be settled (it is left as it is and logged).
    static int finishInterruptedInstall(const QString &strProgramDir);
    // <user cache>/QvTavlo/UpDownFile: the folder below which every download
    // and unpacked version lies.
    static QString downloadBaseDir();

signals:
    // Progress, readiness or end code of a task.
    void sigTskStt(int nTaskId, taskState tTskStat);
    // The launcher's own files are ready to be replaced from outside (version
    // number -> unpacked folder).
    void sigRepInstMainFrm(taskInfo tTskInfo, QMap<int, QString> mapVerDcpFleDir, int nIfSave);
    // A task starts installing on its own after unpacking.
    void sigTskDwnSucToIns(int nAppId, int nIfNew, int nMustBefAft);
    // A full installer was started.
    void sigFullStartInstall(int nAppId, QString strVer);

private slots:
    void slot_tmout();
    void slot_relayTskStt(int nTaskId, taskState tTskStat);

private:
    void emitQueued(int nTaskId, int nProcState, const char *msg);
    void releaseTask(int nTaskId);
    void releaseTimer(int nTaskId);

    int m_nTaskCnt = 0;
    QMap<int, UpdateTask *> m_mapTask;  // id -> task; an entry stays (null) after release
    QMap<int, int> m_mapLastPrg;
    QMap<int, int> m_mapTickPrg;
    QMap<int, QTimer *> m_mapTimer;     // id -> stall timer, while the task downloads
    int m_nStallMs = 30000;
};
