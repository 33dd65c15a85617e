/*
 * Sends HTTP requests to the service on the endpoint's port and turns the outcome into a Reply.
 * Each request runs under a RequestDeadline that stops the client when the answer comes too slowly
 * or takes too long in all. send() opens a connection for one request, gathers the body up to a
 * limit and has readEnvelope() take code and data from its JSON. sendKeptAlive() borrows a
 * connection from the pool, streams the body into a BodySink and gives the connection back only
 * after a success.
 */
#include "cloudclient.h"

#include "connectionpool.h"
#include "requestdeadline.h"
#include "vistrealog.h"
#include "vistreasdk.h"

#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include <httplib.h>

namespace vistrea {

namespace {

const int kConnectTimeoutMs = 3000;
const int kWriteTimeoutMs = 5000;

using Ms = std::chrono::milliseconds;

// The progress a request's answer must make.
RequestDeadline::Progress progressOver(int spanMs)
{
    // The bytes due within one span: a floor of 1000 bytes a second over 5000 ms would ask for
    // 5000 bytes.
    return {Ms(spanMs), size_t(CloudClient::kFloorBytesPerSecond * (long long)spanMs / 1000)};
}

// Why a request failed at its deadline, for the log.
void logDeadline(const char* method, const std::string& path, const RequestDeadline& deadline, int spanMs,
    int ceilingMs)
{
    if (deadline.stalled())
        vlog(4, "%s %s: the answer stalled (under %zu bytes a second for %d ms)", method, path.c_str(),
            CloudClient::kFloorBytesPerSecond, spanMs);
    else
        vlog(4, "%s %s: no whole answer within %d ms", method, path.c_str(), ceilingMs);
}

// Each wait of the client within what is left of the deadline.
void setTimeouts(httplib::Client& client, const RequestDeadline& deadline)
{
    // Read once, so that all three limits start from the same remainder. With 1200 ms left, the
    // connect limit falls from 3000 to 1200 ms, passed as 1 s and 200000 microseconds. Reading may
    // use all that is left, as the deadline itself watches for stalls.
    const long long left = deadline.left().count();
    const auto within = [left](int ms) { return std::min<long long>(ms, left); };
    const long long connect = within(kConnectTimeoutMs);
    client.set_connection_timeout(time_t(connect / 1000), time_t((connect % 1000) * 1000));
    client.set_read_timeout(time_t(left / 1000), time_t((left % 1000) * 1000));
    const long long write = within(kWriteTimeoutMs);
    client.set_write_timeout(time_t(write / 1000), time_t((write % 1000) * 1000));
}

httplib::Headers headersOf(const ServiceEndpoint& endpoint)
{
    httplib::Headers headers;
    for (const auto& h : CloudClient::authHeaders(endpoint))
        headers.emplace(h.first, h.second);
    return headers;
}

// Only a body that opens like a JSON object is read as one (pictures are
// large and never are).
bool looksLikeObject(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{';
    }
    // Empty or nothing but white space.
    return false;
}

// The length an answer's head announces; -1 when none.
long long announcedLength(const httplib::Response& response)
{
    if (!response.has_header("Content-Length"))
        return -1;
    const std::string value = response.get_header_value("Content-Length");
    char* end = nullptr;
    const long long length = std::strtoll(value.c_str(), &end, 10);
    // The whole value must be a number: "12x", an empty value and "-5" all count as no length
    // announced.
    return end != value.c_str() && *end == '\0' && length >= 0 ? length : -1;
}

// The client of the try under way, for the deadline to cut.
class CutTarget
{
public:
    void set(httplib::Client* client)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_client = client;
    }
    void cut()
    {
        // Held across stop(), so set(nullptr) waits for a cut under way and the client cannot be
        // destroyed in the middle of it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client)
            m_client->stop();
    }

private:
    std::mutex m_mutex;
    httplib::Client* m_client = nullptr;
};

} // namespace

