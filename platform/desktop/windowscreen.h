#pragma once

// WindowScreen: which of several screens a window of ours is on, for the
// limits of a drag by its own title bar and for where a window opens. With
// two monitors the primary one is not where the user works: a window dragged
// on the other one keeps within that one's height, a window without an owner
// opens where the pointer is. GUI thread only.

#include <QPoint>

class QScreen;
class QSize;
class QWidget;

#if defined(DESKTOP_LIBRARY)
#define WINDOWSCREEN_EXPORT __attribute__((visibility("default")))
#else
#define WINDOWSCREEN_EXPORT
#endif

class WINDOWSCREEN_EXPORT WindowScreen
{
public:
    // The screen that holds the window's middle; one of a window not yet
    // placed (or lying between screens) is the one Qt gave it, else the
    // pointer's. Never null while the application has a screen.
    static QScreen *of(const QWidget *window);
    // The screen under the pointer, else the primary one.
    static QScreen *ofPointer();
    // Where a window of that size dragged to `to` lies: its title within its
    // screen's height, and within its width too when there is one screen
    // (with more, the window crosses to the next one).
    static QPoint dragTo(const QWidget *window, QPoint to, const QSize &size);
};
