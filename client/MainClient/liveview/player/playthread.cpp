/*
 * Plays one camera's live stream: an SDK session delivers the stream, a decoder port draws it into
 * the window, and signals tell the window how it goes. Requests arrive as signals and run as slots
 * on the engine's thread, while onMessage, onData and onDisplay run in callbacks. A start leads to
 * a header, which opens the port, then to stream records, which feed it, and then to pictures.
 * m_portMutex guards the port's life, m_infoMutex the camera and its detail, m_recordMutex the
 * recording file and m_coverMutex the cover times. A recording must end before the port is
 * released, since its end time comes from the decoder.
 */
#include "playthread.h"

#include "coverimgfile.h"

#include "boardmark.h"
#include "cfgaccessor.h"
#include "commonfunc.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "playerconstants.h"
#include "playerlog.h"
#include "playerrortexts.h"
#include "rendx.h"
#include "sdktokengate.h"
#include "tavlovistrea.h"
#include "transportpolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

using namespace PlayerConstants;

namespace {

TavloVistrea* sdk()
{
    return TavloVistrea::GetInstance();
}

// The SDK's access token is one value for the whole process, shared with the
// other modules, read by the call that follows it (and the stream quality one
// per channel): every engine makes such a call inside this gate, which leases
// the camera's token from the SDK, so that no other engine or module swaps
// the token in between, while engines of the same token open their streams at
// the same time.
SdkTokenGate& tokenGate()
{
    static SdkTokenGate* gate = new SdkTokenGate; // engines may still run while the process ends
    return *gate;
}

// While pictures flow, the windows hear so from one clock on the GUI thread
// for all engines (every kFrameSignalGapMs), instead of a queued report from
// each decoder thread: one wake-up of the GUI thread for all windows. The
// reports go out under the clock's lock, so that no engine goes meanwhile;
// their receivers must not wait for a decoder thread.
struct FlowClock {
    std::recursive_mutex mutex;        // a report's receiver may run into leaveFlowClock
    std::vector<CPlayThread*> engines; // guarded by mutex
    bool running = false;              // the timer runs or is asked to start; guarded by mutex
    QTimer* timer = nullptr;           // GUI thread only
};

FlowClock& flowClock()
{
    static auto* clock = new FlowClock; // engines may still report while the process ends
    return *clock;
}

// Makes `call` with the token (and quality) of `want` set in the SDK.
template <typename F> auto throughGate(const SdkTokenGate::Call& want, F&& call)
{
    // The result of enter is kept and handed back to leave, which has to know whether this call
    // really got a lease. The function passed in sets the channel's stream quality from the values
    // in want.
    const bool leased = tokenGate().enter(
        want, [](const SdkTokenGate::Call& c) { sdk()->SetVideoLevel(c.serial.c_str(), c.channelNo, c.level); });
    // Leaving in a destructor gives the lease back on each way out, an exception included, and not
    // before `call` has returned its result. want must outlive the call, because Leave holds a
    // reference to it.
    struct Leave
    {
        const SdkTokenGate::Call& call;
        bool leased;
        ~Leave() { tokenGate().leave(call, leased); }
    } leave{want, leased};
    return call();
}

// A steady clock, so that a change of the computer's time neither shortens nor stretches a wait or
// a measured start.
int64_t monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The low 32 bits wrap after about 49.7 days. Differences of two ticks stay right in unsigned
// arithmetic: a start at 4294967290 and an end at 5 give 11 ms.
uint32_t tickNow()
{
    return uint32_t(monotonicMs());
}

// For narrow texts in the system's code page, such as the folders from the configuration. The text
// ends at the first zero byte, as it is read through c_str().
QString local8(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

// Read anew for each call rather than stored in the engine, so that a call made after a token
// renewal uses the token then held.
std::string accessTokenFor(bool isTrust)
{
    return isTrust ? g_pTrustAccessToken.get() : g_pAccessToken.get();
}

// "<name>_2<suffix>", "<name>_3<suffix>", ... : a name that no file has yet,
// so that two snapshots (or recordings) of the same second keep both files.
QString freeName(const QString& base, const QString& suffix)
{
    QString path = base + suffix;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('_') + QString::number(n) + suffix;
    return path;
}

// Form value: the fields are sent as they are unless they hold characters
// that would end the value early.
QByteArray formValue(const std::string& value)
{
    // For example "a+b&c" becomes "a%2Bb%26c": a bare '&' would begin a new field, and a bare '+'
    // would be read as a space.
    return QByteArray::fromStdString(value).toPercentEncoding();
}

} // namespace

// The session is allocated with `this` as the user pointer, which is how the static callbacks find
// their engine again. StartPlaySig has two receivers, and their order matters: the direct one
// counts the request in the caller's thread before StartPlayMedia can run for it.
CPlayThread::CPlayThread()
    : m_pSessionId(sdk()->AllocSession(&CPlayThread::messageHandler, this))
    , m_pHttpClient(CHttpClient::getInstance())
    , m_strCoverDir(CCoverImgFile::folder())
{
    // Arguments of a queued signal are copied by their registered type name. The string type is
    // registered under both spellings, so a signature written either way can cross threads.
    qRegisterMetaType<std::string>("string");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<PTZCommand>("PTZCommand");
    qRegisterMetaType<PTZAction>("PTZAction");

    // The route to the first picture counts from the window's request, on
    // the window's thread, before the engine's thread takes it.
    connect(this, &CPlayThread::StartPlaySig, this,
            [this] {
                m_firstPicture.begin();
                m_bTraceBegun = true;
                ++m_nStartsAsked;
            },
            Qt::DirectConnection);
    // These connections choose by thread: a signal from another thread is queued to the engine's
    // thread, while one from the engine's own thread calls the slot at once.
    connect(this, &CPlayThread::StartPlaySig, this, &CPlayThread::StartPlayMedia);
    connect(this, &CPlayThread::StopPlaySig, this, &CPlayThread::StopPlay);
    connect(this, &CPlayThread::CapturePigureSig, this, &CPlayThread::OnCapturePigureSlot);
    connect(this, &CPlayThread::RecordVideoStartSig, this, &CPlayThread::OnRecordVideoStartSlot);
    connect(this, &CPlayThread::RecordVideoStopSig, this, &CPlayThread::OnRecordVideoStopSlot);
    // PTZ commands too run on the engine's thread: they lease the token and
    // wait for the service, which the window's thread must never do.
    connect(this, &CPlayThread::PTZCtrlStartSig, this, &CPlayThread::OnPTZCtrlStartFunc);
    connect(this, &CPlayThread::PTZCtrlStopSig, this, &CPlayThread::OnPTZCtrlStopFunc);
    connect(this, &CPlayThread::VolumeChangeSig, this, &CPlayThread::OnVolumeChangeFunc);
    connect(this, &CPlayThread::VideoLevelChangedSig, this, &CPlayThread::OnVideoLevelChangedFunc);
    connect(this, &CPlayThread::TalkSig, this, &CPlayThread::OnTalkSlot);
    connect(this, &CPlayThread::TurningStopPlaySig, this, &CPlayThread::TurningStopPlaySlot);
    connect(this, &CPlayThread::signalGetBkImg, this, &CPlayThread::OnGetBkImg);

    if (!m_pSessionId.empty())
        sdk()->SetDataCallBack(m_pSessionId.c_str(), &CPlayThread::vedioDataHandler, this);
    else
        PLAYER_LOG(5, "CPlayThread::CPlayThread", "AllocSession gave no session");
}

// The order matters. The flags go first, so that callbacks still running start nothing new. The
// recording is closed while the decoder can still give its end time, then the play is stopped, the
// session freed, and what is left of the port and the detail request dropped.
CPlayThread::~CPlayThread()
{
    // A display callback still running may not join the flow clock again.
    m_bEnding = true;
    m_bStreamWanted = false;
    if (m_bRecording)
        OnRecordVideoStopSlot();
    if (m_bIsPlaying)
        StopPlay(true);
    // FreeSession waits for a running callback; none comes after it.
    if (!m_pSessionId.empty())
        sdk()->FreeSession(m_pSessionId.c_str());
    // StopPlay may have released the port already, but a header callback could have been at work
    // until FreeSession returned. From here on none can open another, and a second release with no
    // port does nothing.
    ReleaseRendxInfo();
    dropDetailRequest();
    // Only now: no callback of the session or the port can join the clock
    // any more, and a tick running meanwhile holds the clock's lock.
    leaveFlowClock(this);
}

// ---- set-up from the window ----

void CPlayThread::SetPlayInfo(const CAMERA_INFORMATION& camInfo, unsigned long hVideoWnd, const std::string& cfgPath,
                              const std::string& appKey, const std::string& encryptCode)
{
    // Filled in a local object first and then copied under the lock in one step, so that a
    // callback calling target() sees either the old camera or the new one, not a mixture. The next
    // start uses it; a running stream is not touched.
    PlayTarget t;
    t.serial = camInfo.deviceSerial;
    t.channelNo = camInfo.channelNo;
    t.isTrust = camInfo.isTrust;
    t.isNvr = camInfo.isNvr;
    t.model = camInfo.model;
    t.channelName = camInfo.channelName;
    t.encryptCode = encryptCode;
    t.encrypted = camInfo.isEncrypt;
    t.cfgPath = cfgPath;
    t.appKey = appKey;
    t.openApiUrl = m_pHttpClient->OpenApiUrl();
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_target = t;
    }
    m_hPlayWnd = hVideoWnd;
    // Without a window handle the window's play state is unknown (-1), which wndWantsPlay takes as
    // a wish to play.
    if (hVideoWnd == 0)
        m_nWndPlayStarted = -1;
    PLAYER_LOG(3, "CPlayThread::SetPlayInfo", "---SetPlayInfo CfgPath=%s", cfgPath.c_str());
}

