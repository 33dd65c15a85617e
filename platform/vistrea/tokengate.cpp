#include "tokengate.h"

#include "guithreadcheck.h"
#include "vistreasdk.h"

#include <algorithm>

namespace vistrea {

namespace {

// This thread's lease: its token and how often it was taken.
struct HeldLease
{
    const TokenGate* gate = nullptr;
    std::string token;
    int depth = 0;
    bool refused = false; // not let in in time: no lease runs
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
    bool admitted = true;
    if (m_waiters.empty() && (m_holders == 0 || m_token == token)) {
        ++m_holders;
        m_token = token;
    } else {
        Waiter self{token};
        m_waiters.push_back(&self);
        admitted = m_changed.wait_for(lock, limit, [&] { return self.admitted; });
        if (!admitted) {
            m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &self));
            // Leaving the head may let the next ones in: the next turn, or
            // waiters of the running token that queued only behind this one.
            admitNextTurn();
        }
    }
    if (admitted)
        m_apply(token);
    lock.unlock();
    t_held.gate = this;
    t_held.token = token;
    t_held.depth = 1;
    t_held.refused = !admitted;
    return admitted ? 0 : VISTREA_E_NETWORK;
}

int TokenGate::endLease()
{
    if (t_held.gate != this || t_held.depth == 0)
        return VISTREA_E_STATE;
    if (--t_held.depth > 0)
        return 0;
    const bool refused = t_held.refused;
    t_held.gate = nullptr;
    t_held.token.clear();
    t_held.refused = false;
    if (refused)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_holders == 0) {
        if (m_outsideSet)
            m_apply(m_outsideToken);
        admitNextTurn();
    }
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
