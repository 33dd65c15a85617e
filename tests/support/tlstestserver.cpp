/*
 * Runs a TLS server on the loopback address for tests: start() loads one certificate and key, and
 * incomingConnection() gives both to a new socket per client, whose decrypted data goes to
 * onReadyRead.
 */
#include "tlstestserver.h"
#include "testpaths.h"

#include <QFile>
#include <QSslSocket>

QString TlsTestServer::caFile()
{
    return tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/testca.pem");
}

// An empty path picks its own fixture, so a caller passing just one file must match the other
// fixture.
bool TlsTestServer::start(const QString &certFile, const QString &keyFile)
{
    QFile cert(certFile.isEmpty() ? tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/server.pem") : certFile);
    QFile key(keyFile.isEmpty() ? tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/server.key") : keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    m_cert = QSslCertificate(&cert, QSsl::Pem);
    // Read as RSA only: a key of another kind comes out null and start() returns false.
    m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    return !m_cert.isNull() && !m_key.isNull() && listen(QHostAddress::LocalHost);
}

QString TlsTestServer::url(const QString &path) const
{
    // The port is 0 until start() has succeeded.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void TlsTestServer::incomingConnection(qintptr descriptor)
{
    // Counted before the handshake, so a client that breaks off early raises only this count.
    ++m_connections;
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_cert);
    socket->setPrivateKey(m_key);
    connect(socket, &QSslSocket::encrypted, this, [this] { ++m_handshakes; });
    connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        if (onReadyRead)
            onReadyRead(socket);
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}
