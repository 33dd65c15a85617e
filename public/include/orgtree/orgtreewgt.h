#pragma once

// OrgTreeWgt: the company's organisations as an expandable tree. It asks
// OrgTreeManag for the top organisation, shows a loading page while it waits
// and a failure page with a retry button when the answer is bad, puts the top
// organisation into its list of nodes (which load their children by
// themselves when opened) and reports the organisation the user picked.
//
// A reply code that asks for a reload starts an automatic reload, paced and
// limited by CReloadBackoff; past the limit the failure page shows.
//
// A page of OrgGrpWgt, which creates it and passes its signals on. GUI thread only.

#include "resourcerecords.h"

#include <QByteArray>
#include <QMap>
#include <QVector>
#include <QWidget>

class CReloadBackoff;
class OrgLstWgt;
class QMovie;

namespace Ui {
class OrgTreeWgt;
}

class OrgTreeWgt : public QWidget
{
    Q_OBJECT
public:
    explicit OrgTreeWgt(QWidget *parent = nullptr);
    ~OrgTreeWgt() override;

    // 1 or 2 (drop-down) or 3 (camera selection); 0 when never set.
    void setWndType(int nType);
    // Stores the organisation to select and its path (level -> id), then
    // loads the top again.
    void setSelOrgId(int nOrgId, QMap<int, int> mapParent);
    void showLoading();
    void clearTree();
    // 1 loading, 2 normal, 3 failure; only while the widget is visible.
    void showTreePage(int nPage);
    // Failure page with a text chosen by a platform reply code (empty: none).
    void showFailPage(QString strCode);
    void setTreeWidth(int nWth, int, int);
    // -1 unless nOrgId is the selected organisation, then -2.
    int updateSomeOrgInfo(int nOrgId);

    // For tests and owners: the pacing of automatic reloads (default 1000 ms, 3).
    void setAutoReloadLimits(int nFirstDelayMs, int nMaxReloads);

    OrgLstWgt *orgList() const;
    ORGA_INFO rootOrg() const { return m_tRootOrgInf; }
    int selectedId() const { return m_nSelOrgId; }

public slots:
    void slot_getRootOrg();
    // nManOrPass: 0 asked for by the user, 1 by the tree or its owner.
    void slot_reloadRootOrg(int nManOrPass);

signals:
    void sigSelOrg(org_info tOrgInf);
    void sigGetRootOrgCam(org_info tOrgInf);
    // 0 after a network failure or time-out, 1 when a user reload ended in an error reply.
    void sigGetOrgFail(int nIfRoot);
    void sigGetParent();
    void sigTreeSzChg(int nWth, int nHgt);

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void slot_recClkSel(org_info tOrgInf);
    void slot_recvRootOrg(int nRet, QString strDescp, QByteArray byArrRes, QString id);
    void slot_retryClicked();
    void slot_autoReload();

private:
    void initCtrl();
    void showPage(QWidget *pPage);
    void showFailed();
    void endReloadAfterFailure();

    Ui::OrgTreeWgt *m_ui;
    QMovie *m_pMovie;             // child of the widget
    CReloadBackoff *m_pBackoff;   // child of the widget
    bool m_bManulReload = false;
    bool m_bPassvReload = false;
    bool m_bRetryAsksOwner = false;
    int m_nRootParentId = -1;
    int m_nCurOrgId = -1;
    int m_nSelOrgId = -1;
    ORGA_INFO m_tRootOrgInf;
    ORGA_INFO m_tSelOrgInf;
    QVector<ORGA_INFO> m_vecRootOrg;
    QMap<int, int> m_mapSelPath;
    quint64 m_nRootReqId = 0; // the top-level request the widget waits for; 0 none
};
