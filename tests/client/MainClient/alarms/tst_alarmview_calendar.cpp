// The date and time picker of the alarm filter, with a fixed today
// (Wednesday 15 May 2024): the month grid, day presses, month stepping, the
// time fields and the committed text.

#include "alarmtoday.h"
#include "cuscalendarwnd.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Cells run from 1 to 42, row by row, with Sunday in the first column. Row r (from 0) and column c
// (from 1) give cell r * 7 + c, so the third row's Wednesday is 2 * 7 + 4 = 18.
QRadioButton* day(CusCalendarWnd& w, int cell)
{
    return w.findChild<QRadioButton*>(QStringLiteral("radioButton%1").arg(cell));
}

// The cells' shown texts, "" for a hidden button, one row per line.
QString grid(CusCalendarWnd& w)
{
    QStringList rows;
    for (int r = 0; r < 6; ++r) {
        QStringList cells;
        for (int c = 1; c <= 7; ++c) {
            QRadioButton* b = day(w, r * 7 + c);
            // isVisibleTo asks whether the button would show if the picker did, so the grid can be
            // read from a picker that was never shown. A hidden cell reads as two dots, which
            // keeps the columns aligned.
            cells << (b->isVisibleTo(&w) ? b->text() : QStringLiteral(".."));
        }
        rows << cells.join(' ');
    }
    return rows.join('\n');
}

// Gives the single checked cell, 0 when none is checked and -1 when more than one is, so a broken
// exclusive selection cannot pass for a valid one.
int checkedCell(CusCalendarWnd& w)
{
    int found = 0;
    for (int n = 1; n <= 42; ++n)
        if (day(w, n)->isChecked())
            found = found ? -1 : n;
    return found;
}

// Closes the picker the way a click outside does, by sending it WindowDeactivate. sendEvent
// delivers at once, so the spy is complete when it returns. Any count other than one comes back as
// text such as "<0 signals>", which makes the caller's comparison fail with a readable reason.
QString commit(CusCalendarWnd& w)
{
    QSignalSpy spy(&w, &CusCalendarWnd::sigCalendarSet);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&w, &deactivate);
    return spy.count() == 1 ? spy.at(0).at(0).toString() : QStringLiteral("<%1 signals>").arg(spy.count());
}

QLineEdit* edit(CusCalendarWnd& w, const char* name)
{
    return w.findChild<QLineEdit*>(name);
}

} // namespace

// Most tests set a time with SetCalendarTime, act on the cells, arrows or edits, and read the
// outcome through commit(). Since a commit also hides the picker, a test that goes on afterwards
// has to show it again.
class TestAlarmViewCalendar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstDayCell_data();
    void firstDayCell();
    void grids();
    void freshPicker();
    void dayPressAndFutureDay();
    void monthStepping();
    void timeFields_data();
    void timeFields();
    void doubleClickConsumed();
    void keys_data();
    void keys();
    void validators();
    void parentSlotByName();
};

void TestAlarmViewCalendar::initTestCase()
{
    // Set once for the whole run, before the first test. The starting day of a fresh picker and
    // the grey of future days both follow from this date.
    AlarmViews_SetToday(QDate(2024, 5, 15));
}

void TestAlarmViewCalendar::firstDayCell_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("cell"); // the cell of day 1
    // The weekday of the 1st decides its cell: 1 September 2024 is a Sunday (cell 1), 1 July a
    // Monday (2), 1 June a Saturday (7) and 1 May a Wednesday (4).
    QTest::newRow("Sunday") << "2024-09-10 08:00:00" << 1;
    QTest::newRow("Monday") << "2024-07-10 08:00:00" << 2;
    QTest::newRow("Saturday") << "2024-06-10 08:00:00" << 7;
    QTest::newRow("Wednesday") << "2024-05-10 08:00:00" << 4;
}

