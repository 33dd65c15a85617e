#include "tokengate.h"

#include "guithreadcheck.h"
#include "vistreasdk.h"

#include <algorithm>

namespace vistrea {

namespace {

// This thread's lease: its token, how often it was taken and whether it runs.
struct HeldLease
{
    const TokenGate* gate = nullptr;
    std::string token;
    int depth = 0;
    bool refused = false; // not let in in time: no lease runs
    bool aside = false; // its token was read: it no longer runs, the thread still holds it
};

thread_local HeldLease t_held;

} // namespace

TokenGate::TokenGate(std::function<void(const std::string&)> apply)
    : m_apply(std::move(apply))
{
}

int TokenGate::lease(const std::string& token, std::chrono::milliseconds limit)
{
    TavloAssertOffGuiThread("TokenGate::lease");
    if (t_held.gate == this && t_held.depth > 0) {
        if (t_held.token != token)
            return VISTREA_E_STATE;
        ++t_held.depth;
        return t_held.refused ? VISTREA_E_NETWORK : 0;
    }
    if (t_held.depth > 0)
        return VISTREA_E_STATE; // one gate per thread at a time
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool admitted = enter(token, limit, lock);
    lock.unlock();
    t_held.gate = this;
    t_held.token = token;
    t_held.depth = 1;
    t_held.refused = !admitted;
    t_held.aside = false;
    return admitted ? 0 : VISTREA_E_NETWORK;
}

bool TokenGate::enter(const std::string& token, std::chrono::milliseconds limit, std::unique_lock<std::mutex>& lock)
{
    if (m_waiters.empty() && (m_holders == 0 || m_token == token)) {
        ++m_holders;
        m_token = token;
    } else {
        Waiter self{token};
        m_waiters.push_back(&self);
        if (!m_changed.wait_for(lock, limit, [&] { return self.admitted; })) {
            m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &self));
            // Leaving the head may let the next ones in: the next turn, or
            // waiters of the running token that queued only behind this one.
            admitNextTurn();
            return false;
        }
    }
    m_apply(token);
    return true;
}

void TokenGate::leave()
{
    if (--m_holders == 0) {
        if (m_outsideSet)
            m_apply(m_outsideToken);
        admitNextTurn();
    }
}

int TokenGate::endLease()
{
    if (t_held.gate != this || t_held.depth == 0)
        return VISTREA_E_STATE;
    if (--t_held.depth > 0)
        return 0;
    const bool running = !t_held.refused && !t_held.aside;
    t_held.gate = nullptr;
    t_held.token.clear();
    t_held.refused = false;
    t_held.aside = false;
    if (!running)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    leave();
    return 0;
}

int TokenGate::readToken(std::chrono::milliseconds limit, const std::function<void()>& read)
{
    if (t_held.gate != this || t_held.depth == 0) {
        read();
        return 0;
    }
    if (t_held.refused)
        return VISTREA_E_NETWORK;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (t_held.aside) {
        if (!enter(t_held.token, limit, lock)) {
            t_held.refused = true;
            return VISTREA_E_NETWORK;
        }
        t_held.aside = false;
    }
    // Read while this lease runs: no other token is set meanwhile.
    lock.unlock();
    read();
    lock.lock();
    t_held.aside = true;
    leave();
    return 0;
}

bool TokenGate::refusedHere() const
{
    return t_held.gate == this && t_held.depth > 0 && t_held.refused;
}

void TokenGate::admitNextTurn()
{
    if (m_waiters.empty())
        return;
    // While leases run, only waiters of their token may join them, once one
    // of them heads the queue.
    if (m_holders > 0 && m_waiters.front()->token != m_token)
        return;
    m_token = m_waiters.front()->token;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if ((*it)->token == m_token) {
            (*it)->admitted = true;
            ++m_holders;
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    m_changed.notify_all();
}

void TokenGate::setOutsideLeases(const std::string& token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outsideToken = token;
    m_outsideSet = true;
    if (m_holders == 0)
        m_apply(token);
}

int TokenGate::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_waiters.size());
}

int TokenGate::holders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holders;
}

} // namespace vistrea
