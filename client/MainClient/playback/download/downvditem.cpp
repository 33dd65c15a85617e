#include "downvditem.h"
#include "ui_downvditem.h"

#include "recalllog.h"

#include <QDomElement>
#include <QUrl>

DownVdItem::DownVdItem(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::DownVdItem)
{
    m_pUi->setupUi(this);
    connect(m_pUi->waitCaclPshBut, &QPushButton::clicked, this, &DownVdItem::slot_caclClked);
    connect(m_pUi->ingCaclPshBut, &QPushButton::clicked, this, &DownVdItem::slot_caclClked);
    connect(m_pUi->redownPshBut, &QPushButton::clicked, this, &DownVdItem::slot_redownClked);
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
    m_pUi->sttStack->setCurrentIndex(m_pRec->page());
    showCover();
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
    m_pUi->sttStack->setCurrentIndex(m_pRec->page());
}

int DownVdItem::getCurStat() const
{
    return m_pRec->getCurStat();
}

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
