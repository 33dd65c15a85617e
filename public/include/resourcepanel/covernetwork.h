#pragma once

// The network side of the camera cards' cover pictures: one access manager
// for all cards of the library (a manager per card would cost a network
// thread per card), the TLS settings and the limits every cover download
// keeps. GUI thread.

#include <QSslConfiguration>

class QNetworkAccessManager;
class QUrl;

class CCoverNetwork
{
public:
    static const int kMaxRedirects = 3;
    static const qint64 kMaxBytes = 4 * 1024 * 1024;

    // Created on first use, never destroyed.
    static QNetworkAccessManager *manager();
    // Peer verified against the system's CAs and the client's extra CA file
    // (setting "CloudClient/ExtraCaFile").
    static QSslConfiguration sslConfiguration();
    // https anywhere, plain http only to 127.0.0.1.
    static bool isAllowed(const QUrl &url);
};
