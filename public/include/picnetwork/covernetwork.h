#pragma once

// The network side of downloaded pictures (the camera cards' covers, the
// alarm rows' pictures): one access manager for all of a library's pictures
// (a manager per card would cost a network thread per card), the TLS
// settings and the limits every picture download keeps. GUI thread.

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
    // A download that receives nothing for this long fails.
    static const int kStallMs = 10000;

    // Created on first use, never destroyed.
    static QNetworkAccessManager *manager();
    // Peer verified against the system's CAs and the client's extra CA file
    // (setting "CloudClient/ExtraCaFile").
    static QSslConfiguration sslConfiguration();
    // https anywhere, plain http only to 127.0.0.1.
    static bool isAllowed(const QUrl &url);
    // A redirection may be followed: the target is allowed and it does not
    // leave https for plain http.
    static bool redirectAllowed(const QUrl &from, const QUrl &to);
    // Aborts the reply once it grows beyond kMaxBytes or stalls for kStallMs
    // (the reply then ends with OperationCanceledError). stallMs <= 0 keeps
    // the default; tests shorten it.
    static void guard(QNetworkReply *reply, int stallMs = 0);

    // For rows that fetch and redirect covers themselves (the playback
    // library's download dialog and queue; defined there, ccovernetwork.cpp):
    // the instance, a GET tagged with kind whose reply the owner keeps, the
    // next request of a redirect (nullptr when refused) and a reply's target.
    static CCoverNetwork *instance();
    QNetworkReply *get(const QUrl &url, const QString &kind, QObject *owner);
    QNetworkReply *follow(QNetworkReply *reply);
    static QUrl redirectTarget(QNetworkReply *reply);
};
