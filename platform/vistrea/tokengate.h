#pragma once

// The access token is one value for the whole process, read by the calls that
// follow it, while the modules of the process play cameras of both kinds (an
// ordinary camera with the access token, a hosted one with the trust access
// token). Every call that reads the token runs inside a lease of the token it
// needs: leases of one token run at the same time, a lease of another token
// waits until they have ended. Waiting leases are let in by turns: when the
// running ones end, the token of the longest waiting lease comes next, and
// every lease waiting for that token comes in with it; a lease asked while
// others wait queues behind them, so that neither kind keeps the other out
// for more than one turn, and a screen of both kinds opens in two turns, not
// one camera after another. Each admitted lease sets the token, whatever was
// set before it.
//
// The token is needed when a call reads it for its request, not while the
// answer comes: a call reads it through readToken(), after which the lease
// steps aside (it no longer counts among the running leases) although the
// thread still holds it. A slow answer then keeps no lease of the other token
// out. A further read under the same lease takes the token again: it waits
// for its turn as a new lease would.
//
// A token set outside any lease (VistreaSDK_SetAccessToken) never changes the
// token under running leases: it applies at once when none runs, else when the
// last one ends. It is the token of callers that lease nothing.
//
// Leases belong to the thread that took them. A thread may lease the token it
// holds again (counted); asking for another token while holding one would
// wait for itself and is refused. Any thread may call.
//
// A lease waits at most its limit. Past it the lease is refused
// (VISTREA_E_NETWORK): the thread then holds a refused lease, counted and
// ended like a lease, under which refusedHere() is true; no token is set and
// no lease runs for it. It leaves the queue then: waiters of the running
// token that queued only behind it join the running leases at once instead
// of waiting for them to end.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace vistrea {

class TokenGate
{
public:
    // apply: hands a token to the SDK; called under the gate's lock.
    explicit TokenGate(std::function<void(const std::string&)> apply);

    // 0; VISTREA_E_STATE when this thread holds a lease of another token;
    // VISTREA_E_NETWORK when not let in within limit (or when this thread
    // holds a refused lease of the token).
    int lease(const std::string& token, std::chrono::milliseconds limit);
    // 0, or VISTREA_E_STATE when this thread holds no lease (nor a refused one).
    int endLease();
    // This thread holds a refused lease of this gate.
    bool refusedHere() const;
    // Runs read, which reads the token for a call's request. Under a lease of
    // this thread: with the lease's token set, after which the lease steps
    // aside; a lease that stepped aside before waits for its token's turn
    // first, at most limit (past it the lease is refused). Without a lease,
    // read runs as it is. 0, or VISTREA_E_NETWORK under a refused lease
    // (read does not run).
    int readToken(std::chrono::milliseconds limit, const std::function<void()>& read);
    void setOutsideLeases(const std::string& token);

    // Leases asked for and not yet let in.
    int waiting() const;
    // Leases running now.
    int holders() const;

private:
    std::function<void(const std::string&)> m_apply;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Waiter
    {
        std::string token;
        bool admitted = false;
    };
    // Under m_mutex: the head's token and every waiter of it, when no lease
    // runs or the head waits for the running token.
    void admitNextTurn();
    // Under m_mutex: lets a lease of token in (setting it) within limit, in
    // its turn; false when refused.
    bool enter(const std::string& token, std::chrono::milliseconds limit, std::unique_lock<std::mutex>& lock);
    // Under m_mutex: one running lease fewer.
    void leave();

    std::string m_token; // of the running leases
    int m_holders = 0;
    std::deque<Waiter*> m_waiters; // in the order they asked; each on its own thread's stack
    std::string m_outsideToken;
    bool m_outsideSet = false;
};

} // namespace vistrea
