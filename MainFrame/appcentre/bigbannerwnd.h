#pragma once

// CBigBannerWnd: the banner layer over the main window (a plain stand-in of
// the application centre's): the first banner's name and brief, a button
// that opens its page and a close button. Closing passes the banner on.
// GUI thread only.

#include "appcentrerecords.h"

#include <QPixmap>
#include <QVector>
#include <QWidget>

class QPushButton;

class CBigBannerWnd : public QWidget
{
    Q_OBJECT
public:
    CBigBannerWnd(QVector<BannerInfo> banners, QWidget *parent);

public slots:
    void slot_closeBtnClicked();

signals:
    void sig_OpenBannerWeb(QString strUrl);
    void sig_bigBannerClose(QPixmap pixmap, QString strUrl, QString strLogoUrl);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *m_pClose;
    QVector<BannerInfo> m_banners;
};
