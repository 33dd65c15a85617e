#include "sdktokengate.h"

std::string SdkTokenGate::channelKey(const Call& call)
{
    return call.serial.empty() ? std::string() : call.serial + '/' + std::to_string(call.channelNo);
}

bool SdkTokenGate::mayRun(const Call& call) const
{
    if (m_running > 0 && (!m_tokenSet || call.token != m_token))
        return false;
    if (call.serial.empty() || call.level < 0)
        return true;
    const auto it = m_channels.find(channelKey(call));
    return it == m_channels.end() || it->second.running == 0 || it->second.level == call.level;
}

void SdkTokenGate::enter(const Call& call, const std::function<void(const std::string&)>& setToken,
                         const std::function<void(const Call&)>& setLevel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this, &call] { return mayRun(call); });
    if (!m_tokenSet || call.token != m_token) {
        setToken(call.token);
        m_token = call.token;
        m_tokenSet = true;
    }
    ++m_running;
    if (call.serial.empty())
        return;
    ChannelState& state = m_channels[channelKey(call)];
    if (call.level >= 0 && (state.running == 0 || state.level != call.level)) {
        setLevel(call);
        state.level = call.level;
    }
    ++state.running;
}

void SdkTokenGate::leave(const Call& call)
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

int SdkTokenGate::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}
