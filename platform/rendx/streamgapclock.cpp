#include "streamgapclock.h"

#include "rendxport.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

struct Watched {
    const RendxPort* port;
    std::weak_ptr<RendxPort> ref;
    const std::atomic<int64_t>* due; // valid while watched: the port unwatches before its thread ends
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Watched> watched; // guarded by mutex
    bool running = false;         // guarded by mutex
    int64_t sleepsUntil = 0;      // the clock thread's wake-up; guarded by mutex
};

// Never destroyed: a clock thread may still be on its way out at exit.
State& state()
{
    static State* s = new State;
    return *s;
}

void run()
{
    pthread_setname_np(pthread_self(), "rendx gap clock");
    State& s = state();
    std::vector<std::weak_ptr<RendxPort>> paused;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (s.watched.empty()) {
            s.running = false;
            return;
        }
        const int64_t now = StreamGapClock::Clock::now().time_since_epoch().count();
        int64_t earliest = INT64_MAX;
        for (size_t i = 0; i < s.watched.size();) {
            const int64_t due = s.watched[i].due->load(std::memory_order_relaxed);
            if (due <= now) {
                paused.push_back(std::move(s.watched[i].ref));
                s.watched[i] = std::move(s.watched.back());
                s.watched.pop_back();
            } else {
                earliest = std::min(earliest, due);
                ++i;
            }
        }
        if (!paused.empty()) {
            // Woken without the clock's lock: a port's thread takes its own
            // lock first and then this one.
            lock.unlock();
            for (std::weak_ptr<RendxPort>& ref : paused) {
                if (const std::shared_ptr<RendxPort> port = ref.lock())
                    port->wakeForGap();
            }
            paused.clear();
            lock.lock();
            continue;
        }
        s.sleepsUntil = earliest;
        s.changed.wait_until(lock, StreamGapClock::Clock::time_point(StreamGapClock::Clock::duration(earliest)));
        s.sleepsUntil = 0;
    }
}

} // namespace

void StreamGapClock::watch(RendxPort* port, const std::atomic<int64_t>* due)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.watched.push_back(Watched{port, port->weak_from_this(), due});
    if (!s.running) {
        s.running = true;
        std::thread(run).detach();
    } else if (s.sleepsUntil != 0 && due->load(std::memory_order_relaxed) < s.sleepsUntil) {
        // Only a pause due before the clock's own wake-up needs it sooner.
        s.changed.notify_one();
    }
}

void StreamGapClock::unwatch(const RendxPort* port)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (size_t i = 0; i < s.watched.size(); ++i) {
        if (s.watched[i].port == port) {
            s.watched[i] = std::move(s.watched.back());
            s.watched.pop_back();
            return;
        }
    }
}
