#pragma once

// The records that pass between the launcher, the update engine and the
// replace-and-install program: one available version, one update task and a
// task's progress or outcome. Plain values, copied with their containers.

#include "patchpilotexport.h"

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVector>

// One version of one application, as the version service offers it.
struct versionInfo
{
    QString strVerCode;     // version text ("ver")
    QString strUpContent;   // update notes ("updateContent")
    QString strPackageUrl;  // package address ("packageUrl")
    int nAppId = -1;        // "appId"
    int nForceUpd = 0;      // 1: forced update ("isForceUpdate")
    int nFileSize = 0;      // kilobytes ("fileSize")
    int nVerType = 0;       // 0 incremental 7z archive, 1 full installer ("isFullPackage")
    int nMustBefAft = 0;    // 1: the task stops fetching after this version
};

// One update task as the caller hands it to the engine.
struct taskInfo
{
    int nTaskId = 0;
    int nTaskType = 0;      // 1 the launcher, 2 an installed application, 3 a new application
    int nNxtStp = 0;        // 1: install already unpacked versions only
    int nAppId = -1;
    QString strMainExeDir;  // full path of the application's main program
    QVector<QString> vecStrAllRelExeName;
    QMap<int, versionInfo> mapVerAndInfo; // version number -> version, processed in key order
};

// Progress or outcome of a task; a report carries only what its sender sets.
struct taskState
{
    int nDownProg = 0;      // percent; 100 once everything is downloaded and unpacked
    int nDownSped = 0;
    int nProcState = 0;     // 0 running or ready, else an end code
    int nInsVerIdx = 0;
    int nInsFleCnt = 0;
    int nInsFleDone = 0;
    int nInsVerCnt = 0;
    QString strMsg;
};

Q_DECLARE_METATYPE(versionInfo)
Q_DECLARE_METATYPE(taskInfo)
Q_DECLARE_METATYPE(taskState)

// Registers the records by name ("versionInfo", "taskInfo", "taskState") and
// the containers the signals use; any thread, any number of times.
PATCHPILOT_EXPORT void registerUpdateRecordTypes();
