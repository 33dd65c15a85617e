#pragma once

// CTransParentWnd: the floating tool bar over the video of one live play
// window: recording time, talk label, stream quality drop-down and close
// button on top; capture, record, sound, talk and PTZ buttons below. It does
// no media work: clicks become signals of the window's play engine and of the
// window, after a check of the user's menu permissions.
//
// GUI thread only. The play window creates it (window and parent are the play
// window), places, shows and hides it, and deletes it when the video stops;
// deleting it ends a shown recording. It is a top-level window of its own
// without a frame that never takes the focus; only its visible controls take
// the mouse, so clicks on the video between them reach the play window.

#include "resourcerecords.h"

#include <QDialog>
#include <QList>

#include <map>
#include <vector>

class CChildWndPlay;
class QTimer;

namespace Ui {
class TransParentWidget;
}

// True when the menu id is a key of the permission table; the value is not read.
bool HasMenuPermission(int id, std::map<int, MENU_PERMISSION> permissions);

class CTransParentWnd : public QDialog
{
    Q_OBJECT
public:
    // playWnd: the owning window (not owned); its engine is taken at each use.
    CTransParentWnd(CChildWndPlay* playWnd, QWidget* parent);
    ~CTransParentWnd() override;

    // Shown, raised, while the play window lies on the screen under the
    // pointer with no window of ours over the bar; else hidden. Whether shown.
    bool ShowAtPointer();
    // The pointer lies on the play window or on the bar.
    bool IsUnderPointer() const;
    // Fills the quality drop-down without sending a request.
    void SetVideoLevelList(int nCurLevel, const std::vector<VIDEO_QUALITY_INFO>& levels);
    void SetVideoLevelIndex(int index);
    void SetPTZBtnVisible(bool bVisible);
    void SetTalkBtnVisible(bool bVisible);
    // 0 narrow (video area up to 331 px), 1 wide; other values change nothing.
    void SetToolBarMode(int mode);
    void StopRecord();
    void StopTalk();
    bool IsTalking() const;
    bool IsSoundOn() const;
    // Called by the live-view module as windows are selected, shown and hidden.
    void SetSoundActive(bool active);
    void SetTalkActive(bool active);

signals:
    // Emitted by the play engine on the SDK's thread: 0 talk runs, -1 it ended.
    void TalkStateSignal(int code);
    void ShowMsgWndSignal(QString text);
    void ShowBigMsgWndSignal(QString text, int nType);
    void EscBtnPressedSSignal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnCloseBtnClicked();
    void OnRecordBtnClicked();
    void OnTimerOutFunc();
    void OnVideoLevelChangedFunc(int index);
    void OnCapturePicFunc();
    void OnPTZBtnClicked();
    void OnVolumeBtnClicked();
    void OnTalkBtnClicked();
    void OnTalkStateSlot(int code);
    void HidePopUp(int index);
    void slot_OnRecFileStart(bool bSuc);

private:
    bool HasWorker() const;
    void StopRecordSteps();
    void RefreshPermissions();
    // The controls that take the mouse: the window's shape.
    QList<QWidget*> Controls() const;
    // Without a compositor only what is drawn solid shows and takes the
    // mouse: half-transparent backs would leave only an icon's strokes, and a
    // click between them would fall on the video. There the backs are solid.
    void UpdateBacks();
    // Without a compositor the transparent parts would hide the video and
    // swallow its clicks: the window's shape is cut to its visible controls.
    void UpdateHitMask();

    Ui::TransParentWidget* m_pUi;
    QTimer* m_pRecordTimer = nullptr; // child; only while a recording is shown
    int m_nRecordSecs = 0;
    CChildWndPlay* m_pPlayWnd = nullptr;
    bool m_bPopupOpen = false;
    bool m_bSolidBacks = false;
};
