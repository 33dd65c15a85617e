/*
 * Lends kept-alive HTTP connections and takes them back, held by port in one map under m_mutex.
 * Within a port the deque runs from oldest to newest: loans and returns use the back, expiry and
 * overflow the front. Connections dropped under the lock move to locals that outlive it, so
 * closing sockets does not hold up other threads.
 */
#include "connectionpool.h"

#include <utility>

namespace vistrea {

ConnectionPool& ConnectionPool::instance()
{
    static ConnectionPool* const pool = new ConnectionPool;
    return *pool;
}

// Call with m_mutex held. Deques left empty are erased, so take can use back() unchecked and
// m_idle.size() counts only ports with a connection waiting.
void ConnectionPool::takeExpired(Clock::time_point now, std::deque<Idle>* expired)
{
    const auto limit = std::chrono::milliseconds(kIdleMs);
    for (auto it = m_idle.begin(); it != m_idle.end();) {
        std::deque<Idle>& idle = it->second;
        // The first young entry ends the scan: after waits of 2500, 2000 and 300 ms, the first two
        // go.
        while (!idle.empty() && now - idle.front().since >= limit) {
            expired->push_back(std::move(idle.front()));
            idle.pop_front();
        }
        it = idle.empty() ? m_idle.erase(it) : std::next(it);
    }
}

std::unique_ptr<httplib::Client> ConnectionPool::take(int port, bool* reused)
{
    std::deque<Idle> expired; // closed after the lock is released
    std::unique_ptr<httplib::Client> client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        takeExpired(Clock::now(), &expired);
        const auto it = m_idle.find(port);
        if (it != m_idle.end()) {
            client = std::move(it->second.back().client);
            it->second.pop_back();
            if (it->second.empty())
                m_idle.erase(it);
        }
    }
    *reused = bool(client);
    return client ? std::move(client) : open(port);
}

std::unique_ptr<httplib::Client> ConnectionPool::open(int port)
{
    std::unique_ptr<httplib::Client> client(new httplib::Client(kHost, port));
    client->set_keep_alive(true);
    // A request is one write and its answer is awaited: no coalescing.
    client->set_tcp_nodelay(true);
    return client;
}

void ConnectionPool::giveBack(int port, std::unique_ptr<httplib::Client> client)
{
    if (!client || !client->is_socket_open())
        return;
    std::deque<Idle> expired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Read under the lock, so times enter each deque in rising order, as takeExpired needs.
        const Clock::time_point now = Clock::now();
        takeExpired(now, &expired);
        auto it = m_idle.find(port);
        // A port already in the map passes even when the map is full.
        if (it == m_idle.end() && m_idle.size() >= kMaxPorts)
            return; // closed on the way out
        std::deque<Idle>& idle = m_idle[port];
        // A ninth connection pushes out the one that has waited longest.
        if (idle.size() >= kMaxIdlePerPort) {
            expired.push_back(std::move(idle.front()));
            idle.pop_front();
        }
        idle.push_back(Idle{std::move(client), now});
    }
}

void ConnectionPool::clear()
{
    std::map<int, std::deque<Idle>> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        all.swap(m_idle);
    }
}

} // namespace vistrea
