/*
 * Answers requests about devices on a local network: a small cloud-access service whose users live
 * in memory, device pictures drawn on request, and admin routes that change the simulated LAN.
 * registerLanRoutes binds the handlers and stores the LAN's address in g_lan;
 * answerLanDeviceDetail gets no LAN argument, reads that pointer instead, and declines requests
 * until registration has run. The cloud-access handlers share one CloudUsers object, whose mutex
 * serialises them. The admin changes pass through withSerial, which checks the body and turns a
 * refusal into a 400.
 */
#include "routeslan.h"

#include "envelope.h"
#include "simcontext.h"
#include "simlan.h"
#include "simrouter.h"
#include "simsession.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QPainter>

#include <atomic>
#include <memory>
#include <mutex>

#include <httplib.h>

namespace {

// Reads {"serial": ...} and runs the change; 400 with its reason when refused.
template<typename F>
void withSerial(const httplib::Request &req, httplib::Response &res, F &&f)
{
    QJsonObject json;
    if (!envelope::readObject(req, &json))
        return envelope::badRequest(res, QStringLiteral("the body must be a JSON object"));
    // A missing key and a value that is no string both read as an empty string, so {"serial": 5}
    // is refused just like {}.
    const QString serial = json.value(QLatin1String("serial")).toString();
    if (serial.isEmpty())
        return envelope::badRequest(res, QStringLiteral("give \"serial\""));
    QString error;
    // The change gets the whole body as well, because some changes read further keys from it. Its
    // error text is used only when it returns false.
    if (!f(serial, json, &error))
        return envelope::badRequest(res, error);
    envelope::reply(res, envelope::ok());
}

// Users that the cloud-access service made for remote configuration.
struct CloudUsers
{
    // Guards users and nextId together, since requests may be handled on several threads at once.
    std::mutex mutex;
    QMap<int, QJsonObject> users; // id -> the camera's record
    // Only ever counts up, so an id freed by a removal is not given out again. The first user gets
    // 500.
    int nextId = 500;
};

// A device picture: a camera outline on a colour that follows the model.
QByteArray devicePicture(const QString &model)
{
    // The hash makes the colour repeatable: the same model gives the same three leading bytes each
    // time.
    const QByteArray hash = QCryptographicHash::hash(model.toUtf8(), QCryptographicHash::Md5);
    QImage image(200, 110, QImage::Format_ARGB32);
    image.fill(QColor(0xe4, 0xe8, 0xf2));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Halving a byte and adding 64 keeps each channel within 64..191, darker than the background
    // and the white lens; 200 becomes 164. The cast to quint8 matters because char may be signed,
    // and 200 would then count as -56.
    painter.setBrush(QColor(quint8(hash.at(0)) / 2 + 64, quint8(hash.at(1)) / 2 + 64, quint8(hash.at(2)) / 2 + 64));
    painter.drawRoundedRect(40, 22, 110, 48, 10, 10);
    painter.drawRect(146, 32, 20, 28);
    painter.drawRect(90, 70, 12, 22);
    painter.drawRect(66, 90, 60, 8);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(66, 46), 12, 12);
    // The painter is still in scope, so it is ended explicitly before the image is read for
    // saving.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The open platform's capability items of a device: 30 or more "|"-separated
// numbers; item 29 tells remote setting through the cloud. A device of the
// LAN data may carry its own "supportExtShort"; others have none of them.
QString capabilitiesOf(const QJsonObject &lanDevice)
{
    const QString own = lanDevice.value(QLatin1String("supportExtShort")).toString();
    // The text alone cannot tell a missing key from an explicit "". A device that carries "" gets
    // that empty string back; only one without the key falls through to the zeros.
    if (!own.isEmpty() || lanDevice.contains(QLatin1String("supportExtShort")))
        return own;
    QStringList items;
    for (int i = 0; i < 32; ++i)
        items << QStringLiteral("0");
    return items.join(QLatin1Char('|'));
}

// Written at registration and read while requests are served, hence atomic. It does not own the
// SimLan, which must outlive the requests.
std::atomic<SimLan *> g_lan {nullptr};

} // namespace

