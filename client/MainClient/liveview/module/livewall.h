#pragma once

// CLiveWall: the live-view module, exported by the library LiveWall. Built
// from the construction string (see CLiveWallSession), it shows the resource
// panel beside a grid of 25 play windows in fourteen split layouts, opens
// cameras from the panel (one at a time, or the first online cameras of an
// organisation or group), keeps named custom screens per account and company
// with the cameras that played in them, reports snapshot, recording and talk
// results, renames camera channels, and stops every stream ten minutes after
// it was hidden, and runs tours: the cameras of an organisation, a group or
// a stored plan, page by page through the play windows (livewalltours.cpp).
//
// Ownership: the host creates one live view and deletes it; the live view
// owns its form, the panel, the 25 windows (which own their engines) and its
// dialogs. A live view built from a non-empty construction string whose
// "ParentWnd" names no live window ends the process during construction.
//
// Threads: GUI thread only, except GetAppKey and GetAesKey, which any thread
// may call. Signals that the play engines emit on their threads arrive queued.

#include "livewallexport.h"
#include "resourcerecords.h"
#include "screenrecords.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <string>

class CAwaitedRequest;
class CChildWndPlay;
class CEscTipWnd;
class CLiveWallSession;
class CMsgBox;
class COrgCamWnd;
class CRoundTourCfg;
class CTurningTipWnd;
class CTurningWnd;
class ChangeChanelNameWin;
class DelScreenDialog;
class ModifyScreenDialog;
class NewScreenDialog;
class QButtonGroup;
class QGridLayout;
class QPushButton;
class QTimer;
class ScreenSelWgt;
class ScreenTips;
class SelPlanWnd;
struct SPLIT_LAYOUT;
class ShowCameraInfo;

namespace Ui {
class LiveWallClass;
}

class LIVEWALL_EXPORT CLiveWall : public QWidget
{
    Q_OBJECT

public:
    // bAdminRight: the member administers the company (renames need no menu permission).
    explicit CLiveWall(const QString& strCmdLine = QString(), QWidget* parent = nullptr, bool bAdminRight = false);
    ~CLiveWall() override;

    QString getCustCmpyNm() const { return m_strCustCmpyNm; }
    // The SDK application key and the text key of stored verification codes.
    static std::string GetAppKey();
    static std::string GetAesKey();
    std::string GetCfgPath() const { return m_pCfgFilePath; }

    // ---- what the host calls ----
    void SetPlayWndVolumeOpen(bool bShown);
    void OnModuleChange(bool bShown);
    void ChangeOpenToken();
    void setFullWinFlagInitFun();
    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    void WndMoveFunc();
    void SetVideoLevel(int level);
    void SetOpenAIFlag(bool bOpen);
    bool GetOpenAIFlag() const { return m_bOpenAI; }
    void SaveRoundTourCfg();
    void CloseAllVideoRecord();
    // Stores the cameras of the grid into the current screen (or the one just left).
    void SavePlayingChannel(bool bPrevious);
    // Writes ScreenInfo.xml.
    void SaveCustonScreenInfo();
    void saveLstRdTrPlanId();
    void showTurningTipWnd();
    void delTurningTipWnd();
    void StopTurningFunc();
    // An alarm's camera in the quick-preview screen.
    void StartMsgQuickPlay(QString deviceSerial, int channelNo);

