/*
 * Adds an atomic offset to the system time for simulated time.
 */
#include "simclock.h"

#include <QDateTime>

qint64 SimClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_aheadMs.load();
}

void SimClock::advance(qint64 ms)
{
    if (ms > 0)
        m_aheadMs += ms;
}
