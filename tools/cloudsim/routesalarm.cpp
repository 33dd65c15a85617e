// The alarm module's routes: the alarm list with its filters and pages, the
// batch delete, and /__admin/alarms to add alarms and read the counts.

#include "platformroutes.h"

#include "envelope.h"
#include "hostilepictures.h"
#include "protectedpicture.h"
#include "simalarms.h"
#include "simpushserver.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include <httplib.h>

#include "clipmaker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr int kAlarmMenu = 9;

bool hasAlarmMenu(const SimSession &session)
{
    for (const QJsonValue &menu : session.menus())
        if (menu.toObject().value(QLatin1String("id")).toInt() == kAlarmMenu)
            return true;
    return false;
}

// The alarm pictures: the camera's labelled frame as a JPEG (or a PNG), made
// once per camera, size and format, a JPEG padded when asked to the weight of
// a camera's detailed picture; for an encrypted camera in the SDK's picture
// format under the camera's verification code.
class AlarmPictures
{
public:
    QByteArray jpeg(const QString &serial, int channel)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QString key = QStringLiteral("%1/%2/%3x%4/%5/%6").arg(serial).arg(channel).arg(m_size.width())
                                .arg(m_size.height()).arg(m_padTo).arg(m_png ? 1 : 0);
        auto it = m_cache.find(key);
        if (it != m_cache.end())
            return it->second;
        ClipSpec spec;
        spec.serial = serial;
        spec.channel = channel;
        spec.width = m_size.width();
        spec.height = m_size.height();
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (m_png) {
            ClipMaker::framePicture(spec, 0).save(&buffer, "PNG");
        } else {
            ClipMaker::framePicture(spec, 0).save(&buffer, "JPEG", 80);
            pad(&data, m_padTo);
        }
        m_cache[key] = data;
        return data;
    }
    void setSize(const QSize &size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_size = size;
    }
    void setPng(bool png)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_png = png;
    }
    // 0: as encoded.
    void setPadTo(int bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_padTo = bytes;
    }

private:
    // Application segments (APP15) of zeros after the start marker, which
    // decoders skip, until the picture weighs `bytes`.
    static void pad(QByteArray *jpeg, int bytes)
    {
        QByteArray segments;
        for (int left = bytes - jpeg->size(); left >= 4;) {
            int payload = std::min(65533, left - 4);
            if (left - 4 - payload > 0 && left - 4 - payload < 4)
                payload -= 4; // room for one more segment: the weight comes out exact
            left -= payload + 4;
            segments += char(0xFF);
            segments += char(0xEF);
            segments += char((payload + 2) >> 8);
            segments += char((payload + 2) & 0xFF);
            segments += QByteArray(payload, '\0');
        }
        if (jpeg->startsWith("\xFF\xD8"))
            jpeg->insert(2, segments);
    }

    std::mutex m_mutex;
    QSize m_size{640, 360};
    int m_padTo = 0;
    bool m_png = false;
    std::map<QString, QByteArray> m_cache;
};

