#include "cloudclient.h"

#include "connectionpool.h"
#include "vistreasdk.h"

#include <QJsonDocument>

#include <chrono>
#include <cstdlib>

#include <httplib.h>

namespace vistrea {

namespace {

const int kConnectTimeoutMs = 3000;

void setTimeouts(httplib::Client& client, int readTimeoutMs)
{
    client.set_connection_timeout(0, kConnectTimeoutMs * 1000);
    client.set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
    client.set_write_timeout(5, 0);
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
    return false;
}

CloudClient::Reply readReply(httplib::Result result)
{
    CloudClient::Reply reply;
    if (!result) {
        reply.code = VISTREA_E_NETWORK;
        return reply;
    }
    reply.reached = true;
    reply.httpStatus = result->status;
    reply.body = std::move(result->body);
    CloudClient::readEnvelope(reply.body.data(), reply.body.size(), &reply);
    return reply;
}

// The length an answer's head announces; -1 when none.
long long announcedLength(const httplib::Response& response)
{
    if (!response.has_header("Content-Length"))
        return -1;
    const std::string value = response.get_header_value("Content-Length");
    char* end = nullptr;
    const long long length = std::strtoll(value.c_str(), &end, 10);
    return end != value.c_str() && *end == '\0' && length >= 0 ? length : -1;
}

} // namespace

CloudClient::CloudClient(const ServiceEndpoint& endpoint, int readTimeoutMs)
    : m_endpoint(endpoint)
    , m_readTimeoutMs(readTimeoutMs)
{
}

CloudClient::Reply CloudClient::closeStream(const std::string& streamId) const
{
    return postJson("/vistrea/v1/stream/" + streamId + "/control", QJsonObject{{QStringLiteral("close"), true}});
}

CloudClient::Reply CloudClient::postJson(const std::string& path, const QJsonObject& body) const
{
    httplib::Client client(ConnectionPool::kHost, m_endpoint.port);
    setTimeouts(client, m_readTimeoutMs);
    client.set_keep_alive(false);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return readReply(client.Post(path.c_str(), headersOf(m_endpoint), json.constData(), size_t(json.size()),
        "application/json"));
}

CloudClient::Reply CloudClient::get(const std::string& path) const
{
    httplib::Client client(ConnectionPool::kHost, m_endpoint.port);
    setTimeouts(client, m_readTimeoutMs);
    client.set_keep_alive(false);
    return readReply(client.Get(path.c_str(), headersOf(m_endpoint)));
}

httplib::Result CloudClient::sendKeptAlive(const std::string& path, BodySink* sink) const
{
    ConnectionPool& pool = ConnectionPool::instance();
    const httplib::Headers headers = headersOf(m_endpoint);
    const auto send = [&](httplib::Client& client) {
        setTimeouts(client, m_readTimeoutMs);
        sink->reset();
        return client.Get(
            path.c_str(), headers,
            [sink](const httplib::Response& response) { return sink->start(announcedLength(response)); },
            [sink](const char* data, size_t length) { return sink->write(data, length); });
    };
    bool reused = false;
    std::unique_ptr<httplib::Client> client = pool.take(m_endpoint.port, &reused);
    const auto start = std::chrono::steady_clock::now();
    httplib::Result result = send(*client);
    // A kept connection the server has closed fails at once; one that waited
    // out the read time-out is not tried again.
    if (!result && reused
        && (result.error() == httplib::Error::Read || result.error() == httplib::Error::Write)
        && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(m_readTimeoutMs / 2)) {
        // The other kept connections may be as old: a new one.
        client = ConnectionPool::open(m_endpoint.port);
        result = send(*client);
    }
    if (result)
        pool.giveBack(m_endpoint.port, std::move(client));
    return result;
}

CloudClient::Reply CloudClient::getKeptAlive(const std::string& path, BodySink* sink) const
{
    const httplib::Result result = sendKeptAlive(path, sink);
    Reply reply;
    reply.code = VISTREA_E_NETWORK;
    if (result) {
        reply.reached = true;
        reply.httpStatus = result->status;
    }
    return reply;
}

void CloudClient::readEnvelope(const char* data, size_t size, Reply* reply)
{
    if (!looksLikeObject(data, size)) {
        reply->code = VISTREA_E_NETWORK;
        return;
    }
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
        reply->messageType = payload.value(QLatin1String("type")).toInt(-1);
    }
}

std::vector<std::pair<std::string, std::string>> CloudClient::authHeaders(const ServiceEndpoint& endpoint)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (!endpoint.accessToken.empty())
        headers.emplace_back("Authorization", "Bearer " + endpoint.accessToken);
    if (!endpoint.appKey.empty())
        headers.emplace_back("X-Vistrea-AppKey", endpoint.appKey);
    return headers;
}

} // namespace vistrea
