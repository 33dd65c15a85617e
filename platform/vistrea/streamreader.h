#pragma once

// Reads one stream of the service on a thread of its own (a reused one,
// pooledthread.h) and posts what it brings to the session's callback thread:
// the header (after checking the verification code of an encrypted stream),
// the data blocks, the end, and every failure as the message its kind of
// stream reports. A download's data blocks carry a fragmented MP4 of its
// video (mp4remuxer.h), its header block the stream's header as it came.
//
// The owner starts it, may cancel it from any thread (without waiting, also
// from inside a callback), and joins it from any thread but the reader's own.

#include "callbackdispatcher.h"
#include "cloudclient.h"
#include "pooledthread.h"
#include "requestdeadline.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vistrea {

class Mp4Remuxer;
class StreamConnection;

enum class StreamKind { Live, Playback, Download };

class StreamReader
{
public:
    struct Config {
        ServiceEndpoint endpoint;
        std::string streamId;
        StreamKind kind = StreamKind::Live;
        std::string verifyCode;
        int headerTimeoutMs = 15000;
        uint64_t generation = 0;
    };

    StreamReader(Config config, CallbackDispatcher::Poster poster);
    ~StreamReader(); // cancels and joins

    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    void start();
    void cancel();
    void join();

    const std::string& streamId() const { return m_config.streamId; }
    StreamKind kind() const { return m_config.kind; }
    uint64_t generation() const { return m_config.generation; }
    // The stream ended (completely, by a failure, or cancelled).
    bool finished() const { return m_finished; }

    // The message type that reports a failure of this kind of stream.
    static unsigned int exceptionType(StreamKind kind);

private:
    friend struct StreamReaderProbe; // hands consume() bytes without a connection (fuzzing)

    void run();
    // The report of a stream that ended without its end or failure message.
    void conclude(bool readTimedOut, std::chrono::steady_clock::time_point started);
    bool consume(const char* data, size_t length);
    bool handleFrame(uint8_t kind, const char* payload, size_t length);
    void report(unsigned int type, unsigned int code, const std::string* info = nullptr);
    // A stream cancelled before the service answered its fetch is closed on
    // the service: it would otherwise wait there for a fetch that never comes.
    void giveBackUnfetched();
    // Cuts the request under way short, as cancel() does, but as a time-out.
    void cutShort();
    // The header's deadline passed; the deadline goes.
    bool headerLate();

    const Config m_config;
    const CallbackDispatcher::Poster m_post;
    PooledThread m_thread; // a reused thread (pooledthread.h)
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_connectionMutex;             // guards m_connection
    StreamConnection* m_connection = nullptr; // the request under way, to cut it short
    // Until the header came: the whole wait for it, not each read's (reader
    // thread only).
    std::unique_ptr<RequestDeadline> m_headerDeadline;

    // Reader thread only.
    std::string m_buffer; // bytes of a frame cut off by a block's end, from m_bufferStart on
    size_t m_bufferStart = 0;
    bool m_gotHeader = false;
    bool m_concluded = false; // an end or a failure was reported
    int m_httpStatus = 0;
    std::string m_errorBody;
    // Downloads: the records become a fragmented MP4 (made at the header).
    std::unique_ptr<Mp4Remuxer> m_remuxer;
    // The MP4 blocks' buffers come back from the callback thread once
    // written and are filled again (kept for later downloads too): a
    // download touches no fresh memory per block.
    std::string m_mp4;      // the next block, from m_mp4Start on
    size_t m_mp4Start = 0;
    bool postMp4(uint64_t timestampMs);
};

} // namespace vistrea