    // ---- what the play windows and the panel ask ----
    bool HasVideoTalking() const;
    int GetCurWndNum() const;
    bool hasPasswdInputWndShow() const;
    QSize GetPlayAreaSize() const;
    void UpdateCamPosFunc(int index, bool bForce);
    void SetToolBarShowBtnVisible(bool bVisible);
    // Overridable so that tests of the play window can stand for any state.
    virtual bool IsFullScreen() const;
    virtual bool IsFullScreenOneWnd() const { return m_bOneWndMax; }
    virtual bool IsTurningPlay() const;
    virtual bool IsTurningPaused() const { return IsTurningPlay() && m_bTurningPaused; }
    virtual bool IsTurningStopped() const { return !m_bIsTurningPlay; }
    virtual bool IsTurningStarted() const { return m_bTurningStarted; }
    // The view is hidden past the stop-all: the tour stands still and no
    // page window starts a stream until it is shown again.
    bool IsTourHeld() const { return m_bTourHeld && m_bIsTurningPlay; }
    virtual int GetCurTurningDevNum() const { return m_nCurTurningDevNum; }
    // For tests: the tour's bar, plan and counters.
    CTurningWnd* GetTurningWnd() const { return m_pTurningWnd; }
    rdTrInf CurRdTrInf() const { return m_curRdTrInf; }
    int TurningPageNo() const { return m_pTurningPageNo; }
    int TurningPasses() const { return m_nTurningTms; }
    int TurningTotalPasses() const { return m_nTurningTotTms; }
    int RdTrFetchMode() const { return m_nRdTrFetchMode; }
    bool ExcludeOfflineDev() const { return m_bExcludeOfflineDev; }
    // Passes after which a tour restarts: ceil(7200 / (interval x pages)), 1 beyond 7200 s or at 0.
    static int calTotTurningScrNums(int nIntervalSec, int nPages);
    // The camera check reply of a tour page: check key (serial + channel) -> check status.
    static bool parsePlanCamStt(const QByteArray& reply, QMap<QString, int>* results, QString* msg, QString* code);
    bool IsOrgExp() const { return m_bOrgExp; }
    // The layout chooser is open: the play windows keep their tool bars hidden
    // (a tool bar is a window of its own and would take the chooser's clicks).
    bool IsLayoutChooserShown() const { return m_bLayoutChooserShown; }
    QMap<QString, CAMERA_INFORMATION> GetCurOrgAllDevMap() const;
    QList<int> getPlayingCamLst() const { return m_mapPlyingCam.keys(); }
    void clrCamNmPos() {}
    QPoint getTurnBtnGlobalPos() const;
    void setRdTrAtWndPos();
    // The tour plan chooser, made at its first use if not made yet.
    SelPlanWnd* selPlanWnd();
    // 1 organisation, 2 group, 0 neither: the tree of the running tour; -1 without tour.
    virtual int getShowOrgOrGrp() const;
    bool bTrustDevPlaying() const;

    // The tables of cameras that play (id -> window) and that are open on the
    // current screen (id -> window, id, origin).
    void UpdatePlayingCam(int cameraId, int index, bool insert);
    void UpdateScreenOpenedCam(int cameraId, int index, int nOrgOrGrp, bool insert);
    void ClearScreenOpenedCam();
    QMap<int, int> PlayingCams() const { return m_mapPlyingCam; }
    QMap<int, WND_PLAY_INFO> ScreenOpenedCams() const { return m_mapScreenOpenedCam; }

    // ---- the grid ----
    void CreatePlayWnd();
    void UpdateSplitData(const QString& strLayout);
    void SetCurrentLayout();
    void SetGridLayoutStretch(int n);
    void FullScreenOnePlayWnd(int index);
    void UpdateChildensPlayWinInfo();
    void ModifyCustomScreenLayout();
    void EnableCustomScreenWgt(bool bEnable);
    void InitCustomScreenInfo();
    void RestorePlayingChannel();

