#pragma once

// DwnUnsucFile: where the file of unfinished downloads lives and how it is
// written. The folder is "<home>/QvTavloClient/Dazozid/", the file
// "%1_%2_%3-CldUnsuc.xml" (server label, user id, company id). Writes go
// through QSaveFile, so a failed or interrupted write keeps the earlier file
// whole; the file is readable by its owner only (0600).
//
// The queue writes it at once on the host's save (write), and after each of
// its changes from a snapshot on a thread of its own (writeLater): a newer
// snapshot replaces one not yet written. Any thread.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class DwnUnsucFile
{
public:
    DwnUnsucFile();
    ~DwnUnsucFile(); // writes a pending snapshot, then ends its thread

    // "<home>/QvTavloClient/Dazozid" without a trailing '/'.
    static QString folder();
    // The file name of a server label, user and company; the label is kept
    // to letters, digits, '-' and '.', so it cannot leave the folder.
    static QString fileName(const QString& strSerLbl, int nUserId, int nCompanyId);
    static QString filePath(const QString& strSerLbl, int nUserId, int nCompanyId);
    // Whether path lies inside folder() (after resolving "..").
    static bool insideFolder(const QString& strPath);

    // Writes the bytes at once; false (and the earlier file kept) on failure,
    // with the system's text in *pErr.
    static bool write(const QString& strPath, const QByteArray& data, QString* pErr = nullptr);
    // Queues the bytes for the writer thread.
    void writeLater(const QString& strPath, const QByteArray& data);
    // Queues a maker of the bytes, called on the writer thread; a newer one
    // replaces it when it has not run yet.
    void writeLater(const QString& strPath, std::function<QByteArray()> make);
    // Waits until nothing queued is left unwritten.
    void flush();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    QString m_strPendingPath;
    QByteArray m_pending;
    std::function<QByteArray()> m_pendingMake;
    bool m_bHasPending = false;
    bool m_bWriting = false;
    bool m_bQuit = false;
    std::thread m_thread;
};
