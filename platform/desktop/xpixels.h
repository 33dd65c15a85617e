#pragma once

// XPixels: the one conversion between the pixels Qt counts and the pixels
// the X server counts. On a scaled screen (QT_SCALE_FACTOR, a screen's own
// factor) a widget's places and sizes are in Qt's scaled pixels, while every
// place, size and shape that goes to or comes from the X server (a pointer
// position, a window's place on the root, a translated coordinate, a
// reparenting) is in the screen's own pixels. Every call that hands one to
// the other goes through here; at a scale of 1 both are the same.
//
// Positions on the screen are converted as Qt converts them: relative to the
// origin of the screen that holds them (the same in both counts), scaled by
// that screen's factor and rounded to the nearest pixel.

#include <QPoint>
#include <QRect>

class QScreen;
class QWidget;

#if defined(DESKTOP_LIBRARY)
#define XPIXELS_EXPORT __attribute__((visibility("default")))
#else
#define XPIXELS_EXPORT
#endif

class XPIXELS_EXPORT XPixels
{
public:
    // The X server's pixels per pixel of Qt's on the screen, or on the
    // widget's screen.
    static qreal ratio(const QScreen *screen);
    static qreal ratio(const QWidget *widget);

    // A point of the screen (global): Qt's to the X server's and back.
    static QPoint toX(const QPoint &global);
    static QPoint fromX(const QPoint &xGlobal);
    // A place on the screen with its size.
    static QRect toX(const QRect &global);
    static QRect fromX(const QRect &xGlobal);

    // A point or a size inside the widget's window (relative to it, as a
    // translation on the X server gives one): Qt's to the X server's and back.
    static QPoint toX(const QPoint &local, const QWidget *widget);
    static QPoint fromX(const QPoint &xLocal, const QWidget *widget);
};
