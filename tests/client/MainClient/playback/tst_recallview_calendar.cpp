// The calendar popup: month grids, future days, time fields, the "查询"
// pause, and the record-day replies (parse table, stale keys and months,
// the time-out).

#include "calendarwnd.h"
#include "hintwnd.h"
#include "resourcerecords.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include "testskip.h"
#include <QTest>
#include <QTimer>

// Qt Test calls init() before and cleanup() after each test function and each data row, so a
// selected day, a camera or a dot set by one case does not reach the next. The tests reach the
// widget through its public calls and through children looked up by object name, so renaming such
// a child in the form breaks them here.
class TstRecallViewCalendar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void monthGrid_data();
    void monthGrid();
    void futureDaysRefused();
    void timeFields_data();
    void timeFields();
    void confirmPauseIgnoresClicks();
    void cameraLabel_data();
    void cameraLabel();
    void titleWithinTheMargins();
    void parseReply_data();
    void parseReply();
    void repliesMarkOnlyTheirCameraAndMonth();
    void daysAsUnderFusion_data();
    void daysAsUnderFusion();
    void noticeGoesWithTheChooser();

private:
    // Owned by the fixture. It is built without a parent, so nothing but cleanup() frees it.
    CCalendarWnd* m_cal = nullptr;
};

void TstRecallViewCalendar::init()
{
    m_cal = new CCalendarWnd(nullptr);
}

void TstRecallViewCalendar::cleanup()
{
    delete m_cal;
    m_cal = nullptr;
}

// firstCell is the weekday column of the 1st, counted from Sunday as 0, and lastCell is firstCell
// plus the days of the month minus one. September 2019 starts on a Sunday and has 30 days, hence 0
// and 29. August 2020 starts on a Saturday and has 31, hence 6 and 36, which reaches into the
// sixth row because that row begins at cell 35.
void TstRecallViewCalendar::monthGrid_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("firstCell");
    QTest::addColumn<int>("lastCell");
    QTest::newRow("starts Sunday: 2019-09") << QDate(2019, 9, 14) << 0 << 29;
    QTest::newRow("starts Saturday: 2019-06") << QDate(2019, 6, 1) << 6 << 35;
    QTest::newRow("six rows: 2020-08") << QDate(2020, 8, 31) << 6 << 36;
    QTest::newRow("February of a leap year") << QDate(2020, 2, 29) << 6 << 34;
}

void TstRecallViewCalendar::monthGrid()
{
    QFETCH(QDate, day);
    QFETCH(int, firstCell);
    QFETCH(int, lastCell);
    m_cal->setSelDate(day);
    QCOMPARE(m_cal->FirstDayCol(), firstCell);
    // All 42 cells are visited, not just those of the month, because the cells before the 1st and
    // after the last day must be hidden and unchecked too.
    for (int i = 0; i < 42; ++i) {
        QRadioButton* button = m_cal->DayButton(i);
        const bool inMonth = i >= firstCell && i <= lastCell;
        QCOMPARE(button->isVisibleTo(m_cal), inMonth);
        // No record-day reply has been given to the calendar yet, so no cell may carry a dot.
        QVERIFY(!m_cal->DayMark(i)->isVisibleTo(m_cal));
        // Day numbers are padded to two digits: cell 0 of September 2019 reads "01" and cell 29
        // reads "30".
        if (inMonth)
            QCOMPARE(button->text(), QStringLiteral("%1").arg(i - firstCell + 1, 2, 10, QLatin1Char('0')));
        // Exactly one button is checked. For 14 September 2019 it is cell 0 + 14 - 1 = 13, for 29
        // February 2020 cell 6 + 29 - 1 = 34.
        QCOMPARE(button->isChecked(), i == firstCell + day.day() - 1);
    }
    QCOMPARE(m_cal->findChild<QLabel*>(QStringLiteral("date_label"))->text(), day.toString(QStringLiteral("yyyy年MM月")));
    QCOMPARE(m_cal->LastOpenDay(), day.daysInMonth()); // all in the past
}

