/*
 * Serves the launcher over HTTP and over a push web socket. registerLauncherRoutes loads one
 * SimLauncher that the handlers share, while the session checks and issues tokens. A handler that
 * needs a user authorizes first and then reads the body if it uses one; the failing step answers
 * for itself, so the handler just returns. The push sockets belong to the Qt thread, so the admin
 * route that counts or cuts them queues its work there and waits for the result.
 */
#include "platformroutes.h"
#include "simpaths.h"

#include "envelope.h"
#include "simcontext.h"
#include "simdata.h"
#include "simlauncher.h"
#include "simrouter.h"
#include "simsession.h"
#include "wshub.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebSocket>

#include <chrono>
#include <future>

#include <httplib.h>

#include <cstdio>
#include <memory>

// The launcher's requests: companies and the company switch, the company's
// applications, versions, auth codes of outside applications, the trust
// token, banners, the statistics records, the pictures (logos and banners,
// some behind redirects) and the push web socket /ws/10003/<Token>.

const char *const kPushCompaniesProperty = "companyIds";
// Dynamic property in which an accepted push socket keeps the decoded token it was opened with.
const char *const kPushTokenProperty = "pushToken";

namespace {

// Everything after this prefix is the token, and its length is what gets cut from the path.
const QString kPushPath = QStringLiteral("/ws/10003/");
// The redirect targets are built from this, so it must stay equal to the start of the picture
// patterns below.
const char kPicturePrefix[] = "/pictures/launcher/";

void replyPng(httplib::Response &res, const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A picture that cannot be encoded answers 500 without a body, instead of an empty picture.
    if (!image.save(&buffer, "PNG")) {
        res.status = 500;
        return;
    }
    res.set_content(png.constData(), size_t(png.size()), "image/png");
}

// A small picture whose colour follows its name.
QImage namedPicture(const QString &name)
{
    // The first three hash bytes are used as they are, so a name gets the same colour on each
    // request and the white square in the middle is what all pictures have in common.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(quint8(hash.at(0)), quint8(hash.at(1)), quint8(hash.at(2))));
    QPainter painter(&image);
    painter.fillRect(16, 16, 32, 32, Qt::white);
    return image;
}

// Pixels that do not compress, for pictures of a given size on the wire.
QImage noisePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // The seed comes from the size alone, so a size gives the same pixels each time. Weighting the
    // width keeps swapped sizes apart: 100x50 seeds with 791950, 50x100 with 396050.
    QRandomGenerator random(quint32(width * 7919 + height));
    for (int y = 0; y < height; ++y) {
        // ARGB32 holds one pixel in four bytes, so each quint32 written is one whole pixel, with a
        // random alpha as well.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    return image;
}

// The name patterns exclude the slash, so the plain picture route cannot take a redirect, offsite
// or noise path, and "notapicture" lacks the .png it asks for. The routes therefore do not depend
// on their order.
void registerPictureRoutes(SimRouter &router)
{
    router.getMatching(R"(/pictures/launcher/([A-Za-z0-9_.-]+\.png))",
                       [](const httplib::Request &req, httplib::Response &res) {
                           replyPng(res, namedPicture(QString::fromStdString(req.matches[1].str())));
                       });
    // redirect/<n>/<name>: n redirects before the picture.
    router.getMatching(R"(/pictures/launcher/redirect/([0-9]+)/([A-Za-z0-9_.-]+))",
                       [](const httplib::Request &req, httplib::Response &res) {
                           // redirect/3/a.png leads to redirect/2/a.png, then redirect/1/a.png,
                           // then the picture: three redirects. A count of 0 still redirects once.
                           // The name needs no .png here, so a chain can also end at
                           // "notapicture".
                           const int hops = std::stoi(req.matches[1].str());
                           const std::string name = req.matches[2].str();
                           res.set_redirect(hops <= 1 ? kPicturePrefix + name
                                                      : std::string(kPicturePrefix) + "redirect/"
                                                            + std::to_string(hops - 1) + "/" + name,
                                            302);
                       });
    // A redirect to a host that plain http must not reach.
    router.getMatching(R"(/pictures/launcher/offsite/([A-Za-z0-9_.-]+))",
                       [](const httplib::Request &req, httplib::Response &res) {
                           // The target lies in a range reserved for documentation, so no real
                           // host is meant to answer there.
                           res.set_redirect("http://192.0.2.1/" + req.matches[1].str(), 302);
                       });
    router.getMatching(R"(/pictures/launcher/noise/([0-9]+)x([0-9]+)\.png)",
                       [](const httplib::Request &req, httplib::Response &res) {
                           const int width = std::stoi(req.matches[1].str());
                           const int height = std::stoi(req.matches[2].str());
                           // The pattern admits digits only, so the lower bound is there for 0.
                           // The upper bound keeps the raw image to 2000 * 2000 * 4 bytes, 16 MB.
                           if (width < 1 || height < 1 || width > 2000 || height > 2000) {
                               res.status = 400;
                               return;
                           }
                           replyPng(res, noisePicture(width, height));
                       });
    router.get("/pictures/launcher/notapicture", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("no picture here", "text/plain");
    });
}

