#include "platformroutes.h"

#include "cameravideo.h"
#include "coveraddresses.h"
#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"

#include "clipmaker.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QUrl>

#include <httplib.h>

// Cover pictures of recording fragments at the address the fragment query
// handed out as "coverPic" (CoverAddresses), with the client's "x" and
// "decodekey": /pictures/cover?deviceSerial=&channelNo=&time=&user=&expires=
// &signature=&x=&decodekey=. Any other address, an expired one or one of a
// camera no longer of the company it was handed out for is refused (403).
// The picture is the clip's picture at that time, x pixels wide (16:9); an
// encrypted camera's only with its verification code as "decodekey" (403
// otherwise); past a few wrong codes a minute of the camera and user, or of
// the camera from all users together, every code is refused for a while (429). /pictures/cover/redirect/<n>?... answers
// with n redirects in a row before the picture; /pictures/cover/offsite?...
// redirects to the same picture under the host name "localhost" (another
// host to a client that came through 127.0.0.1).

namespace {

// The request's query text as it came, with a leading "?" (empty when none).
std::string queryOf(const httplib::Request &req)
{
    std::string query;
    for (const auto &p : req.params) {
        query += query.empty() ? "?" : "&";
        query += QUrl::toPercentEncoding(QString::fromStdString(p.first)).toStdString() + "="
            + QUrl::toPercentEncoding(QString::fromStdString(p.second)).toStdString();
    }
    return query;
}

void cover(SimContext &context, CoverAddresses &addresses, const httplib::Request &req, httplib::Response &res)
{
    const QString serial = envelope::param(req, "deviceSerial");
    const int channelNo = envelope::param(req, "channelNo").toInt();
    const QJsonObject record = context.read([&](const SimData &data) {
        const int i = data.cameraIndex(serial, channelNo);
        return i < 0 ? QJsonObject() : data.cameras().at(i);
    });
    const QString user = envelope::param(req, "user");
    if (record.isEmpty()
        || !addresses.handedOut(record, envelope::param(req, "time"), user, envelope::param(req, "expires"),
                                envelope::param(req, "signature"))) {
        res.status = 403;
        return;
    }
    const CameraVideo camera(record, CameraFault());
    if (camera.encrypted()) {
        switch (addresses.checkCode(record, user, envelope::param(req, "decodekey"), camera.verifyCode())) {
        case CoverAddresses::Code::Right:
            break;
        case CoverAddresses::Code::Wrong:
            res.status = 403;
            return;
        case CoverAddresses::Code::Refused:
            res.status = 429;
            res.set_header("Retry-After", std::to_string(CoverAddresses::kWrongCodesWindowMs / 1000));
            return;
        }
    }
    int width = req.has_param("x") ? envelope::param(req, "x").toInt() : 320;
    width = qBound(16, width - width % 2, 1920);
    ClipSpec spec;
    spec.serial = serial;
    spec.channel = channelNo;
    spec.width = width;
    spec.height = qMax(16, (width * 9 / 16) & ~1);
    const qint64 time = envelope::param(req, "time").toLongLong();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!ClipMaker::framePicture(spec, int((time / 1000) % 600)).save(&buffer, "JPEG", 80)) {
        res.status = 500;
        return;
    }
    res.set_content(jpeg.constData(), size_t(jpeg.size()), "image/jpeg");
}

} // namespace

void registerCoverRoutes(SimRouter &router, SimContext &context, const std::shared_ptr<CoverAddresses> &addresses)
{
    router.get("/pictures/cover", [&context, addresses](const httplib::Request &req, httplib::Response &res) {
        cover(context, *addresses, req, res);
    });
    router.getMatching(R"(/pictures/cover/redirect/([0-9]+))", [](const httplib::Request &req, httplib::Response &res) {
        const int left = std::stoi(req.matches[1].str());
        const std::string next = left > 1 ? "/pictures/cover/redirect/" + std::to_string(left - 1) : "/pictures/cover";
        res.set_redirect(next + queryOf(req), 302);
    });
    router.get("/pictures/cover/offsite", [&context](const httplib::Request &req, httplib::Response &res) {
        QUrl url(context.httpUrl());
        url.setHost(QStringLiteral("localhost"));
        res.set_redirect(url.toString().toStdString() + "/pictures/cover" + queryOf(req), 302);
    });
}