// LastOpenDay() is the limit up to which days can be picked: today's day number in the current
// month and 0 in a month that lies wholly ahead. The date is read once, so the expectations below
// all refer to the same day.
void TstRecallViewCalendar::futureDaysRefused()
{
    const QDate today = QDate::currentDate();
    m_cal->setSelDate(today);
    QCOMPARE(m_cal->LastOpenDay(), today.day());
    // Next month: wholly after today, nothing open, so nothing to ask.
    m_cal->OnNextMonthBtnClicked();
    QCOMPARE(m_cal->LastOpenDay(), 0);
    // Kept to show that a refused click changes neither the selected day nor the month on view.
    const QDate shown = m_cal->ShownDate();
    QRadioButton* first = m_cal->DayButton(m_cal->FirstDayCol());
    // click() does nothing on a disabled button and would check an enabled radio button. The
    // checks below look at the outcome alone, so they hold for either way of refusing the day.
    first->click();
    QVERIFY(!first->isChecked());
    QCOMPARE(m_cal->SelectedDate(), today);
    QCOMPARE(m_cal->ShownDate(), shown);
    // Far back is open.
    for (int i = 0; i < 30; ++i)
        m_cal->OnPreviousMonthBtnClicked();
    QVERIFY(m_cal->ShownDate() < today.addYears(-2));
    // The cell of the 1st plus two is the 3rd of the month.
    QRadioButton* third = m_cal->DayButton(m_cal->FirstDayCol() + 2);
    third->click();
    QCOMPARE(m_cal->SelectedDate().day(), 3);
    QVERIFY(third->isChecked());
}

// The jump carries seconds since midnight: 23:59:59 is 23 * 3600 + 59 * 60 + 59 = 86399, and a
// lone "7" in the minutes counts as 7 * 60 = 420. An hour of 24 is replaced by "00" in the field
// itself, so that row jumps to 0 instead of being refused. An empty field is refused, with a text.
void TstRecallViewCalendar::timeFields_data()
{
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("hoursKept");
    QTest::addColumn<int>("seconds_of_day"); // -1: refused

    QTest::newRow("23:59:59") << "23" << "59" << "59" << "23" << 86399;
    QTest::newRow("24 refused in the field") << "24" << "00" << "00" << "00" << 0;
    QTest::newRow("7 minutes") << "00" << "7" << "00" << "00" << 420;
    QTest::newRow("an empty field") << "01" << "" << "00" << "01" << -1;
}

void TstRecallViewCalendar::timeFields()
{
    QFETCH(QString, hours);
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    QFETCH(QString, hoursKept);
    QFETCH(int, seconds_of_day);
    auto* h = m_cal->findChild<QLineEdit*>(QStringLiteral("HourEdit"));
    auto* m = m_cal->findChild<QLineEdit*>(QStringLiteral("MinuteEdit"));
    auto* s = m_cal->findChild<QLineEdit*>(QStringLiteral("secondEdit"));
    // setText() emits textChanged but not textEdited, and the hour is compared right after it. The
    // correction of "24" therefore has to happen on the change itself, without waiting for the
    // field to lose focus.
    h->setText(hours);
    m->setText(minutes);
    s->setText(seconds);
    QCOMPARE(h->text(), hoursKept);
    // The row number 2 comes back as the first argument of the jump signal. The camera's own
    // fields play no part in the jump, so an empty one will do.
    m_cal->setCamInfo(2, CAMERA_INFORMATION(), 0);
    // Shown first because the outcome includes the window: a jump closes the calendar, a refusal
    // leaves it open for correction.
    m_cal->show();
    QSignalSpy jumps(m_cal, &CCalendarWnd::sigGotoPlay);
    m_cal->findChild<QPushButton*>(QStringLiteral("gotoPlayBtn"))->click();
    auto* tips = m_cal->findChild<QLabel*>(QStringLiteral("errorTips"));
    if (seconds_of_day < 0) {
        QCOMPARE(jumps.count(), 0);
        QVERIFY(tips->isVisibleTo(m_cal));
        QCOMPARE(tips->text(), QStringLiteral("请输入有效时间"));
        QVERIFY(m_cal->isVisible());
        m->setText(QStringLiteral("1")); // the next edit hides the text
        QVERIFY(!tips->isVisibleTo(m_cal));
    } else {
        QCOMPARE(jumps.count(), 1);
        QCOMPARE(jumps.at(0), (QList<QVariant>{2, seconds_of_day}));
        QVERIFY(!m_cal->isVisible());
    }
}

