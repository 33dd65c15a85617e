/*
 * Keeps two dates, the selected day and the month on show, and lays the shown month out over a
 * fixed grid of cells. Filling the grid comes first, because it sets the column of day 1 and the
 * last day open to choice, on which the selection, the query and the marks rely. Record days are
 * asked for through the HTTP client and come back by signal; a reply is used only if it fits the
 * current camera and the month on show. Confirming a day and jumping to a time are reported by
 * signals, after the input has been checked.
 */
#include "calendarwnd.h"
#include "ui_calendarwnd.h"

#include "hintwnd.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "plaintooltip.h"
#include "recalllog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// Day 1 sits in column 6 at the latest, so a month needs at most 6 + 31 = 37 cells, and six rows
// of seven hold them.
const int kCells = 42;
const int kToastMs = 3000;

// The indicator is the sheet's own (a background of its own, nothing): left
// to the style, a desktop's style (Breeze) draws its own beside the day.
const char* const kNormalDay =
    "QRadioButton{color:#4f5466;font-size:12px;font-family:\"Microsoft YaHei\";background:transparent;"
    "border:none;border-radius:13px;}"
    "QRadioButton::indicator{width:0px;height:0px;border:none;background:transparent;}"
    "QRadioButton:checked{color:#ffffff;background-color:#6186ff;}";
// The checked rule sets no text colour, so a future day would stay grey even while checked.
const char* const kGreyDay =
    "QRadioButton{color:#b8bccc;font-size:12px;font-family:\"Microsoft YaHei\";background:transparent;"
    "border:none;border-radius:13px;}"
    "QRadioButton::indicator{width:0px;height:0px;border:none;background:transparent;}"
    "QRadioButton:checked{background-color:#6186ff;}";
// The blue is that of a checked day's background, on which this mark would vanish; the white one
// below is for that case.
const char* const kBlueMark = "QLabel{background-color:#6186ff;border-radius:3px;}";
const char* const kWhiteMark = "QLabel{background-color:#ffffff;border-radius:3px;}";

} // namespace

CCalendarWnd::CCalendarWnd(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::CalendarWnd)
{
    m_pUi->setupUi(this);
    setWindowOpacity(1.0);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    connect(m_pUi->previous_month, &QPushButton::clicked, this, &CCalendarWnd::OnPreviousMonthBtnClicked);
    connect(m_pUi->next_month, &QPushButton::clicked, this, &CCalendarWnd::OnNextMonthBtnClicked);
    connect(m_pUi->confirmPshBut, &QPushButton::clicked, this, &CCalendarWnd::slot_ConfrButClked);
    connect(m_pUi->gotoPlayBtn, &QPushButton::clicked, this, &CCalendarWnd::Slot_gotoPlayBtnClicked);
    connect(m_pUi->closeBut, &QPushButton::clicked, this, &CCalendarWnd::slot_CloseButClked);
    // The form's names count from 1 and m_cells from 0, so "cell1" becomes index 0. The grid code
    // later uses mark and day without a null check, so the form must hold all 42 of both.
    for (int i = 1; i <= kCells; ++i) {
        DayCell cell;
        cell.cell = findChild<QWidget*>(QStringLiteral("cell%1").arg(i));
        cell.mark = findChild<QLabel*>(QStringLiteral("label%1").arg(i));
        cell.day = findChild<QRadioButton*>(QStringLiteral("radioButton%1").arg(i));
        if (cell.mark)
            cell.mark->raise();
        if (cell.day)
            connect(cell.day, &QRadioButton::clicked, this, &CCalendarWnd::OnItemDayClicked);
        m_cells.append(cell);
    }
    // Both dates must be set before selectDay: the grid compares each day with m_dtSel and takes
    // its caption from m_dtShow.
    m_dtShow = m_dtSel = QDate::currentDate();
    selectDay(m_dtSel);
    m_nWndIdx = 0;
    m_strCamName.clear();
    m_nCalWndType = -1;
    if (CHttpClient* client = CHttpClient::getInstance())
        connect(client, &CHttpClient::sigGetVdDt, this, &CCalendarWnd::slot_getVdDt);
    m_pToastTimer = new QTimer(this);
    m_pToastTimer->setSingleShot(true);
    connect(m_pToastTimer, &QTimer::timeout, this, &CCalendarWnd::slot_toastTmout);
    // The pattern limits only the number of digits; the upper bounds of 24 and 60 are kept by
    // acceptTimeText.
    const QRegularExpression twoDigits(QStringLiteral("^[0-9]{1,2}$"));
    for (QLineEdit* edit : {m_pUi->HourEdit, m_pUi->MinuteEdit, m_pUi->secondEdit})
        edit->setValidator(new QRegularExpressionValidator(twoDigits, edit));
    connect(m_pUi->HourEdit, SIGNAL(textChanged(QString)), this, SLOT(slotHoursTextChange(QString)));
    connect(m_pUi->MinuteEdit, SIGNAL(textChanged(QString)), this, SLOT(slotMinTextChange(QString)));
    connect(m_pUi->secondEdit, SIGNAL(textChanged(QString)), this, SLOT(slotSecTextChange(QString)));
    // Comes after the connects, so that a change of text made here passes through the slots and
    // becomes the text to fall back to.
    m_pUi->HourEdit->setText(QStringLiteral("00"));
    m_pUi->MinuteEdit->setText(QStringLiteral("00"));
    m_pUi->secondEdit->setText(QStringLiteral("00"));
    m_pUi->errorTips->hide();
}

