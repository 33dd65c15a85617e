/*
 * Plays one camera's recordings of one day. StartPlayMedia asks the SDK for the day's list, the
 * reply goes through OnTavloGetRecordFile, and the recordings are then requested one after
 * another. The first header block opens a decoder port, later blocks feed it, and its pictures
 * drive the position reports and the signals to the pane. SDK and decoder callbacks arrive on
 * other threads, so shared state is atomic or under a mutex. m_portMutex is held shared while a
 * port is used and exclusively while m_nPort is published or withdrawn. Shutdown has to finish
 * before the object goes.
 */
#include "playthread.h"

#include "cfgaccessor.h"
#include "coverimgfile.h"
#include "httpclient.h"
#include "iplaypane.h"
#include "jasonparse.h"
#include "moduleglobals.h"
#include "playbackerrors.h"
#include "recallconstants.h"
#include "recalllog.h"
#include "rendx.h"
#include "tavlovistrea.h"
#include "vistreatokenlease.h"

#include <QDir>
#include <QSaveFile>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

using namespace RecallConstants;

namespace {

// decoderTime returns this when there is no port, and its callers treat the same value from
// Rendx_GetSpecialData as no time. It can't be a real time, since its month bits would read 15.
const unsigned int kNoDecoderTime = 0xFFFFFFFFu;

TavloVistrea* sdk()
{
    return TavloVistrea::GetInstance();
}

// Milliseconds of a steady clock: a change of the system time doesn't distort the differences, and
// the value itself has no meaning as a time of day.
int64_t tickNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString local8(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

std::string accessTokenFor(bool isTrust)
{
    return isTrust ? g_pTrustAccessToken.get() : g_pAccessToken.get();
}

// "hh:mm:ss" of seconds of the day, kept within the day.
std::string dayTime(int secs)
{
    // 86399 is 23:59:59, so 90000 gives "23:59:59" and -1 gives "00:00:00".
    secs = secs < 0 ? 0 : (secs > 86399 ? 86399 : secs);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", secs / 3600, secs % 3600 / 60, secs % 60);
    return text;
}

void setText(char (&field)[64], const std::string& text)
{
    // strncpy leaves out the terminator when the text fills the field, so the last byte is set by
    // hand. A text over 63 characters is cut.
    std::strncpy(field, text.c_str(), sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// The first n characters of a field (fewer when it is shorter).
std::string head(const char* field, size_t n)
{
    return std::string(field, strnlen(field, n));
}

// Skips the 11 characters of "yyyy-mm-dd ", so "yyyy-mm-dd 08:30:00" gives "08:30:00". A field too
// short to hold a time gives an empty string.
std::string timePart(const char* field)
{
    const size_t length = strnlen(field, 64);
    return length > 11 ? std::string(field + 11, length - 11) : std::string();
}

// "<base>_2<suffix>", "<base>_3<suffix>", ...: a name no file has yet.
QString freeName(const QString& base, const QString& suffix)
{
    // The plain base with its suffix is tried first, and numbers start at 2 once it is taken. The
    // name is looked up, not reserved: another file may still take it before the caller creates
    // its own.
    QString path = base + suffix;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('_') + QString::number(n) + suffix;
    return path;
}

struct DecoderTime
{
    int year, month, day, hour, minute, second;
};

// From the top: 6 bits of year since 2000, 4 of month, 5 of day, 5 of hour, 6 of minute and 6 of
// second. If the low 17 bits are 34693, the hour is 8 (32768), the minute 30 (1920) and the second
// 5. The fields aren't checked for range here.
DecoderTime unpack(unsigned int packed)
{
    return {int(packed >> 26) + 2000, int((packed >> 22) & 0xF), int((packed >> 17) & 0x1F),
            int((packed >> 12) & 0x1F), int((packed >> 6) & 0x3F), int(packed & 0x3F)};
}

} // namespace

CPlayThread::CPlayThread()
{
    // Queued signals that carry a std::string need its type registered under the name used in the
    // signal's declaration, so both spellings are entered.
    qRegisterMetaType<std::string>("string");
    qRegisterMetaType<std::string>("std::string");

    connect(this, &CPlayThread::StartPlaySig, this, &CPlayThread::StartPlayMedia);
    connect(this, &CPlayThread::StopPlaySig, this, &CPlayThread::StopPlay);
    // The capture and record slots run at once on the thread that emits the signal, not on the
    // engine's. They therefore take the mutexes themselves and can't assume that the engine's
    // thread stands still.
    connect(this, &CPlayThread::CapturePigureSig, this, &CPlayThread::OnCapturePigureSlot, Qt::DirectConnection);
    connect(this, &CPlayThread::RecordVideoStartSig, this, &CPlayThread::OnRecordVideoStartSlot,
            Qt::DirectConnection);
    connect(this, &CPlayThread::RecordVideoStopSig, this, &CPlayThread::OnRecordVideoStopSlot, Qt::DirectConnection);
    connect(this, &CPlayThread::signalGoToTimePlay, this, &CPlayThread::GoToTimePlay);
    connect(this, &CPlayThread::signalChangeElecZoomRect, this, &CPlayThread::OnChangeElecZoomRect);
    connect(this, &CPlayThread::VolumeChangeSig, this, &CPlayThread::OnVolumeChangeFunc);
    connect(this, &CPlayThread::PlayOrResumeSig, this, &CPlayThread::OnPlayOrResumeClicked);
    connect(this, &CPlayThread::signalPlayBackScaleChange, this, &CPlayThread::OnSetPlayBackScale,
            Qt::QueuedConnection);
    // Emitted from the decode callback. OnGetPlayTime may end in StopPlay, which frees the port,
    // and that must not happen inside a callback of the same port.
    connect(this, &CPlayThread::signalGetPlayTime, this, &CPlayThread::OnGetPlayTime, Qt::QueuedConnection);

    if (TavloVistrea* vistrea = sdk()) {
        // The SDK keeps this as the user pointer of both callbacks, so the session must be freed
        // before the object goes; Shutdown does that. With an empty session id, Shutdown, StopPlay
        // and StopStream leave out their SDK calls.
        m_strSessionId = vistrea->AllocSession(&CPlayThread::messageHandler, this);
        if (!m_strSessionId.empty())
            vistrea->SetDataCallBack(m_strSessionId.c_str(), &CPlayThread::vedioDataHandler, this);
        else
            RECALL_LOG(5, "CPlayThread::CPlayThread", "AllocSession gave no session");
    }
}

CPlayThread::~CPlayThread()
{
    // Shutdown does its work once, so it doesn't matter here if the owner has called it before.
    if (m_bIsPlaying)
        StopPlay(true);
    Shutdown();
}

void CPlayThread::DetachPane()
{
    m_paneLink.set(nullptr);
}

void CPlayThread::Shutdown()
{
    // The first call does the work. A later one returns at once, even if the first is still
    // running on another thread.
    if (m_bShutDown.exchange(true))
        return;
    // First of all: the pane goes after this, whatever the engine's thread
    // is still doing.
    m_paneLink.set(nullptr);
    TavloVistrea* vistrea = sdk();
    if (vistrea && !m_strSessionId.empty()) {
        // New data is cut off before the stream is stopped, so that no block arrives for a port
        // about to be released.
        vistrea->SetDataCallBack(m_strSessionId.c_str(), nullptr, nullptr);
        vistrea->StopPlayBackEx(m_strSessionId.c_str());
    }
    // The clip is closed while the port still exists, because its final name contains the
    // decoder's current time.
    OnRecordVideoStopSlot();
    ReleaseRendxInfo();
    freeKeptPort();
    // Waits for a running callback; none comes after it.
    if (vistrea && !m_strSessionId.empty())
        vistrea->FreeSession(m_strSessionId.c_str());
}

// ---- the pane ----

void CPlayThread::PaneLink::set(IPlayPane* pane)
{
    // The questions below hold the same mutex while the pane answers. set(nullptr) therefore waits
    // for an answer in progress, and once it returns no thread is inside the pane through this
    // link.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pPane = pane;
    m_bAttached = pane != nullptr;
}

// A question may come after the pane was detached, so the pointer is tested under the mutex each
// time and there is an answer for no pane: here -1, below false or 0.
int CPlayThread::PaneLink::PaneIndex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pPane ? m_pPane->PaneIndex() : -1;
}

bool CPlayThread::PaneLink::IsVideoStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pPane && m_pPane->IsVideoStarted();
}

bool CPlayThread::PaneLink::IsLoading() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pPane && m_pPane->IsLoading();
}

