#include "ccovernetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

// Request attributes of this class (QNetworkRequest::User is the request kind).
const QNetworkRequest::Attribute kHopsAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
const QNetworkRequest::Attribute kOriginAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 2);

const QString kCodeKey = QStringLiteral("decodekey");

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
               == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

CCoverNetwork* CCoverNetwork::instance()
{
    static QPointer<CCoverNetwork> s_instance;
    if (!s_instance)
        s_instance = new CCoverNetwork(QCoreApplication::instance());
    return s_instance;
}

CCoverNetwork::CCoverNetwork(QObject* parent)
    : QObject(parent)
    , m_pManager(new QNetworkAccessManager(this))
{
}

QNetworkReply* CCoverNetwork::get(const QUrl& url, const QString& kind, QObject* owner)
{
    return send(url, kind, url, 0, owner);
}

QNetworkReply* CCoverNetwork::send(const QUrl& url, const QString& kind, const QUrl& origin, int hops,
                                   QObject* owner)
{
    QNetworkRequest request(url);
    // The default TLS configuration verifies the peer; it is left as it is.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::User, kind);
    request.setAttribute(kHopsAttr, hops);
    request.setAttribute(kOriginAttr, origin);
    QNetworkReply* reply = m_pManager->get(request);
    reply->setParent(owner);
    return reply;
}

QUrl CCoverNetwork::redirectTarget(QNetworkReply* reply)
{
    if (!reply)
        return QUrl();
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!target.isValid() || target.toUrl().isEmpty())
        return QUrl();
    return reply->url().resolved(target.toUrl());
}

QNetworkReply* CCoverNetwork::follow(QNetworkReply* reply)
{
    QUrl next = redirectTarget(reply);
    if (next.isEmpty())
        return nullptr;
    const QNetworkRequest& was = reply->request();
    const int hops = was.attribute(kHopsAttr).toInt() + 1;
    if (hops > kMaxRedirects)
        return nullptr;
    const QString scheme = next.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return nullptr;
    if (reply->url().scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
        return nullptr;
    const QUrl origin = was.attribute(kOriginAttr).toUrl();
    if (!sameOrigin(origin, next)) {
        QUrlQuery query(next);
        if (query.hasQueryItem(kCodeKey)) {
            query.removeAllQueryItems(kCodeKey);
            next.setQuery(query);
        }
    }
    return send(next, was.attribute(QNetworkRequest::User).toString(), origin, hops, reply->parent());
}
