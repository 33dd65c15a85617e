#pragma once

// JsContext: the object a web page reaches as "context" through the web
// channel of its WebPage. The page sends a text with slot_locRecWebPage; the
// program answers by running the page's global recvMessage with the text
// (sendMsgToWebPage). Only pages of the platform's own origin (Config.ini
// Login/ServUrl) are served: WebPage sets the channel only on such a page, and
// a message that arrives while the bridged page shows anything else is
// dropped. The meta-object holds nothing for the page but the slot and the
// two signals. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

class QUrl;
class QWebEnginePage;

class JsContext : public QObject
{
    Q_OBJECT
public:
    explicit JsContext(QObject *parent = nullptr);

    // The page that carries the channel; its address decides whether a
    // message is taken.
    void setPage(QWebEnginePage *page);

    // Runs "recvMessage(<text as a JSON string literal>);" in the page (no
    // result awaited); nothing without a page.
    static void sendMsgToWebPage(QWebEnginePage *page, const QString &strMsg);
    // The script that sendMsgToWebPage runs.
    static QString recvMessageScript(const QString &strMsg);
    // Scheme, host and port (default ports filled in) of both are equal.
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // The address has the platform's origin (Login/ServUrl).
    static bool isPlatformOrigin(const QUrl &url);

public slots:
    void slot_locRecWebPage(QString strMsg);

signals:
    void sigLocRecWebPage(QString strMsg);
    // Declared for messages to the page; the program never emits it.
    void sigLocStToWebPage(QString strMsg);

private:
    QPointer<QWebEnginePage> m_page;
};
