#pragma once

// ShowCameraInfo: the modal box "设备信息" with the display name of one play
// window's camera and its organisation path or groups. The live-view module
// keeps one for its whole life (a child of the module), fills, places and
// shows it, and refreshes it when the window learns the camera's position.
// GUI thread only.

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class ShowCameraInfo;
}

class ShowCameraInfo : public QWidget
{
    Q_OBJECT
public:
    explicit ShowCameraInfo(QWidget* parent = nullptr);
    ~ShowCameraInfo() override;

    void setCameraInfo(int wndIndex, const CAMERA_INFORMATION& camInfo);
    // Only for the window and camera shown (same index, same dvcDeviceId).
    void updateCameraInfo(int wndIndex, const CAMERA_INFORMATION& camInfo);

    // Elided at 220 px with the whole text as tool tip.
    void SetNameText(QString text);
    void SetOrgGrpText(QString text);

    int WndIndex() const { return m_nWndIndex; }

private:
    void Fill();

    Ui::ShowCameraInfo* m_pUi;
    int m_nWndIndex = -1;
    CAMERA_INFORMATION m_camInfo;
};
