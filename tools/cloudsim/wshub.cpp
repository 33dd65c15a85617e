/*
 * Accepts local web-socket clients and ties each to the handlers of its route, chosen once from
 * the request path when it connects. Accepted sockets are kept with their path in m_clients, which
 * sendText() searches and which the disconnect handler and close() empty. There is no locking, so
 * everything relies on running on one thread.
 */
#include "wshub.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>

WsHub::WsHub(QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("cloudsim"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &WsHub::onNewConnection);
}

WsHub::~WsHub()
{
    close();
}

void WsHub::addRoute(const QString &pathPrefix, Route route)
{
    // A second route under the same prefix replaces the first; clients already connected keep the
    // text handler they were given.
    m_routes.insert(pathPrefix, std::move(route));
}

bool WsHub::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 WsHub::port() const
{
    return m_server->serverPort();
}

void WsHub::close()
{
    m_server->close();
    const QList<Client> clients = m_clients;
    m_clients.clear();
    for (const Client &client : clients) {
        // abort() can emit disconnected, so our handlers are cut off first; the sockets are then
        // released here and not a second time by the handler.
        client.socket->disconnect(this);
        client.socket->abort();
        client.socket->deleteLater();
    }
}

int WsHub::sendText(const QString &pathPrefix, const QString &text,
                    const std::function<bool(const QWebSocket *socket)> &to)
{
    int sent = 0;
    for (const Client &client : qAsConst(m_clients)) {
        if (client.path.startsWith(pathPrefix) && (!to || to(client.socket))) {
            client.socket->sendTextMessage(text);
            // Counts messages handed to sockets, not confirmed deliveries.
            ++sent;
        }
    }
    return sent;
}

const WsHub::Route *WsHub::routeFor(const QString &path) const
{
    const Route *best = nullptr;
    int bestLength = -1;
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
        // The hash has no useful order, so lengths decide: for "/ws/10002/a", the prefix
        // "/ws/10002/" beats "/ws/". Starting at -1 lets an empty prefix serve as a catch-all.
        if (path.startsWith(it.key()) && it.key().size() > bestLength) {
            best = &it.value();
            bestLength = it.key().size();
        }
    }
    return best;
}

void WsHub::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        const QString path = socket->requestUrl().path();
        const Route *route = routeFor(path);
        if (!route) {
            std::fprintf(stderr, "cloudsim: no web-socket route for %s\n", qPrintable(path));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no such path"));
            socket->deleteLater();
            continue;
        }
        m_clients.append(Client{socket, path});
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            for (int i = 0; i < m_clients.size(); ++i) {
                if (m_clients.at(i).socket == socket) {
                    m_clients.removeAt(i);
                    break;
                }
            }
            // Deferred because the socket is still emitting this signal.
            socket->deleteLater();
        });
        if (route->textReceived) {
            const auto textReceived = route->textReceived;
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [socket, textReceived](const QString &text) { textReceived(socket, text); });
        }
        // Called last, so that the handler can already reach the new client through sendText().
        if (route->opened)
            route->opened(socket, path);
    }
}
