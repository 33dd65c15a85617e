// The host program's own routes: the alarm-push switch; the unread alarms it
// counts are the alarm list's (routesalarm.cpp). Its usage records go to the statistics endpoint the
// launcher's routes serve.

#include "platformroutes.h"

#include "envelope.h"
#include "simalarms.h"
#include "simcontext.h"
#include "simrouter.h"

#include <httplib.h>

#include <mutex>

namespace {

// What the member's alarm messages look like to the host. Tests set it
// through /__admin/host {"unread": n, "isFree": 0|1}.
struct HostState
{
    std::mutex mutex;
    int isFree = 0;  // guarded by mutex; 0: alarms are pushed
};

} // namespace

void registerHostRoutes(SimRouter &router, SimContext &, const SessionPtr &session,
                        const std::shared_ptr<SimAlarms> &alarms)
{
    const auto state = std::make_shared<HostState>();

    router.post("/api/msg/user/free/info", [session, state](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        std::lock_guard<std::mutex> lock(state->mutex);
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("isFree"), state->isFree}}));
    });

    router.post("/api/msg/user/free/update", [session, state](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        const QJsonValue isFree = body.value(QLatin1String("isFree"));
        if (!isFree.isDouble() || (isFree.toInt() != 0 && isFree.toInt() != 1))
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("isFree must be 0 or 1"));
        std::lock_guard<std::mutex> lock(state->mutex);
        state->isFree = isFree.toInt();
        envelope::reply(res, envelope::ok());
    });

    router.adminPost("/__admin/host", [state, alarms](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        std::lock_guard<std::mutex> lock(state->mutex);
        if (command.value(QLatin1String("unread")).isDouble())
            alarms->setUnreadCount(qMax(0, command.value(QLatin1String("unread")).toInt()));
        if (command.value(QLatin1String("isFree")).isDouble())
            state->isFree = command.value(QLatin1String("isFree")).toInt() ? 1 : 0;
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("unread"), alarms->unreadCount()},
                                                      {QStringLiteral("isFree"), state->isFree}}));
    });
}
