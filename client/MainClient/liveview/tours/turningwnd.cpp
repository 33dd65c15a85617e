/*
 * Shows the plan and state of a running tour and turns the panel's buttons into signals.
 * setCurRdTrInf stores the plan with its whole names, and fitNames cuts those to the labels'
 * present widths, again whenever the event filter sees a label resized or its font changed. The
 * pause flag is shared by the pause, end and next group handlers, so the one-second lock on the
 * next group button cannot undo a pause. Set the plan before state 0, because that state's text
 * depends on the plan's type.
 */
#include "turningwnd.h"
#include "ui_turningwnd.h"

#include "livewalllog.h"
#include "toursres.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {
// Each string replaces the button's whole style sheet, so all three repeat the font; leaving it
// out of one would change the text's look on that event.
const char kHoverStyle[] = "background: #3E80FF;color:#FFFFFF;font: 14px Microsoft YaHei;";
const char kLeaveStyle[] = "background: #333333;color:#FFFFFF;font: 14px Microsoft YaHei;";
const char kPressStyle[] = "background-color: #3878F4;color:#FFFFFF;font: 14px Microsoft YaHei;";
} // namespace

CTurningWnd::CTurningWnd(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::TurningWnd)
{
    Tours_InitResources();
    m_pUi->setupUi(this);
    // Plan, organisation and group names come from the service: shown as they are.
    m_pUi->planNmLbl->setTextFormat(Qt::PlainText);
    m_pUi->devNumLbl->setTextFormat(Qt::PlainText);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    m_pUi->filterStateCtrl->hide();
    m_pUi->timBtn->hide();
    for (QWidget* w : {static_cast<QWidget*>(m_pUi->pauseBtn1), static_cast<QWidget*>(m_pUi->stopBtn1),
                       static_cast<QWidget*>(m_pUi->NextGroupBtn)})
        w->installEventFilter(this);
    // The layout can change a label's width without any call to this class, so the labels' own
    // events tell when the names have to be cut again.
    m_pUi->planNmLbl->installEventFilter(this);
    m_pUi->devNumLbl->installEventFilter(this);
    connect(m_pUi->stopBtn1, &QPushButton::clicked, this, &CTurningWnd::OnStopBtnClicked);
    connect(m_pUi->pauseBtn1, &QPushButton::clicked, this, &CTurningWnd::OnPauseBtnClicked);
    connect(m_pUi->NextGroupBtn, &QPushButton::clicked, this, &CTurningWnd::OnNextGroupClicked);
}

CTurningWnd::~CTurningWnd()
{
    delete m_pUi;
}

void CTurningWnd::paintEvent(QPaintEvent*)
{
    // A plain QWidget subclass does not paint its style sheet background by itself; without this
    // the panel would have no backdrop.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

bool CTurningWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pUi->planNmLbl || watched == m_pUi->devNumLbl) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            fitNames();
        return QWidget::eventFilter(watched, event);
    }
    auto* button = qobject_cast<QWidget*>(watched);
    // An event filter sees Enter and Leave of a disabled widget too. The next group button is
    // skipped while disabled, so it does not light up under the mouse during its lock or a pause.
    const bool follows = button && (button != m_pUi->NextGroupBtn || button->isEnabled());
    if (follows) {
        if (event->type() == QEvent::Enter)
            button->setStyleSheet(QString::fromUtf8(kHoverStyle));
        else if (event->type() == QEvent::Leave)
            button->setStyleSheet(QString::fromUtf8(kLeaveStyle));
        else if (event->type() == QEvent::MouseButtonPress)
            button->setStyleSheet(QString::fromUtf8(kPressStyle));
    }
    return QWidget::eventFilter(watched, event);
}

void CTurningWnd::setTurningInterval(int nSeconds)
{
    m_pUi->timBtn->setText(QString::number(nSeconds) + tr("秒"));
}

// Values not listed, 3 among them, change nothing. Enabling ctrlWnd again does not enable a child
// that was disabled by its own setEnabled(false).
void CTurningWnd::setTurningState(int nState)
{
    switch (nState) {
    case 0:
        m_pUi->label->setText(m_tRdTrInf.roundSchemeType == 0 ? tr("正在获取设备列表，请稍后...")
                                                               : tr("正在校验设备，请稍后..."));
        m_pUi->ctrlWnd->setEnabled(false);
        break;
    case 1:
        m_pUi->label->setText(tr("当前轮巡中..."));
        m_pUi->ctrlWnd->setEnabled(true);
        break;
    case 2:
        m_pUi->label->setText(tr("轮巡已暂停"));
        m_pUi->ctrlWnd->setEnabled(true);
        break;
    case 4:
        m_pUi->label->setText(tr("正在结束轮巡，请稍后..."));
        m_pUi->ctrlWnd->setEnabled(false);
        break;
    default:
        break;
    }
}

void CTurningWnd::StopTurning()
{
    OnStopBtnClicked();
}

// The button names the next action: the first click sets the flag, shows "继续" and emits 0, the
// second shows "暂停" and emits 1. The signal goes out last, so a directly connected slot already
// reads the new isPaused().
void CTurningWnd::OnPauseBtnClicked()
{
    m_bPaused = !m_bPaused;
    if (m_bPaused) {
        m_pUi->pauseBtn1->setText(tr("继续"));
        m_pUi->pauseBtn1->setIcon(QIcon(QStringLiteral(":/Skin/TurningWnd/icn_play_lunxun_nor.png")));
        m_pUi->NextGroupBtn->setEnabled(false);
        setTurningState(2);
        emit TurningStateSignal(0);
    } else {
        m_pUi->NextGroupBtn->setEnabled(true);
        m_pUi->pauseBtn1->setText(tr("暂停"));
        m_pUi->pauseBtn1->setIcon(QIcon(QStringLiteral(":/Skin/TurningWnd/icn_suspended_lunxun_nor.png")));
        setTurningState(1);
        emit TurningStateSignal(1);
    }
}

