/*
 * Builds small HTML pages and serves them on two sites from one table, sharedRoutes(). start()
 * mounts the table on a private httplib server with its own port and thread, and registerRoutes()
 * mounts it on the simulator's router, adding the redirect, the console page and the admin route
 * there. Requests to the private server bypass the router, so they are neither journaled nor made
 * to fail. stop() ends that server and joins its thread before freeing it.
 */
#include "simweb.h"
#include "simpaths.h"

#include "connectionsockets.h"
#include "envelope.h"
#include "simcontext.h"
#include "simrouter.h"

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace {

using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

const char kHtml[] = "text/html; charset=utf-8";

// The title is escaped here, but body and head go in as they are, so callers must escape any text
// they put in them. The three-argument arg() replaces in a single pass, so a "%1" inside a body is
// left alone.
std::string page(const QString &title, const QString &body, const QString &head = QString())
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>%3"
                          "<style>body{font:14px sans-serif;margin:24px;color:#30343f}"
                          "a{display:inline-block;margin:8px 16px 8px 0;color:#2f6bff}</style>"
                          "</head><body>%2</body></html>")
        .arg(title.toHtmlEscaped(), body, head)
        .toStdString();
}

// The bridge test page, also the registration page: it connects to the
// client's "context" object when the client offers one.
std::string bridgePage(const QString &title)
{
    // bridgeState starts as 'pending' and ends as 'absent' without a web channel transport,
    // 'noobject' when the channel has no "context", or 'ready'. Until 'ready', send() returns
    // false and drops the text. The raw string ends at the first parenthesis followed by a double
    // quote, so the script must not contain that pair.
    const QString head = QStringLiteral(R"(<script src="/web/qwebchannel.js"></script>
<script>
window.received = [];
window.bridgeState = 'pending';
function recvMessage(text) {
    window.received.push(text);
    document.getElementById('log').textContent = window.received.join('\n---\n');
}
function send(text) {
    if (!window.context) return false;
    window.context.slot_locRecWebPage(text);
    return true;
}
function register() {
    send(JSON.stringify({url: 'register', id: Date.now(), body: {
        account: document.getElementById('account').value,
        password: document.getElementById('password').value}}));
}
window.addEventListener('load', function () {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { window.bridgeState = 'absent'; return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        window.context = channel.objects.context;
        window.bridgeState = window.context ? 'ready' : 'noobject';
    });
});
</script>)");
    // The script above finds the inputs and the log by these ids, so the two must change together.
    const QString body = QStringLiteral(
        "<h2>%1</h2>"
        "<p><input id=\"account\" placeholder=\"手机号\"> <input id=\"password\" type=\"password\" placeholder=\"密码\">"
        " <button id=\"registerBtn\" onclick=\"register()\">注册</button>"
        " <button id=\"closeBtn\" onclick=\"send(JSON.stringify({url:'close',id:Date.now()}))\">关闭</button></p>"
        "<pre id=\"log\"></pre>")
                             .arg(title.toHtmlEscaped());
    return page(title, body, head);
}

// The demo companies' web applications by the last part of their address:
// their page is headed with the name the workbench shows.
QString appTitle(const QString &slug)
{
    // Built once on first use and only read afterwards, since handlers run on server threads. An
    // unknown slug becomes its own title.
    static const QHash<QString, QString> names{{"workorder", "工单管理"}, {"attend", "考勤打卡"},
                                               {"visitor", "访客登记"},   {"waybill", "运单查询"},
                                               {"fleet", "车队排班"}};
    return names.value(slug, slug);
}

// The links carry no host, so they stay on whichever of the two sites served the page.
std::string appPage(const QString &title)
{
    return page(title, QStringLiteral("<h2>%1</h2>"
                                      "<a id=\"next\" href=\"/web/next\">下一页</a>"
                                      "<a id=\"tab\" href=\"/web/tab\" target=\"_blank\">新标签页打开</a>"
                                      "<a id=\"download\" href=\"/web/download/report.txt\">下载报表</a>")
                           .arg(title.toHtmlEscaped()));
}

