#pragma once

// CPTZWnd: the pan/tilt/zoom panel of one live play window. Pressing a button
// starts a movement of the camera and releasing it stops it; the panel only
// turns presses and releases into the play engine's PTZ signals, shows the
// engine's PTZ errors for three seconds, and can be dragged inside the
// module's top-level window.
//
// GUI thread only. The play window creates it as a child of its top-level
// widget and deletes it; at most one is open in the module.

#include <QPoint>
#include <QWidget>

class CChildWndPlay;
class CPlayThread;
class QLabel;

namespace Ui {
class PTZWnd;
}

class CPTZWnd : public QWidget
{
    Q_OBJECT
public:
    // playWnd: the owning window (not owned); its engine, if any, is taken now.
    CPTZWnd(CChildWndPlay* playWnd, QWidget* parent);
    ~CPTZWnd() override;

    // A zero capability disables its two arrows for good; nExt is not used
    // and the zoom buttons stay enabled.
    void SetPTZEnable(int nLeftRight, int nTopBottom, int nExt);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnCloseBtnClicked();
    void OnLeftBtnPressed();
    void OnRightBtnPressed();
    void OnTopBtnPressed();
    void OnBottomBtnPressed();
    void OnLeftBtnReleased();
    void OnRightBtnReleased();
    void OnTopBtnReleased();
    void OnBottomBtnReleased();
    void OnZoomInBtnPressed();
    void OnZoomInBtnReleased();
    void OnZoomOutBtnPressed();
    void OnZoomOutBtnReleased();
    void ShowErr(QString strErr);

private:
    void SendStart(int cmd, int act);
    void SendStop(int cmd, int act);

    Ui::PTZWnd* m_pUi;
    bool m_bPressed = false;
    QPoint m_ptPress;
    CPlayThread* m_pPlayThread = nullptr; // the engine outlives the panel
    CChildWndPlay* m_pPlayWnd = nullptr;
    QLabel* m_pErrLabel = nullptr;        // child, made on the first error
};
