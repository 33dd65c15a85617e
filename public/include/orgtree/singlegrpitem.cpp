/*
 * Shows one group as a row with its name, optionally its device counts, and a colour for the
 * selected state. setGrpInf stores the record and showName fits the text into the label; when the
 * name area changes size, syncNameArea stretches label and button over it and fits the text again.
 * Clicks are reported with the stored record.
 */
#include "singlegrpitem.h"

#include "common/plaintooltip.h"
#include "orgtreeres.h"
#include "rowtext.h"
#include "ui_singlegrpitem.h"

#include <QEvent>
#include <QFontMetrics>

namespace {
const int kIndent = 40;
const char *const kGrpNameStyle = "QLabel{color:%1;font:12px \"Microsoft YaHei\";}"
                                  "QToolTip{background-color:#ffffff;color:#333333;}";
} // namespace

SingleGrpItem::SingleGrpItem(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::SingleGrpItem)
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    // The layout can resize the name area separately from the row, so its own resize events are
    // watched too.
    m_ui->nmWgt->installEventFilter(this);
    connect(m_ui->expdChkBox, &QCheckBox::clicked, this,
            [this] { emit sigExpClcked(m_tGrpInf, m_ui->expdChkBox->isChecked()); });
    // The row marks itself before the signal goes out, so a listener that then calls
    // clearSelIfOther with this group's serial leaves it selected.
    connect(m_ui->selGrpNmPshBut, &QPushButton::clicked, this, [this] {
        setSel();
        emit sigSelClked(m_tGrpInf);
    });
}

SingleGrpItem::~SingleGrpItem()
{
    delete m_ui;
}

void SingleGrpItem::setGrpInf(GROUP_INFO tGrpInf, int, int)
{
    m_tGrpInf = tGrpInf;
    m_ui->expdChkBox->hide();
    m_ui->lftIntdLbl->setFixedSize(kIndent, RowText::kRowHeight);
    showName();
}

void SingleGrpItem::showName()
{
    const QString strCnt =
        m_nShowCnt == 1 ? RowText::counts(m_tGrpInf.onlineDeviceNum, m_tGrpInf.deviceNum) : QString();
    const QFontMetrics fm(RowText::measureFont());
    // The counts are never cut: with a label 200 pixels wide and counts of 60, the name gets 140.
    // If the counts leave no room, the name becomes "...".
    const int nRoom = m_ui->selGrpNmLbl->width() - fm.horizontalAdvance(strCnt);
    bool bCut = false;
    const QString strShown = RowText::elide(m_tGrpInf.groupName, nRoom, fm, &bCut);
    if (bCut)
        m_ui->selGrpNmPshBut->setToolTip(PlainTextToolTip(m_tGrpInf.groupName));
    m_ui->selGrpNmLbl->setText(strShown + strCnt);
}

void SingleGrpItem::setSel()
{
    m_bSelected = true;
    setNameStyle(true);
}

int SingleGrpItem::clearSelIfOther(QString strSerl)
{
    // Returns 1 just when this row was selected and has now lost it, 0 when nothing changed.
    if (!m_bSelected || strSerl == m_tGrpInf.groupSerial)
        return 0;
    m_bSelected = false;
    setNameStyle(false);
    return 1;
}

void SingleGrpItem::setExpandSel(int nSel)
{
    // setChecked does not emit clicked, so no sigExpClcked results from this call.
    m_ui->expdChkBox->setChecked(true);
    if (nSel == 1)
        setSel();
}

void SingleGrpItem::setNameStyle(bool bSelected)
{
    m_ui->selGrpNmLbl->setStyleSheet(QString::fromLatin1(kGrpNameStyle).arg(bSelected ? "#3e80ff" : "#333333"));
}

void SingleGrpItem::enterEvent(QEvent *event)
{
    Q_UNUSED(event); // no hover effect
}

void SingleGrpItem::leaveEvent(QEvent *event)
{
    Q_UNUSED(event);
}

void SingleGrpItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncNameArea();
}

bool SingleGrpItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->nmWgt && event->type() == QEvent::Resize)
        syncNameArea();
    return QWidget::eventFilter(watched, event);
}

void SingleGrpItem::syncNameArea()
{
    const QSize size = m_ui->nmWgt->size();
    // Compared before the resize, since afterwards the widths would be equal. A change of height
    // alone does not affect the cut.
    const bool bWidthChanged = m_ui->selGrpNmLbl->width() != size.width();
    m_ui->selGrpNmLbl->resize(size);
    m_ui->selGrpNmPshBut->resize(size);
    // The cut depends on the room, which is known only once the row is laid out.
    if (bWidthChanged)
        showName();
}
