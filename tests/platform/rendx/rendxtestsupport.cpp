/*
 * Makes, alters and delivers streams for the decoder tests. A clip is loaded as a header and a
 * body of records; the functions that change or list a stream work on such pairs, walk the body
 * with a TvsStreamReader where they need single records, and leave their input as it was.
 * StreamFeeder then pushes bytes into a port from its own thread and reports back through atomics.
 */
#include "rendxtestsupport.h"
#include "testpaths.h"

#include "rendx.h"
#include "tvscrypto.h"
#include "tvsstreamreader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QBuffer>
#include <QFile>

#include <chrono>

ClipSpec clipSpec(const QString& serial, int width, int height, int fps, int seconds, int64_t startTimeMs)
{
    // Filled by position, so the order must follow ClipSpec's fields; the channel is fixed at 1.
    return ClipSpec{serial, 1, width, height, fps, seconds, startTimeMs};
}

TestStream loadClip(const ClipSpec& spec)
{
    QString error;
    const QString path = ClipMaker::cachedClip(spec, tavloTestDir() + QStringLiteral("/rendx-clips"), &error);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qWarning("clip: %s", qPrintable(error));
        // Both arrays are empty on failure, so callers test for an empty header.
        return {};
    }
    const QByteArray all = file.readAll();
    return {all.left(int(sizeof(tvs::TvsHeader))), all.mid(int(sizeof(tvs::TvsHeader)))};
}

TestStream encryptStream(const TestStream& plain, const std::string& code)
{
    tvs::TvsHeader header;
    // Reads sizeof header bytes unconditionally, so plain must come from a load that succeeded.
    memcpy(&header, plain.header.constData(), sizeof header);
    header.encrypted = 1;
    tvs::keyCheckValue(code, header.keyCheck);
    uint8_t key[16];
    tvs::streamKey(code, key);

    QByteArray body = plain.body;
    QBuffer in(&body);
    in.open(QIODevice::ReadOnly);
    TvsStreamReader reader(&in);
    TestStream out;
    out.header = TvsStreamReader::headerBytes(header);
    TvsStreamReader::Record record;
    while (reader.next(&record)) {
        // Only video payloads are encrypted, in place and at the same length; the time and
        // sequence passed to the cipher stay readable in the record's head.
        if (record.head.type == tvs::RecordVideo)
            tvs::cryptPayload(key, record.head.timestampMs, record.head.sequence,
                reinterpret_cast<uint8_t*>(record.payload.data()), size_t(record.payload.size()));
        out.body += TvsStreamReader::recordBytes(record.head, record.payload);
    }
    return out;
}

std::vector<TvsStreamReader::Record> streamRecords(const TestStream& s)
{
    std::vector<TvsStreamReader::Record> out;
    QByteArray body = s.body;
    QBuffer in(&body);
    in.open(QIODevice::ReadOnly);
    TvsStreamReader reader(&in);
    TvsStreamReader::Record record;
    while (reader.next(&record))
        out.push_back(record);
    return out;
}

std::vector<QByteArray> paddedVideoPayloads(const TestStream& s)
{
    std::vector<QByteArray> out;
    for (const TvsStreamReader::Record& record : streamRecords(s)) {
        if (record.head.type != tvs::RecordVideo)
            continue;
        QByteArray padded = record.payload;
        // The padding counts in size(), so a packet's size must be set without it.
        padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
        out.push_back(padded);
    }
    return out;
}

TestStream concatStreams(const TestStream& a, const TestStream& b)
{
    return {a.header, a.body + b.body};
}

StreamFeeder::StreamFeeder(int port, QByteArray data, bool retryWhenFull, bool loop)
    : m_port(port), m_data(std::move(data)), m_retry(retryWhenFull), m_loop(loop)
{
}

StreamFeeder::~StreamFeeder()
{
    stop();
}

void StreamFeeder::start()
{
    m_thread = std::thread([this] { run(); });
}

void StreamFeeder::stop()
{
    // Never cleared again, so a feeder once stopped sends nothing more. The joinable test lets
    // stop be called before start, or twice, as happens when the destructor follows an explicit
    // stop.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void StreamFeeder::run()
{
    // Odd slice sizes, so records and heads are split everywhere.
    static const int kSlices[] = {1, 7, 333, 4099, 24, 65537, 13, 1500};
    size_t slice = 0;
    do {
        int offset = 0;
        while (offset < m_data.size() && !m_stop) {
            // slice runs on across loops and refusals, so a retry offers the next size, not the
            // same block: with 65537 bytes refused at offset 4464 in the first round, 13 bytes
            // from that offset come next.
            const int size = qMin(kSlices[slice++ % (sizeof kSlices / sizeof kSlices[0])], m_data.size() - offset);
            if (Rendx_InputData(m_port, m_data.constData() + offset, unsigned(size))) {
                offset += size;
                continue;
            }
            ++m_refused;
            if (Rendx_GetLastError(m_port) != RENDX_ERR_BUFFER_FULL || !m_retry) {
                // A full buffer without retry drops this slice and goes on; another error ends the
                // feeding.
                if (Rendx_GetLastError(m_port) != RENDX_ERR_BUFFER_FULL) {
                    m_done = true;
                    return; // the port is gone
                }
                offset += size;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } while (m_loop && !m_stop);
    m_done = true;
}
