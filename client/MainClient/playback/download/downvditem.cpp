/*
 * Draws one row from the DownVdRec that m_pRec points at, either the row's own or one of a
 * group's, and turns button clicks into signals. State and cover are written to the record first
 * and then redrawn from it, so they stay with the record when the row moves on to another. The row
 * does not own a group's record, so it must be sent back to its own with showRecord(nullptr, ...)
 * before that record is destroyed.
 */
#include "downvditem.h"
#include "ui_downvditem.h"

#include "recalllog.h"

#include <QDomElement>
#include <QEvent>
#include <QLabel>
#include <QUrl>

namespace {

// Between the duration and the note of a fragment that starts again.
const int kNoteGap = 16;

} // namespace

DownVdItem::DownVdItem(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::DownVdItem)
{
    m_pUi->setupUi(this);
    connect(m_pUi->waitCaclPshBut, &QPushButton::clicked, this, &DownVdItem::slot_caclClked);
    connect(m_pUi->ingCaclPshBut, &QPushButton::clicked, this, &DownVdItem::slot_caclClked);
    connect(m_pUi->redownPshBut, &QPushButton::clicked, this, &DownVdItem::slot_redownClked);
    // The note of a fragment that starts again lies in the free room after
    // the duration, outside the row's layout: shown or not, it moves
    // nothing of the row.
    m_pAgainNote = new QLabel(QStringLiteral("上次未下完，将从头下载"), this);
    m_pAgainNote->setObjectName(QStringLiteral("agnNtLbl"));
    m_pAgainNote->setStyleSheet(QStringLiteral("font: 12px \"Microsoft YaHei\"; color:#999999;"));
    m_pAgainNote->hide();
    // The layout places the duration label after the row is built, and the note is outside that
    // layout, so eventFilter has to follow the label.
    m_pUi->durLab->installEventFilter(this);
    refresh();
}

DownVdItem::~DownVdItem()
{
    delete m_pUi;
}

void DownVdItem::InitInfo(CAMERA_INFORMATION tCamInf, TCamVidInf tVdInf, int nStat, QString strPxmPath)
{
    m_tCamInf = tCamInf;
    // The state it starts in: no change to log.
    m_pRec->init(tVdInf, nStat, strPxmPath);
    showTexts();
    refresh();
    if (m_pRec == &m_ownRec && m_ownRec.takeCoverWanted()) {
        // A row on its own owns its request; a picture that comes after the
        // row took another record goes nowhere.
        DownVdRec::fetchCover(m_ownRec.coverUrl(m_tCamInf), this, [this](const QPixmap& pixmap) {
            if (m_pRec == &m_ownRec)
                setVdBkImg(pixmap);
        });
    }
}

void DownVdItem::showRecord(DownVdRec* pRec, const CAMERA_INFORMATION& tCamInf)
{
    // Null falls back to the row's own record, so m_pRec is never null and the other methods use
    // it unchecked.
    m_pRec = pRec ? pRec : &m_ownRec;
    m_tCamInf = tCamInf;
    showTexts();
    refresh();
}

void DownVdItem::showTexts()
{
    m_pUi->sttTmLab->setText(m_pRec->startText());
    m_pUi->durLab->setText(m_pRec->durationText());
    m_pUi->durLab->adjustSize();
}

void DownVdItem::refresh()
{
    showPage();
    showCover();
}

void DownVdItem::showPage()
{
    m_pUi->sttStack->setCurrentIndex(m_pRec->page());
    const bool note = m_pRec->showsStartsAgain();
    if (note)
        placeNote();
    m_pAgainNote->setVisible(note);
}

void DownVdItem::placeNote()
{
    QLabel* dur = m_pUi->durLab;
    m_pAgainNote->adjustSize();
    // For a label 60 wide and 20 high and a note 16 high, the point is (76, 2) in the label, which
    // mapTo turns into row coordinates.
    const QPoint at = dur->mapTo(this, QPoint(dur->width() + kNoteGap, (dur->height() - m_pAgainNote->height()) / 2));
    m_pAgainNote->move(at);
}

bool DownVdItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pUi->durLab && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeNote();
    return QWidget::eventFilter(watched, event);
}

void DownVdItem::showCover()
{
    if (m_pRec->hasCover())
        m_pUi->coverLab->setPixmap(m_pRec->cover());
    else if (m_pRec->defaultCover())
        m_pUi->coverLab->setPixmap(QPixmap(DownVdRec::defaultCoverPath()));
    else
        m_pUi->coverLab->clear();
}

void DownVdItem::setCurStat(int nStat)
{
    RECALL_LOG(3, "DownVdItem::setCurStat", "nState:%d", nStat);
    m_pRec->setCurStat(nStat);
    showPage();
}

int DownVdItem::getCurStat() const
{
    return m_pRec->getCurStat();
}

// Changes the record's state before it returns the fragment; vdInf() reads without a change.
TCamVidInf DownVdItem::getVdInf(int nStat)
{
    setCurStat(nStat);
    return m_pRec->vdInf();
}

void DownVdItem::setVdBkImg(QPixmap pixmap)
{
    m_pRec->setCover(pixmap);
    showCover();
}

void DownVdItem::setCldSvPath(QString strPath)
{
    m_strCldSvPath = strPath;
}

void DownVdItem::slot_caclClked()
{
    // The button's name tells the two pages apart: 1 for the one of a running download, 4
    // otherwise. The group stops its worker only on 1.
    const QString name = sender() ? sender()->objectName() : QString();
    emit sigCancelDown(m_pRec->vdInf(), name == QLatin1String("ingCaclPshBut") ? 1 : 4);
}

void DownVdItem::slot_redownClked()
{
    emit sigRedown(m_pRec->vdInf());
}

void DownVdItem::saveDwnUnsuc(QDomElement& vdElem, QString strFolder)
{
    m_pRec->saveDwnUnsuc(vdElem, m_tCamInf, strFolder);
}

bool DownVdItem::showsStartsAgain() const
{
    // Asks for the note's own hidden flag, so the answer holds even while the row's window is not
    // shown.
    return !m_pAgainNote->isHidden();
}
