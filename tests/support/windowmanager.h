#pragma once

// A window manager on the test's own X server, for the tests of where windows
// open and what they draw: a real desktop always has one, and it places and
// stacks windows its own way. A run with TAVLO_TEST_WM=openbox (or fluxbox)
// gets it (scripts/install-deps) from ownxserver.sh, running before the test
// starts.
//   testwm::wanted()          the run asks for one;
//   testwm::ready()           a window manager runs on the display;
//   testwm::onScreen(widget)  the window's rectangle as the X server has it;
//   testwm::stacking()        the managed windows, bottom first;
//   testwm::stackedAbove(a,b) window a lies above window b in that order.

#include <QRect>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace testwm {

inline xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return out;
}

inline xcb_window_t windowProperty(xcb_window_t window, const char *name)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t out = XCB_WINDOW_NONE;
    if (reply && xcb_get_property_value_length(reply) == 4)
        out = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    return out;
}

// The root names the window manager's check window and that window names
// itself: the sign a window manager gives once it runs.
inline bool ready()
{
    const xcb_window_t check = windowProperty(QX11Info::appRootWindow(), "_NET_SUPPORTING_WM_CHECK");
    return check != XCB_WINDOW_NONE && windowProperty(check, "_NET_SUPPORTING_WM_CHECK") == check;
}

inline bool wanted()
{
    return !qEnvironmentVariable("TAVLO_TEST_WM").isEmpty();
}

inline QRect onScreen(xcb_window_t id)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_translate_coordinates_reply_t *moved = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, xcb_window_t(QX11Info::appRootWindow()), 0, 0), nullptr);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    QRect out;
    if (moved && geometry)
        out = QRect(moved->dst_x, moved->dst_y, geometry->width, geometry->height);
    free(moved);
    free(geometry);
    return out;
}

inline QRect onScreen(QWidget *w)
{
    return onScreen(xcb_window_t(w->winId()));
}

// _NET_CLIENT_LIST_STACKING of the root: the windows the window manager
// manages, from the bottom up.
inline QVector<xcb_window_t> stacking()
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, xcb_window_t(QX11Info::appRootWindow()), atom("_NET_CLIENT_LIST_STACKING"),
                         XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    QVector<xcb_window_t> out;
    if (reply) {
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            out << ids[i];
    }
    free(reply);
    return out;
}

inline bool stackedAbove(xcb_window_t above, xcb_window_t below)
{
    const QVector<xcb_window_t> order = stacking();
    const int a = order.indexOf(above);
    const int b = order.indexOf(below);
    return a >= 0 && b >= 0 && a > b;
}

} // namespace testwm
