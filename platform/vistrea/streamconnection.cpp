#include "streamconnection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vistrea {

namespace {

// Each read wakes the reader and answers the server with a window update:
// a download of a few MB is read in a few dozen of them.
const size_t kBlock = 256 * 1024;
const size_t kLowWater = 128 * 1024;
// A live picture's burst: a key picture of a 1080p stream fits most times.
const size_t kPromptBlock = 64 * 1024;
const size_t kMaxHead = 64 * 1024;   // status line and header fields
const size_t kMaxSizeLine = 1024;    // a chunk's size line, extensions included

bool equalsNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string trimmed(const std::string& s)
{
    size_t from = 0;
    size_t to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\t'))
        ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t' || s[to - 1] == '\r'))
        --to;
    return s.substr(from, to - from);
}

std::string lowered(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Parses "HTTP/1.x NNN ..." and the header fields; false when not HTTP.
bool parseHead(const std::string& head, int* status, bool* chunked, long long* length)
{
    *status = 0;
    *chunked = false;
    *length = -1;
    size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.compare(0, 7, "HTTP/1.") != 0 || statusLine.size() < 12 || statusLine[8] != ' ')
        return false;
    int code = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9')
            return false;
        code = code * 10 + (statusLine[i] - '0');
    }
    *status = code;
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (equalsNoCase(name, "Transfer-Encoding")) {
            *chunked = lowered(value).find("chunked") != std::string::npos;
        } else if (equalsNoCase(name, "Content-Length")) {
            char* endp = nullptr;
            errno = 0;
            const long long n = std::strtoll(value.c_str(), &endp, 10);
            if (errno != 0 || endp == value.c_str() || *endp != '\0' || n < 0)
                return false;
            *length = n;
        }
    }
    // Chunks override a length given beside them.
    if (*chunked)
        *length = -1;
    return true;
}

// The chunk size of a size line ("1a2b;ext=x"); -1 when malformed.
long long chunkSize(const std::string& line)
{
    const std::string digits = trimmed(line.substr(0, line.find(';')));
    if (digits.empty() || digits.size() > 15)
        return -1;
    long long n = 0;
    for (char c : digits) {
        int v = 0;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return -1;
        n = n * 16 + v;
    }
    return n;
}

} // namespace

size_t StreamConnection::blockSize(Reads reads)
{
    return reads == Reads::Prompt ? kPromptBlock : kBlock;
}

StreamConnection::StreamConnection(int port, int connectTimeoutMs, int readTimeoutMs, Reads reads)
    : m_port(port)
    , m_connectTimeoutMs(connectTimeoutMs)
    , m_readTimeoutMs(readTimeoutMs)
    , m_reads(reads)
{
}

StreamConnection::~StreamConnection()
{
    closeSocket();
}

