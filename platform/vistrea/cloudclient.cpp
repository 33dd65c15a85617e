#include "cloudclient.h"

#include "vistreasdk.h"

#include <QJsonDocument>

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
    client.set_keep_alive(false);
}

httplib::Headers headersOf(const ServiceEndpoint& endpoint)
{
    httplib::Headers headers;
    for (const auto& h : CloudClient::authHeaders(endpoint))
        headers.emplace(h.first, h.second);
    return headers;
}

CloudClient::Reply readReply(const httplib::Result& result)
{
    CloudClient::Reply reply;
    if (!result) {
        reply.code = VISTREA_E_NETWORK;
        return reply;
    }
    reply.reached = true;
    reply.httpStatus = result->status;
    reply.body = result->body;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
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
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return readReply(client.Post(path.c_str(), headersOf(m_endpoint), json.constData(), size_t(json.size()),
        "application/json"));
}

CloudClient::Reply CloudClient::get(const std::string& path) const
{
    httplib::Client client(kHost, m_endpoint.port);
    setTimeouts(client, m_readTimeoutMs);
    return readReply(client.Get(path.c_str(), headersOf(m_endpoint)));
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
