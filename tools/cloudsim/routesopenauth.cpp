/*
 * Sets up the sign-in routes on the router. The HTTP handlers and the QR web socket route share
 * one SimOpenAuth, loaded from the "accounts" section before a route is added; it makes and checks
 * the codes, while the handlers here turn its results into replies. Tokens it issues are passed to
 * the session before they are sent. A QR sign-in runs from the code route to a web socket opened
 * under that code, and then to the admin command that pushes a status to it. Handlers don't touch
 * the sockets themselves but queue the work to the Qt thread and wait for the count.
 */
#include "platformroutes.h"

#include "envelope.h"
#include "simcontext.h"
#include "simopenauth.h"
#include "simrouter.h"
#include "simsession.h"
#include "wshub.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QList>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>

// The sign-in side of the service: the open-auth service (account check,
// sign-in form, captcha pictures, terminal binding by SMS), the token for an
// open-auth code, the member's details, the web configuration, QR login codes
// with their web socket /ws/10002/<code>, and the password reset. SMS codes are
// not sent anywhere: each is written into the request journal as a "SMS"
// entry "<mobile>:<code>".

namespace {

// Serves both as the route given to the hub and as the length cut off a request's path to get the
// login code, so the two can't drift apart.
const QString kQrPath = QStringLiteral("/ws/10002/");

// A form body (or query) as its decoded fields.
QString formValue(const httplib::Request &req, const char *key)
{
    // The body is read as a query string. A missing key gives an empty string, the same as an
    // empty field. Full decoding turns "%2B" into "+", while a literal "+" stays as it is.
    const QUrlQuery query(QString::fromUtf8(req.body.data(), int(req.body.size())));
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

void replyJson(httplib::Response &res, const QJsonObject &object)
{
    // The length is passed on its own, and httplib copies the bytes into the response, so the
    // local array may go when the function returns.
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    res.set_content(body.constData(), size_t(body.size()), "application/json;charset=UTF-8");
}

// The path names the route that made the code, which lets a reader of the journal tell a binding
// code from a password reset code for the same number.
void journalSms(SimContext &context, const char *path, const QString &mobile, const QString &code)
{
    context.journal().recordText(QStringLiteral("SMS"), QLatin1String(path), mobile + QLatin1Char(':') + code);
}

// Glyphs of 5 x 7 dots for the captcha's characters (the simulator has no fonts).
const QHash<QChar, const char *> &glyphs()
{
    // Rows follow one another without a separator, five characters each, and "#" is a dot. Each
    // string must be exactly 35 characters long, because captchaPng reads up to index 6 * 5 + 4 =
    // 34 without checking the length. I, O, 0 and 1 have no entry.
    static const QHash<QChar, const char *> table{
        {'A', " ### #   ##   #######   ##   ##   #"}, {'B', "#### #   ##   ##### #   ##   ##### "},
        {'C', " ### #   ##    #    #    #   # ### "}, {'D', "#### #   ##   ##   ##   ##   ##### "},
        {'E', "######    #    #### #    #    #####"}, {'F', "######    #    #### #    #    #    "},
        {'G', " ### #   ##    # ####   ##   # ### "}, {'H', "#   ##   ##   #######   ##   ##   #"},
        {'J', "  ###   #    #    #    # #  #  ##  "}, {'K', "#   ##  # # #  ##   # #  #  # #   #"},
        {'L', "#    #    #    #    #    #    #####"}, {'M', "#   ### ### # ##   ##   ##   ##   #"},
        {'N', "#   ###  ## # ##  ###   ##   ##   #"}, {'P', "#### #   ##   ##### #    #    #    "},
        {'Q', " ### #   ##   ##   ## # ##  #  ## #"}, {'R', "#### #   ##   ##### # #  #  # #   #"},
        {'S', " #####    #     ###     #    ##### "}, {'T', "#####  #    #    #    #    #    #  "},
        {'U', "#   ##   ##   ##   ##   ##   # ### "}, {'V', "#   ##   ##   ##   ##   # # #   #  "},
        {'W', "#   ##   ##   ## # ## # ## # # # # "}, {'X', "#   ##   # # #   #   # # #   ##   #"},
        {'Y', "#   ##   # # #   #    #    #    #  "}, {'Z', "#####    #   #   #   #   #    #####"},
        {'2', " ### #   #    #   #   #   #   #####"}, {'3', " ### #   #    #  ##     ##   # ### "},
        {'4', "   #   ##  # # #  # #####   #    # "}, {'5', "######    ####     #    ##   # ### "},
        {'6', " ### #    #    #### #   ##   # ### "}, {'7', "#####    #   #   #   #    #    #   "},
        {'8', " ### #   ##   # ### #   ##   # ### "}, {'9', " ### #   ##   # ####    #    # ### "},
    };
    return table;
}

// The captcha picture: 72 x 30, dark characters on a light ground with a few lines across.
QByteArray captchaPng(const QString &text)
{
    QImage image(72, 30, QImage::Format_RGB32);
    image.fill(QColor(238, 242, 255));
    QPainter painter(&image);
    // The seed comes from the text, so within one run the same text gets the same lines and the
    // same vertical offsets.
    QRandomGenerator random(quint32(qHash(text)));
    painter.setPen(QPen(QColor(150, 170, 220), 1));
    for (int i = 0; i < 4; ++i)
        painter.drawLine(0, random.bounded(30), 71, random.bounded(30));
    // Without a pen drawRect fills exactly dot x dot pixels; with one it would add an outline and
    // make neighbouring dots overlap.
    painter.setPen(Qt::NoPen);
    const int dot = 3;
    for (int c = 0; c < text.size(); ++c) {
        // A character without a glyph is skipped but keeps its place, since the position below
        // depends on c and not on the number drawn.
        const char *glyph = glyphs().value(text.at(c), nullptr);
        if (!glyph)
            continue;
        painter.setBrush(QColor(40 + 40 * c, 50, 120));
        // Four characters fit: the fourth (c = 3) starts at 2 + 51 = 53 and its five dots of 3
        // pixels end before 68, inside the width of 72. A fifth would start at 70 and be cut off.
        // Vertically, top is 4 to 6 and a glyph is 21 high, so it ends by 27 of 30.
        const int left = 2 + c * 17;
        const int top = 4 + random.bounded(3);
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (glyph[row * 5 + col] == '#')
                    painter.drawRect(left + col * dot, top + row * dot, dot, dot);
            }
        }
    }
    // Painting has to be finished before save() reads the image.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Builds a message whose "body" is itself JSON text inside a string, so the receiver has to parse
// twice; inserting the object directly would change the format. The inner "code" is the string
// "200", while "status" is a number: 1 for scanned, 2 for confirmed, 3 for expired. "tokenObj" is
// left out altogether when there are no tokens.
QString qrMessage(int status, const QString &msg, const QJsonObject &tokens = QJsonObject())
{
    QJsonObject body{{QStringLiteral("code"), QStringLiteral("200")},
                     {QStringLiteral("msg"), msg},
                     {QStringLiteral("status"), status}};
    if (!tokens.isEmpty())
        body.insert(QStringLiteral("tokenObj"), tokens);
    const QJsonObject outer{
        {QStringLiteral("msgType"), 10002},
        {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))}};
    return QString::fromUtf8(QJsonDocument(outer).toJson(QJsonDocument::Compact));
}

