#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWebSocket;
class QWebSocketServer;

// The simulator's web-socket side: accepts connections on 127.0.0.1 and hands
// each to the route registered for the longest matching path prefix
// (e.g. "/ws/10002/" for QR sign-in); a path no route takes is closed.
// Lives on the Qt thread: call its members there, from other threads through
// QMetaObject::invokeMethod(hub, ..., Qt::QueuedConnection). Owns the sockets.
class WsHub : public QObject
{
    Q_OBJECT
public:
    struct Route
    {
        // A client connected; path is the request path.
        std::function<void(QWebSocket *socket, const QString &path)> opened;
        // A text frame from a client of this route.
        std::function<void(QWebSocket *socket, const QString &text)> textReceived;
    };

    explicit WsHub(QObject *parent = nullptr);
    ~WsHub() override;

    void addRoute(const QString &pathPrefix, Route route);
    // Port 0 picks a free port; false when it cannot listen.
    bool listen(quint16 port);
    quint16 port() const;
    void close();

    // Sends a text frame to every client whose path starts with the prefix
    // (and that `to` accepts, when given); returns how many got it.
    int sendText(const QString &pathPrefix, const QString &text,
                 const std::function<bool(const QWebSocket *socket)> &to = {});

private:
    void onNewConnection();
    const Route *routeFor(const QString &path) const;

    QWebSocketServer *m_server = nullptr;
    QHash<QString, Route> m_routes;
    struct Client
    {
        QWebSocket *socket;
        QString path;
    };
    QList<Client> m_clients;
};
