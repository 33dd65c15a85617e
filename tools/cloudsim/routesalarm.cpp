// The alarm module's routes: the alarm list with its filters and pages, the
// batch delete, and /__admin/alarms to add alarms and read the counts.

#include "platformroutes.h"

#include "envelope.h"
#include "simalarms.h"
#include "simpushserver.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include <httplib.h>

#include <QCoreApplication>

#include <QDateTime>
#include <QJsonDocument>

#include <future>

namespace {

constexpr int kAlarmMenu = 9;

bool hasAlarmMenu(const SimSession &session)
{
    for (const QJsonValue &menu : session.menus())
        if (menu.toObject().value(QLatin1String("id")).toInt() == kAlarmMenu)
            return true;
    return false;
}

} // namespace

void registerAlarmRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                         const std::shared_ptr<SimAlarms> &alarms)
{
    // On the Qt thread, for the life of the simulator.
    auto *push = new SimPushServer(&context.journal(), QCoreApplication::instance());

    // {"alarms": n, "periodMs": p} adds n unread alarms and pushes each as
    // "AIMSG,<alarm>" (one every p ms); {"raw": text} sends bytes as they are;
    // {"rawBase64": bytes}, {"fill": n} (n bytes "x" before raw); {"drop": refuseMs} ends the connections and refuses new ones that long.
    // Answers {"port", "clients", "ids"}.
    router.adminPost("/__admin/push", [alarms, push](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        QList<QByteArray> lines;
        QJsonArray ids;
        for (int i = 0; i < command.value(QLatin1String("alarms")).toInt(); ++i) {
            const QJsonObject alarm = alarms->add(QDateTime::currentMSecsSinceEpoch());
            ids.append(alarm.value(QLatin1String("id")));
            lines.append("AIMSG," + QJsonDocument(alarm).toJson(QJsonDocument::Compact) + "\n");
        }
        const int period = command.value(QLatin1String("periodMs")).toInt();
        QByteArray raw = command.contains(QLatin1String("rawBase64"))
            ? QByteArray::fromBase64(command.value(QLatin1String("rawBase64")).toString().toLatin1())
            : command.value(QLatin1String("raw")).toString().toUtf8();
        // {"fill": n}: n bytes "x" first, without a line feed (long lines).
        const int fill = qBound(0, command.value(QLatin1String("fill")).toInt(), 8 * 1024 * 1024);
        raw.prepend(QByteArray(fill, 'x'));
        const int drop = command.value(QLatin1String("drop")).toInt(-1);
        std::promise<QJsonObject> answer;
        QMetaObject::invokeMethod(push, [&] {
            if (!raw.isEmpty())
                push->sendRaw(raw);
            if (!lines.isEmpty())
                push->sendPaced(lines, period);
            if (drop >= 0)
                push->dropAll(drop);
            answer.set_value(QJsonObject{{QStringLiteral("port"), int(push->port())},
                                         {QStringLiteral("clients"), push->clientCount()}});
        });
        QJsonObject state = answer.get_future().get();
        state.insert(QStringLiteral("ids"), ids);
        envelope::reply(res, envelope::ok(state));
    });

    // The host counts its unread alarms here too (pageSize 1, isRead 0).
    router.post("/api/msg/list", [session, alarms](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        if (!hasAlarmMenu(*session))
            return simapi::replyError(res, "10031", QStringLiteral("操作无权限"));
        QJsonArray page;
        int total = 0;
        QString error;
        if (!alarms->list(body, &page, &total, &error))
            return simapi::replyError(res, simapi::kBadParam, error);
        const int pageNo = body.value(QLatin1String("pageNo")).toInt(1);
        const int size = body.value(QLatin1String("pageSize")).toInt(10);
        envelope::reply(res, envelope::okPage(page, QJsonObject{{QStringLiteral("pageNo"), pageNo},
                                                                {QStringLiteral("page"), pageNo},
                                                                {QStringLiteral("size"), size},
                                                                {QStringLiteral("total"), total}}));
    });

    router.post("/api/msg/delete/batch", [session, alarms](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        const QJsonValue ids = body.value(QLatin1String("ids"));
        if (!ids.isArray() || ids.toArray().isEmpty() || ids.toArray().size() > 100)
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("ids: 1 to 100 message ids"));
        QVector<quint64> list;
        for (const QJsonValue &id : ids.toArray()) {
            if (!id.isDouble() || id.toDouble() < 0)
                return simapi::replyError(res, simapi::kBadParam, QStringLiteral("ids must be numbers"));
            list.append(quint64(id.toDouble()));
        }
        alarms->remove(list);
        envelope::reply(res, envelope::ok());
    });

    // {"add": n} adds n unread alarms now; {"unread": n} makes n unread.
    // Answers the count and the unread count.
    router.adminPost("/__admin/alarms", [alarms](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        QJsonArray added;
        for (int i = 0; i < command.value(QLatin1String("add")).toInt(); ++i)
            added.append(alarms->add(QDateTime::currentMSecsSinceEpoch()));
        if (command.value(QLatin1String("unread")).isDouble())
            alarms->setUnreadCount(qMax(0, command.value(QLatin1String("unread")).toInt()));
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("total"), alarms->size()},
                                                      {QStringLiteral("unread"), alarms->unreadCount()},
                                                      {QStringLiteral("added"), added}}));
    });
}
