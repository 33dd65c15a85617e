#pragma once

// ScreenWin: the filter panel of the alarm list, a top-level dialog. This
// least form keeps the filter and reports it; its controls, calendar and
// camera picker come with the full views. GUI thread only.

#include "resourcerecords.h"

#include <QDialog>
#include <QMetaType>
#include <QString>
#include <QVector>

struct ScreenWinInfo
{
    int devScope = 0;  // 0 all devices, 1 chosen cameras
    int isRead = 0;    // 0 unread, 1 read, 2 any
    int isEncrypt = 2; // 0 plain, 1 encrypted, 2 any
    QString startTime; // "yyyy-MM-dd hh:mm:ss", empty: no range
    QString endTime;
    QString devName;
};
Q_DECLARE_METATYPE(ScreenWinInfo)

class ScreenWin : public QDialog
{
    Q_OBJECT
public:
    explicit ScreenWin(QWidget* parent = nullptr);

    ScreenWinInfo GetScreenWinInfo() const { return m_info; }
    // Stands for the user's choice in the controls.
    void SetScreenWinInfo(const ScreenWinInfo& info) { m_info = info; }
    void SetDefaultChecked();
    void ResetAllCondition();
    void SetParentWndSize(int width, int height);
    void SetSelCamWndPos(int, int) {}
    void SetSelCamWndVisible(int) {}
    void SetModuleMiniFunc(bool) {}
    // Confirms the filter as it stands, as the panel's OK button does.
    void Confirm(const QVector<CAMERA_INFORMATION>& cameras = QVector<CAMERA_INFORMATION>());

signals:
    void sigChangeInfo(ScreenWinInfo tScrInf, QVector<CAMERA_INFORMATION> vtCamInfo);
    void sigCloseSignal();

private:
    ScreenWinInfo m_info;
};
