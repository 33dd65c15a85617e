/*
 * Hands out picture addresses for cameras and serves the pictures behind them. The capture call
 * checks token, camera and status and builds an address from serial, channel and token. The
 * picture route takes that address apart, checks the token and company anew, and renders a frame
 * on the spot, so nothing is stored between the two requests.
 */
#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include "cameravideo.h"
#include "clipmaker.h"
#include "protectedpicture.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include <httplib.h>

// The open platform's device capture, as the camera cards of the resource
// panel ask for it, and the pictures it points to. A capture answers with a
// picture address on the simulator that carries the caller's access token:
// the picture is served only with a token still valid (401 otherwise). An
// encrypted camera's picture comes sealed under its verification code
// (ProtectedPicture), as the service sends it: no picture to a reader without
// the code. /pictures/redirect/... answers with a redirection to the same
// picture, the query kept.

namespace {

const char kDeviceOffline[] = "20007";
// Used for the addresses handed out and for the redirect target. The route pattern in
// registerPanelRoutes spells the same path out and has to change with it.
const QString kCapturePath = QStringLiteral("/pictures/capture/");

// "<serial>-<channel>.jpg" with the serial percent-encoded.
QString pictureName(const QString &serial, int channelNo)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(serial)) + QLatin1Char('-') + QString::number(channelNo)
        + QStringLiteral(".jpg");
}

// Undoes pictureName on a name without its ".jpg". The last dash is the separator because a serial
// may contain dashes: "AB-12-3" gives "AB-12" and channel 3. The outputs count only when the
// result is true, as they are also written when the channel is not a number.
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
    SimSession::Grant caller;
    if (!session.accessTokenValid(envelope::param(req, "accessToken"), &caller))
        return simapi::replyError(res, simapi::kBadToken, QStringLiteral("accessToken异常或过期"));
    const QString serial = envelope::param(req, "deviceSerial");
    const int channelNo = envelope::param(req, "channelNo").toInt();
    // -2 stands for a camera not found in the caller's company, which keeps it apart from a stored
    // status; of those, only 1 counts as online.
    const int status = context.read([&](const SimData &data) {
        const int index = data.cameraIndex(serial, channelNo, caller.companyId);
        return index < 0 ? -2 : data.cameras().at(index).value(QLatin1String("status")).toInt();
    });
    if (status == -2)
        return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
    if (status != 1)
        return simapi::replyError(res, kDeviceOffline, QStringLiteral("设备不在线"));
    const QString url = context.httpUrl() + kCapturePath + pictureName(serial, channelNo) + QStringLiteral("?accessToken=")
        + QString::fromLatin1(QUrl::toPercentEncoding(envelope::param(req, "accessToken")));
    envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("picUrl"), url}}));
}

void panelPicture(SimContext &context, const SimSession &session, const httplib::Request &req,
                  httplib::Response &res)
{
    QString serial;
    int channelNo = 0;
    // An empty record covers both a malformed name and an unknown camera, and both end in 404. The
    // lookup isn't limited to a company, as the caller isn't known yet; ofCompany checks that
    // below, where a foreign camera gives 401.
    const QJsonObject record = context.read([&](const SimData &data) {
        if (!splitPictureName(req.matches[1].str(), &serial, &channelNo))
            return QJsonObject();
        const int index = data.cameraIndex(serial, channelNo);
        return index < 0 ? QJsonObject() : data.cameras().at(index);
    });
    if (record.isEmpty()) {
        res.status = 404;
        return;
    }
    SimSession::Grant caller;
    if (!session.accessTokenValid(envelope::param(req, "accessToken"), &caller)
        || !SimData::ofCompany(record, caller.companyId))
        return envelope::reply(
            res, envelope::error(QString::fromLatin1(simapi::kBadToken), QStringLiteral("accessToken异常或过期")), 401);
    ClipSpec spec;
    spec.serial = serial;
    spec.channel = channelNo;
    spec.width = 320;
    spec.height = 180;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Frame 0 of the clip for this serial and channel, encoded in memory.
    if (!ClipMaker::framePicture(spec, 0).save(&buffer, "JPEG", 80)) {
        res.status = 500;
        return;
    }
    const CameraVideo camera(record, CameraFault());
    // Sealed bytes are no longer a JPEG, hence the neutral content type.
    if (camera.encrypted()) {
        res.set_content(ProtectedPicture::seal(jpeg, camera.verifyCode()), "application/octet-stream");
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
                       [&context, session](const httplib::Request &req, httplib::Response &res) {
                           panelPicture(context, *session, req, res);
                       });
    router.getMatching(R"(/pictures/redirect/([^/]+\.jpg))", [](const httplib::Request &req, httplib::Response &res) {
        // The query is cut from the raw target, so the token keeps its percent-encoding:
        // "/pictures/redirect/A1-1.jpg?accessToken=x" leads to
        // "/pictures/capture/A1-1.jpg?accessToken=x". The token is checked there, not here.
        const std::string::size_type question = req.target.find('?');
        const std::string query = question == std::string::npos ? std::string() : req.target.substr(question);
        res.set_redirect((kCapturePath + QString::fromStdString(req.matches[1].str())).toStdString() + query, 302);
    });
}
