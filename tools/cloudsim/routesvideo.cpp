// The video service of the cloud-video SDK (platform/vistrea): streams, record
// search, device detail, voice talk, PTZ and camera pictures, with per-camera
// failures for tests. Codes are the SDK's and the stream servers': codes below
// 400000 fail the SDK call itself, the others come to the SDK's callers as
// messages.

#include "routes.h"

#include "cameravideo.h"
#include "clipcache.h"
#include "clipmaker.h"
#include "envelope.h"
#include "protectedpicture.h"
#include "routeslan.h"
#include "recordingplan.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"
#include "streamsender.h"
#include "videostreams.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <httplib.h>


namespace {

const int kTokenRefused = 310002;
const int kParameter = 310001;
const int kNoChannel = 320001;
const int kNoRecord = 200003;
const int kTokenEmpty = 502059;
const int kOffline = 502604;
const int kUnsupportedLevel = 510053;
const int kNoMicrophone = 564001;

// Serves both to read the ranges of requests and to write the spans of replies. It has no zone, so
// the times are read as local time.
const char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// The state behind the video handlers, held in one instance. A stream registered by openStream is
// found here again by fetchStream and controlStream, and the faults set through the admin route
// reach the requests through camera().
struct VideoService
{
    explicit VideoService(SimContext &c)
        : context(c)
        , clips(c.clipsDir())
    {
    }

    // Only a reference, so the context must outlive the service.
    SimContext &context;
    CameraFaults faults;
    ClipCache clips;
    VideoStreams streams;

