#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;
class RequestJournal;

// The alarm push channel: a TCP server on 127.0.0.1 that takes the client's
// "START"/"HEARTBEAT" lines (journalled as method "TCP", path "/push") and
// sends "AIMSG,<alarm>" lines to the clients of the alarms' company. Every
// line a client sends carries its platform token
// ("<command>,<token><hardware address>test,10005"): a line whose token the
// platform takes signs the connection in for the token's company, a line with
// any other token signs it out. A connection that is not signed in gets
// nothing. The token a connection signed in with is checked again for every
// send: once the platform no longer takes it (retired by a refresh, expired,
// signed in elsewhere), the connection is signed out, and gets nothing until
// a line of it carries a token the platform takes. Lives on the Qt thread;
// other threads reach it with queued calls.
class SimPushServer : public QObject
{
    Q_OBJECT
public:
    // The company of a platform token the platform takes; false for any other.
    using TokenCheck = std::function<bool(const QString &token, int *companyId)>;

    SimPushServer(RequestJournal *journal, TokenCheck checkToken, QObject *parent = nullptr);

    quint16 port() const; // 0 when not listening
    int connectionCount() const { return m_clients.size(); }
    // Connections signed in for the company with a token the platform still takes.
    int clientCount(int companyId);

    // Bytes as they are to every client of the company.
    void sendRaw(const QByteArray &bytes, int companyId);
    // Lines one after the other to the clients of the company, one every
    // periodMs (0: all at once).
    void sendPaced(const QList<QByteArray> &lines, int periodMs, int companyId);
    // Ends every connection; refuse new ones for refuseMs.
    void dropAll(int refuseMs);

    // The platform token of a client's line; empty when it has none.
    static QString tokenOf(const QByteArray &line);

private:
    void onNewConnection();
    void onLine(QTcpSocket *socket, const QByteArray &line);
    // Signs out the connections whose token the platform no longer takes.
    void signOutRetired();

    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    struct SignedIn
    {
        QString token;
        int companyId = 0;
    };
    QHash<QTcpSocket *, SignedIn> m_signedIn;
    RequestJournal *m_journal;
    TokenCheck m_checkToken;
    qint64 m_refuseUntil = 0;
};
