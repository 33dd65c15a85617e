/*
 * Shows one camera row and switches it between a resting and a hovered look. InitInfo() stores
 * camera and position and sets the resting look; enterEvent() brings up the buttons on a blue
 * back, and leaveEvent() restores the stripe and hides them again. The row never moves or deletes
 * itself: a click only emits the camera and its position, and the owner answers by renumbering or
 * replacing rows. An invalid camera can only be deleted, so its delete button also stays visible
 * at rest.
 */
#include "selcamitem.h"
#include "ui_selcamitem.h"

#include "livewalllog.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <QScreen>
#include <QWindow>

SelCamItem::SelCamItem(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::SelCamItem)
{
    m_pUi->setupUi(this);
    m_pUi->camNmLbl->setTextFormat(Qt::PlainText); // a name from the service, shown as it is
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->norPage);
    m_pUi->topPshBut->hide();
    m_pUi->upPshBut->hide();
    m_pUi->downPshBut->hide();
    connect(m_pUi->topPshBut, &QPushButton::clicked, this, [this]() { emit sigChgPos(m_tInf, m_nIdx, 1, 0); });
    // The last two arguments are the target position and the kind of move (0 top, 1 up, 2 down):
    // up on row 3 emits old 3, new 2, kind 1.
    connect(m_pUi->upPshBut, &QPushButton::clicked, this,
            [this]() { emit sigChgPos(m_tInf, m_nIdx, m_nIdx - 1, 1); });
    connect(m_pUi->downPshBut, &QPushButton::clicked, this,
            [this]() { emit sigChgPos(m_tInf, m_nIdx, m_nIdx + 1, 2); });
    connect(m_pUi->delPshBut, &QPushButton::clicked, this, [this]() { emit sigDelItem(m_tInf, m_nIdx); });
    connect(m_pUi->retryPshBut, &QPushButton::clicked, this, &SelCamItem::sigRetryGetLst);
}

SelCamItem::~SelCamItem()
{
    delete m_pUi;
}

QString SelCamItem::text() const
{
    if (invalid())
        return tr("%1%2(%3)").arg(tr("(已失效)")).arg(m_tInf.channelNo).arg(QString::fromStdString(m_tInf.deviceSerial));
    return QString::fromUtf8(m_tInf.channelName.c_str());
}

void SelCamItem::fitText(int nLimit)
{
    double factor = 1.0;
    // The native window may not exist yet while the row is being built; the factor then stays 1.0.
    const QWindow* handle = window() ? window()->windowHandle() : nullptr;
    if (handle && handle->screen())
        factor = handle->screen()->logicalDotsPerInch() / 96.0;
    LW_LOG(3, "SelCamItem::fitText", "dpi:%s", QByteArray::number(factor, 'g', 6).constData());
    // The limit grows with the screen's logical DPI: 400 at 144 dpi gives a factor of 1.5 and a
    // limit of 600.
    const int limit = int(nLimit * factor);
    // Has to match the family and pixel size of the label's style sheet in InitInfo, or the
    // measured width would not be the drawn one.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QString whole = text();
    QString shown = whole;
    if (fm.horizontalAdvance(whole) > limit) {
        shown = QStringLiteral("...");
        // Tries shorter and shorter beginnings until one fits with its dots; a name of 10
        // characters starts at 8. If none fits, only the dots are shown.
        for (int n = whole.size() - 2; n > 0; --n) {
            const QString cand = whole.left(n) + QStringLiteral("...");
            if (fm.horizontalAdvance(cand) <= limit) {
                shown = cand;
                break;
            }
        }
    }
    m_pUi->camNmLbl->setText(shown);
    // Tool tips detect rich text on their own, so the name is escaped to appear literally.
    m_pUi->camNmLbl->setToolTip(Qt::convertFromPlainText(whole));
}

void SelCamItem::applyStripe()
{
    m_pUi->norPage->setStyleSheet(QStringLiteral("#norPage{background-color:%1;border:none;}")
                                      .arg(m_nIdx % 2 == 1 ? QStringLiteral("#f4f4f4") : QStringLiteral("#ffffff")));
}

void SelCamItem::setDelImage(bool bNormal)
{
    m_pUi->delPshBut->setStyleSheet(
        QStringLiteral("image: url(:/RoundTour/Skin/RoundTour/%1);")
            .arg(bNormal ? QStringLiteral("icn_delete_nor.png") : QStringLiteral("icn_delete_los.png")));
}

void SelCamItem::InitInfo(CAMERA_INFORMATION tInf, int nIdx)
{
    m_tInf = tInf;
    m_nIdx = nIdx;
    // Only the first-row state follows from the number; whether the row is last must be told
    // through setLastItem.
    setFirstItem(nIdx == 1 ? 1 : 0);
    applyStripe();
    m_pUi->idxLbl->setText(QString::number(nIdx));
    if (invalid()) {
        m_pUi->camNmLbl->setStyleSheet(QStringLiteral("color:#999999;font:12px \"Microsoft YaHei\";"));
        setDelImage(false);
        m_pUi->delPshBut->show();
        m_pUi->btnWgt->show();
    } else {
        m_pUi->camNmLbl->setStyleSheet(QStringLiteral("color:#333333;font:12px \"Microsoft YaHei\";"));
        m_pUi->delPshBut->hide();
        m_pUi->btnWgt->hide();
    }
    fitText(400);
}

void SelCamItem::setIdx(int nIdx)
{
    // Updates number and stripe only; the caller sets the first and last state.
    m_nIdx = nIdx;
    m_pUi->idxLbl->setText(QString::number(nIdx));
    applyStripe();
}

void SelCamItem::setFirstItem(int bFirst)
{
    m_pUi->topPshBut->setEnabled(bFirst != 1);
    m_pUi->upPshBut->setEnabled(bFirst != 1);
}

void SelCamItem::setLastItem(int bLast)
{
    m_pUi->downPshBut->setEnabled(bLast != 1);
}

void SelCamItem::enterEvent(QEvent* event)
{
    const bool valid = !invalid();
    m_pUi->topPshBut->setVisible(valid);
    m_pUi->upPshBut->setVisible(valid);
    m_pUi->downPshBut->setVisible(valid);
    // The hover buttons take part of the row, so the name gets 228 instead of 400.
    fitText(228);
    m_pUi->btnWgt->show();
    setDelImage(true);
    m_pUi->delPshBut->show();
    m_pUi->norPage->setStyleSheet(QStringLiteral("#norPage{background-color:#3e80ff;border:none;}"));
    QWidget::enterEvent(event);
}

void SelCamItem::leaveEvent(QEvent* event)
{
    m_pUi->topPshBut->hide();
    m_pUi->upPshBut->hide();
    m_pUi->downPshBut->hide();
    applyStripe();
    if (invalid()) {
        setDelImage(false);
        m_pUi->delPshBut->show();
        m_pUi->btnWgt->show();
    } else {
        m_pUi->delPshBut->hide();
        m_pUi->btnWgt->hide();
    }
    fitText(400);
    QWidget::leaveEvent(event);
}
