#include "playthread.h"

#include "alertdesk.h"
#include "clipsdk.h"
#include "jasonparse.h"
#include "moduleglobals.h"
#include "threadkeeper.h"
#include "xlogr.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

namespace {
const char kModule[] = "AlertDesk";

#define PT_LOG(level, ...) xlogr_Print((level), kModule, __VA_ARGS__)

// Seconds of a "yyyy-MM-dd hh:mm:ss" text on one scale across days (the
// Julian day times 86400 plus the second of the day), so that a window or a
// recording across midnight keeps its order. False for a text without a date
// or a time at the fixed places.
bool AbsSecs(const std::string& text, qint64& out)
{
    if (text.size() < 19)
        return false;
    const QDate date = QDate::fromString(QString::fromLatin1(text.c_str(), 10), QStringLiteral("yyyy-MM-dd"));
    bool ok = false;
    const int secs = TimeStrToDaySecs(text, &ok);
    if (!date.isValid() || !ok)
        return false;
    out = date.toJulianDay() * 86400 + secs;
    return true;
}

std::string AbsText(qint64 abs)
{
    const QDate date = QDate::fromJulianDay(abs / 86400);
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " "
        + alertdesk::CPlayThread::DaySecsToTimeStr(int(abs % 86400));
}

QString InfoText(const QByteArray& info)
{
    static const struct { const char* code; const char* text; } kInfo[] = {
        {"UE001", "accesstoken失效"},
        {"UE101", "设备连接数过大，停止其他连接后再试试"},
        {"UE102", "设备不在线，请检查设备网络连接"},
        {"UE103", "播放失败,请求连接设备超时，请检查设备网络连接"},
        {"UE104", "验证码错误"},
        {"UE105", "视频播放失败"},
        {"UE106", "当前账号开启了终端绑定，只允许指定设备登录操作"},
        {"UE108", "未查找到录像文件"},
        {"UE109", "取流并发路数受限"},
        {"UE110", "设备不支持该清晰度类型"},
    };
    for (const auto& row : kInfo)
        if (info == row.code)
            return QString::fromUtf8(row.text);
    return QString();
}

QString CodeText(int code)
{
    switch (code) {
    case 502012: return QStringLiteral("验证码错误");
    case 502021: return QStringLiteral("流媒体向设备发送或接受信令超时");
    case 502059: return QStringLiteral("获取的token为空");
    case 502604: case 503121: return QStringLiteral("设备不在线");
    case 506499: return QStringLiteral("认证服务返回错误");
    case 510024: return QStringLiteral("相同序列号短时间内大量重复请求");
    case 510041: return QStringLiteral("设备无法响应");
    case 510046: return QStringLiteral("设备通道错误");
    case 510053: return QStringLiteral("设备不支持该码流类型");
    case 510066: return QStringLiteral("不支持的回放类型");
    case 510083: return QStringLiteral("设备资源受限");
    case 510121: return QStringLiteral("设备不在线");
    case 510122: return QStringLiteral("为了保护设备，拒绝请求");
    case 510209: return QStringLiteral("连接服务器失败");
    case 520037: return QStringLiteral("中转取流请求超时，网络或设备不推流");
    case 525404: return QStringLiteral("设备不在线");
    case 525405: return QStringLiteral("流媒体向设备发送或接受信令超时");
    case 525410: case 525416: return QStringLiteral("设备达到最大连接数");
    case 525411: return QStringLiteral("Token无权限访问,请查看设备是否存在");
    case 525415: return QStringLiteral("设备通道错误");
    case 525451: return QStringLiteral("设备不支持该码流类型");
    case 525452: return QStringLiteral("设备连接录像流媒体服务器失败");
    case 525491: return QStringLiteral("相同请求正在处理，拒绝本次处理");
    case 525544: return QStringLiteral("设备返回无视频源");
    case 525546: return QStringLiteral("中转取流并发2路限制");
    case 525557: return QStringLiteral("中转取流请求超时，网络或设备不推流");
    case 550012: return QStringLiteral("设备不在线");
    case 550017: return QStringLiteral("Token无权限访问,请查看设备是否存在");
    default: return QString();
    }
}
} // namespace

