#pragma once

// ScreenWin: the pop-up filter panel of the alarm list: device scope (all, or
// one camera chosen in the camera-selection dialog), read state, encryption
// and a time range entered through the calendar pop-up. Confirm checks the
// range and reports the filter by sigChangeInfo; the owner shows, places and
// hides the panel. It also keeps the camera-selection dialog over the module
// window while the module moves, hides or is minimised. GUI thread only.

#include "resourcerecords.h"

#include <QDialog>
#include <QMap>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QVector>

class CusCalendarWnd;
class QLabel;
class SelCamFrmOrgWnd;

namespace Ui {
class ScreenWin;
}

// The filter of the alarm list; the integers are the ids of the checked buttons.
struct ScreenWinInfo
{
    int devScope = 0;  // 0 all devices, 1 chosen cameras (the list travels beside)
    int isRead = 0;    // 0 unread, 1 read, 2 any
    int isEncrypt = 2; // 0 plain, 1 encrypted, 2 any
    QString startTime; // "yyyy-MM-dd hh:mm:ss", empty: no time limit
    QString endTime;   // empty whenever startTime is
    QString devName;   // the chosen-device label as it stood
};
Q_DECLARE_METATYPE(ScreenWinInfo)

class ScreenWin : public QDialog
{
    Q_OBJECT
public:
    explicit ScreenWin(QWidget* parent = nullptr);
    ~ScreenWin() override;

    // The filter as the controls stand now, without checking the range.
    ScreenWinInfo GetScreenWinInfo() const;
    // The all-devices arrangement and the default buttons; times and cameras stay.
    void ResetAllCondition();
    // Checks "全部" encryption and "未读".
    void SetDefaultChecked();
    void SetParentWndSize(int nWidth, int nHeight);
    // Lays the camera-selection dialog over the module window (its current
    // size; the arguments are not read).
    void SetSelCamWndPos(int nWidth, int nHeight);
    // 0 hides a visible camera-selection dialog, 1 shows the one it hid.
    void SetSelCamWndVisible(int nShow);
    // true hides a visible camera-selection dialog, false shows the one it hid.
    void SetModuleMiniFunc(bool bMini);

signals:
    void sigChangeInfo(ScreenWinInfo tScrInf, QVector<CAMERA_INFORMATION> vtCamInfo);
    void sigCloseSignal();

public slots:
    void OnFromCalendarBtnClicked();
    void OnToCalendarBtnClicked();
    void slot_CalendarSet(QString date);
    void slot_ResetBtnClicked();
    void slot_ConfirmBtnClicked();
    void slot_showSelCamWnd();
    void slot_confSelCamInf(QMap<int, int> mapIdxOrgId, QMap<int, QMap<int, camera_information>> mapOrgIdCamInf,
                            QMap<int, QString> mapIdxGrpSerl,
                            QMap<QString, QMap<int, camera_information>> mapGrpSerlCamInf);

private:
    void InitCtrl();
    void InitBtnGroupIds();
    void SetDefaultTime();
    void SetAllDevLayout();
    void SetAssignDevLayout();
    void Arrange(bool bChosen);
    void SetSelCamName(const QString& strName);
    void OpenCalendar(QLabel* pLabel, const char* pszDefaultTime);

    Ui::ScreenWin* ui;
    int m_bIfHideSelCam = 0;
    CusCalendarWnd* m_pCalendarWnd = nullptr; // child, created once
    QLabel* m_pCurTimeLab = nullptr;          // not owned
    bool m_bIfMinHideSelCam = false;
    SelCamFrmOrgWnd* m_pSelCamWnd = nullptr; // child, created once
    QWidget* m_pParentWnd = nullptr;         // not owned
    QSize m_parentSize;
    ScreenWinInfo m_tScrInf;
    QVector<CAMERA_INFORMATION> m_vtCamInfo;
};
