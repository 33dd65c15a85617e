#include "webwnd.h"

#include "httpclient.h"
#include "jscontext.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

WebWnd::WebWnd(QWidget *parent)
    : QDialog(parent)
    , m_pMinBtn(new QPushButton(this))
    , m_pMaxBtn(new QCheckBox(this))
    , m_pCloseBtn(new QPushButton(this))
    , m_pPageLabel(new QLabel(this))
{
    setWindowTitle(QStringLiteral("QvTavloClient"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::Dialog);
    setWindowIcon(QIcon(QStringLiteral(":/MainFrame.ico")));
    setStyleSheet(QStringLiteral("WebWnd{background:#ffffff;}"));
    m_pMinBtn->setObjectName(QStringLiteral("minbtn"));
    m_pMaxBtn->setObjectName(QStringLiteral("maxbtn"));
    m_pCloseBtn->setObjectName(QStringLiteral("closebtn"));
    m_pMinBtn->setText(QStringLiteral("_"));
    m_pCloseBtn->setText(QStringLiteral("×"));
    for (QWidget *control : {static_cast<QWidget *>(m_pMinBtn), static_cast<QWidget *>(m_pMaxBtn),
                             static_cast<QWidget *>(m_pCloseBtn)}) {
        control->setFixedSize(16, 16);
        control->setFocusPolicy(Qt::NoFocus);
        control->setCursor(Qt::PointingHandCursor);
    }
    m_pPageLabel->setObjectName(QStringLiteral("webWgt"));
    m_pPageLabel->setAlignment(Qt::AlignCenter);
    m_pPageLabel->setWordWrap(true);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("topWgt"));
    top->setMinimumHeight(32);
    top->setStyleSheet(QStringLiteral("#topWgt{background:#f6f6f6;}"));
    auto *bar = new QHBoxLayout(top);
    bar->setContentsMargins(20, 0, 14, 0);
    bar->setSpacing(20);
    bar->addStretch();
    bar->addWidget(m_pMinBtn);
    bar->addWidget(m_pMaxBtn);
    bar->addWidget(m_pCloseBtn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(m_pPageLabel, 1);

    resize(m_normalSize);
    connect(m_pMinBtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_pMaxBtn, &QCheckBox::clicked, this, &WebWnd::slot_maxBtnClicked);
    connect(m_pCloseBtn, &QPushButton::clicked, this, &WebWnd::slot_clsBtnClicked);
}

WebWnd::~WebWnd() = default;

void WebWnd::initWebChannel()
{
    if (m_pContext)
        return;
    m_pContext = new JsContext(this);
    m_pContext->setObjectName(QStringLiteral("context"));
    connect(m_pContext, &JsContext::sigLocRecWebPage, this, &WebWnd::slot_revWebPageMsg);
}

void WebWnd::loadUrl(QString strKey, QString strUrl, bool bPlainReload)
{
    m_strKey = strKey;
    m_strLoadedUrl = strUrl;
    m_bPlainReload = bPlainReload;
    if (strKey == QLatin1String("regWeb") && strUrl.contains(QLatin1String("index.html")))
        showAddress(QUrl(QStringLiteral("file:///") + strUrl));
    else
        showAddress(QUrl(strUrl));
}

void WebWnd::showAddress(const QUrl &url)
{
    m_pageUrl = url;
    m_pPageLabel->setText(url.toDisplayString(QUrl::RemoveQuery));
}

void WebWnd::showMaxWnd()
{
    m_pMaxBtn->setChecked(true);
    slot_maxBtnClicked();
}

void WebWnd::sendMsgToWebPage(QString msg)
{
    if (!m_pContext || m_pageUrl.isEmpty())
        return;
    m_runScripts << QStringLiteral("recvMessage('%1');").arg(msg);
}

void WebWnd::showPageOrReload(int kind)
{
    if (kind == 1) {
        m_pPageLabel->setText(QStringLiteral("正在努力加载中，请稍后"));
        return;
    }
    if (kind != 0) {
        m_pPageLabel->setText(QStringLiteral("刷新失败，请重试"));
        return;
    }
    if (m_bPlainReload || m_strLoadedUrl.isEmpty()) {
        showAddress(m_pageUrl);
        return;
    }
    const QString token = CHttpClient::getInstance()->GetToken();
    const QString joiner = m_strLoadedUrl.contains(QLatin1Char('?')) ? QStringLiteral("&token=") : QStringLiteral("?token=");
    showAddress(QUrl(m_strLoadedUrl + joiner + token + QStringLiteral("&from=pc")));
}

void WebWnd::slot_maxBtnClicked()
{
    if (m_pMaxBtn->isChecked()) {
        m_normalGeometry = geometry();
        QScreen *screen = QGuiApplication::screenAt(geometry().center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        if (area.height() > m_normalSize.height() && area.width() > m_normalSize.width())
            setGeometry(area);
        return;
    }
    if (size() == m_normalSize)
        return;
    showNormal();
    move(m_normalGeometry.topLeft());
    resize(m_normalSize);
}

void WebWnd::slot_clsBtnClicked()
{
    hide();
    emit sig_clsClk(m_strKey);
}

void WebWnd::slot_revWebPageMsg(QString strMsg)
{
    emit sigRecvWebPageMsg(strMsg);
}
