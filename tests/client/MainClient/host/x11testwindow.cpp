/*
 * Makes a small window over its own connection to the X server and reports where that window now
 * sits in the window tree. The constructor stores the connection and the window id, and the
 * queries and the destructor start from those two fields. Without a display both stay empty, so
 * the queries return false and the destructor does nothing.
 */
#include "x11testwindow.h"

#include <X11/Xlib.h>

namespace {

// The window may go with the host that embedded it: errors about it are no
// reason to end the test program.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

X11TestWindow::X11TestWindow()
{
    // Holds for the whole process, not just this connection; Xlib's default handler would print
    // the error and exit.
    XSetErrorHandler(IgnoreXError);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    m_display = display;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 30, 120, 90, 0, 0, 0);
    XMapWindow(display, window);
    // Waits until the server has handled the requests, so another client can use the id at once.
    XSync(display, False);
    m_id = window;
}

X11TestWindow::~X11TestWindow()
{
    auto* display = static_cast<Display*>(m_display);
    if (!display)
        return;
    if (m_id != 0)
        XDestroyWindow(display, Window(m_id));
    XCloseDisplay(display);
}

bool X11TestWindow::hasAncestor(quint64 ancestor) const
{
    auto* display = static_cast<Display*>(m_display);
    if (!display || m_id == 0)
        return false;
    XSync(display, False);
    Window current = Window(m_id);
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        // Tested before the match, so the root itself never counts as an ancestor.
        if (parent == 0 || parent == root)
            return false;
        if (parent == Window(ancestor))
            return true;
        current = parent;
    }
    return false;
}

bool X11TestWindow::position(int* x, int* y) const
{
    auto* display = static_cast<Display*>(m_display);
    if (!display || m_id == 0)
        return false;
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, Window(m_id), &attributes))
        return false;
    *x = attributes.x;
    *y = attributes.y;
    return true;
}
