#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include "clipmaker.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include <httplib.h>

// The open platform's device capture, as the camera cards of the resource
// panel ask for it, and the pictures it points to. A capture answers with a
// picture address on the simulator; /pictures/redirect/... answers with a
// redirection to the same picture.

namespace {

const char kDeviceOffline[] = "20007";
const QString kCapturePath = QStringLiteral("/pictures/capture/");

// "<serial>-<channel>.jpg" with the serial percent-encoded.
QString pictureName(const QString &serial, int channelNo)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(serial)) + QLatin1Char('-') + QString::number(channelNo)
        + QStringLiteral(".jpg");
}

bool splitPictureName(const std::string &name, QString *serial, int *channelNo)
{
    const QString text = QString::fromStdString(name);
    const int dash = text.lastIndexOf(QLatin1Char('-'));
    if (dash <= 0)
        return false;
    bool ok = false;
    *channelNo = text.mid(dash + 1).toInt(&ok);
    *serial = QUrl::fromPercentEncoding(text.left(dash).toLatin1());
    return ok;
}

void capture(SimContext &context, const SimSession &session, const httplib::Request &req, httplib::Response &res)
{
    if (!session.accessTokenValid(envelope::param(req, "accessToken")))
        return simapi::replyError(res, simapi::kBadToken, QStringLiteral("accessToken异常或过期"));
    const QString serial = envelope::param(req, "deviceSerial");
    const int channelNo = envelope::param(req, "channelNo").toInt();
    const int status = context.read([&](const SimData &data) {
        const int index = data.cameraIndex(serial, channelNo);
        return index < 0 ? -2 : data.cameras().at(index).value(QLatin1String("status")).toInt();
    });
    if (status == -2)
        return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
    if (status != 1)
        return simapi::replyError(res, kDeviceOffline, QStringLiteral("设备不在线"));
    const QString url = context.httpUrl() + kCapturePath + pictureName(serial, channelNo);
    envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("picUrl"), url}}));
}

void panelPicture(SimContext &context, const httplib::Request &req, httplib::Response &res)
{
    QString serial;
    int channelNo = 0;
    if (!splitPictureName(req.matches[1].str(), &serial, &channelNo)
        || context.read([&](const SimData &data) { return data.cameraIndex(serial, channelNo); }) < 0) {
        res.status = 404;
        return;
    }
    ClipSpec spec;
    spec.serial = serial;
    spec.channel = channelNo;
    spec.width = 320;
    spec.height = 180;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!ClipMaker::framePicture(spec, 0).save(&buffer, "JPEG", 80)) {
        res.status = 500;
        return;
    }
    res.set_content(jpeg.constData(), size_t(jpeg.size()), "image/jpeg");
}

} // namespace

void registerPanelRoutes(SimRouter &router, SimContext &context, const SessionPtr &session)
{
    router.post("/api/lapp/device/capture", [&context, session](const httplib::Request &req, httplib::Response &res) {
        capture(context, *session, req, res);
    });
    router.getMatching(R"(/pictures/capture/([^/]+)\.jpg)",
                       [&context](const httplib::Request &req, httplib::Response &res) {
                           panelPicture(context, req, res);
                       });
    router.getMatching(R"(/pictures/redirect/([^/]+\.jpg))", [](const httplib::Request &req, httplib::Response &res) {
        res.set_redirect((kCapturePath + QString::fromStdString(req.matches[1].str())).toStdString(), 302);
    });
}
