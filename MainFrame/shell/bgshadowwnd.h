#pragma once

// CBgShadowWnd: the shade drawn around the main window, a window of its own
// that lets input through; the main window keeps it 10 pixels larger than
// itself on every side and stacks it below. GUI thread only.

#include <QDialog>

class CBgShadowWnd : public QDialog
{
public:
    explicit CBgShadowWnd(QWidget *parent);

protected:
    // Five one-pixel rings at insets 10, 8, 6, 4 and 2, darkest inside; the
    // middle stays transparent.
    void paintEvent(QPaintEvent *event) override;
};
