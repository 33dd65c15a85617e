#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

class QSslSocket;

// An https server on 127.0.0.1 for one test. By default it shows the server
// certificate of the tests' own CA (caFile(), which a client under test is
// told to trust); another pair, a self-signed one say, may be given. Every
// connection is encrypted at once; onReadyRead reads and answers its
// requests. GUI thread.
class TlsTestServer : public QTcpServer
{
public:
    // The tests' CA certificate.
    static QString caFile();

    // Loads the certificate and key (the CA's server pair when none is
    // given) and listens on a free port; false when any of it fails.
    bool start(const QString &certFile = QString(), const QString &keyFile = QString());
    // https://127.0.0.1:<port><path>
    QString url(const QString &path) const;

    // Connections accepted, and those whose handshake went through.
    int connections() const { return m_connections; }
    int handshakes() const { return m_handshakes; }

    // Called whenever a connection has data; the socket goes away when the
    // client disconnects.
    std::function<void(QSslSocket *socket)> onReadyRead;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate m_cert;
    QSslKey m_key;
    int m_connections = 0;
    int m_handshakes = 0;
};
