#pragma once

// XWindowState: the window states (_NET_WM_STATE) a window of ours asks the
// window manager for on its own, such as staying off the task bar. Qt writes
// its own states as it maps a window and keeps what it finds there, so the
// states are written on the window before it is mapped; a window already
// mapped asks the window manager with a client message instead.

#include <QByteArrayList>

#include <xcb/xcb.h>

class QWidget;

class XWindowState
{
public:
    // The atom of that name on the application's X connection, or
    // XCB_ATOM_NONE off X11.
    static xcb_atom_t atom(const char *name);
    // Adds the states (e.g. "_NET_WM_STATE_SKIP_TASKBAR") that the window
    // does not have yet. Does nothing off X11 or for a window with no native
    // window yet.
    static void add(const QWidget *window, const QByteArrayList &states);
};
