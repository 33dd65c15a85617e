/*
 * Builds and refreshes the rows of a group list and relays their clicks and size changes. A page
 * enters through setRootPage or addPage, and addNode fills one row per serial, then hands it the
 * stored selection. The two maps keyed by serial must gain and lose entries together. Clicks
 * return through slot_recClkSel, which updates the selection before sigSel goes out, and size
 * changes through slot_nodeSzChg, which may resize the list too.
 */
#include "grplstwgt.h"

#include "onegrpnodewgt.h"
#include "rowtext.h"

#include <QScrollBar>

namespace {
const char *const kGrpListStyle =
    "QListWidget{background-color:#ffffff;border:none;outline:none;}"
    "QScrollBar:vertical{width:10px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{width:6px;margin:0px 2px;background:#cfd4e5;border-radius:3px;min-height:20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";
} // namespace

GrpLstWgt::GrpLstWgt(QWidget *parent)
    : QListWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QString::fromLatin1(kGrpListStyle));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &GrpLstWgt::slot_verScrBarValChged);
}

void GrpLstWgt::setRootPage(QString strKey, GROUP_INFO tCurGrp, QString *pSelSerl, QList<GROUP_INFO> lstGrp)
{
    m_mapSelPath.clear();
    if (pSelSerl)
        *pSelSerl = tCurGrp.groupSerial;
    // Stored before the rows are filled, because addNode passes the current selection on to each
    // of them.
    setSelInf(tCurGrp.groupSerial, QMap<int, QString>());
    addPage(strKey, lstGrp);
}

void GrpLstWgt::addPage(QString strKey, QList<GROUP_INFO> lstGrp)
{
    if (strKey != m_strKey) {
        m_strKey = strKey;
        clearLst();
    }
    // 1 only when the page holds a single group of level 1; two such groups, or one of level 2,
    // give 0.
    const int nFlag = lstGrp.size() == 1 && lstGrp.first().level == 1 ? 1 : 0;
    for (int i = 0; i < lstGrp.size(); ++i)
        addNode(lstGrp.at(i), i, nFlag);
}

void GrpLstWgt::addNode(GROUP_INFO tGrpInf, int nNo, int nFlag)
{
    // A serial that already has a row is refreshed in place, so a duplicate adds no second row and
    // connects no signal twice.
    OneGrpNodeWgt *pNode = m_mapNodes.value(tGrpInf.groupSerial, nullptr);
    if (!pNode) {
        pNode = new OneGrpNodeWgt(this);
        m_mapNodes.insert(tGrpInf.groupSerial, pNode);
        connect(pNode, &OneGrpNodeWgt::sigSel, this, &GrpLstWgt::slot_recClkSel);
        connect(pNode, &OneGrpNodeWgt::sigNeedUpRootGrp, this, &GrpLstWgt::sigNeedUpRootGrp);
        connect(pNode, &OneGrpNodeWgt::sigSzChg, this, &GrpLstWgt::slot_nodeSzChg);
        auto *pItem = new QListWidgetItem(this);
        pItem->setSizeHint(QSize(width(), RowText::kRowHeight));
        setItemWidget(pItem, pNode);
        m_mapItems.insert(tGrpInf.groupSerial, pItem);
    }
    pNode->setGrpInf(tGrpInf, nNo, nFlag);
    pNode->setSelInf(m_strSelSerl, m_mapSelPath);
}

void GrpLstWgt::clearLst()
{
    // Rows go at once, so that none of them still takes a result.
    for (int i = count() - 1; i >= 0; --i)
        delete itemWidget(item(i));
    clear();
    // These pointers died with the rows and items above. The selected serial and path stay, so
    // rows added later still receive them.
    m_mapNodes.clear();
    m_mapItems.clear();
    m_strKey.clear();
}

void GrpLstWgt::setSelInf(QString strSelSerl, QMap<int, QString> mapPath)
{
    m_strSelSerl = strSelSerl;
    m_mapSelPath = mapPath;
}

void GrpLstWgt::clearOtherSel(QString strNewSerl, QString strOldSerl)
{
    if (strNewSerl.isEmpty())
        return;
    for (int i = 0; i < count(); ++i) {
        auto *pNode = qobject_cast<OneGrpNodeWgt *>(itemWidget(item(i)));
        if (pNode && pNode->clearSelIfOther(false, strNewSerl, strOldSerl) == 1)
            return;
    }
}

OneGrpNodeWgt *GrpLstWgt::rowAt(int nIndex) const
{
    QListWidgetItem *pItem = item(nIndex);
    return pItem ? qobject_cast<OneGrpNodeWgt *>(itemWidget(pItem)) : nullptr;
}

int GrpLstWgt::getVisibleRowCnt() const
{
    int n = 0;
    for (int i = 0; i < count(); ++i) {
        OneGrpNodeWgt *pNode = rowAt(i);
        // isVisible() is false for every row while the list itself is hidden, so the count is then
        // 0.
        if (pNode && pNode->isVisible())
            n += 1 + pNode->getVisibleRowCnt();
    }
    return n;
}

void GrpLstWgt::slot_recClkSel(TGrpInf tGrpInf)
{
    // The path belongs to the old selection; clicking the selected group again keeps it.
    if (tGrpInf.groupSerial != m_strSelSerl) {
        m_strPrevSelSerl = m_strSelSerl;
        m_mapSelPath.clear();
    }
    m_strSelSerl = tGrpInf.groupSerial;
    emit sigSel(tGrpInf);
}

void GrpLstWgt::slot_nodeSzChg(QString strGrpSerl, int nWth, int nHgt)
{
    QListWidgetItem *pItem = m_mapItems.value(strGrpSerl, nullptr);
    if (!pItem)
        return;
    const QSize old = pItem->sizeHint();
    pItem->setSizeHint(QSize(nWth, nHgt));
    if (m_nWndType != 0 && m_nWndType != 4)
        return;
    // The list changes by the row's difference: a hint going from 40 to 100 takes a list 300 high
    // to 360.
    const int nNewWth = width() + (nWth - old.width());
    const int nNewHgt = height() + (nHgt - old.height());
    // With a maximum of 350 those 360 are refused: the list keeps its size and sends no signal,
    // though the row has its new hint.
    if (m_nWndType == 4 && m_nMaxHgt > 0 && nNewHgt >= m_nMaxHgt)
        return;
    resize(nNewWth, nNewHgt);
    emit sigSzChg(nNewWth, nNewHgt);
}

void GrpLstWgt::slot_verScrBarValChged(int nValue)
{
    Q_UNUSED(nValue); // groups are paged by the page selector
}
