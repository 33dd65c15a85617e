#include "sdktokengate.h"

#include "vistreasdk.h"

SdkTokenGate::SdkTokenGate() = default;
SdkTokenGate::~SdkTokenGate() = default;

std::string SdkTokenGate::channelKey(const Call& call)
{
    return call.serial.empty() ? std::string() : call.serial + '/' + std::to_string(call.channelNo);
}

bool SdkTokenGate::mayRun(const Call& call) const
{
    if (call.serial.empty() || call.level < 0)
        return true;
    const auto it = m_channels.find(channelKey(call));
    return it == m_channels.end() || it->second.running == 0 || it->second.level == call.level;
}

bool SdkTokenGate::enter(const Call& call, const std::function<void(const Call&)>& setLevel)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.wait(lock, [this, &call] { return mayRun(call); });
        --m_waiting;
        ++m_running;
        if (!call.serial.empty()) {
            ChannelState& state = m_channels[channelKey(call)];
            if (call.level >= 0 && (state.running == 0 || state.level != call.level)) {
                setLevel(call);
                state.level = call.level;
            }
            ++state.running;
        }
    }
    // The token last: a lease keeps the other token's calls out, so none is
    // held while this call waits for the calls of its channel above. A lease
    // refused for its wait is held as refused, so that the call fails with its
    // time-out, and is ended like a lease.
    return VistreaSDK_LeaseAccessToken(call.token.c_str()) == 0 || VistreaSDK_GetLastErrorCode() == VISTREA_E_NETWORK;
}

void SdkTokenGate::leave(const Call& call, bool leased)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running > 0)
            --m_running;
        if (!call.serial.empty()) {
            const auto it = m_channels.find(channelKey(call));
            if (it != m_channels.end() && --it->second.running <= 0)
                m_channels.erase(it);
        }
        m_changed.notify_all();
    }
    if (leased)
        VistreaSDK_EndAccessTokenLease();
}

int SdkTokenGate::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

int SdkTokenGate::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}
