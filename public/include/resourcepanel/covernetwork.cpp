/*
 * Gives the cover downloads one shared access manager and one transport policy, both built at
 * their first use and kept until the program ends.
 */
#include "covernetwork.h"

#include "panellog.h"
#include "transportpolicy.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QUrl>

namespace {

CTransportPolicy &policy()
{
    static CTransportPolicy *const instance = [] {
        auto *p = new CTransportPolicy;
        const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QvTavlo"),
                                 QStringLiteral("platform"));
        const QString caFile = settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
        // A CA file that yields no certificate is only logged; the policy is used without it.
        if (!caFile.isEmpty() && !p->setExtraCaFile(caFile))
            RP_LOG(5, "CCoverNetwork::policy", "no certificate in the CA file %s", caFile.toLocal8Bit().constData());
        return p;
    }();
    return *instance;
}

} // namespace

QNetworkAccessManager *CCoverNetwork::manager()
{
    static QNetworkAccessManager *const instance = [] {
        auto *m = new QNetworkAccessManager;
        // A redirect comes back as a finished reply, so the caller can check its target with
        // isAllowed and count the hops before it goes on.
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
