#include "streampacer.h"

#include <algorithm>

namespace {

// Past a day of stream time the pacing counts on from the last picture shown,
// which keeps every sum far from overflow.
constexpr int64_t kMaxSpanMs = 24LL * 3600 * 1000;
// A picture due longer ago than this is shown at once and the pacing restarts
// from it, instead of racing to catch up.
constexpr auto kLateLimit = std::chrono::milliseconds(500);

int boundedSpeed(int speedLog2)
{
    return std::max(-StreamPacer::kMaxSpeedLog2, std::min(StreamPacer::kMaxSpeedLog2, speedLog2));
}

// us holds at most a day: shifting by 4 stays far below the limit.
std::chrono::microseconds scaled(int64_t us, int speedLog2)
{
    return std::chrono::microseconds(speedLog2 >= 0 ? us >> speedLog2 : us << -speedLog2);
}

} // namespace

void StreamPacer::setFrameRate(int fpsTimes100)
{
    const int64_t fps100 = fpsTimes100 == 0 ? 2500 : std::max(100, std::min(12000, fpsTimes100));
    m_intervalUs = 100000000 / fps100;
}

void StreamPacer::restart()
{
    m_based = false;
    m_hasLast = false;
}

StreamPacer::Clock::duration StreamPacer::frameInterval(int speedLog2) const
{
    return scaled(m_intervalUs, boundedSpeed(speedLog2));
}

StreamPacer::Clock::time_point StreamPacer::due(int64_t timeMs, int speedLog2, Clock::time_point now)
{
    const int speed = boundedSpeed(speedLog2);
    if (!m_based) {
        m_based = true;
        m_baseStamp = timeMs;
        m_baseWall = now;
        return now;
    }
    if (m_hasLast) {
        int64_t step = 0;
        if (__builtin_sub_overflow(timeMs, m_lastStamp, &step) || step <= 0 || step > kStampJumpMs)
            return restartAfterLast(timeMs, speed, now);
    }
    int64_t span = 0;
    if (__builtin_sub_overflow(timeMs, m_baseStamp, &span) || span < 0)
        return restartAfterLast(timeMs, speed, now);
    if (span > kMaxSpanMs) {
        if (!m_hasLast)
            return restartAfterLast(timeMs, speed, now);
        m_baseStamp = m_lastStamp;
        m_baseWall = m_lastWall;
        span = timeMs - m_lastStamp; // within kStampJumpMs, checked above
    }
    const Clock::time_point at = m_baseWall + scaled(span * 1000, speed);
    if (at < now - kLateLimit) {
        m_baseWall = now;
        m_baseStamp = timeMs;
        return now;
    }
    return at;
}

StreamPacer::Clock::time_point StreamPacer::restartAfterLast(int64_t timeMs, int speedLog2, Clock::time_point now)
{
    m_based = true;
    m_baseStamp = timeMs;
    m_baseWall = m_hasLast ? std::max(now, m_lastWall + frameInterval(speedLog2)) : now;
    return m_baseWall;
}

void StreamPacer::shown(int64_t timeMs, Clock::time_point now)
{
    m_lastStamp = timeMs;
    m_lastWall = now;
    m_hasLast = true;
}
