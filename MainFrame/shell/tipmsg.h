#pragma once

// CTipMsg: a self-closing tip drawn inside its parent. It is shown for one
// interval from construction or from the last ShowTip, then closes (and
// deletes itself when built so). The caller places it. GUI thread only.

#include <QString>
#include <QWidget>

namespace Ui {
class TipWnd;
}

class CTipMsg : public QWidget
{
    Q_OBJECT
public:
    // iconType as CModalTipWnd's.
    CTipMsg(QString text, int iconType, QWidget *parent, int msecs, bool deleteOnClose);
    ~CTipMsg() override;

    // Restarts the interval and shows the tip.
    void ShowTip();
    void SetTipText(QString text);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::TipWnd *m_pUi;
    int m_nMsecs;
    int m_nTimerId = -1;
};
