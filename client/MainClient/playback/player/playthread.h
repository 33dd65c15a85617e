#pragma once

// CPlayThread: the playback engine of one playback pane. It plays the
// recordings of one camera channel for one day, from the camera's own storage
// (source 1) or from the cloud (source 2): it searches the day through the
// cloud-video SDK, turns the reply into its play list and the time line's
// segment JSON, asks the SDK for one recording after the other, feeds the
// stream into one decoder port that draws into the pane's video window, and
// carries the user's controls (pause, speed, seek, snapshot, clip recording,
// sound, electronic zoom, the device's fast-playback capability).
//
// It uses no widgets: what the pane and the module hear from it leaves as its
// own signals (the report signals below), which the pane relays; what it
// needs to know of the pane it asks through IPlayPane.
//
// Threads
// - Created on the GUI thread, then moved onto the pane's QThread (the
//   engine's thread), where its queued slots run. The pane calls the setters
//   and queries marked "GUI thread" directly; the snapshot and clip slots are
//   connected directly, so they run on the thread that emits their signals.
// - The SDK calls the message and stream callbacks on the session's callback
//   thread; the decoder calls the decode, display and encryption-change
//   callbacks on the port's thread. Signals emitted there reach receivers on
//   other threads queued.
// - What these threads share is guarded inside: the decoder port's life by a
//   read/write lock (no port is fed, read or drawn after it was freed, and a
//   port's callbacks never take that lock), the play list and segment JSON by
//   the list mutex, the clip file by its own mutex, texts by the info mutex;
//   flags and numbers are atomics.
//
// Ownership: the pane creates the engine without a parent and lets the
// engine's thread delete it when the thread finishes. As the pane goes it
// calls DetachPane (GUI thread), so that nothing the engine's thread still
// runs (a slow SDK call, slots queued behind it) reaches the pane, and hands
// the thread over to end by itself. The engine's destructor, on its thread,
// runs Shutdown: it detaches the callbacks, stops the stream and frees the
// port and the session, so no callback of the SDK or the decoder reaches the
// engine afterwards.

#include "iplaypane.h"
#include "resourcerecords.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

struct RENDX_DISPLAY_INFO;
struct RENDX_FRAME_INFO;

class CPlayThread : public QObject
{
    Q_OBJECT

public:
    // GUI thread. Allocates the SDK session (the SDK must be initialised).
    CPlayThread();
    ~CPlayThread() override;

    // GUI thread, before each start: the camera, the pane (not owned; null:
    // nothing is reported and nothing plays), the settings file and the
    // verification code in plain text (the stream key; may be empty).
    void SetPlayParam(const CAMERA_INFORMATION& camera, IPlayPane* pane, const std::string& cfgPath,
                      const std::string& verifyCode);
    void SetPlayDate(const std::string& date); // "yyyy-MM-dd"
    void SetAIFlag(bool bOpen);
    void SetLocOrCld(int nLocOrCld);           // 1 device storage, 2 cloud

    // Any thread.
    bool IsRecording() const { return m_bRecording.load(); }
    bool IsPlaying() const { return m_bIsPlaying.load(); }
    // The picture size while a stream plays into a port.
    bool GetPictureSize(int* width, int* height);
    // Whether the device plays fast (support_quickplay_way 1): 0 with *out
    // set, -1 when the device detail could not be had. Waits at most 2 s for
    // the detail, which the engine fetches on its thread at the first picture.
    int GetFastPlayAbility(bool* out);
    // The decoder's time of the picture on screen, "yyyyMMddhhmmss"; empty without one.
    std::string GetOsdTime();
    // A copy of the last decoded picture (packed I420) with its size and its
    // serial number; false when there is none.
    bool GetLastPicture(QByteArray* i420, int* width, int* height, unsigned int* serial);
    // Stops the SDK stream without touching the decoder (the pane, after an error).
    void StopStream();
    // GUI thread, as the pane goes (see above).
    void DetachPane();
    // The engine's thread (its destructor), or a thread of a test: may wait
    // for the service.
    void Shutdown();

signals:
    // Commands, emitted by the pane, its tool bar and the module.
    void StartPlaySig();
    void StopPlaySig(bool enCloseSig = true);
    void CapturePigureSig(int type = -1);
    void RecordVideoStartSig();
    void RecordVideoStopSig();
    void signalGoToTimePlay(int timeValue);
    void signalChangeElecZoomRect(int iLeft, int iTop, int iRight, int iBottom);
    void SignalEncTypeChange();
    void VolumeChangeSig(int vol); // 0 sound on, 1 off
    void PlayOrResumeSig(bool ispaused);
    void hasVideoFrameSignal(bool flag = true);
    void PauseSignal(bool flag);
    void sigRecFileStart(bool bSuc);
    void signalPlayBackScaleChange(int iScale);
    void signalGetPlayTime();