void CPlayThread::SetOpenAIFlag(bool bOpen)
{
    m_bOpenAI = bOpen;
}

void CPlayThread::SetWndPlayStarted(bool bStarted)
{
    m_nWndPlayStarted = bStarted ? 1 : 0;
}

void CPlayThread::SetWndLoadingShown(bool bShown)
{
    m_bWndLoadingShown = bShown;
}

void CPlayThread::SetTurningPlay(bool bTurning)
{
    m_bTurningPlay = bTurning;
}

// Three states: 1 for started, 0 for stopped and -1 for not told. Just 0 makes onData stop the
// stream, so an engine whose window never reports its state still plays.
bool CPlayThread::wndWantsPlay() const
{
    return m_nWndPlayStarted.load() != 0;
}

// Returns a copy, so that the lock is not held during SDK calls, logging or signals. Callers take
// one copy and use it throughout, even if SetPlayInfo changes the camera meanwhile.
CPlayThread::PlayTarget CPlayThread::target() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_target;
}

DEVICE_DETAIL_INFO CPlayThread::GetDevDetail() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_devDetail;
}

// A filled serial is the mark of a usable detail. StartPlayMedia clears just the serial to make
// the old detail invalid, and a failed parse leaves a reset one.
bool CPlayThread::HasDevDetail() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return !m_devDetail.devSerial.empty();
}

// ---- start and stop ----

int CPlayThread::startRealPlay(const PlayTarget& t, int qualityLevel)
{
    // The token goes into `want` instead of being set here, because other engines may be making
    // calls at the same time; throughGate holds it for the length of the start call.
    SdkTokenGate::Call want;
    want.token = accessTokenFor(t.isTrust);
    want.serial = t.serial;
    want.channelNo = t.channelNo;
    want.level = qualityLevel;
    return throughGate(want, [&] {
        return sdk()->TavloVideoClient_StartRealPlayEx(m_pSessionId.c_str(), 0, t.serial.c_str(), t.channelNo,
                                                       t.encryptCode.c_str());
    });
}

// Begins a new play on the session: drops the previous camera's detail, resets the state, asks the
// SDK for the stream and, unless bClose is set, has the detail fetched later. Success here means
// just that the SDK took the request; the picture, or a later failure, comes through the
// callbacks.
void CPlayThread::StartPlayMedia(bool bClose)
{
    dropDetailRequest();
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_devDetail.devSerial.clear();
    }
    m_bDetailBusy = false;

    const PlayTarget t = target();
    // Counted before the SDK call, so that an error of this very start is not taken by reportError
    // for one of an earlier start. A direct call without StartPlaySig makes this count the larger
    // one, which reportError accepts.
    ++m_nStartsRun;
    m_bIsPlaying = false;
    // Set before the start call, as the header may arrive while that call is still running, and
    // Zqnet_Syshead throws its port away if the stream is not wanted.
    m_bStreamWanted = true;
    // A start through StartPlaySig has begun the trace already, at the moment of the request.
    // Beginning it again here would lose the time spent waiting in the queue, so that is left to
    // direct calls.
    if (!m_bTraceBegun.exchange(false))
        m_firstPicture.begin();
    // The statistics count from the request, including the start call itself.
    m_dwStartTick = tickNow();
    PLAYER_LOG(3, "CPlayThread::StartPlayMedia",
               "-------------camera:serial=%s,channel=%d start play---------------", t.serial.c_str(), t.channelNo);
    const int ret = startRealPlay(t, sdk()->GetDefVideoLevel());
    m_firstPicture.mark(FirstPictureTrace::OpenReply);
    if (ret != 0) {
        const int code = sdk()->GetLastErrorCode();
        const std::string desc = sdk()->GetLastErrorDesc();
        PLAYER_LOG(3, "CPlayThread::StartPlayMedia", "StartRealPlayEx Return Err,ErrCode=%d,Msg=%s", code,
                   desc.c_str());
        // No stream will come, so the wish is withdrawn before the window is told, which may
        // answer the report with a new start.
        m_bStreamWanted = false;
        const PlayErrorText error = PlayErrorTexts::startError(code);
        // startError gives this code no automatic restart. The renewal is asked for here, and the
        // error is still shown.
        if (code == 310002)
            refreshToken();
        reportError(error.text, error.reload);
        return;
    }
    PLAYER_LOG(3, "CPlayThread::StartPlayMedia", "bClose:%d", int(bClose));
    if (!bClose)
        GetDevDetailInfoAfterStarts();
    PLAYER_LOG(2, "CPlayThread::StartPlayMedia", "StartPlayMedia out");
}

// With enCloseSig false a recording is ended and the stream plays on. With true the whole play
// ends, and the window hears PLAY_INFO_STOP when the SDK confirms with INS_PLAY_STOP;
// m_bPressStoBtn carries the request over to that message.
void CPlayThread::StopPlay(bool enCloseSig)
{
    m_bPressStoBtn = true;
    if (m_bRecording)
        OnRecordVideoStopSlot();
    if (!enCloseSig)
        return;

    // Cleared before ReleaseRendxInfo takes m_portMutex. A header handled at the same moment then
    // either has published its port, which is released below, or sees the flag under that lock and
    // frees the port itself. The other order could leave a port playing after the stop.
    m_bStreamWanted = false;
    m_firstPicture.end();
    ++m_nDetailSerial; // a detail request still waiting for other starts is not sent
    m_bDetailWaiting = false;
    ReleaseRendxInfo();
    m_bIsPlaying = false;
    const PlayTarget t = target();
    PLAYER_LOG(3, "CPlayThread::StopPlay", "serial:%s channelNo:%d m_pSessionId:%s", t.serial.c_str(), t.channelNo,
               m_pSessionId.c_str());
    // Without a session no INS_PLAY_STOP will answer, so the flag is taken back and the window is
    // told here; otherwise it would wait for the message for good.
    if (m_pSessionId.empty()) {
        m_bPressStoBtn = false;
        PLAYER_LOG(3, "CPlayThread::StopPlay", "SetMessageSig(PLAY_INFO_STOP)");
        emit SetMessageSig(PLAY_INFO_STOP, true);
        return;
    }
    PLAYER_LOG(3, "CPlayThread::StopPlay", "stopRealPlayEx");
    sdk()->StopVoiceTalk(m_pSessionId.c_str());
    sdk()->stopRealPlayEx(m_pSessionId.c_str());
}

// Stops the stream when the windows turn to other cameras. Unlike StopPlay it leaves
// m_bPressStoBtn as it is, so this stop does not itself ask for a PLAY_INFO_STOP message. The
// recording ends first, while the port can still give its end time.
void CPlayThread::TurningStopPlaySlot()
{
    if (m_bRecording)
        OnRecordVideoStopSlot();
    m_bStreamWanted = false;
    m_firstPicture.end();
    sdk()->StopVoiceTalk(m_pSessionId.c_str());
    ReleaseRendxInfo();
    m_bIsPlaying = false;
    sdk()->stopRealPlayEx(m_pSessionId.c_str());
}

