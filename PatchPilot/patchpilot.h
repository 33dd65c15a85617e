#pragma once

// PatchPilot: the update task manager the launcher holds for its whole life
// (and Handover for one install). Lives on the thread that created it; its
// signals are emitted there.

#include "patchpilotexport.h"
#include "updaterecords.h"

#include <QMap>
#include <QObject>
#include <QString>

class PATCHPILOT_EXPORT PatchPilot : public QObject
{
    Q_OBJECT
public:
    PatchPilot();
    ~PatchPilot() override;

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
};
