/*
 * Answers four read-only queries about a camera's recordings. Each route checks the accessToken
 * parameter, looks the camera up within the caller's company, asks RecordingPlan for the spans in
 * a time range and shapes them as JSON; the first step that fails sends its error. The shapes
 * differ: full fragment records, pairs of times, flags for the days of a month, or a plain list of
 * days. The handlers store nothing between requests, and the two day queries also depend on the
 * current date.
 */
#include "platformroutes.h"

#include "coveraddresses.h"
#include "envelope.h"
#include "recordingplan.h"
#include "simcontext.h"
#include "simrouter.h"
#include "simsession.h"

#include <QDateTime>
#include <QJsonArray>

#include <httplib.h>

// The open platform's record queries, answered from the cameras' recording
// plans (RecordingPlan), the same recordings the video service's record search
// finds. Times are local.

namespace {

// Most fragments in one answer; later recordings are left out, and the answer does not say so.
const int kMaxFragments = 500;
// Used both to read the times of a request and to write those of an answer, so a client can send
// back what it received.
const QString kOpenTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The camera a form names, of the company; empty when there is none.
QJsonObject formCamera(SimContext &context, const httplib::Request &req, int companyId)
{
    // A missing or non-numeric channelNo becomes 0 and is looked up as such, not replaced by
    // channel 1.
    const QString serial = envelope::param(req, "deviceSerial");
    const int channelNo = envelope::param(req, "channelNo").toInt();
    return context.read([&](const SimData &data) {
        // The company takes part in the lookup, so a camera of another company looks exactly like
        // one that does not exist.
        const int index = data.cameraIndex(serial, channelNo, companyId);
        return index < 0 ? QJsonObject() : data.cameras().at(index);
    });
}

// Takes the day from its first to its last full second; a single recording in it is enough.
bool recordsOn(const QJsonObject &camera, bool cloud, const QDate &day)
{
    return !RecordingPlan::recordings(camera, cloud, QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59)))
                .isEmpty();
}

QJsonArray fragments(const QJsonObject &camera, const QDateTime &from, const QDateTime &to, bool cloud,
                     const QString &baseUrl, const CoverAddresses &covers, int userId)
{
    QJsonArray list;
    // An empty or reversed range gives an empty list, not an error. A request without endTime ends
    // up here too, since its end reads as 0, the epoch.
    if (to <= from)
        return list;
    const QString serial = camera.value(QLatin1String("deviceSerial")).toString();
    const int channelNo = camera.value(QLatin1String("channelNo")).toInt();
    for (const RecordingPlan::Span &span : RecordingPlan::recordings(camera, cloud, from, to)) {
        // Tested before the append, so the list stops at exactly the limit.
        if (list.size() >= kMaxFragments)
            break;
        const qint64 start = span.start.toMSecsSinceEpoch();
        const qint64 end = span.end.toMSecsSinceEpoch();
        // The id is the start in seconds times 100 plus the channel: start 1700000000000 on
        // channel 2 gives 170000000002. Two channels starting together thus stay apart while
        // channel numbers are below 100. The id leaves the serial out, but fileId carries it. The
        // size is computed at 80 KiB for each second, so one minute reports 4915200 bytes.
        list.append(QJsonObject{
            {QStringLiteral("id"), (start / 1000) * 100 + channelNo},
            {QStringLiteral("recType"), cloud ? 1 : 2},
            {QStringLiteral("deviceSerial"), serial},
            {QStringLiteral("channelNo"), channelNo},
            {QStringLiteral("fileType"), 1},
            {QStringLiteral("cloudType"), cloud ? 1 : 0},
            {QStringLiteral("locked"), 0},
            {QStringLiteral("crypt"), camera.value(QLatin1String("isEncrypt")).toInt()},
            {QStringLiteral("type"), 0},
            {QStringLiteral("iStorageVersion"), 1},
            {QStringLiteral("videoType"), 0},
            {QStringLiteral("startTime"), start},
            {QStringLiteral("endTime"), end},
            {QStringLiteral("fileSize"), (end - start) / 1000 * 80 * 1024},
            {QStringLiteral("createTime"), end},
            {QStringLiteral("videoLong"), (end - start) / 1000},
            {QStringLiteral("fileId"), QStringLiteral("%1-%2-%3").arg(serial).arg(channelNo).arg(start)},
            {QStringLiteral("ownerId"), QStringLiteral("20001")},
            {QStringLiteral("fileName"), QStringLiteral("%1_%2_%3.mp4").arg(serial).arg(channelNo).arg(start)},
            {QStringLiteral("fileIndex"), QString::number(start / 1000)},
            {QStringLiteral("keyChecksum"), QString()},
            {QStringLiteral("coverPic"), covers.address(baseUrl, camera, start, userId)},
            {QStringLiteral("downloadPath"), QString()},
        });
    }
    return list;
}