// Ends a stream that brings no pictures, without setting m_bPressStoBtn: the SDK's stop message is
// then not passed on as a stop the user asked for.
void CPlayThread::StopOnFrameTimeout()
{
    m_bStreamWanted = false;
    m_firstPicture.end();
    ReleaseRendxInfo();
    sdk()->stopRealPlayEx(m_pSessionId.c_str());
}

void CPlayThread::refreshToken()
{
    m_pHttpClient->RefreshToken();
}

// ---- SDK callbacks ----

int CPlayThread::messageHandler(const char* sessionId, unsigned int msgType, unsigned int errorCode, const char* info,
                                void* user)
{
    // The session id is compared as text, and a message for another session or without one is
    // dropped. The same goes for messages that come before the constructor has stored the id.
    auto* self = static_cast<CPlayThread*>(user);
    if (!self || !sessionId || self->m_pSessionId != sessionId)
        return 0;
    self->onMessage(msgType, errorCode, info);
    return 0;
}

// Handles the SDK's messages. Stop, talk and PTZ messages are answered in the switch and return
// there; a play exception leaves the switch and is looked up below, first by its info text and
// then by its error code.
void CPlayThread::onMessage(unsigned int msgType, unsigned int errorCode, const char* info)
{
    const PlayTarget t = target();
    PLAYER_LOG(3, "CPlayThread::messageHandler", "messageHandler ChannelName = %s, iMsgType = %d, iErrorCode = %d",
               t.channelName.c_str(), int(msgType), int(errorCode));
    switch (msgType) {
    case INS_PLAY_EXCEPTION:
        break;
    case INS_PLAY_STOP:
        PLAYER_LOG(3, "CPlayThread::messageHandler", "m_bPressStoBtn:%d", int(m_bPressStoBtn.load()));
        // Read and cleared in one step, so that one request to stop gives one PLAY_INFO_STOP even
        // if the SDK repeats its message. A stop that nobody pressed for, as in a change of
        // quality, ends here silently.
        if (m_bPressStoBtn.exchange(false)) {
            PLAYER_LOG(3, "CPlayThread::messageHandler", "SetMessageSig(PLAY_INFO_STOP)");
            emit SetMessageSig(PLAY_INFO_STOP, true);
            ReleaseRendxInfo();
            m_bIsPlaying = false;
        }
        return;
    case INS_VOICETALK_START:
        PLAYER_LOG(3, "CPlayThread::messageHandler", "INS_VOICETALK_START start this:%p", static_cast<void*>(this));
        emit TalkStateSignal(0);
        return;
    case INS_VOICETALK_STOP:
        PLAYER_LOG(3, "CPlayThread::messageHandler", "INS_VOICETALK_STOP stop this:%p", static_cast<void*>(this));
        emit TalkStateSignal(-1);
        return;
    case INS_VOICETALK_EXCEPTION:
        PLAYER_LOG(5, "CPlayThread::messageHandler", "INS_VOICETALK_EXCEPTION VOICETALK ERR，ErrCode=%d this:%p",
                   int(errorCode), static_cast<void*>(this));
        emit TalkResponseSig(int(errorCode));
        emit TalkStateSignal(-1);
        return;
    case INS_PTZ_EXCEPTION:
        emit sigPtzErr(PlayErrorTexts::ptzError(errorCode));
        return;
    default:
        return;
    }

    PlayErrorText error;
    // The info text takes precedence: "UE104" gives the wrong-code text whatever errorCode says.
    // The port is released before the report, because the window may start again at once and the
    // old decoder must be gone by then.
    if (PlayErrorTexts::infoError(info, &error)) {
        ReleaseRendxInfo();
        if (!m_bIsPlaying)
            sendFirstFrameStat(false, QString::fromLatin1(info));
        reportError(error.text, error.reload);
        return;
    }
    // Neither a listed text nor a code: nothing has failed that could be named, so the play goes
    // on.
    if (errorCode == 0)
        return;
    ReleaseRendxInfo();
    // A failed start is counted just while no header has been accepted. An exception in a running
    // play is shown to the window but does not enter the start statistics.
    if (!m_bIsPlaying)
        sendFirstFrameStat(false, QString::number(errorCode));
    error = PlayErrorTexts::exceptionError(errorCode);
    reportError(error.text, error.reload);
}

void CPlayThread::vedioDataHandler(int enType, char* data, unsigned int len, void* user)
{
    auto* self = static_cast<CPlayThread*>(user);
    if (!self) {
        PLAYER_LOG(3, "CPlayThread::vedioDataHandler", "!pUser");
        return;
    }
    self->onData(enType, data, len);
}

// Takes the stream apart by kind: the header opens the decoder, stream records go to the decoder
// and to a running recording, and the end closes both. Records are not logged by kind, as they
// arrive far too often for that.
void CPlayThread::onData(int enType, const char* data, unsigned int len)
{
    if (enType != VISTREA_DATA_STREAM)
        PLAYER_LOG(3, "CPlayThread::vedioDataHandler", "enType:%d", enType);

    switch (enType) {
    case VISTREA_DATA_HEADER:
        m_firstPicture.mark(FirstPictureTrace::Header);
        // A repeated header during a play is ignored, since opening the decoder anew would
        // interrupt the picture.
        if (m_bIsPlaying)
            return;
        if (!wndWantsPlay()) {
            PLAYER_LOG(3, "CPlayThread::vedioDataHandler", "stopRealPlayEx");
            sdk()->stopRealPlayEx(m_pSessionId.c_str());
            return;
        }
        // Set after the port is completely set up. Records that arrive earlier find the flag false
        // and are dropped instead of reaching a half-opened decoder.
        if (Zqnet_Syshead(data, len))
            m_bIsPlaying = true;
        return;
    case VISTREA_DATA_STREAM: {
        m_firstPicture.mark(FirstPictureTrace::FirstRecord);
        if (!wndWantsPlay()) {
            PLAYER_LOG(3, "CPlayThread::vedioDataHandler", "stopRealPlayEx");
            sdk()->stopRealPlayEx(m_pSessionId.c_str());
            return;
        }
        {
            // Held shared while the port is fed, so that ReleaseRendxInfo, which needs the lock
            // alone, cannot retire the port in the middle of the call. Without it the number could
            // already belong to another engine's decoder.
            std::shared_lock<std::shared_mutex> portLock(m_portMutex);
            const int port = m_nPort.load();
            if (port == -1 || !m_bIsPlaying)
                return;
            // The input call stands first in the condition because it must run for each record;
            // the test behind it just decides whether the trace still needs its mark.
            if (Rendx_InputData(port, data, len) && !m_firstPicture.has(FirstPictureTrace::FirstInput))
                m_firstPicture.mark(FirstPictureTrace::FirstInput);
        }
        // The first look spares the lock while nothing is recorded. The flag and the file are
        // checked again under the lock, as OnRecordVideoStopSlot may have closed the file in
        // between. The records are written as they came, undecoded.
        if (m_bRecording) {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            if (m_bRecording && m_file.isOpen()) {
                m_file.write(data, qint64(len));
                m_file.flush();
            }
        }
        return;
    }
    case VISTREA_DATA_END:
        m_firstPicture.end();
        // Ended before the release below, for the file's new name needs the decoder's clock.
        if (m_bRecording)
            OnRecordVideoStopSlot();
        ReleaseRendxInfo();
        return;
    default:
        return;
    }
}

// ---- decoder ----

