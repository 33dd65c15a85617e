#pragma once

// The platform's web pages: web applications, banner pages, the registration
// page, the redirect of web-only applications, a page with a new-tab link and
// a download, and a bridge test page that speaks to the client's script
// bridge (it loads Qt's qwebchannel.js and keeps what recvMessage receives in
// window.received). The same pages are served again on a second port of
// 127.0.0.1, a foreign site for the client; GET /__admin/web names it.
// start() before registerRoutes(); stop() before the process ends.

#include <QByteArray>
#include <QString>

#include <memory>
#include <thread>

class SimContext;
class SimRouter;
namespace httplib {
class Server;
}

class SimWeb
{
public:
    explicit SimWeb(SimContext &context);
    ~SimWeb();

    bool start(QString *error);
    void stop();
    void registerRoutes(SimRouter &router);

    QString foreignUrl() const { return m_foreignUrl; } // "http://127.0.0.1:<port>"

private:
    SimContext &m_context;
    QByteArray m_webChannelJs;
    std::unique_ptr<httplib::Server> m_foreign;
    std::thread m_thread;
    int m_port = 0;
    QString m_foreignUrl;
};
