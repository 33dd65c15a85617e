#include "runnablestallprobe.h"

#include <QFile>

#include <algorithm>

RunnableStallProbe::RunnableStallProbe(int periodMs)
    : m_periodMs(periodMs)
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(periodMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void RunnableStallProbe::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 waited = waitedToRunNs();
    const qint64 stall = (now - m_lastNs) - (waited - m_lastWaitedNs) - qint64(m_periodMs) * 1000000;
    m_worstNs = std::max(m_worstNs, stall);
    m_lastNs = now;
    m_lastWaitedNs = waited;
}

void RunnableStallProbe::start()
{
    m_worstNs = 0;
    m_lastNs = m_clock.nsecsElapsed();
    m_lastWaitedNs = waitedToRunNs();
    m_timer.start();
}

void RunnableStallProbe::stop()
{
    // The gap still open counts too (a call that blocked until just now).
    if (m_timer.isActive())
        tick();
    m_timer.stop();
}

qint64 RunnableStallProbe::waitedToRunNs()
{
    // The main thread's: time on the CPU, time waiting on a run queue, slices.
    QFile stat(QStringLiteral("/proc/self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).trimmed().toLongLong();
}
