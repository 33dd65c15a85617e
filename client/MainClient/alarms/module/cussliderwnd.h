#pragma once

// CusSliderWnd: the alarm clip's control bar laid over the bottom of the clip
// area: play/pause, position, slider, length and full screen. Where a
// compositing manager runs it floats (SetFloating): a half-transparent window
// of its own that the module places over the clip; elsewhere it is an opaque
// strip, a child of the clip's frame. It talks to the clip player directly: the player sets the length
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
    // A half-transparent window of its own (true) or the opaque strip inside
    // its parent (false); hides the bar when this changes.
    void SetFloating(bool floating);
    bool IsFloating() const { return m_floating; }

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
    void MakeStrip();

    Ui::CusSliderFrame* ui = nullptr;
    bool m_floating = false;
    alertdesk::CPlayThread* m_pPlayThread = nullptr;
    QMetaObject::Connection m_posConn;
    QMetaObject::Connection m_plyConn;
};
