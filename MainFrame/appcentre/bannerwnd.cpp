#include "bannerwnd.h"

#include <QHBoxLayout>
#include <QPushButton>

CBannerWnd::CBannerWnd(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bannerWnd"));
    setFixedSize(200, 60);
    auto *layout = new QHBoxLayout(this);
    m_pOpen = new QPushButton(QStringLiteral("活动"), this);
    auto *close = new QPushButton(QStringLiteral("×"), this);
    close->setFixedWidth(24);
    layout->addWidget(m_pOpen);
    layout->addWidget(close);
    connect(m_pOpen, &QPushButton::clicked, this, [this] { emit sig_bannerBtnClicked(m_strUrl); });
    connect(close, &QPushButton::clicked, this, &CBannerWnd::sig_closeBtnClicked);
}

void CBannerWnd::setBannerInfo(QPixmap pixmap, QString strUrl, QString strLogoUrl)
{
    Q_UNUSED(strLogoUrl)
    m_strUrl = strUrl;
    if (!pixmap.isNull())
        m_pOpen->setIcon(QIcon(pixmap));
}
