#pragma once

// The update task's download worker: owns the engine's download client and
// relays its progress, speed and outcome to its task. Moved to a thread of its
// own; its start signal reaches the client there (queued), so a download never
// blocks the thread that asks for it.

#include <QObject>
#include <QString>

class CHttpClient;

class CDownloadThread : public QObject
{
    Q_OBJECT
public:
    // With an owner (the update task), the worker's progress, finish and speed
    // signals reach the owner's slots of the same meaning. The owner is not
    // the parent: the worker moves to its own thread.
    explicit CDownloadThread(QObject *owner = nullptr);
    ~CDownloadThread() override;

    // Before the worker moves to its thread.
    void setDwnSaveDir(const QString &dir);
    // See CHttpClient::setSizeRequired; before the worker's thread starts.
    void setSizeRequired(bool bRequired);

public slots:
    void dwnOneFile(int nCurVer, QString strDwnUrl, int nFileSizeKb);
    // Ends the download in progress; the worker's thread only.
    void abortDownload();
    void slot_dwnOneFileFnsh(QString strDwnDir, int nErrNum);
    void slot_dwnOnePrg(int nPrg);

signals:
    // Emitted from any thread: asks for one download.
    void sigStaOneDwn(int nCurVer, QString strDwnUrl, int nFileSizeKb);
    void sigDwnOneFnsh(QString strDwnDir, int nErrNum, int nVer);
    void sigDwnOnePrg(int nOnePrg);
    void sigDwnSpd(int nSpd);

private:
    CHttpClient *m_pHttpClient = nullptr; // child; lives and dies with the worker
};
