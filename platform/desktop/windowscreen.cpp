/*
 * Finds a window's screen by geometry first, falling back on the one Qt assigned, then the
 * pointer's, and bounds a dragged position by it.
 */
#include "windowscreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QScreen *WindowScreen::of(const QWidget *window)
{
    if (QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center()))
        return screen;
    if (window->windowHandle() && window->windowHandle()->screen())
        return window->windowHandle()->screen();
    return ofPointer();
}

QScreen *WindowScreen::ofPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QPoint WindowScreen::dragTo(const QWidget *window, QPoint to, const QSize &size)
{
    const QScreen *screen = of(window);
    if (!screen)
        return to;
    const QRect area = screen->geometry();
    // The inner qMax keeps the upper bound from dropping below the lower: a 1200 high window on a
    // 1080 high screen at 0 gets 0, not -120.
    to.setY(qBound(area.top(), to.y(), qMax(area.top(), area.bottom() + 1 - size.height())));
    if (QGuiApplication::screens().size() < 2)
        to.setX(qBound(area.left(), to.x(), qMax(area.left(), area.right() + 1 - size.width())));
    return to;
}
