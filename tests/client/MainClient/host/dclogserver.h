/*
 * Each accepted connection becomes a plain or TLS socket whose data goes through OnData(), which
 * collects bytes per socket until a request is whole, stores it in requests and answers. Both
 * kinds share that path, because a TLS socket hands over decrypted data. The owner must keep the
 * event loop running, or nothing is accepted or read.
 */
#pragma once

// A data-collection endpoint for tests: records every HTTP request it gets on
// 127.0.0.1 and answers "true". Runs in the test thread's event loop, so
// QTRY_* macros see the requests arrive. With tls set it speaks TLS with a
// fresh self-signed certificate that no client should trust.

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

struct DcLogRequest
{
    QByteArray method;
    QByteArray target;
    QByteArray contentType;
    QByteArray body;
};

class DcLogServer : public QTcpServer
{
public:
    explicit DcLogServer(bool tls = false)
        : m_tls(tls)
    {
        // Made before listening, as every TLS connection is given this certificate and key.
        if (tls)
            MakeSelfSigned();
        // Port 0 lets the system choose a free port, which Url() reads back through serverPort().
        listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }

    QString Url(const char* path = "/statistics.do?systemName=") const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_tls ? "https" : "http")
            .arg(serverPort())
            .arg(QLatin1String(path));
    }

    QList<DcLogRequest> requests;
    int bytesReceived = 0; // decrypted bytes, for the TLS variant

protected:
    void incomingConnection(qintptr fd) override
    {
        QTcpSocket* socket;
        if (m_tls) {
            auto* ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(fd);
            ssl->setLocalCertificate(m_cert);
            ssl->setPrivateKey(m_key);
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
            connect(ssl, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), ssl,
                    [ssl](const QList<QSslError>&) { ssl->ignoreSslErrors(); });
            // The server's side of the handshake; descriptor, certificate and key must be set by
            // now.
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(fd);
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void OnData(QTcpSocket* socket)
    {
        const QByteArray data = socket->readAll();
        // Counted before parsing, so headers and unfinished requests are included.
        bytesReceived += data.size();
        // A reference into the hash: a new socket starts with an empty buffer, and an incomplete
        // request stays there for the next call.
        QByteArray& buf = m_buffers[socket];
        buf += data;
        // One read may bring part of a request or several. With headerEnd at 100 and a
        // Content-Length of 5, 100 + 4 + 5 = 109 bytes are needed; with fewer it returns and waits
        // for more.
        for (;;) {
            const int headerEnd = buf.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
            DcLogRequest r;
            // value() gives an empty array for a missing word, so a malformed first line leaves
            // fields empty.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            int length = 0;
            for (const QByteArray& l : lines) {
                // The request line is looked at too, but what precedes its colon, or all of it
                // without one, matches neither name.
                const int colon = l.indexOf(':');
                const QByteArray name = l.left(colon).trimmed().toLower();
                if (name == "content-length")
                    length = l.mid(colon + 1).trimmed().toInt();
                else if (name == "content-type")
                    r.contentType = l.mid(colon + 1).trimmed();
            }
            if (buf.size() < headerEnd + 4 + length)
                return;
            r.body = buf.mid(headerEnd + 4, length);
            // Takes away exactly one request, so the next round starts at the following one.
            buf.remove(0, headerEnd + 4 + length);
            requests << r;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ntrue");
        }
    }

    void MakeSelfSigned()
    {
        EVP_PKEY* pkey = EVP_EC_gen("P-256");
        X509* x = X509_new();
        // The field counts from zero: 2 stands for X.509 version 3.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        // Issuer and subject are the same name and the key signs itself, which makes it
        // self-signed.
        X509_set_issuer_name(x, name);
        // Signed last, since the signature covers the fields set above.
        X509_sign(x, pkey, EVP_sha256());
        BIO* certBio = BIO_new(BIO_s_mem());
        BIO* keyBio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certBio, x);
        PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        char* p = nullptr;
        // p points into the BIO's own memory, so the bytes are copied into a QByteArray before the
        // BIO is freed.
        long n = BIO_get_mem_data(certBio, &p);
        m_cert = QSslCertificate(QByteArray(p, static_cast<int>(n)));
        n = BIO_get_mem_data(keyBio, &p);
        // The algorithm named here must match the P-256 key made above.
        m_key = QSslKey(QByteArray(p, static_cast<int>(n)), QSsl::Ec);
        BIO_free(certBio);
        BIO_free(keyBio);
        X509_free(x);
        EVP_PKEY_free(pkey);
    }

    bool m_tls;
    QSslCertificate m_cert;
    QSslKey m_key;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
