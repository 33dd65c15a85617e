#pragma once

// OneOrgNodeWgt: one organisation of the tree: its row and, below it, an area
// that shows a loading note, a failure note with a retry button, or the
// node's own list of child organisations. A node asks OrgTreeManag for its
// children the first time it is opened and keeps them while it lives; it
// takes only the result of its own request (its id and request). Sizes flow
// up to the list that holds it (sigSzChg), clicks on a row flow up as sigSel.
//
// Created by OrgLstWgt as the widget of one list item and deleted with that
// list or when the list is emptied. GUI thread only.

#include "resourcerecords.h"

#include <QByteArray>
#include <QMap>
#include <QSize>
#include <QVector>
#include <QWidget>

class QMovie;

namespace Ui {
class OneOrgNodeWgt;
}

class OneOrgNodeWgt : public QWidget
{
    Q_OBJECT
public:
    explicit OneOrgNodeWgt(QWidget *parent = nullptr);
    ~OneOrgNodeWgt() override;

    // Sets or replaces the record; nExpand 1 opens the node and asks for its
    // children (again, when it had them).
    void initInf(ORGA_INFO tOrgInf, int nExpand);
    void setWndType(int nType);
    // The organisation selected in the whole tree and the selection path
    // (level -> organisation id); marks or opens the row they name.
    void setSelPath(int nSelId, QMap<int, int> mapPath);
    // Un-marks the one marked row here or below whose id is not nNewId; 1 when it did.
    int clearOtherSel(bool bKeep, int nNewId, int nPrevId);

    ORGA_INFO orgInfo() const { return m_tOrgInf; }
    QVector<ORGA_INFO> children() const { return m_vecChildren; }

signals:
    void sigSel(org_info tOrgInf);
    void sigNeedUpRootOrg();
    void sigSzChg(int nOrgId, int nWth, int nHgt);

private slots:
    void slot_expClcked(org_info tOrgInf, bool bChecked);
    void slot_retryClkced();
    void slot_szChg(int nWth, int nHgt);
    void slot_getOrg(int nRet, QString strDescp, QByteArray byArrRes, QString qstrId);

private:
    void askChildren();

    Ui::OneOrgNodeWgt *m_ui;
    QMovie *m_pMovie;                 // child of the node
    ORGA_INFO m_tOrgInf;
    int m_nWndType = 0;
    QVector<ORGA_INFO> m_vecChildren; // the loaded children
    QSize m_szOpen;                   // size of the open node, restored on the next opening
    QMap<int, int> m_mapSelPath;
    int m_nSelId = -1;
    quint64 m_nReqId = 0;             // the request whose result the node waits for; 0 none
};