void TestAlarmViewCalendar::firstDayCell()
{
    QFETCH(QString, time);
    QFETCH(int, cell);
    CusCalendarWnd w;
    w.SetCalendarTime(time);
    QCOMPARE(day(w, cell)->text(), QString("01"));
    QVERIFY(day(w, cell)->isVisibleTo(&w));
    // Cells before day 1 are hidden, not filled with the last days of the month before.
    for (int n = 1; n < cell; ++n)
        QVERIFY(!day(w, n)->isVisibleTo(&w));
    // Day d sits in cell first + d - 1, so the 10th is nine cells after the 1st: with the 1st in
    // cell 4 it is cell 13.
    QCOMPARE(checkedCell(w), cell + 9); // the 10th
    for (int n = 1; n <= 42; ++n)
        QVERIFY(!w.findChild<QLabel*>(QStringLiteral("label%1").arg(n))->isVisibleTo(&w));
}

void TestAlarmViewCalendar::grids()
{
    CusCalendarWnd w;
    // 31 days from a Saturday end in cell 37.
    w.SetCalendarTime("2023-07-01 00:00:00");
    // With the 1st in cell 7, day 30 falls in cell 36, the start of the sixth row, and day 31 in
    // cell 37. This is why the grid needs six rows.
    QCOMPARE(grid(w).split('\n').last(), QString("30 31 .. .. .. .. .."));
    QCOMPARE(w.findChild<QLabel*>("date_label")->text(), QString("2023年07月"));
    QCOMPARE(day(w, 37)->text(), QString("31"));
    // A common February from a Sunday fills four rows.
    w.SetCalendarTime("2015-02-01 00:00:00");
    QCOMPARE(grid(w),
             QString("01 02 03 04 05 06 07\n08 09 10 11 12 13 14\n15 16 17 18 19 20 21\n22 23 24 25 26 27 28\n"
                     ".. .. .. .. .. .. ..\n.. .. .. .. .. .. .."));
    // Days after today in the grey, up to today in the body colour.
    w.SetCalendarTime("2024-05-01 00:00:00"); // Wednesday: day 15 in cell 18
    QVERIFY(day(w, 18)->styleSheet().contains("#4f5466"));
    // Cell 19 is the 16th, the first day after the fixed today, so the pair of checks pins the
    // exact border between the colours.
    QVERIFY(day(w, 19)->styleSheet().contains("#b8bccc"));
}

void TestAlarmViewCalendar::freshPicker()
{
    CusCalendarWnd w;
    // Without SetCalendarTime the picker starts on the day before today.
    QCOMPARE(w.GetSelDate(), QDate(2024, 5, 14));
    QVERIFY(w.isHidden());
    QVERIFY(w.findChild<QPushButton*>("addNumBtn")->isHidden());
    QVERIFY(w.findChild<QPushButton*>("decreaseBtn")->isHidden());
    w.show();
    // The starting time is a constant of the picker and not the clock's, so this text can be
    // compared exactly.
    QCOMPARE(commit(w), QString("2024-05-14 12:48:07"));
    QVERIFY(!w.isVisible());
}

// The picker itself accepts days after today. Refusing them is left to ScreenWin, which drops such
// a result when it arrives (see calendarResults in the filter tests).
void TestAlarmViewCalendar::dayPressAndFutureDay()
{
    CusCalendarWnd w;
    w.SetCalendarTime("2024-05-15 09:30:00");
    w.show();
    // A press on the 20th (cell 23) selects it and keeps the picker open.
    QTest::mousePress(day(w, 23), Qt::LeftButton);
    QCOMPARE(day(w, 23)->text(), QString("20"));
    QCOMPARE(checkedCell(w), 23);
    QVERIFY(w.isVisible());
    QCOMPARE(commit(w), QString("2024-05-20 09:30:00")); // a future day is committed
}

