#pragma once

// Kept-alive connections to the service on 127.0.0.1 for requests that come
// in runs (alarm pictures, often eight at a time): a request takes an idle
// connection of its port or a new one, and gives it back once its answer has
// come in full. At most kMaxIdlePerPort connections wait per port, for at
// most kMaxPorts ports; one that has waited kIdleMs or longer is closed
// rather than used again (the server drops quiet connections after a few
// seconds). Any thread may call any member; a connection taken out belongs
// to its taker alone until given back.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace vistrea {

class ConnectionPool
{
public:
    static constexpr size_t kMaxIdlePerPort = 8;
    static constexpr size_t kMaxPorts = 8;
    static constexpr int kIdleMs = 2000;
    // The service's host: it listens on 127.0.0.1 only.
    static constexpr char kHost[] = "127.0.0.1";

    // Never destroyed: picture jobs may still run while the process ends.
    static ConnectionPool& instance();

    // An idle connection to 127.0.0.1:port (*reused true) or a new one.
    std::unique_ptr<httplib::Client> take(int port, bool* reused);
    // A new connection as the pool keeps them.
    static std::unique_ptr<httplib::Client> open(int port);
    // Kept for the next request when its socket is still open and there is room.
    void giveBack(int port, std::unique_ptr<httplib::Client> client);
    // Closes every idle connection.
    void clear();

private:
    ConnectionPool() = default;

    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<httplib::Client> client;
        Clock::time_point since;
    };
    // Moves the connections that waited too long into *expired.
    void takeExpired(Clock::time_point now, std::deque<Idle>* expired);

    std::mutex m_mutex;
    std::map<int, std::deque<Idle>> m_idle; // by port; the most recent last
};

} // namespace vistrea