void StreamConnection::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void StreamConnection::closeSocket()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool StreamConnection::connectSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
    }
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS)
            return false;
        pollfd p {fd, POLLOUT, 0};
        int r = 0;
        do {
            r = ::poll(&p, 1, m_connectTimeoutMs);
        } while (r < 0 && errno == EINTR);
        int error = 0;
        socklen_t len = sizeof error;
        if (r <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return false;
    }
    // Blocking from here on, each read and write bounded by the time-out.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    timeval tv {};
    tv.tv_sec = m_readTimeoutMs / 1000;
    tv.tv_usec = (m_readTimeoutMs % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0
        && ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool StreamConnection::sendAll(const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

long StreamConnection::readBlock()
{
    for (;;) {
        const ssize_t n = ::recv(m_fd, &m_block[0], m_block.size(), 0);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            m_timedOut = true;
        return -1;
    }
}

StreamConnection::Result StreamConnection::get(const std::string& path,
                                                const std::vector<std::pair<std::string, std::string>>& headers,
                                                const StatusHandler& onStatus, const DataHandler& onData)
{
    auto stopped = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    };
    if (!connectSocket()) {
        closeSocket();
        return stopped() ? Result::Cancelled : Result::Connect;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port)
        + "\r\nAccept: */*\r\nConnection: close\r\n";
    for (const auto& h : headers)
        request += h.first + ": " + h.second + "\r\n";
    request += "\r\n";
    if (m_block.size() < blockSize(m_reads))
        m_block.resize(blockSize(m_reads));
    m_timedOut = false;

    // The end of a read: a stop, a time-out or a broken connection.
    auto failed = [&]() {
        closeSocket();
        if (stopped())
            return Result::Cancelled;
        return m_timedOut ? Result::TimedOut : Result::Broken;
    };
    if (!sendAll(request))
        return failed();

    // The head. Only its own bytes are gathered: the body's first ones stay
    // in the block (a block holds far more than a head).
    std::string head;
    size_t headEnd = 0; // of its fields, before the empty line
    size_t bodyAt = 0;  // in m_block
    long got = 0;
    for (;;) {
        got = readBlock();
        if (got <= 0)
            return failed();
        const size_t before = head.size();
        const size_t take = std::min(size_t(got), kMaxHead + 4 - before);
        head.append(m_block.data(), take);
        const size_t end = head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        if (end != std::string::npos) {
            headEnd = end + 2;
            bodyAt = end + 4 - before;
            break;
        }
        if (head.size() > kMaxHead)
            return failed();
    }
    int status = 0;
    bool chunked = false;
    long long length = -1;
    if (!parseHead(head.substr(0, headEnd), &status, &chunked, &length)) {
        closeSocket();
        return Result::Broken;
    }
    if (!onStatus(status)) {
        closeSocket();
        return Result::Cancelled;
    }
    // From the body on, a batched read returns once a good part of a block
    // is there (or at the end, or at the time-out with what came): a stream
    // that arrives a few KB at a time does not wake this thread for each
    // piece. The head came as soon as it was there, as a prompt read's body does.
    const int lowat = int(kLowWater);
    if (m_reads == Reads::Batched && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat) != 0)
        return failed();

    // The body, from what came with the head on.
    enum class State { SizeLine, Data, DataEnd, Trailer, Done };
    State state = chunked ? State::SizeLine : State::Data;
    long long remaining = chunked ? 0 : length; // -1: to the end of the connection
    std::string line;
    const char* data = m_block.data() + bodyAt;
    size_t size = size_t(got) - bodyAt;
    for (;;) {
        while (size > 0 && state != State::Done) {
            switch (state) {
            case State::Data: {
                const size_t n = remaining < 0 ? size : size_t(std::min<long long>(remaining, (long long)size));
                if (n > 0 && !onData(data, n)) {
                    closeSocket();
                    return Result::Cancelled;
                }
                data += n;
                size -= n;
                if (remaining >= 0) {
                    remaining -= (long long)n;
                    if (remaining == 0)
                        state = chunked ? State::DataEnd : State::Done;
                }
                break;
            }
            case State::SizeLine:
            case State::DataEnd:
            case State::Trailer: {
                const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
                const size_t take = nl ? size_t(nl - data) + 1 : size;
                line.append(data, take);
                data += take;
                size -= take;
                if (line.size() > kMaxSizeLine) {
                    closeSocket();
                    return Result::Broken;
                }
                if (!nl)
                    break;
                line = trimmed(line.substr(0, line.size() - 1));
                if (state == State::DataEnd) {
                    if (!line.empty()) {
                        closeSocket();
                        return Result::Broken;
                    }
                    state = State::SizeLine;
                } else if (state == State::SizeLine) {
                    const long long n = chunkSize(line);
                    if (n < 0) {
                        closeSocket();
                        return Result::Broken;
                    }
                    remaining = n;
                    state = n == 0 ? State::Trailer : State::Data;
                } else if (line.empty()) {
                    state = State::Done;
                }
                line.clear();
                break;
            }
            case State::Done:
                break;
            }
        }
        if (state == State::Done || (state == State::Data && remaining == 0))
            break;
        got = readBlock();
        if (got < 0)
            return failed();
        if (got == 0) {
            closeSocket();
            if (stopped())
                return Result::Cancelled;
            // The end of the connection ends only a body without a length.
            return !chunked && length < 0 ? Result::Complete : Result::Broken;
        }
        data = m_block.data();
        size = size_t(got);
    }
    closeSocket();
    return Result::Complete;
}

} // namespace vistrea
