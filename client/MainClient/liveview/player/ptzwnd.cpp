/*
 * Translates button presses and releases into signals emitted on the play engine, and brings the
 * engine's error texts back as a short-lived label. SendStart and SendStop are the one way out for
 * the direction and zoom buttons, and both do nothing without an engine. The three mouse handlers
 * form a separate path: the press records where the panel was gripped, the move places the panel
 * by that grip, and the release ends the drag.
 */
#include "ptzwnd.h"

#include "childwndplay.h"
#include "playerpopupres.h"
#include "playthread.h"
#include "ui_ptzwnd.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace {

const int kErrShowMs = 3000;

} // namespace

CPTZWnd::CPTZWnd(CChildWndPlay* playWnd, QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::PTZWnd)
{
    initPlayerPopupResources();
    m_pUi->setupUi(this);
    // No window type is given, so a panel with a parent stays a child widget, and pos() and move()
    // work in the parent's coordinates.
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(5);
    shadow->setColor(QColor(39, 42, 51, 77));
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);

    m_bPressed = false;
    m_ptPress = QPoint(0, 0);
    m_pPlayWnd = playWnd;
    // Read once: if the play window has no engine at this moment, the panel never gets one and its
    // movement buttons send nothing.
    m_pPlayThread = playWnd ? playWnd->GetPlayThread() : nullptr;
    m_pErrLabel = nullptr;

    if (m_pPlayThread)
        connect(m_pPlayThread, &CPlayThread::sigPtzErr, this, &CPTZWnd::ShowErr);
    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CPTZWnd::OnCloseBtnClicked);
    // pressed and released are used instead of clicked, which would come only when the button is
    // let go, too late to start a movement.
    connect(m_pUi->leftbtn, &QPushButton::pressed, this, &CPTZWnd::OnLeftBtnPressed);
    connect(m_pUi->leftbtn, &QPushButton::released, this, &CPTZWnd::OnLeftBtnReleased);
    connect(m_pUi->rightbtn, &QPushButton::pressed, this, &CPTZWnd::OnRightBtnPressed);
    connect(m_pUi->rightbtn, &QPushButton::released, this, &CPTZWnd::OnRightBtnReleased);
    connect(m_pUi->topbtn, &QPushButton::pressed, this, &CPTZWnd::OnTopBtnPressed);
    connect(m_pUi->topbtn, &QPushButton::released, this, &CPTZWnd::OnTopBtnReleased);
    connect(m_pUi->bottombtn, &QPushButton::pressed, this, &CPTZWnd::OnBottomBtnPressed);
    connect(m_pUi->bottombtn, &QPushButton::released, this, &CPTZWnd::OnBottomBtnReleased);
    connect(m_pUi->zoominBtn, &QPushButton::pressed, this, &CPTZWnd::OnZoomInBtnPressed);
    connect(m_pUi->zoominBtn, &QPushButton::released, this, &CPTZWnd::OnZoomInBtnReleased);
    connect(m_pUi->zoomoutBtn, &QPushButton::pressed, this, &CPTZWnd::OnZoomOutBtnPressed);
    connect(m_pUi->zoomoutBtn, &QPushButton::released, this, &CPTZWnd::OnZoomOutBtnReleased);
}

CPTZWnd::~CPTZWnd()
{
    delete m_pUi;
}

void CPTZWnd::SetPTZEnable(int nLeftRight, int nTopBottom, int nExt)
{
    Q_UNUSED(nExt);
    // Only zero has an effect: (0, 1, x) disables left and right and leaves top and bottom as they
    // were.
    if (nLeftRight == 0) {
        m_pUi->leftbtn->setEnabled(false);
        m_pUi->rightbtn->setEnabled(false);
    }
    if (nTopBottom == 0) {
        m_pUi->topbtn->setEnabled(false);
        m_pUi->bottombtn->setEnabled(false);
    }
}

void CPTZWnd::SendStart(int cmd, int act)
{
    if (m_pPlayThread)
        emit m_pPlayThread->PTZCtrlStartSig(PTZCommand(cmd), PTZAction(act));
}

void CPTZWnd::SendStop(int cmd, int act)
{
    if (m_pPlayThread)
        emit m_pPlayThread->PTZCtrlStopSig(PTZCommand(cmd), PTZAction(act));
}

void CPTZWnd::OnCloseBtnClicked()
{
    // The panel neither hides nor deletes itself here; it only asks the play window, which owns
    // its lifetime.
    if (m_pPlayWnd)
        emit m_pPlayWnd->DeletePTZWndSig();
}

