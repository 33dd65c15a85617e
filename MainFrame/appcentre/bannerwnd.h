#pragma once

// CBannerWnd: the small banner card in the corner of the workbench, shown
// after the big banner closed. A click on the picture asks for the banner's
// page (and the card stays); the close button asks the owner to delete it.
// GUI thread only.

#include <QPixmap>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace Ui {
class BannerWnd;
}

class CBannerWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CBannerWnd(QWidget *parent);
    ~CBannerWnd() override;

    // Shows the picture, or fetches strLogoUrl when it is null; a click on
    // the picture then reports strUrl.
    void setBannerInfo(QPixmap pixmap, QString strUrl, QString strLogoUrl);
    QString url() const { return m_strUrl; }
    bool hasPicture() const { return m_bHasPicture; }
    QPushButton *bannerButton() const;
    QPushButton *closeButton() const;

public slots:
    void slot_serviceRequestFinished(QNetworkReply *reply);

signals:
    void sig_bannerBtnClicked(QString strUrl);
    void sig_closeBtnClicked();

private:
    void showPicture(const QPixmap &pixmap);

    Ui::BannerWnd *ui;
    QNetworkAccessManager *m_pManager;
    QString m_strUrl;
    bool m_bHasPicture = false;
};