    // Reports to the pane: play messages (PlayInfo), error texts, statistics records.
    void SetMessageSig(int msg);
    void SetErrorMsgSignal(QString errMSG);
    void sig_UpLoadDcLog(QString strParams, QString strSysName);
    // Reports to the module; nIdx and index are the pane's index (-1 without a pane).
    void sigShowRecordLabl(int nIdx, QString strRecInfJson, std::string strDevSerialNo, QString strErrMsg);
    void sigSetPlyingPos(int nIdx, std::string strCurPlayTime, std::string strDevSerialNo);
    void CapturePicSig(QString text, int index);
    void RecordResponseSig(int type, int index, QString strErr);

public slots:
    void StartPlayMedia();
    void StopPlay(bool enCloseSig = true);
    void OnCapturePigureSlot(int type = -1);
    void OnRecordVideoStartSlot();
    void OnRecordVideoStopSlot();
    void OnVolumeChangeFunc(int vol);
    void GoToTimePlay(int timeValue);
    void OnChangeElecZoomRect(int iLeft, int iTop, int iRight, int iBottom);
    void OnPlayOrResumeClicked(bool ispaused);
    void ReleaseRendxInfo();
    int CapturePicFunc(QString filePath);
    void OnSetPlayBackScale(int iScale);
    void OnGetPlayTime();

private:
    struct Target
    {
        std::string serial;
        int channelNo = 1;
        int id = -1;
        bool isTrust = false;
        std::string model;
        std::string cfgPath;
        std::string verifyCode; // never logged
        std::string playDate;
        std::string endTime;    // "hh:mm:ss", one second before the day's last recording ends
    };

    static int messageHandler(const char* sessionId, unsigned int msgType, unsigned int errorCode, const char* info,
                              void* user);
    static void vedioDataHandler(int dataType, char* data, unsigned int length, void* user);
    static void decodeCallBack(int nPort, char* pBuf, int nSize, RENDX_FRAME_INFO* pFrameInfo, void* pUser,
                               void* pReserved);
    static void displayCallBack(RENDX_DISPLAY_INFO* info);
    static void encTypeChangeCallBack(int nPort, void* pUser);

    void onMessage(unsigned int msgType, unsigned int errorCode, const char* info);
    void onData(int dataType, const char* data, unsigned int length);
    void onDecoded(int port, char* buffer, const RENDX_FRAME_INFO* frame);
    void onDisplayed();
    void applyRangeSpeed();

    void OnTavloGetRecordFile(const char* reply);
    void Zqnet_Syshead(const char* data, unsigned int length);
    void PlayNextRecord();
    void onRangeEnd(bool anyStream);
    void onStopMessage(unsigned int code);
    void onPlayError(unsigned int code, const char* info);

    int SetGetStreamSpeed(int scale);
    int SetPlaySpeed(int scale);
    int getPlayOsdTime(std::string* out);
    int GetDevDetailInfo();
    void fetchDetail(unsigned int generation);

    // Port helpers: the port now in use, the port kept for the last picture.
    void freeKeptPort();
    static void freePort(int port);
    unsigned int decoderTime(); // 0xFFFFFFFF without one