CCalendarWnd::~CCalendarWnd()
{
    delete m_pUi;
}

QRadioButton* CCalendarWnd::DayButton(int cell) const
{
    return cell >= 0 && cell < m_cells.size() ? m_cells.at(cell).day : nullptr;
}

QLabel* CCalendarWnd::DayMark(int cell) const
{
    return cell >= 0 && cell < m_cells.size() ? m_cells.at(cell).mark : nullptr;
}

// Callers set m_dtShow to the same month first, since the caption is taken from it and not from
// the arguments. Cells before day 1 and after the last day lose their button, and every mark is
// hidden until a new reply brings it back.
void CCalendarWnd::fillMonth(int year, int month)
{
    const QDate first(year, month, 1);
    const QDate today = QDate::currentDate();
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into column 0. If day 1 is a
    // Wednesday the column is 3, and cell 3 gives 3 - 3 + 1 = day 1.
    m_nFirstDayCol = first.dayOfWeek() % 7;
    // Stays 0 for a month that lies wholly in the future, which keeps queryMonthDays from asking
    // about it.
    m_nLastOpenDay = 0;
    const int days = first.daysInMonth();
    for (int i = 0; i < m_cells.size(); ++i) {
        const DayCell& cell = m_cells.at(i);
        cell.mark->hide();
        const int d = i - m_nFirstDayCol + 1;
        if (d < 1 || d > days) {
            cell.day->hide();
            continue;
        }
        const QDate date(year, month, d);
        cell.day->show();
        // Padded to two digits, as in "05"; OnItemDayClicked reads the day back from this text.
        cell.day->setText(QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')));
        cell.day->setChecked(date == m_dtSel);
        if (date > today) {
            cell.day->setStyleSheet(QLatin1String(kGreyDay));
        } else {
            cell.day->setStyleSheet(QLatin1String(kNormalDay));
            m_nLastOpenDay = std::max(m_nLastOpenDay, d);
        }
    }
    m_pUi->date_label->setText(m_dtShow.toString(tr("yyyy年MM月")));
}

// Finds the cell from m_nFirstDayCol, so the grid must already be filled: with column 3, the 10th
// is cell 3 + 10 - 1 = 12. The caption is written from m_dtSel, which fits only while the selected
// month is also the one on show, as it is for both callers.
void CCalendarWnd::checkSelected()
{
    const int selected = m_nFirstDayCol + m_dtSel.day() - 1;
    const bool sameMonth = m_dtSel.year() == m_dtShow.year() && m_dtSel.month() == m_dtShow.month();
    for (int i = 0; i < m_cells.size(); ++i)
        m_cells.at(i).day->setChecked(sameMonth && i == selected);
    m_pUi->date_label->setText(m_dtSel.toString(tr("yyyy年MM月")));
}

void CCalendarWnd::selectDay(QDate dt)
{
    // Must run first: it computes the first column for checkSelected and the last open day for
    // queryMonthDays.
    fillMonth(dt.year(), dt.month());
    checkSelected();
    queryMonthDays();
}

void CCalendarWnd::setSelDate(QDate dt)
{
    // An invalid date falls back to today. The refill hides the marks, and they return only with a
    // later query, such as the one setCamInfo sends.
    if (!dt.isValid())
        dt = QDate::currentDate();
    m_dtSel = m_dtShow = dt;
    fillMonth(dt.year(), dt.month());
    checkSelected();
}

void CCalendarWnd::setCamInfo(int nIdx, CAMERA_INFORMATION tCamInfo, int nCalWndType)
{
    m_nWndIdx = nIdx;
    m_tCamInfo = tCamInfo;
    m_strCamName = QString::fromLocal8Bit(tCamInfo.channelName.c_str());
    // Serial and channel are joined without a separator: "AB12" and channel 3 give "AB123".
    // slot_getVdDt compares each reply's key with this one, so both must be built alike.
    m_strDevSerlChl = QString::fromStdString(tCamInfo.deviceSerial) + QString::number(tCamInfo.channelNo);
    QString shown = m_strCamName;
    QString tip;
    // Names of up to 12 characters are shown whole. A longer one is cut to 11 characters plus
    // dots, and the full name goes into the tooltip.
    if (m_strCamName.size() >= 13) {
        shown = m_strCamName.left(11) + QStringLiteral("...");
        tip = m_strCamName;
    }
    m_pUi->idxAnddevNameLbl->setText(QStringLiteral("%1#").arg(nIdx) + shown);
    m_pUi->idxAnddevNameLbl->setToolTip(PlainTextToolTip(tip));
    m_nCalWndType = nCalWndType;
    queryMonthDays();
}

void CCalendarWnd::OnPreviousMonthBtnClicked()
{
    // addMonths shortens the day where needed, so 31 March becomes the last day of February. Only
    // the shown month moves; m_dtSel stays, and its day is checked again when its month returns.
    m_dtShow = m_dtShow.addMonths(-1);
    fillMonth(m_dtShow.year(), m_dtShow.month());
    queryMonthDays();
}

void CCalendarWnd::OnNextMonthBtnClicked()
{
    // Paging into the future is allowed: those days are grey, a click on them is refused and no
    // query is sent.
    m_dtShow = m_dtShow.addMonths(1);
    fillMonth(m_dtShow.year(), m_dtShow.month());
    queryMonthDays();
}

void CCalendarWnd::OnItemDayClicked()
{
    auto* button = qobject_cast<QRadioButton*>(sender());
    if (!button)
        return;
    // The button knows only its day number; year and month come from the month on show.
    const QDate date(m_dtShow.year(), m_dtShow.month(), button->text().toInt());
    if (!date.isValid() || date > QDate::currentDate()) {
        // Takes back the check the click has just set; m_dtSel still holds the earlier day.
        button->setChecked(false);
        return;
    }
    m_dtSel = date;
    // Refills the grid and queries again, because the marks are hidden by the refill and their
    // colour depends on which day is checked.
    selectDay(date);
}

void CCalendarWnd::slot_ConfrButClked()
{
    // The event loop below still delivers clicks, so without this flag a second click would start
    // a nested pause and report twice.
    if (m_bConfirming)
        return;
    m_bConfirming = true;
    // The pause sleeps in an event loop, the window still served meanwhile.
    QPointer<CCalendarWnd> self(this);
    {
        // Ends on the timer or on the window's destruction, whichever comes first. The timer is
        // bound to the loop, so it cannot fire into a loop that is gone.
        QEventLoop loop;
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(m_nConfirmPauseMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The window may have been deleted during the pause; from here on no member may be touched
    // unless it still lives.
    if (!self)
        return;
    m_bConfirming = false;
    // Reads the members after the pause, so a day clicked meanwhile is the one reported.
    emit sigConfDate(m_nWndIdx, m_dtSel, m_strCamName, m_nCalWndType);
}

void CCalendarWnd::Slot_gotoPlayBtnClicked()
{
    const QString h = m_pUi->HourEdit->text();
    const QString m = m_pUi->MinuteEdit->text();
    const QString s = m_pUi->secondEdit->text();
    // The empty test is needed on its own, since toInt gives 0 for an empty text, which would pass
    // as a valid value.
    if (h.isEmpty() || m.isEmpty() || s.isEmpty() || h.toInt() >= 24 || m.toInt() >= 60 || s.toInt() >= 60) {
        m_pUi->errorTips->setText(QStringLiteral("请输入有效时间"));
        m_pUi->errorTips->show();
        return;
    }
    hide();
    // Reports seconds since midnight: 01:02:03 gives 3600 + 120 + 3 = 3723.
    emit sigGotoPlay(m_nWndIdx, h.toInt() * 3600 + m.toInt() * 60 + s.toInt());
}

void CCalendarWnd::slot_CloseButClked()
{
    hide();
    emit sigClsButClk();
}

// Keeps a field below its limit while the user types. With hours "2" accepted, typing "27" fails
// the test against 24 and the field goes back to "2". An empty text counts as 0 and is accepted,
// so a field can be cleared; Slot_gotoPlayBtnClicked refuses it later.
void CCalendarWnd::acceptTimeText(QLineEdit* edit, const QString& text, int limit, QString& last)
{
    m_pUi->errorTips->hide();
    if (text.toInt() < limit) {
        last = text;
        return;
    }
    // Without the block, setText would emit textChanged and enter this method again through the
    // slot.
    const QSignalBlocker block(edit);
    edit->setText(last);
}

void CCalendarWnd::slotHoursTextChange(QString text)
{
    acceptTimeText(m_pUi->HourEdit, text, 24, m_strLastHour);
}

void CCalendarWnd::slotMinTextChange(QString text)
{
    acceptTimeText(m_pUi->MinuteEdit, text, 60, m_strLastMin);
}

void CCalendarWnd::slotSecTextChange(QString text)
{
    acceptTimeText(m_pUi->secondEdit, text, 60, m_strLastSec);
}

void CCalendarWnd::showToast(QString text)
{
    // Created once and reused, so the text is set again below for later calls.
    if (!m_pToast)
        m_pToast = new HintWnd(text, 282, 32, 1, 0, 0, this);
    // Ends the previous notice's countdown, so that the new text gets its full 3000 ms.
    m_pToastTimer->stop();
    m_pToast->setAlignMode(3, 0);
    m_pToast->setText(text);
    m_pToast->show();
    m_pToast->moveToParentCenter();
    m_pToastTimer->start(kToastMs);
}

void CCalendarWnd::hideToast()
{
    if (m_pToast)
        m_pToast->hide();
    m_pToastTimer->stop();
}

void CCalendarWnd::moveToast()
{
    if (m_pToast && m_pToast->isVisible())
        m_pToast->moveToParentCenter();
}

void CCalendarWnd::slot_toastTmout()
{
    if (m_pToast && m_pToast->isVisible())
        m_pToast->hide();
}

void CCalendarWnd::hideEvent(QHideEvent* event)
{
    // Its notice goes with it: a window of its own (a dialog over it), it
    // would stay on the screen for the rest of its time over the windows
    // the chooser lay on, and the window manager stacks it under the one
    // it hands the focus back to, taking our bars there with it.
    hideToast();
    QDialog::hideEvent(event);
}

void CCalendarWnd::keyPressEvent(QKeyEvent* event)
{
    // Only reports the key; whether the window closes is up to the receiver.
    if (event->key() == Qt::Key_Escape)
        emit sigEscPressed();
    // As a plain widget: Esc does not close the popup.
    QWidget::keyPressEvent(event);
}

// ---- record days ----

void CCalendarWnd::queryMonthDays()
{
    // No day of the shown month is open yet, so it can have no recordings to ask about.
    if (m_nLastOpenDay < 1)
        return;
    CHttpClient* client = CHttpClient::getInstance();
    if (!client)
        return;
    // The camera's trust flag decides which of the two access tokens goes with the query.
    const std::string token = m_tCamInfo.isTrust ? g_pTrustAccessToken.get() : g_pAccessToken.get();
    client->HttpGetVdDt(m_tCamInfo, QString::fromLocal8Bit(token.c_str()), m_dtShow.toString(QStringLiteral("yyyy-MM")),
                        0);
}

void CCalendarWnd::slot_getVdDt(QByteArray byArrRst, QString strDevSerlChl, QString)
{
    // The client's signal also carries replies for other cameras, and late ones for a camera
    // chosen before.
    if (strDevSerlChl != m_strDevSerlChl)
        return;
    QList<int> days;
    QDate month;
    QString message;
    int code = 0;
    if (!ParsVidDt(byArrRst, days, month, message, code)) {
        RECALL_LOG(3, "CCalendarWnd::slot_getVdDt", "record days failed: code %d %s", code,
                   message.toLocal8Bit().constData());
        return;
    }
    // Drops a reply whose month the user has paged away from. The month is also invalid when no
    // day was flagged, and then there is nothing to mark.
    if (month.isValid() && month.toString(QStringLiteral("yyyy-MM")) == m_dtShow.toString(QStringLiteral("yyyy-MM")))
        showDayMarks(month, days);
}

bool CCalendarWnd::ParsVidDt(const QByteArray& reply, QList<int>& days, QDate& month, QString& message, int& code)
{
    days.clear();
    month = QDate();
    // Stays 0 if the reply has no meta object, so such a reply fails the test for 200 below.
    code = 0;
    if (reply.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("meta")).isObject()) {
        const QJsonObject meta = root.value(QStringLiteral("meta")).toObject();
        code = meta.value(QStringLiteral("code")).toInt();
        message = meta.value(QStringLiteral("message")).toString();
    }
    if (code != 200)
        return false;
    QString year;
    QString mon;
    QString day;
    const QJsonArray data = root.value(QStringLiteral("data")).toArray();
    for (const QJsonValue& value : data) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        const int cloud = item.value(QStringLiteral("cloud")).toInt();
        const int local = item.value(QStringLiteral("local")).toInt();
        const int relation = item.value(QStringLiteral("relation")).toInt();
        // One of the three flags equal to 1 is enough to count the day.
        if (cloud != 1 && local != 1 && relation != 1)
            continue;
        const QString recDay = item.value(QStringLiteral("recDay")).toString();
        // "2024-03-05" splits into "2024", "03" and "05". The three variables outlive the loop, so
        // the last flagged entry decides the month.
        year = recDay.section(QLatin1Char('-'), 0, 0);
        mon = recDay.section(QLatin1Char('-'), 1, 1);
        day = recDay.section(QLatin1Char('-'), 2);
        days.append(day.toInt());
    }
    if (!year.isEmpty() && mon.toInt() > 0 && day.toInt() > 0) {
        // The format "yyyy-MM-dd" needs two digits, so "2024-3-5" is padded to "2024-03-05" first.
        if (mon.size() == 1)
            mon.prepend(QLatin1Char('0'));
        if (day.size() == 1)
            day.prepend(QLatin1Char('0'));
        month = QDate::fromString(year + QLatin1Char('-') + mon + QLatin1Char('-') + day, QStringLiteral("yyyy-MM-dd"));
    }
    // A valid reply without flagged days also succeeds, with an empty list and an invalid month.
    return true;
}

// Expects dtMonth to be the month in the grid, as slot_getVdDt has checked, because the cells are
// found through m_nFirstDayCol. Days outside the month, or after today in the current one, are
// skipped.
void CCalendarWnd::showDayMarks(QDate dtMonth, const QList<int>& days)
{
    const QDate today = QDate::currentDate();
    if (dtMonth.year() > today.year() || (dtMonth.year() == today.year() && dtMonth.month() > today.month()))
        return;
    const bool current = dtMonth.year() == today.year() && dtMonth.month() == today.month();
    const int last = current ? today.day() : dtMonth.daysInMonth();
    for (int d : days) {
        if (d < 1 || d > last)
            continue;
        const int index = m_nFirstDayCol + d - 1;
        if (index < 0 || index >= m_cells.size())
            continue;
        const DayCell& cell = m_cells.at(index);
        cell.mark->setStyleSheet(QLatin1String(cell.day->isChecked() ? kWhiteMark : kBlueMark));
        cell.mark->show();
        cell.mark->raise();
    }
}
