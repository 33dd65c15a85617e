/*
 * Keeps the alarm filter in the controls themselves: the ids of the radio buttons stand for the
 * choices and two labels hold the time range as text. A calendar button first records which label
 * it serves, and the calendar's answer then lands in that label; the camera-selection dialog
 * answers with maps that are flattened into one camera list. Only Confirm turns the controls into
 * m_tScrInf and reports it with that list, so earlier edits stay unreported. Two separate flags
 * remember why the camera-selection dialog was hidden, so that it returns only on the matching
 * event.
 */
#include "screenwin.h"

#include "alarmdialogsres.h"
#include "alarmtoday.h"
#include "alarmviewsglobals.h"
#include "cuscalendarwnd.h"
#include "plaintooltip.h"
#include "selcamfrmorgwnd.h"
#include "ui_screenwin.h"
#include "xlogr.h"

#include <QCursor>
#include <QDateTime>
#include <QGraphicsDropShadowEffect>

namespace {

// The date part of the placeholder Reset writes into both time labels; a label containing it
// counts as having no time.
const char kNoTime[] = "0000-00-00";
// The labels and the calendar's answer are parsed with this layout; text of another shape gives an
// invalid date and is refused.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr int kMaxNameChars = 18;

} // namespace

// The first argument after func must be a string literal, because it is joined to the prefix at
// compile time. The line number and the method name have to follow it, in that order, to fill the
// prefix's %d and %s.
#define SW_LOG(level, func, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," __VA_ARGS__)

ScreenWin::ScreenWin(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ScreenWin)
    , m_parentSize(-1, -1)
{
    AlarmDialogs_InitResources();
    // Creates the controls that InitCtrl goes on to configure and connect, so it has to run first.
    ui->setupUi(this);
    m_pParentWnd = parent;
    InitCtrl();
}

// Only the form object is deleted by hand; the calendar and the camera-selection dialog are
// children and go with the QObject tree.
ScreenWin::~ScreenWin()
{
    delete ui;
}

void ScreenWin::InitCtrl()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Without a translucent window the margin around the frame would be painted opaque and the
    // shadow would not blend with what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 50));
    shadow->setOffset(0, 5);
    ui->frame->setGraphicsEffect(shadow);

    m_pCalendarWnd = new CusCalendarWnd(this);
    m_pCalendarWnd->hide();

    // Style sheets carry no letter spacing: the chips take it from their font.
    for (QAbstractButton* chip : ui->Org_buttonGroup->buttons() + ui->Status_buttonGroup->buttons()
                                     + ui->Encrypt_buttonGroup->buttons()) {
        QFont font = chip->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        chip->setFont(font);
    }

    // The ids must be in place before a filter is read, since checkedId supplies the numbers that
    // are reported.
    InitBtnGroupIds();
    SetAllDevLayout();
    ui->Status_NoReadRadio->setChecked(true);
    ui->Encrypt_AllRadio->setChecked(true);
    ui->Org_AllRadio->setChecked(true);
    ui->timeSetWarningLab->hide();
    // A new panel starts with the whole of today as its range, whereas Reset leaves it without a
    // time limit.
    SetDefaultTime();

    m_pSelCamWnd = new SelCamFrmOrgWnd(this);
    if (m_pSelCamWnd) {
        m_pSelCamWnd->hide();
        m_pSelCamWnd->setSelMode(1);
        connect(m_pSelCamWnd, &SelCamFrmOrgWnd::sigConfSelCamInf, this, &ScreenWin::slot_confSelCamInf);
    }

    // The target label is recorded here, before the pop-up opens, because slot_CalendarSet
    // receives only a date text and cannot tell which button asked for it.
    connect(ui->fromCalBtn, &QPushButton::clicked, this, [this] {
        m_pCurTimeLab = ui->fromTimeLab;
        OnFromCalendarBtnClicked();
    });
    connect(ui->toCalBtn, &QPushButton::clicked, this, [this] {
        m_pCurTimeLab = ui->reachTimeLab;
        OnToCalendarBtnClicked();
    });
    // clicked comes from the user, not from setChecked. Code that checks a scope button itself
    // therefore has to call the layout method too, as the reset methods do.
    connect(ui->Org_AllRadio, &QRadioButton::clicked, this, &ScreenWin::SetAllDevLayout);
    connect(ui->Org_AssignRadio, &QRadioButton::clicked, this, &ScreenWin::SetAssignDevLayout);
    // The panel is already hidden when sigCloseSignal arrives. Button choices and times are not
    // rolled back; only an empty device label sends the scope back to all devices.
    connect(ui->CancelBtn, &QPushButton::clicked, this, [this] {
        hide();
        emit sigCloseSignal();
        if (ui->ChangeText->text().isEmpty()) {
            SetAllDevLayout();
            ui->Org_AllRadio->setChecked(true);
        }
    });
    connect(m_pCalendarWnd, &CusCalendarWnd::sigCalendarSet, this, &ScreenWin::slot_CalendarSet);
    connect(ui->ResetBtn, &QPushButton::clicked, this, &ScreenWin::slot_ResetBtnClicked);
    connect(ui->ConfrimBtn, &QPushButton::clicked, this, &ScreenWin::slot_ConfirmBtnClicked);
    connect(ui->ChangeBtn, &QPushButton::clicked, this, &ScreenWin::slot_showSelCamWnd);
}