bool CPlayThread::Zqnet_Syshead(const char* header, unsigned int len)
{
    // Opens a decoder port for the stream that the header describes. The port is set up while
    // still private, published under m_portMutex if the stream is still wanted, and then started.
    // True means that it plays; on failure the port is gone again and, unless a stop was the
    // reason, the error is reported.
    ReleaseRendxInfo();

    int port = -1;
    if (!Rendx_GetPort(&port) || port == -1) {
        PLAYER_LOG(3, "CPlayThread::Zqnet_Syshead", "ret:%d", Rendx_GetLastError(port));
        sdk()->stopRealPlayEx(m_pSessionId.c_str());
        reportError(QString::fromUtf8(PlayErrorTexts::kLiveViewFailed), true);
        return false;
    }

    const PlayTarget t = target();
    // Both results are gathered in ok and judged after the port is published. The call stands
    // before `&& ok`, so that a failed earlier step does not skip it.
    bool ok = Rendx_SetStreamOpenMode(port, RENDX_STREAM_REALTIME);
    ok = Rendx_OpenStream(port, header, len, kSourceBufferBytes) && ok;
    Rendx_SetPreRecordFlag(port, 1);
    char key[kStreamKeyBytes] = {0};
    // At most sizeof key - 1 bytes are copied, so the zero-filled array keeps its final zero; a
    // longer code is cut. Without a code the key stays all zeros.
    if (!t.encryptCode.empty())
        std::strncpy(key, t.encryptCode.c_str(), sizeof key - 1);
    Rendx_SetSecretKey(port, kStreamKeyType, key, kStreamKeyBits);
    // The decoder has been given the key, so the copy on the stack is wiped.
    std::memset(key, 0, sizeof key);

    {
        // A stop that came meanwhile wins: the new port is not published.
        std::unique_lock<std::shared_mutex> lock(m_portMutex);
        if (!m_bStreamWanted || !wndWantsPlay()) {
            lock.unlock();
            Rendx_FreePort(port);
            return false;
        }
        // From here the callbacks and other threads can use the port. Its state starts afresh: the
        // next picture counts as the first one, and the size is asked of the decoder when a
        // snapshot needs it.
        m_nPort = port;
        m_bIsFirstDecoded = false;
        m_nFramWth = 0;
        m_nFramHgt = 0;
    }
    {
        // Published: a stop on another thread may retire the port at any
        // time, and its number may then go to another engine at once.
        std::shared_lock<std::shared_mutex> lock(m_portMutex);
        if (m_nPort.load() != port)
            return false;
        // Set before Rendx_Play, so that the very first picture already reaches onDisplay, which
        // announces the play to the window.
        Rendx_SetDisplayCallBackEx(port, &CPlayThread::DisplayRenderCBFun, this);
        Rendx_RenderPrivateData(port, kPrivateDataMask, m_bOpenAI ? 1 : 0);
        Rendx_SkipErrorData(port, 0);
        ok = Rendx_Play(port, m_hPlayWnd.load()) && ok;
    }
    if (ok)
        return true;

    // A stream the decoder cannot play is a failure to show, not a play that
    // never gets a picture.
    PLAYER_LOG(5, "CPlayThread::Zqnet_Syshead", "decoder set-up failed, ret:%d", Rendx_GetLastError(port));
    ReleaseRendxInfo();
    m_bStreamWanted = false;
    sdk()->stopRealPlayEx(m_pSessionId.c_str());
    reportError(QString::fromUtf8(PlayErrorTexts::kLiveViewFailed), true);
    return false;
}

// Takes the port away from the engine and closes it. It may be called from several threads and
// more than once: the exchange hands the number to a single caller, and the others find -1 and
// return.
void CPlayThread::ReleaseRendxInfo()
{
    int port = -1;
    {
        std::unique_lock<std::shared_mutex> lock(m_portMutex);
        port = m_nPort.exchange(-1);
        if (port == -1)
            return;
        m_bIsFirstDecoded = false;
        m_nFramWth = 0;
        m_nFramHgt = 0;
    }
    // No one feeds or reads the port any more; these wait for a running
    // display callback, which only compares the port number.
    Rendx_Stop(port);
    // FreePort must come last. Once it has run the number may be given out again, and a call made
    // with it afterwards would hit another engine's decoder.
    Rendx_SetDisplayCallBackEx(port, nullptr, nullptr);
    Rendx_CloseStream(port);
    Rendx_FreePort(port);
}

void CPlayThread::DisplayRenderCBFun(RENDX_DISPLAY_INFO* pstDisplayInfo)
{
    if (!pstDisplayInfo) {
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "!pstDisplayInfo");
        return;
    }
    auto* self = static_cast<CPlayThread*>(pstDisplayInfo->pUser);
    if (!self) {
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "!pPlyThred");
        return;
    }
    self->onDisplay(pstDisplayInfo);
}

// Called by the window when it has seen the first picture. If the trace refuses the mark there is
// nothing to log; otherwise the whole route from request to window is written in one line.
void CPlayThread::FirstPictureReported()
{
    if (!m_firstPicture.mark(FirstPictureTrace::WindowReport))
        return;
    const PlayTarget t = target();
    PLAYER_LOG(3, "CPlayThread::FirstPictureReported", "first picture of %s/%d: %s", t.serial.c_str(), t.channelNo,
               m_firstPicture.describe().c_str());
}

void CPlayThread::FirstPictureMissed(const QString& text)
{
    // A play that has had its picture did not miss it: a later error leaves the finished trace
    // alone.
    if (m_firstPicture.has(FirstPictureTrace::FirstPut))
        return;
    m_firstPicture.end();
    const PlayTarget t = target();
    PLAYER_LOG(3, "CPlayThread::FirstPictureMissed", "no picture of %s/%d: %s; %s", t.serial.c_str(), t.channelNo,
               text.toUtf8().constData(), m_firstPicture.describe().c_str());
}

void CPlayThread::reportError(const QString& text, bool reload)
{
    // For example, two quick requests make the asked count 2 while the first start has made the
    // run count 1: its error is dropped as 1 < 2. Once the second start runs, the counts are equal
    // and errors are shown again.
    if (m_nStartsRun.load() < m_nStartsAsked.load()) {
        // The window has asked for a newer start since: this error is of a
        // play it no longer shows, and would restart or prompt for the new one.
        PLAYER_LOG(3, "CPlayThread::reportError", "error of an earlier start dropped: %s", text.toUtf8().constData());
        return;
    }
    FirstPictureMissed(text);
    emit SetErrorMsgSignal(text, reload);
}

// Puts an engine on the clock from its display callback, that is, from any thread. The timer
// belongs to the GUI thread, so it is made and started there by a queued call. Without an
// application object there is no such thread, and nothing is joined.
void CPlayThread::joinFlowClock(CPlayThread* engine)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    FlowClock& c = flowClock();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    // Looked at under the clock's lock. The destructor sets the flag before it calls
    // leaveFlowClock, so an engine that has left cannot get back in and leave a dangling pointer
    // in the list.
    if (engine->m_bEnding)
        return;
    // An engine is listed once at most, although it joins anew at each first picture; two entries
    // would have it asked twice in a tick.
    if (std::find(c.engines.begin(), c.engines.end(), engine) == c.engines.end())
        c.engines.push_back(engine);
    if (c.running)
        return;
    // Set right away rather than when the timer starts, so that engines joining meanwhile do not
    // each queue another start.
    c.running = true;
    QMetaObject::invokeMethod(app, [] {
        FlowClock& c = flowClock();
        if (!c.timer) {
            c.timer = new QTimer; // kept for the process's life
            c.timer->setInterval(kFrameSignalGapMs);
            QObject::connect(c.timer, &QTimer::timeout, &CPlayThread::reportFlowingPictures);
        }
        std::lock_guard<std::recursive_mutex> lock(c.mutex);
        if (c.running && !c.timer->isActive())
            c.timer->start();
    }, Qt::QueuedConnection);
}

void (*CPlayThread::s_beforeFlowJoin)() = nullptr;

// The hook is called between an engine's first flow report and its joining of the clock, on the
// decoder's thread; null means no hook. It is one plain pointer for all engines, so set it while
// no pictures are being shown.
void CPlayThread::SetBeforeFlowJoinHook(void (*hook)())
{
    s_beforeFlowJoin = hook;
}

bool CPlayThread::OnFlowClock(const CPlayThread* engine)
{
    FlowClock& c = flowClock();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    return std::find(c.engines.begin(), c.engines.end(), engine) != c.engines.end();
}

// Waits for a tick running on another thread, since that holds the lock. After the return no tick
// uses the engine, and it may be destroyed. An engine that is not listed is no error.
void CPlayThread::leaveFlowClock(CPlayThread* engine)
{
    FlowClock& c = flowClock();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    c.engines.erase(std::remove(c.engines.begin(), c.engines.end(), engine), c.engines.end());
}

