/*
 * Admits decodes against one process-wide account guarded by a mutex. The constructor books a
 * share or records why it could not, and the destructor returns just what was booked and wakes the
 * waiters. Callers must therefore check held() before they allocate.
 */
#include "decodebudget.h"

#include "guithreadcheck.h"

#include <condition_variable>
#include <mutex>

namespace {

struct State
{
    std::mutex mutex;
    std::condition_variable freed;
    qint64 held = 0;
    qint64 largeHeld = 0;
    int oversized = 0;
};

State& Shared()
{
    static State state;
    return state;
}

} // namespace

DecodeBudget::DecodeBudget(qint64 bytes, qint64 sourcePixels, const QDeadlineTimer& deadline)
    : m_bytes(qMax<qint64>(0, bytes))
    , m_large(m_bytes > kUsualBytes)
    , m_oversized(sourcePixels > kOversizedPixels)
{
    // Such a share could never fit, so waiting is pointless; the outcome stays TooLarge.
    if (m_bytes > (m_large ? kLargeShareBytes : kTotalBytes))
        return;
    State& s = Shared();
    // Call with the mutex held. With 100 MiB of large shares booked, another of 80 MiB must wait
    // although the total has room, while a usual one of 30 MiB still gets in.
    const auto fits = [&] {
        return s.held + m_bytes <= kTotalBytes && (!m_large || s.largeHeld + m_bytes <= kLargeShareBytes)
            && (!m_oversized || s.oversized < kOversizedAtOnce);
    };
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!fits()) {
        if (tavlo_guithread::OnFirstThread()) {
            m_outcome = Busy;
            return;
        }
        while (!fits()) {
            const qint64 left = deadline.remainingTime();
            if (left == 0) {
                m_outcome = TimedOut;
                return;
            }
            // A negative remaining time means a deadline that never expires.
            if (left < 0)
                s.freed.wait(lock);
            else
                s.freed.wait_for(lock, std::chrono::milliseconds(left));
        }
    }
    s.held += m_bytes;
    if (m_large)
        s.largeHeld += m_bytes;
    if (m_oversized)
        ++s.oversized;
    m_outcome = Held;
}

DecodeBudget::~DecodeBudget()
{
    if (m_outcome != Held)
        return;
    State& s = Shared();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.held -= m_bytes;
        if (m_large)
            s.largeHeld -= m_bytes;
        if (m_oversized)
            --s.oversized;
    }
    // Wakes all, because waiters need different amounts: a single one woken might still not fit
    // while another would.
    s.freed.notify_all();
}

qint64 DecodeBudget::HeldBytes()
{
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.held;
}
