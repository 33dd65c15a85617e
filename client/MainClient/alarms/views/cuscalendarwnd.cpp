/*
 * Runs a frameless pop-up in which the user picks a day and a time, and hands both out as one
 * text. A fixed grid of 42 day cells is refilled for the month on view; m_dateShow holds that
 * month and m_dateSel the chosen day, so paging through months leaves the choice alone. Presses on
 * days and time fields arrive through eventFilter. Enter and loss of activation both end in
 * Commit, while Escape sets a flag that holds it back.
 */
#include "cuscalendarwnd.h"

#include "alarmdialogsres.h"
#include "alarmtoday.h"
#include "ui_cuscalendarwnd.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

const char kDayStyle[] =
    "QRadioButton{border:none;border-radius:13px;spacing:6px;font:12px \"微软雅黑\";color:%1;"
    "background:transparent;}"
    "QRadioButton:checked{background:#6186ff;}"
    "QRadioButton::indicator{width:0px;height:0px;}";
const char kActiveEdit[] = "border:none;font:14px \"微软雅黑\";color:#4f5466;background:#e5ebff;";
const char kInactiveEdit[] = "border:none;font:14px \"微软雅黑\";color:#b8bccc;background:#ffffff;";

} // namespace

CusCalendarWnd::CusCalendarWnd(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CalendarWnd)
{
    AlarmDialogs_InitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Not modal, because the choice is committed when a click elsewhere takes the activation away;
    // a modal dialog would block such clicks in the application's other windows.
    setModal(false);
    setAttribute(Qt::WA_TranslucentBackground);

    m_strCalendar.clear();
    ui->addNumBtn->hide();
    ui->decreaseBtn->hide();
    // Enter is the picker's own (it takes the choice), never a month step.
    for (QPushButton* button : {ui->previous_month, ui->next_month, ui->addNumBtn, ui->decreaseBtn})
        button->setAutoDefault(false);

    ui->hourEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(^[0-9]|1[0-9]|[2][0-3]$)")), this));
    ui->minuteEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-5][0-9]$")), this));
    ui->secondEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-5][0-9]$")), this));
    for (QLineEdit* edit : {ui->hourEdit, ui->minuteEdit, ui->secondEdit}) {
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setMaxLength(2);
    }
    m_strHour = m_strMinute = m_strSecond = QStringLiteral("00");

    connect(ui->previous_month, &QPushButton::clicked, this, &CusCalendarWnd::OnPreMonthClicked);
    connect(ui->next_month, &QPushButton::clicked, this, &CusCalendarWnd::OnNextMonthClicked);
    connect(ui->addNumBtn, &QPushButton::clicked, this, &CusCalendarWnd::OnAddNumClicked);
    connect(ui->decreaseBtn, &QPushButton::clicked, this, &CusCalendarWnd::OnDecreaseClicked);
    // An owner with a slot of that name takes the result without wiring it.
    if (parent && parent->metaObject()->indexOfSlot("slotCalendarSet(QString)") >= 0)
        connect(this, SIGNAL(sigCalendarSet(QString)), parent, SLOT(slotCalendarSet(QString)));

    // Six weeks of seven cells hold any month: at most 6 blank cells before the 1st plus 31 days
    // make 37. The form must contain a radio button for each number, since pRadio is used right
    // away.
    for (int n = 1; n <= 42; ++n) {
        DayCell& cell = m_dayCells[n - 1];
        cell.pCell = ui->widget_3->findChild<QWidget*>(QStringLiteral("cell%1").arg(n));
        cell.pDot = ui->widget_3->findChild<QLabel*>(QStringLiteral("label%1").arg(n));
        cell.pRadio = ui->widget_3->findChild<QRadioButton*>(QStringLiteral("radioButton%1").arg(n));
        cell.pRadio->installEventFilter(this);
    }

    installEventFilter(this);
    ui->secondEdit->setStyleSheet(QLatin1String(kActiveEdit));
    m_pCurEdit = ui->secondEdit;
    for (QLineEdit* edit : {ui->hourEdit, ui->minuteEdit, ui->secondEdit})
        edit->installEventFilter(this);

    m_dateShow = AlarmViews_Today().addDays(-1);
    m_dateSel = m_dateShow;
    SetSelDate(m_dateSel);
}

CusCalendarWnd::~CusCalendarWnd()
{
    delete ui;
}

void CusCalendarWnd::SetCalendarTime(QString strTime)
{
    const QDate date = QDate::fromString(strTime.left(10), QStringLiteral("yyyy-MM-dd"));
    // Length and date are checked before anything changes; the time digits are then taken by
    // position. "2024-05-07 08:30:15" leaves "08:30:15", with the hour at offset 0, the minute at
    // 3 and the second at 6.
    if (strTime.size() != 19 || !date.isValid())
        return;
    m_dateSel = date;
    m_dateShow = date;
    SetSelDate(m_dateSel);
    const QString time = strTime.right(8);
    ui->hourEdit->setText(time.mid(0, 2));
    ui->minuteEdit->setText(time.mid(3, 2));
    ui->secondEdit->setText(time.mid(6, 2));
}

void CusCalendarWnd::showEvent(QShowEvent* event)
{
    m_bCancelled = false;
    setFocus();
    QDialog::showEvent(event);
}

void CusCalendarWnd::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // As a click outside: the chosen day and time are taken.
        Commit();
        return;
    case Qt::Key_Escape:
        // Closed without taking anything: the range keeps what it had.
        m_bCancelled = true;
        // The flag has to be set before this call: hiding can deactivate the window, and
        // eventFilter would then commit the choice.
        hide();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Walks the cells with d starting on the 1st. dayOfWeek gives 1 for Monday to 7 for Sunday, so in
