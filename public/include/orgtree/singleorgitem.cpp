/*
 * Keeps a copy of the organisation record and draws the row from it; both signals send that same
 * copy back out. The text is written in two passes: setInfo writes it with whatever width the
 * label has at that moment, and the resize handlers write it again once the width changes. The
 * highlight is separate from the record: setSelected turns it on, clearSelIfOther turns it off,
 * and setInfo leaves it alone.
 */
#include "singleorgitem.h"

#include "common/plaintooltip.h"
#include "orgtreeres.h"
#include "rowtext.h"
#include "ui_singleorgitem.h"

#include <QEvent>
#include <QFontMetrics>

namespace {
const int kIndentPerLevel = 8;
const char *const kOrgNameStyle = "QLabel{color:%1;font:12px \"Microsoft YaHei\";}";
} // namespace

SingleOrgItem::SingleOrgItem(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::SingleOrgItem)
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    m_ui->nmWgt->installEventFilter(this);
    // A leaf keeps the box's room, so that names of one level line up.
    QSizePolicy boxPolicy = m_ui->expdChkBox->sizePolicy();
    boxPolicy.setRetainSizeWhenHidden(true);
    m_ui->expdChkBox->setSizePolicy(boxPolicy);
    // clicked comes from the user and not from setChecked, so setInfo and setExpChecked can tick
    // the box without sending sigExpClcked.
    connect(m_ui->expdChkBox, &QCheckBox::clicked, this,
            [this] { emit sigExpClcked(m_tOrgInf, m_ui->expdChkBox->isChecked()); });
    // The row is highlighted before the signal goes out, so a slot that asks isSelected() already
    // gets true.
    connect(m_ui->selOrgNmPshBut, &QPushButton::clicked, this, [this] {
        setSelected();
        emit sigSelClked(m_tOrgInf);
    });
}

SingleOrgItem::~SingleOrgItem()
{
    delete m_ui;
}

void SingleOrgItem::setInfo(ORGA_INFO tOrgInf, int nExpand, int nType)
{
    Q_UNUSED(nType);
    m_tOrgInf = tOrgInf;
    if (tOrgInf.isParent) {
        m_ui->expdChkBox->show();
        if (nExpand == 1)
            m_ui->expdChkBox->setChecked(true);
        else if (nExpand == 0)
            m_ui->expdChkBox->setChecked(false);
    } else {
        m_ui->expdChkBox->hide();
    }
    // Level 3 gives an indentation of 24 pixels; a negative level counts as 0.
    m_ui->lftIntdLbl->setFixedSize(qMax(0, tOrgInf.level) * kIndentPerLevel, RowText::kRowHeight);
    showName();
}

void SingleOrgItem::showName()
{
    const QString strCnt = m_nShowCnt == 1 ? RowText::counts(m_tOrgInf.onlineDvcCnt, m_tOrgInf.dvcCnt) : QString();
    const QFontMetrics fm(RowText::measureFont());
    // The counts stay whole and the name alone is shortened. With a label of 200 pixels and counts
    // 60 pixels wide, 140 are left for the name.
    const int nRoom = m_ui->selOrgNmLbl->width() - fm.horizontalAdvance(strCnt);
    bool bCut = false;
    const QString strShown = RowText::elide(m_tOrgInf.name, nRoom, fm, &bCut);
    if (bCut)
        m_ui->selOrgNmPshBut->setToolTip(PlainTextToolTip(m_tOrgInf.name));
    m_ui->selOrgNmLbl->setText(strShown + strCnt);
}

int SingleOrgItem::clearSelIfOther(int nNewId)
{
    if (!m_bSelected || nNewId == m_tOrgInf.id)
        return 0;
    m_bSelected = false;
    setNameStyle(false);
    return 1;
}

void SingleOrgItem::setExpChecked(int nSel)
{
    m_ui->expdChkBox->setChecked(true);
    if (nSel == 1)
        setSelected();
}

void SingleOrgItem::setSelected()
{
    m_bSelected = true;
    setNameStyle(true);
}

void SingleOrgItem::setNameStyle(bool bSelected)
{
    m_ui->selOrgNmLbl->setStyleSheet(QString::fromLatin1(kOrgNameStyle).arg(bSelected ? "#3e80ff" : "#333333"));
}

void SingleOrgItem::enterEvent(QEvent *event)
{
    Q_UNUSED(event); // no hover effect
}

void SingleOrgItem::leaveEvent(QEvent *event)
{
    Q_UNUSED(event);
}

void SingleOrgItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncNameArea();
}

bool SingleOrgItem::eventFilter(QObject *watched, QEvent *event)
{
    // The name area also changes when the indentation does, without the row resizing.
    if (watched == m_ui->nmWgt && event->type() == QEvent::Resize)
        syncNameArea();
    return QWidget::eventFilter(watched, event);
}

void SingleOrgItem::syncNameArea()
{
    const QSize size = m_ui->nmWgt->size();
    // Compared before the resize below, which would make both widths equal. A change of height
    // alone does not affect the cut and leaves the text as it is.
    const bool bWidthChanged = m_ui->selOrgNmLbl->width() != size.width();
    m_ui->selOrgNmLbl->resize(size);
    m_ui->selOrgNmPshBut->resize(size);
    // The cut depends on the room, which is known only once the row is laid out.
    if (bWidthChanged)
        showName();
}
