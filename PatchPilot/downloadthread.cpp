/*
 * Runs one download client on a worker object and passes its signals on to the task that owns the
 * download. A start signal is queued to dwnOneFile, which hands the request to the client; the
 * client's reports come back through this object's own signals.
 */
#include "downloadthread.h"

#include "httpclient.h"

CDownloadThread::CDownloadThread(QObject *owner)
{
    connect(this, &CDownloadThread::sigStaOneDwn, this, &CDownloadThread::dwnOneFile, Qt::QueuedConnection);
    m_pHttpClient = new CHttpClient(this);
    if (owner) {
        // The connection type is chosen at each emit, so once the worker has moved, the owner's
        // slots run in the owner's thread.
        connect(this, SIGNAL(sigDwnOnePrg(int)), owner, SLOT(slot_dwnOnePrg(int)));
        connect(this, SIGNAL(sigDwnOneFnsh(QString, int, int)), owner, SLOT(slot_dwnOneFileFnsh(QString, int, int)));
        connect(this, SIGNAL(sigDwnSpd(int)), owner, SLOT(slot_dwnSpd(int)));
    }
}

CDownloadThread::~CDownloadThread()
{
    delete m_pHttpClient;
}

void CDownloadThread::setDwnSaveDir(const QString &dir)
{
    m_pHttpClient->HttpSetDwnSaveDir(dir);
}

void CDownloadThread::setSizeRequired(bool bRequired)
{
    m_pHttpClient->setSizeRequired(bRequired);
}

void CDownloadThread::dwnOneFile(int nCurVer, QString strDwnUrl, int nFileSizeKb)
{
    m_pHttpClient->HttpDownOneFile(nCurVer, strDwnUrl, nFileSizeKb);
}

void CDownloadThread::abortDownload()
{
    m_pHttpClient->abortDownload();
}

void CDownloadThread::slot_dwnOneFileFnsh(QString strDwnDir, int nErrNum)
{
    emit sigDwnOneFnsh(strDwnDir, nErrNum, 0);
}

void CDownloadThread::slot_dwnOnePrg(int nPrg)
{
    emit sigDwnOnePrg(nPrg);
}
