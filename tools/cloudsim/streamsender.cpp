/*
 * Plays a clip to one client as a chain of framed writes, looping it until the range ends, a fault
 * strikes, the peer leaves or the simulator stops. run() sends the header, then for each picture
 * checks the range, waits in pace() if the stream is paced, copies and re-stamps the records,
 * writes them as one block and lastly tries the faults. The clip is shared and const, so stamping
 * and encryption work on the copy. Pause and speed come from other threads and are read under the
 * stream's controlMutex; the pacing members are used by run() and pace() without a lock.
 */
#include "streamsender.h"

#include "connectionsockets.h"
#include "failureinjector.h"
#include "tvscrypto.h"
#include "vistreawire.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <cstring>
#include <string>

namespace {

const int kSliceMs = 40;
const int kIdleEveryMs = 1000;

// Media milliseconds per real millisecond for a speed code.
double speedOf(int scale)
{
    if (scale <= 1)
        return 1.0;
    // Codes go in pairs: 6 and 7 both give k = 3, so 6 means 8.0 and 7 means 0.125.
    const int k = scale / 2;
    return scale % 2 == 0 ? double(1 << k) : 1.0 / double(1 << k);
}

} // namespace

StreamSender::StreamSender(std::shared_ptr<OpenStream> stream, std::shared_ptr<const VideoClip> clip,
                           FailureInjector &stopper, int localPort, int peerPort)
    : m_stream(std::move(stream))
    , m_clip(std::move(clip))
    , m_stopper(stopper)
    , m_localPort(localPort)
    , m_peerPort(peerPort)
{
}

bool StreamSender::gone()
{
    // When no socket was found for the two ports, this stays false and a departed client shows up
    // through a failed write instead.
    return m_fd >= 0 && connectionsockets::peerClosed(m_fd);
}

bool StreamSender::write(httplib::DataSink &sink, uint8_t kind, const void *payload, size_t length)
{
    // Head and payload are joined first so that a frame goes out in a single sink.write() call.
    std::string frame(sizeof(vistreawire::WireFrame) + length, '\0');
    const vistreawire::WireFrame head = vistreawire::makeFrame(vistreawire::FrameKind(kind), uint32_t(length));
    std::memcpy(&frame[0], &head, sizeof head);
    // Frames without a payload pass a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0)
        std::memcpy(&frame[sizeof head], payload, length);
    return sink.write(frame.data(), frame.size());
}

bool StreamSender::writeEvent(httplib::DataSink &sink, int code, const QString &info, int type)
{
    QJsonObject event{{QStringLiteral("code"), code}};
    if (!info.isEmpty())
        event.insert(QStringLiteral("info"), info);
    // A negative type leaves the field out; 0 is a real value and is sent.
    if (type >= 0)
        event.insert(QStringLiteral("type"), type);
    const QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    return write(sink, vistreawire::FrameEvent, json.constData(), size_t(json.size()));
}

bool StreamSender::pace(httplib::DataSink &sink, int64_t mediaMs)
{
    Clock::time_point lastIdle = Clock::now();
    for (;;) {
        bool paused;
        int scale;
        {
            // Copied under the lock and used after it, so that a control request never waits for a
            // sleep or a network write here.
            std::lock_guard<std::mutex> lock(m_stream->controlMutex);
            paused = m_stream->paused;
            scale = m_stream->scale;
        }
        const Clock::time_point now = Clock::now();
        if (paused != m_paused || scale != m_scale) {
            // Continue from the picture due next, at the new pace.
            m_paused = paused;
            m_scale = scale;
            // Resuming from a pause also lands here, which keeps the paused time out of the due
            // times; otherwise the pictures held back would be overdue and go out in a burst.
            m_anchorTime = now;
            m_anchorMedia = mediaMs;
        }
        if (paused) {
            if (now - lastIdle >= std::chrono::milliseconds(kIdleEveryMs)) {
                if (!write(sink, vistreawire::FrameIdle, nullptr, 0))
                    return false;
                lastIdle = now;
            }
        } else {
            // Counted from the anchor rather than from the previous picture, so sleep errors do
            // not add up. A picture 200 ms of media after the anchor, at base speed 16 and speed
            // code 2 (twice as fast), is due 200 * 1000 / 32 = 6250 microseconds after it.
            const auto due = m_anchorTime
                + std::chrono::microseconds(
                    int64_t(double(mediaMs - m_anchorMedia) * 1000.0 / (m_baseSpeed * speedOf(m_scale))));
            if (now >= due)
                return true;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
            // Sleeps at most one slice, so that a new pause or speed is noticed soon even when the
            // picture is far off. The lower bound of 1 covers a remainder under a millisecond,
            // which the cast turns into 0.
            if (!m_stopper.sleep(int(qBound<int64_t>(1, wait, kSliceMs))))
                return false;
            if (gone())
                return false;
            continue;
        }
        if (!m_stopper.sleep(kSliceMs) || gone())
            return false;
    }
}

