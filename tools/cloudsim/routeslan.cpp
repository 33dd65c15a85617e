#include "routeslan.h"

#include "envelope.h"
#include "simcontext.h"
#include "simlan.h"
#include "simrouter.h"

#include <QJsonObject>

#include <httplib.h>

namespace {

void badRequest(httplib::Response &res, const QString &why)
{
    envelope::reply(res, envelope::error(QStringLiteral("400"), why), 400);
}

// Reads {"serial": ...} and runs the change; 400 with its reason when refused.
template<typename F>
void withSerial(const httplib::Request &req, httplib::Response &res, F &&f)
{
    QJsonObject json;
    if (!envelope::readObject(req, &json))
        return badRequest(res, QStringLiteral("the body must be a JSON object"));
    const QString serial = json.value(QLatin1String("serial")).toString();
    if (serial.isEmpty())
        return badRequest(res, QStringLiteral("give \"serial\""));
    QString error;
    if (!f(serial, json, &error))
        return badRequest(res, error);
    envelope::reply(res, envelope::ok());
}

} // namespace

void registerLanRoutes(SimRouter &router, SimContext &, SimLan &lan)
{
    router.adminGet("/__admin/lan", [&lan](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(lan.summary()));
    });
    router.adminPost("/__admin/lan/arrive", [&lan](const httplib::Request &req, httplib::Response &res) {
        withSerial(req, res, [&lan](const QString &serial, const QJsonObject &, QString *error) {
            return lan.arrive(serial, error);
        });
    });
    router.adminPost("/__admin/lan/leave", [&lan](const httplib::Request &req, httplib::Response &res) {
        withSerial(req, res, [&lan](const QString &serial, const QJsonObject &, QString *error) {
            return lan.leave(serial, error);
        });
    });
    router.adminPost("/__admin/lan/change", [&lan](const httplib::Request &req, httplib::Response &res) {
        withSerial(req, res, [&lan](const QString &serial, const QJsonObject &json, QString *error) {
            return lan.change(serial, json, error);
        });
    });
    router.adminPost("/__admin/lan/mode", [&lan](const httplib::Request &req, httplib::Response &res) {
        withSerial(req, res, [&lan](const QString &serial, const QJsonObject &json, QString *error) {
            return lan.setMode(serial, json.value(QLatin1String("mode")).toString(), error);
        });
    });
}
