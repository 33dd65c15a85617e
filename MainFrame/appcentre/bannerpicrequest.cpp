/*
 * Starts banner picture downloads and judges their redirections. get attaches the kind and the
 * redirect count to the request, where kindOf and hopsOf read them back from the reply, so no
 * separate table of running requests is needed. Redirections aren't followed automatically:
 * redirectTarget returns the next address, or an empty one after logging why not.
 */
#include "bannerpicrequest.h"

#include "shelllog.h"
#include "transportpolicy.h"
#include "websocketlink.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

QNetworkReply *BannerPicRequest::get(QNetworkAccessManager *manager, const QUrl &url, const QString &kind, int hops,
                                     const char *logFunc)
{
    // A refused address yields null and no reply, so the caller has to test the result.
    if (!url.isValid() || !CTransportPolicy::isAllowed(url)) {
        MF_LOG(5, logFunc, "Get Banner Logo Err:%s,State:%s", "address refused", "");
        return nullptr;
    }
    QNetworkRequest request(url);
    // Same TLS as the launcher's sockets: verified peers, TLS 1.2 and later.
    request.setSslConfiguration(CWebSocketLink::SocketSsl());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::User, kind);
    request.setAttribute(QNetworkRequest::UserMax, hops);
    QNetworkReply *reply = manager->get(request);
    // total is -1 while the size is unknown, so the bytes received are checked too. The reply is
    // its own context object, which ends the connection with it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    return reply;
}

QUrl BannerPicRequest::redirectTarget(QNetworkReply *reply, const char *logFunc)
{
    const QUrl from = reply->url();
    const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location").trimmed(), QUrl::StrictMode);
    // Resolves a relative target such as "/img/2.png" against the reply's address. The transport
    // policy isn't applied here but in get, once the target is passed to it.
    const QUrl to = from.resolved(location);
    const char *why = nullptr;
    if (hopsOf(reply) >= kMaxRedirects)
        why = "too many redirections";
    else if (location.isEmpty() || !location.isValid() || !to.isValid())
        why = "redirection without a target";
    else if (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"))
        why = "redirection from https to another scheme";
    if (why) {
        MF_LOG(5, logFunc, "Get Banner Logo Err:%s,State:%s", why,
               qPrintable(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString()));
        return QUrl();
    }
    return to;
}

int BannerPicRequest::hopsOf(QNetworkReply *reply)
{
    // A request without the attribute counts as 0 hops.
    return reply->request().attribute(QNetworkRequest::UserMax).toInt();
}

QString BannerPicRequest::kindOf(QNetworkReply *reply)
{
    return reply->request().attribute(QNetworkRequest::User).toString();
}
