#include "esctipwnd.h"

#include "orgtreelog.h"

#include "desktopwindows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QTimer>

namespace {
const int kWidth = 240;
const int kHeight = 56;
}

CEscTipWnd::CEscTipWnd(QWidget* parent)
    : QWidget(parent)
    , m_pLabel(new QLabel(this))
    , m_pTimer(new QTimer(this))
{
    // Like the tool bars over a video, it is the program's alone and never
    // takes the keyboard: no window manager focuses or stacks it, so the
    // full-screen window keeps the keys, Esc included, while it shows and
    // after it hid. It lies over the full-screen window, above the bars.
    // It takes no pointer either, so it never counts as lying over a bar.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint | Qt::Dialog | Qt::WindowDoesNotAcceptFocus
                   | Qt::WindowTransparentForInput | Qt::BypassWindowManagerHint);
    DesktopWindows::keepAbove(this, parent, true);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    setStyleSheet("border:none;border-radius:4px;background-color: rgba(0, 0, 0, 165);");

    m_pLabel->setFixedSize(kWidth, kHeight);
    m_pLabel->setAlignment(Qt::AlignCenter);
    m_pLabel->setStyleSheet("color:#ffffff;font: 14px \"Microsoft YaHei\";background:transparent;");
    m_pLabel->setText(QString::fromUtf8("按\"Esc\"退出全屏模式"));

    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &CEscTipWnd::OnTimerOutFunc);
    hide();
}

void CEscTipWnd::OnTimerOutFunc()
{
    hide();
}

void CEscTipWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        emit KeyEscPressedSig();
    QWidget::keyPressEvent(event);
}

void CEscTipWnd::paintEvent(QPaintEvent* event)
{
    // A plain QWidget paints no style-sheet background on its own.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
    QWidget::paintEvent(event);
}

void CEscTipWnd::showEvent(QShowEvent* event)
{
    if (m_pTimer->isActive())
        m_pTimer->stop();

    QScreen* screen = nullptr;
    if (QWidget* parent = parentWidget()) {
        const QRect parentRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
        screen = QGuiApplication::screenAt(parentRect.center());
        if (!screen)
            screen = parent->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect geo = screen->geometry();
        move(geo.x() + (geo.width() - kWidth) / 2, geo.y() + (geo.height() - kHeight) / 2);
    }

    m_pTimer->start(m_nTimeOutMs);
    QWidget::showEvent(event);
}

void CEscTipWnd::hideEvent(QHideEvent* event)
{
    if (m_pTimer->isActive())
        m_pTimer->stop();
    XLOG(3, TAVLO_LOG_MODULE, "<%d>\t<%s>,m_pEscWnd hide", __LINE__, "CEscTipWnd::hideEvent");
    QWidget::hideEvent(event);
}