// True means that the response is already written, errors included, so the caller must not answer
// again.
bool answerLanDeviceDetail(const httplib::Request &req, httplib::Response &res, const SimSession &session)
{
    SimLan *lan = g_lan.load();
    if (!lan || req.has_param("cameraNo"))
        return false;
    const QString token = QString::fromStdString(req.get_param_value("accessToken"));
    const QString serial = QString::fromStdString(req.get_param_value("deviceSerial"));
    // Wraps the answer as {"result": {...}} and leaves "data" out when it is empty, as in both
    // error answers. The outcome is told by the code inside "result".
    auto result = [&res](const QString &code, const QString &msg, const QJsonObject &data) {
        QJsonObject r{{"code", code}, {"msg", msg}};
        if (!data.isEmpty())
            r.insert(QStringLiteral("data"), data);
        envelope::reply(res, QJsonObject{{"result", r}});
    };
    // The token is checked before the serial, so a request with both wrong gets 10002.
    if (!session.accessTokenValid(token))
        result(QStringLiteral("10002"), QStringLiteral("accessToken异常或过期"), QJsonObject());
    else if (serial.isEmpty())
        result(QStringLiteral("10001"), QStringLiteral("参数错误"), QJsonObject());
    else
        result(QStringLiteral("200"), QStringLiteral("操作成功"),
               QJsonObject{{"device", QJsonObject{{"deviceSerial", serial},
                                                  {"supportExtShort", capabilitiesOf(lan->device(serial))}}}});
    return true;
}

void registerLanRoutes(SimRouter &router, SimContext &context, SimLan &lan)
{
    // The cloud-access service of the device SDK: a user for a camera that is
    // online in the cloud and can be set remotely (not the QV-B3W), its
    // settings, and its removal.
    auto cloud = std::make_shared<CloudUsers>();
    router.post("/cloudaccess/v1/user", [&context, cloud](const httplib::Request &req, httplib::Response &res) {
        QJsonObject json;
        if (!envelope::readObject(req, &json))
            return envelope::badRequest(res, QStringLiteral("the body must be a JSON object"));
        const QString serial = json.value(QLatin1String("deviceSerial")).toString();
        // The record is copied out of the read, so the checks below work on their own copy. An
        // empty object stands for a serial without a channel 1.
        const QJsonObject camera = context.read([&serial](const SimData &data) {
            const int index = data.cameraIndex(serial, 1);
            return index < 0 ? QJsonObject() : data.cameras().at(index);
        });
        // An unknown camera, one whose status is not 1 and an excluded model share the same 403. A
        // record without a status reads as 0 and is refused too.
        if (camera.isEmpty() || camera.value(QLatin1String("status")).toInt() != 1
            || camera.value(QLatin1String("model")).toString().contains(QLatin1String("B3W"))) {
            envelope::reply(res, envelope::error(QStringLiteral("153"), QStringLiteral("no remote setting")), 403);
            return;
        }
        std::lock_guard<std::mutex> lock(cloud->mutex);
        const int id = cloud->nextId++;
        // Stores the record as it is now; later changes to the camera do not show in this user's
        // settings.
        cloud->users.insert(id, camera);
        envelope::reply(res, QJsonObject{{"userId", id}});
    });
    router.get("/cloudaccess/v1/config", [cloud](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(cloud->mutex);
        // A missing or non-numeric id becomes 0, which is below the first id given out and so ends
        // in the 404.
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
        // remove() returns how many entries went, so deleting the same user a second time answers
        // 404.
        const bool removed = cloud->users.remove(json.value(QLatin1String("userId")).toInt()) > 0;
        envelope::reply(res, removed ? envelope::ok() : envelope::error(QStringLiteral("404"), QStringLiteral("no such user")),
                        removed ? 200 : 404);
    });
    router.adminGet("/__admin/cloudaccess", [cloud](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(cloud->mutex);
        envelope::reply(res, envelope::ok(QJsonObject{{"users", cloud->users.size()}}));
    });

    // Device pictures by model: /device/image/<model>/1.png. The "X7R"
    // picture is redirected to /device/pictures/X7R.png; a model ending in
    // "-BAD" answers a body that is no picture.
    router.getMatching(R"(/device/image/([^/]+)/1\.png)", [](const httplib::Request &req, httplib::Response &res) {
        const QString model = QString::fromStdString(req.matches[1].str());
        // Only the exact name is redirected. The target route draws with the same function, so the
        // picture matches what this route would have drawn.
        if (model == QLatin1String("X7R"))
            return res.set_redirect("/device/pictures/X7R.png", 302);
        // Sent as image/png with a normal status, so a client notices the bad content only when it
        // decodes the body.
        if (model.endsWith(QLatin1String("-BAD")))
            return res.set_content("not a picture", "image/png");
        const QByteArray png = devicePicture(model);
        res.set_content(png.constData(), size_t(png.size()), "image/png");
    });
    router.getMatching(R"(/device/pictures/([A-Za-z0-9_.-]+)\.png)", [](const httplib::Request &req, httplib::Response &res) {
        const QByteArray png = devicePicture(QString::fromStdString(req.matches[1].str()));
        res.set_content(png.constData(), size_t(png.size()), "image/png");
    });
    // From here on answerLanDeviceDetail can answer. The handlers below hold lan by reference, so
    // it must live as long as the router serves them.
    g_lan = &lan;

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
            // A missing "mode" is passed on as an empty string; setMode decides whether to accept
            // it.
            return lan.setMode(serial, json.value(QLatin1String("mode")).toString(), error);
        });
    });
}
