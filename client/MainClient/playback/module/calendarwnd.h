#pragma once

// CCalendarWnd: the playback module's day picker. It shows one month (six
// weeks, Sunday first), refuses days after today, marks the days on which
// the camera has recordings (the record-day month query of the open
// platform, through the module's REST client) and reports the confirmed day
// ("查询") and a time of day to jump to ("定位播放").
//
// GUI thread only. The module owns one, created with it and only hidden and
// shown afterwards.

#include "resourcerecords.h"

#include <QByteArray>
#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QVector>

class HintWnd;
class QLabel;
class QRadioButton;
class QTimer;

namespace Ui {
class CalendarWnd;
}

class CCalendarWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CCalendarWnd(QWidget* parent);
    ~CCalendarWnd() override;

    // Makes dt the selected day and shows its month; sends no query.
    void setSelDate(QDate dt);
    // Pane number (index + 1), camera and opening kind; queries the shown month.
    void setCamInfo(int nIdx, CAMERA_INFORMATION tCamInfo, int nCalWndType);
    void showToast(QString text);
    void hideToast();
    void moveToast();

    // Reads a record-day reply: the flagged day numbers in reply order, the
    // reply's month (invalid when no day is flagged), its code and message.
    static bool ParsVidDt(const QByteArray& reply, QList<int>& days, QDate& month, QString& message, int& code);

    // What tests read.
    int FirstDayCol() const { return m_nFirstDayCol; }
    int LastOpenDay() const { return m_nLastOpenDay; }
    QDate SelectedDate() const { return m_dtSel; }
    QDate ShownDate() const { return m_dtShow; }
    QRadioButton* DayButton(int cell) const;
    QLabel* DayMark(int cell) const;
    void SetConfirmPauseMs(int ms) { m_nConfirmPauseMs = ms; }

signals:
    void sigConfDate(int nIdx, QDate dt, QString strName, int nCalWndType);
    void sigGotoPlay(int nIdx, int nTm);
    void sigClsButClk();
    void sigEscPressed();

public slots:
    void OnPreviousMonthBtnClicked();
    void OnNextMonthBtnClicked();
    void OnItemDayClicked();
    void slot_ConfrButClked();
    void Slot_gotoPlayBtnClicked();
    void slot_CloseButClked();
    void slotHoursTextChange(QString text);
    void slotMinTextChange(QString text);
    void slotSecTextChange(QString text);
    void slot_toastTmout();
    void slot_getVdDt(QByteArray byArrRst, QString strDevSerlChl, QString strYrMth);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct DayCell
    {
        QWidget* cell = nullptr;
        QLabel* mark = nullptr;
        QRadioButton* day = nullptr;
    };

    void fillMonth(int year, int month);
    void selectDay(QDate dt);
    void checkSelected();
    void queryMonthDays();
    void showDayMarks(QDate dtMonth, const QList<int>& days);
    void acceptTimeText(class QLineEdit* edit, const QString& text, int limit, QString& last);

    int m_nCalWndType = -1;
    Ui::CalendarWnd* m_pUi;
    int m_nFirstDayCol = 0;
    int m_nWndIdx = 0;
    int m_nLastOpenDay = 0;
    QVector<DayCell> m_cells; // 42, grid order
    QDate m_dtShow;
    QDate m_dtSel;
    QString m_strCamName;
    QString m_strDevSerlChl;
    CAMERA_INFORMATION m_tCamInfo;
    HintWnd* m_pToast = nullptr; // child, created on first use
    QTimer* m_pToastTimer = nullptr;
    QString m_strLastHour;
    QString m_strLastMin;
    QString m_strLastSec;
    bool m_bConfirming = false; // "查询" pauses before it reports; clicks meanwhile are ignored
    int m_nConfirmPauseMs = 200;
};
