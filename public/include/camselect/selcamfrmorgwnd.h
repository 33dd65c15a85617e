#pragma once

// SelCamFrmOrgWnd: the dialog in which the user picks cameras of the company
// from its organisation tree or its camera groups, in multi-selection (tour
// plan editor) or single selection (alarm filter). Each camera table holds the
// selection of the one organisation or group it shows; the dialog keeps the
// selection of every organisation and group visited, takes a table's
// selection over whenever the table moves on and on confirm, and hands
// earlier picks back to a table through CSelCamDataCenter. Confirm emits
// sigConfSelCamInf; the selection stays until the receiver calls clearSelData.
// GUI thread only.

#include "resourcerecords.h"
#include "selcamdatacenter.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

class BlankTrsWnd;
class GetPlanCamMidWnd;

namespace Ui {
class SelCamFrmOrgWnd;
}

class SelCamFrmOrgWnd : public QDialog, public CSelCamDataCenter
{
    Q_OBJECT
public:
    explicit SelCamFrmOrgWnd(QWidget* parent = nullptr);
    ~SelCamFrmOrgWnd() override;

    void setSelMode(int nMode);
    void getRootOrgInf(bool bLock);
    void getRootGrpInf(bool bLock);
    void setSeltedCamLst(QList<camera_information> lstCam);
    void setMidWndShow(int nType);
    void setOnlyCurLevel(bool bOnly);
    void setHasSelCam(bool bHas) { m_bHasSelCam = bHas; }
    void clearSelData();
    void updatePos();
    void setPopShow(int nShow);

    bool getOrgSeltedCam(QList<int> lstOrgId, QMap<QString, camera_information>* pMapSerChlInf) override;

    // For tests: what the dialog holds now.
    QMap<int, int> idxOrgId() const { return m_mapIdxOrgId; }
    QMap<int, QMap<int, camera_information>> orgIdCamInf() const { return m_mapOrgIdCamInf; }
    QMap<int, QString> idxGrpSerl() const { return m_mapIdxGrpSerl; }
    QMap<QString, QMap<int, camera_information>> grpSerlCamInf() const { return m_mapGrpSerlCamInf; }
    GetPlanCamMidWnd* midWnd() const { return m_pMidWnd; }

signals:
    void sigConfSelCamInf(QMap<int, int> mapIdxOrgId, QMap<int, QMap<int, camera_information>> mapOrgIdCamInf,
                          QMap<int, QString> mapIdxGrpSerl,
                          QMap<QString, QMap<int, camera_information>> mapGrpSerlCamInf);
    void sigClsClk();
    void sigRetryGetPlanCam();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The wait, shown before this dialog (whose parts are laid out only as
    // it shows), placed again from the parts' laid-out sizes.
    void showEvent(QShowEvent* event) override;

private slots:
    void slot_clsBtnClcked();
    void slot_searchPshButClk();
    void slot_retToNorPshBtnClked();
    void slot_cfmClked();
    void slot_OnlyCurrentLevelClicked();
    void slot_selOrg(ORGA_INFO tOrgInf, int nState);
    void slot_orgGetRootThenGetCam(ORGA_INFO tOrgInf);
    void slot_clkOrgOrGrp(int nShowOrgOrGrp, int nIfClrCamTblSelIf);
    void slot_selGrp(GROUP_INFO tGrpInf, int nState);
    void slot_grpGetRootThenGetCam(GROUP_INFO tGrpInf);
    void slot_emptyGrp();
    void OnOrgGrpBtnClicked(int nPreType, int nCurType);
    void slot_orgChgUpdate();
    void slot_chgOrgSvSeltedCam(int nOrgId, QMap<int, camera_information> mapIdxInf,
                                QMap<QString, camera_information> mapSerChlInf);
    void slot_chgGrpSvSeltedCam(QString strGrpSerl, QMap<int, camera_information> mapIdxInf,
                                QMap<QString, camera_information> mapSerChlInf);
    void slot_unSelOrgCam(int nOrgId, int nIdx, QString strSerChl);
    void slot_unSelGrpCam(QString strGrpSerl, int nIdx, QString strSerChl);
    void slot_onlySelCam(int nOrgId, QString strGrpSerl, int nIdx, camera_information tCamInf);

private:
    void initCtrl();
    void getRootInf(int nKind, bool bLock);
    void resetSearch();
    void showOnlyCurLevelWgt();
    void setMidWndPos();
    // Files a group's serial under its index; an index that another group
    // already holds moves on to the next free one, so no group is lost.
    void fileGrpIdx(const QString& strGrpSerl);
    void emitSingle(int nKind);
    static QMap<QString, camera_information> keyMap(const QMap<int, camera_information>& map);

    Ui::SelCamFrmOrgWnd* m_pUi;
    int m_nShowOrgOrGrp = 1;
    int m_nSelMode = 0;
    bool m_bHasSelCam = true;
    ORGA_INFO m_tCurOrgInf;
    GROUP_INFO m_tCurGrpInf;
    QMap<QString, GROUP_INFO> m_mapSerlGrpInf;
    QList<camera_information> m_lstPlanCam;
    QMap<int, int> m_mapIdxOrgId;
    QMap<int, QMap<int, camera_information>> m_mapOrgIdCamInf;
    QMap<int, QString> m_mapIdxGrpSerl;
    QMap<QString, QMap<int, camera_information>> m_mapGrpSerlCamInf;
    QMap<QString, camera_information> m_mapSerChlInf;
    GetPlanCamMidWnd* m_pMidWnd = nullptr;
    bool m_bMidHidByPop = false;
    BlankTrsWnd* m_pBlankWnd = nullptr;
    bool m_bLvlChgInSearch = false;
};
