/*
 * Gives one browser view an ordered list of pages that act as tabs without a tab bar. A new tab
 * goes in after the current page, and back and forward use that page's own history before stepping
 * to its neighbour in the list. All views share one profile, so clearing data and answering
 * downloads first check which view is concerned.
 */
#include "webview.h"

#include "shelllog.h"
#include "webprofile.h"

#include <QDir>
#include <QMessageBox>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadItem>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

namespace {

QList<CWebView *> &liveViews()
{
    static QList<CWebView *> views;
    return views;
}

} // namespace

CWebView::CWebView(QWidget *parent)
    : QWebEngineView(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    QWebEngineProfile *profile = WebProfile::profile();
    auto *first = new QWebEnginePage(profile, this);
    setPage(first);
    connect(profile, &QWebEngineProfile::downloadRequested, this, &CWebView::onDownloadRequested);
    // Clearing the shared profile would sign every open web page out, so a
    // new view starts clean only when it is the only one on screen.
    if (!otherViewShown()) {
        profile->clearHttpCache();
        profile->cookieStore()->deleteAllCookies();
    }
    m_pages << first;
    liveViews() << this;
}

CWebView::~CWebView()
{
    liveViews().removeAll(this);
}

bool CWebView::otherViewShown() const
{
    for (const CWebView *view : liveViews()) {
        // The top-level window's visibility counts, so a view in a hidden window does not prevent
        // the clearing.
        if (view != this && view->window()->isVisible())
            return true;
    }
    return false;
}

void CWebView::goBack()
{
    QWebEnginePage *current = page();
    if (current->history()->canGoBack()) {
        current->history()->back();
        return;
    }
    // With pages A and B, back on B with no history left shows A; on A it does nothing.
    const int index = m_pages.indexOf(current);
    if (index > 0)
        setPage(m_pages.at(index - 1));
}

void CWebView::goForward()
{
    QWebEnginePage *current = page();
    if (current->history()->canGoForward()) {
        current->history()->forward();
        return;
    }
    const int index = m_pages.indexOf(current);
    // A page not in the list gives -1, and without the first test -1 + 1 would select the first
    // page.
    if (index >= 0 && index + 1 < m_pages.size())
        setPage(m_pages.at(index + 1));
}

QWebEngineView *CWebView::createWindow(QWebEnginePage::WebWindowType type)
{
    if (type == QWebEnginePage::WebBrowserTab) {
        QWebEnginePage *current = page();
        auto *tab = new QWebEnginePage(current->profile(), this);
        // Placing the tab right after its opener makes back return there: opening B from A in the
        // list A, C gives A, B, C.
        m_pages.insert(m_pages.indexOf(current) + 1, tab);
        setPage(tab);
    }
    // Other window types get no page of their own; the request is given this view and its current
    // page.
    return this;
}

void CWebView::onDownloadRequested(QWebEngineDownloadItem *item)
{
    // Every view hears the shared profile: answer only for a page of this one.
    if (!item || item->state() != QWebEngineDownloadItem::DownloadRequested || !m_pages.contains(item->page()))
        return;
    const QString path =
        QDir::toNativeSeparators(QDir(item->downloadDirectory()).filePath(item->downloadFileName()));
    QMessageBox box(QMessageBox::Information, QStringLiteral("下载路径"), path,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("downloadBox"));
    box.setTextFormat(Qt::PlainText); // the file's name is the page's word
    // The box runs its own event loop, in which the download's state can change, so it is tested
    // again before accepting.
    if (box.exec() != QMessageBox::Ok || item->state() != QWebEngineDownloadItem::DownloadRequested) {
        MF_LOG(3, "CWebView::onDownloadRequested", "download cancelled");
        item->cancel();
        return;
    }
    MF_LOG(3, "CWebView::onDownloadRequested", "download accepted");
    item->accept();
}
