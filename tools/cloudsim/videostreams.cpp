/*
 * Keeps the opened streams between the request that opens them, the single fetch that plays them
 * and the control requests in between. A fetched stream stays in the map, marked as taken, so that
 * controls still reach it until remove() is called. Where both locks are needed, m_streamsMutex is
 * taken before the stream's controlMutex; keep that order, or two threads can deadlock. Shared
 * ownership lets a sender go on using a stream that has left the map.
 */
#include "videostreams.h"

#include <QRandomGenerator>

#include <iterator>

namespace {

// An opened stream that nobody fetches (its client went away first) is dropped.
const std::chrono::seconds kUnfetchedLifetime(60);

const char *kindName(OpenStream::Kind kind)
{
    switch (kind) {
    case OpenStream::Live:
        return "live";
    case OpenStream::Playback:
        return "playback";
    case OpenStream::Download:
        return "download";
    }
    return "live";
}

} // namespace

QString VideoStreams::open(std::shared_ptr<OpenStream> stream)
{
    std::lock_guard<std::mutex> lock(m_streamsMutex);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        bool unfetched = false;
        {
            // Released before the erase, which may free the stream and its mutex.
            std::lock_guard<std::mutex> controlLock(it->second->controlMutex);
            // There is no timer: stale streams are swept only when another one is opened. Taken
            // streams are spared however old they are.
            unfetched = !it->second->taken && now - it->second->opened > kUnfetchedLifetime;
        }
        it = unfetched ? m_streams.erase(it) : std::next(it);
    }
    // The random part is padded to 8 hex digits, so the counter before it keeps ids distinct:
    // counter 3 with random 0x1a2b gives "300001a2b".
    stream->id = QStringLiteral("%1%2").arg(++m_nextId).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_streams[stream->id] = stream;
    return stream->id;
}

std::shared_ptr<OpenStream> VideoStreams::take(const QString &id, const QString &accessToken)
{
    std::lock_guard<std::mutex> lock(m_streamsMutex);
    const auto it = m_streams.find(id);
    // An empty token is refused outright, so a stream opened without one cannot be fetched by
    // sending none.
    if (it == m_streams.end() || accessToken.isEmpty() || it->second->accessToken != accessToken)
        return nullptr;
    std::lock_guard<std::mutex> controlLock(it->second->controlMutex);
    if (it->second->taken)
        return nullptr;
    // Set under the same lock as the test above, so of two simultaneous fetches just one gets the
    // stream.
    it->second->taken = true;
    return it->second;
}

bool VideoStreams::control(const QString &id, const QString &accessToken, const QJsonObject &controls)
{
    std::shared_ptr<OpenStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_streamsMutex);
        const auto it = m_streams.find(id);
        if (it == m_streams.end() || accessToken.isEmpty() || it->second->accessToken != accessToken)
            return false;
        stream = it->second;
    }
    const QJsonValue pause = controls.value(QLatin1String("pause"));
    const QJsonValue scale = controls.value(QLatin1String("scale"));
    const QJsonValue close = controls.value(QLatin1String("close"));
    // All values are checked before any is applied, so a bad scale leaves pause untouched too.
    // toInt() gives 0 for text or a fraction such as 2.5, which the lower bound then rejects.
    if ((!pause.isUndefined() && !pause.isBool()) || (!scale.isUndefined() && (scale.toInt() < 1 || scale.toInt() > 11))
        || (!close.isUndefined() && !close.isBool()))
        return false;
    // A close wins over pause and scale in the same request, and succeeds even when the stream is
    // already taken and so left alone.
    if (close.toBool()) {
        // A client that opened the stream but will not fetch it (stopped while
        // the open was answered) gives it back; a fetched one ends with its
        // connection.
        std::lock_guard<std::mutex> lock(m_streamsMutex);
        const auto it = m_streams.find(id);
        // The map was unlocked since the first lookup, so the entry may be gone by now. The local
        // pointer keeps the stream, and the mutex locked below, alive through the erase.
        if (it != m_streams.end() && it->second == stream) {
            std::lock_guard<std::mutex> controlLock(stream->controlMutex);
            if (!stream->taken)
                m_streams.erase(it);
        }
        return true;
    }
    std::lock_guard<std::mutex> controlLock(stream->controlMutex);
    if (pause.isBool())
        stream->paused = pause.toBool();
    if (!scale.isUndefined())
        stream->scale = scale.toInt();
    return true;
}

void VideoStreams::remove(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_streamsMutex);
    m_streams.erase(id);
}

QJsonArray VideoStreams::list() const
{
    QJsonArray list;
    std::lock_guard<std::mutex> lock(m_streamsMutex);
    for (const auto &entry : m_streams) {
        const OpenStream &s = *entry.second;
        // Locked one stream at a time, so each entry is consistent in itself.
        std::lock_guard<std::mutex> controlLock(s.controlMutex);
        list.append(QJsonObject{{QStringLiteral("id"), s.id},
                                {QStringLiteral("kind"), QLatin1String(kindName(s.kind))},
                                {QStringLiteral("deviceSerial"), s.deviceSerial},
                                {QStringLiteral("channelNo"), s.channelNo},
                                {QStringLiteral("width"), s.size.width()},
                                {QStringLiteral("height"), s.size.height()},
                                {QStringLiteral("paused"), s.paused},
                                {QStringLiteral("scale"), s.scale},
                                {QStringLiteral("taken"), s.taken}});
    }
    return list;
}
