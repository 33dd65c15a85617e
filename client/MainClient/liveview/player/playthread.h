#pragma once

// CPlayThread: the play engine behind one live play window. It owns one
// session of the cloud-video SDK and, while a stream plays, one decoder port
// that draws into the window's video area. It starts and stops live play,
// feeds the stream to the decoder, turns the SDK's messages and the decoder's
// first picture into play states and error texts, takes snapshots, local
// recordings and cover pictures, fetches the camera's detail from the open
// platform, switches the stream quality, and carries voice talk, sound and
// PTZ commands. It uses no widgets: everything it reports leaves as its own
// signals, which the window relays.
//
// Threads
// - Created on the GUI thread, then moved onto a QThread of its own (the
//   engine's thread), where its slots run; the window drives it with the
//   signals below, PTZ commands included (they lease the token and wait for
//   the service, which the window's thread must not).
// - The SDK calls the message and data callbacks on its session's thread, the
//   decoder calls the display callback on the port's thread. Signals emitted
//   from there reach receivers on other threads queued.
// - Methods marked "any thread" may be called from any thread; the others
//   belong to the thread named. What the threads share (the port and its life,
//   the play flags, the recording file, the camera, the device detail) is
//   guarded inside the engine: a port is never fed or read after it was freed,
//   and the recording file is never written after it was closed.
//
// Ownership: the window creates the engine without parent and lets the
// engine's thread delete it when the thread finishes (deleteLater on
// QThread::finished). The destructor ends live play and frees the session and
// the port; once it returns, no callback of the SDK or the decoder uses it.

#include "firstpicturetrace.h"
#include "resourcerecords.h"
#include "vistreasdk.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

class CHttpClient;
class QNetworkAccessManager;
class QNetworkReply;
struct RENDX_DISPLAY_INFO;

class CPlayThread : public QObject
{
    Q_OBJECT

public:
    // GUI thread. Allocates the SDK session (TavloVistrea must be initialised).
    CPlayThread();
    ~CPlayThread() override;

    // GUI thread, before each start: the camera, the native window the decoder
    // draws into (0: decode without drawing, and no window to ask whether it
    // still wants to play), the settings file, the SDK application key for the
    // device detail (empty: no detail is fetched) and the verification code in
    // plain text (the stream key).
    void SetPlayInfo(const CAMERA_INFORMATION& camInfo, unsigned long hVideoWnd, const std::string& cfgPath,
                     const std::string& appKey, const std::string& encryptCode);
    // Whether the decoder draws the intelligent-analysis overlay. GUI thread, before a start.
    void SetOpenAIFlag(bool bOpen);

    // What the window tells the engine about itself. Any thread.
    void SetWndPlayStarted(bool bStarted);   // the window still wants to play
    void SetWndLoadingShown(bool bShown);    // the loading animation is on
    void SetTurningPlay(bool bTurning);      // the module runs a tour

    // Fetches the camera's detail from the open platform on the engine's thread
    // (at most one request at a time, 10 s time-out) and emits
    // GetDevDetailSignal when it parsed. Any thread; never blocks.
    void GetDevDetailInfo();
    // The same as a start or a first picture asks for it: while other windows
    // of the process are still on their way to their first picture (a screen
    // opening), the request waits for them, kDetailWaitMs at most; a later
    // start or a stop drops it. Any thread; never blocks.
    void GetDevDetailInfoAfterStarts();
    // The window's first-frame time-out: releases the decoder port and stops
    // the live stream. Any thread.
    void StopOnFrameTimeout();

    // Any thread.
    bool IsPlaying() const { return m_bIsPlaying.load(); }
    // Pictures shown since the engine was made, the first of each start included.
    quint64 ShownPictures() const { return m_nShownPictures.load(); }
    // The receiver of hasVideoFrameSignal took it: the next tick of the
    // shared report clock (every kFrameSignalGapMs) that finds more pictures
    // sends another. Until then pictures are only counted.
    void VideoFrameSeen() { m_bFrameSignalPending = false; }
    bool IsRecording() const { return m_bRecording.load(); }
    // When each stage of the current start, up to its first picture, was reached.
    const FirstPictureTrace& FirstPicture() const { return m_firstPicture; }
    // The window took the report of the first picture: the route to it goes
    // to the log. Window thread.
    void FirstPictureReported();
    // The start ends in this text without a picture: the route so far goes
    // to the log (nothing once a picture was shown). Any thread.
    void FirstPictureMissed(const QString& text);
    DEVICE_DETAIL_INFO GetDevDetail() const;
    bool HasDevDetail() const;

