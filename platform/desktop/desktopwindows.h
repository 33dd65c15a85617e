#pragma once

// DesktopWindows: what a window of the program asks of the desktop layer,
// behind one header. Each call hands on to the rule that the layer keeps for
// it (their headers say how each behaves under the window managers):
// placement (PlacedWindows), a window kept directly above or under its
// owner's (UnmanagedWindow), a bar that shows while the pointer rests on a
// widget (HoverWindow), which window gets the keyboard (KeyboardWindows),
// translucent windows where nothing composites them (OpaqueWindows), what
// the task bar lists (TaskbarEntries), the screen a window is on
// (WindowScreen) and the X server's atoms (XScreen).
//
// GUI thread only, after the QApplication is built.

#include <QFlags>
#include <QList>

#include <xcb/xcb.h>

class QColor;
class QObject;
class QPoint;
class QRect;
class QScreen;
class QSize;
class QWidget;

#if defined(DESKTOP_LIBRARY)
#define DESKTOPWINDOWS_EXPORT __attribute__((visibility("default")))
#else
#define DESKTOPWINDOWS_EXPORT
#endif

class DESKTOPWINDOWS_EXPORT DesktopWindows
{
public:
    // The application-wide rules; each is installed once for the process,
    // later calls do nothing.
    enum Rule {
        Opaque = 0x1,    // translucent windows shaped where nothing composites them
        TaskBar = 0x2,   // the task bar's entries and titles
        Placement = 0x4, // windows asked back to where the program put them
        Keyboard = 0x8,  // the keyboard only for windows the user opened
    };
    Q_DECLARE_FLAGS(Rules, Rule)
    static void install(Rules rules);

    // Places: a new place of the program's, where the window's inside is to
    // lie (with its size: one ask), and a place the user gave it by
    // dragging its own title bar or an edge.
    static void move(QWidget *window, const QPoint &at);
    static void setGeometry(QWidget *window, const QRect &geometry);
    static void setGeometryByUser(QWidget *window, const QRect &geometry);
    // Where a window of that size dragged to `to` lies on its screen.
    static QPoint dragTo(const QWidget *window, const QPoint &to, const QSize &size);
    // The screen that holds the window, and the pointer's.
    static QScreen *screenOf(const QWidget *window);
    static QScreen *screenOfPointer();

    // A window out of the window managers' hands kept directly above its
    // owner's window (onTop: above the others like it there), or directly
    // under it; the window's child does it. restack() stacks a shown one
    // there again; true when it already lay there.
    static void keepAbove(QWidget *window, QWidget *owner, bool onTop = false);
    static void keepUnder(QWidget *window, QWidget *owner);
    static bool restack(QWidget *window);

    // A bar that shows over its anchor while the pointer rests there; the
    // window's child keeps the rule. showHover(): shown where the rule
    // allows (atPointer false: a reduced face while the pointer is
    // elsewhere), else hidden; whether it is shown.
    static void makeHover(QWidget *window, QWidget *anchor);
    static bool showHover(QWidget *window, bool atPointer = true);
    static bool hoverUnderPointer(const QWidget *window);

    // Translucent windows: whether something composites them now; the
    // half-transparent backs of controls drawn solid where not; a window
    // drawn over a copy of what it veils (source: the page of ours it lies
    // over, drawn from its widgets); a card's one-pixel edge where nothing
    // composites its shadow. The last two before the window shows.
    static bool composited();
    static void setSolidBacks(const QList<QWidget *> &parts, bool solid);
    static void setVeil(QWidget *window);
    static void setVeilSource(QWidget *window, QObject *source);
    static void setEdge(QWidget *window, const QColor &colour);

    // The atom of that name, interned once for the process; XCB_ATOM_NONE
    // off X11.
    static xcb_atom_t atom(const char *name);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DesktopWindows::Rules)
