#pragma once

// OrgGrpWgt: switches between the organisation tree (OrgTreeWgt) and the
// group tree (GrpTreeWgt) with two tab buttons, asks the tree shown for its
// data and turns the trees' signals into one set of selection signals. The
// window type decides which tab pair shows and which root reports pass on:
// 1 drop-down window placed by its owner, 2 drop-down below the panel head,
// 3 embedded in the camera-selection dialogs.
//
// Owns both trees: the organisation tree through its form, the group tree
// made a turn after construction or when first needed. GUI thread only.

#include "resourcerecords.h"

#include <QMap>
#include <QWidget>

class GrpTreeWgt;
class OrgTreeWgt;

namespace Ui {
class OrgGrpWgt;
}

class OrgGrpWgt : public QWidget
{
    Q_OBJECT
public:
    explicit OrgGrpWgt(QWidget *parent = nullptr);
    ~OrgGrpWgt() override;

    // Types 1 and 2: upper tab pair, close button shown for nShowBot 1,
    // hidden for 0. Type 3: lower tab pair.
    void setWndType(int nWndType, int nShowBot);
    // Marks a tab of the current pair without switching the tree.
    void setTabBtnStyle(int nType, int nSel);
    void setOrgGrpBtnState(int nKind, int nOnly);
    void setIfClrCamTblSel(int nClr) { m_nIfClrCamTblSel = nClr; }
    void clearTree();
    // 0 a user refresh of the current tree; others a passive refresh, which
    // always reloads the organisation tree.
    void refreshTree(int nManOrPass);
    void showTreePage(int nPage);
    void showLoading();
    void setSelOrgId(int nOrgId, QMap<int, int> mapParent);
    void setSelGrpSerl(QString strGrpSerl, QMap<int, QString> mapPath);
    void setGetParentFail(QString strCode);
    void setTreeWidth(int nWth, int n2, int n3);
    int updateSomeOrgInfo(int nOrgId);
    int updateSomeGrpInfo(QString strGrpSerl);

    int wndType() const { return m_nWndType; }
    int showOrgOrGrp() const { return m_nShowOrgOrGrp; }
    int ifClrCamTblSel() const { return m_nIfClrCamTblSel; }
    OrgTreeWgt *orgTree() const;
    GrpTreeWgt *grpTree() const;

public slots:
    // 1 shows and loads the organisation root, 2 the first group page; no signal.
    void slot_getRootOrgGrp(int nShowOrgOrGrp = 1);

signals:
    void sigSelOrg(ORGA_INFO tOrgInf, int nState = 0);
    void sigGetRootOrgCam(ORGA_INFO tOrgInf);
    void sigGetParent();
    void sigGetRootGrpCam(GROUP_INFO tGrpInf);
    void sigSelGrp(GROUP_INFO tGrpInf, int nState = 0);
    void sigEmptyGrp();
    void sigClkOrgOrGrp(int nShowOrgOrGrp, int nIfClrCamTblSelIf);
    void sigHideWnd();
    void sigTreeSzChg(int nWth, int nHgt);
    void sigOrgGrpBtnClicked(int nPreType, int nCurType);

private slots:
    void slot_showOrg();
    void slot_showGrp();

private:
    void initCtrl();
    void connectGrpTree(GrpTreeWgt *pGrp);
    void styleUpperPair(bool bOrgSelected);
    void styleLowerPair(bool bOrgSelected);

    Ui::OrgGrpWgt *m_ui;
    int m_nWndType = 1;
    int m_nShowOrgOrGrp = 1;
    int m_nIfClrCamTblSel = 0;
    QString m_strPopNorStyle;
    QString m_strPopSelStyle;
    QString m_strEmdNorStyle;
    QString m_strEmdSelStyle;
    GrpTreeWgt *m_pGrpTree = nullptr; // a child of the lower stack once made
    int m_nGrpWndType = 0;             // the type the group tree gets (0 until set)
    int m_nTreeWidth[3] = {-1, 0, 0};  // the last setTreeWidth, for a group tree made later
};
