#include "decodebudget.h"

#include "guithreadcheck.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>

#include <malloc.h>

namespace {

struct State
{
    std::mutex mutex;
    std::condition_variable freed;
    qint64 held = 0;
    qint64 largeHeld = 0;
    int oversized = 0;
    // Oversized decodes waiting, in the order they came: served in that
    // order, so that none waits behind later ones until its time is up.
    std::set<quint64> queue;
    quint64 nextTicket = 0;
    // Taken by decodes since the memory was last given back.
    qint64 sinceTrim = 0;
};

std::atomic<int> g_queuedWaitMs{DecodeBudget::kQueuedWaitMs};

State& Shared()
{
    static State state;
    return state;
}

} // namespace

DecodeBudget::DecodeBudget(qint64 bytes, bool oversized, const QDeadlineTimer& deadline)
    : m_bytes(qMax<qint64>(0, bytes))
    , m_large(m_bytes > kUsualBytes)
    , m_oversized(oversized)
{
    if (m_bytes > (m_large ? kLargeShareBytes : kTotalBytes))
        return;
    State& s = Shared();
    std::unique_lock<std::mutex> lock(s.mutex);
    const quint64 ticket = s.nextTicket++;
    bool queued = false;
    const auto fits = [&] {
        return s.held + m_bytes <= kTotalBytes && (!m_large || s.largeHeld + m_bytes <= kLargeShareBytes)
            && (!m_oversized
                || (s.oversized < kOversizedAtOnce && (s.queue.empty() || *s.queue.begin() == ticket)));
    };
    if (!fits()) {
        if (tavlo_guithread::OnFirstThread()) {
            m_outcome = Busy;
            return;
        }
        // Queued behind the oversized, a decode waits a shorter time than
        // its own ceiling: the places turn over in about a decode's CPU time.
        QDeadlineTimer until = deadline;
        if (m_oversized) {
            s.queue.insert(ticket);
            queued = true;
            until = qMin(deadline, QDeadlineTimer(g_queuedWaitMs.load()));
        }
        while (!fits()) {
            const qint64 left = until.remainingTime();
            if (left == 0) {
                s.queue.erase(ticket);
                lock.unlock();
                s.freed.notify_all(); // the next in the queue may fit
                m_outcome = TimedOut;
                return;
            }
            if (left < 0)
                s.freed.wait(lock);
            else
                s.freed.wait_for(lock, std::chrono::milliseconds(left));
        }
        s.queue.erase(ticket);
    }
    s.held += m_bytes;
    s.sinceTrim += m_bytes;
    if (m_large)
        s.largeHeld += m_bytes;
    if (m_oversized)
        ++s.oversized;
    m_outcome = Held;
    if (queued) {
        // The next in the queue, woken with this one, may have found this
        // one still ahead of it and gone back to sleep.
        lock.unlock();
        s.freed.notify_all();
    }
}

DecodeBudget::~DecodeBudget()
{
    if (m_outcome != Held)
        return;
    State& s = Shared();
    bool trim = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.held -= m_bytes;
        if (m_large)
            s.largeHeld -= m_bytes;
        if (m_oversized)
            --s.oversized;
        // The allocator keeps what decodes freed for later ones (its
        // threshold for mapping blocks of their own rises with every large
        // one freed); once no decode is left and more than a usual
        // picture's worth went through, it goes back. Not on the GUI
        // thread, which a walk of the allocator's heaps would hold.
        if (s.held == 0 && s.sinceTrim > kUsualBytes && !tavlo_guithread::OnFirstThread()) {
            s.sinceTrim = 0;
            trim = true;
        }
    }
    s.freed.notify_all();
    if (trim)
        malloc_trim(0);
}

qint64 DecodeBudget::HeldBytes()
{
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.held;
}

int DecodeBudget::QueuedOversized()
{
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return int(s.queue.size());
}

void DecodeBudget::SetQueuedWaitMs(int ms)
{
    g_queuedWaitMs = ms;
}

SafeImageReader::Result DecodeBudget::Take(std::unique_ptr<DecodeBudget>& budget, qint64 bytes, qint64 sourcePixels,
                                           bool oversized, const QDeadlineTimer& deadline)
{
    if (sourcePixels > SafeImageReader::kLargeDecodePixels)
        TavloAssertOffGuiThread("decode of a large picture");
    budget.reset(new (std::nothrow) DecodeBudget(bytes, oversized, deadline));
    if (!budget)
        return SafeImageReader::Broken;
    switch (budget->outcome()) {
    case Held:
        break;
    case TooLarge:
        return SafeImageReader::TooLarge;
    case Busy:
        return SafeImageReader::Busy;
    case TimedOut:
        return SafeImageReader::TimedOut;
    }
    return SafeImageReader::Decoded;
}