namespace alertdesk {

struct CPlayThread::Calls
{
    std::mutex mutex;
    std::deque<std::function<void()>> jobs; // guarded by mutex
    bool serving = false;                   // a thread takes the jobs; guarded by mutex
    CPlayThread* player = nullptr;          // null once the player has gone; guarded by mutex
    std::atomic<int> stoppedSeq{0};         // the start count at the last stop
    // The start whose stream the session carries: set as that start is made,
    // so that every block delivered from then on is stamped with it.
    std::atomic<int> streamSeq{0};
    // The thread of the last run of jobs (GUI thread). A player that goes
    // hands it to the keeper, which ends it after its calls and waits for it
    // at the program's end.
    QThread* thread = nullptr;

    // Runs job after those posted before it, on a thread that ends when no
    // job is left. GUI thread.
    static void post(const std::shared_ptr<Calls>& calls, std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(calls->mutex);
            calls->jobs.push_back(std::move(job));
            if (calls->serving)
                return;
            calls->serving = true;
        }
        // The thread of the run before has served its last job: the keeper
        // deletes it once it has ended.
        CThreadKeeper::adopt(calls->thread);
        calls->thread = QThread::create([calls] { calls->serve(); });
        calls->thread->start();
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!jobs.empty()) {
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
        serving = false;
    }

    // Runs fn with the player on the player's thread, unless it has gone
    // (posted under the lock, so the player cannot go meanwhile).
    void reply(std::function<void(CPlayThread*)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!player)
            return;
        CPlayThread* p = player;
        QMetaObject::invokeMethod(p, [p, fn] { fn(p); }, Qt::QueuedConnection);
    }
};

CPlayThread::CPlayThread(AlertDesk* owner)
    : QObject(owner)
    , m_calls(std::make_shared<Calls>())
    , m_sdk(std::make_shared<CClipSdk>())
    , m_pOwner(owner)
{
    m_calls->player = this;
    // Every failure text also stops the play, before any other receiver runs.
    connect(this, &CPlayThread::RecordPlayException, this, &CPlayThread::StopAfterText);
}

void CPlayThread::StopAfterText()
{
    // The SDK reports every stop, also of a play that never started or has
    // already ended; taken for a new end, that report would replace the text
    // just shown and stop again, without end. So the play ends here, whole:
    // nothing of it waits for that report.
    StopRecordPlay();
    m_bEndShown = true;
    m_bStopped = false;
    m_bRecordPlaying = false;
    m_bFramePosted = false;
    m_strOsdTime.clear();
    // The natural end after the last piece keeps its time line: a click on
    // the bar plays it again. Every other text ends the time line too.
    if (!m_bKeepTimeLine)
        m_mapRecIdxSldTm.clear();
}

CPlayThread::~CPlayThread()
{
    {
        // A call under way ends on its own; no answer of it reaches us.
        std::lock_guard<std::mutex> lock(m_calls->mutex);
        m_calls->player = nullptr;
        m_calls->jobs.clear();
    }
    if (!m_strSession.empty()) {
        // Freed after the call under way, off this thread: FreeSession waits
        // for a stop or a search at the service. The session's callbacks know
        // the calls, not the player, and find it gone; none comes once
        // FreeSession returns, and posted ones die with us.
        std::shared_ptr<CClipSdk> sdk = m_sdk;
        const std::string session = m_strSession;
        Calls::post(m_calls, [sdk, session] {
            sdk->SetDataCallBack(session, nullptr, nullptr);
            sdk->FreeSession(session);
        });
    }
    CThreadKeeper::adopt(m_calls->thread);
    m_calls->thread = nullptr;
}

bool CPlayThread::CallsPending() const
{
    std::lock_guard<std::mutex> lock(m_calls->mutex);
    return m_calls->serving;
}

void CPlayThread::SetSdk(std::shared_ptr<CClipSdk> sdk)
{
    if (sdk)
        m_sdk = std::move(sdk);
}

