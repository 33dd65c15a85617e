#pragma once

// CBannerWnd: the small banner in the corner of the tile page (a plain
// stand-in of the application centre's). GUI thread only.

#include <QPixmap>
#include <QWidget>

class QPushButton;

class CBannerWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CBannerWnd(QWidget *parent);

    void setBannerInfo(QPixmap pixmap, QString strUrl, QString strLogoUrl);
    QString url() const { return m_strUrl; }

signals:
    void sig_bannerBtnClicked(QString strUrl);
    void sig_closeBtnClicked();

private:
    QPushButton *m_pOpen;
    QString m_strUrl;
};
