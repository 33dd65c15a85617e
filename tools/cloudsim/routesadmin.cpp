/*
 * Lets a test steer and inspect the running simulator: the handlers act on state reached through
 * the shared context and answer in the common envelope. Where a body is expected, it is checked
 * before anything changes. Sending to web sockets crosses to the hub's thread and waits for the
 * count, while the echo route is registered with the hub itself.
 */
#include "routes.h"

#include "envelope.h"
#include "failureinjector.h"
#include "simcontext.h"
#include "simrouter.h"
#include "wshub.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QWebSocket>

#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>

namespace {

// Runs on an HTTP thread; the hub lives on the Qt thread.
void sendToWebSockets(SimContext &context, const httplib::Request &req, httplib::Response &res)
{
    QJsonObject json;
    if (!envelope::readObject(req, &json))
        return envelope::badRequest(res, QStringLiteral("the body must be a JSON object"));
    const QString prefix = json.value(QLatin1String("pathPrefix")).toString();
    const QJsonValue text = json.value(QLatin1String("text"));
    // A missing or non-string pathPrefix reads as an empty string and fails the first test. An
    // empty text passes, since just its type is checked.
    if (!prefix.startsWith(QLatin1Char('/')) || !text.isString())
        return envelope::badRequest(res, QStringLiteral("give \"pathPrefix\" (beginning with \"/\") and \"text\""));

    WsHub *hub = context.wsHub();
    // Shared with the queued call, which may run after this function has given up waiting; a
    // promise on the stack would be gone by then. So a text can still go out after a 503.
    auto sent = std::make_shared<std::promise<int>>();
    std::future<int> result = sent->get_future();
    // Queued, so that sendText runs in the hub's event loop: Qt sockets must be used from the
    // thread they belong to.
    QMetaObject::invokeMethod(
        hub, [hub, sent, prefix, message = text.toString()] { sent->set_value(hub->sendText(prefix, message)); },
        Qt::QueuedConnection);
    try {
        // The wait is bounded so that a busy Qt thread cannot hold this HTTP thread for good.
        if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("sent"), result.get()}}));
            return;
        }
    } catch (const std::future_error &) {
        // The Qt thread dropped the call: the simulator is stopping.
    }
    envelope::reply(res, envelope::error(QStringLiteral("503"), QStringLiteral("web sockets unavailable")), 503);
}

} // namespace

// The handlers keep a reference to the context, so it must outlive the router.
void registerAdminRoutes(SimRouter &router, SimContext &context)
{
    router.adminPost("/__admin/fail", [&context](const httplib::Request &req, httplib::Response &res) {
        QJsonObject json;
        if (!envelope::readObject(req, &json))
            return envelope::badRequest(res, QStringLiteral("the body must be a JSON object"));
        FailureRule rule;
        QString error;
        if (!FailureInjector::parseRule(json, &rule, &error))
            return envelope::badRequest(res, error);
        context.failures().add(rule);
        envelope::reply(res, envelope::ok());
    });

    router.adminPost("/__admin/reset", [&context](const httplib::Request &, httplib::Response &res) {
        // The clock keeps any advance made through /__admin/clock; this handler does not put it
        // back.
        context.failures().reset();
        context.journal().clear();
        envelope::reply(res, envelope::ok());
    });

    router.adminGet("/__admin/requests", [&context](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(context.journal().entries()));
    });

    // A plain route, so that it can be made to fail like any service path.
    router.get("/__admin/company", [&context](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(context.read([](const SimData &data) { return data.summary(); })));
    });

    // {"advanceMs": n} moves the simulator's clock on; answers {"nowMs"}.
    router.adminPost("/__admin/clock", [&context](const httplib::Request &req, httplib::Response &res) {
        QJsonObject json;
        if (!envelope::readObject(req, &json))
            return envelope::badRequest(res, QStringLiteral("the body must be a JSON object"));
        const QJsonValue ahead = json.value(QLatin1String("advanceMs"));
        if (!ahead.isUndefined() && (!ahead.isDouble() || ahead.toDouble() < 0))
            return envelope::badRequest(res, QStringLiteral("\"advanceMs\" must be a number of milliseconds"));
        // A missing advanceMs converts to 0, so an empty object just reads the clock. Fractions
        // are cut: 1500.9 advances by 1500.
        context.clock().advance(qint64(ahead.toDouble()));
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("nowMs"), double(context.clock().nowMs())}}));
    });

    router.adminPost("/__admin/ws/send", [&context](const httplib::Request &req, httplib::Response &res) {
        sendToWebSockets(context, req, res);
    });
}

void registerAdminWsRoutes(WsHub &hub)
{
    WsHub::Route echo;
    // Answers on the socket the frame came from, not by path prefix, so other clients of the route
    // do not get it.
    echo.textReceived = [](QWebSocket *socket, const QString &text) { socket->sendTextMessage(text); };
    hub.addRoute(QStringLiteral("/ws/echo"), echo);
}
