/*
 * Answers three queries on the organisation tree: one level, the chain of parents, and a search in
 * a subtree. Each handler authorises the caller, reads the JSON body, collects its result inside
 * context.read() and replies after it. The caller's company limits where a query may start, and an
 * unknown starting point gives kOrgChanged rather than an empty list.
 */
#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include <QJsonArray>

#include <httplib.h>

namespace {

// Cuts a stored record down to the fields clients get. A field the record lacks is left out, since
// inserting an undefined value adds no key.
QJsonObject organisation(const QJsonObject &org)
{
    QJsonObject out;
    for (const char *key : {"id", "parentId", "name", "isParent", "dvcCnt", "onlineDvcCnt"})
        out.insert(QLatin1String(key), org.value(QLatin1String(key)));
    return out;
}

} // namespace

void registerOrgRoutes(SimRouter &router, SimContext &context, const SessionPtr &session)
{
    // One level of the tree: the children of "parentId" (absent or 0: the top).
    router.post("/api/resource/camera/cnt/org/tree",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const int parentId = body.value(QLatin1String("parentId")).toInt(0);
        // Tells an unknown parent from one without children, as both give an empty list. Only the
        // first is an error; parent 0 is always known.
        bool known = false;
        const QJsonArray children = context.read([&](const SimData &data) {
            QJsonArray list;
            known = parentId == 0 || data.organisationIndex(parentId, caller.companyId) >= 0;
            for (const QJsonObject &org : data.organisations()) {
                if (org.value(QLatin1String("parentId")).toInt() == parentId && SimData::ofCompany(org, caller.companyId))
                    list.append(organisation(org));
            }
            return list;
        });
        if (!known)
            return simapi::replyError(res, simapi::kOrgChanged, QStringLiteral("组织不存在或已变更"));
        envelope::reply(res, envelope::ok(children));
    });

    // The chain from the top organisation down to "id".
    router.post("/api/org/parent", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const int id = body.value(QLatin1String("id")).toInt(-1);
        const QJsonArray chain = context.read([id, &caller](const SimData &data) {
            QJsonArray list;
            // Climbs by parentId and prepends, so 7 under 3 under 1 gives [1, 3, 7]. The company
            // is checked for the starting id only. The loop ends at a parent that isn't found, so
            // the links must not form a ring.
            int index = data.organisationIndex(id, caller.companyId);
            while (index >= 0) {
                const QJsonObject org = data.organisations().at(index);
                list.prepend(organisation(org));
                index = data.organisationIndex(org.value(QLatin1String("parentId")).toInt());
            }
            return list;
        });
        if (chain.isEmpty())
            return simapi::replyError(res, simapi::kOrgChanged, QStringLiteral("组织不存在或已变更"));
        envelope::reply(res, envelope::ok(chain));
    });

    // Organisations of the subtree of "id" whose name contains "name".
    router.post("/api/org/app/list/page", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const int id = body.value(QLatin1String("id")).toInt(-1);
        const QString name = body.value(QLatin1String("name")).toString();
        bool known = false;
        const QJsonArray found = context.read([&](const SimData &data) {
            QJsonArray list;
            // Empty ids mean an unknown start, while a search without matches still succeeds with
            // an empty page. The ids are looked up again in the same read(), against the same
            // data.
            const QVector<int> ids = data.subtreeIds(id, caller.companyId);
            known = !ids.isEmpty();
            for (const int orgId : ids) {
                const QJsonObject org = data.organisations().at(data.organisationIndex(orgId));
                // An empty or missing name is contained in every name, so the whole subtree is
                // listed.
                if (org.value(QLatin1String("name")).toString().contains(name, Qt::CaseInsensitive))
                    list.append(organisation(org));
            }
            return list;
        });
        if (!known)
            return simapi::replyError(res, simapi::kOrgChanged, QStringLiteral("组织不存在或已变更"));
        // Paging comes after the filter, so pages count matches; the defaults are page 1 with 20
        // entries.
        simapi::replyPage(res, found, body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(20));
    });
}
