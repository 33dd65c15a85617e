/*
 * Renews a member's tokens, hands out the menus and lets the admin routes read or change the
 * session. The handlers capture the same session, so what the admin post applies is what later
 * calls work with.
 */
#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include <httplib.h>

void registerAuthRoutes(SimRouter &router, SimContext &, const SessionPtr &session)
{
    // Taken with the refresh token alone: no Authorization is needed.
    router.post("/api/user/app/refresh/token", [session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        SimSession::TokenSet issued;
        // A missing or non-text refreshToken reads as an empty string and goes through the same
        // check. The new set is sent only when refresh reports success; a refusal answers 20027.
        if (!session->refresh(body.value(QLatin1String("refreshToken")).toString(), &issued))
            return simapi::replyError(res, "20027", QStringLiteral("refreshToken已失效，请重新登录"));
        envelope::reply(res, envelope::ok(issued.toJson()));
    });

    router.post("/api/user/member/app/menu/info", [session](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        envelope::reply(res, envelope::ok(session->menus()));
    });

    router.adminPost("/__admin/session", [session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        session->apply(command);
        // Read after apply, so the caller sees the resulting state.
        envelope::reply(res, envelope::ok(session->state()));
    });
    router.adminGet("/__admin/session", [session](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(session->state()));
    });
}
