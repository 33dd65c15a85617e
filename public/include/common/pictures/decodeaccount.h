#pragma once

// DecodeAccount: what one decode has cost so far, counted by its decoder
// as it pays it (DecodeCost's prices: each JPEG scan's walk of the blocks
// of its components as it starts, the coded bytes as they are read, the
// pixels as their rows come; a PNG's rows pass by pass as they are
// inflated and expanded), against what the decode was given:
// - its plan: a decode that comes to more than kOutgrowFactor times what
//   its header said it would cost is stopped there (TooLarge): no
//   encoder's picture costs more than its plan;
// - its lane: in the usual lane (SafeImageReader::UsualLane), a decode
//   planned, or come to, more than a camera's largest picture at the size
//   asked leaves (Outgrown), to be decoded again in the large pictures'
//   lane; in the large lane it holds one of the oversized places whatever
//   its plan said, and its thread runs behind the usual ones (a nice value
//   of 10, for good: a large lane's threads are its own);
// - its group (DecodeGroup): dropped when its receiver has gone; outside
//   the usual lane, stopped when its page has no CPU time left just now;
// - its clock (DecodeClock): the reader's time limit.
// The decoder asks between rows, scans and reads. One decode, the thread
// that made it.

#include "decodeclock.h"
#include "decodecost.h"
#include "safeimagereader.h"

#include <QSize>

#include <memory>

class DecodeGroup;

class DecodeAccount
{
public:
    static constexpr int kOutgrowFactor = 2;
    // Besides the plan's multiple: what a picture of a few pixels costs to
    // set up (the library's structures, its first reads), a millisecond.
    static constexpr qint64 kSlackUnits = 1000000;

    DecodeAccount(int cpuLimitMs, SafeImageReader::Lane lane, const QSize& target,
                  std::shared_ptr<DecodeGroup> group);

    const DecodeClock& clock() const { return m_clock; }
    SafeImageReader::Lane lane() const { return m_lane; }

    // The decoder's plan from the header: Decoded to go on, Outgrown when
    // it is large in the usual lane. In the large lane the plan is taken as
    // large.
    SafeImageReader::Result planned(DecodeCost::Plan* plan);
    // What the decode has paid (or is about to pay) in all so far, and
    // whether it goes on: Decoded, or why it stops.
    SafeImageReader::Result paid(qint64 units);
    // The same, for a decode that the decoder finds has gone past the
    // layout its plan was made for (a JPEG component walked again): in the
    // usual lane it leaves at once.
    SafeImageReader::Result pastPlan(qint64 units);
    // The same for one row of many (a PNG's), with the clock and the page
    // asked only every kRowsBetweenClocks rows or kUnitsBetweenClocks.
    SafeImageReader::Result paidRow(qint64 units);
    static constexpr int kRowsBetweenClocks = 16;
    static constexpr qint64 kUnitsBetweenClocks = 1000000;
    // The clock and the group alone.
    SafeImageReader::Result check();
    qint64 units() const { return m_units; }

private:
    // The units paid against the plan's allowance and the lane.
    SafeImageReader::Result withinPlan() const;

    DecodeClock m_clock;
    SafeImageReader::Lane m_lane;
    QSize m_target;
    std::shared_ptr<DecodeGroup> m_group;
    qint64 m_units = 0;
    qint64 m_allowance; // until the plan: none
    qint64 m_chargedNs = 0;
    int m_rowsUnclocked = 0;
    qint64 m_unitsClocked = 0;
};
