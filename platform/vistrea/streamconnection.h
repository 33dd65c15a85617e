#pragma once

// One HTTP/1.1 GET of a stream from the service on the loopback, read in
// blocks of 256 KB with plain blocking reads (a read time-out on the socket,
// no poll before each read). A download moves tens of MB per minute of
// video: reading it 4 KB at a time with a poll before each read cost more
// CPU than everything else the download does. The body comes out de-chunked;
// a body that is neither chunked nor of a given length runs to the end of
// the connection.
//
// A live or playback stream is read the same way in blocks of 64 KB whose
// reads return whatever has come (Reads::Prompt): its pictures go on at once,
// each burst in one read instead of a poll and a read per 4 KB.
//
// get() runs on the reader's thread; stop() may be called from any thread
// while it runs (it shuts the socket down, so the read under way returns).

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vistrea {

class StreamConnection
{
public:
    enum class Result {
        Complete,  // the whole body came
        Cancelled, // a handler said stop, or stop() was called
        Connect,   // no connection (refused, or the connect time-out)
        TimedOut,  // nothing came for the read time-out
        Broken,    // the connection failed or ended early, or the reply is not HTTP
    };

    using StatusHandler = std::function<bool(int status)>;
    using DataHandler = std::function<bool(const char* data, size_t length)>;

    // Batched: a read of the body returns once a good part of a block is
    // there (a download). Prompt: once anything is there (pictures shown as
    // they come).
    enum class Reads { Batched, Prompt };

    StreamConnection(int port, int connectTimeoutMs, int readTimeoutMs, Reads reads = Reads::Batched);
    ~StreamConnection();

    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // The bytes read at once; the buffer to read into (its capacity is
    // kept), and back.
    static size_t blockSize(Reads reads = Reads::Batched);
    void useBlock(std::string&& block) { m_block = std::move(block); }
    std::string releaseBlock() { return std::move(m_block); }

    Result get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
               const StatusHandler& onStatus, const DataHandler& onData);
    void stop();

private:
    bool connectSocket();
    bool sendAll(const std::string& bytes);
    // One read into m_block; its length, 0 at the end, -1 on a failure
    // (m_timedOut set for the time-out).
    long readBlock();
    void closeSocket();

    const int m_port;
    const int m_connectTimeoutMs;
    const int m_readTimeoutMs;
    const Reads m_reads;
    std::mutex m_mutex; // guards m_fd against stop()
    int m_fd = -1;
    bool m_stopped = false;
    bool m_timedOut = false;
    std::string m_block;
};

} // namespace vistrea
