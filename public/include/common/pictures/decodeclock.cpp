/*
 * Measures a decode's time as the difference between two readings of one CPU counter, picked at
 * construction, so that a later change of the global source leaves running clocks alone.
 */
#include "decodeclock.h"

#include <atomic>

#include <time.h>

namespace {

std::atomic<DecodeClock::CpuSource> g_source{nullptr};

} // namespace

// m_source must be declared before m_startNs, whose first reading goes through it. A limit of 500
// ms gives 500000000 ns and a ceiling of 2000 ms.
DecodeClock::DecodeClock(int cpuLimitMs)
    : m_source(g_source.load())
    , m_startNs(m_source ? m_source() : ThreadCpuNs())
    , m_limitNs(qint64(cpuLimitMs) * 1000000)
    , m_wall(qint64(cpuLimitMs) * kWallFactor)
{
}

bool DecodeClock::expired() const
{
    if (m_source)
        return m_source() - m_startNs >= m_limitNs;
    return ThreadCpuNs() - m_startNs >= m_limitNs || m_wall.hasExpired();
}

bool DecodeClock::expiredAt(qint64 cpuNs) const
{
    return cpuNs >= m_limitNs || (!m_source && m_wall.hasExpired());
}

qint64 DecodeClock::cpuMs() const
{
    return cpuNs() / 1000000;
}

qint64 DecodeClock::cpuNs() const
{
    return (m_source ? m_source() : ThreadCpuNs()) - m_startNs;
}

qint64 DecodeClock::ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void DecodeClock::SetCpuSource(CpuSource source)
{
    g_source = source;
}