    // Joins the stored record with the faults set for this serial and channel. An unknown camera
    // gives an empty record, which callers must test with exists(). The lookup is not limited to a
    // company; admit or ofCompany does that once the caller is known.
    CameraVideo camera(const QString &deviceSerial, int channelNo) const
    {
        const QJsonObject record = context.read([&](const SimData &data) {
            const int i = data.cameraIndex(deviceSerial, channelNo);
            return i < 0 ? QJsonObject() : data.cameras().at(i);
        });
        return CameraVideo(record, faults.get(deviceSerial, channelNo));
    }
};

// Empty when the header is missing or does not start with exactly "Bearer ". admit has a code of
// its own for that case.
QString accessToken(const httplib::Request &req)
{
    const std::string value = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return value.compare(0, prefix.size(), prefix) == 0 ? QString::fromStdString(value.substr(prefix.size()))
                                                        : QString();
}

// An empty info and a negative type count as not given. With neither, the data is null and not an
// empty object.
void fail(httplib::Response &res, int code, const QString &info = QString(), int type = -1)
{
    QJsonObject data;
    if (!info.isEmpty())
        data.insert(QStringLiteral("info"), info);
    if (type >= 0)
        data.insert(QStringLiteral("type"), type);
    envelope::reply(res, envelope::error(QString::number(code), QStringLiteral("failed"),
                                         data.isEmpty() ? QJsonValue() : QJsonValue(data)));
}

// The checks every camera request makes, in order; false when it answered.
// A camera of another company than the token's does not exist for the caller.
bool admit(const VideoService &service, const CameraVideo &camera, const httplib::Request &req,
           httplib::Response &res)
{
    if (!camera.exists()) {
        fail(res, kNoChannel);
        return false;
    }
    const QString token = accessToken(req);
    // Asked before the test for an empty token, so a camera that is set to refuse has the first
    // say and its answer hides kTokenEmpty.
    if (camera.tokenRefused(token)) {
        fail(res, kTokenRefused);
        return false;
    }
    if (token.isEmpty()) {
        fail(res, kTokenEmpty);
        return false;
    }
    SimSession::Grant caller;
    SimSession::Kind kind = SimSession::Kind::None;
    // Fills caller and kind, which the two checks below depend on, so they can't be moved above
    // it.
    if (!service.context.session().accessTokenValid(token, &caller, &kind)) {
        fail(res, kTokenRefused);
        return false;
    }
    // Gives the same code as an unknown camera, so the reply does not reveal that another company
    // has it.
    if (!camera.ofCompany(caller.companyId)) {
        fail(res, kNoChannel);
        return false;
    }
    // The argument is true for a TrustAccess token and false for the other kinds; a token of the
    // wrong kind is refused although it is valid.
    if (camera.tokenOfOtherKind(kind == SimSession::Kind::TrustAccess)) {
        fail(res, kTokenRefused);
        return false;
    }
    return true;
}

// The channel has no default: a missing one reads as 0 and fails the test for at least 1. The
// outputs are written even when the result is false, so use them only after true.
bool readCamera(const QJsonObject &body, QString *deviceSerial, int *channelNo)
{
    *deviceSerial = body.value(QLatin1String("deviceSerial")).toString();
    *channelNo = body.value(QLatin1String("channelNo")).toInt(0);
    return !deviceSerial->isEmpty() && *channelNo >= 1;
}

// A text that does not fit kTimeFormat, such as a date without a time, gives an invalid QDateTime
// and fails. Start and end may be equal, but not reversed.
bool readRange(const QJsonObject &body, QDateTime *start, QDateTime *end)
{
    *start = QDateTime::fromString(body.value(QLatin1String("start")).toString(), QLatin1String(kTimeFormat));
    *end = QDateTime::fromString(body.value(QLatin1String("end")).toString(), QLatin1String(kTimeFormat));
    return start->isValid() && end->isValid() && *start <= *end;
}

// Checks the request and registers a stream without sending any video; the client then fetches it
// with the streamId from the reply. The checks run in a fixed order and the first failure answers,
// so a malformed body gets kParameter even when the token is bad too.
void openStream(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    QJsonObject body;
    QString serial;
    int channel = 0;
    if (!envelope::readObject(req, &body) || !readCamera(body, &serial, &channel))
        return fail(res, kParameter);
    const CameraVideo camera = service.camera(serial, channel);
    if (!admit(service, camera, req, res))
        return;

    // The stream carries what is needed to send it, so fetchStream works from it alone and does
    // not look up the camera again.
    auto stream = std::make_shared<OpenStream>();
    stream->deviceSerial = serial;
    stream->channelNo = channel;
    stream->encrypted = camera.encrypted();
    stream->verifyCode = camera.verifyCode();
    stream->fault = camera.fault();
    // Kept with the stream; fetchStream and controlStream pass the token of their own request
    // along with the stream id.
    stream->accessToken = accessToken(req);
    const QString kind = body.value(QLatin1String("kind")).toString();
    if (kind == QLatin1String("live")) {
        // A missing level reads as -1 and is refused, so that it is not mistaken for level 0.
        const int level = body.value(QLatin1String("videoLevel")).toInt(-1);
        if (level < 0 || level > 3)
            return fail(res, kParameter);
        if (!camera.online())
            return fail(res, kOffline);
        // Comes after the online test: an offline camera answers kOffline whatever level was asked
        // for.
        if (camera.fault().unsupportedLevels.contains(level))
            return fail(res, kUnsupportedLevel);
        stream->kind = OpenStream::Live;
        stream->size = camera.sizeForLevel(level);
        stream->startStampMs = QDateTime::currentMSecsSinceEpoch();
    } else if (kind == QLatin1String("playback") || kind == QLatin1String("download")) {
        QDateTime start;
        QDateTime end;
        const QString source = body.value(QLatin1String("source")).toString();
        // The source must be named as "device" or "cloud" here; searchRecords below is less
        // strict.
        if (!readRange(body, &start, &end) || (source != QLatin1String("device") && source != QLatin1String("cloud")))
            return fail(res, kParameter);
        const bool cloud = source == QLatin1String("cloud");
        // Cloud recordings can be played while the camera is offline; only those on the device
        // need it online.
        if (!cloud && !camera.online())
            return fail(res, kOffline);
        // A range without recordings is refused now, so the client learns of it from the open and
        // not from an empty stream.
        if (RecordingPlan::recordings(camera.record(), cloud, start, end).isEmpty())
            return fail(res, kNoRecord);
        stream->kind = kind == QLatin1String("playback") ? OpenStream::Playback : OpenStream::Download;
        // Recordings use the size of level 2; a videoLevel in the request is not read for them.
        stream->size = camera.sizeForLevel(2);
        stream->startStampMs = start.toMSecsSinceEpoch();
        stream->endStampMs = end.toMSecsSinceEpoch();
        stream->fromDevice = !cloud;
        // Only downloads have a pace. A missing value reads as 0, and a negative one is raised to
        // 0.
        if (stream->kind == OpenStream::Download)
            stream->downloadPaceMs = qMax(0, camera.record().value(QLatin1String("downloadPaceMs")).toInt());
    } else {
        return fail(res, kParameter);
    }
    const CameraFault &fault = camera.fault();
    // A stream error that is due after 0 records fails the open itself. With any other value the
    // open goes on and the fault travels along in the stream.
    if (fault.streamErrorCode != 0 && fault.streamErrorAfterRecords == 0)
        return fail(res, fault.streamErrorCode, fault.streamErrorInfo, fault.streamErrorType);

    // Make the clip now, so that the fetch starts sending at once.
    if (!service.clips.clip(serial, channel, stream->size))
        return envelope::reply(res, envelope::error(QStringLiteral("500"), QStringLiteral("no clip")), 500);
    // Registered after the last check that can fail, so a refused request leaves no stream behind
    // that nobody would fetch or remove.
    const QString id = service.streams.open(stream);
    QJsonObject opened{{QStringLiteral("streamId"), id},
                       {QStringLiteral("width"), stream->size.width()},
                       {QStringLiteral("height"), stream->size.height()},
                       {QStringLiteral("fps"), ClipCache::kFps}};
    // The field is present only when the fault is set; clients must read its absence as false.
    if (fault.stopUnconfirmed)
        opened.insert(QStringLiteral("stopUnconfirmed"), true);
    envelope::reply(res, envelope::ok(opened));
}

// Second half of openStream: finds the registered stream by the id in the path and sends it as the
// body of this reply. The stream is removed when the reply ends, so each id is good for one
// playback.
void fetchStream(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    const QString id = QString::fromStdString(req.matches[1].str());
    std::shared_ptr<OpenStream> stream = service.streams.take(id, accessToken(req));
    if (!stream)
        return envelope::reply(res, envelope::error(QStringLiteral("404"), QStringLiteral("no such stream")), 404);
    // Asks with the same serial, channel and size as openStream did, which is why the clip is
    // normally ready by now.
    std::shared_ptr<const VideoClip> clip = service.clips.clip(stream->deviceSerial, stream->channelNo, stream->size);
    if (!clip) {
        // The callback that removes the stream at the end of a reply is not set up yet, so this
        // failure has to do it.
        service.streams.remove(id);
        return envelope::reply(res, envelope::error(QStringLiteral("500"), QStringLiteral("no clip")), 500);
    }
    auto sender = std::make_shared<StreamSender>(stream, clip, service.context.failures(), req.local_port,
                                                 req.remote_port);
    VideoService *owner = &service;
    // The length is not stated in advance, hence a chunked reply. The first lambda holds the
    // sender, and with it the stream and clip, for as long as the server needs them. The second is
    // called by the server when the reply is over, whether it succeeded or not, and so ignores its
    // flag.
    res.set_chunked_content_provider(
        "application/octet-stream",
        [sender](size_t, httplib::DataSink &sink) { return sender->run(sink); },
        [owner, id](bool) { owner->streams.remove(id); });
}

// Goes by the stream id and the token, without looking up the camera or calling admit. An
// unreadable body and a control that is not accepted both answer kParameter.
void controlStream(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    QJsonObject body;
    if (!envelope::readObject(req, &body))
        return fail(res, kParameter);
    if (!service.streams.control(QString::fromStdString(req.matches[1].str()), accessToken(req), body))
        return fail(res, kParameter);
    envelope::reply(res, envelope::ok());
}

void searchRecords(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    QJsonObject body;
    QString serial;
    int channel = 0;
    QDateTime start;
    QDateTime end;
    if (!envelope::readObject(req, &body) || !readCamera(body, &serial, &channel) || !readRange(body, &start, &end))
        return fail(res, kParameter);
    const CameraVideo camera = service.camera(serial, channel);
    if (!admit(service, camera, req, res))
        return;
    // Anything but "cloud", a missing source included, means the recordings on the device, which
    // then needs the camera online.
    const bool cloud = body.value(QLatin1String("source")).toString() == QLatin1String("cloud");
    if (!cloud && !camera.online())
        return fail(res, kOffline);
    QJsonArray files;
    // The times go out in the format the range came in, so a client can send them back as start
    // and end of a playback.
    for (const RecordingPlan::Span &span : RecordingPlan::recordings(camera.record(), cloud, start, end)) {
        files.append(QJsonObject{{QStringLiteral("StartTime"), span.start.toString(QLatin1String(kTimeFormat))},
                                 {QStringLiteral("EndTime"), span.end.toString(QLatin1String(kTimeFormat))}});
    }
    // FileSize is the number of entries, not of bytes: two spans give 2. A range without
    // recordings is a success with an empty list here, while openStream answers kNoRecord.
    envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("FileSize"), files.size()},
                                                  {QStringLiteral("FileList"), files}}));
}

