/*
 * Ties decodes to the life of a receiver object and pools their CPU time by page. Of() hangs a
 * holder on the receiver and one on its parent; a holder's destruction sets the flag that ended()
 * and charge() read. Time is summed in the page's group under its mutex, and drains as wall time
 * passes.
 */
#include "decodegroup.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVariant>

namespace {

// Holds a group for the life of its object, a child of it: destroyed with
// the object's children, it ends the group.
class GroupHolder : public QObject
{
public:
    GroupHolder(QObject* owner, std::shared_ptr<DecodeGroup> group)
        : QObject(owner)
        , m_group(std::move(group))
    {
        // Found through the owner's property, not among its children (a
        // view holds thousands of cards).
        owner->setProperty(kProperty, QVariant::fromValue(static_cast<void*>(this)));
    }
    ~GroupHolder() override
    {
        m_group->end();
        // Keeps HolderOf from returning a dangling pointer when the holder goes before its owner.
        if (parent())
            parent()->setProperty(kProperty, QVariant());
    }
    static constexpr const char* kProperty = "tavloDecodeGroup";
    const std::shared_ptr<DecodeGroup>& group() const { return m_group; }

private:
    std::shared_ptr<DecodeGroup> m_group;
};

std::atomic<DecodeGroup::WallSource> g_wall{nullptr};

qint64 WallMs()
{
    if (const DecodeGroup::WallSource source = g_wall.load())
        return source();
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

GroupHolder* HolderOf(QObject* owner)
{
    const QVariant held = owner->property(GroupHolder::kProperty);
    return held.isValid() ? static_cast<GroupHolder*>(held.value<void*>()) : nullptr;
}

} // namespace

DecodeGroup::DecodeGroup(qint64 cpuLimitMs)
    : m_limitNs(qMax<qint64>(1, cpuLimitMs) * 1000000)
{
}

// With a page the limit stays 0, since charge() and spent() use the page's.
DecodeGroup::DecodeGroup(std::shared_ptr<DecodeGroup> page)
    : m_page(std::move(page))
    , m_limitNs(m_page ? 0 : qint64(kPageCpuMs) * 1000000)
{
}

DecodeGroup::~DecodeGroup()
{
    end();
}

// Runs on the receiver's thread, as it sets properties and creates children. A receiver without a
// parent gets an allowance of its own.
std::shared_ptr<DecodeGroup> DecodeGroup::Of(QObject* receiver)
{
    if (!receiver)
        return std::make_shared<DecodeGroup>();
    if (GroupHolder* held = HolderOf(receiver))
        return held->group();
    std::shared_ptr<DecodeGroup> page;
    if (QObject* parent = receiver->parent()) {
        GroupHolder* pageHolder = HolderOf(parent);
        if (!pageHolder)
            pageHolder = new GroupHolder(parent, std::make_shared<DecodeGroup>());
        page = pageHolder->group();
    }
    auto group = std::make_shared<DecodeGroup>(page);
    new GroupHolder(receiver, group);
    return group;
}

void DecodeGroup::end()
{
    m_ended = true;
}

bool DecodeGroup::ended() const
{
    return m_ended.load() || (m_page && m_page->ended());
}

DecodeGroup& DecodeGroup::page()
{
    return m_page ? *m_page : *this;
}

const DecodeGroup& DecodeGroup::page() const
{
    return m_page ? *m_page : *this;
}

// The caller holds the mutex, as even this const read drains the sum. Were kPageRefillMs 1000, a
// limit of 500 ms would drain 500000 ns each millisecond. The floor at 0 keeps idle time from
// being saved up.
qint64 DecodeGroup::spentNowNs() const
{
    const qint64 now = WallMs();
    if (m_lookedMs >= 0 && now > m_lookedMs)
        m_spentNs = qMax<qint64>(0, m_spentNs - (now - m_lookedMs) * (m_limitNs / kPageRefillMs));
    m_lookedMs = now;
    return m_spentNs;
}

bool DecodeGroup::charge(qint64 cpuNs)
{
    if (ended())
        return false;
    DecodeGroup& p = page();
    std::lock_guard<std::mutex> lock(p.m_mutex);
    p.spentNowNs();
    // Added even past the limit, as the time is already used: the excess must drain before a
    // charge succeeds again.
    p.m_spentNs += qMax<qint64>(0, cpuNs);
    return p.m_spentNs < p.m_limitNs;
}

bool DecodeGroup::spent() const
{
    const DecodeGroup& p = page();
    std::lock_guard<std::mutex> lock(p.m_mutex);
    return p.spentNowNs() >= p.m_limitNs;
}

qint64 DecodeGroup::spentMs() const
{
    const DecodeGroup& p = page();
    std::lock_guard<std::mutex> lock(p.m_mutex);
    return p.spentNowNs() / 1000000;
}

void DecodeGroup::SetWallSource(WallSource source)
{
    // Existing groups read the new source too, from their next look at the time.
    g_wall = source;
}
