/*
 * Carries out one session's work against the service: one stream at a time, record searches, voice
 * talk and PTZ. Requests go out through CloudClient; results that are not returned to the caller
 * are posted to the session's dispatcher as events. Each stream gets a generation number, set at
 * the dispatcher before its reader starts; a stop sets it to 0 and raises an epoch, by which a
 * start still waiting for its answer learns of the stop. Replaced readers are cancelled under the
 * stream lock but destroyed outside it. Closing is final and ends the control jobs before the
 * dispatcher.
 */
#include "vistreasession.h"

#include "vistrealog.h"
#include "windowplayer.h"

#include <QJsonDocument>

#include <ctime>

namespace vistrea {

namespace {

// Service codes from here up come from the stream servers and the devices and
// are reported by message; lower ones fail the call itself.
const int kFirstStreamCode = 400000;

// A search's record list grows with its range. The client asks a day at the
// most (a playback's day; a download's query spans 30 minutes, an alarm
// clip's a few), 2.94 MB where a camera records densest (1 s of every 2 s).
// A month of a camera recording every 10 s is about 18 MB; the cap lets a
// month through down to one recording every 3 s (59 MB).
const size_t kMaxSearchReply = 64 * 1024 * 1024;

const char* kindName(StreamKind kind)
{
    switch (kind) {
    case StreamKind::Live:
        return "live";
    case StreamKind::Playback:
        return "playback";
    case StreamKind::Download:
        return "download";
    }
    return "live";
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// The dispatcher is built from m_id because id has been moved from by then; this needs m_id
// declared before m_dispatcher.
VistreaSession::VistreaSession(std::string id, VISTREA_MessageCallBack messageCallBack, void* user)
    : m_id(std::move(id))
    , m_dispatcher(m_id, messageCallBack, user)
{
}

VistreaSession::~VistreaSession()
{
    close();
}

void VistreaSession::setDataCallBack(VISTREA_DataCallBack callBack, void* user)
{
    m_dispatcher.setDataCallBack(callBack, user);
}

// Items other than the talk one are ignored. The value is read when a talk starts, so a change
// does not touch a running talk.
void VistreaSession::setConfig(int item, int value)
{
    if (item == VISTREA_SESSION_NVR_TALK)
        m_nvrTalk = value;
}

// The service is asked first and the running stream retired only after its answer, so a start
// refused with a returned error leaves the old stream running.
int VistreaSession::startStream(const ServiceEndpoint& endpoint, int headerTimeoutMs, StreamRequest request)
{
    if (m_closed)
        return VISTREA_E_NO_SESSION;
    // Held across the request, so starts run one after another. Stops take only m_streamMutex and
    // need not wait for a slow answer.
    std::lock_guard<std::mutex> startLock(m_startMutex);
    reapRetired(true);
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // Taken before the request: if this reads 4 and a stop raises the epoch to 5 meanwhile,
        // the comparison after the answer fails and the new stream is given back.
        epoch = m_stopEpoch;
    }

    QJsonObject body{{QStringLiteral("kind"), QLatin1String(kindName(request.kind))},
        {QStringLiteral("deviceSerial"), text(request.deviceSerial)},
        {QStringLiteral("channelNo"), request.channelNo}};
    if (request.kind == StreamKind::Live) {
        body.insert(QStringLiteral("videoLevel"), request.videoLevel);
    } else {
        body.insert(QStringLiteral("source"),
            request.source == Cloud ? QStringLiteral("cloud") : QStringLiteral("device"));
        body.insert(QStringLiteral("start"), text(request.startTime));
        body.insert(QStringLiteral("end"), text(request.endTime));
    }
    const CloudClient::Reply reply = CloudClient(endpoint).postJson("/vistrea/v1/stream/open", body);
    const std::string streamId = reply.data.value(QLatin1String("streamId")).toString().toStdString();
    // Without an id the stream could be neither read, controlled nor closed, so a success that
    // lacks one counts as a network failure.
    if (reply.code == 0 && streamId.empty())
        return VISTREA_E_NETWORK;
    // Code 310002 is returned to the caller, while 502012 passes on to become a message. When the
    // service was not reached, the code is returned whatever its size.
    if (reply.code != 0 && (reply.code < kFirstStreamCode || !reply.reached)) {
        vlog(3, "session %s: %s start refused, code %d", m_id.c_str(), kindName(request.kind), reply.code);
        return reply.code;
    }

    std::unique_lock<std::mutex> lock(m_streamMutex);
    if (m_closed || epoch != m_stopEpoch) {
        // A stop came while the service answered: it stays stopped, and the
        // stream the service opened for it is given back rather than left
        // waiting for a reader that never comes.
        lock.unlock();
        if (reply.code == 0)
            CloudClient(endpoint).closeStream(streamId);
        vlog(3, "session %s: stopped while %s stream %s opened, given back", m_id.c_str(), kindName(request.kind),
            streamId.c_str());
        return 0;
    }
    retireStreamLocked();
    const uint64_t generation = ++m_nextGeneration;
    if (reply.code != 0) {
        // The service took the request but the camera cannot deliver: the
        // failure comes as the stream's message, as it would mid-stream.
        m_dispatcher.setGeneration(generation);
        // A negative messageType means the reply named none; the exception type of the stream's
        // kind stands in.
        const unsigned int type = reply.messageType >= 0 ? unsigned(reply.messageType)
                                                         : StreamReader::exceptionType(request.kind);
        m_dispatcher.post(SessionEvent::message(generation, type, unsigned(reply.code),
            reply.info.empty() ? nullptr : &reply.info));
        return 0;
    }

    // Stays empty without a window. Otherwise it holds its own reference to the player, so the
    // player outlives the reset of m_player for as long as the dispatcher keeps the tap.
    CallbackDispatcher::Tap tap;
    if (request.window != 0) {
        m_player = std::make_shared<WindowPlayer>(request.window, request.verifyCode,
            request.kind == StreamKind::Playback, m_soundOn);
        std::shared_ptr<WindowPlayer> player = m_player;
        tap = [player](const SessionEvent& event) { player->onEvent(event); };
    }
    // Must come before the reader starts, so that its first events already carry the current
    // generation.
    m_dispatcher.setGeneration(generation, std::move(tap));
    StreamReader::Config config;
    config.endpoint = endpoint;
    config.streamId = streamId;
    config.kind = request.kind;
    config.verifyCode = request.verifyCode;
    config.headerTimeoutMs = headerTimeoutMs;
    config.generation = generation;
    m_stopUnconfirmed = reply.data.value(QLatin1String("stopUnconfirmed")).toBool(false);
    // Kept because pause and scale must use the token this stream was opened with, even if the
    // process has since moved to another.
    m_streamToken = endpoint.accessToken;
    m_stream.reset(new StreamReader(std::move(config), m_dispatcher.poster()));
    m_stream->start();
    vlog(3, "session %s: %s stream %s of %s/%d", m_id.c_str(), kindName(request.kind), streamId.c_str(),
        request.deviceSerial.c_str(), request.channelNo);
    return 0;
}

// A negative stopMessage stops silently. Messages that belong to no stream carry generation 0, as
// this one does.
void VistreaSession::stopStream(int stopMessage)
{
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // Raised even when no stream runs, since a start may be waiting for its answer at this
        // moment.
        ++m_stopEpoch;
        retireStreamLocked();
        m_dispatcher.setGeneration(0);
    }
    // The exchange clears the flag, so it holds back one stop message only; a silent stop does not
    // reach it and leaves it set.
    if (stopMessage >= 0 && !m_stopUnconfirmed.exchange(false))
        m_dispatcher.post(SessionEvent::message(0, unsigned(stopMessage), 0));
    // Takes only readers that have finished: a stop may come from inside a callback and must not
    // wait for the others.
    reapRetired(false);
}

// The caller holds m_streamMutex. The reader is only cancelled and set aside here, because
// destroying it joins its thread, which must not happen under the lock. Afterwards both m_stream
// and m_player are empty.
void VistreaSession::retireStreamLocked()
{
    if (m_stream) {
        m_stream->cancel();
        m_retired.push_back(std::move(m_stream));
    }
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
}

// With all set, every retired reader is taken and waited for; otherwise those still running stay
// listed for a later call.
void VistreaSession::reapRetired(bool all)
{
    std::vector<std::unique_ptr<StreamReader>> done;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        for (auto it = m_retired.begin(); it != m_retired.end();) {
            if (all || (*it)->finished()) {
                done.push_back(std::move(*it));
                it = m_retired.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Cancelled readers end at once; join outside the lock.
    done.clear();
}

// Empty when no stream was started or the current one has ended by itself; m_stream stays set
// after such an end until it is retired.
std::string VistreaSession::runningStreamId() const
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_stream && !m_stream->finished() ? m_stream->streamId() : std::string();
}

// The endpoint gives only the address; the token is replaced by the one the stream was opened
// with. A window's player is switched before the request goes out.
int VistreaSession::pause(const ServiceEndpoint& endpoint, bool paused)
{
    const std::string streamId = runningStreamId();
    if (streamId.empty())
        return VISTREA_E_STATE;
    ServiceEndpoint own = endpoint;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (m_player)
            m_player->pause(paused);
        own.accessToken = m_streamToken;
    }
    const CloudClient::Reply reply = CloudClient(own).postJson("/vistrea/v1/stream/" + streamId + "/control",
        QJsonObject{{QStringLiteral("pause"), paused}});
    return reply.code;
}

int VistreaSession::setScale(const ServiceEndpoint& endpoint, int scale)
{
    const std::string streamId = runningStreamId();
    if (streamId.empty())
        return VISTREA_E_STATE;
    ServiceEndpoint own = endpoint;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        own.accessToken = m_streamToken;
    }
    const CloudClient::Reply reply = CloudClient(own).postJson("/vistrea/v1/stream/" + streamId + "/control",
        QJsonObject{{QStringLiteral("scale"), scale}});
    return reply.code;
}

