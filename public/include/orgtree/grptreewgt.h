#pragma once

// GrpTreeWgt: the company's camera groups as a flat list, one page of 10 at a
// time, with the page selector below it, a loading page, a failure page with
// a reload button and a page saying that there are no groups. It loads pages
// through GrpTreeManag, takes only the answer to the page it asked for last,
// and reports the page's first group (sigGetRootGrpCam) and the group the user
// picks (sigSelGrp).
//
// A reply code that asks for a reload starts an automatic reload of page 1,
// paced and limited by CReloadBackoff; past the limit the failure page shows.
//
// The group page of OrgGrpWgt, which creates it and passes its signals on.
// GUI thread only.

#include "resourcerecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QWidget>

class CReloadBackoff;
class GrpLstWgt;
class MultPageWgt;
class QMovie;

namespace Ui {
class GrpTreeWgt;
}

class GrpTreeWgt : public QWidget
{
    Q_OBJECT
public:
    explicit GrpTreeWgt(QWidget *parent = nullptr);
    ~GrpTreeWgt() override;

    // Remembers the serial to select (and the path, level -> serial), then loads page 1.
    void setSelGrpInf(QString strSerl, QMap<int, QString> mapPath);
    // -1 unless strGrpSerl is the current group's; then page 1 is loaded again and 0 returned.
    int updateSomeGrpInfo(QString strGrpSerl);
    // 1 loading, 2 normal, 3 failure; other values change nothing.
    void showTreePage(int nPage);
    void clearTree();
    void setWndType(int nType);
    int getVisibleRowCnt() const;
    void setMaxHeight(int nHgt);
    void setTreeWidth(int nWth, int, int) { m_nTreeWidth = nWth; }

    // For tests and owners: the pacing of automatic reloads (default 1000 ms, 3).
    void setAutoReloadLimits(int nFirstDelayMs, int nMaxReloads);

    GrpLstWgt *grpList() const;
    MultPageWgt *pageSelector() const;
    GROUP_INFO currentGrp() const { return m_tCurGrp; }
    QString selectedSerial() const { return m_strSelSerl; }
    int curPage() const { return m_nCurPage; }

public slots:
    void slot_getRootGrp();
    // nManOrPass: 0 asked for by the user, 1 by the tree itself.
    void slot_reloadRootGrp(int nManOrPass);
    void slot_getOnePageGrpInf(int nPageNm, int nOnePageCnt);

signals:
    void sigGetRootGrpCam(TGrpInf tGrpInf);
    void sigSelGrp(TGrpInf tGrpInf);
    void sigEmptyGrp();
    // 0 after a network failure or time-out, 1 when a user reload ended in an error reply.
    void sigGetGrpFail(int nRoot);
    void sigTreeSzChg(int nWth, int nHgt);
    void sigGetParent();

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void slot_recvRootGrp(int nRet, QString strDescp, QByteArray byArrRes);
    void slot_recClkSel(TGrpInf tGrpInf);

private:
    void initCtrl();
    void requestPage(int nPage, int nOnePageCnt);
    void showPage(QWidget *pPage);

    Ui::GrpTreeWgt *m_ui;
    QMovie *m_pMovie;           // child of the widget
    CReloadBackoff *m_pBackoff; // child of the widget
    const int m_nOnePageCnt = 10;
    int m_nCurPage = 1;
    bool m_bManulReload = false;
    bool m_bPassvReload = false;
    QList<GROUP_INFO> m_lstGrp; // the last page loaded
    GROUP_INFO m_tCurGrp;       // first group of the last non-empty page, level 1
    QString m_strCurSerl;
    GROUP_INFO m_tSelGrp;
    QString m_strSelSerl;
    QMap<int, QString> m_mapSelPath;
    int m_nTreeWidth = 0; // stored for the owner, not read
    quint64 m_nAwaitReqId = 0; // the page request the widget waits for; 0 none
};