    // Statistics record of type 2, 3 or 4; t -1 writes "-1".
    void sendStat(int type, long long t, const QString& err);
    // The pane while one is set; its answers come through m_paneLink.
    IPlayPane* pane() const { return m_paneLink.attached() ? &m_paneLink : nullptr; }
    int paneIndex() const;
    Target target() const;
    int startPlayBack(const Target& t, const std::string& start, const std::string& end);
    QString sourceText() const;

    std::string m_strSessionId; // set in the constructor
    std::atomic<bool> m_bShutDown{false};

    std::atomic<int> m_nRecordNum{-1};
    std::mutex m_listMutex; // guards m_vtCellInfo and m_strRecInfJson
    std::vector<recordfile_result_t> m_vtCellInfo;
    QString m_strRecInfJson;

    mutable std::mutex m_infoMutex; // guards m_target, m_strCurPlayTime, m_strDevSerialNo
    Target m_target;
    std::string m_strCurPlayTime;
    std::string m_strDevSerialNo;

    std::atomic<bool> m_bApplyScale{false};
    std::atomic<int> m_nPlayScale{1};
    // A speed asked for while a range (re)starts and refused by the stream on
    // its way down: the new range takes it at its first picture. 0: none.
    std::atomic<int> m_nAskedScale{0};
    // The pane, set by SetPlayParam, let go by Shutdown. Every question to it
    // goes through the link under its lock, so letting go waits for a
    // question under way, and a question after it gets the answer of no pane
    // (the engine's thread may still hold a pointer from pane()).
    class PaneLink : public IPlayPane
    {
    public:
        void set(IPlayPane* pane);
        bool attached() const { return m_bAttached.load(); }
        int PaneIndex() const override;
        bool IsVideoStarted() const override;
        bool IsLoading() const override;
        bool IsInPlayingMap(int cameraId) const override;
        bool IsClosedByUser() const override;
        int NoFrameTimedOut() const override;
        unsigned long RenderWindow() override;

    private:
        mutable std::mutex m_mutex;
        IPlayPane* m_pPane = nullptr; // guarded by m_mutex
        std::atomic<bool> m_bAttached{false};
    };
    mutable PaneLink m_paneLink;
    std::atomic<unsigned long> m_hPlayWnd{0};
    std::atomic<bool> m_bIsPlaying{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bSoundOn{false};
    std::atomic<bool> m_bIsToEndTime{false};
    std::atomic<bool> m_bFirstFrame{false};
    std::atomic<bool> m_bAcceptStream{false};
    std::atomic<bool> m_bOpenAI{false};
    std::atomic<int> m_nLocOrCld{1};
    std::atomic<int64_t> m_nLastTick{0};
    std::atomic<int64_t> m_nStartTick{0};
    std::atomic<int> m_nSeekTime{0};
    std::atomic<int> m_nCurTmPtTm{0};
    std::atomic<int> m_nSeekDir{0};

    // The decoder port. Rendx calls on it hold m_portMutex shared; publishing
    // and retiring a port hold it exclusively; a retired port is freed after
    // the lock is released.
    mutable std::shared_mutex m_portMutex;
    std::atomic<int> m_nPort{-1};
    std::atomic<int> m_nKeptPort{-1}; // the end-of-recordings stop's last picture

    // The last decoded picture: the decoder's buffer (valid until its port is
    // freed), guarded by m_pictureMutex.
    std::mutex m_pictureMutex;
    int m_nPicturePort = -1;
    const char* m_pPicture = nullptr;
    int m_nPictureSize = 0;
    int m_nFramWth = 0;
    int m_nFramHgt = 0;
    unsigned int m_nFrameNum = 0;

    // The clip: guarded by m_recordMutex; m_bRecording is written under it.
    std::mutex m_recordMutex;
    QFile m_file;
    QFileInfo m_fileInfo;
    int m_nClipWriteError = 0;
    QString m_strClipWriteError;
    std::atomic<bool> m_bRecording{false};

    // The device detail, guarded by m_detailMutex.
    std::mutex m_detailMutex;
    std::condition_variable m_detailDone;
    DEVICE_DETAIL_INFO m_devDetail;
    bool m_bDetailFetched = false;
    bool m_bDetailBusy = false;
    unsigned int m_nDetailGeneration = 0;
};
