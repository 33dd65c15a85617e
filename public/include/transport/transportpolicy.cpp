#include "transportpolicy.h"

#include <QThreadPool>
#include <QUrl>

#include <mutex>

bool CTransportPolicy::setExtraCaFile(const QString &path)
{
    if (path.isEmpty()) {
        m_extraCaFile.clear();
        m_extraCas.clear();
        return true;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    m_extraCaFile = path;
    // Setting any CA list ends Qt's loading of the system's on demand, so the
    // system's go into the list too.
    m_extraCas = QSslConfiguration::systemCaCertificates() + certificates;
    return true;
}

QSslConfiguration CTransportPolicy::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_extraCas.isEmpty())
        config.setCaCertificates(m_extraCas);
    return config;
}

void CTransportPolicy::prepareInBackground()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The pool's threads are waited for when the application ends.
        QThreadPool::globalInstance()->start([] { QSslConfiguration::defaultConfiguration(); });
    });
}

bool CTransportPolicy::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}
