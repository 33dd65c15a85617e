#pragma once

#include <QElapsedTimer>
#include <QTimer>

// How long the thread that owns the probe (the GUI thread in the benchmarks)
// was kept from its event loop: a precise timer ticks every period, and any
// gap between two ticks beyond the period is time the thread was busy.
class StallProbe
{
public:
    explicit StallProbe(int periodMs = 5);

    // Starts ticking, with no stall so far.
    void start();
    void stop();
    // Forgets the stalls so far: the next gap counts from now.
    void reset();
    // The longest stall since start() or reset(), in ms beyond the period,
    // including a gap still open while it ticks.
    double worstMs() const;

private:
    const int m_periodMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
};
