#pragma once

// BannerPicRequest: how the banner windows fetch their picture with their
// own network access manager: https with the peer verified (plain http only
// to 127.0.0.1), at most three redirections and never from https to http,
// and at most 4 MB of picture. Stateless; GUI thread.

#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class BannerPicRequest
{
public:
    static const int kMaxRedirects = 3;
    static const qint64 kMaxBytes = 4 * 1024 * 1024;

    // Sends the GET; the reply carries the kind (User attribute, may be
    // empty) and the number of redirections followed so far (UserMax).
    // Null (logged) when the address may not be fetched.
    static QNetworkReply *get(QNetworkAccessManager *manager, const QUrl &url, const QString &kind, int hops,
                              const char *logFunc);
    // The next address of a redirection reply; empty (logged) when it may not be followed.
    static QUrl redirectTarget(QNetworkReply *reply, const char *logFunc);
    // The number of redirections followed before this reply.
    static int hopsOf(QNetworkReply *reply);
    static QString kindOf(QNetworkReply *reply);
};