// A window's player knows the picture on screen, so it is asked first; the dispatcher's last
// timestamp serves streams without a window or a player with no time yet.
int VistreaSession::osdTime(VISTREA_OSD_TIME* osd) const
{
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (m_player && m_player->shownTime(osd))
            return 0;
    }
    const uint64_t ms = m_dispatcher.lastTimestampMs();
    if (ms == 0)
        return VISTREA_E_STATE;
    const time_t seconds = time_t(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 gives 2025, month 1.
    osd->year = local.tm_year + 1900;
    osd->month = local.tm_mon + 1;
    osd->day = local.tm_mday;
    osd->hour = local.tm_hour;
    osd->minute = local.tm_min;
    osd->second = local.tm_sec;
    return 0;
}

// Blocks the calling thread for the answer; the result itself arrives as a message. Type 2
// searches the cloud, every other value the device's storage.
int VistreaSession::search(const ServiceEndpoint& endpoint, const std::string& deviceSerial, int channelNo,
    const std::string& startTime, const std::string& endTime, int searchType)
{
    if (m_closed)
        return VISTREA_E_NO_SESSION;
    // The exchange tests and sets in one step, so of two simultaneous searches exactly one goes
    // on.
    if (m_searching.exchange(true))
        return VISTREA_E_SEARCH_BUSY;
    const Source source = searchType == 2 ? Cloud : DeviceStorage;
    const CloudClient::Reply reply = CloudClient(endpoint).postJson("/vistrea/v1/records",
        QJsonObject{{QStringLiteral("deviceSerial"), text(deviceSerial)}, {QStringLiteral("channelNo"), channelNo},
            {QStringLiteral("start"), text(startTime)}, {QStringLiteral("end"), text(endTime)},
            {QStringLiteral("source"), source == Cloud ? QStringLiteral("cloud") : QStringLiteral("device")}},
        kMaxSearchReply);
    // Cleared before the outcome is posted, so a callback that receives it can start the next
    // search without being told the session is busy.
    m_searching = false;
    if (reply.code != 0 && (reply.code < kFirstStreamCode || !reply.reached))
        return reply.code;
    if (reply.code != 0) {
        m_dispatcher.post(SessionEvent::message(0, INS_SEARCH_ERROR, unsigned(reply.code),
            reply.info.empty() ? nullptr : &reply.info));
        return 0;
    }
    // Set on success only: a failed search leaves later playbacks on the source used before.
    m_playbackSource = source;
    const std::string result = QJsonDocument(reply.data).toJson(QJsonDocument::Compact).toStdString();
    m_dispatcher.post(SessionEvent::message(0, INS_SEARCH_RESULT, 0, &result));
    return 0;
}

