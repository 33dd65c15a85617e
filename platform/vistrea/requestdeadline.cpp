#include "requestdeadline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vistrea {

using Clock = std::chrono::steady_clock;

struct RequestDeadline::Entry {
    Clock::time_point at;
    std::function<void()> cut;
    std::atomic<bool> passed{false};
    bool cutting = false; // under Watch::mutex
};

namespace {

// A request cut before its connection existed goes on; it is cut again.
const auto kCutAgain = std::chrono::milliseconds(50);
// The thread ends when no request waited for so long.
const auto kIdleEnd = std::chrono::seconds(60);

struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::multimap<Clock::time_point, RequestDeadline::Entry*> due;
    bool threadRuns = false;

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (due.empty()) {
                if (!changed.wait_for(lock, kIdleEnd, [this] { return !due.empty(); })) {
                    threadRuns = false;
                    return;
                }
                continue;
            }
            const auto first = due.begin();
            if (first->first > Clock::now()) {
                changed.wait_until(lock, first->first);
                continue;
            }
            RequestDeadline::Entry* entry = first->second;
            due.erase(first);
            entry->passed = true;
            entry->cutting = true;
            lock.unlock();
            entry->cut();
            lock.lock();
            entry->cutting = false;
            due.emplace(Clock::now() + kCutAgain, entry);
            changed.notify_all();
        }
    }

    void remove(RequestDeadline::Entry* entry)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [entry] { return !entry->cutting; });
        for (auto it = due.begin(); it != due.end(); ++it) {
            if (it->second == entry) {
                due.erase(it);
                break;
            }
        }
    }
};

Watch& watch()
{
    static auto* w = new Watch; // requests may still run while the process ends
    return *w;
}

} // namespace

RequestDeadline::RequestDeadline(std::chrono::milliseconds limit, std::function<void()> cut)
    : m_entry(new Entry)
{
    m_entry->at = Clock::now() + limit;
    m_entry->cut = std::move(cut);
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.due.emplace(m_entry->at, m_entry);
    if (!w.threadRuns) {
        w.threadRuns = true;
        std::thread([&w] { w.run(); }).detach();
    }
    w.changed.notify_all();
}

RequestDeadline::~RequestDeadline()
{
    watch().remove(m_entry);
    delete m_entry;
}

bool RequestDeadline::passed() const
{
    return m_entry->passed || Clock::now() >= m_entry->at;
}

std::chrono::milliseconds RequestDeadline::left() const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_entry->at - Clock::now());
    return std::max(left, std::chrono::milliseconds(1));
}

} // namespace vistrea
