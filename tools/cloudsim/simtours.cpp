/*
 * Holds the tour schemes in one mutex-guarded vector, searched linearly by id, and hands out
 * copies so callers need no lock. seed() builds a starting list that fits the constructor, and
 * save() then creates or updates schemes from requests. Ids are handed out upwards, so a removed
 * id is not given to a later scheme.
 */
#include "simtours.h"

#include "simdata.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace {

const qint64 kFirstId = 5000000000001LL; // beyond 32 bits on purpose

// Goes through QVariant so that a number and a decimal string give the same id, beyond 32 bits
// too; a missing value gives 0.
qint64 int64Of(const QJsonValue &value)
{
    return value.toVariant().toLongLong();
}

} // namespace

SimTours::SimTours(QVector<Plan> plans)
    : m_plans(std::move(plans))
    , m_nextId(kFirstId)
{
    // Starts past the highest given id: with 5000000000001 and 5000000000002 seeded, the next is
    // 5000000000003.
    for (const Plan &plan : m_plans)
        m_nextId = std::max(m_nextId, plan.id + 1);
}

QVector<SimTours::Plan> SimTours::seed(const SimData &data)
{
    QVector<Plan> plans;
    const qint64 created = 1690000000000LL;
    // Takes the first organisation whose parentId is 0 or absent; without one there is no quick
    // scheme, and the custom scheme keeps its id all the same.
    for (const QJsonObject &org : data.organisations()) {
        if (org.value(QLatin1String("parentId")).toInt() == 0) {
            Plan quick;
            quick.id = kFirstId;
            quick.type = 0;
            quick.interval = 30;
            quick.orgId = org.value(QLatin1String("id")).toInt();
            quick.createTime = quick.updateTime = created;
            plans.append(quick);
            break;
        }
    }
    Plan custom;
    custom.id = kFirstId + 1;
    custom.type = 1;
    custom.interval = 15;
    custom.name = QStringLiteral("出入口巡视") + data.nameMarkup();
    custom.createTime = custom.updateTime = created;
    // "sort" counts from 1; with four cameras the scheme gets 1 to 4.
    for (int i = 0; i < data.cameras().size() && i < 6; ++i) {
        const QJsonObject camera = data.cameras().at(i);
        custom.device.append(QJsonObject{{QStringLiteral("deviceSerial"), camera.value(QLatin1String("deviceSerial"))},
                                         {QStringLiteral("channelNo"), camera.value(QLatin1String("channelNo"))},
                                         {QStringLiteral("sort"), i + 1}});
    }
    plans.append(custom);
    return plans;
}

QVector<SimTours::Plan> SimTours::plans() const
{
    std::lock_guard<std::mutex> lock(m_plansMutex);
    return m_plans;
}

// *plan is written only when the id is found.
bool SimTours::find(qint64 id, Plan *plan) const
{
    std::lock_guard<std::mutex> lock(m_plansMutex);
    for (const Plan &p : m_plans) {
        if (p.id == id) {
            *plan = p;
            return true;
        }
    }
    return false;
}

bool SimTours::remove(qint64 id)
{
    std::lock_guard<std::mutex> lock(m_plansMutex);
    for (int i = 0; i < m_plans.size(); ++i) {
        if (m_plans.at(i).id == id) {
            m_plans.remove(i);
            return true;
        }
    }
    return false;
}

// The lock is held throughout because plan points into m_plans, which another thread could
// otherwise reallocate.
qint64 SimTours::save(const QJsonObject &request)
{
    std::lock_guard<std::mutex> lock(m_plansMutex);
    const qint64 id = int64Of(request.value(QLatin1String("id")));
    Plan *plan = nullptr;
    for (Plan &p : m_plans) {
        if (id != 0 && p.id == id)
            plan = &p;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!plan) {
        Plan fresh;
        // An unknown id is not adopted: the scheme gets a new one, so callers must go on with the
        // returned id.
        fresh.id = m_nextId++;
        fresh.createTime = now;
        m_plans.append(fresh);
        // Taken after the append, which may move the elements.
        plan = &m_plans.last();
    }
    // These four are overwritten even when absent from the request, becoming 0 or empty, whereas
    // the name and cameras are then kept.
    plan->type = request.value(QLatin1String("roundSchemeType")).toInt();
    plan->interval = request.value(QLatin1String("roundSchemeInterval")).toInt();
    plan->orgId = int64Of(request.value(QLatin1String("orgId")));
    plan->groupSerial = request.value(QLatin1String("groupSerial")).toString();
    if (request.contains(QLatin1String("roundSchemeName")))
        plan->name = request.value(QLatin1String("roundSchemeName")).toString();
    // An absent "device" keeps the cameras; [] empties them.
    if (request.value(QLatin1String("device")).isArray()) {
        QJsonArray device = request.value(QLatin1String("device")).toArray();
        QVector<QJsonObject> sorted;
        for (const QJsonValue &v : device)
            sorted.append(v.toObject());
        // Entries without "sort" go last, in the order sent: sorts 2, none, 1 become 1, 2, none.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QLatin1String("sort")).toInt(INT_MAX) < b.value(QLatin1String("sort")).toInt(INT_MAX);
        });
        plan->device = QJsonArray();
        for (const QJsonObject &o : sorted)
            plan->device.append(o);
    }
    plan->updateTime = now;
    return plan->id;
}