// The routes both sites serve, by path pattern.
QVector<QPair<std::string, Handler>> sharedRoutes(const QByteArray &webChannelJs)
{
    // The keys are regular expressions matched against the whole path, which is why literal dots
    // are escaped.
    QVector<QPair<std::string, Handler>> routes;
    // The handler holds its own QByteArray, as it outlives the argument of this function.
    routes.append({"/web/qwebchannel\\.js", [webChannelJs](const httplib::Request &, httplib::Response &res) {
                       res.set_content(webChannelJs.constData(), size_t(webChannelJs.size()),
                                       "application/javascript");
                   }});
    // Browsers ask every site for its icon: none, without a "no route" line.
    routes.append({"/favicon\\.ico", [](const httplib::Request &, httplib::Response &res) { res.status = 204; }});
    routes.append({"/web/bridge", [](const httplib::Request &, httplib::Response &res) {
                       res.set_content(bridgePage(QStringLiteral("bridge")), kHtml);
                   }});
    routes.append({"/kq/register/step1", [](const httplib::Request &, httplib::Response &res) {
                       res.set_content(bridgePage(QStringLiteral("注册")), kHtml);
                   }});
    // The group admits no slash, so one path segment is the slug: /web/apps/attend is headed 考勤打卡.
    routes.append({"/web/apps/([A-Za-z0-9_-]+)", [](const httplib::Request &req, httplib::Response &res) {
                       res.set_content(appPage(appTitle(QString::fromStdString(req.matches[1]))), kHtml);
                   }});
    // /web/banners/7 gives a page titled "banner 7".
    routes.append({"/web/banners/([0-9]+)", [](const httplib::Request &req, httplib::Response &res) {
                       res.set_content(appPage(QStringLiteral("banner %1").arg(QString::fromStdString(req.matches[1]))),
                                       kHtml);
                   }});
    routes.append({"/web/next", [](const httplib::Request &, httplib::Response &res) {
                       res.set_content(page(QStringLiteral("next"), QStringLiteral("<h2>next</h2>")), kHtml);
                   }});
    // This link has no target, unlike the one that leads here from appPage(), so it navigates
    // within the tab.
    routes.append({"/web/tab", [](const httplib::Request &, httplib::Response &res) {
                       res.set_content(page(QStringLiteral("tab"), QStringLiteral("<h2>tab</h2>"
                                                                                  "<a id=\"tab2\" href=\"/web/tab2\">第二页</a>")),
                                       kHtml);
                   }});
    routes.append({"/web/tab2", [](const httplib::Request &, httplib::Response &res) {
                       res.set_content(page(QStringLiteral("tab2"), QStringLiteral("<h2>tab2</h2>")), kHtml);
                   }});
    // The saved name comes from the path, and the pattern admits no quote that would end the
    // header's quoted value early.
    routes.append({"/web/download/([A-Za-z0-9_.-]+)", [](const httplib::Request &req, httplib::Response &res) {
                       res.set_header("Content-Disposition",
                                      "attachment; filename=\"" + std::string(req.matches[1]) + "\"");
                       res.set_content("report of the demo company\n", "text/plain");
                   }});
    return routes;
}

} // namespace

SimWeb::SimWeb(SimContext &context)
    : m_context(context)
{
    // Qt's own script, taken from its resources at build time.
    QFile js(simWebChannelJsFile());
    // A failure only leaves m_webChannelJs empty; start() turns that into an error.
    if (js.open(QIODevice::ReadOnly))
        m_webChannelJs = js.readAll();
}

// Destroying a std::thread that is still joinable would end the process, so the thread is joined
// here if nobody called stop().
SimWeb::~SimWeb()
{
    stop();
}

