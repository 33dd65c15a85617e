#pragma once

// CChildWndPlay: one live video window of the live view's grid. It plays one
// camera channel at a time through its play engine (CPlayThread), which runs
// on a thread of the window's own and draws into the native window of the
// video area; the window shows the loading, playing, stopped and error states
// with their texts, keeps the first-frame time-out and a watchdog for pictures
// that stop coming, and asks for the verification code of encrypted streams.
//
// GUI thread only. The module (CLiveWall) creates the windows and hands them
// cameras; the window creates its engine and the engine's thread at its first
// start, and its destructor hands both over to end on their own
// (CThreadKeeper). It owns the overlay tool bar, the PTZ panel (a child of
// the top-level widget) and the quality chooser, and reports clicks, double
// clicks, drags and drops to the module.

#include "resourcerecords.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CCamPosLookup;
class CLiveWall;
class CPTZWnd;
class CPasswdInputWnd;
class CPlayThread;
class CTransParentWnd;
class CVideoLevelWnd;
class QAction;
class QMenu;
class QMovie;
class QThread;
class QTimer;

namespace Ui {
class Wnd;
}

// Verification codes that a user typed and that then played, by the camera's
// key (device serial followed by the channel number). Kept in memory for the
// life of the process only; GUI thread only.
extern std::map<std::string, std::string> g_mapInputEncryptCode;

class CChildWndPlay : public QWidget
{
    Q_OBJECT
public:
    // mainWnd is the live view that owns the window, or null; not owned here.
    CChildWndPlay(CLiveWall* mainWnd, QWidget* parent);
    ~CChildWndPlay() override;

    void SetWndIndex(int index);
    int GetWndIndex() const { return m_iWndIndex; }
    // Path of global_cfg.cfg, handed to the engine (snapshot and recording folders).
    void SetCfgInfo(std::string cfgPath);
    void SetCameraInfo(CAMERA_INFORMATION camInfo);
    // Plays the camera set last. bBatch: one of the cameras of an organisation
    // or group opened together (no verification-code prompt then).
    void StartPlay(bool bBatch);
    void SetCameraInfoAndPlay(CAMERA_INFORMATION camInfo, bool bBatch);
    // A camera of a tour page: nIfAut 1 plays it now, 0 only stores it. It
    // lets pending events run; a call that arrives meanwhile runs after it,
    // and a stop or clear that arrives meanwhile ends it without a start.
    void TurningPlayCam(CAMERA_INFORMATION cam, int nIfAut);
    // The host's top-level window, and whether the verification-code prompt
    // tells it (WM_MODAL_DLG_STATE) while it is open; on by default.
    void SetHostWnd(uintptr_t hWnd) { m_hHostWnd = hWnd; }
    void SetHostWndFlag(bool bOn) { m_bHostWndFlag = bOn; }
    // Takes this window's camera out of the module's table of playing cameras.
    void ClearCurWndPlayingMap();

    bool IsVideoStarted() const { return m_bVideoSatrted; }
    bool IsPlayStarted() const { return m_bPlayStarted; }
    bool IsTxtFrameVisible() const;
    bool IsLoadingShown() const;
    bool IsWndSelected() const { return m_bSelected; }
    CAMERA_INFORMATION GetCameraInfo() const { return m_pCameraInfo; }
    // The native window of the video area, the decoder's drawing target.
    unsigned long GetVideoWndId();
    CLiveWall* GetMainWnd() const { return m_pMainWnd; }
    // The engine, null before the first start; owned by the window's engine thread.
    CPlayThread* GetPlayThread() const { return m_pPlayThread; }
    // Whether this window's verification-code prompt is open.
    bool HasPasswdInputWndShow() const;

