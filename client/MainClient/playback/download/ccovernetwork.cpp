/*
 * Sends cover requests and follows their redirects one hop at a time. send() stamps a request with
 * its kind, the first address of the chain and the hop count; follow() reads these back from the
 * finished reply to judge and build the next request. takeCoverReply either returns that next
 * reply, which the caller must handle like the first one, or has the picture decoded.
 */
#include "ccovernetwork.h"
#include "recalllog.h"
#include "sizedpicturedecoder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

// Request attributes besides the kind (QNetworkRequest::User).
const QNetworkRequest::Attribute kHopsAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
const QNetworkRequest::Attribute kOriginAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 2);

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool sameHost(const QUrl &a, const QUrl &b)
{
    // Scheme and port count as well as the name: https without a port equals https on 443, but not
    // the same host on 8443.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QNetworkReply *send(const QUrl &url, const QString &kind, const QUrl &origin, int hops, QObject *owner)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(CCoverNetwork::sslConfiguration());
    // Keeps Qt from following redirects by itself, so that follow() can check every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::User, kind);
    request.setAttribute(kHopsAttr, hops);
    request.setAttribute(kOriginAttr, origin);
    QNetworkReply *reply = CCoverNetwork::manager()->get(request);
    reply->setParent(owner);
    return reply;
}

} // namespace

CCoverNetwork *CCoverNetwork::instance()
{
    static CCoverNetwork s_instance;
    return &s_instance;
}

QNetworkReply *CCoverNetwork::get(const QUrl &url, const QString &kind, QObject *owner)
{
    return send(url, kind, url, 0, owner);
}

QUrl CCoverNetwork::redirectTarget(QNetworkReply *reply)
{
    if (!reply)
        return QUrl();
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!target.isValid() || target.toUrl().isEmpty())
        return QUrl();
    // The target may be relative, so it is resolved against the address that answered.
    return reply->url().resolved(target.toUrl());
}

QNetworkReply *CCoverNetwork::follow(QNetworkReply *reply)
{
    QUrl next = redirectTarget(reply);
    if (next.isEmpty() || !redirectAllowed(reply->url(), next))
        return nullptr;
    const QNetworkRequest &was = reply->request();
    // The first request carries 0, so its redirect is hop 1.
    const int hops = was.attribute(kHopsAttr).toInt() + 1;
    if (hops > kMaxRedirects)
        return nullptr;
    // The first address is handed on unchanged through the chain, and next is compared with it,
    // not with the hop before.
    const QUrl origin = was.attribute(kOriginAttr).toUrl();
    if (!sameHost(origin, next)) {
        QUrlQuery query(next);
        if (query.hasQueryItem(QStringLiteral("decodekey"))) {
            query.removeAllQueryItems(QStringLiteral("decodekey"));
            next.setQuery(query);
        }
    }
    return send(next, was.attribute(QNetworkRequest::User).toString(), origin, hops, reply->parent());
}

QNetworkReply *takeCoverReply(QNetworkReply *reply, const QString &kind, const char *where, const QSize &size,
                              QObject *receiver, std::function<void(const QPixmap &)> done)
{
    // Takes effect once control is back in the event loop, so the reply can still be read below
    // and no return path needs its own cleanup. The next request gets the reply's parent as owner,
    // not the reply, and so outlives it.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        RECALL_LOG(5, where, "slot_replyPicFinished Error:%d", int(reply->error()));
        return nullptr;
    }
    if (!CCoverNetwork::redirectTarget(reply).isEmpty()) {
        // Followed with the kind kept, so the picture at the target shows.
        QNetworkReply *next = CCoverNetwork::instance()->follow(reply);
        if (!next)
            RECALL_LOG(4, where, "cover redirect refused");
        return next;
    }
    if (reply->request().attribute(QNetworkRequest::User).toString() != kind)
        return nullptr;
    CSizedPictureDecoder::decode(reply->readAll(), size, CSizedPictureDecoder::Stretch, receiver,
                                 [done = std::move(done)](const QImage &picture) {
                                     if (!picture.isNull())
                                         done(QPixmap::fromImage(picture));
                                 });
    return nullptr;
}
