#include "cloudclient.h"

#include "connectionpool.h"
#include "vistreasdk.h"

#include <QJsonDocument>

#include <chrono>

#include <httplib.h>

namespace vistrea {

namespace {

const char kHost[] = "127.0.0.1";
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
bool looksLikeObject(const std::string& body)
{
    for (const char c : body) {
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
    if (!looksLikeObject(reply.body)) {
        reply.code = VISTREA_E_NETWORK;
        return reply;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(reply.body.data(), int(reply.body.size())));
    if (!doc.isObject() || !doc.object().value(QLatin1String("code")).isString()) {
        reply.code = VISTREA_E_NETWORK;
        return reply;
    }
    const QJsonObject envelope = doc.object();
    bool numeric = false;
    const int code = envelope.value(QLatin1String("code")).toString().toInt(&numeric);
    const QJsonObject data = envelope.value(QLatin1String("data")).toObject();
    if (!numeric) {
        reply.code = VISTREA_E_NETWORK;
    } else if (code == 200) {
        reply.code = 0;
        reply.data = data;
    } else {
        reply.code = code;
        reply.info = data.value(QLatin1String("info")).toString().toStdString();
        reply.messageType = data.value(QLatin1String("type")).toInt(-1);
    }
    return reply;
}

} // namespace

CloudClient::CloudClient(const ServiceEndpoint& endpoint, int readTimeoutMs)
    : m_endpoint(endpoint)
    , m_readTimeoutMs(readTimeoutMs)
{
}

CloudClient::Reply CloudClient::postJson(const std::string& path, const QJsonObject& body) const
{
    httplib::Client client(kHost, m_endpoint.port);
    setTimeouts(client, m_readTimeoutMs);
    client.set_keep_alive(false);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return readReply(client.Post(path.c_str(), headersOf(m_endpoint), json.constData(), size_t(json.size()),
        "application/json"));
}

CloudClient::Reply CloudClient::get(const std::string& path) const
{
    httplib::Client client(kHost, m_endpoint.port);
    setTimeouts(client, m_readTimeoutMs);
    client.set_keep_alive(false);
    return readReply(client.Get(path.c_str(), headersOf(m_endpoint)));
}

CloudClient::Reply CloudClient::getKeptAlive(const std::string& path) const
{
    ConnectionPool& pool = ConnectionPool::instance();
    const httplib::Headers headers = headersOf(m_endpoint);
    bool reused = false;
    std::unique_ptr<httplib::Client> client = pool.take(m_endpoint.port, &reused);
    setTimeouts(*client, m_readTimeoutMs);
    const auto start = std::chrono::steady_clock::now();
    httplib::Result result = client->Get(path.c_str(), headers);
    // A kept connection the server has closed fails at once; one that waited
    // out the read time-out is not tried again.
    if (!result && reused
        && (result.error() == httplib::Error::Read || result.error() == httplib::Error::Write)
        && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(m_readTimeoutMs / 2)) {
        // The other kept connections may be as old: a new one.
        client = ConnectionPool::open(m_endpoint.port);
        setTimeouts(*client, m_readTimeoutMs);
        result = client->Get(path.c_str(), headers);
    }
    if (result)
        pool.giveBack(m_endpoint.port, std::move(client));
    return readReply(std::move(result));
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
