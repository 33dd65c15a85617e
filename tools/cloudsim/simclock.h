#pragma once

#include <QtGlobal>

#include <atomic>

// The simulator's own clock for what the service limits in time (wrong
// verification codes a minute, signed addresses' expiry): the wall clock
// plus however far tests moved it on through /__admin/clock, so that a test
// reaches a limit without waiting for it. It only moves forward. Any thread
// may call.
class SimClock
{
public:
    qint64 nowMs() const;
    qint64 nowSecs() const { return nowMs() / 1000; }
    void advance(qint64 ms);

private:
    std::atomic<qint64> m_aheadMs{0};
};
