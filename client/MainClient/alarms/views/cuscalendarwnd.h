#pragma once

// CusCalendarWnd: the pop-up date and time picker of the alarm filter: one
// month at a time (weeks start on Sunday) above hour, minute and second
// fields. A day press selects a day; the choice is committed when the pop-up
// loses activation: sigCalendarSet("yyyy-MM-dd hh:mm:ss"), then it hides. The
// owner presets it (SetCalendarTime), places and shows it. GUI thread only.

#include <QDate>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace Ui {
class CalendarWnd;
}

class CusCalendarWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CusCalendarWnd(QWidget* parent = nullptr);
    ~CusCalendarWnd() override;

    // "yyyy-MM-dd hh:mm:ss": selects and shows that day and puts the three
    // two-digit parts into the time fields. Other texts are ignored.
    void SetCalendarTime(QString strTime);
    QDate GetSelDate() const { return m_dateSel; }

signals:
    void sigCalendarSet(QString strCal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnPreMonthClicked();
    void OnNextMonthClicked();
    void OnAddNumClicked();
    void OnDecreaseClicked();

private:
    struct DayCell
    {
        QWidget* pCell = nullptr;
        QLabel* pDot = nullptr;
        QRadioButton* pRadio = nullptr;
    };

    void SetSelDate(const QDate& date);
    void ShowMonth(int nYear, int nMonth);
    void PressTimeEdit(QLineEdit* pEdit);
    void Commit();

    Ui::CalendarWnd* ui;
    DayCell m_dayCells[42];
    QDate m_dateShow;
    QDate m_dateSel;
    int m_nFirstDayIdx = 0;
    QLineEdit* m_pCurEdit = nullptr;
    QString m_strCalendar;
    QString m_strHour;
    QString m_strMinute;
    QString m_strSecond;
    bool m_bCancelled = false; // closed with Esc: its deactivation commits nothing
};