// The query button must report one request however often it is clicked during the pause that
// follows the first click.
void TstRecallViewCalendar::confirmPauseIgnoresClicks()
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "C1";
    cam.channelName = "Gate";
    m_cal->setSelDate(QDate(2019, 5, 3));
    m_cal->setCamInfo(3, cam, 1);
    QSignalSpy confirmed(m_cal, &CCalendarWnd::sigConfDate);
    auto* button = m_cal->findChild<QPushButton*>(QStringLiteral("confirmPshBut"));
    // A second click inside the pause comes through the nested event loop.
    QTimer::singleShot(50, button, &QPushButton::click);
    button->click();
    QCOMPARE(confirmed.count(), 1);
    // The signal carries the row, the day and the channel name, and last the third argument of
    // setCamInfo() unchanged.
    QCOMPARE(confirmed.at(0), (QList<QVariant>{3, QDate(2019, 5, 3), QStringLiteral("Gate"), 1}));
}

// The limit counts the name without its "2#" prefix. Twelve characters are shown whole and need no
// tool tip. From thirteen on the name is cut to eleven characters plus three dots, and the tool
// tip holds the full name.
void TstRecallViewCalendar::cameraLabel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("tip");
    QTest::newRow("12 characters") << "ABCDEFGHIJKL" << "2#ABCDEFGHIJKL" << "";
    QTest::newRow("13 characters") << "ABCDEFGHIJKLM" << "2#ABCDEFGHIJK..." << "ABCDEFGHIJKLM";
}

void TstRecallViewCalendar::cameraLabel()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, tip);
    CAMERA_INFORMATION cam;
    cam.channelName = name.toStdString();
    m_cal->setCamInfo(2, cam, 0);
    auto* label = m_cal->findChild<QLabel*>(QStringLiteral("idxAnddevNameLbl"));
    QCOMPARE(label->text(), shown);
    QCOMPARE(label->toolTip(), tip);
}

// The title keeps the days' margin from the left edge, and the longest name
// shown ends before the close button.
void TstRecallViewCalendar::titleWithinTheMargins()
{
    CAMERA_INFORMATION cam;
    // Fourteen full-width characters together with a two-digit row number make for a wide title.
    cam.channelName = "前门停车场东侧入口摄像机通道";
    m_cal->setCamInfo(16, cam, 0);
    auto* title = m_cal->findChild<QLabel*>(QStringLiteral("idxAnddevNameLbl"));
    auto* days = m_cal->findChild<QWidget*>(QStringLiteral("widget_2"));
    auto* close = m_cal->findChild<QWidget*>(QStringLiteral("closeBut"));
    QVERIFY(title && days && close);
    // The three widgets may sit in different containers, where geometry() would not be comparable,
    // so their corners are mapped into the calendar's coordinates first.
    const QRect titleAt(title->mapTo(m_cal, QPoint()), title->size());
    const QRect daysAt(days->mapTo(m_cal, QPoint()), days->size());
    const QRect closeAt(close->mapTo(m_cal, QPoint()), close->size());
    QCOMPARE(titleAt.left(), daysAt.left());
    QVERIFY(!titleAt.intersects(closeAt));
    // A label clips text that is too long for it without growing, so the rectangles alone would
    // not show a title that is cut off.
    QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
}

// A day is taken when cloud, local or relation is 1; entries with these at zero or absent are
// passed over. Days come out in the order of the reply with duplicates kept, so 2 May flagged
// twice gives {2, 2}. Month and day are read with or without a leading zero.
void TstRecallViewCalendar::parseReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QString>("month");

    QTest::newRow("one local day") << QByteArray(R"({"meta":{"code":200},"data":[{"recDay":"2019-5-3","local":1}]})")
                                   << true << QList<int>{3} << "2019-05";
    QTest::newRow("flags") << QByteArray(R"({"meta":{"code":200},"data":[{"recDay":"2019-05-01","cloud":0,"local":0,"relation":0},)"
                                         R"({"recDay":"2019-05-02","relation":1},{"recDay":"2019-05-02","cloud":1}]})")
                           << true << QList<int>{2, 2} << "2019-05";
    // Days are collected across months, 30 and 1 here, while the month handed back is that of the
    // last flagged entry, June.
    QTest::newRow("last flagged month wins") << QByteArray(R"({"meta":{"code":200},"data":[{"recDay":"2019-4-30","cloud":1},{"recDay":"2019-6-1","cloud":1}]})")
                                             << true << QList<int>{30, 1} << "2019-06";
    // A well-formed reply without a flagged day is a success that yields no days and leaves the
    // month unset.
    QTest::newRow("nothing flagged") << QByteArray(R"({"meta":{"code":200},"data":[{"recDay":"2019-5-3"}]})") << true
                                     << QList<int>{} << "";
    // From here on the reply is refused: a code other than 200, no meta object, plain text in
    // place of JSON, or nothing at all. The lists and the month stay as they were before the call.
    QTest::newRow("code 500") << QByteArray(R"({"meta":{"code":500,"message":"x"},"data":[]})") << false
                              << QList<int>{} << "";
    QTest::newRow("no meta") << QByteArray(R"({"data":[]})") << false << QList<int>{} << "";
    QTest::newRow("error text") << QByteArray("Host 127.0.0.1 refused") << false << QList<int>{} << "";
    QTest::newRow("time-out") << QByteArray("timerout error") << false << QList<int>{} << "";
    QTest::newRow("empty") << QByteArray() << false << QList<int>{} << "";
}

