#pragma once

// SingleDevItem: one camera row of the download dialog's "选择设备" area: the
// name and cover of a camera in playback with a radio button that chooses it
// for the fragment query; or, for a play position without camera, a greyed
// placeholder that cannot be chosen. The dialog's single-window row is named
// "devWgt" and has the wide name area.
//
// GUI thread only.

#include "resourcerecords.h"

#include <QString>
#include <QWidget>

namespace Ui {
class SingleDevItem;
}

class SingleDevItem : public QWidget
{
    Q_OBJECT
public:
    explicit SingleDevItem(QWidget* parent = nullptr);
    ~SingleDevItem() override;

    // nState: 0 a camera, unchecked; 1 a camera, checked; 2 no camera.
    void initInf(CAMERA_INFORMATION tCamInf, QString strDate, int nState);
    // 0 when tCam is this row's camera and its cover was reloaded, else 1.
    int upCldWndBk(CAMERA_INFORMATION tCam);
    // Unchecks the radio button of a camera row without emitting anything.
    void cancelSel();

    const CAMERA_INFORMATION& camera() const { return m_tCamInf; }
    QString date() const { return m_strDate; }
    bool isEmptyRow() const;
    bool isChecked() const;
    QString shownName() const;

signals:
    void sigSel(camera_information tCamInf, QString strDate);

private slots:
    void slot_radButClked();

private:
    void showCover(const QString& path, const char* func);
    void uncheck();

    Ui::SingleDevItem* ui;
    CAMERA_INFORMATION m_tCamInf;
    QString m_strDate;
};