    // Ends a local recording / a voice talk of this window.
    void CloseVideoRecord();
    void CloseVideoTalk();
    // The module is shown (true) or hidden; a hidden module asks for no code.
    void SetVolumeOpen(bool bOpen);
    void SetWndSelected(bool bSelected);
    void ShowTipText(QString text);
    void ShowErrorText(QString text);
    void SetCamNameInfo(std::string name, std::string remarks);
    // Turns painting of the video area on or off and repaints it at once, so
    // that Qt does not paint over the decoder's pictures while they come.
    // Invokable by name for the toasts, which are also compiled into modules
    // that have no play window.
    Q_INVOKABLE void SetVideoUpdatesEnabled(bool bEnabled);
    // A quality chosen by its position in the engine's quality list.
    void transClkChgVdLvl(int index, bool isTransStopMsg);
    // Interval of the first-frame time-out (30000 ms unless a test shortens it).
    void SetGetFrameTimeout(int ms);
    // Watchdog ticks without a picture before a restart (30 unless a test shortens it).
    void SetStallRestartTicks(int ticks);
    // A self-closing tip near the window, in its top-level widget.
    void ShowMsgTip(QString text);

    // The overlay tool bar: null until the device detail of a play came.
    CTransParentWnd* GetTransParentWnd() const;
    void CreateTransParentWnd(const DEVICE_DETAIL_INFO& detail);
    // This window's tool bar talks / any window of the module talks.
    bool HasVideoTalking() const;
    bool HasAnyVideoTalking() const;
    // Re-places an open PTZ panel (shown while this window is).
    void MovePTZWnd();
    // The camera's organisation path (1) or groups (2) for the information
    // pop-up; -1 takes the camera's own kind. The answers reach the module
    // through CLiveWall::UpdateCamPosFunc.
    void RequestCamPosInfo(int showOrgOrGrp, const CAMERA_INFORMATION& cam);
    void RequestCamPosAfterStarts(int start, QDeadlineTimer until, int showOrgOrGrp, const CAMERA_INFORMATION& cam);
    // The cover read of UpdatePlayBkImg (ticket), once the other windows'
    // starts are past or until has passed.
    void ReadCoverAfterStarts(quint64 ticket, QDeadlineTimer until);
    // The cover over a stalled stream, read off the GUI thread; dropped when
    // pictures come again first.
    void ShowStallCover();
    // The cover reads still on the pool show nothing when they come: the
    // play they were read for ended (a stop, a clear, a new start).
    void EndCoverReads();
    // Reads the cover file at the video area's size on the pool; arrived
    // gets it (null when there is none) on the GUI thread while this window
    // lives.
    void ReadCover(const QString& path, std::function<void(const QImage&)> arrived);
    void GetCamPosFunc();
    void GetCamGrpFunc();

signals:
    void StopPlaySig(bool isClearTip, bool rePalay);
    void ShowPTZWndSig();
    void SetMessageSig(int msg, bool bFlag = true);
    void DeletePTZWndSig();
    void SetErrorMsgSignal(QString errMSG, bool bReload = false);
    void sigHdOrgWgt();
    void sig_UpLoadDcLog(QString strParams, QString strSysName);
    void sigCloseAllVideoTalk(int nExceptIndex);

public slots:
    void StopPlay(bool clearTip, bool rePlay);
    void ClearTipText();
    void UpdatePlayBkImg();
    void SetPlayMessage(int play_msg, bool bFlag = true);
    // A large self-closing tip near the window; nType is not used.
    void OnShowBigMsgWndSlot(QString text, int nType = 1);

private slots:
    void OnErrorMsgSlot(QString errMSG, bool bReload = false);
    void hasVideoFrameSlot();
    void OnVideoFrameTimeSlot();
    void GetDevDetailSlot();
    void OnRetryBtnClicked();
    void OnVideoLevelChanged(int videoLevel);
    void slot_UpLoadDcLog(QString strParams, QString strSysName);
    void slot_getFrameTmout();
    void OnSingleClickedFunc();
    void OnShowPTZWnd();
    void OnDeletePTZWndFunc();
    void OnPerformDrag();
    void OnShowCameraInfo();
    void OnChangeChannelName();
    void OnCaptureTriggered();
    void CamPosChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // StartPlay's second half: the engine's start, then the loading view
    // (at once, or in a later turn when the window starts in a go of them).
    void StartStream();
    void ShowStartLoading();
    void InitCrtl();
    void CreatePlayThread();
    void StartPlayThread();
    void PassPlayInfo();
    void EmitStartPlay(bool bClose);
    void SetPlayStarted(bool bStarted);
    void SyncLoadingShown();
    // Pictures keep coming: leaves the loading and stall states and restarts the watchdog.
    void PicturesFlowing();
    void LoadEncryptCode();
    void SaveInputEncryptCode();
    std::string StoredEncryptCode() const;
    std::string CameraKey() const;
    bool IsTurning() const;
    void ShowLoading();
    void ShowCloseBtnAtCorner();
    void PlaceCloseBtn();
    // The steps of TurningPlayCam; false when the window went away meanwhile.
    bool TurningPlaySteps(CAMERA_INFORMATION cam, int nIfAut);
    // Lets pending events run; false when the window went away or was stopped meanwhile.
    bool PumpEvents(quint64 stopSerial);
    void RequestTourCamPos();
    void PlaceVideoArea();
    void ConnectErrorSlot();
    void InitContextMenu();
    void PlaceToolBar();
    // The live view shows no tool bar over its windows (a tour, the organisation
    // drop-down or the layout chooser open).
    bool ToolBarsHeldBack() const;
    void ShowToolBarIfPointerOn();
    void DeleteTransParentWnd();
    void PlacePTZWnd();
    void WatchPTZAncestors(bool watch);
    void DeleteVideoLevelWnd();
    // What clicks, double clicks and drag entries report: the camera once its
    // first picture shows, else ("", -1).
    void ReportedCamera(std::string* serial, int* channelNo) const;

