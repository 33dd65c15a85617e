#include "httpclient.h"

#include "xlogr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

namespace {
const char kModule[] = "MainClient";
const char kDcLogPost[] = "DcLogPost";
const char kDmpInfo[] = "saas_pcclient_dmpInfo";
} // namespace

CHttpClient* CHttpClient::getInstance()
{
    static CHttpClient* s_pInstance = new CHttpClient;
    return s_pInstance;
}

CHttpClient::CHttpClient()
{
    connect(&m_netManager, &QNetworkAccessManager::finished, this, &CHttpClient::serviceRequestFinished);
}

void CHttpClient::SetDcLogUrl(const QString& url)
{
    m_strDcLogUrl = url;
}

void CHttpClient::SetCmDcLogUrl(const QString& commonParams)
{
    m_strCmDcLogUrl = commonParams;
}

void CHttpClient::HttpUpLoadDcLog(const QString& content, const QString& kind, int mode)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [=] { PostDcLog(content, kind, mode); }, Qt::QueuedConnection);
        return;
    }
    PostDcLog(content, kind, mode);
}

void CHttpClient::PostDcLog(const QString& content, const QString& kind, int mode)
{
    if (m_strDcLogUrl.isEmpty() || m_strCmDcLogUrl.isEmpty())
        return;

    const QUrl url(m_strDcLogUrl + kind);
    const bool https = url.scheme() == QLatin1String("https");
    const bool loopback = url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
    if (!https && !loopback) {
        xlogr_Print(4, kModule, "<%d>\t<%s>,data-collection address refused (https only), scheme=%s host=%s",
                    __LINE__, "CHttpClient::HttpUpLoadDcLog", url.scheme().toUtf8().constData(),
                    url.host().toUtf8().constData());
        return;
    }

    QString body = m_strCmDcLogUrl + QLatin1Char('&') + content;
    if (kind == QLatin1String(kDmpInfo)) {
        if (mode != 1)
            body = content;
        const QString logPath = QDir::homePath() + QStringLiteral("/QvTavloClient/Dazozid/dmp.log");
        QFile log(logPath);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            log.write((QStringLiteral("SysName:") + kind + QStringLiteral(" dmpInfo:") + body + QLatin1Char('\n'))
                          .toUtf8());
        } else {
            xlogr_Print(4, kModule, "<%d>\t<%s>,cannot open %s", __LINE__, "CHttpClient::HttpUpLoadDcLog",
                        logPath.toUtf8().constData());
        }
    }

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setAttribute(QNetworkRequest::User, QString::fromLatin1(kDcLogPost));
    request.setAttribute(QNetworkRequest::UserMax, kind);
    m_netManager.post(request, body.toUtf8());
}

void CHttpClient::serviceRequestFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString kind = reply->request().attribute(QNetworkRequest::User).toString();
    if (kind != QLatin1String(kDcLogPost))
        return;
    const QByteArray type = reply->request().attribute(QNetworkRequest::UserMax).toString().toUtf8();
    if (reply->error() != QNetworkReply::NoError) {
        xlogr_Print(5, kModule, "<%d>\t<%s>,Upload Dclog Type:%s Error:%s", __LINE__,
                    "CHttpClient::serviceRequestFinished", type.constData(),
                    reply->errorString().toUtf8().constData());
        return;
    }
    const QByteArray text = reply->readAll();
    if (text == "true")
        xlogr_Print(3, kModule, "<%d>\t<%s>,Upload Dclog Type:%s Success", __LINE__,
                    "CHttpClient::serviceRequestFinished", type.constData());
    else
        xlogr_Print(3, kModule, "<%d>\t<%s>,Upload Dclog Type:%s Error:%s", __LINE__,
                    "CHttpClient::serviceRequestFinished", type.constData(), text.constData());
}
