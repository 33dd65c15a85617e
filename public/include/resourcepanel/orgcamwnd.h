#pragma once

// COrgCamWnd: the left-hand resource panel of the live-view and playback
// modules. Its head picks an organisation or group; the panel then loads its
// cameras page by page into three views at once (cards, table, list), filters
// them by status, searches cameras and departments, and tells its owner of
// double-clicked cameras, rename requests and layout changes by signals.
//
// The owner is held as a plain widget: the panel reaches it only by the
// signals below and, in the live view, by the by-name slot
// "slot_turnBtnClicked()"; cards take covers from its signal
// UpdateCoverImgTmpSig(string, int). The playback instance has no owner.
//
// GUI thread only. The panel owns its form and every widget it creates; the
// owner owns the panel (Qt parent) and must outlive it.

#include "campageloader.h"
#include "resourcerecords.h"
#include "searchmarks.h"

#include <QMap>
#include <QPoint>
#include <QVariant>
#include <QVector>
#include <QWidget>

namespace Ui {
class OrgCamWnd;
}
class CCusListCtrl;
class CCusTableListCtrl;
class CDevListCtrl;
class COrgListCtrl;
class OrgTreeHeadWgt;
class QMovie;
class QTimer;

class COrgCamWnd : public QWidget
{
    Q_OBJECT

public:
    COrgCamWnd(QWidget *parent, QWidget *pOwner, bool bLiveView);
    ~COrgCamWnd() override;

    // Operations of the owner.
    ORGA_INFO getCurOrgInf() const { return m_stCurOrg; }
    GROUP_INFO getCurGrpInf() const { return m_stCurGrp; }
    void SetOwnerFlag(int flag) { m_nOwnerFlag = flag; }
    void SetTurningFlag(int turning) { m_nTurning = turning; }
    int GetTurningFlag() const { return m_nTurning; }
    // Every camera received for the current organisation or group, by camMapKey.
    QMap<QString, CAMERA_INFORMATION> GetCurOrgAllDevMap() const { return m_mapCurOrgAllDev; }
    bool IsListTypeFrameVisible() const;
    QPoint getTurnBtnGlobalPos() const;
    void HideTurnFrame();
    ORGA_INFO getSelOrgInf() const;
    int getSelType() const;
    void setOrgGrpWndPos(int x, int y);
    void moveOrgGrpWnd();
    void showOrgGrpWnd();
    int hideOrgGrpWnd(int bDestroy);
    void setOrgGrpWndParent(QWidget *parent);
    // Reloads the shown list after a rename; the vectors are not read.
    void realPlayDevNmChgdUpdate(QVector<ORGA_INFO> orgs, QVector<GROUP_INFO> groups);

    // The key of a camera in GetCurOrgAllDevMap: serial, '_' and channel number
    // (a separator, so that "X1"+1 and "X"+11 stay apart).
    static QString camMapKey(const CAMERA_INFORMATION &camera);

