/*
 * Keeps a two-level account of decode time, with receivers charging both themselves and their
 * page. Of() ties each group to its QObject through a GroupHolder child, while decodes share
 * ownership of the group and can still ask it after the object has gone. Ending a group refuses
 * further charges and takes its time off the page.
 */
#include "decodegroup.h"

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
        // The property holds a bare pointer to this holder, so it is cleared before that pointer
        // dangles.
        if (parent())
            parent()->setProperty(kProperty, QVariant());
    }
    static constexpr const char* kProperty = "tavloDecodeGroup";
    const std::shared_ptr<DecodeGroup>& group() const { return m_group; }

private:
    std::shared_ptr<DecodeGroup> m_group;
};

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

DecodeGroup::DecodeGroup(std::shared_ptr<DecodeGroup> page)
    : m_page(std::move(page))
    , m_limitNs(m_page ? 0 : qint64(kPageCpuMs) * 1000000)
{
}

DecodeGroup::~DecodeGroup()
{
    end();
}

std::shared_ptr<DecodeGroup> DecodeGroup::Of(QObject* receiver)
{
    if (!receiver)
        return std::make_shared<DecodeGroup>();
    // The first group is kept: a receiver moved to another parent later still charges its first
    // page.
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
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both the holder and the destructor call this; the exchange keeps the time from being
    // subtracted twice.
    if (m_ended.exchange(true))
        return;
    // The page no longer pays for what this receiver spent.
    if (m_page)
        m_page->m_spentNs -= m_spentNs.load();
}

bool DecodeGroup::ended() const
{
    return m_ended.load() || (m_page && m_page->ended());
}

bool DecodeGroup::charge(qint64 cpuNs)
{
    // The same lock as in end(), so a charge is either complete before the page's refund or
    // refused after it.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended.load())
        return false;
    m_spentNs += cpuNs;
    if (m_page)
        m_page->m_spentNs += cpuNs;
    return !spent();
}

bool DecodeGroup::spent() const
{
    return m_page ? m_page->spent() : m_spentNs.load() >= m_limitNs;
}

qint64 DecodeGroup::spentMs() const
{
    return (m_page ? m_page->m_spentNs.load() : m_spentNs.load()) / 1000000;
}