void CPlayThread::InitSession()
{
    if (!m_strSession.empty())
        return;
    // The callbacks get the calls, which outlive the player until the session is freed.
    m_strSession = m_sdk->AllocSession(&CPlayThread::RecordMessageHandler, m_calls.get());
    if (m_strSession.empty()) {
        PT_LOG(5, "<%d>\t<%s>,AllocSession failed", __LINE__, __FUNCTION__);
        return;
    }
    m_sdk->SetDataCallBack(m_strSession, &CPlayThread::RecordDataHandler, m_calls.get());
}

void CPlayThread::SetAlarmTime(double alarmTimeMs, QString alarmTimeText)
{
    m_strAlarmTm = alarmTimeText;
    const qint64 start = qint64(alarmTimeMs) - 60000;
    const qint64 end = qint64(alarmTimeMs) + 60000;
    const QString form = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    m_strStartTime = QDateTime::fromMSecsSinceEpoch(start).toString(form).toLocal8Bit().toStdString();
    m_strStopTime = QDateTime::fromMSecsSinceEpoch(end).toString(form).toLocal8Bit().toStdString();
}

void CPlayThread::StartPlay(int, std::string serial, std::string, int channelNo, std::string verifyCode, int nTrust)
{
    PT_LOG(3, "<%d>\t<%s>,serial:%s, channelNo:%d", __LINE__, __FUNCTION__, serial.c_str(), channelNo);
    m_strVerifyCode = verifyCode;
    SetCamInfo(serial, channelNo);
    m_bStarted = true;
    m_sdk->SetAccessToken(nTrust == 1 ? g_pTrustAccessToken.get() : g_pAccessToken.get());
    StartRecordPlay();
}

void CPlayThread::StartRecordPlay()
{
    if (m_bRecordPlaying)
        StopRecordPlay();
    m_bStarted = true;
    // Each play starts from a clean state, whatever the last one left.
    m_mapRecIdxSldTm.clear();
    m_nRecordNum = -1;
    m_bRecordPlaying = false;
    m_bFramePosted = false;
    m_bPaused = false;
    m_strOsdTime.clear();
    m_bStopped = false;
    m_bSearching = true;
    m_bEndShown = false;
    m_bPauseInEffect = false;
    // A start of the earlier play still queued is dropped, one under way is
    // stopped once made, and their pictures are not this play's.
    m_calls->stoppedSeq = ++m_nStartSeq;
    m_nPlaySeq = m_nStartSeq;
    PT_LOG(3, "<%d>\t<%s>,m_pCamSerial:%s, m_pCamChannelNo:%d", __LINE__, __FUNCTION__, m_pCamSerial.c_str(),
           m_pCamChannelNo);

    const int seq = ++m_nSearchSeq;
    std::shared_ptr<Calls> calls = m_calls;
    std::shared_ptr<CClipSdk> sdk = m_sdk;
    const std::string session = m_strSession, serial = m_pCamSerial, start = m_strStartTime, stop = m_strStopTime;
    const int channel = m_pCamChannelNo;
    Calls::post(calls, [=] {
        const int result = sdk->StartSearch(session, serial, channel, start, stop, 3);
        const int code = result != 0 ? sdk->GetLastErrorCode() : 0;
        calls->reply([seq, result, code](CPlayThread* player) {
            if (seq == player->m_nSearchSeq)
                player->SearchDone(result, code);
        });
    });
}

void CPlayThread::SearchDone(int result, int code)
{
    PT_LOG(3, "<%d>\t<%s>,startSearchEx:m_strStartTime=%s,m_strStopTime=%s", __LINE__, __FUNCTION__,
           m_strStartTime.c_str(), m_strStopTime.c_str());
    if (result == 0)
        return;
    m_bSearching = false;
    PT_LOG(3, "<%d>\t<%s>,startSearchEx Error:%d", __LINE__, __FUNCTION__, code);
    if (code == 320001) {
        emit RecordPlayException(QStringLiteral("通道不存在"));
        return;
    }
    if (code == 200004)
        PT_LOG(5, "<%d>\t<%s>,startSearchEx Error:%d", __LINE__, __FUNCTION__, code);
    emit RecordPlayException(QStringLiteral("回放异常"));
}

