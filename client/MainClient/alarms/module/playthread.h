#pragma once

// CPlayThread: the alarm clip player. It searches the camera's recordings in
// the two minutes around the alarm, joins them into one time line counted in
// seconds (the gaps between recordings do not count), plays the pieces one
// after another into the owner's video window, reports the position for the
// control bar, seeks, pauses, stops, and turns every SDK message and error
// into one text (RecordPlayException).
//
// Lives on the GUI thread. The SDK's callbacks copy what they get and post it
// to the GUI thread, so the time line and the flags are only touched there;
// data blocks are coalesced into one pending frame notice at a time. The SDK
// calls that wait for the service (the search and the starts, with their
// token leases, pause and resume) run in order on a thread of their own and
// report back to the GUI thread: the GUI thread never waits for them. Each
// data block carries the start whose stream brought it, so that a picture
// of an overtaken start is never taken for the latest one's; a pause is
// reported once made, and blocks still coming after it are not.

#include <QObject>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <string>

class AlertDesk;
class CClipSdk;

namespace alertdesk {

struct REC_SLIDER_INFO
{
    int nSldStart = 0;
    int nSldEnd = 0;
    int nSldLen = 0;
    std::string strDate;
    std::string strStar;
    std::string strEnd;
};

struct REC_FILE_TIME
{
    std::string strStart;
    std::string strEnd;
};

class CPlayThread : public QObject
{
    Q_OBJECT
public:
    explicit CPlayThread(AlertDesk* owner);
    ~CPlayThread() override;
    CPlayThread(const CPlayThread&) = delete;
    CPlayThread& operator=(const CPlayThread&) = delete;

    // Replaces the SDK calls (tests); call before InitSession.
    void SetSdk(std::shared_ptr<CClipSdk> sdk);

    void SetPlayWnd(int hwnd) { m_hPlayWnd = hwnd; }
    void InitSession();
    void SetAlarmTime(double alarmTimeMs, QString alarmTimeText);
    void StartPlay(int nType, std::string serial, std::string devName, int channelNo, std::string verifyCode,
                   int nTrust);
    void GetPlayTime();
    void GetCamInfo(std::string& devSerialNoStr, QString& strAlarmTime) const;
    bool IsRecordPlaying() const { return m_bRecordPlaying; }
    bool IsPlayStarted() const { return m_bStarted; }

    // ---- diagnostics ----
    std::string Session() const { return m_strSession; }
    std::string StartTime() const { return m_strStartTime; }
    std::string StopTime() const { return m_strStopTime; }
    std::map<int, REC_SLIDER_INFO> TimeLine() const { return m_mapRecIdxSldTm; }
    int RecordNum() const { return m_nRecordNum; }
    bool IsPaused() const { return m_bPaused; }
    // SDK calls queued or under way (their answers may still be on their way to this thread).
    bool CallsPending() const;

    // The SDK's callbacks (any thread).
    static int RecordMessageHandler(const char* sessionId, unsigned int msgType, unsigned int errorCode,
                                    const char* info, void* user);
    static void RecordDataHandler(int kind, char* data, unsigned int len, void* user);

    // Day seconds to "hh:mm:ss" (hours not wrapped).
    static std::string DaySecsToTimeStr(int secs);
    static std::string IntToTwoDigits(int n);

public slots:
    void StopRecordPlay();
    void OnSliderPosClickedSlot(int value);
    void OnRecordPlayOrPauseSlot(bool play);
    void StartRecordPlay();
    void SetCamInfo(std::string serial, int chNo = 1);
    void OnRecordSearchSlot(const char* lparam);

signals:
    void RealPlayFirstFrameSignal(std::string devSerial, std::string devEncryptCode, QString strAlarmTm);
    void UpdateRecordTimeSliderSignal(int value);
    void RecordPlayException(QString errMsg);
    void SetRecordSliderLengthSignal(int value);
    void HasFrameSignal(int type, bool flag = false);
    void SliderPressOrDrag();
    void RecordStartSignal();

private:
    void OnMessage(const std::string& sessionId, int msgType, int errorCode, const QByteArray& info, bool hasInfo);
    // A block reported by the data callback; seq is the start whose stream
    // the session carried then.
    void OnDataBlock(int kind, int seq);
    void EndReset(const QString& text);
    void PlayNextRecord();
    void SearchDone(int result, int code);
    void StopAfterText();
    // Plays start to end of the time line; a refusal ends the play with a
    // text. The start is made on the calls' thread; onStarted runs on the GUI
    // thread once it succeeded, unless a stop or another start came meanwhile.
    void StartPiece(const std::string& start, const std::string& end, void (CPlayThread::*onStarted)() = nullptr);
    void PieceRefused(int code);

    // The calls' thread and its queue; shared with its jobs, which outlive
    // the player when it goes while they run.
    struct Calls;
    std::shared_ptr<Calls> m_calls;
    int m_nStartSeq = 0; // counts starts and stops: a start overtaken by either reports nothing
    int m_nPlaySeq = 0;  // m_nStartSeq as this play began: blocks of earlier starts are not its pictures
    int m_nPauseSeq = 0; // counts pauses and resumes: a pause overtaken by either is not reported
    bool m_bPauseInEffect = false; // a pause was made and reported: blocks still coming are not reported

    std::shared_ptr<CClipSdk> m_sdk;
    int m_hPlayWnd = 0;
    std::string m_pCamSerial;
    int m_pCamChannelNo = 1;
    std::string m_strSession;
    std::string m_strVerifyCode;
    std::string m_strStartTime;
    std::string m_strStopTime;
    QString m_strAlarmTm;
    bool m_bStarted = false;
    std::atomic<bool> m_bRecordPlaying{false}; // read by the data callback
    std::map<int, REC_SLIDER_INFO> m_mapRecIdxSldTm;
    bool m_bPaused = false;
    bool m_bStopped = false;
    AlertDesk* m_pOwner = nullptr;
    int m_nRecordNum = -1;
    std::string m_strOsdTime;
    std::atomic<bool> m_bFramePosted{false};
    int m_nSearchSeq = 0;
    bool m_bSearching = false; // from a start to its search reply: stop messages are the earlier play's
    // An end or failure text was shown and the play stopped for it: the SDK's
    // answer to that stop is no new end. Cleared by the next start or seek.
    bool m_bEndShown = false;
    bool m_bKeepTimeLine = false; // the end text being shown keeps the time line
};

} // namespace alertdesk
