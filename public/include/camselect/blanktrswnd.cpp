/*
 * Draws an overlay from its style sheet and, when built with a positive time-out, runs a timer
 * that showing restarts and hiding stops. When the timer fires, the slot closes the widget and
 * WA_DeleteOnClose deletes it. With zero or less there is no timer, and the show and hide handlers
 * merely log and pass the event on.
 */
#include "blanktrswnd.h"
#include "ui_blanktrswnd.h"

#include "camselectlog.h"

#include <QPainter>
#include <QStyleOption>
#include <QTimer>

BlankTrsWnd::BlankTrsWnd(int nWth, int nHgt, int nTmOut, QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::BlankTrsWnd)
    , m_nTmOut(nTmOut)
{
    Q_UNUSED(nWth);
    Q_UNUSED(nHgt);
    m_pUi->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setFocusPolicy(Qt::NoFocus);
    if (m_nTmOut > 0) {
        setAttribute(Qt::WA_DeleteOnClose);
        m_pTimer = new QTimer(this);
        connect(m_pTimer, &QTimer::timeout, this, &BlankTrsWnd::slot_timeOut);
    }
}

BlankTrsWnd::~BlankTrsWnd()
{
    delete m_pUi;
}

void BlankTrsWnd::paintEvent(QPaintEvent*)
{
    // A QWidget subclass gets its style sheet background painted only if its paintEvent asks the
    // style for PE_Widget.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

void BlankTrsWnd::showEvent(QShowEvent* event)
{
    CS_LOG(3, "BlankTrsWnd::showEvent", "m_pTimer");
    if (m_pTimer) {
        if (m_pTimer->isActive())
            m_pTimer->stop();
        CS_LOG(3, "BlankTrsWnd::showEvent", "m_pTimer->start");
        m_pTimer->start(m_nTmOut);
    }
    CS_LOG(3, "BlankTrsWnd::showEvent", "showEvent end");
    QWidget::showEvent(event);
}

void BlankTrsWnd::hideEvent(QHideEvent* event)
{
    CS_LOG(3, "BlankTrsWnd::hideEvent", "hideEvent hide");
    if (m_pTimer && m_pTimer->isActive())
        m_pTimer->stop();
    QWidget::hideEvent(event);
}

void BlankTrsWnd::slot_timeOut()
{
    CS_LOG(3, "BlankTrsWnd::slot_timeOut", "slot_timeOut");
    // The timer repeats, so it is stopped before the close.
    if (m_pTimer)
        m_pTimer->stop();
    CS_LOG(3, "BlankTrsWnd::slot_timeOut", "close");
    close();
    CS_LOG(3, "BlankTrsWnd::slot_timeOut", "end");
}