// Ties the buttons to the numbers documented in ScreenWinInfo. Left alone, QButtonGroup hands out
// negative ids of its own, and checkedId would report those instead.
void ScreenWin::InitBtnGroupIds()
{
    ui->Org_buttonGroup->setId(ui->Org_AllRadio, 0);
    ui->Org_buttonGroup->setId(ui->Org_AssignRadio, 1);
    ui->Status_buttonGroup->setId(ui->Status_NoReadRadio, 0);
    ui->Status_buttonGroup->setId(ui->Status_ReadRadio, 1);
    ui->Status_buttonGroup->setId(ui->Status_AllRadio, 2);
    ui->Encrypt_buttonGroup->setId(ui->Encrypt_UnencryPRadio, 0);
    ui->Encrypt_buttonGroup->setId(ui->Encrypt_EncryPRadio, 1);
    ui->Encrypt_buttonGroup->setId(ui->Encrypt_AllRadio, 2);
}

void ScreenWin::SetDefaultTime()
{
    // A translation of this date format has to keep its shape: the label text is later parsed with
    // kTimeFormat, which is not translated.
    const QString today = AlarmViews_Today().toString(tr("yyyy-MM-dd"));
    ui->fromTimeLab->setText(today + QStringLiteral(" 00:00:00"));
    ui->reachTimeLab->setText(today + QStringLiteral(" 23:59:59"));
}

// Switches between the two arrangements by absolute position. The chosen-cameras form needs room
// for the device label and its button, so the controls below move down by 44 and the window grows
// by the same amount: Confirm goes from y 398 to 442, the height from 518 to 562. A control added
// below that row needs an entry in the table, or it stays put while its neighbours move.
void ScreenWin::Arrange(bool bChosen)
{
    // Top-left corners: all devices, chosen cameras.
    const struct
    {
        QWidget* w;
        QPoint all;
        QPoint chosen;
    } places[] = {
        {ui->label_2, {15, 94}, {15, 138}},
        {ui->Status_AllRadio, {15, 125}, {15, 169}},
        {ui->Status_NoReadRadio, {105, 125}, {105, 169}},
        {ui->Status_ReadRadio, {197, 125}, {197, 169}},
        {ui->label_3, {15, 173}, {13, 217}},
        {ui->Encrypt_AllRadio, {15, 204}, {15, 248}},
        {ui->Encrypt_EncryPRadio, {105, 204}, {105, 248}},
        {ui->Encrypt_UnencryPRadio, {197, 204}, {197, 248}},
        {ui->label_4, {15, 252}, {15, 296}},
        {ui->label_14, {44, 290}, {44, 334}},
        {ui->fromTimeLab, {70, 290}, {70, 334}},
        {ui->fromCalBtn, {243, 290}, {243, 334}},
        {ui->line, {70, 311}, {70, 355}},
        {ui->label_15, {44, 340}, {44, 384}},
        {ui->reachTimeLab, {70, 340}, {70, 384}},
        {ui->toCalBtn, {243, 340}, {243, 384}},
        {ui->line_2, {70, 361}, {70, 405}},
        {ui->timeSetWarningLab, {70, 366}, {70, 410}},
        {ui->ConfrimBtn, {44, 398}, {44, 442}},
        {ui->CancelBtn, {170, 398}, {170, 442}},
        {ui->ResetBtn, {90, 471}, {90, 515}},
    };
    for (const auto& place : places)
        place.w->move(bChosen ? place.chosen : place.all);
    ui->ChangeText->setVisible(bChosen);
    ui->ChangeBtn->setVisible(bChosen);
    setFixedSize(296, bChosen ? 562 : 518);
}

