/*
 * Supplies the shared access manager, the TLS settings and the limits for picture downloads.
 * Callers send requests through manager() and hand the reply to guard(), which aborts it when it
 * grows too large or falls silent. The manager follows no redirects by itself, so each target has
 * to be checked with redirectAllowed() and requested anew.
 */
#include "covernetwork.h"

#include "transportpolicy.h"
#include "writablepaths.h"

#include <xlogr.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace {

CTransportPolicy &policy()
{
    // Built on the first call and kept, so a later change of the CA file setting has no effect in
    // the running process. A file that cannot be used is only logged.
    static CTransportPolicy *const instance = [] {
        auto *p = new CTransportPolicy;
        const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
        const QString caFile = settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
        if (!caFile.isEmpty() && !p->setExtraCaFile(caFile))
            xlogr_Print(5, "CoverNetwork", "<%d>\t<%s>,no certificate in the CA file %s", __LINE__,
                        "CCoverNetwork::policy", caFile.toLocal8Bit().constData());
        return p;
    }();
    return *instance;
}

} // namespace

QNetworkAccessManager *CCoverNetwork::manager()
{
    static QNetworkAccessManager *const instance = [] {
        auto *m = new QNetworkAccessManager;
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return instance;
}

QSslConfiguration CCoverNetwork::sslConfiguration()
{
    return policy().sslConfiguration();
}

bool CCoverNetwork::isAllowed(const QUrl &url)
{
    return CTransportPolicy::isAllowed(url);
}

bool CCoverNetwork::redirectAllowed(const QUrl &from, const QUrl &to)
{
    if (!isAllowed(to))
        return false;
    return !(from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
             && to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

void CCoverNetwork::guard(QNetworkReply *reply, int stallMs)
{
    if (!reply)
        return;
    auto *stall = new QTimer(reply);
    stall->setSingleShot(true);
    QObject::connect(stall, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    stall->start(stallMs > 0 ? stallMs : kStallMs);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, stall](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received bytes are checked too. A
        // reply of exactly 4194304 bytes still passes.
        if (received > kMaxBytes || total > kMaxBytes) {
            reply->abort();
            return;
        }
        // Each progress report restarts the full interval: the limit is on silence, not on the
        // whole duration.
        stall->start();
    });
    QObject::connect(reply, &QNetworkReply::finished, stall, &QTimer::stop);
}
