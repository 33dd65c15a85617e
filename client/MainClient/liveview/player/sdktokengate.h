#pragma once

// SdkTokenGate: what the live engines' SDK calls read besides their
// arguments: the access token, one for the whole process and shared with the
// other modules, and the stream quality, one per camera channel. Around each
// such call an engine passes this gate: it waits until no call of the same
// channel runs at another quality and sets the quality, then leases the
// call's token from the SDK's one gate of the process (leases of one token
// overlap, so the live opens of many windows run at the same time; another
// token waits, in the order asked). The lease comes last, so that no call
// keeps the other token out while it waits for anything but its turn of the
// token. No lock is held while the call runs. Neither wait is without end:
// the channel waits only for calls under way, each within the SDK's lease
// limit and request deadline; the lease waits at most the SDK's lease limit.
//
// Any thread; enter and leave on the same one.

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

    SdkTokenGate();
    ~SdkTokenGate();

    // Waits as above, setting the quality through setLevel(call) under the
    // gate's lock when it differs. False when the token could not be leased
    // (the thread holds a lease of another token); true also when the lease
    // was refused for its wait (the SDK then fails the call with its
    // time-out). Pair with leave(call, that).
    bool enter(const Call& call, const std::function<void(const Call&)>& setLevel);
    void leave(const Call& call, bool leased);

    // Calls running now, and calls waiting to run (for a call of their
    // channel at another quality to end).
    int running() const;
    int waiting() const;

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
    int m_running = 0;
    int m_waiting = 0;
    std::map<std::string, ChannelState> m_channels; // channels with running calls
};
