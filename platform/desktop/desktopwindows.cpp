/*
 * Passes each static call on to the class that keeps the rule and holds no state itself. install()
 * turns on rules for the whole application, while keepAbove(), keepUnder() and makeHover() each
 * attach a rule object to one window. restack(), showHover() and hoverUnderPointer() look that
 * object up again, so they return false for a window that was never given one.
 */
#include "desktopwindows.h"

#include "hoverwindow.h"
#include "keyboardwindows.h"
#include "opaquewindows.h"
#include "placedwindows.h"
#include "taskbarentries.h"
#include "unmanagedwindow.h"
#include "windowscreen.h"
#include "xscreen.h"

#include <QWidget>

namespace {

// The rule's object that the window holds as its child, made by the calls below.
template<typename Rule>
Rule *ruleOf(const QWidget *window)
{
    if (!window)
        return nullptr;
    // Only direct children are searched and the first match wins, so a second rule of the same
    // kind on one window is not reached.
    for (QObject *child : window->children()) {
        // HoverWindow declares no Q_OBJECT, which qobject_cast would need.
        if (Rule *rule = dynamic_cast<Rule *>(child))
            return rule;
    }
    return nullptr;
}

} // namespace

void DesktopWindows::install(Rules rules)
{
    // The order the program has always installed them in: a filter installed
    // later sees an event first.
    if (rules & Opaque)
        OpaqueWindows::install();
    // Each bit is tested on its own: Opaque | Keyboard is 0x9, so this test and the next fail and
    // only the first and last rules are installed.
    if (rules & TaskBar)
        TaskbarEntries::install();
    if (rules & Placement)
        PlacedWindows::install();
    if (rules & Keyboard)
        KeyboardWindows::install();
}

void DesktopWindows::move(QWidget *window, const QPoint &at)
{
    PlacedWindows::move(window, at);
}

void DesktopWindows::setGeometry(QWidget *window, const QRect &geometry)
{
    PlacedWindows::setGeometry(window, geometry);
}

void DesktopWindows::setGeometryByUser(QWidget *window, const QRect &geometry)
{
    PlacedWindows::setGeometryByUser(window, geometry);
}

QPoint DesktopWindows::dragTo(const QWidget *window, const QPoint &to, const QSize &size)
{
    return WindowScreen::dragTo(window, to, size);
}

QScreen *DesktopWindows::screenOf(const QWidget *window)
{
    return WindowScreen::of(window);
}

QScreen *DesktopWindows::screenOfPointer()
{
    return WindowScreen::ofPointer();
}

void DesktopWindows::keepAbove(QWidget *window, QWidget *owner, bool onTop)
{
    // The window owns the new object as its child, so no pointer is kept here.
    new UnmanagedWindow(window, owner, onTop);
}

void DesktopWindows::keepUnder(QWidget *window, QWidget *owner)
{
    (new UnmanagedWindow(window, owner))->setStackedUnder(true);
}

bool DesktopWindows::restack(QWidget *window)
{
    // This also finds the UnmanagedWindow that a HoverWindow makes for its window.
    UnmanagedWindow *kept = ruleOf<UnmanagedWindow>(window);
    return kept && kept->stack();
}

void DesktopWindows::makeHover(QWidget *window, QWidget *anchor)
{
    new HoverWindow(window, anchor);
}

bool DesktopWindows::showHover(QWidget *window, bool atPointer)
{
    HoverWindow *hover = ruleOf<HoverWindow>(window);
    // False may be temporary: a window held back by one covering it can show again without another
    // call.
    return hover && hover->show(atPointer);
}

bool DesktopWindows::hoverUnderPointer(const QWidget *window)
{
    const HoverWindow *hover = ruleOf<HoverWindow>(window);
    return hover && hover->underPointer();
}

bool DesktopWindows::composited()
{
    return OpaqueWindows::composited();
}

void DesktopWindows::setSolidBacks(const QList<QWidget *> &parts, bool solid)
{
    OpaqueWindows::setSolidBacks(parts, solid);
}

void DesktopWindows::setVeil(QWidget *window)
{
    OpaqueWindows::setVeil(window);
}

void DesktopWindows::setVeilSource(QWidget *window, QObject *source)
{
    OpaqueWindows::setVeilSource(window, source);
}

void DesktopWindows::setEdge(QWidget *window, const QColor &colour)
{
    OpaqueWindows::setEdge(window, colour);
}

xcb_atom_t DesktopWindows::atom(const char *name)
{
    return XScreen::atom(name);
}
