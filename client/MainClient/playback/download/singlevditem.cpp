/*
 * Shows one recording as a row with a check box, a start time, a length and a cover. initInf fills
 * in the texts and starts the cover request, whose finished signal leads to slot_replyPicFinished;
 * that slot follows further replies until the picture arrives, then shows it and announces it with
 * sigGetBkImg. Selection is separate from this: a user's click emits sigSel, while setSel changes
 * the box silently.
 */
#include "singlevditem.h"
#include "ui_singlevditem.h"

#include "ccovernetwork.h"
#include "recalllog.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QStyle>
#include <QUrl>

namespace {

const int kCoverWidth = 128;

// The rules match by class name and object name, so the sheet can be set once on a parent of many
// rows. Renaming the class, chkBut or vdBkImgLbl would make them stop matching.
const char kSharedStyle[] =
    "SingleVdItem QCheckBox#chkBut{font:12px \"Microsoft YaHei\";color:#666666;}"
    "SingleVdItem QCheckBox#chkBut:hover{color:#6186ff;}"
    "SingleVdItem QCheckBox#chkBut:disabled{color:#151515;}"
    "SingleVdItem QCheckBox#chkBut::indicator{width:16px;height:16px;}"
    "SingleVdItem QCheckBox#chkBut::indicator:unchecked{image:url(:/Skin/CldDown/checkbox_nor.png);}"
    "SingleVdItem QCheckBox#chkBut::indicator:unchecked:hover{image:url(:/Skin/CldDown/checkbox_hover.png);}"
    "SingleVdItem QCheckBox#chkBut::indicator:checked{image:url(:/Skin/CldDown/checkbox_sel.png);}"
    "SingleVdItem QCheckBox#chkBut::indicator:checked:disabled{image:url(:/Skin/CldDown/checkbox_sel_dis.png);}"
    "SingleVdItem QLabel#vdBkImgLbl[cover=\"false\"]{image:url(:/Skin/main/home_img_logo_default.png);}";

} // namespace

SingleVdItem::SingleVdItem(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::SingleVdItem)
    , m_strReqKind(QStringLiteral("GetPicContent"))
{
    ui->setupUi(this);
    connect(ui->chkBut, &QCheckBox::clicked, this, &SingleVdItem::slot_ckButClked);
    ui->stackedWidget->setCurrentWidget(ui->orgPage);
    // The shared sheet's [cover="false"] rule matches this property and gives the label its
    // default picture until a cover comes.
    ui->vdBkImgLbl->setProperty("cover", false);
}

SingleVdItem::~SingleVdItem()
{
    delete ui;
}

// "pic?id=5" with code "a&b" becomes "pic?id=5&x=128&decodekey=a%26b", and "pic" alone gets
// "?x=128" first. Without the encoding, the code's own '&' would start a new parameter.
QString SingleVdItem::coverAddress(const QString& coverPic, const QString& strVerifyCode)
{
    // The address gets the width and the code appended; an address without a
    // query of its own gets one.
    const QChar first = coverPic.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return coverPic + first + QStringLiteral("x=%1").arg(kCoverWidth)
        + QStringLiteral("&decodekey=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(strVerifyCode)));
}

QString SingleVdItem::sharedStyleSheet()
{
    return QString::fromUtf8(kSharedStyle);
}

void SingleVdItem::initInf(TCamVidInf tCamInf, QString strVerifyCode)
{
    m_tVdInf = tCamInf;
    // A recording without a cover address makes no request and keeps the default picture.
    if (!m_tVdInf.coverPic.isEmpty()) {
        const QUrl url(coverAddress(m_tVdInf.coverPic, strVerifyCode), QUrl::TolerantMode);
        // The address carries the code: https only (plain http to 127.0.0.1).
        if (CCoverNetwork::isAllowed(url)) {
            QNetworkReply* reply = CCoverNetwork::instance()->get(url, m_strReqKind, this);
            // With this as the context object, the connection ends with the row, so a late reply
            // does not call into a deleted one.
            connect(reply, &QNetworkReply::finished, this, [this, reply] { slot_replyPicFinished(reply); });
        } else {
            // The address itself is left out of the log because it contains the code.
            RECALL_LOG(4, "SingleVdItem::initInf", "cover address refused");
        }
    }
    ui->vdTmLbl->setText(QDateTime::fromMSecsSinceEpoch(m_tVdInf.startTime).toString(QStringLiteral("hh:mm:ss")));
    // Whole seconds, rounded down: from 10000 to 25999 ms is 15999 ms and shows as 15 followed by
    // the quote mark.
    ui->ctnTmLbl->setText(QString::number((m_tVdInf.endTime - m_tVdInf.startTime) / 1000) + QLatin1Char('"'));
}

// setChecked does not emit clicked, so sigSel stays quiet and the caller learns the recording
// through out, whether it was selected or cleared.
void SingleVdItem::setSel(bool bSel, TCamVidInf& out)
{
    ui->chkBut->setChecked(bSel);
    out = m_tVdInf;
}

bool SingleVdItem::isSel() const
{
    return ui->chkBut->isChecked();
}

void SingleVdItem::slot_ckButClked()
{
    // clicked comes after the box has changed, so this reports the new state: 1 for selected, 0
    // for cleared.
    emit sigSel(m_tVdInf, ui->chkBut->isChecked() ? 1 : 0);
}

void SingleVdItem::slot_replyPicFinished(QNetworkReply* pReply)
{
    // Decoded at the label's size off the GUI thread.
    const QSize size = ui->vdBkImgLbl->size() * ui->vdBkImgLbl->devicePixelRatioF();
    QNetworkReply* next = takeCoverReply(pReply, m_strReqKind, "SingleVdItem::slot_replyPicFinished", size, this,
                                         [this](const QPixmap& pixmap) {
                                             ui->vdBkImgLbl->setStyleSheet(
                                                 QStringLiteral("border:none;background:#f5f7ff;"));
                                             // Kept in the member first because the signal below
                                             // passes its address. The pixmap still belongs to the
                                             // row: the pointer ends with the row, and a later
                                             // cover changes what it points to.
                                             m_pxmCover = pixmap;
                                             ui->vdBkImgLbl->setPixmap(m_pxmCover);
                                             // Puts tmWgt on top of its siblings, so that they do
                                             // not cover it.
                                             ui->tmWgt->raise();
                                             emit sigGetBkImg(m_tVdInf.key(), &m_pxmCover);
                                         });
    // A reply handed back means the picture is still to come from it, so it goes through this same
    // slot; null ends the chain.
    if (next)
        connect(next, &QNetworkReply::finished, this, [this, next] { slot_replyPicFinished(next); });
}