void ScreenWin::SetAllDevLayout()
{
    Arrange(false);
}

void ScreenWin::SetAssignDevLayout()
{
    Arrange(true);
}

// Opens the pop-up on the label's present time, or on today when the label holds the placeholder.
// pszDefaultTime begins with a blank because it is appended straight to the date. The label itself
// changes only once the calendar reports back.
void ScreenWin::OpenCalendar(QLabel* pLabel, const char* pszDefaultTime)
{
    if (!m_pCalendarWnd)
        return;
    QString preset = pLabel->text();
    if (preset.contains(QLatin1String(kNoTime)))
        preset = AlarmViews_Today().toString(tr("yyyy-MM-dd")) + QLatin1String(pszDefaultTime);
    m_pCalendarWnd->SetCalendarTime(preset);
    m_pCalendarWnd->move(QCursor::pos() + QPoint(10, -45));
    m_pCalendarWnd->show();
}

void ScreenWin::OnFromCalendarBtnClicked()
{
    OpenCalendar(ui->fromTimeLab, " 00:00:00");
}

void ScreenWin::OnToCalendarBtnClicked()
{
    OpenCalendar(ui->reachTimeLab, " 23:59:59");
}

// Compares days, not times, so a later hour of today is accepted, such as the default end
// 23:59:59. Text that does not parse leaves the label as it was, and so does an answer that comes
// before a calendar button was clicked.
void ScreenWin::slot_CalendarSet(QString date)
{
    const QDateTime when = QDateTime::fromString(date, kTimeFormat);
    // A day after today is no alarm time: ignored.
    if (!when.isValid() || when.date() > AlarmViews_Today() || !m_pCurTimeLab)
        return;
    m_pCurTimeLab->setText(date);
    m_pCurTimeLab->update();
}

// Empties the selection in both places that hold it, this panel's list and the camera-selection
// dialog. Nothing is emitted and m_tScrInf keeps its last confirmed values: the cleared filter
// takes effect only with the next Confirm.
void ScreenWin::slot_ResetBtnClicked()
{
    m_vtCamInfo.clear();
    if (m_pSelCamWnd)
        m_pSelCamWnd->clearSelData();
    ui->ChangeText->setText(tr("请选择设备"));
    ui->ChangeText->setToolTip(QString());
    SetAllDevLayout();
    ui->fromTimeLab->setText(QStringLiteral("0000-00-00 00:00:00"));
    ui->reachTimeLab->setText(QStringLiteral("0000-00-00 00:00:00"));
    ui->Status_NoReadRadio->setChecked(true);
    ui->Encrypt_AllRadio->setChecked(true);
    ui->Org_AllRadio->setChecked(true);
}

