#pragma once

// CTurningTipWnd: the first-use bubble that points at the tour button of the
// live view's resource panel. A frameless window of its own owned by the live
// view; it shrinks to 0 x 0 while the module is hidden, stands 26 px left of
// the button and 13 px below its top, and "我知道了" switches it off for good
// (turning_tip_enable = 0). It takes clicks, never the keyboard. Deletes
// itself when closed. GUI thread only.

#include <QSize>
#include <QWidget>

class CLiveWall;

namespace Ui {
class TurningTipWnd;
}

class CTurningTipWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CTurningTipWnd(CLiveWall* parent);
    ~CTurningTipWnd() override;

public slots:
    void OnPosChangedSlot();
    void OnShowSlot();
    void OnHideSlot();
    void OnOkBtnClicked();

private:
    void ShowFirstTime();

    Ui::TurningTipWnd* m_pUi;
    QSize m_size;
    CLiveWall* m_pLiveWall;
    bool m_bShownOnce = false;
};
