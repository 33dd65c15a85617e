#include "processwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace {

// A window may go away while it is looked at: its errors are no reason to end.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

bool pidOf(Display *display, Window window, Atom pidAtom, unsigned long *pid)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                          &after, &data);
    const bool found = status == Success && type == XA_CARDINAL && format == 32 && items == 1 && data;
    if (found)
        *pid = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return found;
}

// Every window under parent carrying the process id; top is the child of the
// root it lies in (the window itself, or the frame a window manager put round it).
void collect(Display *display, Window parent, Window top, Atom pidAtom, unsigned long pid,
             std::vector<std::pair<Window, Window>> *found)
{
    Window root = 0, parentOut = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window child = children[i];
        const Window childTop = top ? top : child;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable)
            continue;
        unsigned long owner = 0;
        if (pidOf(display, child, pidAtom, &owner) && owner == pid)
            found->emplace_back(child, childTop);
        else
            collect(display, child, childTop, pidAtom, pid, found);
    }
    if (children)
        XFree(children);
}

} // namespace

int processwindows::raiseWindowsOf(qint64 pid)
{
    if (pid <= 0)
        return 0;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    XErrorHandler previous = XSetErrorHandler(ignoreError);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    std::vector<std::pair<Window, Window>> found;
    const Window root = DefaultRootWindow(display);
    if (pidAtom != 0)
        collect(display, root, 0, pidAtom, static_cast<unsigned long>(pid), &found);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    for (const auto &window : found) {
        XRaiseWindow(display, window.second);
        // With a window manager the request goes through it (source: a pager).
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window.first;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XSync(display, False);
    XCloseDisplay(display);
    XSetErrorHandler(previous);
    return int(found.size());
}
