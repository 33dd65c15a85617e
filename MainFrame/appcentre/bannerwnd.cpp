/*
 * Fills a small card with a banner picture that is either handed in or downloaded, and turns
 * clicks into signals for the owner. setBannerInfo starts a download only for a null picture; each
 * reply reaches slot_serviceRequestFinished, which logs a failure, sends a new request for a
 * redirection, or has the data decoded. Both ways end in showPicture, which alone sets
 * m_bHasPicture.
 */
#include "bannerwnd.h"
#include "ui_bannerwnd.h"

#include "appcentreres.h"
#include "bannerpicrequest.h"
#include "globalparam.h"
#include "sizedpicturedecoder.h"
#include "shelllog.h"

#include <QGraphicsDropShadowEffect>
#include <QNetworkAccessManager>
#include <QNetworkReply>

CBannerWnd::CBannerWnd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BannerWnd)
    , m_pManager(new QNetworkAccessManager(this))
{
    AppCentre_InitResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    ui->cardWgt->setAttribute(Qt::WA_StyledBackground);
    ui->bannerBtn->setIconSize(ui->bannerBtn->size());
    auto *shadow = new QGraphicsDropShadowEffect(ui->cardWgt);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 0);
    ui->cardWgt->setGraphicsEffect(shadow);
    connect(ui->closeBtn, &QPushButton::clicked, this, &CBannerWnd::sig_closeBtnClicked);
    // m_strUrl is read at the click, so a later setBannerInfo changes the address reported without
    // a new connection.
    connect(ui->bannerBtn, &QPushButton::clicked, this, [this] { emit sig_bannerBtnClicked(m_strUrl); });
}

CBannerWnd::~CBannerWnd()
{
    delete ui;
}

QPushButton *CBannerWnd::bannerButton() const
{
    return ui->bannerBtn;
}

QPushButton *CBannerWnd::closeButton() const
{
    return ui->closeBtn;
}

void CBannerWnd::showPicture(const QPixmap &pixmap)
{
    // An icon is never drawn larger than its picture: fit the picture to the button.
    const QPixmap fitted = pixmap.scaled(ui->bannerBtn->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Rounding comes after scaling, so the radius of 8 holds at the shown size: a 400x100 picture
    // on a 200x100 button is first reduced to 200x50.
    ui->bannerBtn->setIcon(QIcon(CGlobalParam::getRoundPixmap(fitted, 8)));
    m_bHasPicture = true;
}

void CBannerWnd::setBannerInfo(QPixmap pixmap, QString strUrl, QString strLogoUrl)
{
    if (pixmap.isNull()) {
        // Dropping the connection first keeps it single when setBannerInfo runs again; a second
        // one would handle each reply twice.
        disconnect(m_pManager, &QNetworkAccessManager::finished, this, &CBannerWnd::slot_serviceRequestFinished);
        connect(m_pManager, &QNetworkAccessManager::finished, this, &CBannerWnd::slot_serviceRequestFinished);
        if (!strLogoUrl.isEmpty())
            BannerPicRequest::get(m_pManager, QUrl(strLogoUrl), QString(), 0, "CBannerWnd::setBannerInfo");
    } else {
        showPicture(pixmap);
    }
    m_strUrl = strUrl;
}

void CBannerWnd::slot_serviceRequestFinished(QNetworkReply *reply)
{
    const QString status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    if (reply->error() != QNetworkReply::NoError) {
        MF_LOG(5, "CBannerWnd::slot_serviceRequestFinished", "Get Banner Logo Err:%s,State:%s",
               qPrintable(reply->errorString()), qPrintable(status));
    } else if (status == QLatin1String("301") || status == QLatin1String("308") || status == QLatin1String("302")
               || status == QLatin1String("303") || status == QLatin1String("307")) {
        // The count grows by one per redirection, 0 for the first request and 1 for the next, so
        // that BannerPicRequest can hold its limit.
        const QUrl next = BannerPicRequest::redirectTarget(reply, "CBannerWnd::slot_serviceRequestFinished");
        if (!next.isEmpty())
            BannerPicRequest::get(m_pManager, next, QString(), BannerPicRequest::hopsOf(reply) + 1,
                                  "CBannerWnd::slot_serviceRequestFinished");
    } else {
        // Decoded off this thread at the button's size.
        const QSize size = ui->bannerBtn->size() * ui->bannerBtn->devicePixelRatioF();
        // A picture that can't be decoded comes back null and leaves the card and m_bHasPicture as
        // they were.
        CSizedPictureDecoder::decode(reply->readAll(), size, CSizedPictureDecoder::Fit, this,
                                     [this](const QImage &picture) {
                                         if (!picture.isNull())
                                             showPicture(QPixmap::fromImage(picture));
                                     });
    }
    reply->close();
    // The manager is still emitting finished for this reply, so the event loop deletes it later.
    reply->deleteLater();
}