bool StreamSender::run(httplib::DataSink &sink)
{
    m_fd = connectionsockets::find(m_localPort, m_peerPort);
    const CameraFault &fault = m_stream->fault;
    if (fault.headerNeverComes) {
        // Keeps the connection open without sending a byte, until the client leaves or the sleep
        // is cut short.
        while (m_stopper.sleep(100) && !gone()) {
        }
        return false;
    }

    tvs::TvsHeader header = m_clip->header;
    header.startTimeMs = uint64_t(m_stream->startStampMs);
    uint8_t key[16] = {};
    if (m_stream->encrypted) {
        const std::string code = m_stream->verifyCode.toStdString();
        header.encrypted = 1;
        tvs::keyCheckValue(code, header.keyCheck);
        tvs::streamKey(code, key);
    }
    if (!write(sink, vistreawire::FrameHeader, &header, sizeof header))
        return false;

    // A camera's own download pace (ms per picture) replaces the others.
    const int downloadPaceMs = m_stream->kind == OpenStream::Download ? m_stream->downloadPaceMs : 0;
    // A download with its own pace, or one from the cloud, does not go through pace(), so pause
    // and speed have no effect on it.
    const bool paced = downloadPaceMs == 0 && (m_stream->kind != OpenStream::Download || m_stream->fromDevice);
    if (m_stream->kind == OpenStream::Download)
        m_baseSpeed = kDeviceDownloadSpeed;
    const std::vector<VideoClip::Record> &records = m_clip->records;
    m_anchorTime = Clock::now();
    {
        std::lock_guard<std::mutex> lock(m_stream->controlMutex);
        m_scale = m_stream->scale;
        m_paused = m_stream->paused;
    }
    size_t index = 0;
    int64_t loopStart = 0;
    uint32_t sequence = 0;
    int sent = 0;
    bool stalled = false;
    std::string block;
    for (;;) {
        // Media time keeps growing over the loops: with a clip of 10000 ms, the record at offset
        // 40 is at 40 in the first pass and at 10040 in the second.
        const int64_t mediaMs = loopStart + records[index].offsetMs;
        const int64_t stamp = m_stream->startStampMs + mediaMs;
        // The end is exclusive, and an end of 0 means the clip loops without limit.
        if (m_stream->endStampMs > 0 && stamp >= m_stream->endStampMs) {
            if (fault.rangeEndCode != 0 && m_stream->kind == OpenStream::Playback) {
                writeEvent(sink, fault.rangeEndCode, QString(), 0);
                sink.done();
                return true;
            }
            if (!write(sink, vistreawire::FrameEnd, nullptr, 0))
                return false;
            sink.done();
            return true;
        }
        // Without pace(), the socket is probed here once per pass over the clip; in between, a
        // failed write ends the run.
        if (paced ? !pace(sink, mediaMs) : (index == 0 && gone()))
            return false;

        // The records of one picture (its overlay and its video) go as one block.
        block.clear();
        size_t next = index;
        // Relies on the records of a picture being neighbours with equal offsets. The first one
        // always matches itself, so next moves past index and the loop advances.
        while (next < records.size() && records[next].offsetMs == records[index].offsetMs) {
            const VideoClip::Record &record = records[next];
            tvs::TvsRecord head = record.head;
            head.timestampMs = uint64_t(stamp);
            head.sequence = sequence++;
            head.length = uint32_t(record.payload.size());
            const size_t at = block.size();
            block.resize(at + sizeof head + size_t(record.payload.size()));
            std::memcpy(&block[at], &head, sizeof head);
            std::memcpy(&block[at + sizeof head], record.payload.constData(), size_t(record.payload.size()));
            if (m_stream->encrypted && head.type == tvs::RecordVideo) {
                // Must come after the stamp and sequence are set, since both go into the
                // encryption. They differ in each pass, so the same picture is encrypted anew
                // every time. Other record types stay in the clear.
                tvs::cryptPayload(key, head.timestampMs, head.sequence,
                                  reinterpret_cast<uint8_t *>(&block[at + sizeof head]), size_t(record.payload.size()));
            }
            ++sent;
            ++next;
        }
        if (!write(sink, vistreawire::FrameData, block.data(), block.size()))
            return false;
        if (downloadPaceMs > 0 && (!m_stopper.sleep(downloadPaceMs) || gone()))
            return false;

        // The limits count records but are tested after a whole picture: with two records per
        // picture, a limit of 3 acts after 4.
        if (fault.streamErrorCode != 0 && fault.streamErrorAfterRecords > 0 && sent >= fault.streamErrorAfterRecords) {
            writeEvent(sink, fault.streamErrorCode, fault.streamErrorInfo, fault.streamErrorType);
            sink.done();
            return true;
        }
        if (fault.stallMs > 0 && fault.stallAfterRecords > 0 && !stalled && sent >= fault.stallAfterRecords
            && m_stream->kind == OpenStream::Playback) {
            // A stalled source: nothing at all, then the pictures that are due.
            stalled = true;
            for (int waited = 0; waited < fault.stallMs; waited += 50) {
                if (!m_stopper.sleep(qMin(50, fault.stallMs - waited)) || gone())
                    return false;
            }
            // Moves the anchor to the picture just sent, so that the next one follows at its
            // normal distance; with the old anchor, everything missed during the stall would be
            // due at once.
            m_anchorTime = Clock::now();
            m_anchorMedia = mediaMs;
        }
        if (fault.stopAfterRecords > 0 && sent >= fault.stopAfterRecords) {
            if (fault.stopMode == QLatin1String("stall")) {
                // A device that stopped sending video but keeps its link.
                Clock::time_point lastIdle = Clock::now();
                while (m_stopper.sleep(kSliceMs) && !gone()) {
                    if (Clock::now() - lastIdle >= std::chrono::milliseconds(kIdleEveryMs)) {
                        if (!write(sink, vistreawire::FrameIdle, nullptr, 0))
                            return false;
                        lastIdle = Clock::now();
                    }
                }
                return false;
            }
            // A mode other than "stall" and "end" cuts the connection without an end frame.
            if (fault.stopMode != QLatin1String("end"))
                return false;
            write(sink, vistreawire::FrameEnd, nullptr, 0);
            sink.done();
            return true;
        }
        index = next;
        if (index >= records.size()) {
            index = 0;
            loopStart += m_clip->durationMs;
        }
    }
}