void CTurningWnd::OnStopBtnClicked()
{
    // Undone by hand and not through OnPauseBtnClicked, which would emit 1 and continue the tour
    // just before the 2 that ends it.
    if (m_bPaused) {
        m_pUi->pauseBtn1->setText(tr("暂停"));
        m_pUi->pauseBtn1->setIcon(QIcon(QStringLiteral(":/Skin/TurningWnd/icn_suspended_lunxun_nor.png")));
        m_bPaused = false;
    }
    m_pUi->NextGroupBtn->setEnabled(true);
    setTurningState(4);
    emit TurningStateSignal(2);
}

void CTurningWnd::OnNextGroupClicked()
{
    // Locked for one second, so quick clicks cannot emit 5 several times in a row.
    m_pUi->NextGroupBtn->setEnabled(false);
    setTurningState(1);
    emit TurningStateSignal(5);
    QTimer::singleShot(1000, this, &CTurningWnd::OnTimeoutProc);
}

void CTurningWnd::OnTimeoutProc()
{
    // With next group clicked at 0 ms and pause at 400 ms, the timer finds the flag set at 1000 ms
    // and leaves the button disabled; continuing enables it.
    if (!m_bPaused)
        m_pUi->NextGroupBtn->setEnabled(true);
}

QString CTurningWnd::elided(const QString& text, int nWidth, const QFontMetrics& fm, bool* pbElided)
{
    if (pbElided)
        *pbElided = false;
    if (fm.horizontalAdvance(text) <= nWidth)
        return text;
    if (pbElided)
        *pbElided = true;
    // Tries the longest cut first: a text of 6 characters starts with 4 and "...". Texts of one or
    // two characters that do not fit skip the loop and become "..." alone.
    for (int n = text.size() - 2; n > 0; --n) {
        const QString cand = text.left(n) + QStringLiteral("...");
        if (fm.horizontalAdvance(cand) <= nWidth)
            return cand;
    }
    return QStringLiteral("...");
}

void CTurningWnd::setCurRdTrInf(rdTrInf tRdTrInf)
{
    m_tRdTrInf = tRdTrInf;
    m_bHasPlan = true;
    LW_LOG(3, "CTurningWnd::setCurRdTrInf", "nType:%d", tRdTrInf.roundSchemeType);
    if (tRdTrInf.roundSchemeType == 1 || tRdTrInf.roundSchemeType == 2) {
        m_strPlanName = tRdTrInf.roundSchemeName;
        m_strPlaceName.clear();
        // For these types the label holds a count, which fitNames does not touch, so a tooltip
        // left by an earlier quick tour has to be cleared here.
        m_pUi->devNumLbl->setToolTip(QString());
        m_pUi->devNumNtLbl->setText(tr("设备数"));
        m_pUi->devNumLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_pUi->devNumLbl->setText(QString::number(tRdTrInf.cameraCount));
    } else if (tRdTrInf.roundSchemeType == 0) {
        m_strPlanName = tr("系统预设方案");
        m_strPlaceName.clear();
        // An organisation wins over a group when both are given.
        if (tRdTrInf.orgId > 0) {
            m_pUi->devNumNtLbl->setText(tr("部门"));
            m_strPlaceName = tRdTrInf.orgName;
        } else if (!tRdTrInf.groupSerial.isEmpty()) {
            m_pUi->devNumNtLbl->setText(tr("分组"));
            m_strPlaceName = tRdTrInf.groupName;
        }
    }
    fitNames();
    m_pUi->tmLbl->setText(QStringLiteral("%1").arg(tRdTrInf.roundSchemeInterval) + tr("秒"));
}

void CTurningWnd::fitNames()
{
    const auto room = [](const QLabel* label) {
        return label->contentsRect().width() - 2 * label->margin();
    };
    const int type = m_tRdTrInf.roundSchemeType;
    // A label can be resized before the first plan is set; the texts from the form then stay.
    if (!m_bHasPlan || (type != 0 && type != 1 && type != 2))
        return;
    // The brackets stay whole; the name between them gives way.
    QLabel* plan = m_pUi->planNmLbl;
    const QFontMetrics planFm = plan->fontMetrics();
    bool cut = false;
    // With 200 px of room and brackets 28 px wide, the name gets 172 px.
    const QString shown =
        elided(m_strPlanName, room(plan) - planFm.horizontalAdvance(QStringLiteral("【】")), planFm, &cut);
    plan->setText(QStringLiteral("【%1】").arg(shown));
    // A tooltip guesses whether its text is rich text, so the name is converted to show any tags
    // in it literally.
    plan->setToolTip(cut ? Qt::convertFromPlainText(m_strPlanName) : QString());
    if (type != 0)
        return;
    QLabel* place = m_pUi->devNumLbl;
    const QString placeShown = elided(m_strPlaceName, room(place), place->fontMetrics(), &cut);
    place->setToolTip(cut ? Qt::convertFromPlainText(m_strPlaceName) : QString());
    // A cut name starts at the left edge like running text; a whole one lines up on the right as
    // the camera count does.
    place->setAlignment((cut ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    place->setText(placeShown);
}
