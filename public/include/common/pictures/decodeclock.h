#pragma once

// DecodeClock: the time a picture's decode may take. It counts the decoding
// thread's own CPU time, so that a busy machine does not fail a picture that
// would decode in time on its own, with a ceiling on the time on the clock
// (kWallFactor times the limit) for a decode that barely runs. The decoders
// ask it between rows and passes, wherever the time goes. One decode, the
// thread that made it.
//
// Tests drive it: with a source of CPU time set, clocks made from then on
// read that instead of the thread's, and leave the ceiling out, so that a
// limit is passed after as many asks on any machine.

#include <QDeadlineTimer>
#include <QtGlobal>

class DecodeClock
{
public:
    static constexpr int kWallFactor = 4;
    // Nanoseconds of CPU time, as ThreadCpuNs counts them.
    using CpuSource = qint64 (*)();

    explicit DecodeClock(int cpuLimitMs);

    // The limit has passed (CPU time or the ceiling).
    bool expired() const;
    // The same, with the CPU time since the start read already (cpuNs).
    bool expiredAt(qint64 cpuNs) const;
    // The CPU time this thread has used since the clock started.
    qint64 cpuMs() const;
    qint64 cpuNs() const;
    // The ceiling on the clock: what a wait (for memory) may last at most.
    QDeadlineTimer wallDeadline() const { return m_wall; }

    // This thread's CPU time in nanoseconds.
    static qint64 ThreadCpuNs();
    // The source of the clocks made from now on; nullptr: ThreadCpuNs, with the ceiling (tests).
    static void SetCpuSource(CpuSource source);

private:
    CpuSource m_source;
    qint64 m_startNs;
    qint64 m_limitNs;
    QDeadlineTimer m_wall;
};