// The hostile pictures of the picture modes, each made once when first
// asked for: "huge" names 20000x20000 pixels in about 100 KB, "large"
// 8192x8192 (the bound) in 8 KB, "ico" is an icon whose directory says 16x16
// around the huge PNG, "svgz" and "inflating" (a 16x16 PNG) are 3.5 MB
// (under the clients' download cap) that inflate to about 3.6 GB,
// "multiscan3" and "multiscan4" are JPEGs of 8192x8192 whose 3 or 4
// components come in scans of their own (0.8 and 1 MB; a decoder keeps 384
// or 512 MiB of coefficients). Each of these costs a decoder up to a second
// of CPU at any size: "paeth" and "adam7", transparent 8192x8192 PNGs of
// under 300 KB whose rows are Paeth-filtered or interlaced, "chunks" a 16x16
// PNG behind 100,000 empty data chunks (1.2 MB), "scans" a progressive
// 4096x4096 JPEG of 127 scans, "arithmetic" an arithmetic-coded progressive
// 8192x8192 JPEG of about 100 bytes, "progressive" a progressive 8192x8192
// grey JPEG of two scans, "shortsegment" a progressive 4096x3072 JPEG of 127
// scans with a segment whose length reads 0 right after its frame header.
// Empty for other modes.
QByteArray hostilePicture(const QString &mode)
{
    static const std::map<QString, std::function<QByteArray()>> makers{
        {QStringLiteral("huge"), [] { return HostilePictures::blackPng(20000, 20000, 2); }},
        {QStringLiteral("large"), [] { return HostilePictures::blackPng(8192, 8192); }},
        {QStringLiteral("ico"), [] { return HostilePictures::icoWrapping(HostilePictures::blackPng(20000, 20000, 2), 16); }},
        {QStringLiteral("svgz"), [] { return HostilePictures::inflatingSvgz(7 * 512 * 1024); }},
        {QStringLiteral("inflating"), [] { return HostilePictures::inflatingPng(16, 7 * 512 * 1024); }},
        {QStringLiteral("multiscan3"), [] { return HostilePictures::scanPerComponentJpeg(8192, 3); }},
        {QStringLiteral("multiscan4"), [] { return HostilePictures::scanPerComponentJpeg(8192, 4); }},
        {QStringLiteral("paeth"), [] { return HostilePictures::filteredRgbaPng(8192, 4, false); }},
        {QStringLiteral("adam7"), [] { return HostilePictures::filteredRgbaPng(8192, 0, true); }},
        {QStringLiteral("chunks"), [] { return HostilePictures::emptyChunksPng(16, 100000); }},
        {QStringLiteral("scans"), [] { return HostilePictures::manyScanJpeg(4096, 127); }},
        {QStringLiteral("arithmetic"), [] { return HostilePictures::arithmeticJpeg(8192); }},
        {QStringLiteral("progressive"), [] { return HostilePictures::progressiveGreyJpeg(8192); }},
        {QStringLiteral("shortsegment"),
         [] { return HostilePictures::shortSegmentJpeg(HostilePictures::manyScanJpeg(4096, 3072, 127), 0); }}};
    static std::mutex mutex;
    static std::map<QString, QByteArray> made;
    const auto maker = makers.find(mode);
    if (maker == makers.end())
        return QByteArray();
    std::lock_guard<std::mutex> lock(mutex);
    QByteArray &picture = made[mode];
    if (picture.isEmpty())
        picture = maker->second();
    return picture;
}

// The message id of the body {"id": n}: a non-negative integer.
bool readId(const QJsonObject &body, quint64 *id)
{
    const QJsonValue v = body.value(QLatin1String("id"));
    if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() != double(qint64(v.toDouble())))
        return false;
    *id = quint64(v.toDouble());
    return true;
}

// Whether an encrypted alarm's picture is served to a request: its bearer
// token is an access token the session issued for the company of the
// alarm's camera, as the SDK sends the user's own when it fetches one.
bool pictureTokenAdmitted(SimContext &context, const SimSession &session, const SimAlarms::Alarm &alarm,
                          const httplib::Request &req)
{
    SimSession::Grant caller;
    if (!session.accessTokenValid(envelope::bearerToken(req), &caller))
        return false;
    return context.read([&](const SimData &data) {
        return data.cameraIndex(alarm.deviceSerial, alarm.channelNo, caller.companyId) >= 0;
    });
}

