#pragma once

// CBgShadowWnd: the shade drawn around the main window, a window of its own
// that lets input through and that no window manager handles (one would keep
// it above the window it belongs to); the main window keeps it 10 pixels larger than
// itself on every side and stacks it below; it follows every move and resize
// of that window, a window manager's included. It shows only where translucent
// windows are composited: elsewhere its transparent middle would hide the
// main window under black. GUI thread only.

#include <QDialog>


class CBgShadowWnd : public QDialog
{
public:
    explicit CBgShadowWnd(QWidget *parent);

    void setVisible(bool visible) override;

    // Puts the shade right below its owner's window in the X stacking order
    // (the window system's stacking, which QWidget::stackUnder does not reach
    // for top-level windows). Nothing happens while either is not shown.
    void stackUnderOwner();

protected:
    // The owner's moves and resizes: the shade follows while shown.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Its own window restacked: put back under the owner once; a window
    // manager that moves it back (mutter keeps it above the window it
    // belongs to) has it there until the owner moves or is stacked anew.
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
    // Five one-pixel rings at insets 10, 8, 6, 4 and 2, darkest inside; the
    // middle stays transparent.
    void paintEvent(QPaintEvent *event) override;

private:
    void restack();

    bool m_bRestackedOnOwnConfigure = false; // since the owner was last stacked
};
