#pragma once

#include <atomic>
#include <chrono>

class RendxPort;

// One clock for the ports whose live pictures are drawn by the threads that
// feed them: instead of each idle port thread waking several times a second
// to see whether its stream paused, this thread sleeps until the earliest
// port's pause is due and wakes only the ports whose stream did pause. It
// runs while some port is registered and ends when none is.
class StreamGapClock
{
public:
    using Clock = std::chrono::steady_clock;

    // The port's thread, under its port's lock, before it waits untimed: the
    // port is woken (RendxPort::wakeForGap) once *due (nanoseconds of Clock,
    // moved on by whoever draws) has passed. unwatch is called as soon as the
    // thread is awake again, for whatever reason; a wake that comes after it
    // is harmless.
    static void watch(RendxPort* port, const std::atomic<int64_t>* due);
    static void unwatch(const RendxPort* port);
};