// A positive timeout can only shorten the limits: 5000 against a span of 8000 gives 5000, while
// 9000, 0 or a negative value leaves 8000. The ceiling follows the same rule with kCeilingMs.
CloudClient::CloudClient(const ServiceEndpoint& endpoint, int timeoutMs)
    : m_endpoint(endpoint)
    , m_spanMs(timeoutMs > 0 && timeoutMs < endpoint.progressSpanMs ? timeoutMs : endpoint.progressSpanMs)
    , m_ceilingMs(timeoutMs > 0 && timeoutMs < kCeilingMs ? timeoutMs : kCeilingMs)
{
}

CloudClient::Reply CloudClient::closeStream(const std::string& streamId) const
{
    return postJson("/vistrea/v1/stream/" + streamId + "/control", QJsonObject{{QStringLiteral("close"), true}});
}

CloudClient::Reply CloudClient::postJson(const std::string& path, const QJsonObject& body, size_t maxBody) const
{
    return send("POST", path, &body, maxBody);
}

CloudClient::Reply CloudClient::get(const std::string& path) const
{
    return send("GET", path, nullptr, kMaxReplyBody);
}

CloudClient::Reply CloudClient::send(const char* method, const std::string& path, const QJsonObject* json,
    size_t maxBody) const
{
    httplib::Client client(ConnectionPool::kHost, m_endpoint.port);
    client.set_keep_alive(false);
    // Declared after client and so destroyed before it, as its callback refers to client.
    RequestDeadline deadline(Ms(m_ceilingMs), progressOver(m_spanMs), [&client] { client.stop(); });
    setTimeouts(client, deadline);

    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = headersOf(m_endpoint);
    if (json) {
        request.body = QJsonDocument(*json).toJson(QJsonDocument::Compact).toStdString();
        request.set_header("Content-Type", "application/json");
    }
    Reply reply;
    bool tooLarge = false;
    request.response_handler = [&](const httplib::Response& response) {
        // Refuses by the announced length before any body is read. The cast keeps the comparison
        // signed: an unannounced length of -1 passes here, where an unsigned one would look huge,
        // and the receiver below counts instead.
        tooLarge = announcedLength(response) > (long long)maxBody;
        return !tooLarge && !deadline.passed();
    };
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        // Tested before appending, so the body never grows beyond maxBody, whatever the head
        // announced.
        if (reply.body.size() + length > maxBody) {
            tooLarge = true;
            return false;
        }
        reply.body.append(data, length);
        deadline.progressed(length);
        return !deadline.passed();
    };
    const httplib::Result result = client.send(request);
    // Asked first, because refusing the answer also makes the request itself fail.
    if (tooLarge) {
        vlog(5, "%s %s: answer over %zu bytes refused", method, path.c_str(), maxBody);
        reply.body.clear();
    } else if (deadline.passed()) {
        logDeadline(method, path, deadline, m_spanMs, m_ceilingMs);
    }
    // An answer completed only after the deadline counts as failed too, and no partial body is
    // returned.
    if (!result || tooLarge || deadline.passed()) {
        reply.code = VISTREA_E_NETWORK;
        reply.body.clear();
        return reply;
    }
    // Set for any HTTP status. A body that is no envelope, such as a picture, stays in reply.body
    // while code becomes VISTREA_E_NETWORK.
    reply.reached = true;
    reply.httpStatus = result->status;
    readEnvelope(reply.body.data(), reply.body.size(), &reply);
    return reply;
}

