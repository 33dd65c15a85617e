#pragma once

// Small helpers of the update window's tests: version records, the folder
// screenshots go to.

#include "updaterecords.h"
#include "testpaths.h"

#include <QDir>
#include <QString>
#include <QWidget>

inline versionInfo mkVer(const QString &ver, int kiloBytes, int forced = 0, int full = 0,
                         const QString &notes = QString(), int appId = 0)
{
    versionInfo v;
    v.strVerCode = ver;
    v.strUpContent = notes.isEmpty() ? QStringLiteral("notes of ") + ver : notes;
    v.strPackageUrl = QStringLiteral("http://127.0.0.1:1/packages/") + ver;
    v.nAppId = appId;
    v.nForceUpd = forced;
    v.nFileSize = kiloBytes;
    v.nVerType = full;
    return v;
}

// Saves a picture of the widget as a test artefact.
inline void saveShot(QWidget *w, const QString &name)
{
    QDir().mkpath(tavloTestDir() + QStringLiteral("/MainFrame/update/artefacts"));
    w->grab().save(tavloTestDir() + QStringLiteral("/MainFrame/update/artefacts/") + name + QStringLiteral(".png"));
}
