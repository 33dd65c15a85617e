#pragma once

// The update task's unpack worker: unpacks each downloaded 7z archive into the
// folder of its version through z7kit. Moved to a thread of its own; its start
// signal reaches it there (queued), and its finish signal goes back queued.

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class Iz7kitExtract;

class CDecompThread : public QObject
{
    Q_OBJECT
public:
    explicit CDecompThread(QObject *parent = nullptr);
    ~CDecompThread() override;

    // Before the worker moves to its thread: versions unpack into dir/<version>.
    void HttpSetDwnSaveDir(const QString &dir);
    // Any thread: stops the extraction in progress (it fails, leaving nothing)
    // and ignores later requests.
    void abort();

    static void ExtractProgressCallback(int iExtractedFileNum, int iTotalFileNum, void *user);
    void ExtractProgressCallbackFunc(int iExtractedFileNum, int iTotalFileNum);

public slots:
    void StartDecpOneFile(int nVer, QString strArchive);

signals:
    // Emitted from any thread: asks for the archive at strDecpName to be unpacked.
    void sigStaOneDecp(int nVer, QString strDecpName);
    // The folder unpacked into (empty on failure), the version, 0 or -1.
    void sigFshOneDecp(QString strDecpName, int nVer, int nErrNum);

private:
    QString m_strDir;
    QString m_strCurDir;
    QMutex m_extractMutex;
    Iz7kitExtract *m_pExtract = nullptr; // guarded by m_extractMutex; one reference, during one unpack
    std::atomic<bool> m_bAborted {false};
};
