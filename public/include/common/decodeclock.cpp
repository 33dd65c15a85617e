/*
 * expired() and cpuMs() subtract the reading of the constructing thread from that of the calling
 * one, so both must be the same thread; a limit of 500 ms allows 2000 ms of wall time.
 */
#include "decodeclock.h"

#include <time.h>

DecodeClock::DecodeClock(int cpuLimitMs)
    : m_startNs(ThreadCpuNs())
    , m_limitNs(qint64(cpuLimitMs) * 1000000)
    , m_wall(qint64(cpuLimitMs) * kWallFactor)
{
}

bool DecodeClock::expired() const
{
    return ThreadCpuNs() - m_startNs >= m_limitNs || m_wall.hasExpired();
}

qint64 DecodeClock::cpuMs() const
{
    return (ThreadCpuNs() - m_startNs) / 1000000;
}

qint64 DecodeClock::ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
