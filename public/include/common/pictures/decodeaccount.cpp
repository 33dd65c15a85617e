#include "decodeaccount.h"

#include "decodebudget.h"
#include "decodegroup.h"

#include <limits>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What the large lane decodes costs more than a camera's picture: its
// threads take the processor only after the usual ones. Raised once for
// the thread, for good (an unprivileged process cannot lower it again):
// the large lanes have threads of their own.
void BehindTheUsual()
{
    static thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

} // namespace

DecodeAccount::DecodeAccount(int cpuLimitMs, SafeImageReader::Lane lane, const QSize& target,
                             std::shared_ptr<DecodeGroup> group)
    : m_clock(cpuLimitMs)
    , m_lane(lane)
    , m_target(target)
    , m_group(std::move(group))
    , m_allowance(std::numeric_limits<qint64>::max())
{
    if (m_lane == SafeImageReader::LargeLane)
        BehindTheUsual();
}

SafeImageReader::Result DecodeAccount::planned(DecodeCost::Plan* plan)
{
    m_target = plan->target;
    m_allowance = kOutgrowFactor * plan->work + kSlackUnits;
    // More memory than a usual picture is the large lane's too.
    if (m_lane == SafeImageReader::UsualLane && (plan->large || plan->bytes > DecodeBudget::kUsualBytes))
        return SafeImageReader::Outgrown;
    if (m_lane == SafeImageReader::LargeLane)
        plan->large = true;
    return paid(m_units);
}

SafeImageReader::Result DecodeAccount::paid(qint64 units)
{
    m_units = qMax(m_units, units);
    const SafeImageReader::Result r = check();
    return r != SafeImageReader::Decoded ? r : withinPlan();
}

SafeImageReader::Result DecodeAccount::withinPlan() const
{
    if (m_units > m_allowance)
        return SafeImageReader::TooLarge;
    if (m_lane == SafeImageReader::UsualLane && DecodeCost::Large(m_units, m_target))
        return SafeImageReader::Outgrown;
    return SafeImageReader::Decoded;
}

SafeImageReader::Result DecodeAccount::pastPlan(qint64 units)
{
    const SafeImageReader::Result r = paid(units);
    return r == SafeImageReader::Decoded && m_lane == SafeImageReader::UsualLane ? SafeImageReader::Outgrown : r;
}

SafeImageReader::Result DecodeAccount::paidRow(qint64 units)
{
    // The clock and the page are asked every few rows, or sooner when the
    // rows are long; the plan and the lane at every row.
    if (++m_rowsUnclocked < kRowsBetweenClocks && units - m_unitsClocked < kUnitsBetweenClocks) {
        m_units = qMax(m_units, units);
        if (m_group && m_group->ended())
            return SafeImageReader::Dropped;
        return withinPlan();
    }
    return paid(units);
}

SafeImageReader::Result DecodeAccount::check()
{
    m_rowsUnclocked = 0;
    m_unitsClocked = m_units;
    if (m_group) {
        if (m_group->ended())
            return SafeImageReader::Dropped;
        // The usual lane's decodes are bounded each on their own: the
        // page's time is for the costly ones.
        if (m_lane == SafeImageReader::UsualLane)
            return m_clock.expired() ? SafeImageReader::TimedOut : SafeImageReader::Decoded;
        // One read of the clock for the page and the limit.
        const qint64 now = m_clock.cpuNs();
        const bool within = m_group->charge(now - m_chargedNs);
        m_chargedNs = now;
        if (!within)
            return m_group->ended() ? SafeImageReader::Dropped : SafeImageReader::TimedOut;
        return m_clock.expiredAt(now) ? SafeImageReader::TimedOut : SafeImageReader::Decoded;
    }
    return m_clock.expired() ? SafeImageReader::TimedOut : SafeImageReader::Decoded;
}