bool CPlayThread::PaneLink::IsInPlayingMap(int cameraId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pPane && m_pPane->IsInPlayingMap(cameraId);
}

bool CPlayThread::PaneLink::IsClosedByUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No pane counts as closed by the user, the one question here that is answered with true
    // without a pane.
    return !m_pPane || m_pPane->IsClosedByUser();
}

int CPlayThread::PaneLink::NoFrameTimedOut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pPane ? m_pPane->NoFrameTimedOut() : 0;
}

unsigned long CPlayThread::PaneLink::RenderWindow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pPane ? m_pPane->RenderWindow() : 0;
}

// ---- parameters ----

void CPlayThread::SetPlayParam(const CAMERA_INFORMATION& camera, IPlayPane* pane, const std::string& cfgPath,
                               const std::string& verifyCode)
{
    {
        // Written in one go under the mutex, so a callback thread that copies the target sees
        // either the old camera or the new one. The day is not part of this: SetPlayDate has to be
        // called as well before the start signal.
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_target.serial = camera.deviceSerial;
        m_target.channelNo = camera.channelNo;
        m_target.id = camera.id;
        m_target.isTrust = camera.isTrust;
        m_target.model = camera.model;
        m_target.cfgPath = cfgPath;
        m_target.verifyCode = verifyCode;
    }
    {
        std::lock_guard<std::mutex> lock(m_detailMutex);
        // The detail held so far belongs to the camera before. The raised generation keeps a fetch
        // still running for that camera from being marked as fetched for this one.
        m_bDetailFetched = false;
        ++m_nDetailGeneration;
    }
    // Once Shutdown has begun, no new pane is attached.
    m_paneLink.set(m_bShutDown ? nullptr : pane);
    // The window id is asked for here, on the GUI thread, and kept. Zqnet_Syshead and SetPlaySpeed
    // use the kept value and needn't ask the pane from other threads.
    if (pane)
        m_hPlayWnd = pane->RenderWindow();
    // Exactly one start connection, whatever the pane did before.
    disconnect(this, &CPlayThread::StartPlaySig, this, &CPlayThread::StartPlayMedia);
    connect(this, &CPlayThread::StartPlaySig, this, &CPlayThread::StartPlayMedia);
}

void CPlayThread::SetPlayDate(const std::string& date)
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    m_target.playDate = date;
}

// Read when Zqnet_Syshead opens a port, so a change has no effect on a port that is already
// playing.
void CPlayThread::SetAIFlag(bool bOpen)
{
    m_bOpenAI = bOpen;
}

// Set this before the start signal. StartPlayMedia hands it to the search, and the speed methods
// read it again during the playback to choose their way.
void CPlayThread::SetLocOrCld(int nLocOrCld)
{
    m_nLocOrCld = nLocOrCld;
}

// Returns a copy, so callers can work with it, and call the SDK with its strings, without holding
// m_infoMutex.
CPlayThread::Target CPlayThread::target() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_target;
}

int CPlayThread::paneIndex() const
{
    return pane() ? pane()->PaneIndex() : -1;
}

QString CPlayThread::sourceText() const
{
    switch (m_nLocOrCld.load()) {
    case kDeviceStorage:
        return QStringLiteral("暂未查询到本地录像");
    case kCloud:
        return QStringLiteral("暂未查询到云录像");
    default:
        return QString();
    }
}

// The callers pass type 2 for a failure, 3 for the first picture and 4 for a search reply. t is in
// milliseconds since m_nStartTick, or -1 when the search itself was refused. The arguments fill
// the markers in order of number: model %2, serial %3, channel %4. Without a pane nothing is sent.
void CPlayThread::sendStat(int type, long long t, const QString& err)
{
    if (!pane())
        return;
    const Target tg = target();
    const QString params = QStringLiteral("type=%1&dev=%2&dscl=%3_%4&t=%5&err=%6")
                               .arg(type)
                               .arg(local8(tg.model), local8(tg.serial))
                               .arg(tg.channelNo)
                               .arg(t)
                               .arg(err);
    emit sig_UpLoadDcLog(params, QString::fromLatin1(kDcLogFrameTime));
}

// start and end are "yyyy-mm-dd hh:mm:ss" texts. A result other than 0 means the request was
// refused, and callers then read the reason with GetLastErrorCode.
int CPlayThread::startPlayBack(const Target& t, const std::string& start, const std::string& end)
{
    // The SDK's token is one for the process: leased (and so set) around the call.
    VistreaTokenLease lease(accessTokenFor(t.isTrust));
    return sdk()->StartPlayBackEx(m_strSessionId.c_str(), 0, t.serial.c_str(), t.channelNo, t.verifyCode.c_str(),
                                  start.c_str(), end.c_str());
}

// ---- a day ----

void CPlayThread::StartPlayMedia()
{
    const Target t = target();
    const std::string begin = t.playDate + " 00:00:00";
    const std::string end = t.playDate + " 23:59:59";
    // onData takes a header block only while m_bIsPlaying is false, so it has to be cleared for
    // the new day. With m_bApplyScale set, the first displayed picture brings the speed into
    // force.
    m_bFirstFrame = false;
    m_bIsPlaying = false;
    m_bApplyScale = true;
    m_nPlayScale = 1;
    m_nAskedScale = 0;

    int ret = 0;
    if (TavloVistrea* vistrea = sdk()) {
        if (t.serial.empty()) {
            if (pane())
                emit SetErrorMsgSignal(QStringLiteral("请选择设备查看"));
            return;
        }
        // A seek left over from the playback before would make OnGetPlayTime hold back the
        // positions of the new day.
        m_nSeekTime = 0;
        m_nSeekDir = 0;
        RECALL_LOG(3, "CPlayThread::StartPlayMedia", "search %s/%d on %s, source %d", t.serial.c_str(), t.channelNo,
                   t.playDate.c_str(), m_nLocOrCld.load());
        VistreaTokenLease lease(accessTokenFor(t.isTrust));
        // A result of 0 only means that the search was accepted. The list comes later as message
        // 20, and a failed search as message 22.
        ret = vistrea->StartSearch(m_strSessionId.empty() ? nullptr : m_strSessionId.c_str(), t.serial.c_str(),
                                   t.channelNo, begin.c_str(), end.c_str(), m_nLocOrCld);
    }
    if (ret != 0 && pane()) {
        const int code = sdk()->GetLastErrorCode();
        const std::string desc = sdk()->GetLastErrorDesc();
        RECALL_LOG(5, "CPlayThread::StartPlayMedia", "StartSearch failed, code %d: %s", code, desc.c_str());
        // An invalid token is renewed for the next attempt. This one isn't repeated; the user gets
        // the error and has to start again.
        if (code == kCodeTokenInvalid) {
            if (CHttpClient* client = CHttpClient::getInstance())
                client->RefreshToken();
            emit SetErrorMsgSignal(QStringLiteral("accessToken异常或过期"));
        } else if (code == kCodeNoChannel) {
            emit SetErrorMsgSignal(QStringLiteral("通道不存在"));
        } else {
            emit SetErrorMsgSignal(QStringLiteral("请求录像失败"));
        }
        sendStat(2, -1, QString::number(code));
        return;
    }
    // The times sent by sendStat count from here, and from the first play request once the list
    // has arrived.
    m_nStartTick = tickNow();
}

