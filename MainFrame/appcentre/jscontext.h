#pragma once

// JsContext: the script bridge object a web page reaches as "context". The
// page sends a text with slot_locRecWebPage; the program answers by running
// the page's recvMessage (WebWnd::sendMsgToWebPage). GUI thread only.

#include <QObject>
#include <QString>

class JsContext : public QObject
{
    Q_OBJECT
public:
    explicit JsContext(QObject *parent = nullptr);

public slots:
    void slot_locRecWebPage(QString strMsg);

signals:
    void sigLocRecWebPage(QString strMsg);
    // Declared for messages to the page; the program never emits it.
    void sigLocStToWebPage(QString strMsg);
};
