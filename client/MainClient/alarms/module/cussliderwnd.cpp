#include "cussliderwnd.h"
#include "ui_cussliderframe.h"

#include "playthread.h"

#include <QKeyEvent>

CusSliderWnd::CusSliderWnd(alertdesk::CPlayThread* player, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CusSliderFrame)
{
    ui->setupUi(this);
    setModal(false);
    MakeStrip();

    if (player) {
        connect(ui->videolength_slider, &CusSlider::SliderPosClickedSignal, player,
                &alertdesk::CPlayThread::OnSliderPosClickedSlot);
        connect(ui->videolength_slider, &CusSlider::SliderEndPosSignal, player,
                &alertdesk::CPlayThread::StopRecordPlay);
    }
    ui->videolength_slider->setValue(0);
    ui->videolength_slider->setMinimum(0);
    SetVideoSliderLength(752);

    m_pPlayThread = player;
    if (player) {
        connect(player, &alertdesk::CPlayThread::SetRecordSliderLengthSignal, this,
                &CusSliderWnd::SetVideoSliderLength);
        m_posConn = connect(player, &alertdesk::CPlayThread::UpdateRecordTimeSliderSignal, this,
                            &CusSliderWnd::UpdateVideoSlider);
        connect(player, &alertdesk::CPlayThread::RecordStartSignal, this, &CusSliderWnd::OnRecordStartSlot);
    }
    connect(ui->videolength_slider, &CusSlider::SliderPosClickedSignal, this, &CusSliderWnd::OnSliderClickedSlot);
    m_plyConn = connect(ui->playOrPauseBtn, &QCheckBox::clicked, this, &CusSliderWnd::slot_plyPauseClked);
    if (player)
        connect(this, &CusSliderWnd::sigSetPlyPause, player, &alertdesk::CPlayThread::OnRecordPlayOrPauseSlot);
    connect(ui->fullscreenOtNotBtn, &QCheckBox::clicked, this, &CusSliderWnd::slot_fullScrClked);
    ui->playOrPauseBtn->setChecked(false);
    ui->playOrPauseBtn->setToolTip(tr("暂停"));
    ui->fullscreenOtNotBtn->setChecked(false);
    ui->fullscreenOtNotBtn->setToolTip(tr("全屏显示"));
}

CusSliderWnd::~CusSliderWnd()
{
    delete ui;
}

// A strip laid over its clip, not a window of its own: it moves, grows and
// hides with the clip whatever the window manager does with top-level
// windows. Its own X window keeps it above the native window the video is
// drawn into (and so it cannot ask for an alpha channel of its own): it is
// drawn opaque.
void CusSliderWnd::MakeStrip()
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
    setAutoFillBackground(true);
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_NativeWindow);
}

void CusSliderWnd::SetFloating(bool floating)
{
    if (floating == m_floating)
        return;
    m_floating = floating;
    hide();
    // The X window's visual is chosen when it is made: the bar gets a new one.
    if (testAttribute(Qt::WA_WState_Created))
        destroy(true, true);
    if (!floating) {
        MakeStrip();
        return;
    }
    // The video is drawn into an X window of its own, which no widget blends
    // over: the half-transparent bar is a window with an alpha channel that a
    // compositing manager lays over the clip. It never takes the keyboard
    // from the window under it, nor activation when it shows.
    setAttribute(Qt::WA_NativeWindow, false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
}

void CusSliderWnd::SetVideoSliderLength(int secs)
{
    ui->videolength_slider->setMaximum(secs);
    ui->videoLengthLab->setText(QString::fromStdString(alertdesk::CPlayThread::DaySecsToTimeStr(secs)));
}

void CusSliderWnd::UpdateVideoSlider(int value)
{
    ui->videolength_slider->setValue(value);
    ui->curTimeLab->setText(QString::fromStdString(alertdesk::CPlayThread::DaySecsToTimeStr(value)));
}

void CusSliderWnd::OnSliderClickedSlot(int)
{
    disconnect(m_posConn);
    m_posConn = QMetaObject::Connection();
}

void CusSliderWnd::OnRecordStartSlot()
{
    disconnect(m_posConn);
    m_posConn = QMetaObject::Connection();
    if (m_pPlayThread)
        m_posConn = connect(m_pPlayThread, &alertdesk::CPlayThread::UpdateRecordTimeSliderSignal, this,
                            &CusSliderWnd::UpdateVideoSlider);
}

void CusSliderWnd::slot_plyPauseClked()
{
    if (ui->playOrPauseBtn->isChecked()) {
        ui->playOrPauseBtn->setToolTip(tr("暂停"));
        emit sigSetPlyPause(true);
    } else {
        ui->playOrPauseBtn->setToolTip(tr("播放"));
        emit sigSetPlyPause(false);
    }
}

void CusSliderWnd::slot_fullScrClked()
{
    ui->fullscreenOtNotBtn->setToolTip(ui->fullscreenOtNotBtn->isChecked() ? tr("取消全屏") : tr("全屏显示"));
    emit sigFullScrClk();
}

void CusSliderWnd::SetPlyPauseChecked(bool checked)
{
    ui->playOrPauseBtn->setChecked(checked);
}

void CusSliderWnd::OnSliderPressOrDrag()
{
    disconnect(m_plyConn);
    ui->playOrPauseBtn->setChecked(true);
    m_plyConn = connect(ui->playOrPauseBtn, &QCheckBox::clicked, this, &CusSliderWnd::slot_plyPauseClked);
}

void CusSliderWnd::SetFullScrBtnChecked(bool checked)
{
    ui->fullscreenOtNotBtn->setChecked(checked);
    ui->fullscreenOtNotBtn->setToolTip(tr("全屏显示"));
}

void CusSliderWnd::showEvent(QShowEvent* event)
{
    UpdateVideoSlider(0);
    QDialog::showEvent(event);
}

void CusSliderWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        raise();
        // Escape leaves full screen only: the button shows "full screen"
        // again, as after the module's own Escape handling.
        if (ui->fullscreenOtNotBtn->isChecked()) {
            SetFullScrBtnChecked(false);
            emit sigFullScrClk();
        }
        // Not the dialog's own Escape handling: that would close the bar.
        QWidget::keyPressEvent(event);
        return;
    }
    QDialog::keyPressEvent(event);
}
