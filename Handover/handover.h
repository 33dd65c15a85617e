#pragma once

// The replace-and-install program's window: runs one install-only task of the
// update engine for the launcher's own files, shows its progress, and on a
// failure shows the error, starts the old launcher again after 3 seconds and
// ends. On success the engine starts the new launcher and ends the program.
// Everything here runs on the GUI thread.

#include "handoverargs.h"
#include "patchpilot.h"
#include "updaterecords.h"

#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Ui {
class HandoverClass;
}

class Handover : public QMainWindow
{
    Q_OBJECT
public:
    // strOwnDir: the folder Handover runs from (its program folder).
    Handover(const QStringList &lstArg, const QString &strOwnDir, QWidget *parent = nullptr);
    ~Handover() override;

    void parseArgLst(const QStringList &lstArg);
    void updateStart(const QStringList &lstArg);
    void delLstSaveFile();

public slots:
    void slot_updateStt(int nTaskId, taskState tTskStat);

signals:
    // The program has nothing more to do (it ends its event loop).
    void sigEndProgram();

private:
    void showProgress();
    void showError(const QString &strMsg, bool bFinal);
    void reopenMainFrame();

    Ui::HandoverClass *ui = nullptr;
    int m_nVerNum = 0;
    taskInfo m_tTskInfo;
    QMap<int, QString> m_mapVerDcpFleDir;
    PatchPilot m_pilot;
    QString m_strOwnDir;
    QString m_strProgramDir; // the launcher's folder; empty when Handover runs from elsewhere
    bool m_bReopenPlanned = false;
    // Reports come once per installed file: only the newest is shown, once
    // the reports queued before it are through.
    taskState m_tNewestProgress;
    bool m_bProgressPending = false;
};