void deviceDetail(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    const QString serial = QString::fromStdString(req.get_param_value("deviceSerial"));
    // A missing or unreadable number becomes 0, which the test for a channel below 1 catches.
    const int channel = QString::fromStdString(req.get_param_value("channelNo")).toInt();
    if (serial.isEmpty() || channel < 1)
        return fail(res, kParameter);
    const CameraVideo camera = service.camera(serial, channel);
    if (!admit(service, camera, req, res))
        return;
    // Answered for offline cameras too; there is no online test here.
    envelope::reply(res, envelope::ok(camera.detail()));
}

// The open platform's device detail (form POST /api/device/detail): the same
// camera as the SDK's detail, in the open platform's shape: {"result": {"code",
// "msg", "data": {"camera", "device"}}}, the talk and PTZ flags as texts inside
// the JSON text device.supportExt and the PTZ flag as field 33 of the
// "|"-separated device.supportExtShort.
void openDeviceDetail(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    // The LAN part gets the request first, and a true result means it has already answered.
    if (answerLanDeviceDetail(req, res, service.context.session()))
        return;
    // Failures pass a null value, and the reply then has no "data" key at all.
    const auto answer = [&res](const QString &code, const QString &msg, const QJsonValue &data) {
        QJsonObject result{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
        if (!data.isNull())
            result.insert(QStringLiteral("data"), data);
        envelope::reply(res, QJsonObject{{QStringLiteral("result"), result}});
    };
    const QString serial = QString::fromStdString(req.get_param_value("deviceSerial"));
    // The form calls the channel cameraNo. It is not tested for its range: a missing one becomes 0
    // and is left to the camera lookup.
    const int channel = QString::fromStdString(req.get_param_value("cameraNo")).toInt();
    const QString token = QString::fromStdString(req.get_param_value("accessToken"));
    const CameraVideo camera = service.camera(serial, channel);
    if (!camera.exists())
        return answer(QStringLiteral("20002"), QStringLiteral("设备不存在"), QJsonValue());
    SimSession::Grant caller;
    // The token is a form field here, not a header. Unlike in admit, a missing, a refused and an
    // invalid token share one answer.
    if (token.isEmpty() || camera.tokenRefused(token) || !service.context.session().accessTokenValid(token, &caller))
        return answer(QStringLiteral("10002"), QStringLiteral("accessToken异常或过期"), QJsonValue());
    // The same answer as for an unknown camera, and possible only now that the token has given the
    // caller's company.
    if (!camera.ofCompany(caller.companyId))
        return answer(QStringLiteral("20002"), QStringLiteral("设备不存在"), QJsonValue());
    const QJsonObject detail = camera.detail();
    const int ptz = detail.value(QLatin1String("support_ptz")).toInt();
    // The flags become texts, so 1 goes out as "1"; a flag missing from the detail becomes "0".
    const QJsonObject ext{
        {QStringLiteral("support_talk"), QString::number(detail.value(QLatin1String("support_talk")).toInt())},
        {QStringLiteral("ptz_top_bottom"), QString::number(detail.value(QLatin1String("ptz_top_bottom")).toInt())},
        {QStringLiteral("ptz_left_right"), QString::number(detail.value(QLatin1String("ptz_left_right")).toInt())},
        {QStringLiteral("ptz_preset"), QString::number(detail.value(QLatin1String("ptz_preset")).toInt())},
    };
    // Forty fields filled with "0", so that index 33 exists. Counting starts at 0, so 33 zeros
    // stand before the PTZ flag and six after it.
    QStringList shortFields;
    for (int i = 0; i < 40; ++i)
        shortFields.append(QStringLiteral("0"));
    shortFields[33] = QString::number(ptz);
    const QJsonObject cameraPart{
        {QStringLiteral("deviceSerial"), serial},
        {QStringLiteral("cameraNo"), channel},
        {QStringLiteral("videoLevel"), detail.value(QLatin1String("videoLevel"))},
        {QStringLiteral("type"), detail.value(QLatin1String("type"))},
        {QStringLiteral("capability"), detail.value(QLatin1String("capability"))},
        {QStringLiteral("videoQualityInfos"), detail.value(QLatin1String("videoQualityInfos"))},
    };
    // supportExt is a JSON object written as text, so a client has to parse it a second time after
    // the reply itself.
    const QJsonObject devicePart{
        {QStringLiteral("deviceSerial"), serial},
        {QStringLiteral("isEncrypt"), detail.value(QLatin1String("isEncrypt"))},
        {QStringLiteral("supportExt"), QString::fromUtf8(QJsonDocument(ext).toJson(QJsonDocument::Compact))},
        {QStringLiteral("supportExtShort"), shortFields.join(QLatin1Char('|'))},
    };
    answer(QString::fromUtf8(envelope::kSuccessCode), QString::fromUtf8(envelope::kSuccessMsg),
           QJsonObject{{QStringLiteral("camera"), cameraPart}, {QStringLiteral("device"), devicePart}});
}

void talk(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    QJsonObject body;
    QString serial;
    int channel = 0;
    if (!envelope::readObject(req, &body) || !readCamera(body, &serial, &channel))
        return fail(res, kParameter);
    const CameraVideo camera = service.camera(serial, channel);
    if (!admit(service, camera, req, res))
        return;
    const QString action = body.value(QLatin1String("action")).toString();
    // Tested before the online check, so a talk can be ended after the camera has gone offline. No
    // talk state is kept here, so a stop without a start succeeds as well.
    if (action == QLatin1String("stop"))
        return envelope::reply(res, envelope::ok());
    if (action != QLatin1String("start"))
        return fail(res, kParameter);
    if (!camera.online())
        return fail(res, kOffline);
    // Only a start can meet this fault, and only on an online camera, since kOffline is answered
    // first.
    if (camera.fault().noMicrophone)
        return fail(res, kNoMicrophone);
    envelope::reply(res, envelope::ok());
}

void ptz(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    QJsonObject body;
    QString serial;
    int channel = 0;
    if (!envelope::readObject(req, &body) || !readCamera(body, &serial, &channel))
        return fail(res, kParameter);
    const CameraVideo camera = service.camera(serial, channel);
    if (!admit(service, camera, req, res))
        return;
    if (!camera.online())
        return fail(res, kOffline);
    // The limit fault hits action 0 alone; other actions succeed. A missing action reads as -1, so
    // it is not taken for 0.
    if (body.value(QLatin1String("action")).toInt(-1) == 0 && camera.fault().ptzLimitCode != 0)
        return fail(res, camera.fault().ptzLimitCode);
    envelope::reply(res, envelope::ok());
}

// The camera's picture as a JPEG: its clip's first picture; encrypted
// (vistreawire.h) for encrypted cameras.
void picture(VideoService &service, const httplib::Request &req, httplib::Response &res)
{
    const QString serial = QString::fromStdString(req.get_param_value("deviceSerial"));
    const int channel = QString::fromStdString(req.get_param_value("channelNo")).toInt();
    const CameraVideo camera = service.camera(serial, channel);
    // Errors here are plain HTTP statuses, not the codes that admit gives. A picture set as
    // expired looks like an unknown camera, and this is decided before the token is looked at.
    if (!camera.exists() || camera.fault().pictureExpired)
        return envelope::reply(res, envelope::error(QStringLiteral("404"), QStringLiteral("no such picture")), 404);
    const QString token = accessToken(req);
    SimSession::Grant caller;
    // A missing, a refused and an invalid token all give the same 401.
    if (token.isEmpty() || camera.tokenRefused(token) || !service.context.session().accessTokenValid(token, &caller))
        return envelope::reply(res, envelope::error(QString::number(kTokenRefused), QStringLiteral("token")), 401);
    if (!camera.ofCompany(caller.companyId))
        return envelope::reply(res, envelope::error(QStringLiteral("404"), QStringLiteral("no such picture")), 404);

    // The picture is drawn from the serial, the channel and the size of level 0.
    ClipSpec spec;
    spec.serial = serial;
    spec.channel = channel;
    const QSize size = camera.sizeForLevel(0);
    spec.width = size.width();
    spec.height = size.height();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    // The buffer writes straight into jpeg and must be open before the image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    // The 0 picks the first frame and 85 is the JPEG quality. save returns false when the image
    // can't be written, which becomes a 500.
    if (!ClipMaker::framePicture(spec, 0).save(&buffer, "JPEG", 85))
        return envelope::reply(res, envelope::error(QStringLiteral("500"), QStringLiteral("no picture")), 500);
    if (!camera.encrypted()) {
        res.set_content(jpeg.constData(), size_t(jpeg.size()), "image/jpeg");
        return;
    }
    // The sealed bytes are no readable JPEG, hence the general content type. The client needs the
    // camera's verify code to open them.
    res.set_content(ProtectedPicture::seal(jpeg, camera.verifyCode()), "application/octet-stream");
}

} // namespace