    // For tests and the host: the windows, the panel, the screen bar and the
    // current layout state.
    CChildWndPlay* GetPlayWnd(int index) const;
    COrgCamWnd* GetOrgCamWnd() const { return m_pOrgCamWnd; }
    ScreenSelWgt* GetScreenSelWgt() const;
    QString CurrentLayout() const { return m_strLayout; }
    int SelectedWndIndex() const { return m_nSelWndIdx; }
    int SpreadPageSize() const { return m_nRdTrPlayWndNum; }
    bool IsEmbedded() const { return m_bEmbedded; }
    // The stop-all interval (600000 ms unless a test shortens it).
    void SetStopPlayTimeOut(int ms);

signals:
    void sig_FullScreen(bool bFullScreen, int nModIdx);
    void sig_TurningState(bool bRunning);
    void sig_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    void sigRemoetLogin(QString result);
    void sigChgDevNm(org_info orgInfo, TGrpInf grpInfo);
    void HideWndSignal();
    void ShowWndSignal();
    void MainWndPosChanged();
    void WndSizeChangedSignal();
    // Emitted by the play windows and their engines.
    void sig_WndChanged(int preWnd, int curWnd);
    void sig_TalkResponse(int errCode, int index);
    void WhichPlayWndClickedSig(std::string strDevSer, int nChnlNum, int index, bool bSetCheck);
    void WhichPlayWndDoubleClickedSig(std::string strDevSer, int nChnlNum, int index);
    void RecordResponseSig(int type, int index, QString strErr);
    void CapResponseSig(int type, int index, QString strErr);
    void sigModifyChannelName(camera_information tCam);
    void sigShowCameraInfo(int nWndIndex, camera_information cameraInfo);
    void UpdateCoverImgTmpSig(std::string devSerial, int channelNo);
    void sigFullScr(int nType);
    void sigPtzCtrlRst(int nType, int nIndex, QString strErr);

public slots:
    void slot_FullWinDisposeSignal();
    void OnEscBtnPressed();
    void CloseAllVideoTalk(int nExceptIndex);
    void DelAllPTZWnd(int nExceptIndex);
    void OnCloseAllVideoBtnClicked();
    void OnCloseBtnClicked();
    void OnLogOut(QString result);
    void slot_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    void GetTreeResponseSlot(int) {}

    // grid, layouts, full screen
    void OnSplitWindowBtnClicked();
    void OnSpltBtnClicked();
    void OnSpltBtnLabelClicked();
    void OnMaxNormalClicked();
    void OnFullScreenBtnClicked();
    void SetTopBottomToolBarVisible(bool isVisible);
    void OnPlayWndExChanged(int preWnd, int curWnd);
    void OnWhichPlayWndClickedFunc(std::string strDevSer, int nChnlNum, int index, bool bSetCheck);
    void OnWhichPlayWndDoubleClickedFunc(std::string strDevSer, int nChnlNum, int index);

    // window actions
    void OnCapturePicFunc(int type, int index, QString strErr);
    void OnRecordResponseFunc(int type, int index, QString strErr);
    void OnTalkResponseFunc(int errCode, int index);
    void OnSnapPicAllFunc();
    void OnCloseAllVideoFunc();
    void onShowCameraInfo(int nWndIndex, camera_information cameraInfo);
    void slot_ptzCtrlRst(int, int, QString) {}

    // opening cameras
    void OnDevItemDbClicked(QVariant camInfo, int index = -1);
    void OnReopenInOneWndSlot();
    void OnSpreadWithOneKey(bool bSelOrg, org_info stOrgInfo, TGrpInf stGrpInfo);
    void GetOrgCamAndStartPlay(QString result, QString id);
    void GetGrpCamAndStartPlay(QString result, QString id);
    void OnGetCamInfoAndQuickPlay(QString result);
    void slot_GetChannelLst(QString result);
    void slot_msgBoxClk(int nOper, int id);
    void OnIsOrgExpSlot(int nExp);
    void slot_OrgWndCreate(int nCreated);
    void slot_OrgCamTabChanged(int index);

    // renaming
    void onModifyChannelName(camera_information tCam);
    void DevChangeName(QString StrChanelName, camera_information caminfo);
    void slot_ChangeChanelName(QByteArray reply);
    void slot_changeNameTimerTimeout();

    // tours
    void slot_turnBtnClicked();
    void slot_startRoundTour(TRdTrInf tRdTrInf);
    void SlotRoudTourExcludeOfflineDev(bool bFlag);
    void OnTurningStateSlot(int state);
    void OnTurningTimerOutSlot();
    void OnTurningGetOrgCamSlot(QString result);
    void slot_getGrpCamResult(QString result, QString strSerl);
    void slot_planCamStt(QByteArray byArrRst, qlonglong nId);
    void slot_getPlanCamLstInf(QByteArray byArrRst);
    void OnClearTurningFunc();

