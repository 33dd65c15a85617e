#pragma once

// CBigBannerWnd: the banner layer over the main window: the main window
// dimmed, the first banner's picture in the middle, a close button on it.
// A press on the dimmed area goes nowhere. Closing (close button, a click on
// the picture, or the owner's slot_closeBtnClicked) hands the banner on with
// sig_bigBannerClose and deletes the layer; a click on the picture first asks
// for the banner's page (sig_OpenBannerWeb). GUI thread only.

#include "appcentrerecords.h"

#include <QPixmap>
#include <QVector>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace Ui {
class BigBannerWnd;
}

class CBigBannerWnd : public QWidget
{
    Q_OBJECT
public:
    CBigBannerWnd(QVector<BannerInfo> list, QWidget *parent);
    ~CBigBannerWnd() override;

    QPixmap picture() const { return m_pixmap; }
    QPushButton *bannerButton() const;
    QPushButton *closeButton() const { return m_pCloseBtn; }

public slots:
    void slot_closeBtnClicked();
    void slot_bannerLabelClicked();
    void slot_serviceRequestFinished(QNetworkReply *reply);

signals:
    void sig_bigBannerClose(QPixmap pixmap, QString strUrl, QString strLogoUrl);
    void sig_OpenBannerWeb(QString strUrl);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void CreateCloseBtn();
    BannerInfo first() const { return m_vecBanner.value(0); }

    Ui::BigBannerWnd *ui;
    QVector<BannerInfo> m_vecBanner;
    QNetworkAccessManager *m_pManager;
    QPixmap m_pixmap;
    QPushButton *m_pCloseBtn = nullptr;
    bool m_bClosing = false;
};
