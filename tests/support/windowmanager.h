#pragma once

// A window manager on the test's own X server, for the tests of where windows
// open and what they draw: a real desktop always has one, and it places and
// stacks windows its own way. A run with TAVLO_TEST_WM=openbox gets openbox
// (scripts/install-deps) from ownxserver.sh, running before the test starts;
// also openbox-picom (with a compositing manager), icewm, fluxbox, the
// tiling i3 and awesome, and GNOME's and KDE's mutter and kwin.
//   testwm::wanted()          the run asks for one;
//   testwm::name()            which one;
//   testwm::ready()           a window manager runs on the display;
//   testwm::onScreen(widget)  the window's rectangle as the X server has it;
//   testwm::stacking()        the managed windows, bottom first;
//   testwm::stackedAbove(a,b) window a lies above window b in that order;
//   testwm::aboveOnScreen(a,b) the same in the X server's order of the
//                             root's children (unmanaged windows too);
//   testwm::roundTrip()       the X server has handled every request sent
//                             so far, and the events it sent are handled.

#include <QCoreApplication>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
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

// The window manager the run asks for: openbox, openbox-picom, icewm,
// fluxbox, i3, awesome, mutter or kwin; empty without one.
inline QString name()
{
    return qEnvironmentVariable("TAVLO_TEST_WM");
}

// The window manager lays a program's windows out as tiles (i3): it, not the
// program, says where a main window lies and how large it is.
inline bool tiles()
{
    return name() == QLatin1String("i3");
}

inline void roundTrip()
{
    xcb_connection_t *c = QX11Info::connection();
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QCoreApplication::processEvents();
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

// The names of the atoms in a window's property of atoms (_NET_WM_STATE,
// _NET_WM_WINDOW_TYPE).
inline QStringList atomNames(xcb_window_t window, const char *property)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(property), XCB_ATOM_ATOM, 0, 64), nullptr);
    QStringList out;
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
            if (name)
                out << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
            free(name);
        }
    }
    free(reply);
    return out;
}

// A list of windows the window manager keeps on the root
// (_NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING).
inline QVector<xcb_window_t> rootWindowList(const char *property)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, xcb_window_t(QX11Info::appRootWindow()), atom(property), XCB_ATOM_WINDOW, 0, 4096),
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

// _NET_CLIENT_LIST_STACKING of the root: the windows the window manager
// manages, from the bottom up.
inline QVector<xcb_window_t> stacking()
{
    return rootWindowList("_NET_CLIENT_LIST_STACKING");
}

// The top-most shown child of the root under a point of the screen (the
// root's children come bottom to top): a top-level window of a program, a
// window manager's frame, a panel.
inline xcb_window_t topWindowAt(const QPoint &p)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, QX11Info::appRootWindow()), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    xcb_window_t found = XCB_WINDOW_NONE;
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found == XCB_WINDOW_NONE; --i) {
        xcb_get_window_attributes_reply_t *attrs
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool shown
            = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && attrs->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
        free(attrs);
        if (!shown)
            continue;
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (g && QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width).contains(p))
            found = children[i];
        free(g);
    }
    free(tree);
    return found;
}

// The window's outermost window below the root: the window manager's frame
// round it, the window that holds it embedded, or the window itself.
inline xcb_window_t outermost(xcb_window_t window)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    xcb_window_t at = window;
    for (int depth = 0; depth < 32; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        const xcb_window_t parent = tree ? tree->parent : root;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        at = parent;
    }
    return at;
}

// The root's children, bottom first: the X server's stacking, windows out of
// the window manager's hands (override-redirect) included.
inline QVector<xcb_window_t> rootChildren()
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, QX11Info::appRootWindow()), nullptr);
    QVector<xcb_window_t> out;
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            out << children[i];
    }
    free(tree);
    return out;
}

// Window a shows above window b on the X server (their outermost windows'
// order on the root), whether a window manager manages them or not.
inline bool aboveOnScreen(xcb_window_t a, xcb_window_t b)
{
    const QVector<xcb_window_t> order = rootChildren();
    const int ia = order.indexOf(outermost(a));
    const int ib = order.indexOf(outermost(b));
    return ia >= 0 && ib >= 0 && ia > ib;
}

// The window with the border a window manager keeps round it (its
// _NET_FRAME_EXTENTS) drawn on the screen: moved in from the screen's edges
// as far as that border would reach past them.
inline QRect withBorderOnScreen(xcb_window_t window, const QRect &place, const QRect &screen)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    QRect out = place;
    if (reply && xcb_get_property_value_length(reply) == 16) {
        const auto *e = static_cast<const quint32 *>(xcb_get_property_value(reply));
        const int left = int(e[0]), right = int(e[1]), top = int(e[2]), bottom = int(e[3]);
        out.translate(qMax(0, screen.left() - (place.left() - left)) - qMax(0, place.right() + right - screen.right()),
                      qMax(0, screen.top() - (place.top() - top)) - qMax(0, place.bottom() + bottom - screen.bottom()));
    }
    free(reply);
    return out;
}

// The window is out of every window manager's hands (override-redirect).
inline bool overrideRedirect(xcb_window_t window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool out = reply && reply->override_redirect;
    free(reply);
    return out;
}

// The points a panel takes on a screen: the middle of each edge and the
// corners, two pixels in.
inline QList<QPoint> edgePoints(const QRect &screen)
{
    const int l = screen.left() + 2, r = screen.right() - 2, t = screen.top() + 2, b = screen.bottom() - 2;
    const int cx = screen.center().x(), cy = screen.center().y();
    return {{l, t}, {cx, t}, {r, t}, {l, cy}, {r, cy}, {l, b}, {cx, b}, {r, b}};
}

inline bool stackedAbove(xcb_window_t above, xcb_window_t below)
{
    const QVector<xcb_window_t> order = stacking();
    const int a = order.indexOf(above);
    const int b = order.indexOf(below);
    return a >= 0 && b >= 0 && a > b;
}

inline xcb_window_t activeWindow()
{
    return windowProperty(xcb_window_t(QX11Info::appRootWindow()), "_NET_ACTIVE_WINDOW");
}

// The input field of WM_HINTS (flags bit 0 says it is given); -1 without.
inline int inputHint(const QWidget *window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
        nullptr);
    int out = -1;
    if (reply && xcb_get_property_value_length(reply) >= 8) {
        const auto *hints = static_cast<const quint32 *>(xcb_get_property_value(reply));
        if (hints[0] & 1)
            out = int(hints[1]);
    }
    free(reply);
    return out;
}

} // namespace testwm
