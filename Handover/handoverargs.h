#pragma once

// Handover's command line: "mainexe:", "subexeNms:", "allVerNums:",
// "uptsktype:", "appid:" and one "version:<n>decpDir:<folder>" per version,
// each one argument. Parsing takes what is there; refusal() then says whether
// Handover may act on it: only from its own folder "<program dir>/MainFrameTmpUp",
// for the launcher "<program dir>/QvTavloClient", with version folders inside
// the download folder and plain program names.

#include "updaterecords.h"

#include <QMap>
#include <QString>
#include <QStringList>

class CHandoverArgs
{
public:
    // File name of the launcher in the program folder.
    static constexpr char kLauncherName[] = "QvTavloClient";

    void parse(const QStringList &lstArg);
    // Empty when the values may be used; else the text to show.
    QString refusal(const QString &strOwnDir, const QString &strDownloadBase) const;
    // The launcher's folder when strOwnDir is its "MainFrameTmpUp"; else empty.
    static QString programDirOf(const QString &strOwnDir);

    taskInfo m_tTskInfo;
    int m_nVerNum = 0;
    QMap<int, QString> m_mapVerDcpFleDir;
};