// The QR sockets by login code; lives on the Qt thread.
struct QrClients
{
    // The sockets are not owned here. An entry stays in the list after its socket is destroyed,
    // but its QPointer then reads null and onQrSockets passes over it. Several sockets may be
    // listed under one code.
    QList<QPair<QString, QPointer<QWebSocket>>> sockets;
};

// The opened callback asks SimOpenAuth about the code on the Qt thread while the HTTP handlers use
// the same object from theirs, so SimOpenAuth has to cope with calls from both.
void registerQrSocket(SimContext &context, const std::shared_ptr<SimOpenAuth> &auth,
                      const std::shared_ptr<QrClients> &clients)
{
    WsHub::Route route;
    route.opened = [auth, clients](QWebSocket *socket, const QString &) {
        // The path is taken encoded and decoded only after the prefix is cut off, so an escaped
        // slash stays part of the code: "/ws/10002/a%2Fb" gives "a/b".
        const QString path = socket->requestUrl().path(QUrl::FullyEncoded);
        const QString code = QUrl::fromPercentEncoding(path.mid(kQrPath.size()).toUtf8());
        // A refused socket is closed before it gets into the list, so a later admin command can't
        // count it or send to it.
        if (!auth->isLoginCode(code)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown login code"));
            return;
        }
        clients->sockets.append({code, QPointer<QWebSocket>(socket)});
    };
    // The callback holds a bare pointer, so the journal inside the context must outlive the hub's
    // route.
    RequestJournal *journal = &context.journal();
    route.textReceived = [journal](QWebSocket *socket, const QString &text) {
        journal->recordText(QStringLiteral("WS"), socket->requestUrl().path(QUrl::FullyEncoded), text);
    };
    context.wsHub()->addRoute(kQrPath, route);
}

