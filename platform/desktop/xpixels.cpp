/*
 * Converts by finding the screen that holds a point in the count it is given in, then scaling the
 * offset from that screen's origin; rectangles build on the point conversions, and window-relative
 * points need only the factor.
 */
#include "xpixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The screen's place in the X server's pixels: its origin is the same in
// both counts, its size scaled.
QRect xGeometry(const QScreen *screen)
{
    const QRect logical = screen->geometry();
    const qreal r = XPixels::ratio(screen);
    return QRect(logical.topLeft(), QSize(qRound(logical.width() * r), qRound(logical.height() * r)));
}

const QScreen *screenOf(const QPoint &at, bool inX)
{
    // The two counts give a scaled screen different extents, so the point must be tested against
    // rectangles of its own count.
    for (const QScreen *screen : QGuiApplication::screens())
        if ((inX ? xGeometry(screen) : screen->geometry()).contains(at))
            return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

qreal XPixels::ratio(const QScreen *screen)
{
    return screen ? screen->devicePixelRatio() : 1.0;
}

qreal XPixels::ratio(const QWidget *widget)
{
    return widget ? widget->devicePixelRatioF() : ratio(QGuiApplication::primaryScreen());
}

QPoint XPixels::toX(const QPoint &global)
{
    const QScreen *screen = screenOf(global, false);
    if (!screen)
        return global;
    const QPoint origin = screen->geometry().topLeft();
    // With the origin at 3840 and a factor of 2, x 3940 becomes 100 * 2 + 3840 = 4040.
    return (global - origin) * ratio(screen) + origin;
}

QPoint XPixels::fromX(const QPoint &xGlobal)
{
    const QScreen *screen = screenOf(xGlobal, true);
    if (!screen)
        return xGlobal;
    const QPoint origin = screen->geometry().topLeft();
    return (xGlobal - origin) / ratio(screen) + origin;
}

QRect XPixels::toX(const QRect &global)
{
    // The centre picks the factor for the size, the corner's own screen the one for the place.
    // Without a screen the factor is 1 and the rectangle passes unchanged.
    const QScreen *screen = screenOf(global.center(), false);
    const qreal r = ratio(screen);
    return QRect(toX(global.topLeft()), QSize(qRound(global.width() * r), qRound(global.height() * r)));
}

QRect XPixels::fromX(const QRect &xGlobal)
{
    const QScreen *screen = screenOf(xGlobal.center(), true);
    const qreal r = ratio(screen);
    return QRect(fromX(xGlobal.topLeft()), QSize(qRound(xGlobal.width() / r), qRound(xGlobal.height() / r)));
}

QPoint XPixels::toX(const QPoint &local, const QWidget *widget)
{
    return local * ratio(widget);
}

QPoint XPixels::fromX(const QPoint &xLocal, const QWidget *widget)
{
    return xLocal / ratio(widget);
}
