#pragma once

// CChildWndPlay: one pane of the playback grid. It plays back the recordings
// of one camera for one day, from the camera's storage or from the cloud,
// through its engine (CPlayThread) on a thread of the pane's own, and shows
// what happens: loading, the video, the end, the errors with their retry and
// source-switch buttons, a still picture while the stream stalls. It asks for
// the device's verification code when the stream is encrypted, keeps its 16:9
// video area inside the cell, carries the floating tool bar of a playing
// playback, the electronic zoom, the selection border, the names of its
// camera's organisation or groups, clicks, drops and the Esc key.
//
// GUI thread only, except the IPlayPane members, which the engine calls from
// its threads (they read atomics, or the module's locked playing map).
//
// Ownership: the module creates the panes; a pane creates its engine and the
// engine's thread at its first StartPlay and keeps both for its life; its
// destructor stops the stream, frees the decoder port and the SDK session and
// ends the thread (a bounded wait). The tool bar lives from the first picture
// of a playback to its stop, end or error.

#include "iplaypane.h"
#include "resourcerecords.h"

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <string>

class CElecZoom;
class CPlayThread;
class CRecallView;
class CTransParentWnd;
class HintWnd;
class QMovie;
class QThread;
class QTimer;

namespace Ui {
class Wnd;
}

class CChildWndPlay : public QWidget, public IPlayPane
{
    Q_OBJECT
public:
    // owner: the module widget (not owned; may be null, then the module hears nothing).
    CChildWndPlay(CRecallView* owner, QWidget* parent);
    ~CChildWndPlay() override;

    void SetWndNum(int index);
    int GetWndNum() const { return m_nIndex.load(); }
    // The camera and its play date ("yyyy-MM-dd"); a different camera first
    // leaves the module's playing map.
    void SetCameraInfo(CAMERA_INFORMATION camera, std::string date);
    void SetCfgPath(std::string cfgPath);
    void SetPlayDate(QDate date);
    void SetParentHwnd(int hwnd);
    void SetEmbedded(bool bEmbedded);
    void SetLocOrCld(int nLocOrCld);
    int GetLocOrCld() const { return m_nLocOrCld; }

    void StartPlay();
    void StopPlay();
    void SetClosed(bool bClosed);
    // The note of a camera that cannot play (nCldState: its cloudStatus, -3 never reported).
    void ShowUnPlyNote(QString note, int nLocOrCld, int nCldState);

    bool IsPlaying() const { return m_bIsPlaying; }
    CAMERA_INFORMATION GetCameraInfo() const { return m_tCameraInfo; }
    QDate GetPlayDate() const { return m_playDate; }
    QDateTime GetPlayTime();
    QDateTime GetDownStartTime();
    void CloseVideoRecord();

    // IPlayPane; any thread but RenderWindow.
    int PaneIndex() const override { return m_nIndex.load(); }
    bool IsVideoStarted() const override { return m_bVideoSatrted.load(); }
    bool IsLoading() const override { return m_bLoadingShown.load(); }
    bool IsInPlayingMap(int cameraId) const override;
    bool IsClosedByUser() const override { return m_bClosed.load(); }
    int NoFrameTimedOut() const override { return m_nNoFrameTimedOut.load(); }
    unsigned long RenderWindow() override;

    // What the tool bar asks.
    bool GetPictureSize(int* width, int* height);
    int GetFastPlayAbility(bool* out);
    void GetElecZoomPaneNum(int& count);
    void GetScaleSpeedPaneNum(int& count);
    void SetPlayBackScale(int nScale);
    void SetScaleSpeedFlag(bool bChanged);
    bool IsScaleSpeed() const { return m_bScaleSpeed; }
    bool IsElecZoom() const { return m_bZoomOn; }
    CPlayThread* GetPlayThread() const { return m_pPlayThread; }
    CTransParentWnd* GetTransParentWnd() const;
    CRecallView* GetOwner() const { return m_pOwner; }

    // Selection, names, video area, floating windows.
    void SetSelected(bool bSelected);
    bool IsSelected() const { return m_bSelected; }
    void GetCamOrgInfo();
    void GetCamGrpInfo();
    void SetVideoAlign(int nAlign); // 0 right, 1 left, 2 centred, 3 fill
    int VideoAreaOffset() const { return m_nOffset; }
    void SetOrgExpState(int nExpanded);
    void SetCldWndShow(int nShown);
    void HideModuleWnds(int nHidden);
    void ShowModuleWnds();
    void MoveTransWnd();
    void MoveHintWnd();
    void SetElecZoom(bool bOn);
    void WheelZoomAt(QPoint globalPos, int delta);
    void ShowToast(QString text);
    void ShowTipMsg(QString text, int type = 1);

    // What the engine's messages do (PlayInfo ids) and its error texts.
    void SetPlayMessage(int msg);
    void OnErrorMsgSlot(QString errMSG);