void CPlayThread::SetCamInfo(std::string serial, int chNo)
{
    m_pCamSerial = serial;
    m_pCamChannelNo = chNo;
}

void CPlayThread::GetCamInfo(std::string& devSerialNoStr, QString& strAlarmTime) const
{
    devSerialNoStr = m_pCamSerial + std::to_string(m_pCamChannelNo);
    strAlarmTime = m_strAlarmTm;
}

void CPlayThread::OnRecordSearchSlot(const char* lparam)
{
    if (!lparam || !*lparam)
        return;
    const QByteArray text(lparam);
    PT_LOG(3, "<%d>\t<%s>,jsonResult:%s", __LINE__, __FUNCTION__, text.constData());
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        emit RecordPlayException(QStringLiteral("该告警消息无录像"));
        return;
    }
    const QJsonObject root = doc.object();
    if (!root.contains(QStringLiteral("FileSize")))
        return;
    const QJsonValue sizeValue = root.value(QStringLiteral("FileSize"));
    const int n = sizeValue.isDouble() ? sizeValue.toInt(0) : 0;
    PT_LOG(3, "<%d>\t<%s>,filesize:%d", __LINE__, __FUNCTION__, n);
    if (n <= 0) {
        emit RecordPlayException(QStringLiteral("该告警消息无录像"));
        return;
    }
    if (m_pOwner && !m_pOwner->ifCurSel(m_pCamSerial, m_pCamChannelNo)) {
        PT_LOG(3, "<%d>\t<%s>,without m_pCamSerial:%s, m_pCamChannelNo:%d", __LINE__, __FUNCTION__,
               m_pCamSerial.c_str(), m_pCamChannelNo);
        return;
    }

    m_mapRecIdxSldTm.clear();
    std::map<qint64, REC_FILE_TIME> mapReFlTm;
    const QJsonArray list = root.value(QStringLiteral("FileList")).toArray();
    for (int i = 0; i < n && i < list.size(); ++i) {
        const QJsonObject file = list.at(i).toObject();
        REC_FILE_TIME rec;
        rec.strStart = file.value(QStringLiteral("StartTime")).toString().toStdString();
        rec.strEnd = file.value(QStringLiteral("EndTime")).toString().toStdString();
        qint64 a = 0, b = 0;
        if (!AbsSecs(rec.strStart, a) || !AbsSecs(rec.strEnd, b) || !(a < b - 1))
            continue;
        mapReFlTm.emplace(a, rec);
    }

    qint64 cursor = 0, windowEnd = 0;
    if (!AbsSecs(m_strStartTime, cursor) || !AbsSecs(m_strStopTime, windowEnd))
        mapReFlTm.clear();
    int total = 0, k = 0, used = 0;
    int shownTotal = -1; // the length last given to the bar
    const int cut = mapReFlTm.size() >= 2 ? 1 : 0;
    PT_LOG(3, "<%d>\t<%s>,mapReFlTm size:%d", __LINE__, __FUNCTION__, int(mapReFlTm.size()));

    auto append = [&](int len, const std::string& date, const std::string& star, const std::string& end) {
        REC_SLIDER_INFO piece;
        piece.nSldLen = len;
        piece.nSldStart = total;
        piece.nSldEnd = total + len;
        piece.strDate = date.substr(0, 10);
        piece.strStar = star;
        piece.strEnd = end;
        m_mapRecIdxSldTm[k] = piece;
        ++k;
        ++used;
        total += len;
        if (end == m_strStopTime || used == n) {
            shownTotal = total;
            emit SetRecordSliderLengthSignal(total);
        }
    };

    while (cursor < windowEnd && !mapReFlTm.empty()) {
        const auto first = mapReFlTm.begin();
        const REC_FILE_TIME rec = first->second;
        const qint64 a = first->first;
        qint64 b = 0;
        AbsSecs(rec.strEnd, b);
        if (a > cursor) {
            if (b < windowEnd) {
                append(int(b - a - cut), rec.strStart, rec.strStart, rec.strEnd);
                cursor = b;
                mapReFlTm.erase(first);
            } else {
                append(int(windowEnd - a - cut), rec.strStart, rec.strStart, m_strStopTime);
                cursor = windowEnd;
            }
        } else if (b < windowEnd && b <= cursor + 1) {
            mapReFlTm.erase(first);
            ++used;
        } else {
            // A recording that began before the cursor plays from the cursor on.
            const std::string star = a < cursor ? AbsText(cursor) : rec.strStart;
            if (b < windowEnd) {
                append(int(b - cursor - cut), star, star, rec.strEnd);
                cursor = b;
                mapReFlTm.erase(first);
            } else {
                append(int(windowEnd - cursor - cut), star, star, m_strStopTime);
                cursor = windowEnd;
            }
        }
    }

    PT_LOG(3, "<%d>\t<%s>,m_mapRecIdxSldTm size:%d", __LINE__, __FUNCTION__, int(m_mapRecIdxSldTm.size()));
    if (m_mapRecIdxSldTm.empty())
        return;
    // A listed recording too short to play (or without times) is never
    // counted as used: the bar still gets the length of what plays.
    if (shownTotal != total)
        emit SetRecordSliderLengthSignal(total);
    m_nRecordNum = 0;
    const REC_SLIDER_INFO piece = m_mapRecIdxSldTm.at(0);
    PT_LOG(3, "<%d>\t<%s>,startPlayBackEx star:%s end:%s", __LINE__, __FUNCTION__, piece.strStar.c_str(),
           piece.strEnd.c_str());
    StartPiece(piece.strStar, piece.strEnd);
}

