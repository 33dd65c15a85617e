/*
 * Holds the state that the whole process shares: which modules use the SDK, the settings, the
 * token and app key, cached device details, video levels and the open sessions. Two mutexes divide
 * it, m_stateMutex for settings and users and m_sessionsMutex for the session map, and no method
 * here holds both at once. Requests start from endpoint, which copies port, token and key into the
 * caller's structure, so later changes don't touch a request under way. Sessions are handed out as
 * shared pointers, and they are halted or closed only after the locks are released.
 */
#include "vistreacore.h"

#include "connectionpool.h"
#include "vistrealog.h"
#include "vistreasession.h"
#include "writablepaths.h"

#include <QSettings>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace vistrea {

namespace {

const int kDefaultVideoLevel = 2;

std::string levelKey(const std::string& deviceSerial, int channelNo)
{
    return deviceSerial + "/" + std::to_string(channelNo);
}

// "http://127.0.0.1:PORT" (or localhost), nothing else: the service is local.
int portOfUrl(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    for (const char* prefix : {"http://127.0.0.1:", "http://localhost:"}) {
        const size_t n = std::strlen(prefix);
        if (url.compare(0, n, prefix) != 0)
            continue;
        const std::string digits = url.substr(n);
        // Five digits at most keep std::stoi within range, and the digit test refuses a path such
        // as "8080/x". 0 means that there is no usable address.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        const int port = std::stoi(digits);
        return port > 0 && port <= 65535 ? port : 0;
    }
    return 0;
}

// The service's address: VISTREA_SERVER where set (tests), else the user's
// setting "Vistrea/ServerUrl" (QvTavlo/platform.ini), read anew each time,
// so a build, a copy and the package find it alike.
int configuredPort()
{
    // A variable that is set decides alone: if its value is unusable the result is 0, and the
    // settings file is not tried.
    if (const char* value = std::getenv("VISTREA_SERVER"))
        return portOfUrl(value);
    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    return portOfUrl(settings.value(QStringLiteral("Vistrea/ServerUrl")).toString().toStdString());
}

} // namespace

VistreaCore& VistreaCore::instance()
{
    // Never destroyed, so threads still running while the process ends can go on calling it.
    static VistreaCore* core = new VistreaCore;
    return *core;
}

int VistreaCore::setConfig(int item, int value)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    switch (item) {
    case VISTREA_CFG_SERVER_PORT:
        // 0 is allowed and means no fixed port: endpoint then asks configuredPort.
        if (value < 0 || value > 65535)
            return VISTREA_E_PARAMETER;
        m_serverPort = value;
        return 0;
    case VISTREA_CFG_STREAM_RELAY:
    case VISTREA_CFG_CLOUD_PLATFORM:
        // Nothing is stored for these two; 1 is simply the one value supported.
        return value == 1 ? 0 : VISTREA_E_NOT_SUPPORTED;
    case VISTREA_CFG_LOG_LEVEL:
        if (value < 2 || value > 5)
            return VISTREA_E_PARAMETER;
        setLogLevel(value);
        return 0;
    case VISTREA_CFG_HEADER_TIMEOUT:
    case VISTREA_CFG_REQUEST_TIMEOUT:
    case VISTREA_CFG_LEASE_TIMEOUT:
        if (value < 200 || value > 120000)
            return VISTREA_E_PARAMETER;
        (item == VISTREA_CFG_HEADER_TIMEOUT ? m_headerTimeoutMs
            : item == VISTREA_CFG_REQUEST_TIMEOUT ? m_requestTimeoutMs : m_leaseTimeoutMs) = value;
        return 0;
    default:
        return VISTREA_E_PARAMETER;
    }
}

void VistreaCore::addUser(const void* module, const char* appKey)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // A module seen for the first time starts at zero, so this makes it 1.
    ++m_users[module];
    if (appKey)
        m_appKey = appKey;
    vlog(3, "initialised, %zu module(s) use the SDK", m_users.size());
}

