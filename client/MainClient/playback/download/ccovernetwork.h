#pragma once

// CCoverNetwork: the one network access manager through which the rows of the
// download dialog and queue fetch their cover pictures. Each row sends its own
// request and takes its own reply (parented to the row, so a row that dies
// aborts what it still waits for); the manager is shared so that hundreds of
// rows do not each keep connections and TLS sessions of their own.
//
// Rules for every cover request: TLS with peer verification (the system's
// default configuration), redirects followed by the row itself through
// follow(), at most three in a row, never from https to http, and the
// verification code ("decodekey" in the query) only ever sent to the host of
// the first request: a redirect elsewhere loses it. Addresses are never
// logged, since they carry the code.
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class CCoverNetwork : public QObject
{
    Q_OBJECT
public:
    static const int kMaxRedirects = 3;

    // The shared instance (made on first use, deleted with the application).
    static CCoverNetwork* instance();

    // GET url tagged with kind (request attribute User); the reply is owned by owner.
    QNetworkReply* get(const QUrl& url, const QString& kind, QObject* owner);

    // For a finished reply that names a redirection target: sends the next
    // request (same kind) and returns its reply, owned by the same owner.
    // nullptr when the reply is no redirect or the redirect is refused (too
    // many, https to http, not http(s)).
    QNetworkReply* follow(QNetworkReply* reply);

    // The redirect target of a finished reply; empty when it is none.
    static QUrl redirectTarget(QNetworkReply* reply);

    QNetworkAccessManager* manager() const { return m_pManager; }

private:
    explicit CCoverNetwork(QObject* parent);
    QNetworkReply* send(const QUrl& url, const QString& kind, const QUrl& origin, int hops, QObject* owner);

    QNetworkAccessManager* m_pManager;
};
