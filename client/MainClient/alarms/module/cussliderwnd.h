#pragma once

// CusSliderWnd: the alarm clip's control bar, a strip laid over the bottom of
// the clip area (a child of the clip's frame): play/pause, position, slider,
// length and full screen. It talks to the clip player directly: the player sets the length
// and the position, the slider seeks or ends the clip, the play button pauses
// or resumes it. After a seek the position updates are cut off until the
// player reports the record start again.

#include <QDialog>

namespace Ui {
class CusSliderFrame;
}
namespace alertdesk {
class CPlayThread;
}

class CusSliderWnd : public QDialog
{
    Q_OBJECT
public:
    CusSliderWnd(alertdesk::CPlayThread* player, QWidget* parent = nullptr);
    ~CusSliderWnd() override;

    void SetVideoSliderLength(int secs);
    void UpdateVideoSlider(int value);
    void SetPlyPauseChecked(bool checked);
    void OnSliderPressOrDrag();
    void SetFullScrBtnChecked(bool checked);

    // ---- diagnostics ----
    Ui::CusSliderFrame* Form() const { return ui; }
    bool FollowsPosition() const { return bool(m_posConn); }

signals:
    void sigSetPlyPause(bool bPause);
    void sigFullScrClk();

private slots:
    void OnSliderClickedSlot(int value);
    void OnRecordStartSlot();
    void slot_plyPauseClked();
    void slot_fullScrClked();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Ui::CusSliderFrame* ui = nullptr;
    alertdesk::CPlayThread* m_pPlayThread = nullptr;
    QMetaObject::Connection m_posConn;
    QMetaObject::Connection m_plyConn;
};