void CPlayThread::reportFlowingPictures()
{
    FlowClock& c = flowClock();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    // Walks by index, because a receiver may destroy an engine during its report, and
    // leaveFlowClock then shortens the list under this loop; iterators would be invalid. The entry
    // is compared again before it is erased, so that no other engine is taken out in its place.
    for (size_t i = 0; i < c.engines.size();) {
        CPlayThread* engine = c.engines[i];
        if (engine->reportFlowing())
            ++i;
        else if (i < c.engines.size() && c.engines[i] == engine)
            c.engines.erase(c.engines.begin() + long(i)); // back at its next first picture
    }
    // With nobody left the timer rests and wakes the GUI thread no more. The next joinFlowClock
    // finds running false and starts it again.
    if (c.engines.empty()) {
        c.running = false;
        c.timer->stop();
    }
}

// False takes the engine off the clock, while true keeps it there even if there was nothing to
// report.
bool CPlayThread::reportFlowing()
{
    if (m_bEnding || !m_bIsPlaying || !m_bIsFirstDecoded)
        return false;
    const quint64 shown = m_nShownPictures.load();
    // One report at a time is under way: while the last is still pending no other is added and
    // m_nPicturesAtReport stays behind, so a later tick makes up for it. With 40 pictures shown
    // and 40 at the last report, nothing is sent.
    if (shown != m_nPicturesAtReport && !m_bFrameSignalPending.exchange(true)) {
        m_nPicturesAtReport = shown;
        emit hasVideoFrameSignal();
    }
    return true;
}

// Runs on the decoder's thread for each picture and must be quick. The first picture announces the
// play and sends the statistics, the second makes the first flow report and joins the clock, and
// later ones just count and watch the times for the cover.
void CPlayThread::onDisplay(const RENDX_DISPLAY_INFO* info)
{
    // Just the number is compared, without m_portMutex. A late picture of a port already retired
    // finds -1 or a newer number and is dropped.
    const int port = m_nPort.load();
    if (info->nPort != port || port == -1) {
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun",
                   "pstDisplayInfo->nPort != pPlyThred->m_nPort || pPlyThred->m_nPort == -1");
        return;
    }
    if (!info->pBuf) {
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "pstDisplayInfo->pBuf == nullptr");
        return;
    }

    ++m_nShownPictures;
    // The exchange lets one picture through as the first, until a new port or a change of quality
    // resets the flag. The flow report is armed again with it, so that the next picture is
    // reported at once.
    if (!m_bIsFirstDecoded.exchange(true)) {
        m_bFlowReported = false;
        m_firstPicture.mark(FirstPictureTrace::FirstPut);
        const PlayTarget t = target();
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "m_bIsFirstDecoded == false");
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "----channel name=%s,PLAY_INFO_ISPLAYING----",
                   t.channelName.c_str());
        emit SetMessageSig(PLAY_INFO_ISPLAYING, true);
        {
            const int64_t now = monotonicMs();
            std::lock_guard<std::mutex> lock(m_coverMutex);
            m_tmCoverRefresh = now;
            // Zero means that no first cover is wanted. During a turning play each camera is shown
            // for a while and then replaced, so just the regular refresh remains.
            m_tmCoverFirst = m_bTurningPlay ? 0 : now;
        }
        sendFirstFrameStat(true, QString());
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "----channel name=%s,get first frame play----",
                   t.channelName.c_str());
        return;
    }
    if (!m_bIsPlaying) {
        PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "!pPlyThred->m_bIsPlaying");
        return;
    }
    // The window only needs to know that pictures keep coming (its watchdog
    // ticks every kFrameWatchdogMs). The first report goes at once: the window
    // then hands the video area to the decoder. The later ones come from the
    // shared clock, one wake-up of the GUI thread for all windows.
    if (!m_bFlowReported.exchange(true)) {
        if (!m_bFrameSignalPending.exchange(true))
            emit hasVideoFrameSignal();
        if (s_beforeFlowJoin)
            s_beforeFlowJoin();
        joinFlowClock(this);
    }

    bool first = false;
    bool refresh = false;
    {
        const int64_t now = monotonicMs();
        std::lock_guard<std::mutex> lock(m_coverMutex);
        // The first cover is tried when a picture comes soon enough after the first one, and
        // zeroing the time keeps later pictures from asking again. The refresh counts from its own
        // last time, so it comes at most once per kCoverRefreshMs.
        if (m_tmCoverFirst != 0 && now - m_tmCoverFirst < kCoverFirstWithinMs) {
            m_tmCoverFirst = 0;
            first = true;
        } else if (m_tmCoverRefresh != 0 && now - m_tmCoverRefresh >= kCoverRefreshMs) {
            m_tmCoverRefresh = now;
            refresh = true;
        }
    }
    // Both signals are sent after m_coverMutex is released. The work goes to the engine's thread,
    // because compressing a picture here would hold up the decoder. The first cover is announced
    // to the window when written, a refresh is not.
    if (first || refresh) {
        const PlayTarget t = target();
        if (first) {
            PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "pPlyThred->GetBkImg devSerial:%s channelNo:%d",
                       t.serial.c_str(), t.channelNo);
            emit signalGetBkImg(true, true);
        } else {
            PLAYER_LOG(3, "CPlayThread::DisplayRenderCBFun", "pPlyThred->GetBkImg(false) devSerial:%s channelNo:%d",
                       t.serial.c_str(), t.channelNo);
            emit signalGetBkImg(false, false);
        }
    }
}

void CPlayThread::sendFirstFrameStat(bool success, const QString& err)
{
    const PlayTarget t = target();
    // Unsigned, so that the result stays right when the tick counter wraps. On success the err
    // field is a single space instead of a text.
    const uint32_t elapsed = tickNow() - m_dwStartTick.load();
    const QString params = QStringLiteral("type=%1&dev=%2&dscl=%3_%4&t=%5&err=%6")
                               .arg(success ? 1 : 0)
                               .arg(local8(t.model), local8(t.serial))
                               .arg(t.channelNo)
                               .arg(elapsed)
                               .arg(success ? QStringLiteral(" ") : err);
    emit sig_UpLoadDcLog(params, QString::fromLatin1(kDcLogFirstFrame));
}

// ---- snapshot, recording, cover ----

bool CPlayThread::decoderTimeStamp(QString* stamp)
{
    // The time is that of the stream, not of this computer. Each part is padded with zeros, month
    // 3 giving 03, so that a four-digit year makes 14 digits and the names sort by time. On false
    // the stamp is left untouched.
    RENDX_SYSTEM_TIME time{};
    {
        std::shared_lock<std::shared_mutex> lock(m_portMutex);
        const int port = m_nPort.load();
        if (port == -1 || !Rendx_GetSystemTime(port, &time))
            return false;
    }
    char buffer[50] = {0};
    std::snprintf(buffer, sizeof buffer, "%04u%02u%02u%02u%02u%02u", time.dwYear, time.dwMon, time.dwDay, time.dwHour,
                  time.dwMin, time.dwSec);
    *stamp = QString::fromLatin1(buffer);
    return true;
}

void CPlayThread::OnCapturePigureSlot(int)
{
    const QString serviceError = QStringLiteral("服务异常");
    // While the window shows its loading sign there is no current picture to take, whatever the
    // decoder still holds.
    if (m_bWndLoadingShown) {
        emit CapResponseSig(1, QStringLiteral("取流异常"));
        return;
    }
    const PlayTarget t = target();
    PLAYER_LOG(3, "CPlayThread::OnCapturePigureSlot", "---OnCapturePigureSlot CfgPath=%s", t.cfgPath.c_str());
    const QString folder = local8(CCfgAccessor::Instance()->GetCfgValue(t.cfgPath, kCfgSnapFolder, ""));

    QString stamp;
    if (!decoderTimeStamp(&stamp)) {
        emit CapResponseSig(1, serviceError);
        return;
    }
    static const QRegularExpression kYear2xxx(QStringLiteral("^[2][0-9]+$"));
    // A decoder that has no time yet can answer with zeros, which would make 00000000000000. Such
    // a stamp, or one of another length, is refused before it becomes a file name.
    if (stamp.size() != 14 || !kYear2xxx.match(stamp).hasMatch()) {
        emit CapResponseSig(1, serviceError);
        return;
    }

    const QString path = freeName(
        folder + QLatin1Char('/') + CCoverImgFile::safeSerial(t.serial) + QLatin1Char('-') + QString::number(t.channelNo) + QLatin1Char('-')
            + stamp,
        QStringLiteral(".jpeg"));
    PLAYER_LOG(2, "CPlayThread::OnCapturePigureSlot", "capturePicture path:%s", path.toLocal8Bit().constData());
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    // -3 means that the buffer was too small. CapturePicFunc has then forgotten the stored picture
    // size, so the second try asks the decoder for the present one, for instance after the stream
    // changed its resolution.
    if (CapturePicFunc(path, true) == -3)
        CapturePicFunc(path, true);
}