    // Tests: the picture watchdog's tick and the first-picture time-out.
    void SetTimerIntervals(int watchdogMs, int noFirstFrameMs);

signals:
    void SetMessageSig(int msg);
    void SetErrorMsgSignal(QString errMSG);
    void VideoPlayStatusChangedSignal();
    void sigSelPlayWnd(int nGetState, QString strDevName = QString(), QString strOrgGrp = QString(),
                       QString strTip = QString());
    void sigHdOrgWgt();
    void sigEscPressedSSignal();
    void sig_UpLoadDcLog(QString strParams, QString strSysName);
    // The pane no longer wants the playback it started (IsVideoStarted false).
    void sigVideoStopped();

public slots:
    void slot_clkUnPlyClsBut();
    void slot_chgLocOrCld(int nLocOrCld);
    void OnEncTypeChange();

protected slots:
    void slot_getOrgTmOut();
    void slot_getGrpTimeout();
    void slot_clkRtry();
    void slot_clkChgToCld();
    void slot_clkChgToLoc();
    void slot_UpLoadDcLog(QString strParams, QString strSysName);
    void slot_toastTmout();
    void slot_getcamGrpInfRslt(QString result, QString strSerl = QString());

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void InitCrtl();
    // IsVideoStarted turns false; the waits for it end.
    void setVideoStopped();
    void OnHasVideoFrame(bool flag);
    void OnVideoFrameTimeSlot();
    void OnHasNotFrameTimeOut();
    void OnGetCamOrgList(QString result, int orgId);
    void OnClickTimeOut();
    void OnCreateTransparentWnd();
    void DeleteTransParentWnd();
    void SetPlayParamToThread();
    void ResolveVerifyCode();
    std::string CameraKey() const;
    std::string OwnCode() const;
    void ShowButtons();
    void showChgBtn();
    void ClearVideoPicture();
    void SyncLoading();
    void ShowStillPicture();
    void ResetElecZoom(bool showTip);
    void SendZoomRect(int left, int top, int right, int bottom);
    void UpdateZoomText();
    void PlaceVideoArea();
    void ShowBarReduced();
    // The whole bar while the pointer is on the pane or its bar, else the reduced one.
    void ShowBarForPointer();
    CAMERA_INFORMATION ClickCamera() const;
    void ReportKnownNames();

    Ui::Wnd* m_pUi;
    CRecallView* const m_pOwner;

    bool m_bIsPlaying = false;
    std::string m_strCfgPath;
    CPlayThread* m_pPlayThread = nullptr; // deleted with its thread
    QThread* m_pQThread = nullptr;
    std::atomic<int> m_nIndex{-1};
    QPointer<CTransParentWnd> m_pTransWnd; // child; deleted later at stop, end and error
    std::string m_strVerifyCode;           // plain text; never logged
    QTimer* m_pClickTimer = nullptr;
    QMovie* m_pMovie = nullptr;
    std::string m_pSelectedDate;
    QDate m_playDate;
    std::atomic<bool> m_bVideoSatrted{false};
    QTimer* m_pFrameWatchdog = nullptr;
    QTimer* m_pNotHasFrameTime = nullptr;
    int m_hParentWnd = 0;
    bool m_bEmbedded = false;
    CAMERA_INFORMATION m_tCameraInfo;
    CAMERA_INFORMATION m_tDropCamera;
    bool m_bSelected = false;
    int m_nNum = -1;
    QImage m_stillPicture; // ARGB of the last picture painted while stalled
    unsigned int m_nStillSerial = 0;
    bool m_bHasStill = false;
    int m_nAspectW = 16;
    int m_nAspectH = 9;
    int m_nAlign = 2;
    int m_nOffset = 0;
    std::atomic<bool> m_bClosed{false};
    int m_nOrgExp = 0;
    int m_nCldShow = 0;
    std::atomic<int> m_nNoFrameTimedOut{0};
    int m_nHiddenWithModule = 0;
    int m_nLocOrCld = 1;
    HintWnd* m_pToast = nullptr;   // child
    QTimer* m_pToastTimer = nullptr;
    QTimer* m_pOrgTimer = nullptr;
    QTimer* m_pGrpTimer = nullptr;
    quint64 m_nOrgRequest = 0;     // the organisation request whose answer is awaited
    quint64 m_nGrpRequest = 0;
    bool m_bScaleSpeed = false;
    std::atomic<bool> m_bLoadingShown{false};
    bool m_bSwitching = false;     // a source switch waits for the stop

    // Electronic zoom.
    CElecZoom* m_pZoom = nullptr;
    bool m_bZoomOn = false;
    QPoint m_ptPress;
    bool m_bLeftHeld = false;
    bool m_bDragged = false;

    int m_nWatchdogMs;
    int m_nNoFirstFrameMs;
};
