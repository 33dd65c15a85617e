/*
 * Keeps one node widget per organisation in a Qt item list and finds it again by id through
 * m_mapNodes. Records enter through addRootOrg or addOrgNodes and end in addOrUpdate, which builds
 * or refreshes a node and hands it the stored selection, so a selection has to be stored before
 * the records are added. In the other direction, node signals bring clicks, which change the
 * stored selection, and new sizes, which change the item's size hint.
 */
#include "orglstwgt.h"

#include "oneorgnodewgt.h"
#include "rowtext.h"

#include <QScrollBar>

namespace {
const char *const kOrgListStyle =
    "QListWidget{background-color:#ffffff;border:none;outline:none;}"
    "QScrollBar:vertical{width:6px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{background:#cfd4e5;border-radius:3px;min-height:20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";
} // namespace

OrgLstWgt::OrgLstWgt(QWidget *parent)
    : QListWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own selection stays off; the chosen organisation is kept in m_nSelId and shown by the
    // nodes.
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QString::fromLatin1(kOrgListStyle));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &OrgLstWgt::slot_verScrBarValChged);
}

void OrgLstWgt::addRootOrg(int nParentId, ORGA_INFO tRoot, int *pSelId)
{
    m_mapSelPath.clear();
    if (pSelId)
        *pSelId = tRoot.id;
    // Stored before the node is added, because addOrUpdate passes the selection on to it.
    setSelOrg(tRoot.id, m_mapSelPath);
    addOrgNodes(nParentId, QVector<ORGA_INFO>{tRoot});
}

void OrgLstWgt::addOrgNodes(qint64 nParentId, QVector<ORGA_INFO> vecOrg)
{
    if (nParentId != m_nLastParentId) {
        clearList();
        // Set after clearList, which resets it to -1.
        m_nLastParentId = nParentId;
    }
    // A single level 1 record is the top organisation and is handed on with the expand flag set.
    if (vecOrg.size() == 1 && vecOrg.first().level == 1) {
        addOrUpdate(vecOrg.first(), 1);
        return;
    }
    for (const ORGA_INFO &org : qAsConst(vecOrg))
        addOrUpdate(org, 0);
}

void OrgLstWgt::addOrUpdate(const ORGA_INFO &tOrgInf, int nExpand)
{
    OneOrgNodeWgt *pNode = m_mapNodes.value(tOrgInf.id, nullptr);
    if (!pNode) {
        pNode = new OneOrgNodeWgt(this);
        m_mapNodes.insert(tOrgInf.id, pNode);
        connect(pNode, &OneOrgNodeWgt::sigSel, this, &OrgLstWgt::slot_recClkSel);
        connect(pNode, &OneOrgNodeWgt::sigNeedUpRootOrg, this, &OrgLstWgt::sigNeedUpRootOrg);
        connect(pNode, &OneOrgNodeWgt::sigSzChg, this, &OrgLstWgt::slot_nodeSzChg);
        auto *pItem = new QListWidgetItem(this);
        // A first guess of one row; slot_nodeSzChg replaces it once the node reports its size.
        pItem->setSizeHint(QSize(width(), RowText::kRowHeight));
        setItemWidget(pItem, pNode);
        pNode->setWndType(m_nHandedType);
    }
    pNode->initInf(tOrgInf, nExpand);
    pNode->setSelPath(m_nSelId, m_mapSelPath);
}

void OrgLstWgt::clearList()
{
    // Nodes go at once, so that none of them still takes a result meant for a new node.
    for (int i = count() - 1; i >= 0; --i)
        delete itemWidget(item(i));
    clear();
    // The widgets are gone by now, so entries left here would be dangling pointers. The stored
    // selection survives and reaches the nodes added next.
    m_mapNodes.clear();
    m_nLastParentId = -1;
}

void OrgLstWgt::setSelOrg(int nSelId, QMap<int, int> mapPath)
{
    m_nSelId = nSelId;
    m_mapSelPath = mapPath;
}

// Asks the nodes in turn and stops at the first that answers 1; later nodes are then not asked.
int OrgLstWgt::clearOtherSel(int nNewId, int nPrevId)
{
    for (int i = 0; i < count(); ++i) {
        auto *pNode = qobject_cast<OneOrgNodeWgt *>(itemWidget(item(i)));
        if (pNode && pNode->clearOtherSel(false, nNewId, nPrevId) == 1)
            return 1;
    }
    return 0;
}

void OrgLstWgt::setWndType(int nType)
{
    m_nWndType = nType;
    m_nHandedType = nType;
}

QListWidgetItem *OrgLstWgt::itemOf(QWidget *pNode) const
{
    for (int i = 0; i < count(); ++i) {
        if (itemWidget(item(i)) == pNode)
            return item(i);
    }
    return nullptr;
}

void OrgLstWgt::slot_nodeSzChg(int nOrgId, int nWth, int nHgt)
{
    QListWidgetItem *pItem = itemOf(m_mapNodes.value(nOrgId, nullptr));
    if (!pItem)
        return;
    // Read before the hint changes, since the list grows by the difference: a node going from 30
    // to 90 high takes a list of 120 to 180.
    const QSize old = pItem->sizeHint();
    pItem->setSizeHint(QSize(nWth, nHgt));
    if (m_nWndType != 0)
        return;
    const int nNewWth = width() + (nWth - old.width());
    const int nNewHgt = height() + (nHgt - old.height());
    resize(nNewWth, nNewHgt);
    emit sigSzChg(nNewWth, nNewHgt);
}

void OrgLstWgt::slot_recClkSel(org_info tOrgInf)
{
    // The stored path leads to the previous selection; a repeated click on the same organisation
    // keeps it.
    if (tOrgInf.id != m_nSelId)
        m_mapSelPath.clear();
    m_nSelId = tOrgInf.id;
    emit sigSel(tOrgInf);
}

void OrgLstWgt::slot_verScrBarValChged(int nValue)
{
    // Paging of organisations: the page count stays 0, so this never asks.
    if (nValue == verticalScrollBar()->maximum() && m_nCurPage < m_nPageCnt)
        emit sigGetNxtPageOrg(m_nLastParentId, m_nCurPage + 1, m_nOnePageNum);
}
