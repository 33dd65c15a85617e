#include "streamreader.h"

#include "mp4remuxer.h"
#include "streamconnection.h"

#include "tvscrypto.h"
#include "tvsstream.h"
#include "vistrealog.h"
#include "vistreawire.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <iterator>

namespace vistrea {

namespace {

const size_t kMaxErrorBody = 64 * 1024;
// The wait for the service to take back a stream that was never fetched.
const int kGiveBackTimeoutMs = 2000;
// MP4 block buffers kept for the next blocks, of this download or a later
// one, and a download's read block and frame buffer. Each download has about
// nine in use at once (the callback thread queues at most four blocks);
// eight downloads at once find theirs here.
const size_t kMaxSpareBuffers = 96;
const size_t kMaxSpareBytes = 16 * 1024 * 1024;
const size_t kMinSpareBytes = 4096;

// Buffers of MP4 blocks come back here once delivered. Never destroyed:
// blocks may still be delivered while the process ends.
struct Spares {
    std::mutex mutex;
    std::vector<std::string> buffers;
    size_t bytes = 0; // capacity of buffers
};

Spares& spares()
{
    static Spares* s = new Spares;
    return *s;
}

// A kept buffer (empty, its capacity kept), or a new one. With atLeast, the
// newest kept one of that capacity (a read block: a smaller buffer would be
// grown into fresh memory), else the newest.
std::string takeSpare(size_t atLeast = 0)
{
    std::string buffer;
    Spares& s = spares();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.buffers.empty())
        return buffer;
    auto it = s.buffers.end() - 1;
    if (atLeast > 0) {
        for (auto at = s.buffers.rbegin(); at != s.buffers.rend(); ++at) {
            if (at->capacity() >= atLeast) {
                it = std::prev(at.base());
                break;
            }
        }
    }
    buffer.swap(*it);
    s.buffers.erase(it);
    s.bytes -= buffer.capacity();
    return buffer;
}

void giveSpare(std::string&& buffer)
{
    Spares& s = spares();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (buffer.capacity() < kMinSpareBytes || s.buffers.size() >= kMaxSpareBuffers
        || s.bytes + buffer.capacity() > kMaxSpareBytes)
        return; // freed on the way out
    buffer.clear();
    s.bytes += buffer.capacity();
    s.buffers.push_back(std::move(buffer));
}

// Newest record time of a block of whole records; 0 when it holds none.
uint64_t newestTimestamp(const char* data, size_t length)
{
    uint64_t newest = 0;
    size_t offset = 0;
    tvs::TvsRecord head;
    while (tvs::parseRecordHead(data + offset, length - offset, &head)) {
        if (head.type == tvs::RecordVideo && head.timestampMs > newest)
            newest = head.timestampMs;
        offset += sizeof head + head.length;
        if (offset >= length)
            break;
    }
    return newest;
}

unsigned int endType(StreamKind kind)
{
    switch (kind) {
    case StreamKind::Live:
        return INS_PLAY_STOP;
    case StreamKind::Playback:
        return INS_SEGMENT_ENDED;
    case StreamKind::Download:
        return INS_DOWNLOAD_FINISHED;
    }
    return INS_PLAY_STOP;
}

unsigned int brokenType(StreamKind kind)
{
    return kind == StreamKind::Live ? INS_PLAY_EXCEPTION : INS_PLAYBACK_BROKEN;
}

} // namespace

StreamReader::StreamReader(Config config, CallbackDispatcher::Poster poster)
    : m_config(std::move(config))
    , m_post(std::move(poster))
{
}

StreamReader::~StreamReader()
{
    cancel();
    join();
}

void StreamReader::start()
{
    m_thread.start([this] { run(); });
}

void StreamReader::cancel()
{
    m_cancelled = true;
    cutShort();
}

void StreamReader::cutShort()
{
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    if (m_connection)
        m_connection->stop();
}

void StreamReader::join()
{
    if (m_thread.joinable() && !m_thread.runsHere())
        m_thread.join();
}

unsigned int StreamReader::exceptionType(StreamKind kind)
{
    return kind == StreamKind::Download ? INS_DOWNLOAD_EXCEPTION : INS_PLAY_EXCEPTION;
}