    // custom screens
    void OnAddCustomScreen();
    void OnAddScreenName(QString strName);
    void OnModifyScreenName(QString strOriScreenName, QPushButton* pButton);
    void OnModifyNewScreenName(QString strName);
    void OnDelScreenSelBtn(QPushButton* pBtn);
    void OnProcDelScreen();
    void OnDelCustomScrren(bool bSelected);
    void OnScreenChanged();
    void OnScreenOverLimited(bool bOver);

private slots:
    void OnStopPlayTimerOutSlot();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitializeFunc();
    void markPanelLater(int cameraId, bool panelKnowsPlaying);
    void sendPanelMarks();
    void InitialCrtl();
    bool ParseCmdLine();
    void readCustomInf();
    void ConnectForm();
    void CreateSplitGroups();
    void CreateOrgCamWnd();
    void CreateToolBarShowBtn();

    void SelectLayoutById(int id);
    bool ResolveLayout(const QString& name, SPLIT_LAYOUT* layout) const;
    void ShowModuleTip(int type, const QString& text, bool shadow);
    void ShowTipAtWnd(int index, int type, const QString& text, bool bindWnd);
    void ShowToast(QWidget* tip, const QPoint& inModule);
    void ShowModalTip(const QString& text, bool centreOverArea);
    void ShowRenameTip(const QString& text);
    void ShowMsgBox(const QString& text);
    void PlaceOverArea(QWidget* window, bool alwaysWithPanel) const;
    void PlaceSelPlanWnd();
    QPoint PlayWndPosInModule(int index) const;
    void requestSpread();
    void StopWindowForSpread(CChildWndPlay* wnd);
    void ReleaseWindowCamera(CChildWndPlay* wnd);
    void requestRestore();
    void RestoreReply(const QString& result);
    void StartSpreadReply(const QString& result, bool organisation);
    void StartInWindow(CChildWndPlay* wnd, const CAMERA_INFORMATION& cam);
    void EndProcess(int code);

    // tours (livewalltours.cpp)
    void InitTours();
    void startTour(const rdTrInf& plan, bool bRestart);
    void requestTourPage();
    void stopTurningTimer();
    void startTurningTimer();
    void holdTour();
    void releaseTour();
    void handleOrgGrpPage(const QString& result, bool bOrg);
    void showTourPage(const QList<CAMERA_INFORMATION>& cams, bool bByStatus, const QList<int>& statuses);
    void playByStatus(CChildWndPlay* wnd, const CAMERA_INFORMATION& cam, int nStatus);
    void tourPageFailed(const QString& strMsg, bool bShowMsg);
    void tourToast(const QString& text, bool bNeedNotMinimised);

    Ui::LiveWallClass* m_pUi;
    CLiveWallSession* m_pSession; // child

    // start-up
    QString m_strCmdLine;
    uintptr_t m_hParentWnd = 0;
    bool m_bEmbedded = false;
    std::string m_pCfgFilePath;
    std::string m_strAppKey;
    QString m_strPhone;
    int m_nUserId = 0;
    int m_nCompanyId = 0;
    QString m_strCustCmpyNm;
    bool m_bAdminRight = false;
    bool m_bOpenAI = false;
    bool m_bExcludeOfflineDev = false;

    // host-facing state
    QTimer* m_pStopPlayTimer = nullptr; // child
    int m_nStopPlayTimeOut = 0;
    QVector<int> m_vecStopPlayWnd;
    bool m_bFullWinFlag = false;
    bool m_bOrgExp = false;
    bool m_bLayoutChooserShown = false;
    bool m_bOrgWndCreated = false;
    bool m_bResized = false;
    QPoint m_ptResizedAt; // the live view's place on the screen at the last resize
    bool m_bSelPlanWndShown = false;
    bool m_bTitleDrag = false;
    QPoint m_ptTitlePress;
    bool m_bScreenTipsShown = false;
    bool m_bNewScreenDlgShown = false;
    bool m_bModifyScreenDlgShown = false;
    bool m_bDelScreenDlgShown = false;
    bool m_bShowCameraInfoShown = false;

    // grid
    QVector<CChildWndPlay*> m_vecPlayWnd; // children of videoarea_widget
    int m_nSelWndIdx = 0;
    QString m_strLayout;
    int m_nRdTrPlayWndNum = 1;
    int m_nCurWndNum = -1;
    bool m_bOneWndMax = false;
    bool m_bMaximized = false;
    QRect m_rcNormal;
    QButtonGroup* m_pSplitIconGroup = nullptr;
    QButtonGroup* m_pSplitLabelGroup = nullptr;
    QGridLayout* m_pGridLayout = nullptr; // of videoarea_widget, replaced by every build