httplib::Result CloudClient::sendKeptAlive(const std::string& path, BodySink* sink) const
{
    ConnectionPool& pool = ConnectionPool::instance();
    const httplib::Headers headers = headersOf(m_endpoint);
    CutTarget target;
    std::unique_ptr<httplib::Client> client;
    httplib::Result result(nullptr, httplib::Error::Unknown);
    {
        // Covers both tries together, so a second one gets only the time the first has left. The
        // cut goes through target because the client may be replaced in between.
        RequestDeadline deadline(Ms(m_ceilingMs), progressOver(m_spanMs), [&target] { target.cut(); });
        const auto send = [&](httplib::Client& c) {
            target.set(&c);
            setTimeouts(c, deadline);
            // Before each try, so that bytes of a broken first answer do not mix with the second.
            sink->reset();
            httplib::Result r = c.Get(
                path.c_str(), headers,
                [&](const httplib::Response& response) {
                    return !deadline.passed() && sink->start(announcedLength(response));
                },
                [&](const char* data, size_t length) {
                    deadline.progressed(length);
                    return !deadline.passed() && sink->write(data, length);
                });
            // Withdrawn before the client can be replaced or handed to the pool, so a late cut
            // finds nothing to stop.
            target.set(nullptr);
            return r;
        };
        bool reused = false;
        client = pool.take(m_endpoint.port, &reused);
        // Measures the first try: with a span of 10000 ms, only a failure within 5000 ms is tried
        // again.
        const auto start = std::chrono::steady_clock::now();
        result = send(*client);
        // A kept connection the server has closed fails at once; one that
        // waited long is not tried again.
        if (!result && reused && !deadline.passed()
            && (result.error() == httplib::Error::Read || result.error() == httplib::Error::Write)
            && std::chrono::steady_clock::now() - start < Ms(m_spanMs / 2)) {
            // The other kept connections may be as old: a new one.
            client = ConnectionPool::open(m_endpoint.port);
            result = send(*client);
        }
        // The cut may have stopped this client even though the answer was complete; as a failure
        // it stays out of the pool.
        if (result && deadline.passed())
            result = httplib::Result(nullptr, httplib::Error::Canceled);
        if (deadline.passed())
            logDeadline("GET", path, deadline, m_spanMs, m_ceilingMs);
    }
    // Only once no cut can come any more.
    if (result)
        pool.giveBack(m_endpoint.port, std::move(client));
    // After a failure the client is still owned here and is destroyed on return.
    return result;
}

CloudClient::Reply CloudClient::getKeptAlive(const std::string& path, BodySink* sink) const
{
    const httplib::Result result = sendKeptAlive(path, sink);
    Reply reply;
    // The body went to the sink and no envelope is read, so code keeps this value even after a
    // success; reached and httpStatus tell how the request went.
    reply.code = VISTREA_E_NETWORK;
    if (result) {
        reply.reached = true;
        reply.httpStatus = result->status;
    }
    return reply;
}

// Fills in the reply from an envelope whose code is a number written as a string.
// {"code":"200","data":{...}} gives code 0 and the data;
// {"code":"404","data":{"info":"gone","type":3}} gives code 404, info "gone" and messageType 3. A
// code that is a JSON number, as in {"code":200}, or a text such as "abc" gives VISTREA_E_NETWORK.
void CloudClient::readEnvelope(const char* data, size_t size, Reply* reply)
{
    if (!looksLikeObject(data, size)) {
        reply->code = VISTREA_E_NETWORK;
        return;
    }
    // fromRawData does not copy, so data must stay valid and unchanged during the parse; send()
    // passes the reply's own body, which is not altered here.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(data, int(size)));
    if (!doc.isObject() || !doc.object().value(QLatin1String("code")).isString()) {
        reply->code = VISTREA_E_NETWORK;
        return;
    }
    const QJsonObject envelope = doc.object();
    bool numeric = false;
    const int code = envelope.value(QLatin1String("code")).toString().toInt(&numeric);
    const QJsonObject payload = envelope.value(QLatin1String("data")).toObject();
    if (!numeric) {
        reply->code = VISTREA_E_NETWORK;
    } else if (code == 200) {
        reply->code = 0;
        reply->data = payload;
    } else {
        reply->code = code;
        reply->info = payload.value(QLatin1String("info")).toString().toStdString();
        // -1 when the payload has no numeric type.
        reply->messageType = payload.value(QLatin1String("type")).toInt(-1);
    }
}

std::vector<std::pair<std::string, std::string>> CloudClient::authHeaders(const ServiceEndpoint& endpoint)
{
    std::vector<std::pair<std::string, std::string>> headers;
    // An empty token or key leaves its header out altogether.
    if (!endpoint.accessToken.empty())
        headers.emplace_back("Authorization", "Bearer " + endpoint.accessToken);
    if (!endpoint.appKey.empty())
        headers.emplace_back("X-Vistrea-AppKey", endpoint.appKey);
    return headers;
}

} // namespace vistrea
