/*
 * Accepts local TCP clients, splits their bytes into lines and sends data back by company. A line
 * goes to onLine(), which enters the socket in m_signedIn or removes it, as m_checkToken decides;
 * sendRaw() and clientCount() run that check over the table again before they use it. m_clients
 * also holds connections that are not signed in. The disconnected handler takes a socket out of
 * both containers before it is deleted.
 */
#include "simpushserver.h"

#include "requestjournal.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cctype>
#include <memory>

namespace {

// What the client sends after its token: its hardware address, if it found
// one ("aa:bb:cc:dd:ee:ff"), then this.
const char kLineEnd[] = "test,10005";
const int kMacLength = 17;

bool isMac(const QByteArray &text)
{
    if (text.size() != kMacLength)
        return false;
    for (int i = 0; i < kMacLength; ++i) {
        const char c = text.at(i);
        // The third character of each group of three must be a colon, the other two hex digits.
        // The cast is needed because isxdigit() is undefined for negative char values.
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

SimPushServer::SimPushServer(RequestJournal *journal, TokenCheck checkToken, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_journal(journal)
    , m_checkToken(std::move(checkToken))
{
    // Port 0 lets the system pick a free port, which port() then reports.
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
        // A connection refused after dropAll() gets no handlers and no place in m_clients, so it
        // has to be deleted here.
        if (QDateTime::currentMSecsSinceEpoch() < m_refuseUntil) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_clients.append(socket);
        // Keeps the start of an unfinished line from one read to the next; freed along with the
        // lambda that holds it.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            int end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                onLine(socket, buffer->left(end));
                buffer->remove(0, end + 1);
            }
            // Only an unfinished line is left by now. Dropping it past 64 KiB keeps a client that
            // sends no newline from growing the buffer without end.
            if (buffer->size() > 65536)
                buffer->clear();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_clients.removeAll(socket);
            m_signedIn.remove(socket);
            socket->deleteLater();
        });
    }
}

QString SimPushServer::tokenOf(const QByteArray &line)
{
    const int comma = line.indexOf(',');
    QByteArray rest = line.mid(comma + 1);
    if (comma < 0 || !rest.endsWith(kLineEnd))
        return QString();
    // sizeof counts the terminating zero, so 10 characters go.
    // "START,abcaa:bb:cc:dd:ee:fftest,10005" loses them here and the 17 of the address below,
    // which leaves "abc".
    rest.chop(int(sizeof kLineEnd) - 1);
    if (isMac(rest.right(kMacLength)))
        rest.chop(kMacLength);
    return QString::fromUtf8(rest);
}

void SimPushServer::onLine(QTcpSocket *socket, const QByteArray &line)
{
    m_journal->recordText(QStringLiteral("TCP"), QStringLiteral("/push"), QString::fromUtf8(line));
    const QString token = tokenOf(line);
    int companyId = 0;
    if (!token.isEmpty() && m_checkToken(token, &companyId))
        m_signedIn.insert(socket, SignedIn{token, companyId});
    else
        m_signedIn.remove(socket);
}

void SimPushServer::signOutRetired()
{
    for (auto it = m_signedIn.begin(); it != m_signedIn.end();) {
        int companyId = 0;
        // A token that has moved to another company is signed out as well, since sends go by the
        // stored companyId.
        if (m_checkToken(it->token, &companyId) && companyId == it->companyId)
            ++it;
        else
            it = m_signedIn.erase(it);
    }
}

int SimPushServer::clientCount(int companyId)
{
    signOutRetired();
    int count = 0;
    for (auto it = m_signedIn.cbegin(); it != m_signedIn.cend(); ++it)
        count += it->companyId == companyId;
    return count;
}

void SimPushServer::sendRaw(const QByteArray &bytes, int companyId)
{
    if (bytes.isEmpty())
        return;
    signOutRetired();
    for (QTcpSocket *socket : qAsConst(m_clients)) {
        const auto it = m_signedIn.constFind(socket);
        if (it != m_signedIn.cend() && it->companyId == companyId)
            socket->write(bytes);
    }
}

void SimPushServer::sendPaced(const QList<QByteArray> &lines, int periodMs, int companyId)
{
    if (periodMs <= 0) {
        QByteArray all;
        for (const QByteArray &line : lines)
            all += line;
        sendRaw(all, companyId);
        return;
    }
    // Sent on a schedule from the start, so that a late tick catches up.
    auto next = std::make_shared<int>(0);
    auto *timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    connect(timer, &QTimer::timeout, this, [this, timer, next, lines, periodMs, start, companyId] {
        const qint64 due = (QDateTime::currentMSecsSinceEpoch() - start) / periodMs + 1;
        QByteArray batch;
        while (*next < lines.size() && *next < due)
            batch += lines.at((*next)++);
        // The recipients are worked out anew at each tick, so a client that signs in midway gets
        // just the remaining lines.
        sendRaw(batch, companyId);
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
    // abort() emits disconnected at once and that handler removes the socket from m_clients, so
    // the loop has to walk a copy.
    const QList<QTcpSocket *> clients = m_clients;
    for (QTcpSocket *socket : clients)
        socket->abort();
}