QDateTime readTime(const QString &text)
{
    // Tries the platform's own format first and then ISO, which has a "T" between date and time.
    // Text that fits neither gives an invalid time, which the caller must test for.
    const QDateTime t = QDateTime::fromString(text, kOpenTimeFormat);
    return t.isValid() ? t : QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

void registerOpenRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                        const std::shared_ptr<CoverAddresses> &coverAddresses)
{
    // Recordings of a channel between two instants (milliseconds since the epoch).
    router.post("/api/lapp/video/by/time", [&context, session, coverAddresses](const httplib::Request &req,
                                                                               httplib::Response &res) {
        SimSession::Grant caller;
        // The token comes as a request parameter here, so it is checked directly with the session.
        // The same call fills in the caller, whose company limits the camera lookup.
        if (!session->accessTokenValid(envelope::param(req, "accessToken"), &caller))
            return simapi::replyError(res, simapi::kBadToken, QStringLiteral("accessToken异常或过期"));
        const QJsonObject camera = formCamera(context, req, caller.companyId);
        if (camera.isEmpty())
            return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
        // Milliseconds since the epoch do not fit in 32 bits, hence toLongLong. Text that is no
        // number becomes 0, so a missing start means 1970 and is not refused.
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(envelope::param(req, "startTime").toLongLong());
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(envelope::param(req, "endTime").toLongLong());
        // Only recType 1 asks for cloud recordings; any other value, or none, means the device's
        // own storage.
        envelope::reply(res, envelope::ok(fragments(camera, start, end, envelope::param(req, "recType").toInt() == 1,
                                                    context.httpUrl(), *coverAddresses, caller.userId)));
    });

    // Recording times on the device's storage between two times given as text.
    router.post("/api/lapp/device/video/local/time",
                [&context, session](const httplib::Request &req, httplib::Response &res) {
        SimSession::Grant caller;
        if (!session->accessTokenValid(envelope::param(req, "accessToken"), &caller))
            return simapi::replyError(res, simapi::kBadToken, QStringLiteral("accessToken异常或过期"));
        const QJsonObject camera = formCamera(context, req, caller.companyId);
        if (camera.isEmpty())
            return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
        const QDateTime from = readTime(envelope::param(req, "startTime"));
        const QDateTime to = readTime(envelope::param(req, "endTime"));
        // Checked after the camera, so a request with an unknown camera and bad times is told
        // about the camera.
        if (!from.isValid() || !to.isValid())
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("时间格式错误"));
        QJsonArray times;
        // False selects the device's storage. Unlike the fragment list, this one has no upper
        // limit.
        for (const RecordingPlan::Span &span : RecordingPlan::recordings(camera, false, from, to)) {
            times.append(QJsonObject{{QStringLiteral("startTime"), span.start.toString(kOpenTimeFormat)},
                                     {QStringLiteral("endTime"), span.end.toString(kOpenTimeFormat)}});
        }
        envelope::reply(res, envelope::ok(times));
    });

    // Days of a month with recordings, in the "meta" envelope of this service.
    router.get("/api/v3/open/cloud/video/exist/query/month",
               [&context, session](const httplib::Request &req, httplib::Response &res) {
        // Puts the code and message under "meta" with the data beside it; the error answers pass
        // null as data.
        const auto meta = [&res](int code, const QString &message, const QJsonValue &data) {
            envelope::reply(res, QJsonObject{{QStringLiteral("meta"), QJsonObject{{QStringLiteral("code"), code},
                                                                                {QStringLiteral("message"), message}}},
                                             {QStringLiteral("data"), data}});
        };
        SimSession::Grant caller;
        if (!session->accessTokenValid(envelope::param(req, "accessToken"), &caller))
            return meta(10002, QStringLiteral("accessToken异常或过期"), QJsonValue::Null);
        const QJsonObject camera = formCamera(context, req, caller.companyId);
        // Adding "-01" turns a month such as "yyyy-MM" into its first day, where the loop below
        // starts. A parameter that already names a day no longer fits the format and is invalid.
        const QDate month =
            QDate::fromString(envelope::param(req, "queryMonth") + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
        if (camera.isEmpty())
            return meta(20018, QStringLiteral("设备不存在"), QJsonValue::Null);
        if (!month.isValid())
            return meta(10001, QStringLiteral("参数错误"), QJsonValue::Null);
        const QDate today = QDate::currentDate();
        QJsonArray days;
        // Runs to the end of the month or to today, whichever comes first. The current month
        // therefore stops at today, and a future month gives an empty list with code 200.
        for (QDate day = month; day.month() == month.month() && day <= today; day = day.addDays(1)) {
            // Each day passed gets an entry, with 0 flags when nothing was recorded. The numbers
            // are not padded, so the first of May ends in "-5-1", not "-05-01".
            days.append(QJsonObject{{QStringLiteral("recDay"), QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day())},
                                    {QStringLiteral("cloud"), recordsOn(camera, true, day) ? 1 : 0},
                                    {QStringLiteral("local"), recordsOn(camera, false, day) ? 1 : 0},
                                    {QStringLiteral("relation"), 0}});
        }
        meta(200, QStringLiteral("操作成功"), days);
    });

    // Days of the last 30 with cloud recordings.
    router.get("/api/route/clouds/videoDays", [&context, session](const httplib::Request &req, httplib::Response &res) {
        SimSession::Grant caller;
        if (!session->accessTokenValid(envelope::param(req, "accessToken"), &caller))
            return simapi::replyError(res, simapi::kBadToken, QStringLiteral("accessToken异常或过期"));
        const QJsonObject camera = formCamera(context, req, caller.companyId);
        if (camera.isEmpty())
            return simapi::replyError(res, simapi::kNoDevice, QStringLiteral("设备不存在"));
        QJsonArray days;
        // Read once before the loop, so the window cannot shift if midnight passes while it runs.
        const QDate today = QDate::currentDate();
        // From 29 days back to 0 makes 30 days with today included, listed oldest first.
        for (int back = 29; back >= 0; --back) {
            const QDate day = today.addDays(-back);
            // Days without a cloud recording are left out instead of flagged, so the list may be
            // empty. These dates are zero-padded, unlike those of the month query.
            if (recordsOn(camera, true, day))
                days.append(day.toString(QStringLiteral("yyyy-MM-dd")));
        }
        envelope::reply(res, envelope::ok(days));
    });
}
