#pragma once

// The install step of an update task: closes the programs that must not run,
// stages the files of every unpacked version (ascending, later versions over
// earlier ones) and the new Version.xml on the install folder's file system,
// swaps them in under the install journal (Version.xml last), and for an
// update of the launcher starts the new launcher and ends the replace-and-
// install program it runs in. A failure rolls everything back.
//
// Moved to a thread of its own by its task and driven there by queued calls
// of slot_install; reports reach the task's "slot_recRepInsTskStt" through
// sigRepInsTskStt (queued).

#include "updaterecords.h"

#include <QMap>
#include <QObject>
#include <QString>

class CInstallJournal;

class RepInstall : public QObject
{
    Q_OBJECT
public:
    // The owner (the update task) receives the reports; it is not the parent.
    explicit RepInstall(QObject *owner);
    ~RepInstall() override;

    void setDwnFileDir(const QString &dir);
    void setTskInfo(const taskInfo &tTskInfo);
    void setMapVerDcpFleDir(const QMap<int, QString> &mapVerDcpFleDir);

    // Closes the programs of the task; false (after reporting 7) when one
    // stays. The argument is not used: the stored task is.
    bool operateBefRep(const taskInfo &tTskInfo);
    // Installs the versions up to nStopVer (0: all).
    void repAllVerFile(int nStopVer);

    // 20601 -> "2.6.1": two decimal digits per part from the right.
    static QString verIntToStr(int nVer);

public slots:
    void slot_install(QMap<int, QString> mapVerDcpFleDir, int nStopVer, bool bCloseFirst);
    // Closes the programs before a full installer starts; answers with sigClosed.
    void slot_closeForFull();

signals:
    void sigRepInsTskStt(int nTaskId, taskState tTskStat);
    void sigClosed(bool bClosed);

private:
    bool clseAllProc();
    // Copies one version's files into the staging folder.
    bool repOneVerFile(const QString &strFolder, CInstallJournal &journal, bool bLastVersion);
    // Stages the new Version.xml; 0 or the end code after reporting it.
    int stageVersionFile(CInstallJournal &journal);
    void startNewExeClsSelf();
    void callUpRepIns();
    void reportEnd(int nCode, const QString &strMsg);
    bool runsInHandover() const;
    // The folder that holds dependConfig: the install folder for the launcher,
    // two levels up for an application.
    QString baseDir() const;

    taskInfo m_tTskInfo;
    QMap<int, QString> m_mapVerDcpFleDir; // version -> unpacked folder, ascending
    QString m_strDir;                     // the install folder
    QString m_strMainExeName;
    QString m_strDwnFileDir;
    int m_nRepCnt = 0;
    int m_nMaxRepCnt = 3;
    int m_nInsVer = 0;
    int m_nVerIdx = 0;
    taskState m_tTskStat;
    bool m_bFinalPending = false;
    taskState m_tFinal; // the last file's report, sent once everything is in place
    QMap<QString, QString> m_mapStagedSource; // staged path below the base -> the file it came from
    QObject *m_pOwner = nullptr;
};
