/*
 * Keeps one map of entries ordered by due time, which a single detached thread works through: it
 * sleeps until the first is due, calls its cut() and files it again. The constructors file an
 * entry and start that thread if none runs; the destructor takes the entry out before freeing it.
 * progressed() leaves the map alone and only moves the entry's mark, so the thread works out the
 * due time anew when the filed one comes. Watch::mutex guards the map, while mark and passed are
 * atomics shared with the request's thread.
 */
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
    Clock::time_point at; // the fixed limit, or the ceiling
    Clock::duration span{0}; // 0: no progress rule
    size_t bytesPerSpan = 0;
    std::atomic<Clock::rep> mark{0}; // when the last span's worth of bytes had come
    size_t sinceMark = 0; // the request's thread only
    std::function<void()> cut;
    // Stays set once set, so bytes that come after the first cut do not revive the request.
    std::atomic<bool> passed{false};
    bool cutting = false; // under Watch::mutex

    Clock::time_point stallAt() const { return Clock::time_point(Clock::duration(mark.load())) + span; }
    bool onProgress() const { return span != Clock::duration::zero(); }
    // With a 60 s ceiling and a 10 s span, a mark at 20 s gives 30 s; a mark at 55 s gives the
    // ceiling's 60 s.
    Clock::time_point due() const { return onProgress() ? std::min(at, stallAt()) : at; }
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
                // Tested under the mutex file() holds to add an entry: either this thread sees the
                // new entry, or file() sees threadRuns false and starts another.
                if (!changed.wait_for(lock, kIdleEnd, [this] { return !due.empty(); })) {
                    threadRuns = false;
                    return;
                }
                continue;
            }
            const auto first = due.begin();
            // A copy: the request may end during the wait, and remove() erase
            // the node this key lives in.
            const Clock::time_point when = first->first;
            const Clock::time_point now = Clock::now();
            if (when > now) {
                changed.wait_until(lock, when);
                continue;
            }
            RequestDeadline::Entry* entry = first->second;
            due.erase(first);
            // An entry with a 10 s span filed at 0 s is looked at when 10 s come; if its mark has
            // moved to 7 s, it is filed again for 17 s.
            if (!entry->passed) {
                // The request progressed since it was filed: due later.
                const Clock::time_point later = entry->due();
                if (later > now) {
                    due.emplace(later, entry);
                    continue;
                }
            }
            entry->passed = true;
            entry->cutting = true;
            // Unlocked during cut(), so that other requests can be filed and removed meanwhile;
            // cutting keeps remove() from letting this entry be freed.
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
        // The key an entry is filed under may lag behind its due(), so it is sought by pointer.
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

namespace {

void file(RequestDeadline::Entry* entry)
{
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.due.emplace(entry->due(), entry);
    if (!w.threadRuns) {
        w.threadRuns = true;
        std::thread([&w] { w.run(); }).detach();
    }
    w.changed.notify_all();
}

} // namespace

RequestDeadline::RequestDeadline(std::chrono::milliseconds limit, std::function<void()> cut)
    : m_entry(new Entry)
{
    m_entry->at = Clock::now() + limit;
    m_entry->cut = std::move(cut);
    file(m_entry);
}

RequestDeadline::RequestDeadline(std::chrono::milliseconds ceiling, Progress progress, std::function<void()> cut)
    : m_entry(new Entry)
{
    const Clock::time_point now = Clock::now();
    m_entry->at = now + ceiling;
    // A span of zero would read as no progress rule in onProgress(), hence at least 1 ms.
    m_entry->span = std::max<Clock::duration>(progress.span, std::chrono::milliseconds(1));
    m_entry->bytesPerSpan = progress.bytesPerSpan;
    m_entry->mark = now.time_since_epoch().count();
    m_entry->cut = std::move(cut);
    file(m_entry);
}

RequestDeadline::~RequestDeadline()
{
    watch().remove(m_entry);
    delete m_entry;
}

void RequestDeadline::progressed(size_t bytes)
{
    if (!m_entry->onProgress() || m_entry->passed)
        return;
    m_entry->sinceMark += bytes;
    if (m_entry->sinceMark >= m_entry->bytesPerSpan) {
        // A surplus is not carried over: at 1000 bytes per span, two pieces of 600 move the mark
        // and the count starts from 0, not 200.
        m_entry->sinceMark = 0;
        m_entry->mark = Clock::now().time_since_epoch().count();
    }
}

bool RequestDeadline::passed() const
{
    // The clock is asked too, as the thread may not have reached the entry yet.
    return m_entry->passed || Clock::now() >= m_entry->due();
}

bool RequestDeadline::stalled() const
{
    return m_entry->onProgress() && passed() && m_entry->stallAt() < m_entry->at;
}

std::chrono::milliseconds RequestDeadline::left() const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_entry->due() - Clock::now());
    return std::max(left, std::chrono::milliseconds(1));
}

} // namespace vistrea
