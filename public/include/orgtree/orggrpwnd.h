#pragma once

// OrgGrpWnd: the drop-down window that opens from the resource panel head. It
// holds the organisation/group switch (OrgGrpWgt) and a bar with refresh and
// confirm buttons, and decides when a selection is passed on to the head:
// type 1 (a top-level window with the bar) passes the first organisation on
// at once and later ones when the user confirms; type 2 (a window owned by
// the head, without the bar) passes every selection on at once and hides.
//
// Owned by the head (OrgTreeHeadWgt), which shows, moves, hides and deletes
// it. Esc does nothing; losing focus does not close it. GUI thread only.

#include "resourcerecords.h"

#include <QDialog>
#include <QMap>

class OrgGrpWgt;

namespace Ui {
class OrgGrpWnd;
}

class OrgGrpWnd : public QDialog
{
    Q_OBJECT
public:
    // The head passes no parent for type 1 and itself for type 2.
    explicit OrgGrpWnd(QWidget *parent = nullptr);
    ~OrgGrpWnd() override;

    void setWndType(int nWndType);
    void getRootOrgGrp(int nShowOrgOrGrp);
    void setSelOrg(int nOrgId, QMap<int, int> mapParent);
    void setSelGrp(QString strGrpSerl, QMap<int, QString> mapPath);
    void showLoading();
    void clearTree();
    void setGetParentFail(QString strCode);
    // The organisation passed on while none was chosen.
    ORGA_INFO getSelOrg() const { return m_tInitOrgInf; }
    void setTabBtnStyle(int nType, int nSel);
    void setTreeWidth(int nWth, int n2, int n3);
    int updateSomeOrgInfo(int nOrgId);
    int updateSomeGrpInfo(QString strGrpSerl);

    int wndType() const { return m_nWndType; }
    OrgGrpWgt *orgGrpWgt() const;

public slots:
    // 0 the refresh button: forget the choice of the tab shown and reload it;
    // 1 a passive refresh from the owner: forget both choices.
    void slot_refshClked(int nManOrPass = 0);
    void slot_selOrg(ORGA_INFO tOrgInf, int nState = 0);

signals:
    void sigSelOrg(ORGA_INFO tOrgInf, int nState = 0);
    void sigSelGrp(GROUP_INFO tGrpInf, int nState = 0);
    void sigGetParent();
    void sigSelOrgOrGrp(int nShowOrgOrGrp);
    void sigOrgGrpWndClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private slots:
    void slot_selGrp(GROUP_INFO tGrpInf, int nState = 0);
    void slot_emptyGrp();
    void slot_cofmClked();

private:
    void hideBottomBar(const char *pLogText);
    void showBottomBar();

    Ui::OrgGrpWnd *m_ui;
    int m_nWndType = 1;
    int m_nShowOrgOrGrp = 1;
    // Reports the root a refresh loaded into a drop-down that had no tree yet.
    QMetaObject::Connection m_rootReport;
    int m_nEmptyGrp = 0;
    ORGA_INFO m_tInitOrgInf;
    ORGA_INFO m_tSelOrgInf;
    GROUP_INFO m_tSelGrpInf;
};