void servePicture(SimContext &context, const SimSession &session, SimAlarms &alarms, AlarmPictures &pictures,
                  const httplib::Request &req, httplib::Response &res)
{
    const quint64 id = QString::fromStdString(req.matches[1].str()).toULongLong();
    SimAlarms::Alarm alarm;
    if (!alarms.find(id, &alarm)) {
        res.status = 404;
        return;
    }
    const QString expires = QString::fromStdString(req.get_param_value("expires"));
    const QString signature = QString::fromStdString(req.get_param_value("signature"));
    // A plain picture is served only at the signed address the platform
    // handed out, as the service's storage does.
    if (!alarm.encrypted && !alarms.pictureAddressValid(id, expires, signature, QDateTime::currentSecsSinceEpoch())) {
        res.status = 403;
        return;
    }
    const int hop = QString::fromStdString(req.get_param_value("hop")).toInt();
    const SimAlarms::PictureKnob knob = alarms.pictureKnob(id);
    QString self = QStringLiteral("/pictures/alarms/%1.jpg?alarmId=%1&isEncrypted=%2&hop=%3")
                       .arg(id).arg(alarm.encrypted ? 1 : 0).arg(hop + 1);
    if (!alarm.encrypted)
        self += QStringLiteral("&expires=%1&signature=%2").arg(expires, signature);
    if (knob.mode == QLatin1String("404")) {
        res.status = 404;
        return;
    }
    if (knob.mode == QLatin1String("500")) {
        res.status = 500;
        return;
    }
    if (knob.mode == QLatin1String("tokenrefused")) {
        res.status = 401;
        res.set_content(R"({"code":"310002","msg":"token"})", "application/json");
        return;
    }
    if ((knob.mode == QLatin1String("redirect") && hop == 0) || knob.mode == QLatin1String("loop")) {
        res.set_redirect(self.toStdString(), 302);
        return;
    }
    if (knob.mode == QLatin1String("noanswer")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(knob.delayMs > 0 ? knob.delayMs : 12000));
        res.status = 504;
        return;
    }
    if (alarm.encrypted && !pictureTokenAdmitted(context, session, alarm, req)) {
        res.status = 401;
        return;
    }
    QByteArray plain = knob.mode == QLatin1String("noimage") ? QByteArray("this is not a picture")
        : !knob.picture.isEmpty()                            ? knob.picture
                                                             : hostilePicture(knob.mode);
    if (plain.isEmpty())
        plain = pictures.jpeg(alarm.deviceSerial, alarm.channelNo);
    const std::string body = alarm.encrypted ? ProtectedPicture::seal(plain, alarm.validateCode)
                                             : std::string(plain.constData(), size_t(plain.size()));
    const char *type = alarm.encrypted ? "application/octet-stream"
        : plain.startsWith("\x89PNG")     ? "image/png"
                                          : "image/jpeg";
    if (knob.mode == QLatin1String("slow")) {
        // In eight pieces over delayMs (default 2 s): slow, never stalled.
        const int pause = (knob.delayMs > 0 ? knob.delayMs : 2000) / 8;
        auto shared = std::make_shared<std::string>(body);
        res.set_content_provider(shared->size(), type, [shared, pause](size_t offset, size_t length, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            const size_t piece = std::min(length, shared->size() / 8 + 1);
            sink.write(shared->data() + offset, piece);
            return true;
        });
        return;
    }
    res.set_content(body, type);
}

} // namespace

void registerAlarmRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                         const std::shared_ptr<SimAlarms> &alarms)
{
    // On the Qt thread, for the life of the simulator.
    auto *push = new SimPushServer(
        &context.journal(),
        [session](const QString &token, int *companyId) {
            SimSession::Grant grant;
            if (session->checkToken(token, &grant) != SimSession::TokenState::Valid)
                return false;
            *companyId = grant.companyId;
            return true;
        },
        QCoreApplication::instance());

    // {"alarms": n, "periodMs": p} adds n unread alarms and pushes each as
    // "AIMSG,<alarm>" (one every p ms) on this TCP channel, and at once to
    // the launchers' push sockets, the channel that brings alarms to the host,
    // each to the clients signed in for "companyId" (20001 by default);
    // {"raw": text} sends bytes as they are to the same clients;
    // {"rawBase64": bytes}, {"fill": n} (n bytes "x" before raw); {"drop": refuseMs} ends the connections and refuses new ones that long.
    // Answers {"port", "clients" (TCP connections signed in for the company),
    // "connections" (TCP, all), "launchers" (push sockets that got the last
    // alarm; absent without alarms), "ids"}.
    router.adminPost("/__admin/push", [&context, alarms, push](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        QList<QByteArray> lines;
        QJsonArray ids;
        int launchers = -1;
        const int companyId = command.value(QLatin1String("companyId")).toInt(20001);
        for (int i = 0; i < command.value(QLatin1String("alarms")).toInt(); ++i) {
            const QJsonObject alarm = alarms->add(QDateTime::currentMSecsSinceEpoch());
            if (alarm.isEmpty())
                break;
            ids.append(alarm.value(QLatin1String("id")));
            lines.append("AIMSG," + QJsonDocument(alarm).toJson(QJsonDocument::Compact) + "\n");
            QJsonObject pushed = alarm;
            pushed.insert(QStringLiteral("companyId"), companyId);
            launchers = sendLauncherAlarm(context, pushed);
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
            push->sendRaw(raw, companyId);
            if (!lines.isEmpty())
                push->sendPaced(lines, period, companyId);
            if (drop >= 0)
                push->dropAll(drop);
            answer.set_value(QJsonObject{{QStringLiteral("port"), int(push->port())},
                                         {QStringLiteral("clients"), push->clientCount(companyId)},
                                         {QStringLiteral("connections"), push->connectionCount()}});
        });
        QJsonObject state = answer.get_future().get();
        state.insert(QStringLiteral("ids"), ids);
        if (launchers >= 0)
            state.insert(QStringLiteral("launchers"), launchers);
        envelope::reply(res, envelope::ok(state));
    });

    // The host counts its unread alarms here too (pageSize 1, isRead 0).
    router.post("/api/msg/list", [&context, session, alarms](const httplib::Request &req, httplib::Response &res) {
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller))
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
        // The alarms are the demo company's cameras': none for another company's users.
        if (caller.companyId != context.read([](const SimData &data) { return data.companyId(); })) {
            page = QJsonArray();
            total = 0;
        }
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

    auto pictures = std::make_shared<AlarmPictures>();
    router.getMatching(R"(/pictures/alarms/([0-9]+)\.jpg)",
                       [&context, session, alarms, pictures](const httplib::Request &req, httplib::Response &res) {
                           servePicture(context, *session, *alarms, *pictures, req, res);
                       });

    // The alarm list's single read, read-all and single delete.
    router.post("/api/msg/update/read", [session, alarms](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        QJsonObject body;
        quint64 id = 0;
        if (!simapi::readBody(req, res, &body))
            return;
        if (!readId(body, &id))
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("id: a message id"));
        alarms->markRead(id);
        envelope::reply(res, envelope::ok());
    });
    router.post("/api/msg/update/read/all", [session, alarms](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        alarms->markAllRead();
        envelope::reply(res, envelope::ok());
    });
    router.post("/api/msg/delete", [session, alarms](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        QJsonObject body;
        quint64 id = 0;
        if (!simapi::readBody(req, res, &body))
            return;
        if (!readId(body, &id))
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("id: a message id"));
        alarms->remove({id});
        envelope::reply(res, envelope::ok());
    });

    // Pictures of the alarms: {"mode": "404"|"500"|"noimage"|"huge"|"large"|"ico"|"svgz"|"inflating"|"multiscan3"|
    // "multiscan4"|"paeth"|"adam7"|"chunks"|"scans"|"arithmetic"|"progressive"|"shortsegment"|"redirect"|"loop"|
    // "noanswer"|"slow"|"tokenrefused"|"", "ids": [..] (none: all), "delayMs", "pictureBase64": the picture
    // served instead (a test's own)},
    // {"aesKey": key of the messages' codes}, {"width", "height"} of the pictures (up to 4096x4096: 1920x1080
    // and 3840x2160 for the viewers' large pictures), {"format": "png"|"jpeg"} of the pictures, {"padTo":
    // bytes} (0: none) pads the JPEGs to that weight,
    // {"synthetic": n, "cameras": k} replaces the store with n alarms of k made-up cameras.
    router.adminPost("/__admin/alarmpics", [alarms, pictures](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        if (command.contains(QLatin1String("mode"))) {
            SimAlarms::PictureKnob knob;
            knob.mode = command.value(QLatin1String("mode")).toString();
            knob.delayMs = command.value(QLatin1String("delayMs")).toInt();
            knob.picture = QByteArray::fromBase64(command.value(QLatin1String("pictureBase64")).toString().toLatin1());
            QVector<quint64> ids;
            for (const QJsonValue &v : command.value(QLatin1String("ids")).toArray())
                ids.append(quint64(v.toDouble()));
            alarms->setPictureKnob(knob, ids);
        }
        if (command.value(QLatin1String("aesKey")).isString())
            alarms->setAesKey(command.value(QLatin1String("aesKey")).toString());
        if (command.contains(QLatin1String("width")))
            pictures->setSize(QSize(qBound(16, command.value(QLatin1String("width")).toInt() & ~1, 4096),
                                    qBound(16, command.value(QLatin1String("height")).toInt() & ~1, 4096)));
        if (command.contains(QLatin1String("format")))
            pictures->setPng(command.value(QLatin1String("format")).toString() == QLatin1String("png"));
        if (command.contains(QLatin1String("padTo")))
            pictures->setPadTo(qBound(0, command.value(QLatin1String("padTo")).toInt(), 64 * 1024 * 1024));
        if (command.contains(QLatin1String("synthetic")))
            alarms->seedSynthetic(QDateTime::currentMSecsSinceEpoch(), command.value(QLatin1String("synthetic")).toInt(),
                                  command.value(QLatin1String("cameras")).toInt(1));
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("total"), alarms->size()}}));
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