int VistreaSession::startTalk(const ServiceEndpoint& endpoint, const std::string& deviceSerial, int channelNo)
{
    if (m_closed)
        return VISTREA_E_NO_SESSION;
    // Records that talk was asked for, not that it runs. A stop after a failed start therefore
    // still sends its request and reports INS_VOICETALK_STOP.
    m_talkWanted = true;
    {
        std::lock_guard<std::mutex> lock(m_talkMutex);
        m_talkSerial = deviceSerial;
        m_talkChannel = channelNo;
        m_talkToken = endpoint.accessToken;
    }
    const int nvr = m_nvrTalk;
    CallbackDispatcher::Poster post = m_dispatcher.poster();
    // The job captures copies and the poster instead of the session, so later changes to the
    // session's talk fields do not affect it.
    m_control.post([endpoint, deviceSerial, channelNo, nvr, post] {
        const CloudClient::Reply reply = CloudClient(endpoint).postJson("/vistrea/v1/talk",
            QJsonObject{{QStringLiteral("action"), QStringLiteral("start")},
                {QStringLiteral("deviceSerial"), text(deviceSerial)}, {QStringLiteral("channelNo"), channelNo},
                {QStringLiteral("nvr"), nvr}});
        if (reply.code == 0)
            post(SessionEvent::message(0, INS_VOICETALK_START, 0));
        else
            post(SessionEvent::message(0, INS_VOICETALK_EXCEPTION, unsigned(reply.code)));
    });
    return 0;
}

