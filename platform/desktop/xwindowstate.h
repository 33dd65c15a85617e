#pragma once

// XWindowState: the window states (_NET_WM_STATE) a window of ours asks the
// window manager for on its own, such as staying off the task bar. Qt writes
// its own states as it maps a window and keeps what it finds there, so the
// states are written on the window before it is mapped; a window already
// mapped asks the window manager with a client message instead.

#include <QByteArrayList>

#include <xcb/xcb.h>

class QWidget;

#if defined(DESKTOP_LIBRARY)
#define XWINDOWSTATE_EXPORT __attribute__((visibility("default")))
#else
#define XWINDOWSTATE_EXPORT
#endif

class XWINDOWSTATE_EXPORT XWindowState
{
public:
    // The atom of that name on the application's X connection, or
    // XCB_ATOM_NONE off X11.
    static xcb_atom_t atom(const char *name);
    // Adds the states (e.g. "_NET_WM_STATE_SKIP_TASKBAR") that the window
    // does not have yet. Does nothing off X11 or for a window with no native
    // window yet.
    static void add(const QWidget *window, const QByteArrayList &states);
    // The window's ancestor that is a child of the root: the window manager's
    // frame round it, the window that holds it embedded, or itself on a bare
    // X server. XCB_WINDOW_NONE when the tree cannot be read.
    static xcb_window_t rootChild(xcb_connection_t *c, xcb_window_t window, xcb_window_t root);
    // Whether the window and all its ancestors are mapped (false when the
    // window cannot be read).
    static bool viewable(xcb_connection_t *c, xcb_window_t window);
};