// Runs the action on the Qt thread for the sockets of the code; the number reached, -1 when unavailable.
int onQrSockets(SimContext &context, const std::shared_ptr<QrClients> &clients, const QString &code,
                std::function<void(QWebSocket *)> action)
{
    // Shared between this call and the queued lambda, because the lambda may run after the wait
    // below has given up and would otherwise set a promise that is gone.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> result = done->get_future();
    // Queued to the hub's thread, where the sockets and their list live. Don't call this from that
    // thread: the wait would block the very event loop that has to run the lambda, and the result
    // would be -1 after five seconds.
    QMetaObject::invokeMethod(
        context.wsHub(),
        [clients, code, action, done] {
            int reached = 0;
            // Sockets that are gone, or still listed but already closing, are neither acted on nor
            // counted. qAsConst keeps the loop from detaching the list.
            for (const auto &entry : qAsConst(clients->sockets)) {
                if (entry.first == code && entry.second
                    && entry.second->state() == QAbstractSocket::ConnectedState) {
                    action(entry.second);
                    ++reached;
                }
            }
            done->set_value(reached);
        },
        Qt::QueuedConnection);
    try {
        // A timeout doesn't cancel the queued call. So -1 means that no answer came in time, not
        // that nothing was or will be sent.
        if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return result.get();
    } catch (const std::future_error &) {
        // The Qt thread dropped the call: the simulator is stopping.
    }
    return -1;
}

// These routes take form fields, not JSON, and tell failure through "retcode", leaving the HTTP
// status alone. Its type differs by route: a string in chk and doLogin, a number in the two sign
// routes. A client comparing types depends on that.
void registerOpenAuthService(SimRouter &router, SimContext &context, const std::shared_ptr<SimOpenAuth> &auth)
{
    router.post("/openauth/chk", [auth](const httplib::Request &req, httplib::Response &res) {
        // "retcode" is "0" whether the account is known or not; the answer is in "registered". The
        // account name comes in the field "v".
        replyJson(res, QJsonObject{{QStringLiteral("retcode"), QStringLiteral("0")},
                                   {QStringLiteral("registered"), auth->isRegistered(formValue(req, "v"))}});
    });

    // Also under a prefix, where a test environment's sign-in address points.
    router.postMatching(R"((/[A-Za-z0-9_-]+)?/openauth/doLogin)", [auth](const httplib::Request &req,
                                                                          httplib::Response &res) {
        const SimOpenAuth::LoginResult result = auth->login(formValue(req, "account"), formValue(req, "password"),
                                                            formValue(req, "captcha"), formValue(req, "sign"));
        QJsonObject reply{{QStringLiteral("retcode"), result.retcode}};
        if (result.retcode == QLatin1String("0")) {
            reply.insert(QStringLiteral("msg"), QStringLiteral("登录成功"));
            // Both values are filled in by one arg() call, so a "%1" or "%2" inside the state is
            // not replaced again. Code "abc" and state "7" give "default?code=abc&state=7".
            reply.insert(QStringLiteral("redirectUrl"),
                         QStringLiteral("default?code=%1&state=%2").arg(result.code, formValue(req, "state")));
        } else {
            reply.insert(QStringLiteral("msg"), QStringLiteral("登录失败"));
            reply.insert(QStringLiteral("phone"), result.phone);
        }
        replyJson(res, reply);
    });

    // The account comes in the query as "indexcode". Its text is made afresh by newCaptcha() and
    // leaves here only as a picture; doLogin later hands the typed text to login() together with
    // the account.
    router.get("/openauth/captcha", [auth](const httplib::Request &req, httplib::Response &res) {
        const QString account = QString::fromStdString(req.get_param_value("indexcode"));
        const QByteArray png = captchaPng(auth->newCaptcha(account));
        res.set_content(png.constData(), size_t(png.size()), "image/png");
    });

    router.post("/openauth/sign/sms", [auth, &context](const httplib::Request &req, httplib::Response &res) {
        const QString account = formValue(req, "account");
        const QString code = auth->newBindCode(account, formValue(req, "password"));
        // An empty code is the sign of refusal, in which case nothing is written to the journal.
        if (code.isEmpty())
            return replyJson(res, QJsonObject{{QStringLiteral("retcode"), 1002},
                                              {QStringLiteral("msg"), QStringLiteral("账号或密码错误")}});
        // Written before the reply goes out, so whoever has the reply can already find the code in
        // the journal.
        journalSms(context, "/openauth/sign/sms", account, code);
        replyJson(res, QJsonObject{{QStringLiteral("retcode"), 0}, {QStringLiteral("msg"), QStringLiteral("发送成功")}});
    });

    router.post("/openauth/sign/add", [auth](const httplib::Request &req, httplib::Response &res) {
        const int retcode = auth->bind(formValue(req, "account"), formValue(req, "password"), formValue(req, "sign"),
                                       formValue(req, "code"));
        // Anything other than 0 and -51 gets the text about a wrong account or password, while the
        // number itself is passed on unchanged. A new result of bind() needs its own branch here.
        const QString msg = retcode == 0     ? QStringLiteral("绑定成功")
                            : retcode == -51 ? QStringLiteral("短信验证码不正确")
                                             : QStringLiteral("账号或密码错误");
        replyJson(res, QJsonObject{{QStringLiteral("retcode"), retcode}, {QStringLiteral("msg"), msg}});
    });
}

