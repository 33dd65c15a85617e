#pragma once

// DownThread: the worker that fetches the recording fragments of one camera
// into MP4 files through the cloud-video SDK. Each download group (DownVdLst)
// owns one worker on a QThread of its own; the record search and the SDK's
// start of each download (which waits for the service) run there. The group calls setDownInf, setMode, setVerifyCode, startDown and
// stop on the GUI thread; the SDK calls the two callbacks on its threads.
//
// Reports go to the group through DownVdLst::sigDownStt (nState, strMsg):
// 2 the fragment failed (text), 3 it succeeded ("下载成功"), 5 the record
// search failed, 6 the record search answered (the SDK's JSON text).
//
// A fragment is written to "<name>.mp4.part" and renamed to "<name>.mp4" only
// after the end message, when every block was written, flushed and closed; a
// failed or stopped download leaves an earlier "<name>.mp4" untouched. A
// failed write (a full disk) stops the download and reports the system's text.
//
// One lock (m_mutex) guards the file, m_bIsDowning, the fragment and the
// owner pointer: the group detaches itself (detachOwner) under that lock
// before it goes, so no callback reaches a dead group. The lock is never held
// across the SDK's start, which may take seconds: a stop made meanwhile ends
// the download right after the start returns, and its data and messages are
// dropped (the generations m_nStartGen and m_nSdkGen).

#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>

#include <mutex>
#include <string>

class DownVdLst;

class DownThread : public QObject
{
    Q_OBJECT
public:
    explicit DownThread(QObject* parent = nullptr);
    ~DownThread() override;

    void setDownInf(CAMERA_INFORMATION tCamInf, qint64 nSttTm, qint64 nEndTm, DownVdLst* pOwner,
                    QString strCldSvPath, QString strVerifyCode);
    void setMode(int nMode); // 1 cloud recordings, 2 the device's storage
    void setVerifyCode(QString strCode);
    void startDown(TCamVidInf tVdInf);
    void stop();
    // The group lets go of the worker; no report reaches it afterwards.
    void detachOwner();
    void sendErrMsg(int nErrCode, QString strDescp);

    // The text that an SDK error code reports; empty for 0 and 502028.
    static QString errCodeText(int nErrCode);
    // The text of a message-code text ("UE104"); empty when unlisted.
    static QString msgCodeText(const QString& strInfo);
    // The file of a fragment under a download folder; empty when the folder
    // is empty or relative.
    static QString targetPath(const QString& strCldSvPath, const CAMERA_INFORMATION& tCamInf,
                              const TCamVidInf& tVdInf);
    // What the file being written carries behind the target's name.
    static QString partSuffix();

    static void messageHandler(const char* szSessionId, unsigned int iMsgType, unsigned int iErrorCode,
                               const char* pMessageInfo, void* pUser);
    static void vedioDataHandler(int iDataType, char* pData, unsigned int nLength, void* pUser);

    // What tests read.
    std::string sessionId() const { return m_strSessionId; }
    bool isDowning() const;

signals:
    void sigStartSearch();

public slots:
    void slot_startSearchVd();

private:
    // With m_mutex held.
    void stopLocked();
    void closeFileLocked();
    // Closes the file and, when everything was written, moves it into place.
    // Returns the text of a failure; empty on success.
    QString finishFileLocked();
    // Emits on the owner; with m_mutex held the report is queued (SDK threads).
    void report(int nState, const QString& strMsg);
    void onMessage(unsigned int iMsgType, unsigned int iErrorCode, const char* pMessageInfo);
    void onData(int iDataType, const char* pData, unsigned int nLength);
    // The SDK's start of a download, on the worker's thread.
    void startSdk(quint64 gen, const CAMERA_INFORMATION& cam, int mode, const std::string& code,
                  const std::string& start, const std::string& end);

    qint64 m_nSrchStt = 0;
    qint64 m_nSrchEnd = 0;
    bool m_bIsDowning = false;
    std::string m_strSessionId;
    QString m_strCldSvPath;
    QString m_strVerifyCode;
    QFile m_file;
    QFileInfo m_fileInfo;   // the final ".mp4" path of the fragment
    bool m_bWriteFailed = false;
    CAMERA_INFORMATION m_tCamInf;
    TCamVidInf m_tVdInf;
    DownVdLst* m_pOwner = nullptr;
    int m_nMode = 1;
    quint64 m_nStartGen = 0; // of the latest start or stop
    quint64 m_nSdkGen = 0;   // of the latest start handed to the SDK
    mutable std::recursive_mutex m_mutex;
};
