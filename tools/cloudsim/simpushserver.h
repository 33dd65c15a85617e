#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;
class RequestJournal;

// The alarm push channel: a TCP server on 127.0.0.1 that takes the client's
// "START"/"HEARTBEAT" lines (journalled as method "TCP", path "/push") and
// sends "AIMSG,<alarm>" lines to every client. Lives on the Qt thread; other
// threads reach it with queued calls.
class SimPushServer : public QObject
{
    Q_OBJECT
public:
    SimPushServer(RequestJournal *journal, QObject *parent = nullptr);

    quint16 port() const; // 0 when not listening
    int clientCount() const { return m_clients.size(); }

    // Bytes as they are to every client.
    void sendRaw(const QByteArray &bytes);
    // Lines one after the other, one every periodMs (0: all at once).
    void sendPaced(const QList<QByteArray> &lines, int periodMs);
    // Ends every connection; refuse new ones for refuseMs.
    void dropAll(int refuseMs);

private:
    void onNewConnection();

    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    RequestJournal *m_journal;
    qint64 m_refuseUntil = 0;
};
