#pragma once

// SdkTokenGate: the SDK keeps one access token for the whole process, and one
// stream quality per camera channel, each read by the call that follows it.
// Engines pass this gate around each such call: calls that need the token and
// quality that are set run at the same time (the live opens of many windows
// overlap); a call that needs another token waits until no call runs, one
// that needs another quality of the same channel until no call of that
// channel runs, and then sets them. No lock is held while a call runs.
//
// Any thread.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class SdkTokenGate
{
public:
    struct Call
    {
        std::string token;
        std::string serial; // the channel whose quality the call reads; empty: none
        int channelNo = 0;
        int level = -1;     // the channel's quality; -1: whatever is set
    };

    // Waits as above, then sets what differs through setToken(token) and
    // setLevel(call) under the gate's lock. Pair with leave(call).
    void enter(const Call& call, const std::function<void(const std::string&)>& setToken,
               const std::function<void(const Call&)>& setLevel);
    void leave(const Call& call);

    // Calls running now.
    int running() const;

private:
    bool mayRun(const Call& call) const;
    static std::string channelKey(const Call& call);

    struct ChannelState
    {
        int level = -1;
        int running = 0;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_token;
    bool m_tokenSet = false;
    int m_running = 0;
    std::map<std::string, ChannelState> m_channels; // channels with running calls
};
