/*
 * Holds the common steps of the platform's route handlers and registers the route groups on one
 * router. A handler that needs a signed-in caller calls authorize, then readBody if it takes a
 * body, and returns at once when either is false, because the reply is then already written. The
 * camera, group and device helpers turn stored records into the JSON that clients get, and
 * replyPage or replyError sends the outcome. registerPlatformRoutes creates the tours, cover
 * addresses and alarms once and hands the same objects to the route groups that work on them.
 */
#include "platformroutes.h"

#include "simalarms.h"

#include <QDateTime>
#include "routes.h"

#include "coveraddresses.h"
#include "envelope.h"
#include "simcontext.h"
#include "simsession.h"
#include "simtours.h"

#include <httplib.h>

namespace simapi {

const char *const kOrgChanged = "30007";
const char *const kGroupChanged = "60015";
const char *const kNoDevice = "20018";
const char *const kBadParam = "10001";
const char *const kBadToken = "10002";

// Without a header that starts with exactly "Bearer ", the token is empty and goes through the
// same check as any other. A false result means the 401 is already in res.
bool authorize(const SimSession &session, const httplib::Request &req, httplib::Response &res,
               SimSession::Grant *grant)
{
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    const QString token = header.compare(0, prefix.size(), prefix) == 0
        ? QString::fromStdString(header.substr(prefix.size()))
        : QString();
    switch (session.checkToken(token, grant)) {
    case SimSession::TokenState::Valid:
        return true;
    // Both refusals are HTTP 401, so the code in the body tells them apart: 401 for an account
    // signed in elsewhere, 1000 for an expired sign-in.
    case SimSession::TokenState::SignedInElsewhere:
        envelope::reply(res, QJsonObject{{QStringLiteral("code"), 401},
                                         {QStringLiteral("msg"), QStringLiteral("您的账号已在其他地方登录")}},
                        401);
        return false;
    case SimSession::TokenState::Expired:
        break;
    }
    envelope::reply(res, QJsonObject{{QStringLiteral("code"), 1000},
                                     {QStringLiteral("msg"), QStringLiteral("登录已失效，请重新登录")}},
                    401);
    return false;
}

// The grant is read from the same JSON as the tokens; an id or companyId that is missing or no
// number becomes 0.
void issueTokens(SimSession &session, const QJsonObject &tokenData)
{
    SimSession::Grant grant;
    grant.userId = tokenData.value(QLatin1String("id")).toInt();
    grant.companyId = tokenData.value(QLatin1String("companyId")).toInt();
    session.issue(SimSession::TokenSet::fromJson(tokenData), grant);
}

bool readBody(const httplib::Request &req, httplib::Response &res, QJsonObject *body)
{
    if (envelope::readObject(req, body))
        return true;
    envelope::reply(res, envelope::error(QString::fromLatin1(kBadParam), QStringLiteral("请求格式错误")), 400);
    return false;
}

QString companySecretKey(int companyId)
{
    // A long company number pushes letters off the end instead of lengthening the key: with 42 the
    // text has 16 characters and stays whole, with 123 it has 17 and loses the last one.
    return QStringLiteral("SimKey%1abcdefgh").arg(companyId).left(16);
}

// A camera without a platformCode hands out its ipcValidateCode as stored; otherwise the platform
// code goes out encrypted under the key of the camera's own company.
QJsonValue handedOutCode(const QJsonObject &camera)
{
    const QString stored = camera.value(QLatin1String("platformCode")).toString();
    if (stored.isEmpty())
        return camera.value(QLatin1String("ipcValidateCode"));
    return SimAlarms::encryptCode(stored, companySecretKey(camera.value(QLatin1String("companyId")).toInt()));
}

QJsonObject publicCamera(const QJsonObject &camera)
{
    QJsonObject out = camera;
    // Worked out from the input record, not from the copy, because it needs platformCode and
    // companyId, which the copy loses below.
    out.insert(QStringLiteral("ipcValidateCode"), handedOutCode(camera));
    out.remove(QStringLiteral("platformCode"));
    out.remove(QStringLiteral("resolution"));
    out.remove(QStringLiteral("companyId"));
    out.remove(QStringLiteral("downloadPaceMs"));
    return out;
}

QJsonObject publicGroup(const QJsonObject &group)
{
    QJsonObject out = group;
    out.remove(QStringLiteral("members"));
    out.remove(QStringLiteral("companyId"));
    return out;
}

// Folds channels into one device per serial, in the order the serials first appear. Name, model
// and code come from the first channel seen, but one online channel is enough for the device:
// statuses 0 and then 1 give status 1.
QJsonArray devicesOf(const QVector<QJsonObject> &cameras)
{
    QJsonArray devices;
    QHash<QString, int> indexOf;
    QVector<QJsonObject> list;
    for (const QJsonObject &camera : cameras) {
        const QString serial = camera.value(QLatin1String("deviceSerial")).toString();
        const bool online = camera.value(QLatin1String("status")).toInt() == 1;
        const auto it = indexOf.constFind(serial);
        if (it != indexOf.constEnd()) {
            if (online)
                list[*it].insert(QStringLiteral("status"), 1);
            continue;
        }
        // The size before the append is the index the new entry gets.
        indexOf.insert(serial, list.size());
        list.append(QJsonObject{
            {QStringLiteral("deviceSerial"), serial},
            {QStringLiteral("deviceName"), camera.value(QLatin1String("channelName"))},
            {QStringLiteral("model"), camera.value(QLatin1String("model"))},
            {QStringLiteral("status"), online ? 1 : 0},
            {QStringLiteral("isEncrypt"), camera.value(QLatin1String("isEncrypt")).toInt()},
            {QStringLiteral("validateCode"), handedOutCode(camera)},
        });
    }
    for (const QJsonObject &device : list)
        devices.append(device);
    return devices;
}

// An empty text matches every camera, so a search without a filter lists them all.
bool cameraMatches(const QJsonObject &camera, const QString &text)
{
    return text.isEmpty()
        || camera.value(QLatin1String("deviceSerial")).toString().contains(text, Qt::CaseInsensitive)
        || camera.value(QLatin1String("channelName")).toString().contains(text, Qt::CaseInsensitive);
}

// Members are only serial and channel pairs, looked up anew on each call. A pair without a camera
// is skipped, so the result can be shorter than the member list. groupIndex must be valid, since
// at() does not accept -1.
QVector<QJsonObject> groupCameras(const SimData &data, int groupIndex)
{
    QVector<QJsonObject> cameras;
    const QJsonArray members = data.groups().at(groupIndex).value(QLatin1String("members")).toArray();
    for (const QJsonValue &member : members) {
        const QJsonObject m = member.toObject();
        const int index = data.cameraIndex(m.value(QLatin1String("deviceSerial")).toString(),
                                           m.value(QLatin1String("channelNo")).toInt());
        if (index >= 0)
            cameras.append(data.cameras().at(index));
    }
    return cameras;
}

// The page object carries the total from the slice, while the array holds only the slice's
// entries. Offset and count must stay inside the list, because at() needs a valid index.
void replyPage(httplib::Response &res, const QJsonArray &all, int pageNo, int pageSize)
{
    const envelope::PageSlice slice = envelope::slicePage(all.size(), pageNo, pageSize);
    QJsonArray page;
    for (int i = slice.offset; i < slice.offset + slice.count; ++i)
        page.append(all.at(i));
    envelope::reply(res, envelope::okPage(page, envelope::pageObject(slice.total, pageNo, pageSize)));
}

void replyError(httplib::Response &res, const char *code, const QString &msg)
{
    envelope::reply(res, envelope::error(QString::fromLatin1(code), msg));
}

} // namespace simapi