// Called from onMessage with the search reply. It trims the list to the chosen day, stores it and
// requests the first recording. The order of the trims matters: each one looks at the front or
// back that the step before left, and the list is tested for empty again before its last entry is
// used.
void CPlayThread::OnTavloGetRecordFile(const char* reply)
{
    if (!reply || !*reply)
        return;
    const Target t = target();
    std::vector<recordfile_result_t> list;
    QString json;
    if (!CJasonParse::ParseGetRecordFileInfo(reply, list, json, t.playDate)) {
        // A pane that no longer wants the playback gets no error text.
        if (pane() && !pane()->IsVideoStarted())
            return;
        if (pane())
            emit SetErrorMsgSignal(sourceText());
        return;
    }
    if (list.empty()) {
        if (pane())
            emit SetErrorMsgSignal(sourceText());
        return;
    }
    // The pane has already given up waiting for a picture, so nothing is started behind its back.
    if (pane() && pane()->NoFrameTimedOut() == 1)
        return;

    // A first recording of no length goes; the next one must not start in the same second.
    if (list.front().nStartSec == list.front().nEndSec) {
        const int removedStart = list.front().nStartSec;
        list.erase(list.begin());
        if (!list.empty() && list.front().nStartSec == removedStart) {
            recordfile_result_t& first = list.front();
            first.nStartSec += 1;
            setText(first.szStartTime, head(first.szStartTime, 11) + dayTime(first.nStartSec));
        }
    }
    // A first recording begun the day before starts at midnight, or goes when
    // it ended right at midnight.
    if (!list.empty() && head(list.front().szStartTime, 10) != t.playDate) {
        const std::string endTime = timePart(list.front().szEndTime);
        // One second past midnight still counts as ended at midnight, as there would be next to
        // nothing to play.
        if (endTime == "00:00:00" || endTime == "00:00:01") {
            list.erase(list.begin());
        } else {
            setText(list.front().szStartTime, t.playDate + " 00:00:00");
            list.front().nStartSec = 0;
            // The pane receives this JSON with the first picture, so its first start time is set
            // to 0 like the list's. The text up to the next comma is replaced: "startTime":82800,
            // becomes "startTime":0, in place.
            const QString key = QStringLiteral("\"startTime\":");
            const int at = json.indexOf(key);
            if (at >= 0) {
                const int valueAt = at + key.size();
                const int comma = json.indexOf(QLatin1Char(','), valueAt);
                if (comma >= 0)
                    json.replace(valueAt, comma - valueAt, QStringLiteral("0"));
            }
        }
    }
    // A last recording of the next day is not this day's.
    if (list.size() > 1 && head(list.back().szStartTime, 10) != t.playDate)
        list.pop_back();
    if (list.empty()) {
        if (pane())
            emit SetErrorMsgSignal(QStringLiteral("指定时间段内录像记录不存在"));
        return;
    }
    // A last recording that runs past midnight is cut at the end of the day, in text and in
    // seconds.
    if (head(list.back().szEndTime, 10) != t.playDate) {
        setText(list.back().szEndTime, t.playDate + " 23:59:59");
        list.back().nEndSec = 86399;
    }

    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        // One second before the last recording ends: an end of 18:00:00 is 64800, so 64799 is kept
        // as "17:59:59". OnGetPlayTime ends the playback when a picture reaches this time.
        m_target.endTime = dayTime(TimeStrToDaySecs(list.back().szEndTime) - 1);
    }
    m_nRecordNum = 0;
    // Copied before the list is moved into m_vtCellInfo, as list can't be read after that. The
    // request below is then made with no mutex held.
    const std::string start = list.front().szStartTime;
    const std::string end = list.front().szEndTime;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_vtCellInfo = std::move(list);
        m_strRecInfJson = json;
    }
    const int ret = startPlayBack(t, start, end);
    m_nStartTick = tickNow();
    if (ret != 0 && pane()) {
        const int code = sdk()->GetLastErrorCode();
        RECALL_LOG(5, "CPlayThread::OnTavloGetRecordFile", "StartPlayBackEx failed, code %d", code);
        if (code == kCodeTokenInvalid) {
            if (CHttpClient* client = CHttpClient::getInstance())
                client->RefreshToken();
            emit SetErrorMsgSignal(QStringLiteral("accessToken异常或过期"));
        } else if (code == kCodeNoRecord) {
            emit SetErrorMsgSignal(QStringLiteral("指定时间段内录像记录不存在"));
        } else {
            emit SetErrorMsgSignal(QStringLiteral("请求录像失败"));
        }
    }
}

// Moves on to the next recording and requests it. onRangeEnd calls this after checking that there
// is one. The times are copied so that m_listMutex is free again during the SDK's call.
void CPlayThread::PlayNextRecord()
{
    const int index = ++m_nRecordNum;
    std::string start;
    std::string end;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        if (index >= 0 && size_t(index) < m_vtCellInfo.size()) {
            start = m_vtCellInfo[size_t(index)].szStartTime;
            end = m_vtCellInfo[size_t(index)].szEndTime;
        }
    }
    const int ret = startPlayBack(target(), start, end);
    if (ret != 0)
        RECALL_LOG(5, "CPlayThread::PlayNextRecord", "record %d not requested, code %d", index,
                   sdk()->GetLastErrorCode());
}

// ---- SDK callbacks ----

int CPlayThread::messageHandler(const char* sessionId, unsigned int msgType, unsigned int errorCode, const char* info,
                                void* user)
{
    auto* self = static_cast<CPlayThread*>(user);
    // Messages for another session, or arriving after Shutdown has begun, are dropped before any
    // member is used further.
    if (!self || !sessionId || self->m_bShutDown || self->m_strSessionId != sessionId)
        return 0;
    self->onMessage(msgType, errorCode, info);
    return 0;
}

// Runs on the thread of the SDK's callback. What concerns the pane leaves as a signal, and the
// search reply is worked through right here.
void CPlayThread::onMessage(unsigned int msgType, unsigned int errorCode, const char* info)
{
    RECALL_LOG(3, "CPlayThread::messageHandler", "message %u code %u", msgType, errorCode);
    switch (msgType) {
    case 0: // INS_PLAY_EXCEPTION
        onPlayError(errorCode, info);
        return;
    case 2: // INS_RECONNECT_ERROR
        if (pane())
            emit SetErrorMsgSignal(QStringLiteral("重连异常"));
        return;
    case 3: // INS_STREAM_STARTED
        // Every range starts with this message, so sound that was on before a seek or the next
        // recording is switched on again.
        if (m_bSoundOn) {
            std::shared_lock<std::shared_mutex> lock(m_portMutex);
            Rendx_PlaySound(m_nPort);
        }
        // This is the one place that lets stream data through to the decoder. Seeks, stops and
        // range ends close it, so late blocks of the old range are dropped until the new one has
        // started.
        m_bAcceptStream = true;
        m_nLastTick = tickNow();
        // The first picture displayed after this makes onDisplayed bring back the speed in force.
        m_bApplyScale = true;
        return;
    case 4: // INS_PLAY_STOP
        onStopMessage(errorCode);
        return;
    case 5: // INS_SEGMENT_ENDED
        m_bAcceptStream = false;
        onRangeEnd(false);
        return;
    case 20: // INS_SEARCH_RESULT
        if (!info)
            return;
        OnTavloGetRecordFile(info);
        sendStat(4, tickNow() - m_nStartTick, QStringLiteral(" "));
        return;
    case 22: // INS_SEARCH_ERROR
        if (pane())
            emit SetErrorMsgSignal(QStringLiteral("查询录像失败"));
        return;
    case 28: // INS_PLAYBACK_BROKEN
        if (pane())
            emit SetErrorMsgSignal(QStringLiteral("回放异常结束"));
        return;
    default:
        return;
    }
}

// Goes on to the next recording or ends the day. anyStream is true when the end came as a play
// error; the next recording is then requested even if no header block had arrived.
void CPlayThread::onRangeEnd(bool anyStream)
{
    const int index = m_nRecordNum;
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        n = m_vtCellInfo.size();
    }
    // With three recordings, index 0 and 1 go on and index 2 ends the day. An index of -1, set by
    // StopPlay, stops the chain.
    if (index != -1 && size_t(index) + 1 < n && (anyStream || m_bIsPlaying)) {
        PlayNextRecord();
        return;
    }
    if (!pane())
        return;
    // The last recording played to its end: at a high speed the position
    // reports may have stepped over its last second.
    if (index != -1 && m_bIsPlaying)
        m_bIsToEndTime = true;
    emit SetMessageSig(m_bIsToEndTime ? PLAY_TO_ENDTIME : PLAY_INFO_STOP);
    m_bSoundOn = false;
    m_bIsToEndTime = false;
    ReleaseRendxInfo();
    m_bAcceptStream = false;
}

