#pragma once

// DecodeBudget: a decode's share of what all decodes of the process may
// hold at once, held from construction to destruction: memory
// (SafeImageReader::kDecodeBudgetMiB) and, for a picture of more pixels than
// any camera makes, one of kOversizedAtOnce places. Pictures a hostile
// sender can make as many of as it likes must leave the rest to the usual
// ones: a decode that needs more memory than a usual picture (kUsualBytes:
// a 4K picture whole in 32 bits) is a large one, and the large ones
// together hold at most kLargeShareBytes (one that would need more is
// refused at once); the oversized ones, each cheap in memory when shown
// small but long on the CPU, run only so many at once, and one queued
// behind them waits at most kQueuedWaitMs. A decode on the GUI thread never
// waits: what does not fit at once is refused. Elsewhere a decode waits for
// its share until the deadline. Any thread.

#include "safeimagereader.h"

#include <QDeadlineTimer>
#include <QtGlobal>

#include <memory>

class DecodeBudget
{
public:
    static constexpr qint64 kMiB = 1024 * 1024;
    static constexpr qint64 kTotalBytes = 288 * kMiB;
    static constexpr qint64 kLargeShareBytes = 160 * kMiB;
    static constexpr qint64 kUsualBytes = 40 * kMiB;
    // 4096 x 3072: more than the largest camera picture.
    static constexpr qint64 kOversizedPixels = 4096 * 3072;
    static constexpr int kOversizedAtOnce = 2;
    // The longest an oversized decode waits in the queue for its place.
    static constexpr int kQueuedWaitMs = 1000;

    enum Outcome {
        Held,
        TooLarge, // more than a decode may ever hold
        Busy,     // the budget is taken just now, on a thread that does not wait
        TimedOut  // the budget was not free before the deadline
    };

    // sourcePixels: of the picture decoded.
    DecodeBudget(qint64 bytes, qint64 sourcePixels, const QDeadlineTimer& deadline);
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    Outcome outcome() const { return m_outcome; }
    bool held() const { return m_outcome == Held; }

    // What all decodes hold now, in bytes, and how many oversized ones wait
    // for a place (tests).
    static qint64 HeldBytes();
    static int QueuedOversized();

    // Holds bytes for a decode of a picture of sourcePixels in budget and
    // says what the reader makes of the outcome: Decoded when held, else
    // TooLarge, Busy, TimedOut, or Broken when memory ran out.
    static SafeImageReader::Result Take(std::unique_ptr<DecodeBudget>& budget, qint64 bytes, qint64 sourcePixels,
                                        const QDeadlineTimer& deadline);

private:
    qint64 m_bytes;
    bool m_large;
    bool m_oversized;
    Outcome m_outcome = TooLarge;
};
