#include "capslockstate.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

bool capsLockOn()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // A connection of its own, kept for the process: the query is rare.
    static Display *display = XOpenDisplay(nullptr);
    unsigned int state = 0;
    return display && XkbGetIndicatorState(display, XkbUseCoreKbd, &state) == Success && (state & 1u);
}