    // The open platform's device detail reply; false (and out reset) for a
    // reply that does not parse or whose result code is not "200". Any thread.
    static bool ParseDetailResult(const QByteArray& reply, DEVICE_DETAIL_INFO* out);

    // For tests: a pause for the display callback between its check that the
    // engine plays and its joining the flow clock (null: none), and whether
    // the clock holds an engine (only compared, never used). Set the hook
    // while no engine plays.
    static void SetBeforeFlowJoinHook(void (*hook)());
    static bool OnFlowClock(const CPlayThread* engine);

signals:
    // Driving the engine.
    void StartPlaySig(bool bClose = false);
    void StopPlaySig(bool enCloseSig = true);
    void CapturePigureSig(int type = -1);
    void RecordVideoStartSig();
    void RecordVideoStopSig();
    void PTZCtrlStartSig(PTZCommand enCmd, PTZAction enAct);
    void PTZCtrlStopSig(PTZCommand enCmd, PTZAction enAct);
    void VolumeChangeSig(int vol);                               // 0 sound on, 1 off
    void VideoLevelChangedSig(int level, bool isTransStopMsg = true); // level: position in the quality list
    void TalkSig(bool flag);
    void TurningStopPlaySig();

    // Reports.
    // Pictures after the first; one at a time until VideoFrameSeen(). The first
    // report comes from the decoder's thread, the later ones from the GUI thread.
    void hasVideoFrameSignal();
    void sigRecFileStart(bool bSuc);
    void GetDevDetailSignal();
    void UpdateCoverImgSig(std::string devSerial, int channelNo);
    void sigPtzErr(QString strErr);
    void signalGetBkImg(bool bUpdateTime, bool bEmitSig = true);
    void SetMessageSig(int msg, bool bFlag);     // PLAY_INFO_STOP, PLAY_INFO_ISPLAYING
    void SetErrorMsgSignal(QString errMSG, bool bReload);
    void sig_UpLoadDcLog(QString strParams, QString strSysName);
    // type 0 success, 1 failure with text, else a QFileDevice::FileError with its text.
    void CapResponseSig(int type, QString strErr);
    void RecordResponseSig(int type, QString strErr);
    void TalkResponseSig(int errCode);          // a talk that failed, by the SDK's code
    void TalkStateSignal(int code);              // 0 the talk runs, -1 it ended or failed

public slots:
    void StopPlay(bool enCloseSig = true);
    void TurningStopPlaySlot();
    void StartPlayMedia(bool bClose = false);

protected slots:
    void OnCapturePigureSlot(int type = -1);
    void OnRecordVideoStartSlot();
    void OnRecordVideoStopSlot();
    void OnPTZCtrlStartFunc(PTZCommand enCmd, PTZAction enAct);
    void OnPTZCtrlStopFunc(PTZCommand enCmd, PTZAction enAct);
    void OnVolumeChangeFunc(int vol);
    void OnVideoLevelChangedFunc(int level, bool isTransStopMsg = true);
    void OnTalkSlot(bool flag);
    void OnGetBkImg(bool bUpdateTime, bool bEmitSig = true);

private:
    struct PlayTarget
    {
        std::string serial;
        int channelNo = 1;
        bool isTrust = false;
        int isNvr = -1;
        std::string model;
        std::string channelName;
        std::string encryptCode;
        bool encrypted = false; // as the camera listing says
        std::string cfgPath;
        std::string appKey;
        QString openApiUrl;
    };

    static int messageHandler(const char* sessionId, unsigned int msgType, unsigned int errorCode, const char* info,
                              void* user);
    static void vedioDataHandler(int enType, char* data, unsigned int len, void* user);
    static void DisplayRenderCBFun(RENDX_DISPLAY_INFO* pstDisplayInfo);

    void onMessage(unsigned int msgType, unsigned int errorCode, const char* info);
    void onData(int enType, const char* data, unsigned int len);
    void onDisplay(const RENDX_DISPLAY_INFO* info);
    // Pictures flowing after the first report are reported by one clock on the
    // GUI thread for all engines (reportFlowingPictures), not by each decoder.
    static void joinFlowClock(CPlayThread* engine); // any thread
    static void leaveFlowClock(CPlayThread* engine);
    static void reportFlowingPictures(); // the clock's tick
    static void (*s_beforeFlowJoin)();
    bool reportFlowing(); // GUI thread; false: not playing, off the clock

    bool wndWantsPlay() const;
    PlayTarget target() const;
    // Sets the SDK's access token of this camera and makes the call while no
    // other engine can change the token.
    int startRealPlay(const PlayTarget& t, int qualityLevel);

