#pragma once

// The simulator for the tree tests: starts cloudsim (the demo company or a
// variant of it), points this module's REST client at it and reads its request
// journal. Header-only; GUI thread.

#include "cloudsimprocess.h"
#include "moduleglobals.h"
#include "resourcerecords.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace treesim {

const QString kOrgPath = QStringLiteral("/api/resource/camera/cnt/org/tree");
const QString kGrpPath = QStringLiteral("/api/resource/v3/group/list/page");
const QString kParentPath = QStringLiteral("/api/org/parent");

// Registers the records under the names the signals use.
inline void registerTypes()
{
    registerResourceMetaTypes();
    qRegisterMetaType<ORGA_INFO>("ORGA_INFO");
    qRegisterMetaType<GROUP_INFO>("GROUP_INFO");
}

class Sim
{
public:
    // nGroups >= 0 keeps only the first nGroups groups of the demo company.
    bool start(int nGroups = -1)
    {
        if (nGroups >= 0) {
            QJsonObject company = CloudSimProcess::demoData();
            QJsonArray groups = company.value(QLatin1String("groups")).toArray();
            while (groups.size() > nGroups)
                groups.removeLast();
            for (const QJsonValue &g : groups)
                m_groupSerials << g.toObject().value(QLatin1String("groupSerial")).toString();
            company.insert(QStringLiteral("groups"), groups);
            m_sim = std::make_unique<CloudSimProcess>(company);
        } else {
            m_sim = std::make_unique<CloudSimProcess>();
        }
        if (!m_sim->start() || m_sim->issueTokens({{"token", "tok-tree"}}).isEmpty())
            return false;
        g_pServerUrl = m_sim->httpUrl().toString().toStdString();
        g_pToken = "tok-tree";
        return true;
    }

    CloudSimProcess &sim() { return *m_sim; }
    // The serials of the groups kept by start(nGroups), in the order the platform lists them.
    QStringList groupSerials() const { return m_groupSerials; }
    bool reset() { return m_sim->reset(); }
    bool fail(const QJsonObject &rule) { return m_sim->fail(rule); }

    int count(const QString &strPath) { return m_sim->requestsTo(strPath).size(); }
    // The body of the request number n (0-based) to a path.
    QJsonObject body(const QString &strPath, int n)
    {
        const QString text = m_sim->requestsTo(strPath).at(n).value(QLatin1String("body")).toString();
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
    bool waitForCount(const QString &strPath, int n, int nTimeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (count(strPath) < n && timer.elapsed() < nTimeoutMs)
            QTest::qWait(20);
        return count(strPath) >= n;
    }

private:
    QStringList m_groupSerials;
    std::unique_ptr<CloudSimProcess> m_sim;
};

} // namespace treesim
