#pragma once

// CVideoLevelWnd: the stream quality chooser drawn in the middle of a live
// play window. It lists the qualities of the camera's device detail as
// exclusive buttons, marks the current one and reports the chosen level.
// GUI thread only; a child of the play window, which decides when it goes
// (closing only hides it).

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class VideoLevelWidget;
}

class CVideoLevelWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CVideoLevelWnd(QWidget* parent);
    ~CVideoLevelWnd() override;

    // Stores the detail and adds one button per quality; called once.
    void setDevDetailInfo(DEVICE_DETAIL_INFO detail);
    void addLevelBtn(const VIDEO_QUALITY_INFO& quality);

signals:
    void VideoLevelChanged(int level);

public slots:
    void OnRadioBtnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Ui::VideoLevelWidget* m_pUi;
    DEVICE_DETAIL_INFO m_devDetail;
};