// Apart from the two that ignore their request and login/info, these routes read a JSON body. When
// readBody, or authorize in login/info, returns false, the handler returns at once and leaves the
// response as that call left it.
void registerAccountRoutes(SimRouter &router, SimContext &context, const SessionPtr &session,
                           const std::shared_ptr<SimOpenAuth> &auth)
{
    router.post("/api/user/member/account/owner", [auth](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        const bool sub = auth->isSubAccount(body.value(QLatin1String("loginName")).toString());
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("saasSubAccount"), sub ? 1 : 0}}));
    });

    router.post("/api/user/openauth/code/login", [auth, session](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        QJsonObject tokens;
        if (!auth->tokenForCode(body.value(QLatin1String("kq5_code")).toString(), &tokens))
            return simapi::replyError(res, "20010", QStringLiteral("授权码无效或已过期"));
        // The session gets the tokens before the reply does, so the client can't come back with a
        // token the session has yet to be given.
        simapi::issueTokens(*session, tokens);
        envelope::reply(res, envelope::ok(tokens));
    });

    router.post("/api/user/member/login/info", [auth, session](const httplib::Request &req, httplib::Response &res) {
        if (!simapi::authorize(*session, req, res))
            return;
        // Two stores are involved: the session decides whether the caller may ask, and SimOpenAuth
        // finds the member by the same bearer token.
        envelope::reply(res, envelope::ok(auth->memberFor(envelope::bearerToken(req))));
    });

    router.post("/api/user/front/web/config", [&context](const httplib::Request &, httplib::Response &res) {
        // The address is built per request from the simulator's current one. The configuration is
        // then sent as JSON text in a string, not as an object.
        const QJsonObject config{{QStringLiteral("web_downloadpage_url"), context.httpUrl() + QStringLiteral("/app/download")}};
        envelope::reply(res, envelope::ok(QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))));
    });

    router.post("/api/user/qrcode/login/code/get", [auth](const httplib::Request &, httplib::Response &res) {
        // The first step of a QR sign-in: the web socket route later asks isLoginCode() about the
        // code the client connects with.
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("loginCode"), auth->newLoginCode()}}));
    });

    router.post("/api/user/member/reset/passwd/sms", [auth, &context](const httplib::Request &req,
                                                                      httplib::Response &res) {
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        const QString mobile = body.value(QLatin1String("mobile")).toString();
        const QString code = auth->newResetCode(mobile);
        // An unknown mobile is recognised by the empty code, and the handler leaves before the
        // journal is written.
        if (code.isEmpty())
            return simapi::replyError(res, "20001", QStringLiteral("账号不存在"));
        journalSms(context, "/api/user/member/reset/passwd/sms", mobile, code);
        envelope::reply(res, envelope::ok());
    });

    router.post("/api/user/member/reset/passwd/sms/chk", [auth](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        if (!auth->checkResetCode(body.value(QLatin1String("mobile")).toString(),
                                  body.value(QLatin1String("validateCode")).toString()))
            return simapi::replyError(res, "-51", QStringLiteral("验证码不正确"));
        envelope::reply(res, envelope::ok());
    });

    router.post("/api/user/member/reset/passwd", [auth](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        if (!simapi::readBody(req, res, &body))
            return;
        // The code is handed over again with the new password; nothing in this handler remembers
        // whether the chk route was called before.
        if (!auth->resetPassword(body.value(QLatin1String("mobile")).toString(),
                                 body.value(QLatin1String("validateCode")).toString(),
                                 body.value(QLatin1String("password")).toString()))
            return simapi::replyError(res, "-51", QStringLiteral("验证码不正确"));
        envelope::reply(res, envelope::ok());
    });
}

} // namespace

