#pragma once

// SelPlanWnd: the dialog in which the user picks the plan the live view
// tours: the service's preset plan and three custom slots (SinglePlanWgt
// rows). It loads the plans, checks the user's right to the preset plan's
// organisation or group, deletes custom plans after a confirmation, opens the
// plan-kind dialog for an empty slot, holds the exclude-offline switch, and
// hands the chosen plan to the run loop through sigStartRoudTour. The live
// view creates one chooser and keeps it; the chooser never deletes itself.
// GUI thread only; every reply of the plan-list, delete and right-check kinds
// belongs to it (it is their only sender).

#include "resourcerecords.h"

#include <QDialog>

class CMsgBox;
class HintWnd;
class QMovie;
class QTimer;
class SetPlanWnd;
class SetRoundTourMode;
class SinglePlanWgt;

namespace Ui {
class SelPlanWnd;
}

class SelPlanWnd : public QDialog
{
    Q_OBJECT
public:
    explicit SelPlanWnd(QWidget* parent = nullptr);
    ~SelPlanWnd() override;

    void setSelPlanId(qlonglong id) { m_nSelPlanId = id; }
    void setCurOrgInf(org_info org) { m_curOrg = org; }
    void setShieldOfflineChecked(bool bChecked);
    void setCmpyInf(int nCompanyId, int nSecond);
    void updatePopPos();
    void setPopShow(int nShow);

    // For the live view and tests: what the chooser holds.
    rdTrInf curPlan() const { return m_curPlan; }
    rdTrInf presetPlan() const { return m_presetPlan; }
    QVector<rdTrInf> custPlans() const { return m_vecCustPlan; }
    bool presetSaved() const { return m_nPresetSaved == 1; }
    SetPlanWnd* editor() const { return m_pSetPlanWnd; }

    // Reads a plan-list reply: true on JSON with code "200". A first entry of
    // kind 0 replaces *preset; kinds 1 and 2 and later kind-0 entries go to
    // *custom; other kinds are dropped.
    static bool parsePlanLstInf(const QByteArray& reply, rdTrInf* preset, QVector<rdTrInf>* custom,
                                QString* msg, QString* code);
    static bool parseDelInf(const QByteArray& reply);

signals:
    void sigStartRoudTour(TRdTrInf tRdTrInf);
    void sigRoudTourExcludeOfflineDev(bool bFlag);
    void sigClsClk();

public slots:
    void slot_getPlanLst();
    // Reports of the plan editor (a save of a plan; a save refused for want of right).
    void slot_planSaveSuc(TRdTrInf tRdTrInf);
    void slot_fstPlanNoAuth();

private slots:
    void slot_startClicked();
    void slot_clsBtnClcked();
    void slot_toastTmout();
    void slot_planWgtClkSet(TRdTrInf tRdTrInf);
    void slot_defCustPlanClkDel(TRdTrInf tRdTrInf);
    void slot_defPlanSel(TRdTrInf tRdTrInf, int nIfSel = 1);
    void slot_clsMsgBx(int nOper, int nId);
    void OnshieldOfflineDeviceBtnClicked(int nState);
    void OnRoundTourModeClose();
    void OnRoundTourSelectMode(qint64 nPlanID, int nMode);
    void slot_getRdTrPlanLstInf(QByteArray byArrRst);
    void slot_delRdTr(QByteArray byArrRst, qlonglong nId);
    void slot_usrOrgGrpAut(QByteArray byArrRst);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SinglePlanWgt* row(int n) const; // 0 preset, 1..3 custom
    void showListPage();
    void showToast(const QString& text);
    void repointPreset();
    void sendPendingPresetSave();
    void openEditor(const rdTrInf& plan);
    void centreOverMe(QWidget* window);

    Ui::SelPlanWnd* m_pUi;
    int m_nStart = 0;
    int m_nEditorShown = 0;
    int m_nCompanyId = 0;
    int m_nSecond = 0;
    int m_nMsgBoxShown = 0;
    int m_nPresetSaved = 1;
    qlonglong m_nSelPlanId = 0;
    rdTrInf m_curPlan;
    rdTrInf m_presetPlan;
    org_info m_curOrg;
    QVector<rdTrInf> m_vecCustPlan;
    QMovie* m_pMovie = nullptr;
    HintWnd* m_pToast = nullptr;
    QTimer* m_pToastTimer = nullptr;
    QWidget* m_pOwner = nullptr;
    CMsgBox* m_pMsgBox = nullptr;
    qlonglong m_nDelId = 0; // the full id of the plan the confirmation box asks about
    SetRoundTourMode* m_pModeWnd = nullptr;
    SetPlanWnd* m_pSetPlanWnd = nullptr;
    int m_nModeShown = 0;
};
