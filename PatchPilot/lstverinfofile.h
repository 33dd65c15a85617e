#pragma once

// The saved-download files "dependConfig/MainFrameLstVerInfo.xml" (the
// launcher) and "dependConfig/SubAppLstVerInfo.xml" (applications): what was
// downloaded and unpacked but not installed yet, one "main_exe_path" entry per
// application. Written whole through a new file renamed over the old one.
// No lock: one writer at a time, on the thread that saves.

#include "patchpilotexport.h"
#include "updaterecords.h"

#include <QMap>
#include <QString>

class QDomDocument;

class PATCHPILOT_EXPORT CLstVerInfoFile
{
public:
    // The file a task of type 1 or 2 is saved in; empty for other types or a
    // program path without a folder.
    static QString filePathFor(const taskInfo &tTskInfo);

    // Records the task's versions (version -> unpacked folder, or -> installer
    // for a full package, nVerType 1), replacing the application's earlier
    // entry, which moves to the end. A file that cannot be read as XML is kept
    // beside as "<name>.bad" and a new one is written. False when nothing was
    // saved.
    static bool saveTask(const taskInfo &tTskInfo, const QMap<int, QString> &mapVerFile, int nVerType);

    // Writes doc as UTF-8 XML to path, whole or not at all (a new file renamed
    // over the old one): a crash in the middle leaves the old file. Also the
    // launcher's Version.xml writer.
    static bool saveXml(const QDomDocument &doc, const QString &path);
};
