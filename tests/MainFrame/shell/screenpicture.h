#pragma once

// What the screen shows, put together from the top-level windows, bottom
// first, each read by itself (GetImage on the window): a Wayland desktop's
// X server (Xwayland) keeps a picture of each window but none of its root,
// which reads black. On a plain X server the same windows give the same
// picture. Needs Qt5::X11Extras and xcb.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QVector>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace desk {

// The window's own pixels in `part` (its own coordinates), its children's
// included; null when it has gone or has no 32-bit pixels.
inline QImage windowPixels(xcb_window_t window, const QRect &part, int depth)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(part.x()), int16_t(part.y()),
                      uint16_t(part.width()), uint16_t(part.height()), ~0u),
        nullptr);
    QImage out;
    if (reply && xcb_get_image_data_length(reply) == part.width() * part.height() * 4) {
        out = QImage(part.size(), depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        std::memcpy(out.bits(), xcb_get_image_data(reply), size_t(xcb_get_image_data_length(reply)));
    }
    free(reply);
    return out;
}

// The screen's rectangle `area` as the user sees it.
inline QImage screenPicture(const QRect &area)
{
    QImage out(area.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    xcb_connection_t *c = QX11Info::connection();
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(QX11Info::appRootWindow())), nullptr);
    if (!tree)
        return out;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    QVector<xcb_get_window_attributes_cookie_t> attributes(count);
    QVector<xcb_get_geometry_cookie_t> geometries(count);
    for (int i = 0; i < count; ++i) {
        attributes[i] = xcb_get_window_attributes(c, children[i]);
        geometries[i] = xcb_get_geometry(c, children[i]);
    }
    QPainter painter(&out);
    for (int i = 0; i < count; ++i) {
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, geometries[i], nullptr);
        if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            const QRect at(g->x + g->border_width, g->y + g->border_width, g->width, g->height);
            const QRect part = at.intersected(area);
            if (!part.isEmpty()) {
                const QImage pixels = windowPixels(children[i], part.translated(-at.topLeft()), g->depth);
                if (!pixels.isNull())
                    painter.drawImage(part.topLeft() - area.topLeft(), pixels);
            }
        }
        free(a);
        free(g);
    }
    free(tree);
    return out;
}

} // namespace desk