void CPlayThread::StartPiece(const std::string& start, const std::string& end, void (CPlayThread::*onStarted)())
{
    const int seq = ++m_nStartSeq;
    m_bPauseInEffect = false; // the new stream is not paused
    std::shared_ptr<Calls> calls = m_calls;
    std::shared_ptr<CClipSdk> sdk = m_sdk;
    const std::string session = m_strSession, serial = m_pCamSerial, code = m_strVerifyCode;
    const int channel = m_pCamChannelNo;
    const unsigned long window = (unsigned long)(unsigned int)m_hPlayWnd;
    Calls::post(calls, [=] {
        if (calls->stoppedSeq > seq)
            return; // stopped before its turn
        // Stamped before the call: the new stream's header may come before
        // the call returns. A block of the stream it replaces, still coming
        // meanwhile, is of the same play.
        calls->streamSeq = seq;
        const int result = sdk->StartPlayBackEx(session, window, serial, channel, code, start, end);
        const int error = result != 0 ? sdk->GetLastErrorCode() : 0;
        // A stop while the start waited for its lease or the service: the
        // stream it opened goes too.
        if (result == 0 && calls->stoppedSeq > seq)
            sdk->StopPlayBackEx(session);
        calls->reply([seq, result, error, onStarted](CPlayThread* player) {
            if (seq != player->m_nStartSeq)
                return; // a later start or a stop has taken over
            if (result != 0)
                player->PieceRefused(error);
            else if (onStarted)
                (player->*onStarted)();
        });
    });
}

void CPlayThread::PieceRefused(int code)
{
    // Refused at once: no stream, so no message of the SDK will end this play.
    PT_LOG(5, "<%d>\t<%s>,startPlayBackEx refused:%d", __LINE__, __FUNCTION__, code);
    QString text = code == 320001 ? QStringLiteral("通道不存在") : CodeText(code);
    if (text.isEmpty())
        text = QStringLiteral("回放异常");
    emit RecordPlayException(text);
}