// A stop can mean three things: the pane no longer wants the playback, a stream broke off in the
// middle of a recording, or the playback is over. Just the last one clears the list and releases
// the port.
void CPlayThread::onStopMessage(unsigned int code)
{
    m_bAcceptStream = false;
    const int index = m_nRecordNum;
    size_t n = 0;
    int recordEnd = 0;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        n = m_vtCellInfo.size();
        if (index >= 0 && size_t(index) < n)
            recordEnd = m_vtCellInfo[size_t(index)].nEndSec;
    }
    if (pane() && !pane()->IsVideoStarted())
        return;
    if (index >= 0 && size_t(index) < n && m_bIsPlaying) {
        // At the natural end of a record the range-end message chains the next one.
        if (recordEnd - 1 <= m_nCurTmPtTm)
            return;
        const QString text = CPlaybackErrors::midStopText(code);
        if (!text.isEmpty() && pane())
            emit SetErrorMsgSignal(text);
        return;
    }
    // Reached with m_bIsPlaying false for the last recording or for none at all. Of the codes
    // other than 0, 525416 alone gets a text here.
    if ((index == -1 || size_t(index) + 1 >= n) && pane() && !m_bIsPlaying) {
        QString text;
        const Target t = target();
        if (m_bIsToEndTime) {
            text = QStringLiteral("您的录像播完了");
            emit SetMessageSig(PLAY_TO_ENDTIME);
        } else if (code != 0) {
            if (code == 525416) {
                text = QStringLiteral("设备达到最大连接数");
                emit SetErrorMsgSignal(text);
            }
        } else {
            // Code 0 is an ordinary end. The text is set if the user didn't close the pane and a
            // device was chosen, and a clip still being recorded is finished first.
            if (!pane()->IsClosedByUser() && !t.serial.empty()) {
                text = QStringLiteral("播放结束");
                if (m_bRecording)
                    OnRecordVideoStopSlot();
            }
            emit SetMessageSig(PLAY_INFO_STOP2);
        }
        emit sigShowRecordLabl(paneIndex(), QString(), std::string(), text);
        {
            std::lock_guard<std::mutex> lock(m_listMutex);
            m_vtCellInfo.clear();
        }
        m_bSoundOn = false;
        m_bIsToEndTime = false;
        ReleaseRendxInfo();
        m_bAcceptStream = false;
    }
}

// The info text is tried before the numeric code, because infoText also refuses a null pointer and
// so leaves the choice to the code. The failure is sent as a statistic just while nothing is
// playing yet.
void CPlayThread::onPlayError(unsigned int code, const char* info)
{
    if (!pane())
        return;
    if (!m_bIsPlaying && (info || code != 0))
        sendStat(2, tickNow() - m_nStartTick, info ? QString::fromLatin1(info) : QString::number(code));
    QString text;
    if (CPlaybackErrors::infoText(info, &text)) {
        emit SetErrorMsgSignal(text);
        return;
    }
    switch (CPlaybackErrors::exceptionText(code, &text)) {
    case CPlaybackErrors::Outcome::Silent:
        return;
    case CPlaybackErrors::Outcome::RangeEnd:
        // The end of a range can also arrive as an error code, so it takes the same way as message
        // 5.
        onRangeEnd(true);
        return;
    case CPlaybackErrors::Outcome::Text:
        emit SetErrorMsgSignal(text);
        return;
    }
}

void CPlayThread::vedioDataHandler(int dataType, char* data, unsigned int length, void* user)
{
    auto* self = static_cast<CPlayThread*>(user);
    if (!self || self->m_bShutDown)
        return;
    self->onData(dataType, data, length);
}

// Type 1 is the stream's header and opens the decoder; type 2 is stream data for the decoder and
// the clip. Other types are ignored.
void CPlayThread::onData(int dataType, const char* data, unsigned int length)
{
    if (dataType == 1) {
        // m_bIsPlaying stays true over a seek and over the change to the next recording, so their
        // headers are skipped and the open port goes on with the new data.
        if (m_bIsPlaying)
            return;
        const Target t = target();
        if (pane() && !pane()->IsVideoStarted()) {
            sdk()->StopPlayBackEx(m_strSessionId.c_str());
            emit SetErrorMsgSignal(QStringLiteral("播放结束"));
        } else if (pane() && pane()->IsInPlayingMap(t.id)) {
            Zqnet_Syshead(data, length);
            m_bIsPlaying = true;
        } else {
            StopPlay(true);
        }
        return;
    }
    if (dataType != 2)
        return;
    if (pane() && !pane()->IsVideoStarted()) {
        sdk()->StopPlayBackEx(m_strSessionId.c_str());
        return;
    }
    {
        // The shared lock is held over the decoder's call, so the port can't be withdrawn and
        // freed between reading its number and using it.
        std::shared_lock<std::shared_mutex> lock(m_portMutex);
        const int port = m_nPort;
        if (port == -1)
            return;
        if (m_bAcceptStream)
            Rendx_InputData(port, data, length);
    }
    // The first test spares the mutex when nothing is recorded. The second one is needed because
    // the clip may have been closed while this thread waited.
    if (m_bRecording) {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_bRecording && m_file.isOpen() && m_nClipWriteError == 0) {
            // Flushing each block brings a full disk to light at the block that caused it. The
            // first error is kept and ends the writing; OnRecordVideoStopSlot reports it later.
            if (m_file.write(data, qint64(length)) != qint64(length) || !m_file.flush()) {
                m_nClipWriteError = int(m_file.error());
                m_strClipWriteError = m_file.errorString();
                RECALL_LOG(5, "CPlayThread::vedioDataHandler", "clip write failed: %s",
                           m_strClipWriteError.toLocal8Bit().constData());
            }
        }
    }
}

// ---- decoder ----

void CPlayThread::freePort(int port)
{
    // Callbacks first: none reaches the engine once the port is going.
    Rendx_SetDecCallBackExMend(port, nullptr, nullptr, 0, nullptr);
    Rendx_SetDisplayCallBackEx(port, nullptr, nullptr);
    Rendx_SetEncTypeChangeCallBack(port, nullptr, nullptr);
    // Stop, close, free is the reverse of how Zqnet_Syshead set the port up. Callers take the port
    // out of m_nPort or m_nKeptPort first, so that no other thread can pick it up, and hold
    // neither m_portMutex nor m_pictureMutex.
    Rendx_Stop(port);
    Rendx_CloseStream(port);
    Rendx_FreePort(port);
}

void CPlayThread::freeKeptPort()
{
    // The exchange lets one caller alone get the number, so the port is freed once even if two
    // threads come here.
    const int kept = m_nKeptPort.exchange(-1);
    if (kept != -1)
        freePort(kept);
}

// Opens a decoder port with the stream's header. The current port and the kept one go first, so
// the window has one port drawing into it. If no port is to be had, m_nPort stays -1 and onData
// drops the stream.
void CPlayThread::Zqnet_Syshead(const char* data, unsigned int length)
{
    ReleaseRendxInfo();
    freeKeptPort();

    int port = -1;
    Rendx_GetPort(&port);
    if (port == -1) {
        RECALL_LOG(5, "CPlayThread::Zqnet_Syshead", "no decoder port, error %d", Rendx_GetLastError(port));
        return;
    }
    {
        // A header that came as Shutdown ran publishes no port: Shutdown's
        // release may have passed already, and the port would go on decoding
        // for a pane that is gone.
        std::unique_lock<std::shared_mutex> lock(m_portMutex);
        if (m_bShutDown) {
            lock.unlock();
            // Nothing has been opened on this port yet, so giving the number back is enough.
            Rendx_FreePort(port);
            return;
        }
        m_nPort = port;
    }
    {
        // Clears the picture of the port before, so GetLastPicture returns false until the new
        // port has decoded one.
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_nPicturePort = -1;
        m_pPicture = nullptr;
        m_nFramWth = m_nFramHgt = 0;
        m_nFrameNum = 0;
    }

    // Set up under the shared lock: a release meanwhile waits, and one that
    // came first leaves a port that is no longer ours untouched.
    std::shared_lock<std::shared_mutex> lock(m_portMutex);
    if (m_nPort != port)
        return;
    const Target t = target();
    Rendx_SetStreamOpenMode(port, RENDX_STREAM_FILE);
    Rendx_OpenStream(port, data, length, kSourceBufferBytes);
    Rendx_SetPreRecordFlag(port, 1);
    char key[kStreamKeyBytes] = {0};
    // The array is zeroed and its last byte is left alone, so the key stays terminated even when
    // the code is cut to fit.
    std::strncpy(key, t.verifyCode.c_str(), sizeof key - 1);
    Rendx_SetSecretKey(port, kStreamKeyType, key, kStreamKeyBits);
    std::memset(key, 0, sizeof key);
    // The callbacks are in place before Rendx_Play, so the first decoded picture, which announces
    // the playback, isn't missed.
    Rendx_SetDecCallBackExMend(port, &CPlayThread::decodeCallBack, nullptr, 0, this);
    Rendx_SetDisplayCallBackEx(port, &CPlayThread::displayCallBack, this);
    Rendx_RenderPrivateData(port, kPrivateDataMask, m_bOpenAI ? 1 : 0);
    Rendx_Play(port, m_hPlayWnd);
    Rendx_SetEncTypeChangeCallBack(port, &CPlayThread::encTypeChangeCallBack, this);
}

