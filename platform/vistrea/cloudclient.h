#pragma once

// One request to the service on 127.0.0.1 and its JSON envelope
// ({"code": text, "msg": text, "data": ...}), on the calling thread.
//
// A request ends when its answer stops coming: when a span of
// ServiceEndpoint::progressSpanMs brings less than kFloorBytesPerSecond a
// second of it (connection and waiting for the answer's head included), or
// at kCeiling however it comes (requestdeadline.h). Either fails it with
// VISTREA_E_NETWORK, as does an answer whose body is larger than any the
// service sends (the request's cap; pictures go to a BodySink of their own).

#include <QJsonObject>

#include <cstddef>

#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Result;
}

namespace vistrea {

// Where and as whom the SDK reaches the service; copied per request.
struct ServiceEndpoint {
    int port = 0;
    std::string accessToken;
    std::string appKey;
    int progressSpanMs = 10000; // a request may go this long without its answer progressing
};

class CloudClient
{
public:
    struct Reply {
        bool reached = false;  // an HTTP answer came
        int httpStatus = 0;
        int code = 0;          // 0 success, else the envelope's code (VISTREA_E_NETWORK when there is none)
        std::string info;      // data.info of a failure, if any
        int messageType = -1;  // data.type of a failure, if any
        QJsonObject data;      // data of a success, when it is an object
        std::string body;      // the body as it came
    };

    // Slower than this over a whole span is a stalled answer, not a slow
    // link (a record search at 0.25 MB/s comes 250 times as fast).
    static constexpr size_t kFloorBytesPerSecond = 1024;
    // The most any request may take, however it progresses: a 16-MiB answer
    // at 0.1 MB/s.
    static constexpr int kCeilingMs = 180000;

    // Bodies of the answers kept in Reply::body, unless a request asks for
    // more (a record search, by the length of its range): far above any
    // answer of the service but the record list of a long search.
    static constexpr size_t kMaxReplyBody = 16 * 1024 * 1024;

    // timeoutMs: a whole deadline of each request (its ceiling and its span),
    // when shorter than those.
    explicit CloudClient(const ServiceEndpoint& endpoint, int timeoutMs = 0);

    // maxBody: the cap of the answer's body.
    Reply postJson(const std::string& path, const QJsonObject& body, size_t maxBody = kMaxReplyBody) const;
    // Gives a stream the service opened back to it, for a stop that came
    // before any reader fetched the stream (else it stays open there).
    Reply closeStream(const std::string& streamId) const;
    // The body is kept whatever it is; the envelope is read when it is one.
    Reply get(const std::string& path) const;

    // Takes an answer's body as it comes, in place of Reply::body.
    class BodySink
    {
    public:
        virtual ~BodySink() = default;
        // The answer's head came, announcing this length (-1: none).
        virtual bool start(long long announcedLength) = 0;
        // The next piece of the body.
        virtual bool write(const char* data, size_t length) = 0;
        // Before each try: what came before is void.
        virtual void reset() = 0;
        // (start or write returning false ends the request as failed.)
    };
    // A GET on a kept-alive connection of the pool (ConnectionPool), for
    // requests that come in runs, its body going to *sink. A kept connection
    // the server has closed meanwhile fails at once: the request then goes
    // once more on a new one. Only reached and httpStatus are set (code:
    // VISTREA_E_NETWORK); readEnvelope reads an envelope in the body.
    Reply getKeptAlive(const std::string& path, BodySink* sink) const;
    // Sets code, info, messageType and data from the JSON envelope of a body
    // (code VISTREA_E_NETWORK when it is none).
    static void readEnvelope(const char* data, size_t size, Reply* reply);

    // Authentication headers of every request (also the stream's).
    static std::vector<std::pair<std::string, std::string>> authHeaders(const ServiceEndpoint& endpoint);

private:
    Reply send(const char* method, const std::string& path, const QJsonObject* json, size_t maxBody) const;
    httplib::Result sendKeptAlive(const std::string& path, BodySink* sink) const;

    ServiceEndpoint m_endpoint;
    int m_spanMs;
    int m_ceilingMs;
};

} // namespace vistrea
