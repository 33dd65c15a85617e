#pragma once

// How the cloud client may reach a server: https with the peer verified
// against the system's CAs plus an optional extra CA file (a setting; tests
// and the simulator use it), and plain http only to 127.0.0.1.
// Used on the client's thread.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

class QUrl;

class CTransportPolicy
{
public:
    // Adds the certificates of a PEM file to the trusted CAs; an empty path
    // drops them. False (and nothing added) when the file holds no certificate.
    bool setExtraCaFile(const QString &path);
    QString extraCaFile() const { return m_extraCaFile; }

    // The TLS settings of every request: Qt's defaults (peer verified, secure
    // protocols) with the extra CAs.
    QSslConfiguration sslConfiguration() const;

    // Loads the TLS library and Qt's default TLS settings on a pool thread,
    // once per process: left to the first request, the loading held the
    // thread that made it (the GUI thread) for tens of ms.
    static void prepareInBackground();

    // True for https anywhere and for http to 127.0.0.1.
    static bool isAllowed(const QUrl &url);

private:
    QString m_extraCaFile;
    QList<QSslCertificate> m_extraCas; // the system's CAs and the file's; empty without a file
};