    bool Zqnet_Syshead(const char* header, unsigned int len);
    void ReleaseRendxInfo();
    int CapturePicFunc(const QString& path, bool bEmitEnb);
    bool GetBkImg(bool bEmitSig);
    // Runs `run` once no other start of the process is on its way to its
    // first picture, or at untilMs (monotonicMs) at the latest, looking again
    // every stepMs; dropped as soon as `wanted` says no. Engine thread.
    void afterOtherStarts(int64_t untilMs, int stepMs, std::function<bool()> wanted, std::function<void()> run);
    bool decoderTimeStamp(QString* stamp);
    void OnStartVocieTalk();
    void OnStopVoiceTalk();
    void sendFirstFrameStat(bool success, const QString& err);
    // An error text for the window; before the first picture, the route so far goes to the log.
    void reportError(const QString& text, bool reload);
    void refreshToken();

    QNetworkReply* HttpGetDeviceDetail(const std::string& deviceSerial, const std::string& appKey, int channelNo,
                                       const std::string& accessToken, const QString& openApiUrl);
    void onDetailReply(QNetworkReply* reply);
    // Also drops a request still waiting for other starts.
    void dropDetailRequest();

    const std::string m_pSessionId; // set once, before any callback
    CHttpClient* const m_pHttpClient; // the module's REST client, for token refreshes
    const QString m_strCoverDir;

    // The decoder port: its number may be read without a lock (the display
    // callback only compares it); any Rendx call on it holds m_portMutex shared,
    // publishing or retiring a port holds it exclusively, so no port is used
    // after Rendx_FreePort.
    mutable std::shared_mutex m_portMutex;
    std::atomic<int> m_nPort{-1};
    std::atomic<bool> m_bIsFirstDecoded{false}; // written under m_portMutex at a port change
    std::atomic<int> m_nFramWth{0};
    std::atomic<int> m_nFramHgt{0};

    std::atomic<bool> m_bIsPlaying{false};
    std::atomic<bool> m_bEnding{false}; // the destructor has begun: no joining the flow clock
    std::atomic<quint64> m_nShownPictures{0};
    std::atomic<bool> m_bFrameSignalPending{false};
    std::atomic<bool> m_bFlowReported{false}; // the first report after the first picture went
    quint64 m_nPicturesAtReport = 0;          // at the clock's last report; GUI thread only
    std::atomic<bool> m_bPressStoBtn{false};
    std::atomic<bool> m_bStreamWanted{false}; // a live stream is asked for; a late header is refused otherwise
    std::atomic<uint32_t> m_dwStartTick{0};
    std::atomic<bool> m_bOpenAI{false};
    std::atomic<unsigned long> m_hPlayWnd{0};
    std::atomic<int> m_nWndPlayStarted{-1}; // -1 no window; else the window's wish
    std::atomic<bool> m_bWndLoadingShown{false};
    std::atomic<bool> m_bTurningPlay{false};
    FirstPictureTrace m_firstPicture;
    std::atomic<bool> m_bTraceBegun{false}; // the request was stamped when the start was asked for
    // Starts asked for by StartPlaySig (on the asking thread) and starts run
    // (engine thread): while fewer ran, errors belong to a start the window replaced.
    std::atomic<quint64> m_nStartsAsked{0};
    std::atomic<quint64> m_nStartsRun{0};

    // The local recording: m_file and m_fileInfo are guarded by m_recordMutex;
    // m_bRecording is written under it and may be read without it.
    std::mutex m_recordMutex;
    QFile m_file;
    QFileInfo m_fileInfo;
    std::atomic<bool> m_bRecording{false};

    // The camera and what comes with it, and the device detail.
    mutable std::mutex m_infoMutex;
    PlayTarget m_target;         // guarded by m_infoMutex
    DEVICE_DETAIL_INFO m_devDetail; // guarded by m_infoMutex

    // Cover picture times, on a monotonic clock (a wall-clock time of day
    // would stop the refreshes at midnight): decoder thread and engine thread.
    // 0 means none.
    std::mutex m_coverMutex;
    int64_t m_tmCoverRefresh = 0; // ms; guarded by m_coverMutex
    int64_t m_tmCoverFirst = 0;   // ms; guarded by m_coverMutex

    // Engine thread only.
    bool m_bDetailBusy = false;
    bool m_bDetailWaiting = false; // a request waits for other windows' starts
    quint64 m_nDetailSerial = 0;   // counts starts and stops: a waiting request of an earlier one is dropped
    QNetworkAccessManager* m_pNetwork = nullptr; // child, made on first use
    QPointer<QNetworkReply> m_pDetailReply;
};
