#include "routeslan.h"

#include "envelope.h"
#include "simcontext.h"
#include "simlan.h"
#include "simrouter.h"

#include <QJsonObject>
#include <QMap>

#include <memory>
#include <mutex>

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

// Users that the cloud-access service made for remote configuration.
struct CloudUsers
{
    std::mutex mutex;
    QMap<int, QJsonObject> users; // id -> the camera's record
    int nextId = 500;
};

} // namespace

void registerLanRoutes(SimRouter &router, SimContext &context, SimLan &lan)
{
    // The cloud-access service of the device SDK: a user for a camera that is
    // online in the cloud and can be set remotely (not the QV-B3W), its
    // settings, and its removal.
    auto cloud = std::make_shared<CloudUsers>();
    router.post("/cloudaccess/v1/user", [&context, cloud](const httplib::Request &req, httplib::Response &res) {
        QJsonObject json;
        if (!envelope::readObject(req, &json))
            return badRequest(res, QStringLiteral("the body must be a JSON object"));
        const QString serial = json.value(QLatin1String("deviceSerial")).toString();
        const QJsonObject camera = context.read([&serial](const SimData &data) {
            const int index = data.cameraIndex(serial, 1);
            return index < 0 ? QJsonObject() : data.cameras().at(index);
        });
        if (camera.isEmpty() || camera.value(QLatin1String("status")).toInt() != 1
            || camera.value(QLatin1String("model")).toString().contains(QLatin1String("B3W"))) {
            envelope::reply(res, envelope::error(QStringLiteral("153"), QStringLiteral("no remote setting")), 403);
            return;
        }
        std::lock_guard<std::mutex> lock(cloud->mutex);
        const int id = cloud->nextId++;
        cloud->users.insert(id, camera);
        envelope::reply(res, QJsonObject{{"userId", id}});
    });
    router.get("/cloudaccess/v1/config", [cloud](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(cloud->mutex);
        const int id = QString::fromStdString(req.get_param_value("userId")).toInt();
        if (!cloud->users.contains(id))
            return envelope::reply(res, envelope::error(QStringLiteral("404"), QStringLiteral("no such user")), 404);
        const QJsonObject camera = cloud->users.value(id);
        envelope::reply(res, QJsonObject{{"serial", camera.value(QLatin1String("deviceSerial"))},
                                         {"model", camera.value(QLatin1String("model"))},
                                         {"channelName", camera.value(QLatin1String("channelName"))},
                                         {"road", "cloud"}});
    });
    router.post("/cloudaccess/v1/user/delete", [cloud](const httplib::Request &req, httplib::Response &res) {
        QJsonObject json;
        envelope::readObject(req, &json);
        std::lock_guard<std::mutex> lock(cloud->mutex);
        const bool removed = cloud->users.remove(json.value(QLatin1String("userId")).toInt()) > 0;
        envelope::reply(res, removed ? envelope::ok() : envelope::error(QStringLiteral("404"), QStringLiteral("no such user")),
                        removed ? 200 : 404);
    });
    router.adminGet("/__admin/cloudaccess", [cloud](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(cloud->mutex);
        envelope::reply(res, envelope::ok(QJsonObject{{"users", cloud->users.size()}}));
    });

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
