#pragma once

// DecodeBudget: a decode's share of what all decodes of the process may
// hold at once, held from construction to destruction: memory
// (SafeImageReader::kDecodeBudgetMiB) and, for a decode that costs more than
// a camera's largest picture (DecodeCost::Large), one of kOversizedAtOnce
// places. Pictures a hostile sender can make as many of as it likes must
// leave the rest to the usual ones: a decode that needs more memory than a
// usual picture (kUsualBytes: a 4K picture whole in 32 bits) is a large
// one, and the large ones together hold at most kLargeShareBytes (one that
// would need more is refused at once); the oversized ones, long on the CPU
// whatever size they are shown at, run only so many at once, and one queued
// behind them waits at most kQueuedWaitMs. A decode on the GUI thread never
// waits: what does not fit at once is refused. Elsewhere a decode waits for
// its share until the deadline. When the last decode of a run lets go of its
// share, the memory the allocator kept for them goes back to the system.
// Any thread.

#include "safeimagereader.h"

#include <QDeadlineTimer>
#include <QtGlobal>

#include <memory>

class DecodeBudget
{
public:
    static constexpr qint64 kMiB = 1024 * 1024;
    static constexpr qint64 kTotalBytes = 352 * kMiB;
    // A progressive 8192 x 4320 JPEG with every component at full
    // resolution keeps 203 MiB of coefficients.
    static constexpr qint64 kLargeShareBytes = 224 * kMiB;
    static constexpr qint64 kUsualBytes = 40 * kMiB;
    static constexpr int kOversizedAtOnce = 2;
    // The longest an oversized decode waits in the queue for its place.
    static constexpr int kQueuedWaitMs = 1000;

    enum Outcome {
        Held,
        TooLarge, // more than a decode may ever hold
        Busy,     // the budget is taken just now, on a thread that does not wait
        TimedOut  // the budget was not free before the deadline
    };

    // oversized: the decode costs more than a camera's largest picture.
    DecodeBudget(qint64 bytes, bool oversized, const QDeadlineTimer& deadline);
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    Outcome outcome() const { return m_outcome; }
    bool held() const { return m_outcome == Held; }

    // What all decodes hold now, in bytes, and how many oversized ones wait
    // for a place (tests).
    static qint64 HeldBytes();
    static int QueuedOversized();
    // The queue's wait from now on (tests; kQueuedWaitMs unless set).
    static void SetQueuedWaitMs(int ms);

    // Holds bytes for a decode of a picture of sourcePixels in budget and
    // says what the reader makes of the outcome: Decoded when held, else
    // TooLarge, Busy, TimedOut, or Broken when memory ran out.
    static SafeImageReader::Result Take(std::unique_ptr<DecodeBudget>& budget, qint64 bytes, qint64 sourcePixels,
                                        bool oversized, const QDeadlineTimer& deadline);

private:
    qint64 m_bytes;
    bool m_large;
    bool m_oversized;
    Outcome m_outcome = TooLarge;
};