void StreamReader::run()
{
    // One GET read in blocks (streamconnection.h): a download's reads wait
    // for a good part of a block, a live or playback stream's return what
    // has come. The read block and the frame buffer come from the MP4
    // blocks' pool and go back to it: a stream touches no fresh memory for
    // them either.
    // Until the header, the wait is the header time-out; afterwards a stream
    // that sends nothing for as long (idle frames keep paused ones alive) broke off.
    const StreamConnection::Reads reads = m_config.kind == StreamKind::Download ? StreamConnection::Reads::Batched
                                                                                : StreamConnection::Reads::Prompt;
    StreamConnection connection(m_config.endpoint.port, 3000, m_config.headerTimeoutMs, reads);
    connection.useBlock(takeSpare(StreamConnection::blockSize(reads)));
    m_buffer = takeSpare();
    {
        std::lock_guard<std::mutex> lock(m_connectionMutex);
        if (!m_cancelled)
            m_connection = &connection;
    }
    if (!m_connection) {
        giveSpare(connection.releaseBlock());
        giveSpare(std::move(m_buffer));
        giveBackUnfetched();
        m_finished = true;
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    m_headerDeadline.reset(new RequestDeadline(std::chrono::milliseconds(m_config.headerTimeoutMs), [this] { cutShort(); }));
    const StreamConnection::Result result = connection.get(
        "/vistrea/v1/stream/" + m_config.streamId, CloudClient::authHeaders(m_config.endpoint),
        [this](int status) {
            m_httpStatus = status;
            // A stop before the connection existed is seen here at the latest.
            return !m_cancelled.load();
        },
        [this](const char* data, size_t length) { return !m_cancelled && consume(data, length); });
    {
        std::lock_guard<std::mutex> lock(m_connectionMutex);
        m_connection = nullptr;
    }
    giveSpare(connection.releaseBlock());
    conclude(result == StreamConnection::Result::TimedOut || headerLate(), started);
}

bool StreamReader::headerLate()
{
    const bool late = m_headerDeadline && m_headerDeadline->passed();
    m_headerDeadline.reset();
    return late;
}

void StreamReader::conclude(bool readTimedOut, std::chrono::steady_clock::time_point started)
{
    if (!m_cancelled && !m_concluded) {
        if (m_httpStatus != 0 && m_httpStatus != 200) {
            // The service refused the stream: its envelope code, if it gave one.
            const QJsonObject envelope =
                QJsonDocument::fromJson(QByteArray::fromStdString(m_errorBody)).object();
            bool numeric = false;
            const int code = envelope.value(QLatin1String("code")).toString().toInt(&numeric);
            report(exceptionType(m_config.kind), numeric && code != 200 ? unsigned(code) : VISTREA_E_LINK_BROKEN);
        } else if (!m_gotHeader) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            const bool timedOut = readTimedOut && waited.count() >= m_config.headerTimeoutMs * 9 / 10;
            report(exceptionType(m_config.kind), timedOut ? VISTREA_E_HEADER_TIMEOUT : VISTREA_E_LINK_BROKEN);
        } else {
            report(brokenType(m_config.kind), VISTREA_E_LINK_BROKEN);
        }
    }
    // The download's buffers serve the next one.
    giveSpare(std::move(m_buffer));
    m_bufferStart = 0;
    giveSpare(std::move(m_mp4));
    if (m_remuxer)
        giveSpare(m_remuxer->releaseBuffer());
    giveBackUnfetched();
    m_finished = true;
}

void StreamReader::giveBackUnfetched()
{
    // Once the answer's head came the service serves the stream, and ends it
    // when the connection goes; before that it may never have seen the fetch
    // (cancelled before the request went out, or cut off while it went).
    if (!m_cancelled || m_httpStatus != 0)
        return;
    const CloudClient::Reply reply = CloudClient(m_config.endpoint, kGiveBackTimeoutMs).closeStream(m_config.streamId);
    vlog(3, "stream %s: cancelled before it was fetched, given back (code %d)", m_config.streamId.c_str(),
        reply.code);
}

bool StreamReader::consume(const char* data, size_t length)
{
    if (m_httpStatus != 200) {
        if (m_errorBody.size() < kMaxErrorBody)
            m_errorBody.append(data, std::min(length, kMaxErrorBody - m_errorBody.size()));
        return true;
    }
    // Whole frames are taken straight from the block; only bytes of a frame
    // that the block cuts off wait in m_buffer for the next block.
    const bool buffered = m_bufferStart < m_buffer.size();
    if (buffered) {
        m_buffer.append(data, length);
    } else {
        m_buffer.clear();
        m_bufferStart = 0;
    }
    const char* from = buffered ? m_buffer.data() + m_bufferStart : data;
    const size_t size = buffered ? m_buffer.size() - m_bufferStart : length;
    size_t used = 0;
    for (;;) {
        const size_t available = size - used;
        vistreawire::WireFrame frame;
        if (available < sizeof frame)
            break;
        if (!vistreawire::parseFrame(from + used, available, &frame)) {
            vlog(4, "stream %s: damaged frame", m_config.streamId.c_str());
            report(brokenType(m_config.kind), VISTREA_E_LINK_BROKEN);
            return false;
        }
        if (available < sizeof frame + frame.length)
            break;
        const char* payload = from + used + sizeof frame;
        used += sizeof frame + frame.length;
        if (!handleFrame(frame.kind, payload, frame.length))
            return false;
    }
    if (!buffered) {
        m_buffer.append(data + used, length - used);
        return true;
    }
    m_bufferStart += used;
    if (m_bufferStart > 0 && m_bufferStart * 2 >= m_buffer.size()) {
        m_buffer.erase(0, m_bufferStart);
        m_bufferStart = 0;
    }
    return true;
}

