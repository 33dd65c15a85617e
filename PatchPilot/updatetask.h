#pragma once

// One update task of the engine: downloads its versions one after the other
// through the download worker, has each incremental archive unpacked by the
// unpack worker, then reports "ready", installs by itself (new applications,
// versions marked nMustBefAft), starts a full installer, asks the caller to
// replace the launcher from outside, or saves the download for later. An
// install-only task installs versions that are already unpacked.
//
// The task object lives on the engine's thread and does no blocking work
// there: its download, unpack and install workers each run on a thread of
// their own, started by queued signals, and report back queued. Deleting the
// task aborts the download, stops an unpack and ends the workers' threads.

#include "updaterecords.h"

#include <QMap>
#include <QObject>
#include <QString>

// The outcome text of a task whose download failed: reported by the task, and
// by the engine when a download stalls.
inline constexpr char kTxtDownload[] = "下载文件失败";

class CDecompThread;
class CDownloadThread;
class QThread;
class RepInstall;

class UpdateTask : public QObject
{
    Q_OBJECT
public:
    UpdateTask();
    ~UpdateTask() override;

    void setTskInfo(const taskInfo &tTskInfo);
    void setMapVerDcpFleDir(const QMap<int, QString> &mapVerDcpFleDir);
    // After "ready": 1 install now, 0 save for a later install.
    void setTaskNxtStp(int nNxtStp);
    // version -> installer (one full package, nVerType 1) or -> unpacked folder.
    QMap<int, QString> getMapVerDecpFleDir(int &nVerType) const;
    // The task's own last report.
    taskState lastTaskState() const { return m_tTskStat; }
    // Whether the task waits on a download now; only then can it stall.
    bool isDownloading() const { return m_eStep == StepDownloading; }

    void downloadOneVerFile();
    // Checks the installer, makes it executable and starts it; reports 5 or 9.
    bool startFullInstall(const QString &strPath);

    // <user cache>/QvTavlo/UpDownFile: every task's download folder lies below.
    static QString downloadBaseDir();

public slots:
    // The task's start, queued by the engine.
    void run();
    void slot_dwnOneFileFnsh(QString strDwnDir, int nErrNum, int nVer);
    void slot_dwnOnePrg(int nPrg);
    void slot_dwnSpd(int nSpd);
    void slot_recRepInsTskStt(int nTaskId, taskState tTskStat);

private slots:
    void slot_decpOneFileFnsh(QString strDecpName, int nVer, int nErrNum);
    void slot_closedForFull(bool bClosed);
    void slot_canclUp();

signals:
    void sigTskStt(int nTaskId, taskState tTskStat);
    void sigRepInstMainFrm(taskInfo tTskInfo, QMap<int, QString> mapVerDcpFleDir, int nIfSave);
    void sigTskDwnSucToIns(int nAppId, int nIfNew, int nMustBefAft);
    void sigFullStartInstall(int nAppId, QString strVer);

private:
    enum Step { StepIdle, StepDownloading, StepUnpacking, StepReady, StepInstalling, StepEnded };

    void runInstallOnly();
    void report(int nDownProg, int nProcState, const QString &strMsg);
    void reportEnd(int nProcState, const QString &strMsg);
    void startInstall(int nStopVer, bool bCloseFirst);
    void ensureInstaller();

    int m_nTaskId = 0;
    int m_nVerType = 0;
    taskState m_tTskStat;
    taskInfo m_tTskInfo;
    QMap<int, versionInfo> m_mapVerAndInfo;
    QMap<int, QString> m_mapVerDwnFle;
    QMap<int, QString> m_mapVerDcpFleDir;
    QString m_strFullPkgFle;
    QString m_strDwnDir;
    int m_nUrlVerCnt = 0;
    int m_nCurUrlIdx = 0;
    int m_nCurDwnCnt = 0;
    int m_nMaxDwnCnt = 3;
    int m_nWhlePrg = 0;
    int m_nSpd = 0;
    int m_nCurDecpCnt = 0;
    int m_nMaxDecpCnt = 3;
    int m_nInsUpToVer = 0;
    Step m_eStep = StepIdle;
    bool m_bStarted = false;
    // Workers and their threads: each thread's finish deletes its worker and
    // itself; the task only ends the threads.
    QThread *m_pDwnQThread = nullptr;
    QThread *m_pDecompQThread = nullptr;
    QThread *m_pInsQThread = nullptr;
    CDownloadThread *m_pDwnThread = nullptr;
    CDecompThread *m_pDecompThread = nullptr;
    RepInstall *m_pRepInstall = nullptr;
};
