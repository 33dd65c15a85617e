/*
 * Switches a widget stack between a loading page, the browser view and an error page, and keeps
 * the script channel in step with the address being shown. Both loadUrl overloads and the reload
 * step settle the channel for the target address before they load it; urlChanged repeats the check
 * when the bridged page navigates by itself. A reload takes two steps: the button only requests a
 * token, and slot_reloadBtnClicked, called from outside this class, then loads the rebuilt
 * address.
 */
#include "webpage.h"
#include "ui_webpage.h"

#include "globalparam.h"
#include "httpclient.h"
#include "jscontext.h"
#include "shelllog.h"
#include "webview.h"

#include <QMovie>
#include <QWebChannel>
#include <QWebEnginePage>

#include <string>

namespace {

// The address for a log line, with its token items masked.
std::string logged(const QString &address)
{
    return xlogr::maskSecrets(address.toStdString());
}

} // namespace

WebPage::WebPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::WebPage)
{
    ui->setupUi(this);
    m_pMovie = new QMovie(QStringLiteral(":/Skin/MainFrame/icon_loading.gif"), QByteArray(), this);
    ui->loadLbl->setMovie(m_pMovie);
    m_pMovie->start();
    ui->stckWgt->setCurrentWidget(ui->loadingPage);
    connect(ui->preBtn, &QPushButton::clicked, this, &WebPage::slot_backPage);
    connect(ui->nextBtn, &QPushButton::clicked, ui->webEngineView, &CWebView::goForward);
    connect(ui->reloadBtn, &QPushButton::clicked, this, &WebPage::slot_refreshClicked);
    connect(ui->webEngineView, &QWebEngineView::loadFinished, this, &WebPage::slot_loadFinished);
}

// The bridge is deleted later, from the event loop, so its signals are cut first and nothing is
// relayed through a page being destroyed. Without initWebChannel the pointer is null and there is
// nothing to release.
WebPage::~WebPage()
{
    if (m_pJsContext) {
        disconnect(m_pJsContext, &JsContext::sigLocStToWebPage, this, &WebPage::sigLocStToWebPage);
        disconnect(m_pJsContext, &JsContext::sigLocRecWebPage, this, &WebPage::sigLocRecWebPage);
        m_pJsContext->deleteLater();
    }
    delete ui;
}

CWebView *WebPage::view() const
{
    return ui->webEngineView;
}

int WebPage::currentPage() const
{
    // This is the stack's own index, set by the page order in the form, whereas showPage picks by
    // widget; the two numberings agree only while the form keeps that order.
    return ui->stckWgt->currentIndex();
}

void WebPage::loadUrl(QString strUrl, bool bPlainReload)
{
    m_bPlainReload = bPlainReload;
    m_strLoadUrl = strUrl;
    const QUrl url(strUrl, QUrl::TolerantMode);
    // The view can switch to another page for a new tab. The channel belongs to the bridged page
    // alone, so an address loaded into another page must not change it.
    if (m_bridgePage && m_bridgePage == ui->webEngineView->page())
        updateChannel(url);
    ui->webEngineView->load(url);
}

// If only this overload was used, the kept text is empty, reloadAddress returns an empty string
// and the reload step falls back to a plain reload.
void WebPage::loadUrl(QUrl url, bool bPlainReload)
{
    m_bPlainReload = bPlainReload;
    if (m_bridgePage && m_bridgePage == ui->webEngineView->page())
        updateChannel(url);
    ui->webEngineView->load(url);
}

void WebPage::setRefreshKey(QString strWebRefreshKey)
{
    m_strRefreshKey = strWebRefreshKey;
}

void WebPage::showPage(int nPage)
{
    switch (nPage) {
    case 0:
        ui->stckWgt->setCurrentWidget(ui->webEngineView);
        break;
    case 1:
        ui->stckWgt->setCurrentWidget(ui->loadingPage);
        break;
    case 2:
        ui->stckWgt->setCurrentWidget(ui->errPage);
        break;
    default:
        break;
    }
}

void WebPage::initWebChannel()
{
    // Later calls change nothing: the bridge stays with the page that was current at the first
    // call, even if the view has moved to another one.
    if (m_pJsContext)
        return;
    m_pJsContext = new JsContext;
    m_pChannel = new QWebChannel(this);
    m_pChannel->registerObject(QStringLiteral("context"), m_pJsContext);
    m_bridgePage = ui->webEngineView->page();
    m_pJsContext->setPage(m_bridgePage);
    connect(m_bridgePage, &QWebEnginePage::urlChanged, this, &WebPage::updateChannel);
    connect(m_pJsContext, &JsContext::sigLocStToWebPage, this, &WebPage::sigLocStToWebPage);
    connect(m_pJsContext, &JsContext::sigLocRecWebPage, this, &WebPage::sigLocRecWebPage);
    // The page may already have an address, for which urlChanged will not fire again, so the
    // channel is settled once by hand.
    updateChannel(m_bridgePage->url());
}