// Takes the port away from the other threads, then frees it. The exclusive lock waits for those
// that still use it under the shared lock. A second call finds -1 and frees nothing.
void CPlayThread::ReleaseRendxInfo()
{
    int port = -1;
    {
        std::unique_lock<std::shared_mutex> lock(m_portMutex);
        port = m_nPort.exchange(-1);
    }
    m_bFirstFrame = false;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_nPicturePort = -1;
        m_pPicture = nullptr;
        m_nFramWth = m_nFramHgt = 0;
        m_nFrameNum = 0;
    }
    // Freed with no lock held: the decoder waits for a running callback, and onDecoded needs
    // m_pictureMutex to finish.
    if (port != -1)
        freePort(port);
}

// Lets only I420 pictures through, because onDecoded and GetLastPicture reckon the size of the
// buffer for that format.
void CPlayThread::decodeCallBack(int nPort, char* pBuf, int, RENDX_FRAME_INFO* pFrameInfo, void* pUser, void*)
{
    auto* self = static_cast<CPlayThread*>(pUser);
    if (!self || !pFrameInfo || pFrameInfo->nType != RENDX_FRAME_VIDEO_I420)
        return;
    self->onDecoded(nPort, pBuf, pFrameInfo);
}

// Runs on the decoder's thread for each picture. The first one announces the playback, later ones
// ask for position reports, and each is noted as the last picture. The pointer is noted, not the
// data: GetLastPicture copies under m_pictureMutex, and the next callback has to wait for it
// there.
void CPlayThread::onDecoded(int port, char* buffer, const RENDX_FRAME_INFO* frame)
{
    // A port on its way out (never waited for here: its release waits for us).
    if (port != m_nPort)
        return;
    // True from here until the port is released, so a seek on the same port doesn't announce the
    // playback again.
    if (!m_bFirstFrame.exchange(true)) {
        if (pane())
            emit SetMessageSig(PLAY_INFO_ISPLAYING);
        const Target t = target();
        const std::string key = t.serial + std::to_string(t.channelNo);
        {
            std::lock_guard<std::mutex> lock(m_infoMutex);
            m_strDevSerialNo = key;
        }
        QString json;
        {
            // Copied under the mutex and emitted without it, so a slot that runs directly may use
            // the list.
            std::lock_guard<std::mutex> lock(m_listMutex);
            json = m_strRecInfJson;
        }
        emit sigShowRecordLabl(paneIndex(), json, key, QString());
        m_nLastTick = tickNow();
        sendStat(3, tickNow() - m_nStartTick, QStringLiteral(" "));
        // The tool bar's speed list asks for the detail; fetch it now, on the engine's thread.
        unsigned int generation = 0;
        bool fetch = false;
        {
            std::lock_guard<std::mutex> lock(m_detailMutex);
            // One fetch at a time. The generation is remembered so that fetchDetail can tell
            // whether the camera has changed in the meantime.
            if (!m_bDetailFetched && !m_bDetailBusy) {
                m_bDetailBusy = true;
                generation = m_nDetailGeneration;
                fetch = true;
            }
        }
        if (fetch)
            QMetaObject::invokeMethod(this, [this, generation] { fetchDetail(generation); }, Qt::QueuedConnection);
    } else {
        const int64_t now = tickNow();
        // Limits the position reports to one per kPositionReportMs, however many pictures arrive.
        if (now - m_nLastTick > kPositionReportMs) {
            emit signalGetPlayTime();
            m_nLastTick = now;
        }
        emit hasVideoFrameSignal(true);
    }
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    m_nPicturePort = port;
    m_pPicture = buffer;
    m_nFramWth = frame->nWidth;
    m_nFramHgt = frame->nHeight;
    // I420 takes one and a half bytes per pixel: 1920 x 1080 gives 3110400.
    m_nPictureSize = frame->nWidth * frame->nHeight * 3 / 2;
    m_nFrameNum = frame->dwFrameNum;
}

void CPlayThread::displayCallBack(RENDX_DISPLAY_INFO* info)
{
    auto* self = info ? static_cast<CPlayThread*>(info->pUser) : nullptr;
    if (!self)
        return;
    self->onDisplayed();
}

void CPlayThread::onDisplayed()
{
    // The exchange lets one picture per range through; for the others this is a cheap test.
    if (!m_bApplyScale.exchange(false))
        return;
    // Decided on the engine's thread: a speed change it is making meanwhile
    // (asked right after a seek) would be read half done here, and lost.
    QMetaObject::invokeMethod(this, [this] { applyRangeSpeed(); }, Qt::QueuedConnection);
}

void CPlayThread::applyRangeSpeed()
{
    // The SDK starts every range at normal speed: back to it, then to the
    // speed in force. Applied here and now: a speed the user asks for after
    // this is queued behind it and so wins.
    const int asked = m_nAskedScale.exchange(0);
    // An asked speed is one the old stream refused during a restart, and 0 means none. The value
    // is read before the next line sets m_nPlayScale to 1. At speed 4 the decoder is thus stepped
    // from 4 back to 1 and then up to 4 again.
    const int scale = asked != 0 ? asked : int(m_nPlayScale);
    OnSetPlayBackScale(1);
    if (scale != 1)
        OnSetPlayBackScale(scale);
}

void CPlayThread::encTypeChangeCallBack(int, void* pUser)
{
    if (auto* self = static_cast<CPlayThread*>(pUser))
        emit self->SignalEncTypeChange();
}

// Copies the last decoded picture for a caller on any thread. On false the outputs stay untouched.
// serial is the frame number, by which a caller can tell a new picture from one it already has.
bool CPlayThread::GetLastPicture(QByteArray* i420, int* width, int* height, unsigned int* serial)
{
    // The port mutex comes first, then the picture mutex, as in CapturePicFunc. Keep this order,
    // or two threads could wait for each other.
    std::shared_lock<std::shared_mutex> portLock(m_portMutex);
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    // A picture of another port than the current one is refused, because its buffer may go with
    // that port.
    if (!m_pPicture || m_nPicturePort != m_nPort || m_nFramWth <= 0 || m_nFramHgt <= 0)
        return false;
    *i420 = QByteArray(m_pPicture, m_nPictureSize);
    *width = m_nFramWth;
    *height = m_nFramHgt;
    *serial = m_nFrameNum;
    return true;
}

// ---- stop ----

void CPlayThread::StopPlay(bool enCloseSig)
{
    m_bSoundOn = false;
    m_bIsPlaying = false;
    // Comes before the port is released below, as the clip's final name needs the decoder's time.
    OnRecordVideoStopSlot();
    // Tells onRangeEnd and onStopMessage that no recording is current, so a late range end doesn't
    // request the next one.
    m_nRecordNum = -1;
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_target.endTime.clear();
    }
    m_nPlayScale = 1;
    m_nAskedScale = 0;
    TavloVistrea* vistrea = sdk();
    // With enCloseSig false the method resets the state alone; the stream and the port stay as
    // they are.
    if (!enCloseSig || !vistrea || m_strSessionId.empty())
        return;
    vistrea->StopPlayBackEx(m_strSessionId.c_str());
    // OnGetPlayTime sets this flag just before it calls here at the end of the day. Any other stop
    // frees the port at once.
    if (!m_bIsToEndTime) {
        ReleaseRendxInfo();
        return;
    }
    // The end of the day's recordings: the port keeps showing its last picture
    // until the next port opens or the engine ends.
    int port = -1;
    {
        std::unique_lock<std::shared_mutex> lock(m_portMutex);
        port = m_nPort.exchange(-1);
    }
    m_bFirstFrame = false;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_nPicturePort = -1;
        m_pPicture = nullptr;
        m_nFramWth = m_nFramHgt = 0;
        m_nFrameNum = 0;
    }
    if (port != -1) {
        // The kept port only holds a picture on the screen, so its callbacks into the engine are
        // removed now and not when it is freed.
        Rendx_SetDecCallBackExMend(port, nullptr, nullptr, 0, nullptr);
        Rendx_SetDisplayCallBackEx(port, nullptr, nullptr);
        Rendx_SetEncTypeChangeCallBack(port, nullptr, nullptr);
        // At most one port is kept: the one kept before is freed when a new one takes its place.
        const int previous = m_nKeptPort.exchange(port);
        if (previous != -1)
            freePort(previous);
    }
}

