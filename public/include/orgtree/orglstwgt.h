#pragma once

// OrgLstWgt: a list of organisation nodes (OneOrgNodeWgt), one per item: the
// top-level list of the organisation tree and the child list inside every
// node. It adds or updates the nodes of one parent's children, relays clicks
// and reload requests upwards, and follows its nodes' sizes: a list of window
// type 0 (every child list) also resizes itself and reports it (sigSzChg).
//
// Owns its nodes through the items. GUI thread only.

#include "resourcerecords.h"

#include <QListWidget>
#include <QMap>
#include <QVector>

class OneOrgNodeWgt;

class OrgLstWgt : public QListWidget
{
    Q_OBJECT
public:
    explicit OrgLstWgt(QWidget *parent = nullptr);

    // Puts the top organisation into the list, selected; *pSelId gets its id.
    void addRootOrg(int nParentId, ORGA_INFO tRoot, int *pSelId);
    // Children of one parent: updated in place when they are the same
    // parent's as last time, else the list starts over.
    void addOrgNodes(qint64 nParentId, QVector<ORGA_INFO> vecOrg);
    void clearList();
    void setSelOrg(int nSelId, QMap<int, int> mapPath);
    int clearOtherSel(int nNewId, int nPrevId);
    // The window type of this list and the type it hands to its nodes.
    void setWndType(int nType);
    // Only the type handed to new nodes (child lists keep window type 0).
    void setHandedType(int nType) { m_nHandedType = nType; }
    void setTreeWidth(int nWth, int, int) { m_nTreeWidth = nWth; }

    OneOrgNodeWgt *node(int nOrgId) const { return m_mapNodes.value(nOrgId, nullptr); }
    int selectedId() const { return m_nSelId; }

signals:
    void sigSel(org_info tOrgInf);
    void sigNeedUpRootOrg();
    void sigSzChg(int nWth, int nHgt);
    void sigGetNxtPageOrg(qlonglong nPlanId, int nCurPage, int nOnePageNum);

private slots:
    void slot_nodeSzChg(int nOrgId, int nWth, int nHgt);
    void slot_recClkSel(org_info tOrgInf);
    void slot_verScrBarValChged(int nValue);

private:
    void addOrUpdate(const ORGA_INFO &tOrgInf, int nExpand);
    QListWidgetItem *itemOf(QWidget *pNode) const;

    int m_nWndType = 0;
    int m_nHandedType = 0;
    int m_nOnePageNum = 6;
    int m_nCurPage = 1;
    int m_nPageCnt = 0;
    int m_nSelId = -1;
    qint64 m_nLastParentId = -1;
    int m_nTreeWidth = 0; // stored for the owner, not read
    QMap<int, OneOrgNodeWgt *> m_mapNodes; // organisation id -> node (an item's widget)
    QMap<int, int> m_mapSelPath;           // level -> organisation id
};