void TstRecallViewCalendar::parseReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QList<int>, days);
    QFETCH(QString, month);
    QList<int> gotDays;
    // Starts out invalid, so an invalid date after the call shows that the parser set no month.
    // The table writes that as an empty text.
    QDate gotMonth;
    QString message;
    int code = 0;
    QCOMPARE(CCalendarWnd::ParsVidDt(reply, gotDays, gotMonth, message, code), ok);
    QCOMPARE(gotDays, days);
    QCOMPARE(gotMonth.isValid() ? gotMonth.toString(QStringLiteral("yyyy-MM")) : QString(), month);
}

// A reply is matched by its key, the serial followed by the channel number: "ABC123456" and
// channel 1 give "ABC1234561". It is matched by month as well, so an answer that arrives after the
// user has moved on marks nothing.
void TstRecallViewCalendar::repliesMarkOnlyTheirCameraAndMonth()
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "ABC123456";
    cam.channelNo = 1;
    m_cal->setSelDate(QDate(2019, 5, 3));
    m_cal->setCamInfo(1, cam, 0);
    const QByteArray reply = R"({"meta":{"code":200},"data":[{"recDay":"2019-5-3","local":1},{"recDay":"2019-5-9","cloud":1}]})";
    // The 1st lies in this cell, so the 3rd is at first + 2 and the 9th at first + 8.
    const int first = m_cal->FirstDayCol();
    // The previous camera's reply, the time-out and an earlier month change nothing.
    m_cal->slot_getVdDt(reply, QStringLiteral("ABC1234562"), QStringLiteral("2019-05"));
    m_cal->slot_getVdDt("timerout error", QString(), QString());
    m_cal->slot_getVdDt(R"({"meta":{"code":200},"data":[{"recDay":"2019-4-3","local":1}]})",
                        QStringLiteral("ABC1234561"), QStringLiteral("2019-04"));
    for (int i = 0; i < 42; ++i)
        QVERIFY(!m_cal->DayMark(i)->isVisibleTo(m_cal));
    // The same bytes that were ignored above now mark two days, so it was the key and not the
    // content that held them back.
    m_cal->slot_getVdDt(reply, QStringLiteral("ABC1234561"), QStringLiteral("2019-05"));
    QVERIFY(m_cal->DayMark(first + 2)->isVisibleTo(m_cal));
    QVERIFY(m_cal->DayMark(first + 8)->isVisibleTo(m_cal));
    QVERIFY(m_cal->DayMark(first + 2)->styleSheet().contains(QStringLiteral("#ffffff"))); // under the selected day
    QVERIFY(m_cal->DayMark(first + 8)->styleSheet().contains(QStringLiteral("#6186ff")));
    // In the current month only days up to today get a dot.
    const QDate today = QDate::currentDate();
    m_cal->setSelDate(today);
    m_cal->setCamInfo(1, cam, 0);
    const QString month = today.toString(QStringLiteral("yyyy-M"));
    // The chained arg() calls fill both %1 with the month, then %2 with today and %3 with
    // tomorrow. On 3 May 2019 the entries would be 2019-5-4 and 2019-5-3.
    const QByteArray now = QStringLiteral(R"({"meta":{"code":200},"data":[{"recDay":"%1-%3","local":1},{"recDay":"%1-%2","local":1}]})")
                               .arg(month).arg(today.day()).arg(today.day() + 1).toUtf8();
    // An empty month text is not treated as an earlier month: with the right key the reply is
    // still used.
    m_cal->slot_getVdDt(now, QStringLiteral("ABC1234561"), QString());
    const int todayCell = m_cal->FirstDayCol() + today.day() - 1;
    QVERIFY(m_cal->DayMark(todayCell)->isVisibleTo(m_cal) || today.day() == today.daysInMonth());
    // On the last day of a month the next cell is no longer a day of it, so there is no cell for
    // tomorrow to check.
    if (today.day() < today.daysInMonth()) {
        QVERIFY(m_cal->DayMark(todayCell)->isVisibleTo(m_cal));
        QVERIFY(!m_cal->DayMark(todayCell + 1)->isVisibleTo(m_cal));
    }
}

