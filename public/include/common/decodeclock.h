#pragma once

// DecodeClock: the time a picture's decode may take. It counts the decoding
// thread's own CPU time, so that a busy machine does not fail a picture that
// would decode in time on its own, with a ceiling on the time on the clock
// (kWallFactor times the limit) for a decode that barely runs. The decoders
// ask it between rows and passes, wherever the time goes. One decode, the
// thread that made it.

#include <QDeadlineTimer>
#include <QtGlobal>

class DecodeClock
{
public:
    static constexpr int kWallFactor = 4;

    explicit DecodeClock(int cpuLimitMs);

    // The limit has passed (CPU time or the ceiling).
    bool expired() const;
    // The CPU time this thread has used since the clock started.
    qint64 cpuMs() const;
    // The ceiling on the clock: what a wait (for memory) may last at most.
    QDeadlineTimer wallDeadline() const { return m_wall; }

    // This thread's CPU time in nanoseconds.
    static qint64 ThreadCpuNs();

private:
    qint64 m_startNs;
    qint64 m_limitNs;
    QDeadlineTimer m_wall;
};
