/*
 * Answers the member's questions about cameras and devices, and takes changes of a channel's name
 * and of the platform's copy of its verification code. A request is first authorized, which yields
 * the caller's company, and then has its body read; the lookups that follow are bound to that
 * company. Selection happens inside context.read or context.modify, and the reply is written
 * afterwards from the copied result. Camera records go through simapi::publicCamera before they
 * leave, and device answers are built from the selected cameras by simapi::devicesOf.
 */
#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include <QJsonArray>
#include <QSet>

#include <httplib.h>

namespace {

// "status" filter: 1 online, 0 offline (any status but 1), absent or -1: all.
bool statusMatches(const QJsonObject &camera, const QJsonObject &body)
{
    const int status = body.value(QLatin1String("status")).toInt(-1);
    if (status == -1)
        return true;
    // A missing camera status reads as 0 and counts as offline. A camera status of 2 is offline
    // too: it passes a requested 0 and fails a requested 1.
    const bool online = camera.value(QLatin1String("status")).toInt() == 1;
    return status == 1 ? online : !online;
}

// Unlike the status filter this compares the exact number. Absent or -1 lets every camera through,
// and a camera without the field counts as 0, so a requested 0 finds it and a requested 1 does
// not.
bool trustMatches(const QJsonObject &camera, const QJsonObject &body)
{
    const int isTrust = body.value(QLatin1String("isTrust")).toInt(-1);
    return isTrust == -1 || camera.value(QLatin1String("isTrust")).toInt() == isTrust;
}

// Anything but an array gives an empty list, which then matches no device. Entries that are not
// text become empty strings rather than being dropped.
QStringList serialsOf(const QJsonObject &body)
{
    QStringList serials;
    for (const QJsonValue &v : body.value(QLatin1String("deviceSerials")).toArray())
        serials.append(v.toString());
    return serials;
}

} // namespace