// The days drawn under a desktop's own style (KDE's Breeze, or another Qt
// brings) as under Fusion, which the style sheets are written over: no
// radio button's indicator of the style's beside a day, none on the chosen
// one.
void TstRecallViewCalendar::daysAsUnderFusion_data()
{
    QTest::addColumn<QString>("style");
    QTest::newRow("Windows") << "Windows";
    QTest::newRow("Breeze") << "Breeze";
}

void TstRecallViewCalendar::daysAsUnderFusion()
{
    QFETCH(QString, style);
    // Windows is among the styles Qt Widgets brings itself, while Breeze is a plugin that has to
    // be installed.
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        TAVLO_SKIP_OR_FAIL("needs KDE's style (apt-get install kde-style-breeze)");
    auto days = [](const QString& styleName) {
        // The style belongs to the whole application. It is set before the calendar is built, so
        // the style sheets are laid over it from the start.
        qApp->setStyle(styleName);
        CCalendarWnd cal(nullptr);
        cal.setSelDate(QDate(2019, 9, 14));
        // The calendar is never shown, so it is given its full size by hand; a cell squeezed by a
        // small window would hide differences.
        cal.resize(cal.sizeHint().expandedTo(cal.size()));
        // The cells are cut from a picture of the whole calendar, so that what lies behind a
        // button is compared too. One pixel format for both runs keeps the values comparable.
        const QImage whole = cal.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QList<QImage> out;
        // The object names count from 1, unlike DayButton(), which counts from 0. Hidden cells are
        // left out, which leaves 30 pictures for September 2019.
        for (int i = 1; i <= 42; ++i) {
            auto* cell = cal.findChild<QRadioButton*>(QStringLiteral("radioButton%1").arg(i));
            if (cell && cell->isVisibleTo(&cal))
                out << whole.copy(QRect(cell->mapTo(&cal, QPoint()), cell->size()));
        }
        return out;
    };
    const QList<QImage> fusion = days(QStringLiteral("Fusion"));
    const QList<QImage> other = days(style);
    // Set back before the checks, because a failing check returns from the function at once and
    // would leave the other style in force for the tests after it.
    qApp->setStyle(QStringLiteral("Fusion"));
    // Two empty lists would be equal and the loop below would compare nothing, so at least one day
    // must have been drawn.
    QVERIFY(!fusion.isEmpty());
    QCOMPARE(other.size(), fusion.size());
    for (int i = 0; i < fusion.size(); ++i) {
        int differ = 0;
        for (int y = 0; y < fusion[i].height(); ++y)
            for (int x = 0; x < fusion[i].width(); ++x)
                differ += fusion[i].pixel(x, y) != other[i].pixel(x, y);
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("day cell %1: %2 pixels unlike Fusion's").arg(i).arg(differ)));
    }
}

// The chooser's notice is a window of its own: shown on the first opening,
// it leaves with the chooser rather than staying its few seconds over the
// windows the chooser lay on.
void TstRecallViewCalendar::noticeGoesWithTheChooser()
{
    m_cal->show();
    m_cal->showToast(QStringLiteral("首次加载可能需要一段时间，请耐心等待"));
    // Though a window of its own, the notice is a child object of the calendar and can be found
    // through it.
    auto* notice = m_cal->findChild<HintWnd*>();
    QVERIFY(notice && notice->isVisible());
    m_cal->hide();
    QVERIFY(!notice->isVisible());
    // Shown again with the chooser when asked again.
    m_cal->show();
    m_cal->showToast(QStringLiteral("首次加载可能需要一段时间，请耐心等待"));
    // Asked through the pointer from the first showing, so the same notice window has to be used
    // again.
    QVERIFY(notice->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The class with Q_OBJECT is declared in
// a source file, so its moc output must be included below.
QTEST_MAIN(TstRecallViewCalendar)
#include "tst_recallview_calendar.moc"