    bool m_bVideoSatrted = false;
    std::string m_strCfgPath;
    CPlayThread* m_pPlayThread = nullptr;
    int m_iWndIndex = -1;
    CAMERA_INFORMATION m_pCameraInfo;
    QPointer<CPasswdInputWnd> m_pPasswdInputWnd;
    Ui::Wnd* m_pUi;
    QMovie* m_pMovie = nullptr;
    CLiveWall* m_pMainWnd;
    QThread* m_pThread = nullptr;
    std::string m_strEncryptCode; // plain text; never logged
    bool m_bPlayStarted = false;
    QTimer* m_pVideoFrameTimer = nullptr;
    int m_nNoFrameTicks = -1;
    quint64 m_nPicturesReported = 0; // the engine's picture count at the last report
    bool m_bSelected = false;
    int m_nRetryCount = 0;
    int m_nMaxRetry = 5;
    int m_nStallRestartTicks = 30;
    bool m_bResizing = false;
    bool m_bTabShow = true;
    QTimer* m_pGetFrameTimer = nullptr;
    int m_nGetFrameTmOut = 30000;
    bool m_bBatchPlay = false;
    bool m_bCoverShown = false; // over this stall (or asked for)
    quint64 m_nCoverTicket = 0; // the cover read that may still show
    quint64 m_nStallCoverTicket = 0; // likewise, over a stall
    QPointer<CTransParentWnd> m_pTransParentWnd; // child window of this one
    QPointer<CPTZWnd> m_pPTZWnd;                 // child of the top-level widget; deleted here
    QList<QPointer<QWidget>> m_lstPTZWatched;    // the ancestors whose moves move the PTZ panel
    QPointer<CVideoLevelWnd> m_pVideoLevelWnd;   // child
    QMenu* m_pContextMenu = nullptr;
    QAction* m_pActCamInfo = nullptr;
    QAction* m_pActRename = nullptr;
    QAction* m_pActCapture = nullptr;
    QPoint m_ptPress;
    CAMERA_INFORMATION m_dropCamInfo;
    CCamPosLookup* m_pCamPos = nullptr; // child
    uintptr_t m_hHostWnd = 0;
    bool m_bHostWndFlag = true;
    // TurningPlayCam: running now, the call that came meanwhile, stops so far.
    bool m_bInTurningPlayCam = false;
    bool m_bTurningPending = false;
    QPair<CAMERA_INFORMATION, int> m_pendingTurning;
    quint64 m_nStopSerial = 0;
    int m_nCamPosStart = 0; // the start whose position request is still due
    // The start's loading view is still to come: nothing has been shown since.
    bool m_bStartLoadingDue = false;
};