// Ends the SDK's stream and nothing else. The port, the list and the playing state stay, unlike
// after StopPlay.
void CPlayThread::StopStream()
{
    if (sdk() && !m_strSessionId.empty())
        sdk()->StopPlayBackEx(m_strSessionId.c_str());
}

// ---- controls ----

void CPlayThread::OnPlayOrResumeClicked(bool ispaused)
{
    // The SDK's delivery and the decoder are paused or resumed together. A refusal by the SDK is
    // logged, and the decoder, the signals and m_bPaused follow all the same.
    TavloVistrea* vistrea = sdk();
    if (ispaused) {
        if (vistrea && vistrea->PlayBackPause(m_strSessionId.c_str()) != 0)
            RECALL_LOG(5, "CPlayThread::OnPlayOrResumeClicked", "PlayBackPause failed, code %d",
                       vistrea->GetLastErrorCode());
        {
            std::shared_lock<std::shared_mutex> lock(m_portMutex);
            Rendx_Pause(m_nPort, 1);
        }
        emit hasVideoFrameSignal(false);
        emit PauseSignal(true);
    } else {
        if (vistrea && vistrea->PlayBackResume(m_strSessionId.c_str()) != 0)
            RECALL_LOG(5, "CPlayThread::OnPlayOrResumeClicked", "PlayBackResume failed, code %d",
                       vistrea->GetLastErrorCode());
        {
            std::shared_lock<std::shared_mutex> lock(m_portMutex);
            Rendx_Pause(m_nPort, 0);
        }
        emit PauseSignal(false);
    }
    m_bPaused = ispaused;
}

void CPlayThread::OnSetPlayBackScale(int iScale)
{
    // Between a seek (or the next recording) and the new range's first picture
    // the old stream is gone: a speed it refuses then is kept for the new range.
    const bool restarting = !m_bAcceptStream || m_bApplyScale;
    // The stream is changed first, then the decoder. m_nPlayScale is stored only after both
    // agreed, because SetPlaySpeed counts its steps from it.
    if (SetGetStreamSpeed(iScale) != 0) {
        if (restarting && m_bIsPlaying)
            m_nAskedScale = iScale;
        return;
    }
    if (SetPlaySpeed(iScale) != 0)
        return;
    m_nPlayScale = iScale;
    m_nAskedScale = 0;
}

int CPlayThread::SetGetStreamSpeed(int scale)
{
    TavloVistrea* vistrea = sdk();
    if (!vistrea)
        return -1;
    int ret = 0;
    // For device storage the speed is enough. Any other source also gets the time of the current
    // picture, so without a decoder time the change fails before the SDK is asked.
    if (m_nLocOrCld == kDeviceStorage) {
        ret = vistrea->SetPlayBackScale(m_strSessionId.c_str(), scale, nullptr, 0);
    } else {
        std::string time;
        if (getPlayOsdTime(&time) != 0)
            return -1;
        ret = vistrea->SetPlayBackScale(m_strSessionId.c_str(), scale, time.c_str(), 0);
    }
    if (ret != 0) {
        RECALL_LOG(5, "CPlayThread::SetGetStreamSpeed", "SetPlayBackScale(%d) failed, code %d", scale,
                   vistrea->GetLastErrorCode());
        return -1;
    }
    return 0;
}

int CPlayThread::SetPlaySpeed(int scale)
{
    std::shared_lock<std::shared_mutex> lock(m_portMutex);
    const int port = m_nPort;
    if (m_nLocOrCld != kDeviceStorage) {
        // The SDK delivers at the new rate; the decoder only starts afresh.
        const int reset = Rendx_ResetSourceBuffer(port);
        const int play = Rendx_Play(port, m_hPlayWnd);
        return reset == 1 && play == 1 ? 0 : -1;
    }
    // Speeds are coded: 1 is normal, 2, 4, 6 lie one, two, three steps above it and 3, 5, 7 as
    // many below. Halving gives the distance from normal. On the same side the distances are
    // subtracted, on opposite sides added: 1 to 4 is two steps up, 3 to 4 three up, 4 to 2 one
    // down and 5 to 1 two up.
    const int current = m_nPlayScale;
    const int a = scale / 2;
    const int b = current / 2;
    const bool sEven = scale % 2 == 0;
    const bool cEven = current % 2 == 0;
    int steps = 0;
    bool faster = true;
    if (sEven && !cEven) {
        steps = a + b;
        faster = true;
    } else if (sEven && cEven) {
        steps = a > b ? a - b : b - a;
        faster = scale > current;
    } else if (!sEven && !cEven) {
        steps = a > b ? a - b : b - a;
        faster = !(scale > current);
    } else {
        steps = a + b;
        faster = false;
    }
    for (int i = 0; i < steps; ++i) {
        if ((faster ? Rendx_Fast(port) : Rendx_Slow(port)) != 1) {
            RECALL_LOG(5, "CPlayThread::SetPlaySpeed", "decoder step failed at speed %d, error %d", current,
                       Rendx_GetLastError(port));
            return -1;
        }
    }
    return 0;
}

// timeValue is in seconds of the day. The method finds the recording to play, stops the old range
// and requests a new one on the same port; m_bIsPlaying stays true throughout.
void CPlayThread::GoToTimePlay(int timeValue)
{
    if (!m_bIsPlaying)
        return;
    // Closed until the new range's start message, so late data of the old range doesn't get into
    // the decoder.
    m_bAcceptStream = false;
    m_nLastTick = tickNow();

    int t = timeValue;
    int chosen = -1;
    std::string start;
    std::string end;
    {
        std::unique_lock<std::mutex> lock(m_listMutex);
        const size_t n = m_vtCellInfo.size();
        if (n == 0)
            return;
        // At or past the end of the last recording the playback stops. The mutex is given up
        // first, as StopPlay calls the SDK and emits signals.
        if (t >= m_vtCellInfo.back().nEndSec) {
            lock.unlock();
            StopPlay(true);
            if (pane())
                emit SetMessageSig(PLAY_INFO_STOP);
            return;
        }
        // Finds the recording that holds t, or the next one if t falls into a gap. With recordings
        // from 0 to 3600 and from 7200 to 9000, 1800 stays in the first, while 5000 chooses the
        // second and becomes 7200. A time before the first recording becomes that one's start.
        for (size_t i = 0; i < n; ++i) {
            const recordfile_result_t& record = m_vtCellInfo[i];
            if (t >= record.nStartSec) {
                chosen = int(i);
                continue;
            }
            if (i == 0) {
                chosen = 0;
                t = record.nStartSec;
            } else if (t < m_vtCellInfo[i - 1].nEndSec) {
                chosen = int(i) - 1;
            } else {
                chosen = int(i);
                t = record.nStartSec;
            }
            break;
        }
        const recordfile_result_t& record = m_vtCellInfo[size_t(chosen)];
        start = t < record.nStartSec ? std::string(record.szStartTime) : head(record.szStartTime, 11) + dayTime(t);
        end = record.szEndTime;
    }
    // onRangeEnd goes on from this index, so the recordings after the chosen one follow as usual.
    m_nRecordNum = chosen;

    TavloVistrea* vistrea = sdk();
    if (!vistrea)
        return;
    if (m_bPaused)
        OnPlayOrResumeClicked(false);
    // The target and the direction let OnGetPlayTime recognise pictures left over from before the
    // seek.
    m_nSeekTime = t;
    if (t > m_nCurTmPtTm)
        m_nSeekDir = 1;
    else if (t < m_nCurTmPtTm)
        m_nSeekDir = 2;
    if (vistrea->StopPlayBackEx(m_strSessionId.c_str()) != 0)
        RECALL_LOG(5, "CPlayThread::GoToTimePlay", "StopPlayBackEx failed, code %d", vistrea->GetLastErrorCode());
    {
        // The decoder's buffer is emptied after the old range has stopped and before the new one
        // is requested, so what is dropped is old data.
        std::shared_lock<std::shared_mutex> lock(m_portMutex);
        if (m_nPort != -1)
            Rendx_ResetSourceBuffer(m_nPort);
    }
    if (startPlayBack(target(), start, end) != 0)
        RECALL_LOG(5, "CPlayThread::GoToTimePlay", "StartPlayBackEx failed, code %d", vistrea->GetLastErrorCode());
}