// Writes the current picture as a JPEG to path: 0 when written, -3 when the buffer was too small,
// and -1 otherwise. With bEmitEnb false no response is sent, which the covers use so that
// background work shows no messages.
int CPlayThread::CapturePicFunc(const QString& path, bool bEmitEnb)
{
    const QString serviceError = QStringLiteral("服务异常");
    const auto respond = [this, bEmitEnb](int type, const QString& text) {
        if (bEmitEnb)
            emit CapResponseSig(type, text);
    };

    QByteArray jpeg;
    {
        // Held until the picture is copied out, so that the port cannot be retired meanwhile. It
        // is released before respond, as a receiver called directly must not run under it, and
        // before the file is written, which may take long.
        std::shared_lock<std::shared_mutex> lock(m_portMutex);
        const int port = m_nPort.load();
        if (port == -1) {
            PLAYER_LOG(3, "CPlayThread::CapturePicFunc", "m_nPort == -1");
            return -1;
        }
        PLAYER_LOG(3, "CPlayThread::CapturePicFunc", "CapturePicFunc in bEmitEnb:%d", int(bEmitEnb));
        int width = m_nFramWth;
        int height = m_nFramHgt;
        if (width == 0 || height == 0) {
            if (!Rendx_GetPictureSize(port, &width, &height)) {
                PLAYER_LOG(5, "CPlayThread::CapturePicFunc",
                           "Rendx_GetPictureSize Error,ErrorCode=%d,m_nFramWth=%d,m_nFramHgt=%d",
                           Rendx_GetLastError(port), width, height);
                lock.unlock();
                respond(1, serviceError);
                return -1;
            }
            m_nFramWth = width;
            m_nFramHgt = height;
        }
        // These sizes get a buffer for twice the width; the stored width stays 704. For 704x288
        // the size below is 1408 * 288 * 3 / 2 = 608256 bytes. The product is formed before the
        // division, so nothing is lost by rounding.
        if (width == 704 && (height == 288 || height == 240))
            width = 1408;
        const unsigned size = unsigned(height) * unsigned(width) * 3u / 2u;
        unsigned char* buffer = new (std::nothrow) unsigned char[size];
        if (!buffer) {
            PLAYER_LOG(3, "CPlayThread::CapturePicFunc", "Alloc data buffer failed! Size:%d, SysError:%d\n", int(size),
                       errno);
            return -1;
        }
        unsigned written = 0;
        const bool ok = Rendx_GetJPEG(port, buffer, size, &written);
        if (ok)
            jpeg = QByteArray(reinterpret_cast<const char*>(buffer), int(written));
        delete[] buffer;
        if (!ok) {
            // The stored size may be what made the call fail, so the next capture asks the decoder
            // again.
            m_nFramWth = 0;
            m_nFramHgt = 0;
            const int error = Rendx_GetLastError(port);
            lock.unlock();
            if (error == kJpegErrBufferSmall)
                return -3;
            const PlayTarget t = target();
            PLAYER_LOG(5, "CPlayThread::CapturePicFunc",
                       "Rendx_GetJPEG Error,ErrorCode=%d,channelName=%s,m_nFramWth=%d,m_nFramHgt=%d  free(pPicBuf)",
                       error, t.channelName.c_str(), width, height);
            respond(1, serviceError);
            return -1;
        }
    }

    // Written aside and renamed into place: a camera card never reads half a picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        respond(int(file.error()), file.errorString());
        return -1;
    }
    PLAYER_LOG(3, "CPlayThread::CapturePicFunc", "write");
    // The result is not looked at here because QSaveFile remembers a failed write: commit then
    // returns false, and a file already at this path stays as it was.
    file.write(jpeg);
    if (!file.commit()) {
        respond(int(file.error()), file.errorString());
        return -1;
    }
    respond(0, QStringLiteral("抓图成功"));
    PLAYER_LOG(3, "CPlayThread::CapturePicFunc", "end");
    return 0;
}

void CPlayThread::OnRecordVideoStartSlot()
{
    // A recording needs a running stream. The flag is cleared as well, so that onData and a later
    // stop do not take the refused request for a recording.
    if (m_bWndLoadingShown || !m_bIsPlaying) {
        m_bRecording = false;
        emit RecordResponseSig(1, QStringLiteral("网络异常"));
        return;
    }
    const PlayTarget t = target();
    const std::string folder8 = CCfgAccessor::Instance()->GetCfgValue(t.cfgPath, kCfgRecFolder, "");
    const QString folder = local8(folder8);
    if (!QDir(folder).exists()) {
        CreateMultiDir(folder8.c_str());
        if (!QDir(folder).exists())
            QDir().mkpath(folder);
    }

    // Set before the file is open. Records arriving in between are skipped, since onData also asks
    // whether the file is open.
    m_bRecording = true;
    QString stamp;
    if (!decoderTimeStamp(&stamp)) {
        m_bRecording = false;
        emit RecordResponseSig(1, QStringLiteral("服务异常"));
        return;
    }
    const QString base = folder + QLatin1Char('/') + CCoverImgFile::safeSerial(t.serial) + QLatin1Char('-') + QString::number(t.channelNo)
                         + QLatin1Char('-') + stamp;

    bool opened = false;
    int error = 0;
    QString errorText;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_file.setFileName(freeName(base, QStringLiteral(".mp4")));
        // freeName looks and open creates, which are two steps. NewOnly makes the open fail if a
        // file of that name has appeared in between, rather than overwrite it.
        opened = m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (opened) {
            m_fileInfo.setFile(m_file.fileName());
        } else {
            error = int(m_file.error());
            errorText = m_file.errorString();
            m_file.close();
            m_bRecording = false;
        }
    }
    emit sigRecFileStart(opened);
    if (!opened)
        emit RecordResponseSig(error, errorText);
}

// Closes the recording and adds its end time to the name. It is called from the engine's slots as
// well as from the SDK's data callback, so it may come twice; the second call finds the file
// closed and returns without a response.
void CPlayThread::OnRecordVideoStopSlot()
{
    QString path;
    int closeError = 0;
    QString closeErrorText;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_bRecording = false;
        if (!m_file.isOpen())
            return;
        // Flushed separately from the close, so that a full disk is noticed. The first error is
        // the one reported; an error from the close counts when the flush gave none.
        if (!m_file.flush()) {
            closeError = int(m_file.error());
            closeErrorText = m_file.errorString();
        }
        m_file.close();
        if (closeError == 0 && m_file.error() != QFileDevice::NoError) {
            closeError = int(m_file.error());
            closeErrorText = m_file.errorString();
        }
        path = m_fileInfo.filePath();
    }

    QString stamp;
    // Needs a live port, which is why the callers stop the recording before they release the
    // decoder. Without a time the file is closed and keeps its first name.
    if (!decoderTimeStamp(&stamp)) {
        emit RecordResponseSig(1, QStringLiteral("服务异常"));
        return;
    }
    if (closeError != 0) {
        emit RecordResponseSig(closeError, closeErrorText);
        return;
    }
    const int at = path.indexOf(QLatin1String(".mp4"));
    if (at < 0) {
        emit RecordResponseSig(0, QString());
        return;
    }
    // "x-1-start.mp4" becomes "x-1-start-end.mp4": the part before the extension, a dash, the end
    // stamp and the extension. freeName adds a number if that name is taken.
    const QString target = freeName(path.left(at) + QLatin1Char('-') + stamp, path.mid(at));
    QFile file(path);
    if (!file.rename(target)) {
        PLAYER_LOG(5, "CPlayThread::OnRecordVideoStopSlot", "rename failed:%s",
                   file.errorString().toLocal8Bit().constData());
        emit RecordResponseSig(int(file.error()), file.errorString());
        return;
    }
    emit RecordResponseSig(0, QString());
}

