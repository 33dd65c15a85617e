#pragma once

// The SDK's process-wide state: which modules use it, its configuration, the
// access token, the channels' stream levels and the sessions by id. Created on
// first use and never destroyed (sessions may outlive every user module).
// Any thread may call any member.

#include "cloudclient.h"

#include "vistreasdk.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vistrea {

class VistreaSession;

class VistreaCore
{
public:
    static VistreaCore& instance();

    int setConfig(int item, int value);
    // module: the base address of the calling library or program. Counted per module.
    void addUser(const void* module, const char* appKey);
    // Takes back one of the module's uses; false when it has none. The last
    // use of the last module halts every session.
    bool removeUser(const void* module);
    void setAccessToken(const char* token);

    // The service as the current configuration names it: 0, or
    // VISTREA_E_NOT_INIT / VISTREA_E_NO_SERVER.
    int endpoint(ServiceEndpoint* out) const;
    int headerTimeoutMs() const;
    int leaseTimeoutMs() const;

    int videoLevel(const std::string& deviceSerial, int channelNo) const;
    void setVideoLevel(const std::string& deviceSerial, int channelNo, int level);

    // Device detail texts fetched before, by serial and channel.
    bool cachedDetail(const std::string& key, std::string* detail) const;
    void storeDetail(const std::string& key, const std::string& detail);

    std::shared_ptr<VistreaSession> allocSession(VISTREA_MessageCallBack callBack, void* user);
    std::shared_ptr<VistreaSession> session(const char* sessionId) const;
    int sessionCount() const;
    // Removed from the table and closed; false for an unknown id.
    bool freeSession(const char* sessionId);

private:
    VistreaCore() = default;

    mutable std::mutex m_stateMutex; // guards the members up to m_details
    std::map<const void*, int> m_users; // uses by module
    std::string m_appKey;
    std::string m_accessToken;
    int m_serverPort = 0;
    int m_headerTimeoutMs = 15000;
    // How long a request may go without its answer progressing (cloudclient.h).
    // No answer of a working service waits near it to begin (they take
    // milliseconds; a device's record search a few seconds at the most).
    int m_requestTimeoutMs = 10000;
    // Above one turn of leased calls that come at a working service's pace.
    int m_leaseTimeoutMs = 15000;
    std::map<std::string, int> m_videoLevels;
    std::map<std::string, std::string> m_details;

    mutable std::mutex m_sessionsMutex; // guards m_sessions and m_nextSession
    std::map<std::string, std::shared_ptr<VistreaSession>> m_sessions;
    unsigned long long m_nextSession = 0;
};

} // namespace vistrea