int CPlayThread::RecordMessageHandler(const char* sessionId, unsigned int msgType, unsigned int errorCode,
                                      const char* info, void* user)
{
    if (!user || !sessionId)
        return 0;
    auto* calls = static_cast<Calls*>(user);
    // Under the calls' lock the player cannot go.
    std::lock_guard<std::mutex> lock(calls->mutex);
    CPlayThread* self = calls->player;
    if (!self)
        return 0;
    const std::string sid(sessionId);
    const bool hasInfo = info != nullptr;
    const QByteArray text = hasInfo ? QByteArray(info) : QByteArray();
    QMetaObject::invokeMethod(
        self, [self, sid, msgType, errorCode, text, hasInfo] {
            self->OnMessage(sid, int(msgType), int(errorCode), text, hasInfo);
        },
        Qt::QueuedConnection);
    return 0;
}

void CPlayThread::RecordDataHandler(int kind, char*, unsigned int, void* user)
{
    if (!user)
        return;
    auto* calls = static_cast<Calls*>(user);
    std::lock_guard<std::mutex> lock(calls->mutex);
    CPlayThread* self = calls->player;
    if (!self)
        return;
    const int seq = calls->streamSeq;
    if (kind == VISTREA_DATA_HEADER) {
        QMetaObject::invokeMethod(self, [self, seq] { self->OnDataBlock(VISTREA_DATA_HEADER, seq); },
                                  Qt::QueuedConnection);
        return;
    }
    // One pending frame notice at a time, however fast the blocks come.
    if (self->m_bRecordPlaying && !self->m_bFramePosted.exchange(true))
        QMetaObject::invokeMethod(self, [self, seq] { self->OnDataBlock(VISTREA_DATA_STREAM, seq); },
                                  Qt::QueuedConnection);
}

void CPlayThread::OnDataBlock(int kind, int seq)
{
    if (kind != VISTREA_DATA_HEADER)
        m_bFramePosted = false;
    if (seq < m_nPlaySeq)
        return; // a block of an earlier play
    if (m_bRecordPlaying) {
        // Once a pause has taken effect, a block still on its way would
        // restart the owner's frame watchdog of a paused clip.
        if (!m_bPauseInEffect)
            emit HasFrameSignal(1, false);
        return;
    }
    // The first picture is the latest start's only.
    if (kind != VISTREA_DATA_HEADER || seq != m_nStartSeq || (m_pOwner && m_pOwner->bIfStartOverTime()) || m_bPaused)
        return;
    m_bRecordPlaying = true;
    emit RealPlayFirstFrameSignal(m_pCamSerial + std::to_string(m_pCamChannelNo), m_strVerifyCode, m_strAlarmTm);
}

void CPlayThread::EndReset(const QString& text)
{
    emit RecordPlayException(text);
    m_mapRecIdxSldTm.clear();
    m_bStopped = false;
    m_nRecordNum = -1;
    m_bRecordPlaying = false;
}