// The handlers keep the shared objects alive through their own pointers after this function
// returns. The context is captured by reference, so it must outlive the router's handlers.
void registerOpenAuthRoutes(SimRouter &router, SimContext &context, const SessionPtr &session)
{
    const auto auth = std::make_shared<SimOpenAuth>();
    // The accounts are copied out inside read() and loaded before registration, so the first
    // request already finds them.
    auth->load(context.read([](const SimData &data) { return data.section(QStringLiteral("accounts")).toArray(); }));
    registerOpenAuthService(router, context, auth);
    registerAccountRoutes(router, context, session, auth);

    // Shared by the route that fills the list and the admin handler, which only passes the pointer
    // on to onQrSockets.
    const auto qrClients = std::make_shared<QrClients>();
    registerQrSocket(context, auth, qrClients);

    // {"code" (default: the latest), "action": "scanned" | "confirmed" | "expired" | "closed",
    //  "account" (confirmed; default: the first account), "trust" (confirmed; default true)}.
    // "closed" cuts the code's sockets from the server side. Answers {"sent": sockets reached}.
    router.adminPost("/__admin/openauth/qr", [&context, auth, qrClients, session](const httplib::Request &req,
                                                                                  httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        QString code = command.value(QLatin1String("code")).toString();
        if (code.isEmpty())
            code = auth->latestLoginCode();
        const QString action = command.value(QLatin1String("action")).toString();
        // Left empty for "closed" alone; the socket action below takes an empty message as the
        // order to cut the connection.
        QString message;
        if (action == QLatin1String("scanned")) {
            message = qrMessage(1, QStringLiteral("扫描成功"));
        } else if (action == QLatin1String("expired")) {
            message = qrMessage(3, QStringLiteral("二维码已过期"));
        } else if (action == QLatin1String("confirmed")) {
            // The tokens are made and put into the session even if no socket turns out to be
            // listening; the reply then says "sent": 0.
            const QJsonObject tokens = auth->issueTokens(command.value(QLatin1String("account")).toString(),
                                                         command.value(QLatin1String("trust")).toBool(true));
            simapi::issueTokens(*session, tokens);
            message = qrMessage(2, QStringLiteral("登录成功"), tokens);
        } else if (action != QLatin1String("closed")) {
            // Leaves before a socket is touched, so a mistyped action has no effect on clients.
            return simapi::replyError(res, simapi::kBadParam, QStringLiteral("unknown action"));
        }
        // The message is captured by value because the action can run after this handler has
        // stopped waiting. abort() drops the connection at once, unlike close(), which goes
        // through the closing handshake.
        const int sent = onQrSockets(context, qrClients, code, [message](QWebSocket *socket) {
            if (message.isEmpty())
                socket->abort();
            else
                socket->sendTextMessage(message);
        });
        // Only a negative count is an error. Zero is a normal answer, and the code is returned so
        // that a caller who gave none learns which was used.
        if (sent < 0)
            return envelope::reply(res, envelope::error(QStringLiteral("503"), QStringLiteral("web sockets unavailable")),
                                   503);
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("sent"), sent}, {QStringLiteral("code"), code}}));
    });

    router.adminPost("/__admin/openauth", [auth](const httplib::Request &req, httplib::Response &res) {
        QJsonObject command;
        if (!simapi::readBody(req, res, &command))
            return;
        // The state is read after the change, so the reply shows its effect.
        auth->apply(command);
        envelope::reply(res, envelope::ok(auth->state()));
    });
    router.adminGet("/__admin/openauth", [auth](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(auth->state()));
    });
}