void CPTZWnd::OnTopBtnPressed() { SendStart(PTZ_UP, PTZ_ACTION_START); }
void CPTZWnd::OnTopBtnReleased() { SendStop(PTZ_UP, PTZ_ACTION_STOP); }
void CPTZWnd::OnBottomBtnPressed() { SendStart(PTZ_DOWN, PTZ_ACTION_START); }
void CPTZWnd::OnBottomBtnReleased() { SendStop(PTZ_DOWN, PTZ_ACTION_STOP); }
void CPTZWnd::OnLeftBtnPressed() { SendStart(PTZ_LEFT, PTZ_ACTION_START); }
void CPTZWnd::OnLeftBtnReleased() { SendStop(PTZ_LEFT, PTZ_ACTION_STOP); }
void CPTZWnd::OnRightBtnPressed() { SendStart(PTZ_RIGHT, PTZ_ACTION_START); }
void CPTZWnd::OnRightBtnReleased() { SendStop(PTZ_RIGHT, PTZ_ACTION_STOP); }

// The zoom buttons stop through the start signal: the engine's start path
// reports a failed call to the user, its stop path does not.
void CPTZWnd::OnZoomInBtnPressed() { SendStart(PTZ_ZOOMIN, PTZ_ACTION_START); }
void CPTZWnd::OnZoomInBtnReleased() { SendStart(PTZ_ZOOMIN, PTZ_ACTION_STOP); }
void CPTZWnd::OnZoomOutBtnPressed() { SendStart(PTZ_ZOOMOUT, PTZ_ACTION_START); }
void CPTZWnd::OnZoomOutBtnReleased() { SendStart(PTZ_ZOOMOUT, PTZ_ACTION_STOP); }

// Errors are not queued. With one shown at 0 s, another at 2 s is dropped, while one at 4 s finds
// the label hidden and is shown.
void CPTZWnd::ShowErr(QString strErr)
{
    if (!m_pErrLabel) {
        m_pErrLabel = new QLabel(this);
        m_pErrLabel->setStyleSheet(QStringLiteral("border:none;font:14px \"微软雅黑\";color:#ffffff;"
                                                  "background-color:rgba(0,0,0,160);border-radius:4px;"));
        m_pErrLabel->setFixedSize(100, 30);
        m_pErrLabel->setAlignment(Qt::AlignCenter);
        m_pErrLabel->setTextFormat(Qt::PlainText); // the SDK's or the device's words
        m_pErrLabel->setWordWrap(true);
        m_pErrLabel->move(10, 65);
        m_pErrLabel->hide();
    }
    // An error on screen keeps its full three seconds.
    if (m_pErrLabel->isVisible())
        return;
    m_pErrLabel->setText(strErr);
    m_pErrLabel->show();
    m_pErrLabel->raise();
    // With the panel as context object, Qt drops the call if the panel is deleted within the three
    // seconds, so the lambda never runs on a dead object.
    QTimer::singleShot(kErrShowMs, this, [this] {
        if (m_pErrLabel)
            m_pErrLabel->hide();
    });
}

void CPTZWnd::mousePressEvent(QMouseEvent* event)
{
    // The grip point is kept in the panel's own coordinates, which is what the move handler
    // subtracts.
    m_bPressed = true;
    m_ptPress = event->pos();
}

void CPTZWnd::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    m_bPressed = false;
}

void CPTZWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bPressed)
        return;
    // Without a parent, window() would return the panel itself, and there would be no area to keep
    // it in.
    QWidget* top = parentWidget() ? window() : nullptr;
    if (!top || top == this)
        return;
    const QSize area = top->size();
    const QPoint pos = this->pos();
    const QSize own = size();
    const bool fullyVisible = visibleRegion().boundingRect().size() == own;
    // The strict comparisons agree with the clamps below: a clamped position such as x = 1 still
    // counts as inside, so the next move is accepted.
    const bool inside = pos.x() > 0 && pos.x() + own.width() < area.width() && pos.y() > 0
                        && pos.y() + own.height() < area.height();
    if (fullyVisible && !inside)
        return;

    // Keeps the gripped point under the pointer: pointer at (300, 200) in the top-level window and
    // grip at (40, 10) give a new corner of (260, 190).
    QPoint to = top->mapFromGlobal(event->globalPos()) - m_ptPress;
    if (to.x() <= 0)
        to.setX(1);
    if (to.y() <= 0)
        to.setY(1);
    // In an area 1000 wide, a panel 200 wide asked to go to x = 900 ends at 799, one pixel short
    // of the edge. This clamp runs after the lower one, so it wins if the two conflict.
    if (to.x() + own.width() >= area.width())
        to.setX(area.width() - own.width() - 1);
    if (to.y() + own.height() >= area.height())
        to.setY(area.height() - own.height() - 1);
    move(to);
}

void CPTZWnd::showEvent(QShowEvent* event)
{
    Q_UNUSED(event);
    setAttribute(Qt::WA_Mapped);
}