void registerVideoRoutes(SimRouter &router, SimContext &context)
{
    // Lives as long as the process: the server's threads use it until the end.
    VideoService *service = new VideoService(context);

    router.post("/vistrea/v1/stream/open",
                [service](const httplib::Request &req, httplib::Response &res) { openStream(*service, req, res); });
    // The whole path has to match, so a control path with its extra segment does not end up here.
    // Only ids in lower-case hex are accepted.
    router.getMatching(R"(/vistrea/v1/stream/([0-9a-f]+))",
                       [service](const httplib::Request &req, httplib::Response &res) { fetchStream(*service, req, res); });
    router.postMatching(R"(/vistrea/v1/stream/([0-9a-f]+)/control)",
                        [service](const httplib::Request &req, httplib::Response &res) { controlStream(*service, req, res); });
    router.post("/vistrea/v1/records",
                [service](const httplib::Request &req, httplib::Response &res) { searchRecords(*service, req, res); });
    router.get("/vistrea/v1/device/detail",
               [service](const httplib::Request &req, httplib::Response &res) { deviceDetail(*service, req, res); });
    router.post("/api/device/detail",
                [service](const httplib::Request &req, httplib::Response &res) { openDeviceDetail(*service, req, res); });
    router.post("/vistrea/v1/talk",
                [service](const httplib::Request &req, httplib::Response &res) { talk(*service, req, res); });
    router.post("/vistrea/v1/ptz",
                [service](const httplib::Request &req, httplib::Response &res) { ptz(*service, req, res); });
    router.get("/vistrea/v1/picture",
               [service](const httplib::Request &req, httplib::Response &res) { picture(*service, req, res); });

    router.adminPost("/__admin/camera", [service](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        QString serial;
        int channel = 0;
        if (!envelope::readObject(req, &body) || !readCamera(body, &serial, &channel))
            return envelope::badRequest(res, QStringLiteral("give \"deviceSerial\" and \"channelNo\" with the knobs"));
        // An unknown camera is an error, so that a mistyped serial in a test shows at once instead
        // of setting a fault that no request meets.
        if (!service->camera(serial, channel).exists())
            return envelope::badRequest(res, QStringLiteral("no camera %1/%2").arg(serial).arg(channel));
        // What is left in the body after this are the knobs; the two fields that name the camera
        // must not reach apply as knobs.
        body.remove(QStringLiteral("deviceSerial"));
        body.remove(QStringLiteral("channelNo"));
        QString error;
        if (!service->faults.apply(serial, channel, body, &error))
            return envelope::badRequest(res, error);
        envelope::reply(res, envelope::ok());
    });
    // Takes no camera and no body: the reset is for the faults as a whole.
    router.adminPost("/__admin/camera/reset", [service](const httplib::Request &, httplib::Response &res) {
        service->faults.reset();
        envelope::reply(res, envelope::ok());
    });
    router.adminGet("/__admin/video/streams", [service](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(service->streams.list()));
    });
}