void registerCameraRoutes(SimRouter &router, SimContext &context, const SessionPtr &session)
{
    // A page of an organisation's cameras ("isCurrentOrg" 1: only those directly
    // in it), filtered by status, trust and a serial or name.
    router.post("/api/resource/v2/camera/list/page",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        // The order matters: authorize fills caller, and when it fails the body is not read at
        // all. On either failure the handler returns without writing an answer of its own.
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const int orgId = body.value(QLatin1String("orgId")).toInt(-1);
        const bool currentOnly = body.value(QLatin1String("isCurrentOrg")).toInt() == 1;
        const QString text = body.value(QLatin1String("deviceSerialOrName")).toString();
        // Set from inside the read, because an empty list alone cannot tell an organisation
        // without matching cameras (a normal, empty page) from one the company does not have (an
        // error).
        bool known = false;
        const QJsonArray cameras = context.read([&](const SimData &data) {
            QJsonArray list;
            // The single id is used only after the organisation was found for the caller's
            // company. Otherwise the subtree lookup decides, and its empty result is what marks
            // the organisation as unknown.
            const QVector<int> ids = currentOnly && data.organisationIndex(orgId, caller.companyId) >= 0
                ? QVector<int>{orgId}
                : data.subtreeIds(orgId, caller.companyId);
            known = !ids.isEmpty();
            for (const QJsonObject &camera : data.cameras()) {
                if (ids.contains(camera.value(QLatin1String("orgId")).toInt()) && statusMatches(camera, body)
                    && trustMatches(camera, body) && simapi::cameraMatches(camera, text))
                    list.append(simapi::publicCamera(camera));
            }
            return list;
        });
        if (!known)
            return simapi::replyError(res, simapi::kOrgChanged, QStringLiteral("组织不存在或已变更"));
        // Paging comes after all filters, so page numbers count matching cameras only. Without the
        // two fields the caller gets page 1 of 20.
        simapi::replyPage(res, cameras, body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(20));
    });

    router.post("/api/resource/v2/camera/info", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QString serial = body.value(QLatin1String("deviceSerial")).toString();
        // A missing channel number is looked up as -1, not as channel 0 or 1.
        const int channelNo = body.value(QLatin1String("channelNo")).toInt(-1);
        const QJsonObject camera = context.read([&](const SimData &data) {
            const int index = data.cameraIndex(serial, channelNo, caller.companyId);
            // The record is copied out within the same read, as the index means something only for
            // the data it was found in. An empty object stands for not found.
            return index < 0 ? QJsonObject() : simapi::publicCamera(data.cameras().at(index));
        });
        if (camera.isEmpty())
            return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
        envelope::reply(res, envelope::ok(camera));
    });

    // Channel records by platform id, in the order asked; unknown ids are left out.
    router.post("/api/resource/camera/info/list", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QJsonArray ids = body.value(QLatin1String("ids")).toArray();
        const QJsonArray cameras = context.read([&](const SimData &data) {
            QJsonArray list;
            // The request's ids form the outer loop to keep their order: asked for 7, 3, 7, the
            // answer holds 7, 3, 7 again, repeats included.
            for (const QJsonValue &id : ids) {
                for (const QJsonObject &camera : data.cameras()) {
                    // An id that is no integer becomes -1. A camera of another company is skipped
                    // just like an unknown id, so the caller cannot tell the two apart.
                    if (camera.value(QLatin1String("id")).toInt() == id.toInt(-1)
                        && SimData::ofCompany(camera, caller.companyId)) {
                        list.append(simapi::publicCamera(camera));
                        break;
                    }
                }
            }
            return list;
        });
        envelope::reply(res, envelope::ok(cameras));
    });

    // The groups a camera belongs to ("subSerial": its channel number; absent: any channel).
    router.post("/api/resource/device/group/list", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QString serial = body.value(QLatin1String("deviceSerial")).toString();
        const QString channel = body.value(QLatin1String("subSerial")).toString();
        const QJsonArray groups = context.read([&](const SimData &data) {
            QJsonArray list;
            for (const QJsonObject &group : data.groups()) {
                if (!SimData::ofCompany(group, caller.companyId))
                    continue;
                for (const QJsonValue &member : group.value(QLatin1String("members")).toArray()) {
                    const QJsonObject m = member.toObject();
                    // The stored number is turned into text for the comparison: "2" matches
                    // channel 2, while "02" does not.
                    if (m.value(QLatin1String("deviceSerial")).toString() == serial
                        && (channel.isEmpty() || QString::number(m.value(QLatin1String("channelNo")).toInt()) == channel)) {
                        list.append(QJsonObject{{QStringLiteral("groupSerial"), group.value(QLatin1String("groupSerial"))},
                                                {QStringLiteral("groupName"), group.value(QLatin1String("groupName"))}});
                        // One matching member is enough. Without the break, a request for any
                        // channel would list a group once for each of the device's channels in it.
                        break;
                    }
                }
            }
            return list;
        });
        envelope::reply(res, envelope::ok(groups));
    });

    router.post("/api/resource/app/camera/modify/name",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QString name = body.value(QLatin1String("channelName")).toString();
        // Trimming serves this test alone: a name of blanks is refused, but " Gate " goes on with
        // its spaces.
        if (name.trimmed().isEmpty())
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("通道名称不能为空"));
        // Lookup and change share one modify call, so the index is used on the same data it was
        // found in. The company is part of the lookup, which keeps a member from renaming another
        // company's channel.
        const bool found = context.modify([&](SimData &data) {
            const int index = data.cameraIndex(body.value(QLatin1String("deviceSerial")).toString(),
                                               body.value(QLatin1String("channelNo")).toInt(-1), caller.companyId);
            data.setCameraValue(index, QStringLiteral("channelName"), name);
            return index >= 0;
        });
        if (!found)
            return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
        envelope::reply(res, envelope::ok());
    });

    // The typed code is not compared here with the device's own, so an answer of ok means that the
    // camera was found, not that the code opens its pictures.
    router.post("/api/resource/camera/modify/validatecode",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const bool found = context.modify([&](SimData &data) {
            const int index = data.cameraIndex(body.value(QLatin1String("deviceSerial")).toString(),
                                               body.value(QLatin1String("channelNo")).toInt(-1), caller.companyId);
            // The platform's copy of the code the user typed; the device's own stays as it is.
            data.setCameraValue(index, QStringLiteral("platformCode"), body.value(QLatin1String("ipcValidateCode")));
            return index >= 0;
        });
        if (!found)
            return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
        envelope::reply(res, envelope::ok());
    });

    // A page of the devices of an organisation's subtree (no "orgId": the
    // company's), filtered by "deviceName": a text in the device's name or
    // serial, as the search boxes that send it promise.
    router.post("/api/resource/device/list/page", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        // Decided by the field's presence, not its value: an "orgId" of null is present, reads as
        // -1 and takes the subtree path instead of the whole company.
        const bool whole = !body.contains(QLatin1String("orgId"));
        const int orgId = body.value(QLatin1String("orgId")).toInt(-1);
        const QString name = body.value(QLatin1String("deviceName")).toString();
        bool known = false;
        const QJsonArray devices = context.read([&](const SimData &data) {
            const QVector<int> ids = data.subtreeIds(orgId, caller.companyId);
            // A request for the whole company names no organisation that could be gone, so it gets
            // an empty page where an unknown organisation gets the error.
            known = whole || !ids.isEmpty();
            QVector<QJsonObject> cameras;
            for (const QJsonObject &camera : data.cameras()) {
                if (whole ? SimData::ofCompany(camera, caller.companyId)
                          : ids.contains(camera.value(QLatin1String("orgId")).toInt()))
                    cameras.append(camera);
            }
            QJsonArray list;
            // Two steps, since the organisation is read from the camera records, while the name
            // searched for is that of the device built from them.
            for (const QJsonValue &device : simapi::devicesOf(cameras)) {
                const QJsonObject d = device.toObject();
                // An empty search text needs no case of its own: QString::contains is true for it,
                // so every device stays.
                if (d.value(QLatin1String("deviceName")).toString().contains(name, Qt::CaseInsensitive)
                    || d.value(QLatin1String("deviceSerial")).toString().contains(name, Qt::CaseInsensitive))
                    list.append(device);
            }
            return list;
        });
        if (!known)
            return simapi::replyError(res, simapi::kOrgChanged, QStringLiteral("组织不存在或已变更"));
        simapi::replyPage(res, devices, body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(20));
    });

    // Which of the given serials are devices of the organisation's subtree.
    router.post("/api/resource/device/check/list", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const int orgId = body.value(QLatin1String("orgId")).toInt(-1);
        const QStringList serials = serialsOf(body);
        bool known = false;
        const QJsonArray devices = context.read([&](const SimData &data) {
            const QVector<int> ids = data.subtreeIds(orgId, caller.companyId);
            // Tells only whether the organisation exists. If it does and none of the serials is in
            // it, the answer is a successful empty list.
            known = !ids.isEmpty();
            QVector<QJsonObject> cameras;
            for (const QJsonObject &camera : data.cameras()) {
                // Serials must match whole and in the same case here, unlike in the search above,
                // as the caller asks about devices it already knows.
                if (ids.contains(camera.value(QLatin1String("orgId")).toInt())
                    && serials.contains(camera.value(QLatin1String("deviceSerial")).toString()))
                    cameras.append(camera);
            }
            return simapi::devicesOf(cameras);
        });
        if (!known)
            return simapi::replyError(res, simapi::kOrgChanged, QStringLiteral("组织不存在或已变更"));
        // The whole result goes out as a single page: for 3 devices the page object is built from
        // 3, 1 and 3.
        envelope::reply(res, envelope::okPage(devices, envelope::pageObject(devices.size(), 1, devices.size())));
    });
}
