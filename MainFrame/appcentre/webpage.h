#pragma once

// WebPage: one web page of a web window: a navigation bar (back, forward,
// reload), a loading page shown until the first load ends, an error page for
// a failed token refresh, and the browser view. The reload button asks the
// launcher's REST client for a token refresh under the page's refresh key;
// the window then shows the error page or runs the reload step, which writes
// the new Token into the address (only into an address of the origin of the
// address loaded by text) unless the page reloads plainly. The script bridge
// (JsContext) is set up on request and serves only the platform's origin.
// GUI thread only.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class CWebView;
class JsContext;
class QMovie;
class QWebChannel;
class QWebEnginePage;

namespace Ui {
class WebPage;
}

class WebPage : public QWidget
{
    Q_OBJECT
public:
    explicit WebPage(QWidget *parent = nullptr);
    ~WebPage() override;

    // Loads the address text (tolerant parsing) and keeps it as the address
    // of the last load by text.
    void loadUrl(QString strUrl, bool bPlainReload);
    // Loads the address; the kept address text stays as it was.
    void loadUrl(QUrl url, bool bPlainReload);
    void setRefreshKey(QString strWebRefreshKey);
    // 0 the view, 1 the loading page, 2 the error page; others: nothing.
    void showPage(int nPage);
    // Creates the bridge object and its channel on the current page (once).
    void initWebChannel();
    // Runs the page's recvMessage with the text; nothing without a bridge or
    // while the page shows another origin than the platform's.
    void sendMsgToWebPage(QString strMsg);

    CWebView *view() const;
    int currentPage() const;

    // The address the reload step loads for the current address: the part
    // before the old token item, then the token item with the given token and
    // "from=pc". Empty when the current address does not have the origin of
    // firstAddress (or firstAddress is empty): the page is then reloaded as
    // it is, so the token never goes to another site.
    static QString reloadAddress(const QString &current, const QString &firstAddress, const QString &token);

signals:
    void sigLocStToWebPage(QString strMsg);
    void sigLocRecWebPage(QString strMsg);

public slots:
    void slot_reloadBtnClicked();
    void slot_backPage();
    void slot_loadFinished(bool bOk);

private slots:
    void slot_refreshClicked();

private:
    // Sets the channel on the bridged page while it shows the platform's
    // origin and takes it off when it leaves.
    void updateChannel(const QUrl &url);

    Ui::WebPage *ui;
    bool m_bPlainReload = false;
    int m_nFirstLoad = 1;
    QString m_strLoadUrl;       // address of the last load by text
    QMovie *m_pMovie = nullptr; // child of the page
    QPointer<JsContext> m_pJsContext; // no Qt parent: deleted (later) by the page
    QWebChannel *m_pChannel = nullptr; // child of the page
    QPointer<QWebEnginePage> m_bridgePage;
    QString m_strRefreshKey;
};
