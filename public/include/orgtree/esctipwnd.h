#pragma once

// CEscTipWnd: the notice shown in the middle of the screen while the live view
// enters full screen, telling the user that Esc leaves it. Every showing
// centres it on the screen that holds its parent and hides it 3000 ms later.
// It is the program's alone (no window manager places, focuses or stacks it)
// and lies above the windows shown meanwhile (the play windows' tool bars).
// It never takes the keyboard: Esc goes to the full-screen window.
// It is a child of its parent and freed with it. GUI thread only.

#include <QWidget>

class QLabel;
class QTimer;

class CEscTipWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CEscTipWnd(QWidget* parent);

signals:
    // Esc pressed while the notice has the keyboard (only a window manager
    // that gives it the keyboard against its hints lets that happen).
    void KeyEscPressedSig();

public slots:
    void OnTimerOutFunc();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_pLabel;
    QTimer* m_pTimer;
    int m_nTimeOutMs = 3000;
};
