/*
 * Unpacks downloaded archives through z7kit and reports each outcome in a signal. A request comes
 * in as sigStaOneDecp, which is queued, so StartDecpOneFile runs on the thread the worker lives in
 * while abort may be called from another. The two sides share the running extractor, reached under
 * m_extractMutex, and the abort flag. HttpSetDwnSaveDir has to run first, since each target folder
 * is built from m_strDir.
 */
#include "decompthread.h"

#include "iz7kitextract.h"
#include "pilotlog.h"
#include "testkill.h"

#include <QDir>
#include <QFile>

CDecompThread::CDecompThread(QObject *parent)
    : QObject(parent)
{
    // Queued even within one thread: the emitter returns at once, and requests are unpacked one
    // after another in the order they were sent.
    connect(this, &CDecompThread::sigStaOneDecp, this, &CDecompThread::StartDecpOneFile, Qt::QueuedConnection);
}

CDecompThread::~CDecompThread() = default;

void CDecompThread::HttpSetDwnSaveDir(const QString &dir)
{
    PP_LOG(2, "CDecompThread::HttpSetDwnSaveDir", "strDir:%s", dir.toLocal8Bit().constData());
    QDir folder(dir);
    if (!folder.exists())
        folder.mkpath(QStringLiteral("."));
    m_strDir = QDir::toNativeSeparators(dir);
    PP_LOG(2, "CDecompThread::HttpSetDwnSaveDir", "m_strDir:%s", m_strDir.toLocal8Bit().constData());
}

void CDecompThread::abort()
{
    // The lock keeps StartDecpOneFile from dropping and releasing the extractor while Stop is
    // being called on it.
    QMutexLocker lock(&m_extractMutex);
    m_bAborted = true;
    if (m_pExtract)
        m_pExtract->Stop();
}

void CDecompThread::StartDecpOneFile(int nVer, QString strArchive)
{
    // Requests still queued when the abort comes end here, without a finish signal.
    if (m_bAborted)
        return;
    Iz7kitExtract *extract = nullptr;
    CreateIz7kitExtract(&extract);
    if (!extract) {
        PP_LOG(5, "CDecompThread::StartDecpOneFile", "CreateIz7kitExtract failed");
        emit sigFshOneDecp(QString(), nVer, -1);
        return;
    }
    {
        QMutexLocker lock(&m_extractMutex);
        m_pExtract = extract;
        // An abort that came after the check at the top found no extractor to stop, so the flag is
        // read again once the pointer is published.
        if (m_bAborted)
            extract->Stop();
    }
    extract->SetProgressCallback(&CDecompThread::ExtractProgressCallback, this);
    // With the save folder /data/pkg, version 12 unpacks into /data/pkg/12.
    m_strCurDir = m_strDir + QLatin1Char('/') + QString::number(nVer);

    const int result = extract->ExtractFiles(QFile::encodeName(strArchive).constData(),
                                             QFile::encodeName(m_strCurDir).constData());
    {
        QMutexLocker lock(&m_extractMutex);
        // Cleared before the Release below, so abort can no longer reach an extractor that is
        // going away.
        m_pExtract = nullptr;
    }
    extract->Release();
    if (result == 0) {
        emit sigFshOneDecp(m_strCurDir, nVer, 0);
        return;
    }
    PP_LOG(5, "CDecompThread::StartDecpOneFile", "Z7kitExtractFiles failed, file is %s, extract path is %s",
           strArchive.toLocal8Bit().constData(), m_strCurDir.toLocal8Bit().constData());
    emit sigFshOneDecp(QString(), nVer, -1);
}

void CDecompThread::ExtractProgressCallback(int iExtractedFileNum, int iTotalFileNum, void *user)
{
    if (!user) {
        PP_LOG(5, "CDecompThread::ExtractProgressCallback", "in ExtractProgressCallback, CDecompThread is null");
        return;
    }
    static_cast<CDecompThread *>(user)->ExtractProgressCallbackFunc(iExtractedFileNum, iTotalFileNum);
}

void CDecompThread::ExtractProgressCallbackFunc(int iExtractedFileNum, int iTotalFileNum)
{
    PP_LOG(2, "CDecompThread::ExtractProgressCallbackFunc",
           "in ExtractProgressCallbackFunc iExtractedFileNum is %d, iTotalFileNum is %d", iExtractedFileNum,
           iTotalFileNum);
    if (iTotalFileNum < 1)
        PP_LOG(5, "CDecompThread::ExtractProgressCallbackFunc", "in ExtractProgressCallback, total num(%d) is invalid",
               iTotalFileNum);
    CTestKill::point("unpack");
}
