#pragma once

// One request to the service on 127.0.0.1 and its JSON envelope
// ({"code": text, "msg": text, "data": ...}), on the calling thread.

#include <QJsonObject>

#include <string>
#include <utility>
#include <vector>

namespace vistrea {

// Where and as whom the SDK reaches the service; copied per request.
struct ServiceEndpoint {
    int port = 0;
    std::string accessToken;
    std::string appKey;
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

    explicit CloudClient(const ServiceEndpoint& endpoint, int readTimeoutMs = 10000);

    Reply postJson(const std::string& path, const QJsonObject& body) const;
    // The body is kept whatever it is; the envelope is read when it is one.
    Reply get(const std::string& path) const;
    // The same on a kept-alive connection of the pool (ConnectionPool), for
    // requests that come in runs. A kept connection the server has closed
    // meanwhile fails at once: the request then goes once more on a new one.
    Reply getKeptAlive(const std::string& path) const;

    // Authentication headers of every request (also the stream's).
    static std::vector<std::pair<std::string, std::string>> authHeaders(const ServiceEndpoint& endpoint);

private:
    ServiceEndpoint m_endpoint;
    int m_readTimeoutMs;
};

} // namespace vistrea
