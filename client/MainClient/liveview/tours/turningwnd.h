#pragma once

// CTurningWnd: the control panel of a running tour. A child of the live
// view's left-hand column, which it covers with a dark layer while a tour
// runs; it shows the tour's state, plan, cameras or organisation/group and
// interval, and reports its commands through TurningStateSignal: 0 pause,
// 1 continue, 2 end, 5 next group. The run loop drives its status line with
// setTurningState. GUI thread only.

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class TurningWnd;
}

class CTurningWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CTurningWnd(QWidget* parent = nullptr);
    ~CTurningWnd() override;

    void setCurRdTrInf(rdTrInf tRdTrInf);
    // 0 loading, 1 touring, 2 paused, 4 ending.
    void setTurningState(int nState);
    void setTurningInterval(int nSeconds);
    // As pressing "结束".
    void StopTurning();

    bool isPaused() const { return m_bPaused; }

    // Cuts text with "..." to fit nWidth in the metrics; never below "...".
    static QString elided(const QString& text, int nWidth, const QFontMetrics& fm, bool* pbElided);

signals:
    void TurningStateSignal(int state);

public slots:
    void OnPauseBtnClicked();
    void OnStopBtnClicked();
    void OnNextGroupClicked();
    void OnTimeoutProc();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The plan's name and the organisation or group, cut to the room their
    // labels have now (again when a label's width or font changes).
    void fitNames();

    Ui::TurningWnd* m_pUi;
    bool m_bPaused = false;
    rdTrInf m_tRdTrInf;
    bool m_bHasPlan = false; // setCurRdTrInf was called
    QString m_strPlanName;  // whole, without the brackets
    QString m_strPlaceName; // organisation or group of a quick tour, whole
};
