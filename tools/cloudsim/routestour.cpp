/*
 * Serves the camera tour schemes: listing them, paging through the cameras of one, deleting,
 * saving, and checking cameras or rights. A scheme of type 0 points to an organisation or a group,
 * whose cameras are worked out on each request, while a scheme of another type carries its own
 * device list. The schemes live in the shared SimTours; cameras, organisations and groups are read
 * through context.read. The handlers authorize first, and the organisation and group lookups use
 * the company from the caller's grant.
 */
#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"
#include "simtours.h"
#include "tourknobs.h"

#include <QJsonArray>

#include <httplib.h>

namespace {

const char kNoPlan[] = "60040";

// The camera count is passed in, because it takes planCameras to find it. Type 0 is described by
// its organisation and group, other types by their own name.
QJsonObject planJson(const SimTours::Plan &plan, const SimData &data, int cameraCount, int companyId)
{
    QJsonObject out{
        {QStringLiteral("id"), plan.id},
        {QStringLiteral("roundSchemeType"), plan.type},
        {QStringLiteral("roundSchemeInterval"), plan.interval},
        {QStringLiteral("cameraCount"), cameraCount},
        {QStringLiteral("createTime"), plan.createTime},
        {QStringLiteral("updateTime"), plan.updateTime},
    };
    if (plan.type == 0) {
        // Either index is negative when the company has no such organisation or group. The name
        // then goes out empty, while the stored id or serial is still sent.
        const int orgIndex = data.organisationIndex(int(plan.orgId), companyId);
        const int groupIndex = data.groupIndex(plan.groupSerial, companyId);
        out.insert(QStringLiteral("orgId"), plan.orgId);
        out.insert(QStringLiteral("orgName"),
                   orgIndex < 0 ? QString() : data.organisations().at(orgIndex).value(QLatin1String("name")).toString());
        out.insert(QStringLiteral("groupSerial"), plan.groupSerial);
        out.insert(QStringLiteral("groupName"),
                   groupIndex < 0 ? QString() : data.groups().at(groupIndex).value(QLatin1String("groupName")).toString());
    } else {
        out.insert(QStringLiteral("roundSchemeName"), plan.name);
    }
    return out;
}

// The cameras a scheme tours, in order, each with its "cameraStatus" (0 plays,
// 1 gone): those of the company. onlineOnly drops offline cameras.
QJsonArray planCameras(const SimTours::Plan &plan, const SimData &data, bool onlineOnly, int companyId)
{
    QVector<QJsonObject> cameras;
    if (plan.type == 0) {
        const QVector<int> ids = data.subtreeIds(int(plan.orgId), companyId);
        const int groupIndex = data.groupIndex(plan.groupSerial, companyId);
        // The organisation wins: the group is used only when the organisation gives no ids. A
        // scheme with both set tours the organisation's cameras and ignores the group.
        if (!ids.isEmpty()) {
            for (const QJsonObject &camera : data.cameras()) {
                // The cameras keep the order of the stored camera list, not the order of the ids.
                if (ids.contains(camera.value(QLatin1String("orgId")).toInt()))
                    cameras.append(camera);
            }
        } else if (groupIndex >= 0) {
            cameras = simapi::groupCameras(data, groupIndex);
        }
    } else {
        for (const QJsonValue &v : plan.device) {
            const QJsonObject d = v.toObject();
            const int index = data.cameraIndex(d.value(QLatin1String("deviceSerial")).toString(),
                                               d.value(QLatin1String("channelNo")).toInt(), companyId);
            cameras.append(index < 0 ? QJsonObject{{QStringLiteral("deviceSerial"), d.value(QLatin1String("deviceSerial"))},
                                                   {QStringLiteral("channelNo"), d.value(QLatin1String("channelNo"))},
                                                   {QStringLiteral("cameraStatus"), 1}}
                                     : data.cameras().at(index));
        }
    }
    QJsonArray list;
    for (const QJsonObject &camera : cameras) {
        // The record made for a gone camera has no status, which reads as 0, so onlineOnly drops
        // it along with the offline cameras.
        if (onlineOnly && camera.value(QLatin1String("status")).toInt() != 1)
            continue;
        // A record made for a gone camera has no codes, so publicCamera inserts an undefined
        // value, which QJsonObject treats as removing the key.
        QJsonObject out = simapi::publicCamera(camera);
        // Keeps the 1 set above for a gone camera; only records without the field are marked as
        // playable.
        if (!out.contains(QLatin1String("cameraStatus")))
            out.insert(QStringLiteral("cameraStatus"), 0);
        list.append(out);
    }
    return list;
}

} // namespace

void registerTourRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                        const std::shared_ptr<SimTours> &tours)
{
    // Adds the admin route whose overrides the camera check at the end of this function obeys.
    registerTourKnobRoutes(router);
    router.post("/api/resource/round/scheme/list", [&context, session, tours](const httplib::Request &req,
                                                                              httplib::Response &res) {
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller))
            return;
        // The local list stays the same through the loop even if another request saves or deletes
        // a scheme meanwhile.
        const QVector<SimTours::Plan> plans = tours->plans();
        const QJsonArray list = context.read([&plans, &caller](const SimData &data) {
            QJsonArray out;
            // The count includes offline and gone cameras, since onlineOnly is false. It therefore
            // agrees with the total of the camera list below when that is asked for without a
            // filter.
            for (const SimTours::Plan &plan : plans)
                out.append(planJson(plan, data, planCameras(plan, data, false, caller.companyId).size(),
                                    caller.companyId));
            return out;
        });
        envelope::reply(res, envelope::ok(list));
    });

    router.post("/api/resource/round/scheme/v2/camera/list/page",
                [&context, session, tours](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        // The order matters: the body is read only after the token has passed, and the helper that
        // fails has already written the reply.
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        SimTours::Plan plan;
        // Going through QVariant accepts the id as a JSON number or as digits in a text. A missing
        // id becomes 0 and is looked up like any other.
        if (!tours->find(body.value(QLatin1String("id")).toVariant().toLongLong(), &plan))
            return simapi::replyError(res, kNoPlan, QStringLiteral("方案不存在"));
        // Only the value 1 filters. A missing deviceStatus reads as -1 and, like other values,
        // gives the whole list.
        const bool onlineOnly = body.value(QLatin1String("deviceStatus")).toInt(-1) == 1;
        // The filter runs before the paging, so page numbers and total refer to the cameras that
        // are left.
        const QJsonArray cameras = context.read([&](const SimData &data) { return planCameras(plan, data, onlineOnly, caller.companyId); });
        simapi::replyPage(res, cameras, body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(20));
    });

    router.post("/api/resource/round/scheme/delete", [session, tours](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        if (!simapi::authorize(*session, req, res) || !simapi::readBody(req, res, &body))
            return;
        // A false from remove is answered as an unknown scheme.
        if (!tours->remove(body.value(QLatin1String("id")).toVariant().toLongLong()))
            return simapi::replyError(res, kNoPlan, QStringLiteral("方案不存在"));
        envelope::reply(res, envelope::ok());
    });

    router.post("/api/resource/round/scheme/update/v2",
                [&context, session, tours](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const qint64 orgId = body.value(QLatin1String("orgId")).toVariant().toLongLong();
        const QString groupSerial = body.value(QLatin1String("groupSerial")).toString();
        // Both rights are checked before anything is saved, the organisation first, so a request
        // that is wrong in both gets kOrgChanged. An orgId of 0 or less and an empty groupSerial
        // count as not given and skip their check.
        const QString failure = context.read([&](const SimData &data) {
            if (orgId > 0 && data.organisationIndex(int(orgId), caller.companyId) < 0)
                return QString::fromLatin1(simapi::kOrgChanged);
            if (!groupSerial.isEmpty() && data.groupIndex(groupSerial, caller.companyId) < 0)
                return QString::fromLatin1(simapi::kGroupChanged);
            return QString();
        });
        // The temporary byte array lives until the whole expression ends, so the pointer is still
        // good while replyError copies the code.
        if (!failure.isEmpty())
            return simapi::replyError(res, failure.toLatin1().constData(), QStringLiteral("无权限"));
        envelope::reply(res, envelope::ok(QJsonValue(tours->save(body))));
    });

    // Two questions on one path: the state of cameras of a scheme ("checkList"),
    // or the user's right to an organisation or group.
    router.post("/api/resource/round/scheme/camera/check",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        // The mere presence of checkList picks the first question, so an empty list gets an empty
        // list back and not a check of rights.
        if (body.contains(QLatin1String("checkList"))) {
            const QJsonArray checkList = body.value(QLatin1String("checkList")).toArray();
            const QJsonArray states = context.read([&](const SimData &data) {
                QJsonArray out;
                for (const QJsonValue &v : checkList) {
                    const QJsonObject c = v.toObject();
                    const int index = data.cameraIndex(c.value(QLatin1String("deviceSerial")).toString(),
                                                       c.value(QLatin1String("channelNo")).toInt(), caller.companyId);
                    // The status worked out here is 1 for a camera the company does not have, 0
                    // for an online one and 2 for an offline one. It is only the fallback: an
                    // override set for this serial and channel wins, even for an unknown camera.
                    const int status = tourCheckStatus(c.value(QLatin1String("deviceSerial")).toString(),
                        c.value(QLatin1String("channelNo")).toInt(), index < 0 ? 1
                        : (data.cameras().at(index).value(QLatin1String("status")).toInt() == 1 ? 0 : 2));
                    out.append(QJsonObject{{QStringLiteral("deviceSerial"), c.value(QLatin1String("deviceSerial"))},
                                           {QStringLiteral("channelNo"), c.value(QLatin1String("channelNo"))},
                                           {QStringLiteral("status"), status}});
                }
                return out;
            });
            return envelope::reply(res, envelope::ok(states));
        }
        const int orgId = body.value(QLatin1String("orgId")).toInt(0);
        const QString groupSerial = body.value(QLatin1String("groupSerial")).toString();
        // The return type is spelled out because the lambda returns both text pointers and
        // nullptr. The pointers are to constants that live as long as the program, so they stay
        // good after the read.
        const char *failure = context.read([&](const SimData &data) -> const char * {
            // Here a field that is present is checked whatever its value: an orgId of 0 or an
            // empty groupSerial is looked up, while the update route above skips it.
            if (body.contains(QLatin1String("orgId")) && data.organisationIndex(orgId, caller.companyId) < 0)
                return simapi::kOrgChanged;
            if (body.contains(QLatin1String("groupSerial")) && data.groupIndex(groupSerial, caller.companyId) < 0)
                return simapi::kGroupChanged;
            return nullptr;
        });
        if (failure)
            return simapi::replyError(res, failure, QStringLiteral("组织或分组已变更"));
        envelope::reply(res, envelope::ok());
    });
}