unsigned int CPlayThread::decoderTime()
{
    std::shared_lock<std::shared_mutex> lock(m_portMutex);
    const int port = m_nPort;
    if (port == -1)
        return kNoDecoderTime;
    return Rendx_GetSpecialData(port);
}

// Reads the time of the current picture, reports it as the position and notices the end of the
// day. It is queued by onDecoded, so the port may be gone by the time it runs, hence the tests.
void CPlayThread::OnGetPlayTime()
{
    if (!m_bAcceptStream || m_nPort == -1 || (pane() && pane()->IsLoading()))
        return;
    const unsigned int packed = decoderTime();
    if (packed == kNoDecoderTime) {
        RECALL_LOG(3, "CPlayThread::OnGetPlayTime", "no decoder time, error %d", Rendx_GetLastError(m_nPort));
        return;
    }
    const DecoderTime d = unpack(packed);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    const std::string now = text;
    const std::string date = now.substr(0, 10);
    const Target t = target();
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_strCurPlayTime = now;
    }
    const int p = d.hour * 3600 + d.minute * 60 + d.second;
    if (p < 1)
        return;
    m_nCurTmPtTm = p;
    const int seek = m_nSeekTime;
    // After a seek, positions from before it would make the display jump back. Forward to 5000,
    // anything below 4999 is dropped; back to 1000, anything above 1020. The first position that
    // passes ends the filter.
    if (seek > 1) {
        if (m_nSeekDir == 1) {
            if (p < seek - 1)
                return;
            m_nSeekTime = 0;
        } else if (m_nSeekDir == 2) {
            if (p > seek + 20)
                return;
            m_nSeekTime = 0;
        }
    }
    // The day's last second, or a picture past it: the speed may have stepped over it.
    if (pane() && !t.endTime.empty() && date == t.playDate && p >= TimeStrToDaySecs("0000-00-00 " + t.endTime)) {
        // Set before the call, because StopPlay reads it to decide that the port is kept with its
        // last picture.
        m_bIsToEndTime = true;
        StopPlay(true);
        return;
    }
    if (date == t.playDate) {
        const std::string key = t.serial + std::to_string(t.channelNo);
        {
            std::lock_guard<std::mutex> lock(m_infoMutex);
            m_strDevSerialNo = key;
        }
        emit sigSetPlyingPos(paneIndex(), now, key);
    }
}

// Gives the picture's time as 14 digits, yyyymmddhhmmss, for file names, or an empty string
// without a decoder time.
std::string CPlayThread::GetOsdTime()
{
    const unsigned int packed = decoderTime();
    if (packed == kNoDecoderTime) {
        RECALL_LOG(3, "CPlayThread::GetOsdTime", "no decoder time, error %d", Rendx_GetLastError(m_nPort));
        return std::string();
    }
    const DecoderTime d = unpack(packed);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return text;
}

int CPlayThread::getPlayOsdTime(std::string* out)
{
    const unsigned int packed = decoderTime();
    if (packed == kNoDecoderTime) {
        RECALL_LOG(3, "CPlayThread::getPlayOsdTime", "no decoder time");
        return -1;
    }
    const DecoderTime d = unpack(packed);
    time_t calendar = 0;
    if (d.year >= 1990 && d.year <= 2038 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31
        && d.hour >= 0 && d.hour <= 24 && d.minute >= 0 && d.minute <= 60 && d.second >= 0 && d.second <= 60) {
        // Going through mktime and back brings border values that the test allows into normal
        // form: 23:59:60 becomes 00:00:00 of the next day. With tm_isdst at -1 the system decides
        // about summer time.
        tm local{};
        local.tm_year = d.year - 1900;
        local.tm_mon = d.month - 1;
        local.tm_mday = d.day;
        local.tm_hour = d.hour;
        local.tm_min = d.minute;
        local.tm_sec = d.second;
        local.tm_isdst = -1;
        calendar = mktime(&local);
    }
    tm back{};
    localtime_r(&calendar, &back);
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", back.tm_year + 1900, back.tm_mon + 1, back.tm_mday,
                  back.tm_hour, back.tm_min, back.tm_sec);
    *out = text;
    return 0;
}

// ---- snapshot ----

void CPlayThread::OnCapturePigureSlot(int)
{
    const int index = paneIndex();
    if (pane() && pane()->IsLoading()) {
        emit CapturePicSig(QStringLiteral("抓图失败:网络异常"), index);
        return;
    }
    const Target t = target();
    const QString folder = local8(CCfgAccessor::Instance()->GetCfgValue(t.cfgPath, kCfgSnapFolder, ""));
    const std::string stamp = GetOsdTime();
    if (stamp.empty())
        return;
    QString path;
    if (!folder.isEmpty()) {
        // Creates the folder if needed. The name is made of the serial, the channel and the
        // picture's time, as in <serial>-1-yyyymmddhhmmss.jpeg.
        QDir().mkpath(folder);
        const QString base = QDir(folder).filePath(CCoverImgFile::safeSerial(t.serial) + QLatin1Char('-')
                                                   + QString::number(t.channelNo) + QLatin1Char('-')
                                                   + QString::fromLatin1(stamp.c_str()));
        path = freeName(base, QStringLiteral(".jpeg"));
    }
    CapturePicFunc(path);
}

int CPlayThread::CapturePicFunc(QString filePath)
{
    QByteArray jpeg;
    {
        // Held until the JPEG is copied, so the port can't be freed meanwhile. The file is written
        // after the lock has gone, so a slow disk doesn't hold up a release.
        std::shared_lock<std::shared_mutex> portLock(m_portMutex);
        const int port = m_nPort;
        int width = 0;
        int height = 0;
        {
            std::lock_guard<std::mutex> lock(m_pictureMutex);
            width = m_nFramWth;
            height = m_nFramHgt;
        }
        // No picture size has been noted yet, so the decoder is asked and its answer kept.
        if (width == 0 || height == 0) {
            Rendx_GetPictureSize(port, &width, &height);
            std::lock_guard<std::mutex> lock(m_pictureMutex);
            m_nFramWth = width;
            m_nFramHgt = height;
        }
        // The JPEG gets as much room as the raw I420 picture: 1280 x 720 gives 1382400 bytes.
        // Negative sizes count as 0, which ends in the error below.
        const unsigned int size = unsigned(width > 0 ? width : 0) * unsigned(height > 0 ? height : 0) * 3u / 2u;
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size ? size : 1]);
        unsigned int written = 0;
        if (!buffer || size == 0 || Rendx_GetJPEG(port, buffer.get(), size, &written) != 1) {
            RECALL_LOG(5, "CPlayThread::CapturePicFunc", "no JPEG, error %d", Rendx_GetLastError(port));
            return -1;
        }
        jpeg = QByteArray(reinterpret_cast<const char*>(buffer.get()), int(written));
    }
    const int index = paneIndex();
    QSaveFile file(filePath);
    // QSaveFile writes beside the target and puts the file in place with commit, so a failed write
    // leaves no half picture under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
        const QString text = QStringLiteral("抓图失败:") + file.errorString();
        file.cancelWriting();
        emit CapturePicSig(text, index);
        return -1;
    }
    emit CapturePicSig(QStringLiteral("抓图成功"), index);
    return 0;
}

// ---- clip ----

