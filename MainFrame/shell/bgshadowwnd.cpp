#include "bgshadowwnd.h"

#include "opaquewindows.h"

#include <QPainter>
#include <QX11Info>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

xcb_window_t parentOf(xcb_connection_t *c, xcb_window_t w)
{
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t parent = reply->parent;
    free(reply);
    return parent;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    free(reply);
    return a;
}

} // namespace

CBgShadowWnd::CBgShadowWnd(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::Dialog
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("border:none;background:transparent"));
    resize(1386, 788);
    setFocusPolicy(Qt::NoFocus);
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
    const xcb_window_t self = xcb_window_t(winId());
    const xcb_window_t below = xcb_window_t(owner->winId());
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    if (parentOf(c, self) == parentOf(c, below)) {
        // No window manager frames them: restack directly.
        const uint32_t values[] = {below, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, self, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        // Framed windows: the window manager restacks them on request.
        xcb_client_message_event_t event;
        memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = self;
        event.type = atom(c, "_NET_RESTACK_WINDOW");
        event.data.data32[0] = 2; // from a pager-like source: honoured as asked
        event.data.data32[1] = below;
        event.data.data32[2] = XCB_STACK_MODE_BELOW;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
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
