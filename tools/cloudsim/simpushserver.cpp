#include "simpushserver.h"

#include "requestjournal.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

SimPushServer::SimPushServer(RequestJournal *journal, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_journal(journal)
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &SimPushServer::onNewConnection);
}

quint16 SimPushServer::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

void SimPushServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (QDateTime::currentMSecsSinceEpoch() < m_refuseUntil) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_clients.append(socket);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            int end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                m_journal->recordText(QStringLiteral("TCP"), QStringLiteral("/push"),
                                      QString::fromUtf8(buffer->left(end)));
                buffer->remove(0, end + 1);
            }
            if (buffer->size() > 65536)
                buffer->clear();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_clients.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void SimPushServer::sendRaw(const QByteArray &bytes)
{
    for (QTcpSocket *socket : m_clients)
        socket->write(bytes);
}

void SimPushServer::sendPaced(const QList<QByteArray> &lines, int periodMs)
{
    if (periodMs <= 0) {
        QByteArray all;
        for (const QByteArray &line : lines)
            all += line;
        sendRaw(all);
        return;
    }
    // Sent on a schedule from the start, so that a late tick catches up.
    auto next = std::make_shared<int>(0);
    auto *timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    connect(timer, &QTimer::timeout, this, [this, timer, next, lines, periodMs, start] {
        const qint64 due = (QDateTime::currentMSecsSinceEpoch() - start) / periodMs + 1;
        QByteArray batch;
        while (*next < lines.size() && *next < due)
            batch += lines.at((*next)++);
        sendRaw(batch);
        if (*next >= lines.size()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(periodMs);
}

void SimPushServer::dropAll(int refuseMs)
{
    m_refuseUntil = QDateTime::currentMSecsSinceEpoch() + refuseMs;
    const QList<QTcpSocket *> clients = m_clients;
    for (QTcpSocket *socket : clients)
        socket->abort();
}
