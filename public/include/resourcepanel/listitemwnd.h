#pragma once

// CListItemWnd: one camera in the resource panel's list view: playing dot,
// hosted mark, name and offline text, and a second line with the
// cloud-storage state that shows on the row the user picked. It sends no
// requests; it only notes where the camera's cover file is.
//
// GUI thread only; the list that shows the row owns it.

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class ListItemWnd;
}

class CListItemWnd : public QWidget
{
    Q_OBJECT

public:
    explicit CListItemWnd(QWidget *parent = nullptr);
    ~CListItemWnd() override;

    void SetCamInfo(CAMERA_INFORMATION info);
    CAMERA_INFORMATION GetCamInfo() const;
    void SetRenameEnable(bool enable);
    void ShowStateLine(bool show);
    // Takes info's cover path when it is not empty.
    void UpdateCoverImgPath(CAMERA_INFORMATION info);
    void SetCloudBtnStatus(int type);
    void SetPlayingState(bool playing);

signals:
    void signalModifyChannelName(camera_information tCam);

public slots:
    void slotUpdateLstPlayingState(int camerId, bool bSert);

private slots:
    void OnModifyChannelName();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::ListItemWnd *ui;
    CAMERA_INFORMATION m_camInfo;
    bool m_bRenameEnable = false;
    qint64 m_nCoverCheck = 0; // the last check of a cover file asked
};
