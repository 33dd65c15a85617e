/*
 * Gives the pid found on the highest viewable child of the root window that carries one, over a
 * display connection opened and closed within the call.
 */
#include "x11stacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

qint64 topWindowPid()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    qint64 pid = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    // XQueryTree lists children bottom to top, so the walk starts at the end; a window without a
    // pid gives way to the next lower one.
    for (int i = int(count) - 1; i >= 0 && pid == 0; --i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // Xlib returns 32-bit items as longs.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success && data && items == 1)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return pid;
}