// On false, *error says why. A server already created stays in m_foreign until stop() clears it.
bool SimWeb::start(QString *error)
{
    if (m_webChannelJs.isEmpty()) {
        *error = QStringLiteral("cannot read %1").arg(simWebChannelJsFile());
        return false;
    }
    m_foreign = std::make_unique<httplib::Server>();
    for (const auto &route : sharedRoutes(m_webChannelJs))
        m_foreign->Get(route.first, route.second);
    // Binding comes before the thread starts, so the port the system picked is known and can go
    // into the URL.
    m_port = m_foreign->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        *error = QStringLiteral("cannot listen for the foreign web site");
        return false;
    }
    m_foreignUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    httplib::Server *server = m_foreign.get();
    // Shared with the thread, because it writes the flag when listening ends, normally long after
    // start() has returned.
    auto serving = std::make_shared<std::atomic<bool>>(true);
    m_thread = std::thread([server, serving] {
        server->listen_after_bind();
        *serving = false;
    });
    // Waits until the server accepts requests; the flag ends the wait if listen_after_bind()
    // returns early instead.
    while (!server->is_running() && *serving)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!*serving) {
        *error = QStringLiteral("the foreign web site did not start");
        return false;
    }
    return true;
}

// A second call finds m_foreign empty and returns, so the destructor may follow an explicit
// stop().
void SimWeb::stop()
{
    if (!m_foreign)
        return;
    m_foreign->stop();
    // Keep-alive connections hold their threads: cut them until the server ends.
    std::atomic<bool> done{false};
    // Needs a thread of its own because the join below blocks, and repeats since connections may
    // still turn up after one pass.
    std::thread cutter([this, &done] {
        while (!done) {
            connectionsockets::shutdownAll(m_port);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    if (m_thread.joinable())
        m_thread.join();
    // done lives on this stack frame, so the cutter must be joined before returning. The server
    // goes last, as its thread used it through a raw pointer.
    done = true;
    cutter.join();
    m_foreign.reset();
}

// Needs a successful start() first, because the foreign URL is copied below.
void SimWeb::registerRoutes(SimRouter &router)
{
    for (const auto &route : sharedRoutes(m_webChannelJs))
        router.getMatching(route.first, route.second);
    // Web-only applications and the host's web console: the platform sends
    // the client on to the page.
    SimContext &context = m_context;
    // Captures the context by reference, so it must outlive the router's server. httpUrl() is read
    // on each request, not at registration.
    const Handler appRedirect = [&context](const httplib::Request &req, httplib::Response &res) {
        const QUrl target(QString::fromStdString(req.get_param_value("redirectUrl")));
        const QUrl self(context.httpUrl());
        const bool own = target.isRelative() ? target.path().startsWith(QLatin1Char('/'))
                                             : target.scheme() == self.scheme() && target.host() == self.host()
                                                   && target.port() == self.port();
        // A request without redirectUrl also ends here, since its empty path has no leading slash.
        if (!own) {
            res.set_content(page(QStringLiteral("appredirect"), QStringLiteral("<h2>无效的应用地址</h2>")), kHtml);
            res.status = 400;
            return;
        }
        // Fully encoded, so Chinese characters in the target reach the Location header
        // percent-encoded.
        res.set_redirect(target.toString(QUrl::FullyEncoded).toStdString(), 302);
    };
    router.get("/workbench/appredirect", appRedirect);
    router.get("/mainframe/appredirect", appRedirect);
    router.get("/monitor/device", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(page(QStringLiteral("monitor"), QStringLiteral("<h2 id=\"console\">设备管理控制台</h2>")), kHtml);
    });
    // Copied by value, so the admin route answers without reaching back into this object.
    const QString foreign = m_foreignUrl;
    router.adminGet("/__admin/web", [foreign](const httplib::Request &, httplib::Response &res) {
        envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("foreignUrl"), foreign}}));
    });
}
