#include "bgshadowwnd.h"

#include "opaquewindows.h"
#include "xwindowstate.h"

#include <QPainter>
#include <QX11Info>

#include <xcb/xcb.h>

CBgShadowWnd::CBgShadowWnd(QWidget *parent)
    : QDialog(parent)
{
    // Out of the window manager's hands: one keeps a dialog above the window
    // it belongs to, and the shade must lie under it.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::Dialog
                   | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("border:none;background:transparent"));
    resize(1386, 788);
    setFocusPolicy(Qt::NoFocus);
    // Every configure of the owner's window, also one the window manager
    // made (a move by a key or by another program), reaches it as a move or
    // resize event: the shade follows there, not only where the owner moves
    // itself.
    if (parent)
        parent->window()->installEventFilter(this);
}

bool CBgShadowWnd::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() && parentWidget()
        && watched == parentWidget()->window()) {
        const QRect around = parentWidget()->window()->geometry().adjusted(-10, -10, 10, 10);
        if (geometry() != around) {
            setGeometry(around);
            stackUnderOwner();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CBgShadowWnd::setVisible(bool visible)
{
    QDialog::setVisible(visible && OpaqueWindows::composited());
    if (isVisible())
        stackUnderOwner();
}

void CBgShadowWnd::stackUnderOwner()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !isVisible() || !owner->isVisible() || !QX11Info::isPlatformX11())
        return;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t below = XWindowState::rootChild(c, xcb_window_t(owner->winId()), xcb_window_t(QX11Info::appRootWindow()));
    if (below == XCB_WINDOW_NONE)
        return;
    const uint32_t values[] = {below, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, xcb_window_t(winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

void CBgShadowWnd::paintEvent(QPaintEvent *)
{
    static const struct
    {
        int inset;
        int alpha;
    } kRings[] = {{10, 31}, {8, 14}, {6, 8}, {4, 4}, {2, 1}};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    for (const auto &ring : kRings) {
        painter.setPen(QPen(QColor(27, 27, 31, ring.alpha), 1));
        // Half a pixel in, so that the antialiased pen covers exactly one pixel row.
        painter.drawRect(QRectF(ring.inset + 0.5, ring.inset + 0.5, w - 2 * ring.inset - 1, h - 2 * ring.inset - 1));
    }
}