bool VistreaCore::removeUser(const void* module)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto it = m_users.find(module);
        if (it == m_users.end())
            return false;
        // A module leaves the map at its last finish: after two starts, the first finish brings it
        // to 1 and the second erases it. The steps below run only when no module is left.
        if (--it->second == 0)
            m_users.erase(it);
        vlog(3, "finished, %zu module(s) use the SDK", m_users.size());
        if (!m_users.empty())
            return true;
        m_details.clear();
    }
    ConnectionPool::instance().clear();
    // The sessions are copied out so that halt runs without m_sessionsMutex; otherwise every
    // lookup would have to wait for it. They stay in the map until they are freed.
    std::vector<std::shared_ptr<VistreaSession>> sessions;
    {
        std::lock_guard<std::mutex> lock(m_sessionsMutex);
        for (const auto& entry : m_sessions)
            sessions.push_back(entry.second);
    }
    for (const auto& session : sessions)
        session->halt();
    return true;
}

void VistreaCore::setAccessToken(const char* token)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_accessToken = token ? token : "";
}

int VistreaCore::endpoint(ServiceEndpoint* out) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_users.empty())
        return VISTREA_E_NOT_INIT;
    // A port set through setConfig wins over the environment and the settings file.
    out->port = m_serverPort != 0 ? m_serverPort : configuredPort();
    if (out->port == 0)
        return VISTREA_E_NO_SERVER;
    out->accessToken = m_accessToken;
    out->appKey = m_appKey;
    out->progressSpanMs = m_requestTimeoutMs;
    return 0;
}

int VistreaCore::headerTimeoutMs() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_headerTimeoutMs;
}

int VistreaCore::leaseTimeoutMs() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_leaseTimeoutMs;
}

int VistreaCore::videoLevel(const std::string& deviceSerial, int channelNo) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto it = m_videoLevels.find(levelKey(deviceSerial, channelNo));
    // find is used and not operator[], so asking for a level adds no entry.
    return it == m_videoLevels.end() ? kDefaultVideoLevel : it->second;
}

void VistreaCore::setVideoLevel(const std::string& deviceSerial, int channelNo, int level)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_videoLevels[levelKey(deviceSerial, channelNo)] = level;
}

bool VistreaCore::cachedDetail(const std::string& key, std::string* detail) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto it = m_details.find(key);
    if (it == m_details.end())
        return false;
    *detail = it->second;
    return true;
}

void VistreaCore::storeDetail(const std::string& key, const std::string& detail)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_details[key] = detail;
}

std::shared_ptr<VistreaSession> VistreaCore::allocSession(VISTREA_MessageCallBack callBack, void* user)
{
    static std::mt19937_64 random{std::random_device{}()};
    // Guards the generator and the counter as well as the map, since neither can be used by
    // several threads at once.
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    char id[48];
    // A random part keeps ids of one run from matching those of another.
    std::snprintf(id, sizeof id, "vs-%llu-%08llx", ++m_nextSession, (unsigned long long)(random() & 0xffffffffULL));
    auto session = std::make_shared<VistreaSession>(id, callBack, user);
    m_sessions.emplace(id, session);
    return session;
}

std::shared_ptr<VistreaSession> VistreaCore::session(const char* sessionId) const
{
    if (!sessionId)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    const auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : it->second;
}

int VistreaCore::sessionCount() const
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    return int(m_sessions.size());
}

bool VistreaCore::freeSession(const char* sessionId)
{
    std::shared_ptr<VistreaSession> session;
    {
        std::lock_guard<std::mutex> lock(m_sessionsMutex);
        const auto it = sessionId ? m_sessions.find(sessionId) : m_sessions.end();
        if (it == m_sessions.end())
            return false;
        // Taken out of the map before closing, so new lookups fail at once and a second call for
        // the same id returns false.
        session = std::move(it->second);
        m_sessions.erase(it);
    }
    // close can wait for a stream or a callback, so it runs without the lock; a callback that
    // looks up a session would otherwise block against it.
    session->close();
    return true;
}

} // namespace vistrea