// a week that starts on Sunday w is also the number of cells to leave blank, except for 7, which
// needs none. With the 1st on a Wednesday, w is 3: cells 0 to 2 are hidden, m_nFirstDayIdx becomes
// 3 and cell 3 shows "01". Cells past the end of the month are hidden too.
void CusCalendarWnd::ShowMonth(int nYear, int nMonth)
{
    const QDate today = AlarmViews_Today();
    QDate d(nYear, nMonth, 1);
    const int w = d.dayOfWeek();
    m_nFirstDayIdx = 0;
    for (int i = 0; i < 42; ++i) {
        DayCell& cell = m_dayCells[i];
        if (w >= 1 && w <= 6 && i < w) {
            m_nFirstDayIdx = w;
            cell.pDot->hide();
            cell.pRadio->hide();
            continue;
        }
        if (d.year() == nYear && d.month() == nMonth) {
            cell.pRadio->show();
            cell.pDot->hide();
            cell.pRadio->setText(QStringLiteral("%1").arg(i - m_nFirstDayIdx + 1, 2, 10, QLatin1Char('0')));
        } else {
            cell.pDot->hide();
            cell.pRadio->hide();
        }
        cell.pRadio->setChecked(d == m_dateSel);
        cell.pRadio->setStyleSheet(QString::fromUtf8(kDayStyle).arg(d > today ? "#b8bccc" : "#4f5466"));
        d = d.addDays(1);
    }
    ui->date_label->setText(m_dateShow.toString(tr("yyyy年MM月")));
}

void CusCalendarWnd::SetSelDate(const QDate& date)
{
    // ShowMonth comes first because it sets m_nFirstDayIdx for this month: with an index of 3, day
    // 15 is cell 15 + 3 - 1 = 17. Callers set m_dateSel beforehand, as the heading is taken from
    // it.
    ShowMonth(date.year(), date.month());
    for (int i = 0; i < 42; ++i)
        m_dayCells[i].pRadio->setChecked(i == date.day() + m_nFirstDayIdx - 1);
    ui->date_label->setText(m_dateSel.toString(tr("yyyy年MM月")));
}

void CusCalendarWnd::OnPreMonthClicked()
{
    // addMonths pulls the day back where the month is shorter, 31 March to the last day of
    // February. Just the year and month of m_dateShow are read, so the choice is not affected.
    m_dateShow = m_dateShow.addMonths(-1);
    ShowMonth(m_dateShow.year(), m_dateShow.month());
}

void CusCalendarWnd::OnNextMonthClicked()
{
    m_dateShow = m_dateShow.addMonths(1);
    ShowMonth(m_dateShow.year(), m_dateShow.month());
}

void CusCalendarWnd::OnAddNumClicked()
{
    if (!m_pCurEdit)
        return;
    const int top = m_pCurEdit == ui->hourEdit ? 23 : 59;
    const int n = m_pCurEdit->text().toInt();
    if (n < top)
        m_pCurEdit->setText(QStringLiteral("%1").arg(n + 1, 2, 10, QLatin1Char('0')));
}

void CusCalendarWnd::OnDecreaseClicked()
{
    if (!m_pCurEdit)
        return;
    const int n = m_pCurEdit->text().toInt();
    if (n > 0)
        m_pCurEdit->setText(QStringLiteral("%1").arg(n - 1, 2, 10, QLatin1Char('0')));
}

// Empties the pressed field for new typing. Its old text must be saved before the clear, because
// Commit falls back on it when nothing is typed.
void CusCalendarWnd::PressTimeEdit(QLineEdit* pEdit)
{
    pEdit->setStyleSheet(QLatin1String(kActiveEdit));
    if (pEdit == ui->hourEdit)
        m_strHour = pEdit->text();
    else if (pEdit == ui->minuteEdit)
        m_strMinute = pEdit->text();
    else
        m_strSecond = pEdit->text();
    pEdit->clear();
    for (QLineEdit* other : {ui->hourEdit, ui->minuteEdit, ui->secondEdit})
        if (other != pEdit)
            other->setStyleSheet(QLatin1String(kInactiveEdit));
    m_pCurEdit = pEdit;
}

// Takes the day from m_dateSel, not from the month on view. For each time part the text in the
// field wins, then the saved one, then "00", and a lone digit gets a leading zero: hour "7", an
// empty minute saved as "30" and second "05" give "07:30:05".
void CusCalendarWnd::Commit()
{
    m_strCalendar = m_dateSel.toString(QStringLiteral("yyyy-MM-dd"));
    const auto part = [](const QLineEdit* edit, const QString& saved) {
        QString text = edit->text();
        if (text.isEmpty())
            text = saved.isEmpty() ? QStringLiteral("00") : saved;
        if (text.size() == 1)
            text.prepend(QLatin1Char('0'));
        return text;
    };
    m_strCalendar += QLatin1Char(' ') + part(ui->hourEdit, m_strHour) + QLatin1Char(':')
                     + part(ui->minuteEdit, m_strMinute) + QLatin1Char(':') + part(ui->secondEdit, m_strSecond);
    emit sigCalendarSet(m_strCalendar);
    hide();
}

bool CusCalendarWnd::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseButtonPress:
        if (watched == this)
            return true;
        if (auto* radio = qobject_cast<QRadioButton*>(watched)) {
            // The button's text holds just the day; year and month come from m_dateShow, so "07"
            // with May 2024 on view is 2024-05-07. SetSelDate sets the check marks, and returning
            // true keeps the button from handling the press itself.
            m_dateSel = QDate(m_dateShow.year(), m_dateShow.month(), radio->text().toInt());
            SetSelDate(m_dateSel);
            return true;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            PressTimeEdit(edit);
        break;
    case QEvent::WindowDeactivate:
        if (watched == this && !m_bCancelled)
            Commit();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
