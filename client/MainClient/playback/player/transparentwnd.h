#pragma once

// CTransParentWnd: the floating, see-through tool bar over the video of one
// playing playback pane: pause and resume, snapshot, clip recording with its
// running time, sound, electronic zoom, the speed list, the switch between
// device storage and cloud, and close. It does no media work: clicks become
// signals of the pane's engine or calls of the pane, after the rules between
// the controls (no recording while paused, no pause while recording, zoom and
// a changed speed on one pane of the module at a time) and the user's menu
// permissions.
//
// Two faces: the full bar while the mouse is over the pane, the reduced bar
// (only "N#") otherwise; the pane chooses, sizes and places it.
//
// GUI thread only. The pane creates it (owner and Qt parent) at the first
// picture of a playback and deletes it at the stop, end or error; it is a
// top-level window of its own without a frame, that never takes the focus,
// whose shape is cut to its visible controls, so clicks between them reach
// the pane beneath.

#include <QDialog>
#include <QPointer>

class CChildWndPlay;
class CPlayThread;
class QTimer;
class speedCtlWnd;

namespace Ui {
class TransParentWidget;
}

class CTransParentWnd : public QDialog
{
    Q_OBJECT
public:
    CTransParentWnd(CChildWndPlay* owner, QWidget* parent);
    ~CTransParentWnd() override;

    void SetWndIdx(QString text);
    // 1 device storage, 2 cloud: the switch follows without a signal; other values are only kept.
    void SetLocOrCld(int nLocOrCld);
    int GetLocOrCld() const { return m_nLocOrCld; }
    void SetSimpleBar(bool simple);
    // Shown, raised, while the pane lies on the screen under the pointer with
    // no window of ours over the bar; else hidden. Whether shown.
    bool ShowAtPointer();
    // Shown where the pane is on the screen and no window of ours lies over
    // the bar, wherever the pointer is (the reduced bar); else hidden.
    bool ShowUncovered();
    // The pointer lies on the pane or on the bar.
    bool IsUnderPointer() const;
    bool IsFullBar() const { return m_bFullBar; }
    // Sound of this pane follows the selection: active and the sound button checked.
    void SetPlaySound(bool active);
    void StopRecord();
    void SetZoomValue(QString text, bool show);
    void CloseSpeedMode();
    void CloseElecZoom();
    // The pane lets go of its bar before deleting it later.
    void ReleaseOwner();

signals:
    // Emitted by the module: sets the pause button without a click.
    void SetPlayBtnStatus(bool isChecked);
    void ShowMsgWndSignal(QString text, int nType = 1);
    void sigChgLocOrCld(int nLocOrCld);

public slots:
    void OnCloseBtnClicked();
    void OnRecordBtnClicked();
    void OnTimerOutFunc();
    void OnCapturePicFunc();
    void OnVolumeBtnClicked();
    void OnPlayBtnClicked();
    void OnPlayBtnStatusFunc(bool isChecked);
    void OnPauseSigSlot(bool flag);
    void slot_OnRecordbtnStateChged(bool checked);
    void slot_OnRecFileStart(bool bSuc);
    void slot_locOrCldChged();
    void OnElecZoomInClicked();
    void OnSpeedCtlBtnClicked();
    void slot_OnPlaybackScaleChanged(int nScale);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CPlayThread* Engine() const;
    void RefreshPermissions();
    void EndRecording();
    void PlaceSpeedList();
    // Without a compositor only what is drawn solid shows and takes the
    // mouse: half-transparent backs would leave only an icon's strokes, and a
    // click between them would fall on the video. There the backs are solid.
    void UpdateBacks();
    // Without a compositor the transparent parts would hide the video and
    // take its clicks: the window's shape is cut to its visible controls.
    void UpdateHitMask();

    Ui::TransParentWidget* m_pUi;
    QTimer* m_pRecTimer = nullptr; // child; only while a recording runs
    int m_nRecSecs = 0;
    QPointer<CChildWndPlay> m_pOwner;
    bool m_bPaused = false;
    bool m_bRecording = false;
    int m_nLocOrCld = 1;
    speedCtlWnd* m_pSpeedWnd = nullptr; // child
    bool m_bFullBar = false;
    bool m_bSolidBacks = false;
};