void CPlayThread::OnRecordVideoStartSlot()
{
    const int index = paneIndex();
    // Without a running picture there is neither data for a clip nor a time for its name, so the
    // request is answered with code 1.
    if ((pane() && pane()->IsLoading()) || !m_bIsPlaying) {
        m_bRecording = false;
        emit RecordResponseSig(1, index, QStringLiteral("网络异常"));
        return;
    }
    const Target t = target();
    const QString folder = local8(CCfgAccessor::Instance()->GetCfgValue(t.cfgPath, kCfgRecFolder, ""));
    const std::string stamp = GetOsdTime();
    QString path;
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        const QString base = QDir(folder).filePath(CCoverImgFile::safeSerial(t.serial) + QLatin1Char('-')
                                                   + QString::number(t.channelNo) + QLatin1Char('-')
                                                   + QString::fromLatin1(stamp.c_str()));
        path = freeName(base, QStringLiteral(".mp4"));
    }
    bool opened = false;
    int error = 0;
    QString errorText;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_file.setFileName(path);
        // An error left from the clip before would keep onData from writing this one.
        m_nClipWriteError = 0;
        m_strClipWriteError.clear();
        // NewOnly makes the open fail if the name was taken after freeName looked, so an existing
        // clip isn't overwritten.
        opened = m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (opened) {
            m_fileInfo.setFile(path);
            m_bRecording = true;
        } else {
            error = int(m_file.error());
            errorText = m_file.errorString();
            m_file.close();
            m_bRecording = false;
        }
    }
    // Emitted after the mutex is released: a directly connected slot that stops the recording
    // would need the same mutex.
    emit sigRecFileStart(opened);
    if (!opened)
        emit RecordResponseSig(error, index, errorText);
}

// Closes the clip and adds the stop time to its name. It does nothing when no clip is open, so
// StopPlay and Shutdown can call it without asking first.
void CPlayThread::OnRecordVideoStopSlot()
{
    QString path;
    int error = 0;
    QString errorText;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_bRecording = false;
        if (!m_file.isOpen())
            return;
        // A write error noted by onData comes first, and errors of the last flush or the close
        // count only if there was none. The user so sees the cause and not what followed from it.
        error = m_nClipWriteError;
        errorText = m_strClipWriteError;
        if (!m_file.flush() && error == 0) {
            error = int(m_file.error());
            errorText = m_file.errorString();
        }
        m_file.close();
        if (error == 0 && m_file.error() != QFileDevice::NoError) {
            error = int(m_file.error());
            errorText = m_file.errorString();
        }
        path = m_fileInfo.filePath();
    }
    const int index = paneIndex();
    if (error != 0) {
        // The file stays under its first name, with what was written up to the error.
        emit RecordResponseSig(error, index, errorText);
        return;
    }
    const std::string stamp = GetOsdTime();
    const QString suffix = QStringLiteral(".mp4");
    const QString stem = path.endsWith(suffix) ? path.left(path.size() - suffix.size()) : path;
    // <serial>-1-<start>.mp4 becomes <serial>-1-<start>-<stop>.mp4, with a number added if that
    // name exists.
    const QString finalPath = freeName(stem + QLatin1Char('-') + QString::fromLatin1(stamp.c_str()), suffix);
    QFile file(path);
    if (!file.rename(finalPath)) {
        RECALL_LOG(5, "CPlayThread::OnRecordVideoStopSlot", "rename failed: %s",
                   file.errorString().toLocal8Bit().constData());
        emit RecordResponseSig(int(file.error()), index, file.errorString());
        return;
    }
    emit RecordResponseSig(0, index, QString());
}

// ---- sound, zoom, picture, detail ----

void CPlayThread::OnVolumeChangeFunc(int vol)
{
    if (!sdk())
        return;
    // 0 switches the sound on and 1 switches it off; other values change nothing. m_bSoundOn
    // remembers the choice, and the next stream start reads it.
    if (vol == 0) {
        std::shared_lock<std::shared_mutex> lock(m_portMutex);
        Rendx_PlaySound(m_nPort);
        m_bSoundOn = true;
    } else if (vol == 1) {
        Rendx_StopSound();
        m_bSoundOn = false;
    }
}

void CPlayThread::OnChangeElecZoomRect(int iLeft, int iTop, int iRight, int iBottom)
{
    std::shared_lock<std::shared_mutex> lock(m_portMutex);
    const int port = m_nPort;
    if (!m_bIsPlaying || port == -1)
        return;
    RENDX_RECT rect{iLeft, iTop, iRight, iBottom};
    // The decoder may refuse a region, so the call is repeated up to kZoomAttempts times without a
    // pause. The lock is held throughout, so the port stays the same one.
    for (int attempt = 0; attempt < kZoomAttempts; ++attempt) {
        if (Rendx_SetDisplayRegion(port, 0, &rect, 0, 0) == 1)
            return;
    }
    RECALL_LOG(5, "CPlayThread::OnChangeElecZoomRect", "display region refused, error %d", Rendx_GetLastError(port));
}

bool CPlayThread::GetPictureSize(int* width, int* height)
{
    std::shared_lock<std::shared_mutex> lock(m_portMutex);
    const int port = m_nPort;
    return m_bIsPlaying && port != -1 && Rendx_GetPictureSize(port, width, height) == 1;
}

// Fetches and parses the device's detail, and stores it only when all steps succeeded.
// m_detailMutex is taken at the end, so threads that look at the detail's state aren't held up by
// the SDK's calls.
int CPlayThread::GetDevDetailInfo()
{
    TavloVistrea* vistrea = sdk();
    if (!vistrea)
        return -1;
    const Target t = target();
    char* text = nullptr;
    int length = 0;
    VistreaTokenLease lease(accessTokenFor(t.isTrust));
    int ret = vistrea->Data_GetDevDetailInfo(t.serial.c_str(), t.channelNo, false, &text, &length);
    if (ret != 0) {
        const int code = vistrea->GetLastErrorCode();
        // This one code means asking a second time, with the refresh argument set to true. Any
        // other code ends the attempt.
        if (code != kDetailRefreshCode) {
            RECALL_LOG(5, "CPlayThread::GetDevDetailInfo", "detail refused, code %d: %s", code,
                       vistrea->GetLastErrorDesc().c_str());
            return -1;
        }
        if (text)
            vistrea->Data_Free(text);
        text = nullptr;
        ret = vistrea->Data_GetDevDetailInfo(t.serial.c_str(), t.channelNo, true, &text, &length);
        if (ret != 0) {
            RECALL_LOG(5, "CPlayThread::GetDevDetailInfo", "detail refused again, code %d: %s",
                       vistrea->GetLastErrorCode(), vistrea->GetLastErrorDesc().c_str());
            return -1;
        }
    }
    // The text is copied by its length and then given back with Data_Free, since the SDK allocated
    // it.
    const std::string copy = text ? std::string(text, size_t(length > 0 ? length : 0)) : std::string();
    if (text)
        vistrea->Data_Free(text);
    DEVICE_DETAIL_INFO detail;
    if (!CJasonParse::ParseDevDetailInfo(copy.c_str(), &detail))
        return -1;
    std::lock_guard<std::mutex> lock(m_detailMutex);
    m_devDetail = detail;
    return 0;
}

void CPlayThread::fetchDetail(unsigned int generation)
{
    const int ret = GetDevDetailInfo();
    std::lock_guard<std::mutex> lock(m_detailMutex);
    // If SetPlayParam chose another camera meanwhile, the generations differ and the detail isn't
    // marked as fetched.
    if (ret == 0 && generation == m_nDetailGeneration)
        m_bDetailFetched = true;
    // Done after a failure too, or the waiting callers would sit until their deadline and no new
    // fetch could start.
    m_bDetailBusy = false;
    m_detailDone.notify_all();
}

// Waits up to kDetailWaitMs for the detail. A fetch already running is waited for, otherwise this
// call starts one. Returns -1 without a detail, and *out is then left untouched.
int CPlayThread::GetFastPlayAbility(bool* out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDetailWaitMs);
    std::unique_lock<std::mutex> lock(m_detailMutex);
    bool asked = false;
    while (!m_bDetailFetched) {
        if (!m_bDetailBusy) {
            // Each call starts one fetch at most: if its own has ended without a detail, it gives
            // up.
            if (asked)
                break;
            asked = true;
            m_bDetailBusy = true;
            const unsigned int generation = m_nDetailGeneration;
            // On the engine's own thread, or with that thread not running, a queued fetch wouldn't
            // run while this call waits, so it is done here. The mutex is given up for it because
            // fetchDetail takes it itself.
            if (QThread::currentThread() == thread() || !thread()->isRunning()) {
                lock.unlock();
                fetchDetail(generation);
                lock.lock();
                continue;
            }
            QMetaObject::invokeMethod(this, [this, generation] { fetchDetail(generation); },
                                      Qt::QueuedConnection);
        }
        // Waiting releases the mutex, so fetchDetail can store its result; the loop then tests the
        // flags again.
        if (m_detailDone.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    if (!m_bDetailFetched)
        return -1;
    *out = m_devDetail.support_quickplay_way == 1;
    return 0;
}
