#pragma once

// BlankTrsWnd: a translucent dark child widget laid over part of its parent to
// dim it and keep the mouse away from the widgets it covers (clicks over it go
// to the parent). With a positive time-out it closes and deletes itself that
// long after each showing. GUI thread only.

#include <QWidget>

class QTimer;

namespace Ui {
class BlankTrsWnd;
}

class BlankTrsWnd : public QWidget
{
    Q_OBJECT
public:
    // nWth and nHgt are not used: the creator sizes the overlay.
    BlankTrsWnd(int nWth, int nHgt, int nTmOut, QWidget* parent);
    ~BlankTrsWnd() override;

public slots:
    void slot_timeOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Ui::BlankTrsWnd* m_pUi;
    QTimer* m_pTimer = nullptr;
    int m_nTmOut = 0;
};