void TestAlarmViewCalendar::monthStepping()
{
    CusCalendarWnd w;
    w.SetCalendarTime("2024-03-31 23:59:59");
    w.show();
    // Stepping back from the 31st must land in February, although that month has no such day.
    w.findChild<QPushButton*>("previous_month")->click();
    QCOMPARE(w.findChild<QLabel*>("date_label")->text(), QString("2024年02月"));
    // 1 February 2024 is a Thursday (cell 5), so the 25th is in cell 29, the start of the fifth
    // row, and the leap day 29 is in cell 33.
    QCOMPARE(grid(w).split('\n').at(4), QString("25 26 27 28 29 .. .."));
    QCOMPARE(checkedCell(w), 0); // the selected day is in another month
    w.findChild<QPushButton*>("next_month")->click();
    w.findChild<QPushButton*>("next_month")->click();
    QCOMPARE(w.findChild<QLabel*>("date_label")->text(), QString("2024年04月"));
    QCOMPARE(commit(w), QString("2024-03-31 23:59:59")); // no day pressed: the earlier one
    // A press in a stepped-to month takes that month.
    w.show();
    // Only the date changes with the press; the time 23:59:59 given at the start is carried
    // through the steps and the earlier commit.
    QTest::mousePress(day(w, 2), Qt::LeftButton); // Monday 1 April
    QCOMPARE(commit(w), QString("2024-04-01 23:59:59"));
}

void TestAlarmViewCalendar::timeFields_data()
{
    QTest::addColumn<QStringList>("presses"); // field names pressed in order
    QTest::addColumn<QString>("typed");       // typed into the last pressed field
    QTest::addColumn<QString>("time");
    QTest::newRow("one digit") << QStringList{"hourEdit"} << "7" << "07:20:30";
    QTest::newRow("one minute digit") << QStringList{"minuteEdit"} << "5" << "10:05:30";
    // A field that was pressed but left empty keeps its former value, here hour 10.
    QTest::newRow("press only") << QStringList{"hourEdit"} << "" << "10:20:30";
    // The second press on the same empty field turns its value into 00, unlike the single press in
    // the row above.
    QTest::newRow("double press") << QStringList{"secondEdit", "secondEdit"} << "" << "10:20:00";
    QTest::newRow("two fields") << QStringList{"hourEdit", "minuteEdit"} << "45" << "10:45:30";
    QTest::newRow("hour 23") << QStringList{"hourEdit"} << "23" << "23:20:30";
    // The 2 is accepted and the 4 refused, because 24 is no hour. The remaining single digit is
    // then padded to 02.
    QTest::newRow("hour 24 refused") << QStringList{"hourEdit"} << "24" << "02:20:30";
}

void TestAlarmViewCalendar::timeFields()
{
    QFETCH(QStringList, presses);
    QFETCH(QString, typed);
    QFETCH(QString, time);
    CusCalendarWnd w;
    w.SetCalendarTime("2024-05-02 10:20:30");
    w.show();
    QLineEdit* last = nullptr;
    for (const QString& name : presses) {
        // The buffer behind qPrintable lives only to the end of this statement, which is long
        // enough for the lookup inside edit().
        last = edit(w, qPrintable(name));
        QTest::mouseClick(last, Qt::LeftButton);
        QVERIFY(last->text().isEmpty());
        QVERIFY(last->styleSheet().contains("#e5ebff"));
    }
    // The highlight belongs to the last pressed field alone; pressing another one has to turn the
    // earlier field grey again.
    for (const char* other : {"hourEdit", "minuteEdit", "secondEdit"})
        if (edit(w, other) != last)
            QVERIFY(edit(w, other)->styleSheet().contains("#b8bccc"));
    QTest::keyClicks(last, typed);
    QCOMPARE(commit(w), "2024-05-02 " + time);
}

void TestAlarmViewCalendar::keys_data()
{
    QTest::addColumn<QString>("focus"); // the widget that has the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("taken"); // empty: nothing taken
    QTest::newRow("Return in the hour") << "hourEdit" << int(Qt::Key_Return) << "2024-05-02 07:20:30";
    // No hour is typed in this row, so the time stays as it was set.
    QTest::newRow("keypad Enter in the second")
        << "secondEdit" << int(Qt::Key_Enter) << "2024-05-02 10:20:30";
    QTest::newRow("Return after a month step") << "previous_month" << int(Qt::Key_Return) << "2024-05-02 07:20:30";
    QTest::newRow("Esc") << "hourEdit" << int(Qt::Key_Escape) << "";
}

