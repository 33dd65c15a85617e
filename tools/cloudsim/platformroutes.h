#pragma once

// The routes of the modules' REST client, one registration function per area,
// and the helpers they share. registerPlatformRoutes (routes.h) builds the
// session and the tour plans and calls them all.

#include "simsession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class CoverAddresses;
class SimContext;
class SimData;
class SimRouter;
class SimAlarms;
class SimTours;
namespace httplib {
struct Request;
struct Response;
}

using SessionPtr = std::shared_ptr<SimSession>;

// Token refresh, menu permissions, and /__admin/session.
void registerAuthRoutes(SimRouter &router, SimContext &context, const SessionPtr &session);
// Organisation tree levels, parent chains, organisation search.
void registerOrgRoutes(SimRouter &router, SimContext &context, const SessionPtr &session);
// Camera pages and searches, single cameras, a camera's groups, renames,
// verification codes, device lists and ownership checks of an organisation.
void registerCameraRoutes(SimRouter &router, SimContext &context, const SessionPtr &session);
// Group pages, a group's cameras and devices.
void registerGroupRoutes(SimRouter &router, SimContext &context, const SessionPtr &session);
// The open platform's record queries (form requests with the SDK access
// token); the fragments' cover pictures at addresses of coverAddresses.
void registerOpenRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                        const std::shared_ptr<CoverAddresses> &coverAddresses);
// The device capture of the open platform and the pictures it points to.
void registerPanelRoutes(SimRouter &router, SimContext &context, const SessionPtr &session);
// Cover pictures of recording fragments (the fragment query's "coverPic") and their redirects.
void registerCoverRoutes(SimRouter &router, SimContext &context, const std::shared_ptr<CoverAddresses> &addresses);
// The host program's routes: alarm-push switch; /__admin/host sets the
// switch and the number of unread alarms.
void registerHostRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                        const std::shared_ptr<SimAlarms> &alarms);
// The alarm list (also the host's unread count), the batch delete and /__admin/alarms.
void registerAlarmRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                         const std::shared_ptr<SimAlarms> &alarms);
// Tour schemes.
void registerTourRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                        const std::shared_ptr<SimTours> &tours);
// The launcher's application centre: /__admin/appcentre/alarm pushes an alarm
// to the launcher and keeps it with the alarm messages.
void registerAppCentreRoutes(SimRouter &router, SimContext &context, const std::shared_ptr<SimAlarms> &alarms);
// Sends an alarm record as a pushed alarm (message type 10005) to the push
// socket of every launcher whose user is a member of the alarm's "companyId"
// (a member is told of the alarms of each of its companies); the number of
// sockets, -1 when the sockets are gone. A socket whose token the platform
// no longer takes (retired by a refresh, expired, signed in elsewhere) gets
// nothing and is closed. Any thread but the Qt thread.
int sendLauncherAlarm(SimContext &context, const QJsonObject &alarm);
// The properties of a launcher's push socket: its user's companies, and the
// platform token it was opened with.
extern const char *const kPushCompaniesProperty;
extern const char *const kPushTokenProperty;
// The launcher's requests (companies, applications, versions, auth codes, trust
// token, banners, statistics, pictures), the push web socket and /__admin/launcher.
void registerLauncherRoutes(SimRouter &router, SimContext &context, const SessionPtr &session);
// Sign-in: the open-auth service, the token for its code, the member's details,
// the web configuration, QR login codes and /ws/10002/<code>, the password
// reset; /__admin/openauth and /__admin/openauth/qr.
void registerOpenAuthRoutes(SimRouter &router, SimContext &context, const SessionPtr &session);

namespace simapi {

// Platform codes the routes answer with besides "200".
extern const char *const kOrgChanged;   // "30007": organisation gone or not the user's
extern const char *const kGroupChanged; // "60015": group gone or not the user's
extern const char *const kNoDevice;     // "20018": no such camera of the company
extern const char *const kBadParam;     // "10001"
extern const char *const kBadToken;     // "10002": access token wrong or expired

// The bearer token of a platform request: false after writing the platform's
// HTTP 401 (integer code 401 when the account signed in elsewhere, 1000 for a
// missing, unknown or expired token). grant (may be null) receives whom the
// token was issued to.
bool authorize(const SimSession &session, const httplib::Request &req, httplib::Response &res,
               SimSession::Grant *grant = nullptr);
// Registers the token set of a token reply's "data" ("id": the user,
// "companyId") as issued.
void issueTokens(SimSession &session, const QJsonObject &tokenData);
// The JSON object of the body; false after answering HTTP 400.
bool readBody(const httplib::Request &req, httplib::Response &res, QJsonObject *body);

// The key a company's token sets carry as "secretKey" (the modules' AES key).
QString companySecretKey(int companyId);
// A camera's "ipcValidateCode" as the platform hands it out: the code a user
// stored for it (modify/validatecode), encrypted with its company's secret
// key; the data's value while none is stored.
QJsonValue handedOutCode(const QJsonObject &camera);
// Records as the platform hands them out (without the simulator's own fields).
QJsonObject publicCamera(const QJsonObject &camera);
QJsonObject publicGroup(const QJsonObject &group);
// Devices made from the channels of the given cameras, one per serial, in first-seen order.
QJsonArray devicesOf(const QVector<QJsonObject> &cameras);
// Serial or channel name contains the text (case-insensitive); an empty text matches.
bool cameraMatches(const QJsonObject &camera, const QString &text);
// The cameras of a group, in member order.
QVector<QJsonObject> groupCameras(const SimData &data, int groupIndex);

// ok with one page of the list and "page": {"total", "page" (the page number), "size"}.
void replyPage(httplib::Response &res, const QJsonArray &all, int pageNo, int pageSize);
void replyError(httplib::Response &res, const char *code, const QString &msg);

} // namespace simapi