void registerPlatformRoutes(SimRouter &router, SimContext &context)
{
    // The context owns the session; the routes share it for the process's life.
    const SessionPtr session(&context.session(), [](SimSession *) {});
    // Seeded once, at registration. The handlers share the pointer, so a scheme saved through one
    // route is seen by the others.
    const auto tours = std::make_shared<SimTours>(context.read([](const SimData &data) { return SimTours::seed(data); }));
    registerAuthRoutes(router, context, session);
    registerOrgRoutes(router, context, session);
    registerCameraRoutes(router, context, session);
    registerGroupRoutes(router, context, session);
    // The open routes and the cover routes must get the same object, or they would not see each
    // other's addresses.
    const auto coverAddresses = std::make_shared<CoverAddresses>(context.clock());
    registerOpenRoutes(router, context, session, coverAddresses);
    registerPanelRoutes(router, context, session);
    registerCoverRoutes(router, context, coverAddresses);
    registerTourRoutes(router, context, session, tours);
    const auto alarms = std::make_shared<SimAlarms>();
    context.read([&](const SimData &data) {
        // Seeds the alarms before the routes that use them are registered; the 0 returned below is
        // not used.
        alarms->seed(data, QDateTime::currentMSecsSinceEpoch(), 360, context.httpUrl());
        return 0;
    });
    registerHostRoutes(router, context, session, alarms);
    registerAlarmRoutes(router, context, session, alarms);
    registerAppCentreRoutes(router, context, alarms);
    registerLauncherRoutes(router, context, session);
    registerOpenAuthRoutes(router, context, session);
}
