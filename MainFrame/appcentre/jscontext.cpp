/*
 * Passes texts between a web page and the program, with the page's origin deciding what comes in.
 * slot_locRecWebPage checks an incoming message against the current address of m_page and then
 * emits it; sendMsgToWebPage goes the other way by running a script. setPage has to come first, as
 * without a page each incoming message is dropped.
 */
#include "jscontext.h"

#include "httpclient.h"
#include "shelllog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEnginePage>

JsContext::JsContext(QObject *parent)
    : QObject(parent)
{
}

void JsContext::setPage(QWebEnginePage *page)
{
    m_page = page;
}

void JsContext::slot_locRecWebPage(QString strMsg)
{
    const QUrl from = m_page ? m_page->url() : QUrl();
    if (!isPlatformOrigin(from)) {
        MF_LOG(4, "JsContext::slot_locRecWebPage", "message from %s dropped: not the platform's page",
               from.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                   .toString()
                   .toUtf8()
                   .constData());
        return;
    }
    MF_LOG(3, "JsContext::slot_locRecWebPage", "Local receive Web page msg");
    emit sigLocRecWebPage(strMsg);
}

QString JsContext::recvMessageScript(const QString &strMsg)
{
    // The text goes in as a JSON string literal, so quotes, backslashes and
    // line breaks arrive as they were sent.
    const QByteArray array = QJsonDocument(QJsonArray{strMsg}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets: a"b is serialised as ["a\"b"], which leaves "a\"b" as the
    // argument.
    const QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    return QStringLiteral("recvMessage(%1);").arg(literal);
}

void JsContext::sendMsgToWebPage(QWebEnginePage *page, const QString &strMsg)
{
    if (!page)
        return;
    page->runJavaScript(recvMessageScript(strMsg));
}

bool JsContext::sameOrigin(const QUrl &a, const QUrl &b)
{
    // An address without a host, such as a blank page, matches nothing.
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const auto defaultPort = [](const QUrl &url) {
        if (url.scheme() == QLatin1String("https"))
            return url.port(443);
        if (url.scheme() == QLatin1String("http"))
            return url.port(80);
        return url.port();
    };
    // https without a port equals https with 443, while http and https on one host differ by
    // scheme.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

bool JsContext::isPlatformOrigin(const QUrl &url)
{
    return sameOrigin(url, QUrl(CHttpClient::getInstance()->GetServerUrl()));
}