// A refresh is made at once. The first cover waits until the other engines have their pictures,
// and after success the time is cleared once more, so that no second first cover follows.
void CPlayThread::OnGetBkImg(bool bUpdateTime, bool bEmitSig)
{
    if (!bUpdateTime) {
        GetBkImg(bEmitSig);
        return;
    }
    // The first cover: compressing the picture costs a window about as much
    // processor time as its way to its first picture.
    afterOtherStarts(monotonicMs() + kCoverFirstWaitMs, kCoverFirstWaitStepMs, [] { return true; },
                     [this, bEmitSig] {
                         if (GetBkImg(bEmitSig)) {
                             std::lock_guard<std::mutex> lock(m_coverMutex);
                             m_tmCoverFirst = 0;
                         }
                     });
}

// Runs `run` on the engine's thread once no other engine is starting, or when untilMs has passed.
// With 1000 ms to wait and steps of 300, it looks at about 0, 300, 600, 900 and 1200 ms, and at
// the last look it runs in any case. wanted is asked again each time, and false ends the wait
// without a run.
void CPlayThread::afterOtherStarts(int64_t untilMs, int stepMs, std::function<bool()> wanted,
                                   std::function<void()> run)
{
    if (!wanted())
        return;
    // Work that can wait takes the cores the other windows of a screen need
    // on their way to their first pictures: while any is still on its way, it
    // waits, for a while at most.
    if (FirstPictureTrace::othersStarting(m_firstPicture.isAwaiting()) && monotonicMs() < untilMs) {
        // The timer is tied to this object, so a wait still open when the engine is destroyed is
        // dropped with it instead of calling into it.
        QTimer::singleShot(stepMs, this, [this, untilMs, stepMs, wanted = std::move(wanted), run = std::move(run)] {
            afterOtherStarts(untilMs, stepMs, wanted, run);
        });
        return;
    }
    run();
}

bool CPlayThread::GetBkImg(bool bEmitSig)
{
    PLAYER_LOG(3, "CPlayThread::GetBkImg", "bEmitSig:%d", int(bEmitSig));
    // After a stop was pressed, or without a port, there is no picture worth keeping; the old
    // cover file stays.
    if (m_bPressStoBtn || m_nPort == -1)
        return false;
    const PlayTarget t = target();
    // Always the name the cards read, whatever path the camera record brought.
    const QString path = CCoverImgFile::filePath(t.serial, t.channelNo);
    // An encrypted camera's picture is for those who hold its code: a cover
    // file would show it to every later sign-in and user of this computer.
    // Nor is one left from before.
    if (t.encrypted || (HasDevDetail() && GetDevDetail().isEncrypt == 1)) {
        QFile::remove(path);
        return false;
    }
    if (!QDir(m_strCoverDir).exists())
        QDir().mkpath(m_strCoverDir);
    PLAYER_LOG(3, "CPlayThread::GetBkImg", "923 CapturePicFunc");
    if (CapturePicFunc(path, false) != 0)
        return false;
    if (bEmitSig)
        emit UpdateCoverImgSig(t.serial, t.channelNo);
    return true;
}

// ---- device detail and quality ----

void CPlayThread::GetDevDetailInfo()
{
    // The network objects and m_bDetailBusy belong to the engine's thread. A call from another
    // thread is queued there, which is why the flag needs no lock.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { GetDevDetailInfo(); }, Qt::QueuedConnection);
        return;
    }
    const PlayTarget t = target();
    if (m_bDetailBusy || t.appKey.empty())
        return;
    m_bDetailBusy = true;
    PLAYER_LOG(3, "CPlayThread::GetDevDetailInfo", "HttpGetDeviceDetail");
    QNetworkReply* reply = HttpGetDeviceDetail(t.serial, t.appKey, t.channelNo, accessTokenFor(t.isTrust),
                                               t.openApiUrl);
    // No request could be made. Parsing an empty answer resets the detail, so that HasDevDetail
    // says no, and the busy flag is cleared to let a later call try again.
    if (!reply) {
        DEVICE_DETAIL_INFO detail;
        ParseDetailResult(QByteArray(), &detail);
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_devDetail = detail;
        m_bDetailBusy = false;
        return;
    }
    // Remembered as the current request, so that onDetailReply can tell its answer from that of an
    // older one.
    m_pDetailReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDetailReply(reply); });
}

QNetworkReply* CPlayThread::HttpGetDeviceDetail(const std::string& deviceSerial, const std::string& appKey,
                                                int channelNo, const std::string& accessToken,
                                                const QString& openApiUrl)
{
    if (deviceSerial.empty() || channelNo < 1)
        return nullptr;
    char sign[128] = {0};
    // A failure is logged and the request still goes out, so that the service decides. The last
    // byte is set to zero in either case, as formValue needs a terminated text.
    if (HD_GetHDSign(sign, int(sizeof sign)) != 0)
        PLAYER_LOG(5, "CPlayThread::HttpGetDeviceDetail", "Get HDSign Error");
    sign[sizeof sign - 1] = '\0';

    const QUrl url(openApiUrl + QStringLiteral("/api/device/detail"));
    if (!url.isValid() || !CTransportPolicy::isAllowed(url)) {
        PLAYER_LOG(5, "CPlayThread::HttpGetDeviceDetail", "no usable open-platform address");
        return nullptr;
    }
    const QByteArray body = "accessToken=" + formValue(accessToken) + "&featureCode=" + formValue(sign)
                            + "&osVersion=win&clientType=0&netType=UNKNOWN&sdkVersion=v4.4.3&appKey="
                            + formValue(appKey) + "&version=2.0&cameraNo=" + QByteArray::number(channelNo)
                            + "&deviceSerial=" + formValue(deviceSerial);

    // Made at the first request and not in the constructor, so that it belongs to the engine's
    // thread; it is deleted with the engine. Its policy refuses a redirect from https to http.
    if (!m_pNetwork) {
        m_pNetwork = new QNetworkAccessManager(this);
        m_pNetwork->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setSslConfiguration(CTransportPolicy().sslConfiguration());
    // A request without an answer ends with an error after this time. finished is then emitted,
    // and m_bDetailBusy is cleared instead of blocking later requests.
    request.setTransferTimeout(kDetailTimeoutMs);
    return m_pNetwork->post(request, body);
}

void CPlayThread::onDetailReply(QNetworkReply* reply)
{
    reply->deleteLater();
    // An answer to a request that has been replaced must not overwrite the detail of the camera
    // now shown.
    if (reply != m_pDetailReply)
        return;
    m_pDetailReply = nullptr;
    // A network error is not handled apart: the body then hardly holds a good answer, the parse
    // fails, and the detail is left reset without a signal to the window.
    if (reply->error() != QNetworkReply::NoError)
        PLAYER_LOG(5, "CPlayThread::GetDevDetailInfo", "detail request failed:%d", int(reply->error()));
    DEVICE_DETAIL_INFO detail;
    const bool ok = ParseDetailResult(reply->readAll(), &detail);
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_devDetail = detail;
    }
    m_bDetailBusy = false;
    if (ok)
        emit GetDevDetailSignal();
}

void CPlayThread::GetDevDetailInfoAfterStarts()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { GetDevDetailInfoAfterStarts(); }, Qt::QueuedConnection);
        return;
    }
    // One wait at a time; a second call relies on the one under way. The number taken below ties
    // it to this start, so that a stop or a newer start, which raises m_nDetailSerial, ends it.
    if (m_bDetailWaiting)
        return;
    m_bDetailWaiting = true;
    // The request (the engine's network manager made for it, the service's
    // answer), its reply and the tool bar the window makes from it; a later
    // start or a stop drops it.
    const quint64 serial = m_nDetailSerial;
    afterOtherStarts(monotonicMs() + kDetailWaitMs, kDetailWaitStepMs,
                     [this, serial] { return serial == m_nDetailSerial; },
                     [this] {
                         m_bDetailWaiting = false;
                         // The detail may have arrived during the wait through a direct call of
                         // GetDevDetailInfo; it is not fetched twice.
                         if (!HasDevDetail())
                             GetDevDetailInfo();
                     });
}