    // cameras
    QMap<int, int> m_mapPlyingCam;
    // Cameras whose playing state the panel has not heard of yet, with the
    // state it knows (see UpdatePlayingCam).
    QMap<int, bool> m_panelMarksDue;
    QDeadlineTimer m_panelMarksUntil; // the marks wait for windows' first pictures until then
    QMap<int, WND_PLAY_INFO> m_mapScreenOpenedCam; // of the current screen
    QMap<int, WND_PLAY_INFO> m_pPlayingCamMap;     // being restored
    QMultiMap<QString, CAMERA_INFORMATION> m_mapMultiMap; // by device serial
    QList<QPair<QString, int>> m_spreadEntries; // serial and id of what the last spread added
    // The spread asked for last: an organisation's first page or a group's.
    CAwaitedRequest* m_pSpreadReq = nullptr; // child
    CAwaitedRequest* m_pRestoreReq = nullptr; // child: the restore's camera list awaited
    QList<int> m_restoreIds;                  // the cameras it asks for
    bool m_bSpreadOrg = true;
    int m_nSpreadOrgId = 0;
    QString m_strSpreadGrp;
    CAMERA_INFORMATION m_reopenCam; // handed from OnDevItemDbClicked to OnReopenInOneWndSlot
    rdTrInf m_curRdTrInf;

    // renaming
    QPointer<ChangeChanelNameWin> m_pChangeChanelNameWin; // child, made on first use
    CAMERA_INFORMATION m_renameCamInfo;
    QString m_strNewChannelName;
    QTimer* m_changeNameTimer = nullptr; // child
    QMap<quint64, QPair<CAMERA_INFORMATION, QString>> m_mapRenameReqs; // request id -> camera, name

    // children
    COrgCamWnd* m_pOrgCamWnd = nullptr;
    CEscTipWnd* m_pEscWnd = nullptr;
    QPushButton* m_pToolBarShowBtn = nullptr;
    ShowCameraInfo* m_pShowCameraInfo = nullptr;
    CMsgBox* m_pMsgBox = nullptr;
    ScreenTips* m_pScreenTips = nullptr;
    NewScreenDialog* m_pNewScreenDlg = nullptr;
    ModifyScreenDialog* m_pModifyScreenDlg = nullptr;
    DelScreenDialog* m_pDelScreenDlg = nullptr;
    QPointer<QPushButton> m_pModifyScreenBtn;
    QPointer<QPushButton> m_pDelScreenBtn;

    // tours
    bool m_bIsTurningPlay = false;
    bool m_bTurningPaused = false;
    bool m_bTurningStarted = false;
    int m_pTurningTmMSec = 0;
    int m_pTurningPageNo = -1;
    int m_nTurningTotalPg = 0;
    int m_nTurningTotTms = 0;
    int m_nTurningTms = 0;
    int m_nCurTurningDevNum = 0;
    bool m_bTurningTrustDev = false;
    int m_nTurningUntrustTot = -1;
    int m_nTurningTrustTot = -1;
    int m_nRdTrFetchMode = -1;
    CAwaitedRequest* m_pTourReq = nullptr; // child: the page request awaited (late replies are dropped)
    int m_nTourRetryDelayMs = 0;   // back-off of a failed page after cameras were shown
    QTimer* m_pTourRetryTimer = nullptr; // child: re-asks a failed page
    // The stop-all of a hidden view holds the tour: no request goes out and no
    // reply is played until the view is shown again.
    bool m_bTourHeld = false;
    enum TourDue { TourDueNone, TourDueInterval, TourDueTick, TourDueRequest };
    TourDue m_nTourDue = TourDueNone; // what the show owes the held tour
    QTimer* m_pTurningTimer = nullptr;
    CRoundTourCfg* m_pRoundTourCfg = nullptr;
    CTurningWnd* m_pTurningWnd = nullptr;
    QPointer<CTurningTipWnd> m_pTurningTipWnd; // own window, deletes itself when closed
    SelPlanWnd* m_pSelPlanWnd = nullptr;
    long long m_nLastPlanId = 0; // the plan chosen last, from the settings at start
};
