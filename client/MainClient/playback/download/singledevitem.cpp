/*
 * Shows one camera as a selectable row, or a disabled placeholder, on two pages of a stacked
 * widget. initInf picks the page, and the page shown is the row's only record of which kind it is,
 * so the other methods ask the stack before they act. Covers are decoded asynchronously by
 * showCover, and the camera id held in the row decides whether a finished picture still belongs
 * there. A click leads to sigSel with the camera and date last given to initInf.
 */
#include "singledevitem.h"
#include "ui_singledevitem.h"

#include "plaintooltip.h"
#include "recalllog.h"
#include "sizedpicturedecoder.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

namespace {

const int kRowNameWidth = 284;
const int kWideNameWidth = 772;

} // namespace

SingleDevItem::SingleDevItem(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::SingleDevItem)
{
    ui->setupUi(this);
    // Connected to clicked and not toggled, so checking or unchecking the button from code emits
    // no sigSel.
    connect(ui->radBut, &QRadioButton::clicked, this, &SingleDevItem::slot_radButClked);
    ui->stackedWidget->setCurrentWidget(ui->orgPage);
}

SingleDevItem::~SingleDevItem()
{
    delete ui;
}

void SingleDevItem::initInf(CAMERA_INFORMATION tCamInf, QString strDate, int nState)
{
    // Stored before anything else, because showCover takes the camera id from this member and late
    // pictures are compared with it.
    m_tCamInf = tCamInf;
    m_strDate = strDate;
    // A placeholder returns early: radBut and the name label keep what an earlier camera left in
    // them, hidden on the other page.
    if (nState == 2) {
        ui->stackedWidget->setCurrentWidget(ui->emptyPage);
        ui->radBut2->setEnabled(false);
        return;
    }
    ui->stackedWidget->setCurrentWidget(ui->orgPage);
    ui->radBut->setEnabled(true);
    if (nState == 1)
        ui->radBut->setChecked(true);
    else if (nState == 0)
        uncheck();

    const QString name = QString::fromLocal8Bit(tCamInf.channelName.c_str());
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(12);
    const QFontMetrics metrics(font);
    double scale = 1.0;
    // A row without a native window of its own keeps scale 1. internalWinId is asked because winId
    // would create such a window as a side effect.
    if (QWindow* window = windowHandle(); window && internalWinId() && window->screen()) {
        scale = window->screen()->logicalDotsPerInch() / 96.0;
        RECALL_LOG(3, "SingleDevItem::initInf", "dpi:%s", QByteArray::number(scale, 'g', 6).constData());
    }
    // The name's room in pixels grows with the screen's DPI. At 120 DPI the scale is 1.25, so an
    // ordinary row gets 355 and "devWgt" gets 965.
    const int avail = int((objectName() == QLatin1String("devWgt") ? kWideNameWidth : kRowNameWidth) * scale);
    if (metrics.horizontalAdvance(name) > avail) {
        ui->devNmLbl->setToolTip(PlainTextToolTip(name));
        QString cut;
        // Drops one more character each round until the name and its dots fit. The first try
        // already leaves out two: a name of 40 characters starts at 38 plus "...".
        for (int count = name.length() - 1; count > 0;) {
            --count;
            cut = name.left(count) + QStringLiteral("...");
            if (metrics.horizontalAdvance(cut) <= avail)
                break;
        }
        ui->devNmLbl->setText(cut);
    } else {
        // A row can be filled again, so the full-name tooltip of an earlier, longer name has to
        // go.
        ui->devNmLbl->setToolTip(QString());
        ui->devNmLbl->setText(name);
    }
    RECALL_LOG(3, "SingleDevItem::initInf", "tCamInf.strCoverImgPath:%s", tCamInf.strCoverImgPath.toUtf8().constData());
    if (QFileInfo::exists(tCamInf.strCoverImgPath)) {
        showCover(tCamInf.strCoverImgPath, "SingleDevItem::initInf");
    } else {
        ui->devBkImgLbl->setPixmap(QPixmap());
        ui->devBkImgLbl->setStyleSheet(QStringLiteral(
            "border:none;border-radius:4px;image:url(:/Skin/main/home_img_logo_default.png);background:#f5f7ff;"));
    }
}

// The picture is asked for in device pixels and then marked with the same ratio. A label of 100 by
// 60 at ratio 2 gets 200 by 120 pixels that still cover 100 by 60. func is only the caller's name
// for the log.
void SingleDevItem::showCover(const QString& path, const char* func)
{
    RECALL_LOG(3, func, "filePath.exists()");
    // Decoded at the label's size, within the reader's bounds, off the GUI
    // thread: a cover file is rewritten from pictures that come from the
    // cameras. Dropped when the row shows another camera by then.
    const qreal ratio = ui->devBkImgLbl->devicePixelRatioF();
    const qint64 camera = m_tCamInf.id;
    CSizedPictureDecoder::decodeFile(path, ui->devBkImgLbl->contentsRect().size() * ratio,
                                     CSizedPictureDecoder::Stretch, this,
                                     [this, ratio, camera](const QImage &picture) {
                                         if (picture.isNull() || m_tCamInf.id != camera)
                                             return;
                                         QPixmap pixmap = QPixmap::fromImage(picture);
                                         pixmap.setDevicePixelRatio(ratio);
                                         // Replaces the style that draws the default picture,
                                         // which would otherwise stay on the label together with
                                         // the cover.
                                         ui->devBkImgLbl->setStyleSheet(QStringLiteral("border:none;"));
                                         ui->devBkImgLbl->setPixmap(pixmap);
                                     });
}

// Returns 1 for a placeholder or another camera. For this row's camera it returns 0 even when the
// cover file does not exist, and the picture shown then stays.
int SingleDevItem::upCldWndBk(CAMERA_INFORMATION tCam)
{
    if (ui->stackedWidget->currentWidget() != ui->orgPage || tCam.id != m_tCamInf.id)
        return 1;
    RECALL_LOG(3, "SingleDevItem::upCldWndBk", "tCam.strCoverImgPath:%s", tCam.strCoverImgPath.toUtf8().constData());
    if (QFileInfo::exists(tCam.strCoverImgPath))
        showCover(tCam.strCoverImgPath, "SingleDevItem::upCldWndBk");
    return 0;
}

void SingleDevItem::cancelSel()
{
    if (ui->stackedWidget->currentWidget() == ui->orgPage)
        uncheck();
}

void SingleDevItem::uncheck()
{
    ui->radBut->setChecked(false);
}

bool SingleDevItem::isEmptyRow() const
{
    return ui->stackedWidget->currentWidget() == ui->emptyPage;
}

bool SingleDevItem::isChecked() const
{
    // The page is checked first because a placeholder's hidden radBut may still be checked from
    // the camera shown before.
    return !isEmptyRow() && ui->radBut->isChecked();
}

QString SingleDevItem::shownName() const
{
    // This is the text on the label, so a long name comes back shortened with its dots; the full
    // one is in camera().
    return ui->devNmLbl->text();
}

void SingleDevItem::slot_radButClked()
{
    // The row's radio button is alone under its parent, so Qt lets a click
    // uncheck it; a chosen row stays chosen and reports the choice again.
    if (!ui->radBut->isChecked())
        ui->radBut->setChecked(true);
    emit sigSel(m_tCamInf, m_strDate);
}
