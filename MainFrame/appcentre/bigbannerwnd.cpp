#include "bigbannerwnd.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

CBigBannerWnd::CBigBannerWnd(QVector<BannerInfo> banners, QWidget *parent)
    : QWidget(parent)
    , m_banners(banners)
{
    setObjectName(QStringLiteral("bigBannerWnd"));
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    const BannerInfo first = m_banners.value(0);
    auto *title = new QLabel(first.bannerName, this);
    title->setStyleSheet(QStringLiteral("font:24px \"Microsoft YaHei\";color:#ffffff;"));
    auto *brief = new QLabel(first.bannerBrief, this);
    brief->setStyleSheet(QStringLiteral("color:#ffffff;"));
    auto *open = new QPushButton(QStringLiteral("查看详情"), this);
    open->setObjectName(QStringLiteral("bannerOpenBtn"));
    // In the top-right corner, where such a layer keeps its close button.
    m_pClose = new QPushButton(QStringLiteral("关闭"), this);
    m_pClose->setObjectName(QStringLiteral("bannerCloseBtn"));
    m_pClose->setFixedSize(60, 30);
    for (QWidget *w : {static_cast<QWidget *>(title), static_cast<QWidget *>(brief), static_cast<QWidget *>(open)})
        layout->addWidget(w, 0, Qt::AlignHCenter);
    QPushButton *close = m_pClose;
    connect(open, &QPushButton::clicked, this, [this, first] { emit sig_OpenBannerWeb(first.redirectUrl); });
    connect(close, &QPushButton::clicked, this, &CBigBannerWnd::slot_closeBtnClicked);
}

void CBigBannerWnd::slot_closeBtnClicked()
{
    const BannerInfo first = m_banners.value(0);
    close();
    emit sig_bigBannerClose(QPixmap(), first.redirectUrl, first.logoUrl);
    deleteLater();
}

void CBigBannerWnd::resizeEvent(QResizeEvent *)
{
    m_pClose->move(width() - m_pClose->width() - 20, 20);
}

void CBigBannerWnd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 150));
}