int VistreaSession::stopTalk(const ServiceEndpoint& endpoint)
{
    if (m_closed)
        return VISTREA_E_NO_SESSION;
    // A second stop, or one without a start, finds the flag down and returns 0 without any
    // message.
    if (!m_talkWanted.exchange(false))
        return 0;
    std::string deviceSerial;
    int channelNo = 0;
    ServiceEndpoint own = endpoint;
    {
        std::lock_guard<std::mutex> lock(m_talkMutex);
        deviceSerial = m_talkSerial;
        channelNo = m_talkChannel;
        // The stop goes to the device and channel of the last start, with that start's token.
        own.accessToken = m_talkToken;
    }
    CallbackDispatcher::Poster post = m_dispatcher.poster();
    m_control.post([own, deviceSerial, channelNo, post] {
        CloudClient(own).postJson("/vistrea/v1/talk",
            QJsonObject{{QStringLiteral("action"), QStringLiteral("stop")},
                {QStringLiteral("deviceSerial"), text(deviceSerial)}, {QStringLiteral("channelNo"), channelNo}});
        // Posted whatever the service answered, so the caller sees the talk end in any case.
        post(SessionEvent::message(0, INS_VOICETALK_STOP, 0));
    });
    return 0;
}

// Returns before the command is sent. Only a failure is reported, by INS_PTZ_EXCEPTION; success
// brings no message.
int VistreaSession::ptz(const ServiceEndpoint& endpoint, const std::string& deviceSerial, int channelNo,
    int command, int action, int speed)
{
    if (m_closed)
        return VISTREA_E_NO_SESSION;
    CallbackDispatcher::Poster post = m_dispatcher.poster();
    m_control.post([endpoint, deviceSerial, channelNo, command, action, speed, post] {
        const CloudClient::Reply reply = CloudClient(endpoint).postJson("/vistrea/v1/ptz",
            QJsonObject{{QStringLiteral("deviceSerial"), text(deviceSerial)}, {QStringLiteral("channelNo"), channelNo},
                {QStringLiteral("command"), command}, {QStringLiteral("action"), action},
                {QStringLiteral("speed"), speed}});
        if (reply.code != 0)
            post(SessionEvent::message(0, INS_PTZ_EXCEPTION, unsigned(reply.code)));
    });
    return 0;
}

int VistreaSession::openSound(bool on)
{
    // Set before taking the lock: a start that builds its player later reads the new value, and
    // one that built it earlier has its player updated below.
    m_soundOn = on;
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_player)
        m_player->setSound(on);
    return 0;
}

int VistreaSession::setVolume(int volume)
{
    if (volume < 0 || volume > 100)
        return VISTREA_E_PARAMETER;
    m_volume = volume;
    return 0;
}

// Like a silent stop, but it also drops the wish to talk without telling the service. The session
// stays usable, as m_closed is not touched.
void VistreaSession::halt()
{
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        ++m_stopEpoch;
        retireStreamLocked();
        m_dispatcher.setGeneration(0);
    }
    m_talkWanted = false;
    reapRetired(false);
}

void VistreaSession::close()
{
    // Lets the destructor call this again after an explicit close without repeating the work.
    if (m_closed.exchange(true))
        return;
    halt();
    // Control jobs post their outcome through the dispatcher, so they are stopped before it
    // closes. The remaining readers are waited for last.
    m_control.stop();
    m_dispatcher.close();
    reapRetired(true);
}

} // namespace vistrea
