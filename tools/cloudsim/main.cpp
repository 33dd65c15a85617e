// cloudsim: plays the cloud service on 127.0.0.1 for tests and for running
// the clients without an account. HTTP routes run on the HTTP library's
// threads; web sockets and the stop handling on the Qt thread.

#include "connectionsockets.h"
#include "simpaths.h"
#include "routes.h"
#include "routeslan.h"
#include "simcontext.h"
#include "simdata.h"
#include "simlan.h"
#include "simweb.h"
#include "simrouter.h"
#include "stopwatcher.h"
#include "wshub.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <thread>

namespace {

const char kHost[] = "127.0.0.1";
// Each connection holds a thread while it is open (idle keep-alive and held
// silent failures included), so allow far more than the library's default.
const size_t kServerThreads = 64;
const int kListenBacklog = 128;

int fatal(const QString &message)
{
    std::fprintf(stderr, "cloudsim: %s\n", qPrintable(message));
    return 2;
}

bool readPort(const QCommandLineParser &parser, const QCommandLineOption &option, quint16 *port)
{
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    *port = quint16(value);
    return ok && value <= 65535;
}

} // namespace

int main(int argc, char *argv[])
{
    // A client that goes away mid-reply must not end the simulator.
    std::signal(SIGPIPE, SIG_IGN);
    // Every recording listed is a local time: with TZ unset the C library
    // reads /etc/localtime anew at each conversion (over half of a day's
    // search of 43,200 recordings); naming the same zone file reads it once.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    tzset();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cloudsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated cloud service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("HTTP port (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption wsPortOption(QStringLiteral("ws-port"),
                                          QStringLiteral("Web-socket port (0: any free port)."),
                                          QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Company data (JSON)."),
                                        QStringLiteral("FILE"), simDefaultDataFile());
    const QCommandLineOption clipsOption(QStringLiteral("clips"), QStringLiteral("Folder of video clips."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption stdinOption(QStringLiteral("exit-on-stdin-eof"),
                                         QStringLiteral("Stop when standard input is closed."));
    parser.addOptions({portOption, wsPortOption, dataOption, clipsOption, stdinOption});
    parser.process(app);

    quint16 httpPort = 0;
    quint16 wsPort = 0;
    if (!readPort(parser, portOption, &httpPort) || !readPort(parser, wsPortOption, &wsPort))
        return fatal(QStringLiteral("a port is a number from 0 to 65535"));

    SimData data;
    QString error;
    if (!data.load(parser.value(dataOption), &error))
        return fatal(error);

    // The simulated LAN: the data file's "lan" devices, else the default LAN.
    SimLan lan;
    {
        QJsonValue devices = data.section(QStringLiteral("lan"));
        if (!devices.isArray()) {
            QFile file(simLanDataFile());
            if (file.open(QIODevice::ReadOnly))
                devices = SimData::markNames(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("lan")),
                                             data.nameMarkup());
        }
        if (!lan.load(devices.toArray(), &error) || !lan.start(&error))
            return fatal(error);
    }

    StopWatcher stopWatcher;
    if (!stopWatcher.watchSignals())
        return fatal(QStringLiteral("cannot handle SIGTERM/SIGINT"));
    if (parser.isSet(stdinOption))
        stopWatcher.watchStdinEof();
    QObject::connect(&stopWatcher, &StopWatcher::stopRequested, &app, &QCoreApplication::quit);

    WsHub wsHub;
    registerAdminWsRoutes(wsHub);
    if (!wsHub.listen(wsPort))
        return fatal(QStringLiteral("cannot listen for web sockets on %1:%2").arg(QLatin1String(kHost)).arg(wsPort));

    httplib::Server http;
    http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // Answers go out as written (head and body are two writes): no wait for
    // the client's delayed acknowledgement on kept-alive connections.
    http.set_tcp_nodelay(true);
    // A screen of windows connects all at once: beyond the library's listen
    // backlog of 5, connections are dropped and come again only after the
    // kernel's one-second retry. The listening socket's backlog is raised.
    socket_t listening = -1;
    http.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    const int boundPort = httpPort == 0 ? http.bind_to_any_port(kHost)
                                        : (http.bind_to_port(kHost, httpPort) ? httpPort : -1);
    if (boundPort <= 0)
        return fatal(QStringLiteral("cannot listen for HTTP on %1:%2").arg(QLatin1String(kHost)).arg(httpPort));
    ::listen(listening, kListenBacklog);

    const QString httpUrl = QStringLiteral("http://%1:%2").arg(QLatin1String(kHost)).arg(boundPort);
    const QString wsUrl = QStringLiteral("ws://%1:%2").arg(QLatin1String(kHost)).arg(wsHub.port());
    data.resolveUrls(httpUrl);
    SimContext context(std::move(data), &wsHub, httpUrl, wsUrl, parser.value(clipsOption));

    SimRouter router(http, context);
    registerAdminRoutes(router, context);
    registerPlatformRoutes(router, context);
    registerVideoRoutes(router, context);
    registerUpdateRoutes(router, context);
    registerLanRoutes(router, context, lan);
    SimWeb web(context);
    if (!web.start(&error))
        return fatal(error);
    web.registerRoutes(router);
    router.addFallback();

    std::atomic<bool> serving {true};
    std::thread httpThread([&] {
        http.listen_after_bind();
        serving = false;
    });
    // Announce only once connections are taken.
    while (!http.is_running() && serving)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!serving) {
        httpThread.join();
        return fatal(QStringLiteral("the HTTP server did not start"));
    }
    std::printf("listening http %s\nlistening ws %s\n", qPrintable(httpUrl), qPrintable(wsUrl));
    std::fflush(stdout);

    app.exec();

    context.failures().shutdown();
    http.stop();
    // The library waits for its connection threads, which sit in keep-alive
    // waits: cut their connections until they are all gone.
    while (serving) {
        connectionsockets::shutdownAll(boundPort);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    httpThread.join();
    web.stop();
    lan.stop();
    wsHub.close();
    return 0;
}
