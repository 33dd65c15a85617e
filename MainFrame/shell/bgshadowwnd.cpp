#include "bgshadowwnd.h"

#include "desktopwindows.h"

#include <QPainter>
#include <QTimer>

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
    // A window manager restacks the owner's frame without a word to the
    // owner (a click raises it, mutter's own restacking): the screen's
    // changes are watched, and the shade goes back right under it.
    if (parent) {
        parent->window()->installEventFilter(this);
        DesktopWindows::keepUnder(this, parent);
    }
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
    QDialog::setVisible(visible && DesktopWindows::composited());
    if (isVisible())
        stackUnderOwner();
}

bool CBgShadowWnd::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    // Restacked by someone else (mutter moves the shade with the owner's
    // transients as it raises the owner): back under the owner once the
    // events at hand are read. The shade's own restack ends there.
    if (eventType == "xcb_generic_event_t"
        && (static_cast<xcb_generic_event_t *>(message)->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY
        && !m_bRestackedOnOwnConfigure) {
        m_bRestackedOnOwnConfigure = true;
        QTimer::singleShot(0, this, &CBgShadowWnd::restack);
    }
    return QDialog::nativeEvent(eventType, message, result);
}

void CBgShadowWnd::stackUnderOwner()
{
    m_bRestackedOnOwnConfigure = false;
    restack();
}

void CBgShadowWnd::restack()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (isVisible() && owner && owner->isVisible())
        DesktopWindows::restack(this);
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
