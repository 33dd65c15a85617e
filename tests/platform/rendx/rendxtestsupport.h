#pragma once

// Streams for the decoder layer's tests: clips from the clip maker (cached in
// the test folder), encrypted copies, and a feeder that hands a stream to a
// port in slices of odd sizes from a thread of its own, as the SDK does.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

#include "clipmaker.h"
#include "tvsstreamreader.h"

struct TestStream {
    QByteArray header; // the 48-byte header block
    QByteArray body;   // the records
};

// A clip of serial: width x height, fps pictures a second for seconds, its
// first record at startTimeMs.
ClipSpec clipSpec(const QString& serial, int width, int height, int fps, int seconds, int64_t startTimeMs = 0);
// The clip of spec (made once, then cached); empty when it cannot be made.
TestStream loadClip(const ClipSpec& spec);
// The same stream with its video payloads encrypted under code.
TestStream encryptStream(const TestStream& plain, const std::string& code);
// Records of b appended to a's (b's header dropped).
TestStream concatStreams(const TestStream& a, const TestStream& b);
// The stream's records, in order.
std::vector<TvsStreamReader::Record> streamRecords(const TestStream& s);
// The payloads of the stream's video records, each followed by the zero
// padding a decoder's packet wants.
std::vector<QByteArray> paddedVideoPayloads(const TestStream& s);

class StreamFeeder
{
public:
    // retryWhenFull: wait and retry a block the port refused (a full buffer)
    // instead of dropping it; feeding ends when the port is gone.
    StreamFeeder(int port, QByteArray data, bool retryWhenFull = true, bool loop = false);
    ~StreamFeeder();
    void start();
    void stop();
    bool done() const { return m_done.load(); }
    qint64 refused() const { return m_refused.load(); }

private:
    void run();

    const int m_port;
    const QByteArray m_data;
    const bool m_retry;
    const bool m_loop;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_refused{0};
};

// Waits (processing nothing) until pred is true or ms pass.
template <typename Pred> bool waitFor(Pred pred, int ms)
{
    for (int waited = 0; waited < ms; waited += 5) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}
