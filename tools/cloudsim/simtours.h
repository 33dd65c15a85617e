#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <mutex>

class SimData;

// The user's tour schemes as the platform keeps them. A scheme of type 0 tours
// an organisation ("orgId") or a group ("groupSerial"); types 1 and 2 tour
// chosen cameras ("device": [{"deviceSerial", "channelNo", "sort"}]). Ids are
// 64-bit. Any thread may call.
class SimTours
{
public:
    struct Plan
    {
        qint64 id = 0;
        int type = 0;
        int interval = 0;
        qint64 orgId = 0;
        QString groupSerial;
        QString name;
        qint64 createTime = 0;
        qint64 updateTime = 0;
        QJsonArray device; // chosen cameras, by "sort"
    };

    explicit SimTours(QVector<Plan> plans);
    // The demo's schemes: the quick tour of the top organisation and one
    // custom scheme of six cameras.
    static QVector<Plan> seed(const SimData &data);

    QVector<Plan> plans() const;
    bool find(qint64 id, Plan *plan) const;
    bool remove(qint64 id);
    // Creates (id 0 or unknown) or updates a scheme from a save request; the
    // scheme's id.
    qint64 save(const QJsonObject &request);

private:
    mutable std::mutex m_plansMutex;
    QVector<Plan> m_plans; // guarded by m_plansMutex
    qint64 m_nextId;       // guarded by m_plansMutex
};