bool StreamReader::handleFrame(uint8_t kind, const char* payload, size_t length)
{
    const uint64_t generation = m_config.generation;
    switch (kind) {
    case vistreawire::FrameHeader: {
        tvs::TvsHeader header;
        if (m_gotHeader || !tvs::parseHeader(payload, length, &header)) {
            report(brokenType(m_config.kind), VISTREA_E_LINK_BROKEN);
            return false;
        }
        if (header.encrypted && !tvs::keyMatches(m_config.verifyCode, header.keyCheck)) {
            vlog(3, "stream %s: the verification code does not open it", m_config.streamId.c_str());
            report(exceptionType(m_config.kind), VISTREA_E_VERIFY_CODE);
            return false;
        }
        m_gotHeader = true;
        m_headerDeadline.reset(); // from here on, a read time-out of its own
        if (m_config.kind == StreamKind::Download) {
            m_remuxer.reset(new Mp4Remuxer(header, m_config.verifyCode));
            m_remuxer->useBuffer(takeSpare());
        }
        if (!m_post(SessionEvent::data(generation, VISTREA_DATA_HEADER, payload, length)))
            return false;
        return m_post(SessionEvent::message(generation, INS_STREAM_STARTED, 0));
    }
    case vistreawire::FrameData:
        if (!m_gotHeader) {
            report(brokenType(m_config.kind), VISTREA_E_LINK_BROKEN);
            return false;
        }
        if (m_remuxer) {
            if (!m_remuxer->feed(payload, length, &m_mp4, &m_mp4Start)) {
                vlog(4, "stream %s: download records do not mux", m_config.streamId.c_str());
                report(brokenType(m_config.kind), VISTREA_E_LINK_BROKEN);
                return false;
            }
            return m_mp4.size() <= m_mp4Start || postMp4(newestTimestamp(payload, length));
        }
        return m_post(
            SessionEvent::data(generation, VISTREA_DATA_STREAM, payload, length, newestTimestamp(payload, length)));
    case vistreawire::FrameEnd:
        if (m_remuxer) {
            if (!m_remuxer->finish(&m_mp4, &m_mp4Start)) {
                report(brokenType(m_config.kind), VISTREA_E_LINK_BROKEN);
                return false;
            }
            if (m_mp4.size() > m_mp4Start && !postMp4(0))
                return false;
        }
        m_concluded = true;
        m_post(SessionEvent::data(generation, VISTREA_DATA_END, nullptr, 0));
        m_post(SessionEvent::message(generation, endType(m_config.kind), 0));
        return false;
    case vistreawire::FrameEvent: {
        const QJsonObject event =
            QJsonDocument::fromJson(QByteArray(payload, int(length))).object();
        const unsigned int code = unsigned(event.value(QLatin1String("code")).toInt(VISTREA_E_LINK_BROKEN));
        const int type = event.value(QLatin1String("type")).toInt(-1);
        const QJsonValue info = event.value(QLatin1String("info"));
        const std::string infoText = info.toString().toStdString();
        report(type >= 0 ? unsigned(type) : exceptionType(m_config.kind), code, info.isString() ? &infoText : nullptr);
        return false;
    }
    case vistreawire::FrameIdle:
    default:
        return true;
    }
}

bool StreamReader::postMp4(uint64_t timestampMs)
{
    SessionEvent event =
        SessionEvent::data(m_config.generation, VISTREA_DATA_STREAM, std::move(m_mp4), m_mp4Start, timestampMs);
    event.recycle = [](std::string&& bytes) { giveSpare(std::move(bytes)); };
    m_mp4 = takeSpare();
    m_mp4Start = 0;
    return m_post(std::move(event));
}

void StreamReader::report(unsigned int type, unsigned int code, const std::string* info)
{
    if (m_concluded)
        return;
    m_concluded = true;
    vlog(3, "stream %s: message %u code %u", m_config.streamId.c_str(), type, code);
    m_post(SessionEvent::message(m_config.generation, type, code, info));
}

} // namespace vistrea
