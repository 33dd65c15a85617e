/*
 * Lists the company's groups, the cameras and devices in a group, and which given serials belong
 * to it. Each handler authorizes the caller, reads the body and collects its result inside
 * context.read. The routes for a single group find it by serial within the caller's company and
 * carry a flag out of the read, so that a missing group becomes an error and an existing one
 * without matches an empty list. Nothing here changes the data.
 */
#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include <QJsonArray>

#include <httplib.h>

namespace {

// Shared by the three routes that look up a single group, so they refuse a missing one in the same
// words.
const QString kGroupGone = QStringLiteral("分组不存在或已变更");

} // namespace

void registerGroupRoutes(SimRouter &router, SimContext &context, const SessionPtr &session)
{
    // A page of the company's groups, by serial or part of the name.
    router.post("/api/resource/v3/group/list/page", [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QString text = body.value(QLatin1String("groupSerialOrName")).toString();
        const QJsonArray groups = context.read([&](const SimData &data) {
            QJsonArray list;
            for (const QJsonObject &group : data.groups()) {
                if (!SimData::ofCompany(group, caller.companyId))
                    continue;
                // The serial must match whole, the name only in part and in either case. Searching
                // "g1" finds a group named "G10 Yard", but not one whose serial is "G1" unless its
                // name contains the text.
                if (text.isEmpty() || group.value(QLatin1String("groupSerial")).toString() == text
                    || group.value(QLatin1String("groupName")).toString().contains(text, Qt::CaseInsensitive))
                    list.append(simapi::publicGroup(group));
            }
            return list;
        });
        // Only the filtered groups are paged, 20 to a page unless the request says otherwise.
        simapi::replyPage(res, groups, body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(20));
    });

    // A page of a group's cameras, by serial or name and status.
    router.post("/api/resource/group/camera/list/page",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QString serial = body.value(QLatin1String("groupSerial")).toString();
        const QString text = body.value(QLatin1String("deviceSerialOrName")).toString();
        const int status = body.value(QLatin1String("status")).toInt(-1);
        bool known = false;
        const QJsonArray cameras = context.read([&](const SimData &data) {
            QJsonArray list;
            const int index = data.groupIndex(serial, caller.companyId);
            // A group of another company is not found either and so gives the same error as one
            // that does not exist.
            known = index >= 0;
            if (!known)
                return list;
            for (const QJsonObject &camera : simapi::groupCameras(data, index)) {
                const bool online = camera.value(QLatin1String("status")).toInt() == 1;
                // Both sides are booleans: for status 0 and an offline camera, false == false
                // keeps it; for status 1, false == true drops the wrong half. Any value other than
                // 1 and -1 therefore asks for offline cameras.
                if ((status == -1 || (status == 1) == online) && simapi::cameraMatches(camera, text))
                    list.append(simapi::publicCamera(camera));
            }
            return list;
        });
        if (!known)
            return simapi::replyError(res, simapi::kGroupChanged, kGroupGone);
        simapi::replyPage(res, cameras, body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(20));
    });

    // A page of a group's devices, by serial or name.
    router.post("/api/resource/v2/group/device/list/page",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QString serial = body.value(QLatin1String("groupSerial")).toString();
        const QString text = body.value(QLatin1String("deviceSerialOrName")).toString();
        bool known = false;
        const QJsonArray devices = context.read([&](const SimData &data) {
            const int index = data.groupIndex(serial, caller.companyId);
            known = index >= 0;
            QJsonArray list;
            // Leaves before the negative index could reach groupCameras. The empty list is not
            // sent, since the flag leads to the error reply.
            if (!known)
                return list;
            for (const QJsonValue &device : simapi::devicesOf(simapi::groupCameras(data, index))) {
                const QJsonObject d = device.toObject();
                // The text may be any part of the serial or name here, in either case, whereas the
                // group list wants a group's serial whole.
                if (text.isEmpty() || d.value(QLatin1String("deviceSerial")).toString().contains(text, Qt::CaseInsensitive)
                    || d.value(QLatin1String("deviceName")).toString().contains(text, Qt::CaseInsensitive))
                    list.append(d);
            }
            return list;
        });
        if (!known)
            return simapi::replyError(res, simapi::kGroupChanged, kGroupGone);
        simapi::replyPage(res, devices, body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(20));
    });

    // Which of the given serials are devices of the group.
    router.post("/api/resource/group/device/check/list",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        const QString serial = body.value(QLatin1String("groupSerial")).toString();
        QStringList serials;
        for (const QJsonValue &v : body.value(QLatin1String("deviceSerials")).toArray())
            serials.append(v.toString());
        bool known = false;
        const QJsonArray devices = context.read([&](const SimData &data) {
            const int index = data.groupIndex(serial, caller.companyId);
            known = index >= 0;
            QVector<QJsonObject> cameras;
            // An unknown group skips the loop, so groupCameras gets valid indexes only; devicesOf
            // then runs on an empty list, and the error reply takes its place.
            if (known) {
                for (const QJsonObject &camera : simapi::groupCameras(data, index)) {
                    // Compared whole and with case. The loop runs over the group's cameras, not
                    // the request, so a serial given twice adds nothing and one outside the group
                    // is simply absent from the answer.
                    if (serials.contains(camera.value(QLatin1String("deviceSerial")).toString()))
                        cameras.append(camera);
                }
            }
            return simapi::devicesOf(cameras);
        });
        if (!known)
            return simapi::replyError(res, simapi::kGroupChanged, kGroupGone);
        // Not paged by the request: the full list is sent as page 1, with its own size passed for
        // the other two numbers.
        envelope::reply(res, envelope::okPage(devices, envelope::pageObject(devices.size(), 1, devices.size())));
    });
}