void WebPage::updateChannel(const QUrl &url)
{
    if (!m_bridgePage || !m_pChannel)
        return;
    if (JsContext::isPlatformOrigin(url)) {
        if (m_bridgePage->webChannel() != m_pChannel)
            m_bridgePage->setWebChannel(m_pChannel);
    } else if (m_bridgePage->webChannel()) {
        MF_LOG(3, "WebPage::updateChannel", "script bridge off: the page left the platform");
        m_bridgePage->setWebChannel(nullptr);
    }
}

void WebPage::sendMsgToWebPage(QString strMsg)
{
    if (!m_pJsContext)
        return;
    // The origin is checked on the page now in the view, which is also the one that gets the
    // message; it need not be the bridged page.
    QWebEnginePage *page = ui->webEngineView->page();
    if (!JsContext::isPlatformOrigin(page->url())) {
        MF_LOG(4, "WebPage::sendMsgToWebPage", "message not sent: the page is not the platform's");
        return;
    }
    JsContext::sendMsgToWebPage(page, strMsg);
}

void WebPage::slot_refreshClicked()
{
    MF_LOG(3, "WebPage::slot_refreshClicked", "ui.reloadBtn clicked HttpRefreshToken");
    CHttpClient::getInstance()->HttpRefreshToken(m_strRefreshKey);
}

QString WebPage::reloadAddress(const QString &current, const QString &firstAddress, const QString &token)
{
    if (firstAddress.isEmpty()
        || !JsContext::sameOrigin(QUrl(current, QUrl::TolerantMode), QUrl(firstAddress, QUrl::TolerantMode)))
        return QString();
    QString s = current;
    const QString queryToken = QStringLiteral("?token=");
    const QString itemToken = QStringLiteral("&token=");
    // Everything from the last token item on is replaced, so items after it are lost. With token
    // T, "/a?token=old&x=1" becomes "/a?token=T&from=pc", "/a" becomes "/a?token=T&from=pc", and
    // "/a?id=5" becomes "/a?id=5&token=T&from=pc".
    if (s.contains(queryToken)) {
        s = s.left(s.lastIndexOf(queryToken)) + queryToken;
    } else if (!s.contains(QLatin1Char('?'))) {
        s += queryToken;
    } else if (s.contains(itemToken)) {
        s = s.left(s.lastIndexOf(itemToken)) + itemToken;
    } else {
        s += itemToken;
    }
    // Encoding keeps a token's reserved characters from splitting the query: "a&b" is written as
    // "a%26b".
    return s + QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("&from=pc");
}

void WebPage::slot_reloadBtnClicked()
{
    MF_LOG(3, "WebPage::slot_reloadBtnClicked", "slot_reloadBtnClicked");
    if (m_bPlainReload) {
        ui->webEngineView->reload();
        return;
    }
    const QString current = ui->webEngineView->url().toString();
    const QString address = reloadAddress(current, m_strLoadUrl, CGlobalParam::g_TokenInfo.strToken);
    if (address.isEmpty()) {
        MF_LOG(4, "WebPage::slot_reloadBtnClicked", "%s is not of the first page's site: reloaded as it is",
               logged(current).c_str());
        ui->webEngineView->reload();
        return;
    }
    MF_LOG(3, "WebPage::slot_reloadBtnClicked", "reload %s", logged(address).c_str());
    const QUrl url(address, QUrl::TolerantMode);
    if (m_bridgePage && m_bridgePage == ui->webEngineView->page())
        updateChannel(url);
    ui->webEngineView->load(url);
}

void WebPage::slot_backPage()
{
    const QString s = ui->webEngineView->url().toString();
    const int at = s.lastIndexOf(QLatin1String("?token="));
    const QString base = at > 0 ? s.left(at) : QString();
    // When the current address carries "?token=" and is part of the last address loaded by text,
    // back loads it again instead of leaving it. After a token refresh the address no longer
    // matches that text, and back follows the history.
    if (base.isEmpty() || !m_strLoadUrl.contains(s)) {
        ui->webEngineView->goBack();
        return;
    }
    ui->webEngineView->load(QUrl(s, QUrl::TolerantMode));
}

void WebPage::slot_loadFinished(bool bOk)
{
    Q_UNUSED(bOk)
    if (m_nFirstLoad != 1)
        return;
    m_nFirstLoad = 0;
    m_pMovie->stop();
    ui->stckWgt->setCurrentWidget(ui->webEngineView);
}
