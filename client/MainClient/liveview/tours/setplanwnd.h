#pragma once

// SetPlanWnd: the dialog in which the user sets up one tour plan: the
// organisation or group a quick tour walks, or the cameras of a custom plan
// (loaded page by page into a SelCamLstWgt, added through the camera selection
// dialog), and the seconds per page. The plan chooser creates one editor and
// re-opens it on a plan through setPlanInf. A changed custom plan is saved
// with its whole order (every camera with its position; all pages are fetched
// first); an unchanged one sends no cameras. GUI thread only.

#include "resourcerecords.h"

#include <QDialog>
#include <QMap>

class HintWnd;
class QTimer;
class SelCamFrmOrgWnd;

namespace Ui {
class SetPlanWnd;
}

class SetPlanWnd : public QDialog
{
    Q_OBJECT
public:
    explicit SetPlanWnd(QWidget* parent = nullptr);
    ~SetPlanWnd() override;

    void setPlanInf(rdTrInf tRdTrInf, int nGetCam);
    void setPopShow(int nShow);
    void updatePopPos(QWidget* anchor);
    void setCmpyInf(int nArg, int nAppId);
    void setTabBtnStyle(int nType);

    // For the chooser and tests.
    rdTrInf planInf() const { return m_plan; }
    SelCamFrmOrgWnd* selCamWnd() const { return m_pSelCamOrgWnd; }
    bool allLoaded() const { return m_bAllLoaded; }

    // Reads a plan-camera page: true on JSON with code "200".
    static bool parsePlanCamLstInf(const QByteArray& reply, QList<CAMERA_INFORMATION>* cams, int* total,
                                   QString* msg, QString* code);
    // Reads a save reply: true on JSON with code "200"; *count from "data".
    static bool parseChgInf(const QByteArray& reply, int* count, QString* msg, QString* code);
    // The seconds a custom interval text stands for: 30..3600, no number 30.
    static int clampInterval(const QString& text);

signals:
    void sigClsClk();
    void sigPlanSaveSuc(TRdTrInf tRdTrInf);
    void sigFstPlanNoAuth();

public slots:
    void slot_clsBtnClcked();
    void slot_toastTmout();
    void slot_getPlanCamLst(qlonglong nId, int nPageSz, int nPageNo);
    void slot_radButCliked();
    void slot_saveButClked();
    void slot_retryGetCamLst();
    void slot_lstDelItem(bool bCamSz);
    void slot_clkAddCam();
    void slot_confSelCamInf(QMap<int, int> mapIdxOrgId, QMap<int, QMap<int, camera_information>> mapOrgIdCamInf,
                            QMap<int, QString> mapIdxGrpSerl,
                            QMap<QString, QMap<int, camera_information>> mapGrpSerlCamInf);
    void slot_orgHeadIfExpOrg(int nExp);
    void slot_fastSelOrg(org_info tOrgInf);
    void slot_fastSelGrp(TGrpInf tGrpInf);
    void slot_editPshBtnClked();
    void slot_planNmChged();
    void slot_getRdTrPlanCamLstInf(QByteArray byArrRst, qlonglong nId);
    void slot_chgRdTr(QByteArray byArrRst, qlonglong nId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void initCtrl();
    void showToast(const QString& text);
    void showInterval(int nSeconds);
    void setEditStyle(int nStyle); // 0 normal, 1 typing, 2 set
    void askNextPage();
    void seedSelCamWnd();
    void sendSave();
    void endSave(const QString& toast);
    bool wholeOrderNeeded() const;
    void pageFailed(const QString& code);
    void resendPendingPage();
    int pageCap() const;

    Ui::SetPlanWnd* m_pUi;
    rdTrInf m_plan;
    ORGA_INFO m_selOrg;
    GROUP_INFO m_selGrp;
    int m_nPageSz = 8;
    QMap<QString, CAMERA_INFORMATION> m_mapLoaded;
    bool m_bAllLoaded = false;
    bool m_bSaving = false;
    bool m_bSaveAfterLoad = false; // a changed plan waits for its missing pages
    bool m_bNew = false;
    int m_nPagesAsked = 0;
    quint64 m_nCamReqId = 0; // the page request the editor waits for
    int m_nPendingPage = 0;  // a page not sent yet (its kind was busy)
    int m_nPendingTries = 0;
    bool m_bSelWndWasShown = false;
    HintWnd* m_pToast = nullptr;
    QTimer* m_pToastTimer = nullptr;
    SelCamFrmOrgWnd* m_pSelCamOrgWnd = nullptr;
};