// The push sockets the simulator took, for the admin to count and cut; lives on the Qt thread.
struct PushClients
{
    // A QPointer turns null when its socket is destroyed, so the list may hold dead entries, and
    // readers must test each one. It owns none of them.
    QList<QPointer<QWebSocket>> sockets;
    // Counts sockets that passed the token check since the start; neither a closed socket nor a
    // cut lowers it.
    int accepted = 0;
};

void registerPushSocket(SimContext &context, const SessionPtr &session, const std::shared_ptr<SimLauncher> &launcher,
                        const std::shared_ptr<PushClients> &clients)
{
    WsHub::Route push;
    push.opened = [session, launcher, clients](QWebSocket *socket, const QString &) {
        // The prefix is cut from the encoded path and only the rest is decoded, so an escaped
        // slash stays part of the token: "a%2Fb" becomes "a/b".
        const QString path = socket->requestUrl().path(QUrl::FullyEncoded);
        const QString token = QUrl::fromPercentEncoding(path.mid(kPushPath.size()).toUtf8());
        SimSession::Grant grant;
        // The web socket is already open at this point, so a bad token is refused with a close
        // code, not an HTTP status. Such a socket is neither counted nor listed.
        if (session->checkToken(token, &grant) != SimSession::TokenState::Valid) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("token invalid"));
            return;
        }
        // The alarms of the user's companies go to this socket, no others (sendLauncherAlarm).
        QVariantList companies;
        for (int id : launcher->companiesOf(grant.userId, grant.companyId))
            companies.append(id);
        // Kept on the socket itself, so the companies can be read from it and go away with it,
        // with no separate table to maintain.
        socket->setProperty(kPushCompaniesProperty, companies);
        socket->setProperty(kPushTokenProperty, token);
        // There is no lock here: the admin route touches these fields only through a call queued
        // to the hub's thread.
        ++clients->accepted;
        clients->sockets.append(socket);
    };
    // A plain pointer into the context, which must outlive the route that uses it.
    RequestJournal *journal = &context.journal();
    push.textReceived = [journal](QWebSocket *socket, const QString &text) {
        // The journal entry keeps the encoded path, token included, which tells the texts of
        // different sockets apart.
        journal->recordText(QStringLiteral("WS"), socket->requestUrl().path(QUrl::FullyEncoded), text);
    };
    context.wsHub()->addRoute(kPushPath, push);
}

} // namespace

