#pragma once

// CWebView: the browser view of a WebPage. It never opens a second window: a
// link that asks for a new tab gets a new page in this same view, placed
// right after the page it came from, and back and forward walk a page's own
// history first and then the view's pages. All views share the launcher's
// web profile (WebProfile: nothing on disk, no Referer); the first view to
// open while no other web window is shown starts it without cached files or
// cookies. A download of one of the view's pages asks where it goes (OK or
// Cancel) before it starts. GUI thread only.

#include <QList>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineDownloadItem;

class CWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit CWebView(QWidget *parent = nullptr);
    ~CWebView() override;

    void goBack();
    void goForward();

    // The pages the view created, in back-and-forward order.
    QList<QWebEnginePage *> pages() const { return m_pages; }

public slots:
    void onDownloadRequested(QWebEngineDownloadItem *item);

protected:
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;

private:
    // Whether a view other than this one is in a shown window.
    bool otherViewShown() const;

    QList<QWebEnginePage *> m_pages; // children of the view
};