void ScreenWin::slot_ConfirmBtnClicked()
{
    // The start label alone decides whether there is a time limit. With the placeholder there,
    // both times are reported empty, even if an end was picked.
    if (ui->fromTimeLab->text().contains(QLatin1String(kNoTime))) {
        m_tScrInf.startTime.clear();
        m_tScrInf.endTime.clear();
    } else {
        // Both times are checked before m_tScrInf is touched, so a refused range leaves the last
        // confirmed filter whole and emits nothing. The comparison is strict: 08:00:00 to 08:00:00
        // of one day is refused.
        const QDateTime start = QDateTime::fromString(ui->fromTimeLab->text(), kTimeFormat);
        const QDateTime end = QDateTime::fromString(ui->reachTimeLab->text(), kTimeFormat);
        // An end that does not parse (the placeholder) fails like an earlier one.
        if (!start.isValid() || !end.isValid() || !(start < end)) {
            ui->timeSetWarningLab->show();
            return;
        }
        ui->timeSetWarningLab->hide();
        m_tScrInf.startTime = ui->fromTimeLab->text();
        m_tScrInf.endTime = ui->reachTimeLab->text();
    }
    m_tScrInf.isEncrypt = ui->Encrypt_buttonGroup->checkedId();
    m_tScrInf.isRead = ui->Status_buttonGroup->checkedId();
    m_tScrInf.devScope = ui->Org_buttonGroup->checkedId();
    m_tScrInf.devName = ui->ChangeText->text();
    // The camera list goes out whatever the scope is, so a receiver has to look at devScope before
    // using it. The panel does not hide itself here.
    emit sigChangeInfo(m_tScrInf, m_vtCamInfo);
}

void ScreenWin::slot_showSelCamWnd()
{
    if (!m_pSelCamWnd)
        return;
    // Placed before it is shown, so that it does not appear at an old position and then jump.
    SetSelCamWndPos(m_parentSize.width(), m_parentSize.height());
    m_pSelCamWnd->getRootOrgInf(false);
    m_pSelCamWnd->show();
}

// The first map of each pair lists the picked keys by index, the second holds the cameras under
// each key. Picks are followed in index order, organisations before groups, and a key without
// cameras is skipped: with picks 0 to 7 and 1 to 9 and cameras only under 9, the list holds those
// of 9. A camera reached through both an organisation and a group is listed twice.
void ScreenWin::slot_confSelCamInf(QMap<int, int> mapIdxOrgId, QMap<int, QMap<int, camera_information>> mapOrgIdCamInf,
                                   QMap<int, QString> mapIdxGrpSerl,
                                   QMap<QString, QMap<int, camera_information>> mapGrpSerlCamInf)
{
    QVector<CAMERA_INFORMATION> cameras;
    for (const int orgId : mapIdxOrgId) {
        const auto it = mapOrgIdCamInf.constFind(orgId);
        if (it != mapOrgIdCamInf.constEnd())
            for (const camera_information& cam : *it)
                cameras.append(cam);
    }
    for (const QString& serial : mapIdxGrpSerl) {
        const auto it = mapGrpSerlCamInf.constFind(serial);
        if (it != mapGrpSerlCamInf.constEnd())
            for (const camera_information& cam : *it)
                cameras.append(cam);
    }
    // Replaces the earlier selection instead of adding to it. The first camera gives the label its
    // name; an empty result leaves the label text alone.
    m_vtCamInfo = cameras;
    if (!m_vtCamInfo.isEmpty())
        SetSelCamName(QString::fromStdString(m_vtCamInfo.first().channelName));
}

// Cuts the label at 18 characters: a name of 18 stays whole, one of 20 becomes its first 18 plus
// three dots. The tooltip keeps the full name. Since devName is read back from the label, it
// carries the shortened form.
void ScreenWin::SetSelCamName(const QString& strName)
{
    ui->ChangeText->setText(strName.size() <= kMaxNameChars ? strName
                                                              : strName.left(kMaxNameChars) + QStringLiteral("..."));
    ui->ChangeText->setToolTip(PlainTextToolTip(strName));
    ui->ChangeText->update();
}