void registerLauncherRoutes(SimRouter &router, SimContext &context, const SessionPtr &session)
{
    const auto launcher = std::make_shared<SimLauncher>();
    QString error;
    const QString markup = context.read([](const SimData &data) { return data.nameMarkup(); });
    // A failed load is only reported on stderr; the routes are registered all the same and work
    // with what the launcher then holds.
    if (!launcher->load(simLauncherDataFile(), context.httpUrl(), markup, &error))
        std::fprintf(stderr, "cloudsim: %s\n", qPrintable(error));

    router.post("/api/user/member/company/list", [launcher, session](const httplib::Request &req,
                                                                     httplib::Response &res) {
        QJsonObject body;
        // The order matters: the body is read only after the token was accepted, so a bad token is
        // what gets reported when both are wrong.
        if (!simapi::authorize(*session, req, res) || !simapi::readBody(req, res, &body))
            return;
        // A missing or non-numeric page number means page 1, and a missing size means 100 entries.
        simapi::replyPage(res, launcher->companies(), body.value(QLatin1String("pageNo")).toInt(1),
                          body.value(QLatin1String("pageSize")).toInt(100));
    });

    router.post("/api/user/member/company/swith", [launcher, session](const httplib::Request &req,
                                                                      httplib::Response &res) {
        QJsonObject body;
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller) || !simapi::readBody(req, res, &body))
            return;
        QJsonObject tokenData;
        // Fills tokenData with the company's part on success; an unknown company leaves the
        // session's tokens alone.
        if (!launcher->switchTo(body.value(QLatin1String("companyId")).toInt(),
                                body.value(QLatin1String("corpId")).toString(), &tokenData))
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("企业不存在"));
        // The new set is the caller's, in the company switched to.
        tokenData.insert(QStringLiteral("id"), caller.userId);
        simapi::issueTokens(*session, tokenData);
        envelope::reply(res, envelope::ok(tokenData));
    });

    router.post("/api/user/company/app/list", [launcher, session](const httplib::Request &req,
                                                                  httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        // The applications are asked for by the request's bearer token, not by the user's id.
        envelope::reply(res, envelope::ok(launcher->appsFor(envelope::bearerToken(req))));
    });

    // No session is involved, so a client can ask for upgrades without being logged in.
    router.post("/api/operation/ver/upgrade/pc/get", [launcher](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        // Only versions newer than the one the client has.
        const QString current = body.value(QLatin1String("ver")).toString();
        // Compares part by part as numbers, and a missing part counts as 0. "1.10.0" is newer than
        // "1.9.5" because 10 > 9, which a text comparison would get the other way round; "2.0" and
        // "2.0.0" are equal, so not newer.
        auto newer = [&current](const QString &ver) {
            const QStringList a = ver.split(QLatin1Char('.')), b = current.split(QLatin1Char('.'));
            for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
                const int x = a.value(i).toInt(), y = b.value(i).toInt();
                if (x != y)
                    return x > y;
            }
            return false;
        };
        QJsonArray versions;
        // A client that sends no version gets all versions of the application.
        for (const QJsonValue &v : launcher->versionsOf(body.value(QLatin1String("appId")).toInt()))
            if (current.isEmpty() || newer(v.toObject().value(QLatin1String("ver")).toString()))
                versions.append(v);
        // Having nothing newer is answered as an error code, not as an empty list; an application
        // without versions ends here too.
        if (versions.isEmpty())
            return simapi::replyError(res, "92000", QStringLiteral("当前已是最新版本"));
        envelope::reply(res, envelope::ok(versions));
    });

    router.post("/api/user/open-app/auth/getcode", [launcher, session](const httplib::Request &req,
                                                                       httplib::Response &res) {
        QJsonObject body;
        if (!simapi::authorize(*session, req, res) || !simapi::readBody(req, res, &body))
            return;
        QString code;
        if (!launcher->authCodeFor(body.value(QLatin1String("appKey")).toString(),
                                   body.value(QLatin1String("agentId")).toString(), &code))
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("应用不存在"));
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("code"), code}}));
    });

    router.post("/api/resource/trust/token/get", [session](const httplib::Request &req, httplib::Response &res) {
        SimSession::Grant caller;
        if (!simapi::authorize(*session, req, res, &caller))
            return;
        // The token is issued for the user and company of the caller's own grant; nothing from the
        // body is used.
        const QString token = session->issueTrustAccessToken(caller);
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("accessToken"), token}}));
    });

    router.post("/api/user/banner/list", [launcher, session](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        envelope::reply(res, envelope::ok(launcher->banners()));
    });

    router.post("/statistics.do", [](const httplib::Request &req, httplib::Response &res) {
        // Answers bare text instead of the JSON envelope and asks for no token. An absent
        // "systemName" reads as empty and gives "false".
        res.set_content(req.get_param_value("systemName").empty() ? "false" : "true", "text/plain");
    });

    registerPictureRoutes(router);
    // Shared by the socket handler, which fills it, and the admin route below, which reads and
    // clears it.
    const auto pushClients = std::make_shared<PushClients>();
    registerPushSocket(context, session, launcher, pushClients);

    // {"close": true} cuts every push socket from the server side; the answer
    // counts the sockets accepted so far and those still open.
    router.adminPost("/__admin/launcher/push", [&context, pushClients](const httplib::Request &req,
                                                                        httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        const bool close = command.value(QLatin1String("close")).toBool();
        // Shared because the queued call may run after this handler gave up waiting; the promise
        // must still exist when its value is set.
        auto done = std::make_shared<std::promise<QJsonObject>>();
        std::future<QJsonObject> result = done->get_future();
        // Queued to the hub's thread, because a QWebSocket must be used on the thread it lives in
        // and this handler runs on a server thread.
        QMetaObject::invokeMethod(
            context.wsHub(),
            [pushClients, close, done] {
                int open = 0;
                for (const QPointer<QWebSocket> &socket : qAsConst(pushClients->sockets)) {
                    if (!socket)
                        continue;
                    // abort() drops the connection without a closing handshake, so the client sees
                    // a lost connection. Sockets being cut are not counted, so "open" is 0 in the
                    // answer to a close.
                    if (close)
                        socket->abort();
                    else if (socket->state() == QAbstractSocket::ConnectedState)
                        ++open;
                }
                // Cleared only after the loop has finished walking the list; the accepted count
                // stays.
                if (close)
                    pushClients->sockets.clear();
                done->set_value(QJsonObject{{QStringLiteral("accepted"), pushClients->accepted},
                                            {QStringLiteral("open"), open}});
            },
            Qt::QueuedConnection);
        try {
            // The limit keeps a Qt thread that is busy or stopped from holding this server thread
            // for good; on timeout the 503 below is sent.
            if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
                return envelope::reply(res, envelope::ok(result.get()));
        } catch (const std::future_error &) {
            // The Qt thread dropped the call: the simulator is stopping.
        }
        envelope::reply(res, envelope::error(QStringLiteral("503"), QStringLiteral("web sockets unavailable")), 503);
    });

    router.adminPost("/__admin/launcher", [launcher](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        // Changes the same launcher the other routes read, so the next request sees it; the answer
        // shows the state after the change.
        launcher->apply(command);
        envelope::reply(res, envelope::ok(launcher->state()));
    });
    router.adminGet("/__admin/launcher", [launcher](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(launcher->state()));
    });
}
