#pragma once

// The network side of the camera cards' cover pictures: one access manager
// for all cards of the library (a manager per card would cost a network
// thread per card), the TLS settings and the limits every cover download
// keeps. GUI thread.

#include <QSslConfiguration>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;
class QString;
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

    // For rows that fetch and redirect covers themselves (the playback
    // library's download dialog and queue; defined there, ccovernetwork.cpp):
    // the instance, a GET tagged with kind whose reply the owner keeps, the
    // next request of a redirect (nullptr when refused) and a reply's target.
    static CCoverNetwork *instance();
    QNetworkReply *get(const QUrl &url, const QString &kind, QObject *owner);
    QNetworkReply *follow(QNetworkReply *reply);
    static QUrl redirectTarget(QNetworkReply *reply);
};
