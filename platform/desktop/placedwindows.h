#pragma once

// PlacedWindows: a window of ours that a window manager manages lands where
// the program put it. Qt tells every window manager what a window is in the
// ways they all read (its type in _NET_WM_WINDOW_TYPE, the window it belongs
// to in WM_TRANSIENT_FOR, a place the program gave it as USPosition in
// WM_NORMAL_HINTS), yet a window manager may still put a new window where it
// likes: one where nothing else lies, another offset by the frame it would
// draw round it, though the window asks for none. So where a window landed
// is read back from the X server rather than taken on trust.
//
// Once installed (on the GUI thread, after the QApplication is built), every
// top-level window of ours that draws its own frame (frameless), that a
// window manager manages (not a pop-up, a tip, or a window out of the
// managers' hands) and that the program placed (moved it, or a dialog placed
// over its parent) is looked at once it is on the screen and whenever the
// window manager moves it, until it is seen to stay where it was put (a
// manager may show a new window before it places it its own way): when it lies
// elsewhere, it is asked back there a few times at most (a tiling window
// manager keeps its tiles). Such a window is put by its inside: where the
// program moved it (QWidget::move, pos()), its inside lies, whatever frame a
// window manager keeps round it all the same (one that decorates every
// window puts the frame there and the inside lower). Every new place the program gives it starts anew. A
// move the user makes through the window manager later is left alone.

#include <QObject>

class QPoint;
class QRect;
class QWidget;

#if defined(DESKTOP_LIBRARY)
#define PLACEDWINDOWS_EXPORT __attribute__((visibility("default")))
#else
#define PLACEDWINDOWS_EXPORT
#endif

class PLACEDWINDOWS_EXPORT PlacedWindows : public QObject
{
public:
    // How often a window is asked back to its place after one placing (a
    // look before a busy window manager has answered the last ask costs one
    // too).
    static constexpr int kTries = 5;
    // When it is looked at again after an ask that the window manager did
    // not answer (doubled after each ask), and how long it is to stay where
    // it was put to count as landed.
    static constexpr int kLookAgainMs = 100;

    // Installs the one filter of the process; later calls do nothing.
    static void install();

    // Moves (and sizes) the window as the user moved it: a window that draws
    // its own frame dragged by its title bar or an edge. That is no place of
    // the program's: the window is no longer looked at, and a move the
    // window manager makes later is left alone, as after a user's move
    // through the window manager.
    static void setGeometryByUser(QWidget *window, const QRect &geometry);

    // Moves the window as QWidget::move does: a new place of the program's,
    // where its inside is to lie. Qt counts the frame a window manager keeps
    // round a window into its pos(), and QWidget::move puts that frame at
    // the place: the inside would land a frame's height lower and be asked
    // back from there, passing on the screen where it does not belong, and
    // a move to where the frame lies already is no move to Qt at all. A
    // shown window that Qt takes for framed has its inside put there at once.
    static void move(QWidget *window, const QPoint &at);
    // Moves and sizes the window in one ask, its inside put as move() puts
    // it. A move and then a resize are two asks: a window manager may show
    // the window at the new place with the old size between them.
    static void setGeometry(QWidget *window, const QRect &geometry);

    // Whether the window is looked after by the rule above.
    static bool placed(const QWidget *window);
    // Whether it is still being looked at: shown since its last place, and
    // not yet seen to stay there (nor given up on).
    static bool looking(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PlacedWindows(QObject *parent);
    void checkLater(QWidget *window, int ms = 0);
    void check(QWidget *window);
};
