/*
 * Shows the first banner of a list as a layer and hands it on at most once when the layer closes.
 * The constructor requests the picture; slot_serviceRequestFinished follows redirections and puts
 * the decoded picture into m_pixmap and on the button. The close button and a click on the picture
 * both end in slot_closeBtnClicked, where m_bClosing blocks repeats.
 */
#include "bigbannerwnd.h"
#include "ui_bigbannerwnd.h"

#include "appcentreres.h"
#include "bannerpicrequest.h"
#include "sizedpicturedecoder.h"
#include "shelllog.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QStyleOption>

namespace {
// Travels with the request and is copied to each redirected one; a reply without it is not
// decoded.
const char kKind[] = "GetLogo";
}

CBigBannerWnd::CBigBannerWnd(QVector<BannerInfo> list, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BigBannerWnd)
    , m_vecBanner(list)
    , m_pManager(new QNetworkAccessManager(this))
{
    AppCentre_InitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint | windowFlags());
    // close() also deletes the layer, so an owner must not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    connect(ui->bannerBtn, &QPushButton::clicked, this, &CBigBannerWnd::slot_bannerLabelClicked);
    connect(m_pManager, &QNetworkAccessManager::finished, this, &CBigBannerWnd::slot_serviceRequestFinished);
    // first() gives a default BannerInfo for an empty list, so this does not read out of range.
    if (!first().logoUrl.isEmpty())
        BannerPicRequest::get(m_pManager, QUrl(first().logoUrl), QString::fromLatin1(kKind), 0,
                              "CBigBannerWnd::CBigBannerWnd");
    CreateCloseBtn();
}

CBigBannerWnd::~CBigBannerWnd()
{
    delete ui;
}

QPushButton *CBigBannerWnd::bannerButton() const
{
    return ui->bannerBtn;
}

void CBigBannerWnd::CreateCloseBtn()
{
    // As a child of the picture button it lies on top of it and takes its own clicks, which
    // therefore don't ask for the banner's page.
    m_pCloseBtn = new QPushButton(ui->bannerBtn);
    m_pCloseBtn->setObjectName(QStringLiteral("closeBtn"));
    m_pCloseBtn->setFixedSize(32, 32);
    m_pCloseBtn->setIcon(QIcon(QStringLiteral(":/Skin/Svg/icon_close_hover.svg")));
    m_pCloseBtn->setIconSize(QSize(16, 16));
    m_pCloseBtn->setCursor(Qt::PointingHandCursor);
    m_pCloseBtn->setFocusPolicy(Qt::NoFocus);
    m_pCloseBtn->setStyleSheet(
        QStringLiteral("border:none;border-bottom-left-radius:8px;background-color: rgba(0, 0, 0, 128);"));
    // Right-aligned once, here: on a button 600 wide it starts at 568. A later change of width
    // would not move it.
    m_pCloseBtn->move(ui->bannerBtn->width() - 32, 0);
    connect(m_pCloseBtn, &QPushButton::clicked, this, &CBigBannerWnd::slot_closeBtnClicked);
}

void CBigBannerWnd::slot_closeBtnClicked()
{
    if (m_bClosing)
        return;
    // Set before the signal, so neither a receiver that calls back into this slot nor a second
    // click hands the banner on twice.
    m_bClosing = true;
    // m_pixmap is null while the picture hasn't arrived; the logo address goes along, and
    // CBannerWnd::setBannerInfo fetches from it in that case.
    emit sig_bigBannerClose(m_pixmap, first().redirectUrl, first().logoUrl);
    close();
}

void CBigBannerWnd::slot_bannerLabelClicked()
{
    if (m_bClosing)
        return;
    emit sig_OpenBannerWeb(first().redirectUrl);
    slot_closeBtnClicked();
}

void CBigBannerWnd::slot_serviceRequestFinished(QNetworkReply *reply)
{
    const QString status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    if (reply->error() != QNetworkReply::NoError) {
        MF_LOG(5, "CBigBannerWnd::slot_serviceRequestFinished", "Get Banner Logo Err:%s,State:%s",
               qPrintable(reply->errorString()), qPrintable(status));
    } else if (status == QLatin1String("301") || status == QLatin1String("308") || status == QLatin1String("302")
               || status == QLatin1String("303") || status == QLatin1String("307")) {
        const QUrl next = BannerPicRequest::redirectTarget(reply, "CBigBannerWnd::slot_serviceRequestFinished");
        if (!next.isEmpty())
            BannerPicRequest::get(m_pManager, next, BannerPicRequest::kindOf(reply),
                                  BannerPicRequest::hopsOf(reply) + 1, "CBigBannerWnd::slot_serviceRequestFinished");
    } else if (BannerPicRequest::kindOf(reply) == QLatin1String(kKind)) {
        // An icon is never drawn larger than its picture: the picture is
        // decoded fitted to the button, off this thread, and kept so.
        const QSize size = ui->bannerBtn->size() * ui->bannerBtn->devicePixelRatioF();
        CSizedPictureDecoder::decode(reply->readAll(), size, CSizedPictureDecoder::Fit, this,
                                     [this](const QImage &picture) {
                                         // A closed banner handed on what it had.
                                         if (picture.isNull() || m_bClosing)
                                             return;
                                         m_pixmap = QPixmap::fromImage(picture);
                                         ui->bannerBtn->setIcon(QIcon(m_pixmap));
                                         ui->bannerBtn->setIconSize(ui->bannerBtn->size());
                                     });
    }
    reply->close();
    reply->deleteLater();
}

void CBigBannerWnd::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A QWidget subclass that overrides paintEvent has to draw its style sheet background itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CBigBannerWnd::mousePressEvent(QMouseEvent *event)
{
    // An ignored press would go on to the parent widget under the layer.
    event->accept();
}
