/*
 * Tracks the largest gap between timer ticks. The tick handler, reset() and worstMs() share the
 * last tick's time, so start() resets before ticking begins. worstMs() subtracts the period: a 25
 * ms gap at 5 ms reads 20.
 */
#include "stallprobe.h"

#include <algorithm>

StallProbe::StallProbe(int periodMs)
    : m_periodMs(periodMs)
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(periodMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_worstNs = std::max(m_worstNs, now - m_lastNs);
        m_lastNs = now;
    });
}

void StallProbe::start()
{
    reset();
    m_timer.start();
}

void StallProbe::stop()
{
    m_timer.stop();
}

void StallProbe::reset()
{
    m_lastNs = m_clock.nsecsElapsed();
    m_worstNs = 0;
}

double StallProbe::worstMs() const
{
    const qint64 open = m_timer.isActive() ? m_clock.nsecsElapsed() - m_lastNs : 0;
    return std::max(0.0, double(std::max(m_worstNs, open)) / 1e6 - m_periodMs);
}