void CPlayThread::OnMessage(const std::string& sessionId, int msgType, int errorCode, const QByteArray& info,
                            bool hasInfo)
{
    if (sessionId != m_strSession)
        return;
    PT_LOG(3, "<%d>\t<%s>,RecordMessageHandler iMsgType = %d, iErrorCode = %d", __LINE__, __FUNCTION__, msgType,
           errorCode);
    const int n = int(m_mapRecIdxSldTm.size());
    switch (msgType) {
    case INS_PLAY_EXCEPTION: {
        QString text = InfoText(info);
        if (text.isEmpty() && errorCode != 0)
            text = CodeText(errorCode);
        if (text.isEmpty() && errorCode != 0)
            text = QStringLiteral("播放异常");
        if (!text.isEmpty())
            emit RecordPlayException(text);
        break;
    }
    case INS_RECONNECT_ERROR:
        emit RecordPlayException(QStringLiteral("重连异常"));
        break;
    case INS_STREAM_STARTED:
        emit RecordStartSignal();
        break;
    case INS_PLAY_STOP:
        // The stop of the play that this start replaced, or of one whose end
        // is already shown: not this play's end.
        if (m_bSearching || m_bEndShown)
            break;
        if (m_bStopped) {
            EndReset(QStringLiteral("回放结束"));
        } else if (m_nRecordNum >= 0 && m_nRecordNum < n) {
            const std::string lastEnd = m_mapRecIdxSldTm.rbegin()->second.strEnd;
            qint64 endSecs = 0, osdSecs = 0;
            if (AbsSecs(lastEnd, endSecs) && AbsSecs(m_strOsdTime, osdSecs) && endSecs - 1 <= osdSecs)
                EndReset(QStringLiteral("回放结束"));
            else if (errorCode == 3209)
                emit RecordPlayException(QStringLiteral("结束:连接服务器失败"));
            else if (errorCode == 525416)
                emit RecordPlayException(QStringLiteral("设备达到最大连接数"));
            else if (errorCode == 23)
                emit RecordPlayException(QStringLiteral("收到异常结束"));
        } else {
            EndReset(QStringLiteral("回放结束"));
        }
        break;
    case INS_SEGMENT_ENDED:
        if (m_nRecordNum != -1 && m_nRecordNum + 1 < n) {
            PlayNextRecord();
        } else {
            m_bStopped = false;
            m_nRecordNum = -1;
            m_bRecordPlaying = false;
            m_bKeepTimeLine = true;
            emit RecordPlayException(QStringLiteral("回放结束"));
            m_bKeepTimeLine = false;
        }
        break;
    case INS_SEARCH_RESULT:
        m_bSearching = false;
        if (hasInfo)
            OnRecordSearchSlot(info.constData());
        break;
    case INS_SEARCH_ERROR:
        m_bSearching = false;
        emit RecordPlayException(QStringLiteral("查询录像失败"));
        break;
    case INS_PLAYBACK_BROKEN:
        emit RecordPlayException(QStringLiteral("回放异常结束"));
        break;
    default:
        break;
    }
}

void CPlayThread::PlayNextRecord()
{
    ++m_nRecordNum;
    const auto it = m_mapRecIdxSldTm.find(m_nRecordNum);
    if (it == m_mapRecIdxSldTm.end())
        return;
    PT_LOG(3, "<%d>\t<%s>,mid end to new m_nRecordNum:%d, strStar:%s, strEnd:%s", __LINE__, __FUNCTION__,
           m_nRecordNum, it->second.strStar.c_str(), it->second.strEnd.c_str());
    const REC_SLIDER_INFO piece = it->second;
    StartPiece(piece.strStar, piece.strEnd);
}

void CPlayThread::GetPlayTime()
{
    if (m_pOwner) {
        if (m_pOwner->IsNetBusy())
            return;
        std::string selCam;
        QString selTime;
        m_pOwner->getSelDevSerAndChl(selCam, selTime);
        if (selCam != m_pCamSerial + std::to_string(m_pCamChannelNo) || selTime != m_strAlarmTm) {
            StopRecordPlay();
            return;
        }
    }
    VISTREA_OSD_TIME osd{0, 0, 0, 0, 0, 0};
    m_sdk->GetOSDTime(m_strSession, &osd);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", osd.year, osd.month, osd.day, osd.hour,
                  osd.minute, osd.second);
    PT_LOG(3, "<%d>\t<%s>,getOSDTime return szTime:%s", __LINE__, __FUNCTION__, text);
    m_strOsdTime = text;
    qint64 osdSecs = 0;
    if (!AbsSecs(m_strOsdTime, osdSecs))
        return; // no picture yet

    int k = 0;
    bool found = false;
    const REC_SLIDER_INFO* piece = nullptr;
    for (const auto& entry : m_mapRecIdxSldTm) {
        k = entry.first;
        piece = &entry.second;
        qint64 s = 0, e = 0;
        AbsSecs(piece->strStar, s);
        AbsSecs(piece->strEnd, e);
        PT_LOG(3, "<%d>\t<%s>,nIdx:%d  strStar:%s strEnd:%s", __LINE__, __FUNCTION__, k, piece->strStar.c_str(),
               piece->strEnd.c_str());
        if (k == 0 && osdSecs <= s)
            return;
        if (s < osdSecs && osdSecs <= e) {
            const int value = piece->nSldStart + int(osdSecs - s);
            PT_LOG(3, "<%d>\t<%s>,nSldVaule:%d", __LINE__, __FUNCTION__, value);
            emit UpdateRecordTimeSliderSignal(value);
            found = true;
            break;
        }
    }
    PT_LOG(3, "<%d>\t<%s>,nIdx:%d, nRecFleSz:%d", __LINE__, __FUNCTION__, k, int(m_mapRecIdxSldTm.size()));
    qint64 e = 0;
    if (found && k == int(m_mapRecIdxSldTm.size()) - 1 && AbsSecs(piece->strEnd, e) && e == osdSecs) {
        PT_LOG(3, "<%d>\t<%s>,stopPlayBackEx", __LINE__, __FUNCTION__);
        m_sdk->StopPlayBackEx(m_strSession);
        m_bStopped = true;
    }
}

