#pragma once

// CChildWndPlay: one live video window of the live view. The decoder draws
// into the native window of its video area. GUI thread only.

#include <QWidget>

class CLiveWall;

class CChildWndPlay : public QWidget
{
    Q_OBJECT
public:
    // mainWnd is the live view that owns the window; not owned here.
    CChildWndPlay(CLiveWall* mainWnd, QWidget* parent);

    // Turns painting of the video area on or off and repaints it at once, so
    // that Qt does not paint over the decoder's pictures while they come.
    // Invokable by name for the toasts, which are also compiled into modules
    // that have no play window.
    Q_INVOKABLE void SetVideoUpdatesEnabled(bool bEnabled);

private:
    CLiveWall* m_pMainWnd;
    QWidget* m_pVideoArea; // child, the decoder's drawing target
};