    // For the owner and tests: the views, the head and the load state
    // (-1 nothing yet, 0 requested or loaded, 1 network failure, 2 changed on the server).
    CDevListCtrl *cardView() const { return m_pDevListCtrl; }
    CCusTableListCtrl *tableView() const { return m_pTableListCtrl; }
    CCusListCtrl *listView() const { return m_pCusListCtrl; }
    CDevListCtrl *searchCardView() const { return m_pSearchDevListCtrl; }
    COrgListCtrl *orgSearchList() const { return m_pOrgListCtrl; }
    OrgTreeHeadWgt *head() const;
    int loadState() const { return m_nLoadState; }
    int devStatusFilter() const { return m_nDevStatus; }

signals:
    void sigIfExpOrg(int nExp);
    void OnItemDkClicked(QVariant camInfo, int nWndIdx = -1);
    void sigPlayingCamState(int camerId, bool bSert);
    void sigEmitPlayingLst();
    void sigWndCreate(int type);
    void sigTabChanged(int index);
    void sigUpCldWndBk(camera_information tCam);
    void signalModifyChannelName(camera_information tCam);
    void signalSpreadWithOneKey(bool bSelOrg, org_info stOrgInfo, TGrpInf stGrpInfo);

public slots:
    void OnOrgWndItemClicked(org_info tOrgInf, int nState = 0);
    void slot_selGrp(TGrpInf tGrpInf, int nState = 0);
    void slot_hideAllSubOrgWgt();
    void OnSearchTabCancelBtnClicked();
    void OnSelDevStatusIndexChanged(int index);
    void ondevSelectBtnClicked();
    void onorgSelectBtnClicked();
    void OnOrgItemDkClicked(org_info orgInfo);

private slots:
    void InitCtrl();
    void OnGetOrgCamSlot(const CCamPageLoader::CamReply &reply);
    void OnReturnPage0Clicked();
    void OnSearchBtnClicked();
    void OnSearchResultSlot(const CCamPageLoader::CamReply &reply);
    void OnSearchOrgResultSlot(const CCamPageLoader::OrgReply &reply);
    void OnUpdateBtnClicked();
    void slot_orginGetOrgnz();
    void slot_AcesLosEff();
    void OnBigLabBtnClicked(bool bChecked);
    void OnSmallLabBtnClicked(bool bChecked);
    void OnListLabBtnClicked(bool bChecked);
    void ChangedListType(int type);
    void OnLoadPageCamSlot(int page, int listType, bool bSearchType);
    void slot_upCldWndBk(camera_information tCam);
    void slot_OrgChangedWaitWinFunc();
    void slot_getGrpCamResult(const CCamPageLoader::CamReply &reply);
    void slot_sechGrpCamRslt(const CCamPageLoader::CamReply &reply);
    void slot_SpreadWithOneKey();
    void OnLoadNextPageOrgSlot(int page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void connectCardView(CDevListCtrl *view, bool relayCovers);
    void handlePageReply(const CCamPageLoader::CamReply &reply, bool group);
    void fillViews(const std::vector<CAMERA_INFORMATION> &cameras, int pageCount, int total);
    // The card view, when it is the kind shown, gets its cards ready while a page is on its way.
    void prepareCardView();
    void startChangedWait(bool group);
    void showUpdating();
    void showSearchOutcome();
    void applyKindView(int kind);
    void setCancelButtonActive(bool active);
    // Gives the head the drop-down's place in screen coordinates: the drop-down
    // is a window of its own, placed at m_orgGrpWndAt of its parent.
    void placeOrgGrpWnd();
    QString searchText() const;

    Ui::OrgCamWnd *ui;
    QMovie *m_pLoadMovie = nullptr; // owned (no parent)
    CCamPageLoader *m_pLoader = nullptr;
    QTimer *m_pChangedTimer = nullptr;
    bool m_bChangedForGroup = false;
    ORGA_INFO m_stCurOrg;
    int m_nCurOrgId = -1;
    GROUP_INFO m_stCurGrp;
    QString m_strCurGrpSerl;
    int m_nPageSize = 20;
    int m_nSelType = 1;
    int m_nDevStatus = -1;
    int m_nListType = 0;
    int m_nLoadState = -1;
    int m_nTurning = 0;
    QPoint m_orgGrpWndAt; // the drop-down's place in its parent's coordinates
    bool m_bLiveView = true;
    QWidget *m_pOwner = nullptr;
    int m_nOwnerFlag = 0;
    QMap<QString, CAMERA_INFORMATION> m_mapCurOrgAllDev;
    CDevListCtrl *m_pDevListCtrl = nullptr;
    CCusTableListCtrl *m_pTableListCtrl = nullptr;
    CCusListCtrl *m_pCusListCtrl = nullptr;
    CDevListCtrl *m_pSearchDevListCtrl = nullptr;
    COrgListCtrl *m_pOrgListCtrl = nullptr;
    CSearchMarks m_search; // organisation-mode search marks
};