// Makes both a waiting and a running request void. The reply is forgotten and disconnected before
// abort, because abort emits finished, which would otherwise run onDetailReply from inside this
// call.
void CPlayThread::dropDetailRequest()
{
    ++m_nDetailSerial;
    m_bDetailWaiting = false;
    if (!m_pDetailReply)
        return;
    QNetworkReply* reply = m_pDetailReply;
    m_pDetailReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

bool CPlayThread::ParseDetailResult(const QByteArray& reply, DEVICE_DETAIL_INFO* out)
{
    if (!out)
        return false;
    // Reset first, so that out holds no remains of an earlier camera when the answer turns out to
    // be unusable. Broken JSON gives empty objects, and the missing code then ends in the error
    // branch.
    out->reset();
    const QJsonObject root = QJsonDocument::fromJson(reply).object();
    const QJsonObject result = root.value(QLatin1String("result")).toObject();
    if (result.value(QLatin1String("code")).toString() != QLatin1String("200")) {
        PLAYER_LOG(5, "CPlayThread::ParseDetailResult", "Parse GetDevDetail Err,result=%s",
                   xlogr::maskSecrets(reply.toStdString()).c_str());
        return false;
    }
    const QJsonObject data = result.value(QLatin1String("data")).toObject();
    const QJsonObject camera = data.value(QLatin1String("camera")).toObject();
    const QJsonObject device = data.value(QLatin1String("device")).toObject();
    const QJsonObject ext =
        QJsonDocument::fromJson(device.value(QLatin1String("supportExt")).toString().toUtf8()).object();
    // The extension object writes its numbers as texts.
    const auto extNumber = [&ext](const char* key) {
        const QJsonValue v = ext.value(QLatin1String(key));
        return v.isString() ? v.toString().toInt() : v.toInt(0);
    };

    out->capability = camera.value(QLatin1String("capability")).toString().toStdString();
    out->channelNo = camera.value(QLatin1String("cameraNo")).toInt();
    out->devSerial = camera.value(QLatin1String("deviceSerial")).toString().toStdString();
    out->type = camera.value(QLatin1String("type")).toInt(1);
    out->videoLevel = camera.value(QLatin1String("videoLevel")).toInt();
    out->support_talk = extNumber("support_talk");
    out->ptz_left_right = extNumber("ptz_left_right");
    out->ptz_preset = extNumber("ptz_preset");
    out->ptz_top_bottom = extNumber("ptz_top_bottom");
    out->isEncrypt = device.value(QLatin1String("isEncrypt")).toInt();
    // The order of the list is kept, since OnVideoLevelChangedFunc receives a position in it and
    // not a level.
    for (const QJsonValue& item : camera.value(QLatin1String("videoQualityInfos")).toArray()) {
        const QJsonObject q = item.toObject();
        VIDEO_QUALITY_INFO quality;
        quality.videoQualityName = q.value(QLatin1String("videoQualityName")).toString().toLocal8Bit().toStdString();
        quality.videoLevel = q.value(QLatin1String("videoLevel")).toInt();
        quality.streamType = q.value(QLatin1String("streamType")).toInt();
        out->videoQualityInfos.push_back(quality);
    }
    // Field 33 of the short form; a shorter text has none (0).
    const QStringList fields = device.value(QLatin1String("supportExtShort")).toString().split(QLatin1Char('|'));
    // Index 33 needs at least 34 fields. A text that is no number gives 0, and -1 is turned into 0
    // below.
    const int flag33 = fields.size() > 33 ? fields.at(33).toInt() : 0;
    out->ptzExt = flag33 == -1 ? 0 : flag33;
    // One way of moving is enough: left-right 0, top-bottom 1 and ptzExt 0 make support_ptz 1.
    out->support_ptz = (out->ptz_left_right == 1 || out->ptz_top_bottom == 1 || out->ptzExt == 1) ? 1 : 0;
    PLAYER_LOG(3, "CPlayThread::ParseDetailResult", "Parse GetDevDetail Success");
    return true;
}

// Changes the quality by stopping the stream and starting it again on the same session. level is a
// position in the detail's quality list, not the SDK's value: with entries of levels 0, 2 and 3,
// level 1 asks for 2. A position outside the list, or a missing detail, asks for -1.
void CPlayThread::OnVideoLevelChangedFunc(int level, bool isTransStopMsg)
{
    // Clearing the flag keeps the stop below from reaching the window as PLAY_INFO_STOP. With
    // isTransStopMsg the flag stays as it is, so a stop already asked for is still passed on.
    if (!isTransStopMsg)
        m_bPressStoBtn = false;
    sdk()->stopRealPlayEx(m_pSessionId.c_str());

    const PlayTarget t = target();
    int quality = -1;
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        if (level >= 0 && size_t(level) < m_devDetail.videoQualityInfos.size())
            quality = m_devDetail.videoQualityInfos[size_t(level)].videoLevel;
    }
    m_bStreamWanted = true;
    startRealPlay(t, quality);
    m_nFramWth = 0;
    m_nFramHgt = 0;
    m_dwStartTick = tickNow();
    // The next picture counts as a first one again: the window hears PLAY_INFO_ISPLAYING, and the
    // statistics measure the change from the tick set above.
    m_bIsFirstDecoded = false;
}

// ---- talk, sound, PTZ ----

void CPlayThread::OnTalkSlot(bool flag)
{
    if (flag)
        OnStartVocieTalk();
    else
        OnStopVoiceTalk();
}

// The result is just logged. The window learns whether the talk runs from the INS_VOICETALK
// messages, which onMessage turns into TalkStateSignal.
void CPlayThread::OnStartVocieTalk()
{
    const PlayTarget t = target();
    // The talk request reads the process-wide token too.
    SdkTokenGate::Call want;
    want.token = accessTokenFor(t.isTrust);
    const int ret = throughGate(want, [&] {
        return sdk()->StartVoiceTalk(m_pSessionId.c_str(), t.serial.c_str(), t.channelNo, t.isNvr == 1);
    });
    PLAYER_LOG(3, "CPlayThread::OnStartVocieTalk", "OnStartVocieTalk nRet :%d this:%p", ret, static_cast<void*>(this));
}

void CPlayThread::OnStopVoiceTalk()
{
    const int ret = sdk()->StopVoiceTalk(m_pSessionId.c_str());
    PLAYER_LOG(3, "CPlayThread::OnStopVoiceTalk", "OnStopVoiceTalk nRet :%d this:%p", ret, static_cast<void*>(this));
}

// vol is a switch and not a loudness: 0 turns the sound on at the fixed kSoundVolume, 1 turns it
// off, and other values do nothing. Session and decoder each have a sound of their own, so both
// are switched.
void CPlayThread::OnVolumeChangeFunc(int vol)
{
    if (vol == 0) {
        sdk()->OpenSound(m_pSessionId.c_str());
        sdk()->SetVolume(m_pSessionId.c_str(), kSoundVolume);
        std::shared_lock<std::shared_mutex> lock(m_portMutex);
        const int port = m_nPort.load();
        if (!Rendx_PlaySound(port))
            PLAYER_LOG(5, "CPlayThread::OnVolumeChangeFunc", "Rendx_PlaySound Err:%d", Rendx_GetLastError(port));
    } else if (vol == 1) {
        sdk()->CloseSound(m_pSessionId.c_str());
        Rendx_StopSound();
    }
}

void CPlayThread::OnPTZCtrlStartFunc(PTZCommand enCmd, PTZAction enAct)
{
    const PlayTarget t = target();
    SdkTokenGate::Call want;
    want.token = accessTokenFor(t.isTrust);
    int code = 0;
    const int ret = throughGate(want, [&] {
        const int r = sdk()->PTZCtrlEx(m_pSessionId.c_str(), t.serial.c_str(), t.channelNo, enCmd, enAct, kPtzSpeed);
        // The error code is read inside the gate, right after the failed call and before the lease
        // is given back, so that it still belongs to this command.
        if (r != 0)
            code = sdk()->GetLastErrorCode();
        return r;
    });
    // The command was refused at once. A failure on the device itself comes later as
    // INS_PTZ_EXCEPTION, with a text chosen by its code.
    if (ret != 0) {
        PLAYER_LOG(5, "CPlayThread::OnPTZCtrlStartFunc", "VistreaSDK_PTZCtrlEx Return Err:%d,GetLastErrorCode Return:%d",
                   ret, code);
        emit sigPtzErr(QStringLiteral("云台操作失败"));
    }
}

// Its result is not looked at and no error is shown: the window has a message from the start of
// the movement if that failed.
void CPlayThread::OnPTZCtrlStopFunc(PTZCommand enCmd, PTZAction enAct)
{
    const PlayTarget t = target();
    SdkTokenGate::Call want;
    want.token = accessTokenFor(t.isTrust);
    throughGate(want, [&] {
        return sdk()->PTZCtrlEx(m_pSessionId.c_str(), t.serial.c_str(), t.channelNo, enCmd, enAct, kPtzSpeed);
    });
}