void CPlayThread::OnSliderPosClickedSlot(int value)
{
    m_bStopped = false;
    for (const auto& entry : m_mapRecIdxSldTm) {
        const REC_SLIDER_INFO& piece = entry.second;
        if (piece.nSldStart <= value && value <= piece.nSldEnd) {
            qint64 star = 0;
            if (!AbsSecs(piece.strStar, star))
                return;
            m_nRecordNum = entry.first;
            m_bEndShown = false;
            const std::string start = AbsText(star + value - piece.nSldStart);
            PT_LOG(3, "<%d>\t<%s>,startPlayBackEx star:%s end:%s", __LINE__, __FUNCTION__, start.c_str(),
                   piece.strEnd.c_str());
            StartPiece(start, piece.strEnd, &CPlayThread::SliderPressOrDrag);
            return;
        }
    }
}

void CPlayThread::OnRecordPlayOrPauseSlot(bool play)
{
    m_bPaused = !play;
    const int pauseSeq = ++m_nPauseSeq;
    if (play)
        m_bPauseInEffect = false;
    if (m_strSession.empty())
        return;
    std::shared_ptr<Calls> calls = m_calls;
    std::shared_ptr<CClipSdk> sdk = m_sdk;
    const std::string session = m_strSession;
    const int startSeq = m_nStartSeq;
    // After the start before it, which may still wait for the service. The
    // owner hears of a pause once it is made, so that no picture of that
    // start comes after it: unless a resume, a start or a stop came meanwhile.
    Calls::post(calls, [calls, sdk, session, play, pauseSeq, startSeq] {
        if (play) {
            sdk->PlayBackResume(session);
            return;
        }
        sdk->PlayBackPause(session);
        calls->reply([pauseSeq, startSeq](CPlayThread* player) {
            if (pauseSeq != player->m_nPauseSeq || startSeq != player->m_nStartSeq)
                return;
            player->m_bPauseInEffect = true;
            PT_LOG(3, "<%d>\t<%s>,emit HasFrameSignal(1,true)", __LINE__, "OnRecordPlayOrPauseSlot");
            emit player->HasFrameSignal(1, true);
        });
    });
}

void CPlayThread::StopRecordPlay()
{
    PT_LOG(3, "<%d>\t<%s>,stopPlayBackEx before", __LINE__, __FUNCTION__);
    m_bStopped = true;
    m_bSearching = false;
    // Starts not yet made are dropped, one under way is stopped once made.
    m_calls->stoppedSeq = ++m_nStartSeq;
    m_sdk->StopPlayBackEx(m_strSession);
    m_bPaused = false;
    m_bPauseInEffect = false;
    m_bStarted = false;
    m_nRecordNum = -1;
}

std::string CPlayThread::IntToTwoDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string CPlayThread::DaySecsToTimeStr(int secs)
{
    return IntToTwoDigits(secs / 3600) + ":" + IntToTwoDigits((secs % 3600) / 60) + ":" + IntToTwoDigits(secs % 60);
}

} // namespace alertdesk

// The file's own macro: a unity build compiles the next source in the same unit.
#undef PT_LOG
