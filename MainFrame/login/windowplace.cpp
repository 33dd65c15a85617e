/*
 * Finds a window's real place on an X11 screen and centres a box over it.
 */
#include "windowplace.h"

#include "xpixels.h"

#include <QRect>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

QRect WindowOnScreen(QWidget *window)
{
    // Leaves before winId, which would create a native window for a widget that has none yet.
    if (!QX11Info::isPlatformX11() || !window->testAttribute(Qt::WA_WState_Created))
        return window->geometry();
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, xcb_window_t(QX11Info::appRootWindow()), 0, 0), nullptr);
    QRect out = window->geometry();
    // A failed request gives null, and Qt's own position stays.
    if (place)
        out.moveTopLeft(XPixels::fromX(QPoint(place->dst_x, place->dst_y)));
    free(place);
    return out;
}

void PlaceOverWindow(QWidget *box, QWidget *window)
{
    const QRect over = WindowOnScreen(window);
    // A window 400 wide and a box 300 wide give an offset of 50.
    box->move(over.topLeft() + QPoint((over.width() - box->width()) / 2, (over.height() - box->height()) / 2));
    if (window->windowHandle()) {
        // Called for its effect: it creates the native window, without which windowHandle is null.
        box->winId();
        if (box->windowHandle())
            box->windowHandle()->setTransientParent(window->windowHandle());
    }
}