// Enter takes the day and time as a click outside does (no month step); Esc
// closes the picker taking nothing, also when it then loses activation.
void TestAlarmViewCalendar::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, taken);
    CusCalendarWnd w;
    w.SetCalendarTime("2024-05-02 10:20:30");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy spy(&w, &CusCalendarWnd::sigCalendarSet);
    // The other rows first type hour 7. In the Esc row this gives the picker a pending change that
    // must be dropped.
    if (focus != QLatin1String("secondEdit")) {
        QTest::mouseClick(edit(w, "hourEdit"), Qt::LeftButton);
        QTest::keyClicks(edit(w, "hourEdit"), "7");
    }
    QWidget* target = w.findChild<QWidget*>(focus);
    QVERIFY(target);
    if (focus == QLatin1String("previous_month")) {
        QTest::mouseClick(target, Qt::LeftButton); // April shown, May 2 still chosen
        QTest::mouseClick(w.findChild<QPushButton*>("next_month"), Qt::LeftButton);
    }
    // Focus is set last, since the clicks above may have moved it, and the key has to reach
    // exactly this widget.
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY(!w.isVisible());
    // A closing window can also lose activation, so the event is sent after the key. After Esc it
    // must not bring out a late commit.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&w, &deactivate);
    if (taken.isEmpty()) {
        QCOMPARE(spy.count(), 0);
    } else {
        // A repeated signal is tolerated after Enter; the first one has to carry the right text.
        QVERIFY(spy.count() >= 1);
        QCOMPARE(spy.at(0).at(0).toString(), taken);
    }
}

void TestAlarmViewCalendar::doubleClickConsumed()
{
    CusCalendarWnd w;
    w.SetCalendarTime("2024-05-02 10:20:30");
    w.show();
    // The event is built by hand because QTest::mouseDClick also sends a plain press, which would
    // select the day by itself. Cell 10 is 7 May, while the selection must stay on 2 May in cell
    // 5.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(day(w, 10), &dbl);
    QCOMPARE(w.GetSelDate(), QDate(2024, 5, 2));
    QCOMPARE(checkedCell(w), 5);
}

void TestAlarmViewCalendar::validators()
{
    CusCalendarWnd w;
    w.show();
    QLineEdit* minute = edit(w, "minuteEdit");
    QTest::mouseClick(minute, Qt::LeftButton);
    QTest::keyClicks(minute, "7a39");
    // The keys pass one at a time: 7 and a are refused, then 3 and 9 are taken, which leaves 39.
    QCOMPARE(minute->text(), QString("39")); // no minute starts with 7
    QCOMPARE(minute->maxLength(), 2);
    QCOMPARE(minute->contextMenuPolicy(), Qt::NoContextMenu);
}

// A parent that offers slotCalendarSet(QString). The test makes no connection itself, so the
// picker must find this slot by name, and a changed name or parameter type would leave got empty.
class CalendarOwner : public QWidget
{
    Q_OBJECT
public slots:
    void slotCalendarSet(QString strCal) { got << strCal; }

public:
    QStringList got;
};

void TestAlarmViewCalendar::parentSlotByName()
{
    CalendarOwner owner;
    auto* w = new CusCalendarWnd(&owner);
    w->SetCalendarTime("2024-05-03 01:02:03");
    commit(*w);
    QCOMPARE(owner.got, QStringList{"2024-05-03 01:02:03"});
    // Having a parent gives the picker an owner that deletes it, but it must still be a window of
    // its own.
    QVERIFY(w->isWindow());
}

QTEST_MAIN(TestAlarmViewCalendar)
#include "tst_alarmview_calendar.moc"