// Reads the controls directly, so it can differ from m_tScrInf, which holds the last confirmed
// filter. With a start set and the end still at the placeholder, endTime carries the placeholder
// text.
ScreenWinInfo ScreenWin::GetScreenWinInfo() const
{
    ScreenWinInfo info;
    info.isEncrypt = ui->Encrypt_buttonGroup->checkedId();
    info.isRead = ui->Status_buttonGroup->checkedId();
    info.devScope = ui->Org_buttonGroup->checkedId();
    if (!ui->fromTimeLab->text().contains(QLatin1String(kNoTime))) {
        info.startTime = ui->fromTimeLab->text();
        info.endTime = ui->reachTimeLab->text();
    }
    info.devName = ui->ChangeText->text();
    return info;
}

// Milder than the Reset button: it also leaves the camera-selection dialog's own selection alone,
// and it emits nothing.
void ScreenWin::ResetAllCondition()
{
    SetAllDevLayout();
    ui->Status_NoReadRadio->setChecked(true);
    ui->Encrypt_AllRadio->setChecked(true);
    ui->Org_AllRadio->setChecked(true);
}

// The device scope and its arrangement stay as they are.
void ScreenWin::SetDefaultChecked()
{
    ui->Encrypt_AllRadio->setChecked(true);
    ui->Status_NoReadRadio->setChecked(true);
}

// Only stores the size; the camera-selection dialog is not moved by this call.
void ScreenWin::SetParentWndSize(int nWidth, int nHeight)
{
    m_parentSize = QSize(nWidth, nHeight);
}

// Works in global coordinates and reaches 70 pixels left of the parent, 1 past its right edge and
// 2 below it. A parent of 1000 by 600 at (200, 100) gives a dialog of 1071 by 602 at (130, 100).
void ScreenWin::SetSelCamWndPos(int, int)
{
    if (!m_pSelCamWnd || !m_pParentWnd)
        return;
    m_pSelCamWnd->resize(m_pParentWnd->width() + 71, m_pParentWnd->height() + 2);
    m_pSelCamWnd->move(m_pParentWnd->mapToGlobal(QPoint(0, 0)) - QPoint(70, 0));
}

// The flag is set only when this call really hid the dialog, so showing the module again does not
// open one the user had closed. A repeated 0 keeps the flag, and values other than 0 and 1 do
// nothing.
void ScreenWin::SetSelCamWndVisible(int nShow)
{
    if (!m_pSelCamWnd)
        return;
    if (nShow == 0) {
        if (m_pSelCamWnd->isVisible()) {
            m_bIfHideSelCam = 1;
            m_pSelCamWnd->hide();
        }
    } else if (nShow == 1 && m_bIfHideSelCam == 1) {
        m_bIfHideSelCam = 0;
        SetSelCamWndPos(m_parentSize.width(), m_parentSize.height());
        m_pSelCamWnd->show();
    }
}

// Uses a flag of its own, apart from the one in SetSelCamWndVisible. A dialog already hidden by
// that method is not visible here, so minimising does not claim it and restoring does not bring it
// back.
void ScreenWin::SetModuleMiniFunc(bool bMini)
{
    SW_LOG(3, "", "bMini:%d", __LINE__, "ScreenWin::SetModuleMiniFunc", bMini ? 1 : 0);
    if (bMini) {
        if (m_pSelCamWnd && m_pSelCamWnd->isVisible()) {
            SW_LOG(2, "", "m_pSelCamWnd && m_pSelCamWnd->isVisible()", __LINE__, "ScreenWin::SetModuleMiniFunc");
            m_pSelCamWnd->hide();
            m_bIfMinHideSelCam = true;
        }
    } else if (m_bIfMinHideSelCam && m_pSelCamWnd) {
        SW_LOG(2, "", "m_bIfMinHideSelCam && m_pSelCamWnd", __LINE__, "ScreenWin::SetModuleMiniFunc");
        // Shown again without a new placement, unlike in SetSelCamWndVisible.
        m_pSelCamWnd->show();
        m_bIfMinHideSelCam = false;
    }
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef SW_LOG
