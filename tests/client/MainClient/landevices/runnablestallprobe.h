#pragma once

#include <QElapsedTimer>
#include <QTimer>

// How long the GUI thread was kept from its event loop by its own work or a
// blocking call: like tools/bench's StallProbe (a precise timer ticks every
// period; a longer gap is a stall), less the time the scheduler kept the
// thread waiting to run (/proc/self/schedstat), so that a loaded machine does
// not read as a stall. Construct and use on the GUI thread.
class RunnableStallProbe
{
public:
    explicit RunnableStallProbe(int periodMs = 5);

    void start();
    void stop();
    // The longest stall since start(), in ms beyond the period.
    double worstMs() const { return m_worstNs / 1e6; }

private:
    void tick();
    static qint64 waitedToRunNs();

    const int m_periodMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_lastWaitedNs = 0;
    qint64 m_worstNs = 0;
};
