/*
 * Shows a short text in a dark bubble, with an arrow and a time-out if wanted. Each showing first
 * places the bubble over its parent and then starts the timer; hiding stops the timer, and its
 * expiry closes the bubble. An event filter on the parent's window keeps a visible bubble on top.
 * The timer pointer stays null when no time-out is set, and the methods that use it test for that.
 */
#include "hintwnd.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace {
const int kArrowHgt = 20;
}

HintWnd::HintWnd(QString strText, int nWth, int nHgt, int nCenter, int nTmOutMs, int bArrow,
                 QWidget* pParent)
    : QDialog(pParent)
    , m_pLabel(nullptr)
    , m_nTmOutMs(nTmOutMs)
    , m_nCenter(nCenter)
    , m_nArrowHgt(bArrow ? kArrowHgt : 0)
    , m_pParent(pParent)
{
    // The arrow strip is added below the text area: 60 pixels of text with an arrow make a window
    // 80 high, and the label still covers the upper 60.
    setFixedSize(nWth, nHgt + m_nArrowHgt);
    setStyleSheet("border:none;border-radius:4px;background:transparent;background-color:rgba(0, 0, 0, 165);");

    m_pLabel = new QLabel(this);
    m_pLabel->setGeometry(0, 0, nWth, nHgt);
    m_pLabel->setWordWrap(true);
    m_pLabel->setAlignment(Qt::AlignCenter);
    m_pLabel->setTextFormat(Qt::PlainText); // messages may carry names from the service
    m_pLabel->setStyleSheet("border:none;background:transparent;background-color:rgba(0, 0, 0, 165);"
                            "color:#ffffff;font: 14px \"Microsoft YaHei\";");
    m_pLabel->setText(strText);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    // A window manager raises the owner's window when it is activated, over
    // its transients, so the bubble would go under the window it talks about.
    if (pParent)
        pParent->window()->installEventFilter(this);

    if (m_nTmOutMs > 0) {
        // Closing a timed bubble frees it, so its creator must not use a plain pointer to it after
        // that.
        setAttribute(Qt::WA_DeleteOnClose);
        m_pTimer = new QTimer(this);
        connect(m_pTimer, &QTimer::timeout, this, &HintWnd::slot_timeOut);
    }
}

HintWnd::~HintWnd() = default;

void HintWnd::setText(QString strText)
{
    m_pLabel->setText(strText);
}

void HintWnd::setAlignMode(int nMode, int nMargin)
{
    m_nAlignMode = nMode;
    m_nMargin = nMargin;
}

void HintWnd::moveToParentCenter()
{
    // Any nCenter other than 1 leaves the position to the caller.
    if (m_nCenter != 1 || !m_pParent)
        return;

    const QPoint origin = m_pParent->mapToGlobal(QPoint(0, 0));
    const int pw = m_pParent->width();
    const int ph = m_pParent->height();
    QRect area;
    // With a parent at x 100, 400 wide, and a margin of 50, mode 0 gives x 150 and width 350, mode
    // 1 gives x 100 and width 350, and mode 2 gives x 150 and width 300.
    switch (m_nAlignMode) {
    case 0:
        area = QRect(origin.x() + m_nMargin, origin.y(), pw - m_nMargin, ph);
        break;
    case 1:
        area = QRect(origin.x(), origin.y(), pw - m_nMargin, ph);
        break;
    case 2:
        area = QRect(origin.x() + m_nMargin, origin.y(), pw - 2 * m_nMargin, ph);
        break;
    default:
        area = m_pParent->geometry();
        break;
    }

    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        // An area that crosses a screen edge fits no screen, and the bubble stays where it was.
        // Otherwise a bubble 200 wide in an area at x 150, 350 wide, goes to 150 + 75 = 225.
        if (screen->geometry().contains(area))
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

bool HintWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && isVisible() && m_pParent && watched == m_pParent->window())
        raise();
    // The activation is passed on, not consumed, so the watched window still handles it.
    return QDialog::eventFilter(watched, event);
}

void HintWnd::slot_timeOut()
{
    // The timer repeats by default, so it is stopped before the close.
    if (m_pTimer)
        m_pTimer->stop();
    close();
}

void HintWnd::paintEvent(QPaintEvent* event)
{
    if (m_nArrowHgt < 1)
        return;

    // bottom() is the last row inside the label: for a text height of 60 the arrow runs from y 59
    // to its tip at 79, between x 24 and 54.
    const QRect r = m_pLabel->geometry();
    const QColor fill(0, 0, 0, 165);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath arrow;
    arrow.moveTo(r.left() + 24, r.bottom());
    arrow.lineTo(r.left() + 39, r.bottom() + kArrowHgt);
    arrow.lineTo(r.left() + 54, r.bottom());
    arrow.closeSubpath();
    painter.fillPath(arrow, fill);

    // Runs clockwise round text area and arrow as one shape, so the grey line does not cut across
    // the arrow's base.
    const QPointF outline[] = {
        r.topLeft(),
        r.topRight(),
        r.bottomRight(),
        QPointF(r.left() + 54, r.bottom()),
        QPointF(r.left() + 39, r.bottom() + kArrowHgt),
        QPointF(r.left() + 24, r.bottom()),
        r.bottomLeft(),
    };
    painter.setPen(QColor("#cccccc"));
    painter.setBrush(fill);
    painter.drawPolygon(outline, int(sizeof(outline) / sizeof(outline[0])));
    // Two painters may not be active on one widget, so this one ends before the base class paints.
    painter.end();

    QDialog::paintEvent(event);
}

void HintWnd::showEvent(QShowEvent* event)
{
    moveToParentCenter();
    if (m_pTimer) {
        // Restarting gives every showing the full time-out, whatever was left from an earlier one.
        if (m_pTimer->isActive())
            m_pTimer->stop();
        m_pTimer->start(m_nTmOutMs);
    }
    QDialog::showEvent(event);
}

void HintWnd::hideEvent(QHideEvent* event)
{
    // A timer left running would close, and thereby delete, a bubble that its owner had merely
    // hidden.
    if (m_pTimer && m_pTimer->isActive())
        m_pTimer->stop();
    QDialog::hideEvent(event);
}
