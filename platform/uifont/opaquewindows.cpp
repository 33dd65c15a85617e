/*
 * Watches the whole application for widgets shown, hidden, moved or resized, and recomputes a
 * translucent window's mask when it shows or one of its direct children changes. fit() does the
 * work and composited() decides whether a mask is wanted at all. A property on the window records
 * that its mask was set here. A compositing manager that starts or stops is noticed at the next
 * such event.
 */
#include "opaquewindows.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <QX11Info>

namespace {

int g_override = -1;
const char kCutProperty[] = "_opaqueWindowsCut";

bool isTranslucentWindow(const QWidget *w)
{
    return w && w->isWindow() && w->testAttribute(Qt::WA_TranslucentBackground);
}

} // namespace

OpaqueWindows::OpaqueWindows(QObject *parent)
    : QObject(parent)
{
}

void OpaqueWindows::install()
{
    static OpaqueWindows *filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new OpaqueWindows(qApp);
    qApp->installEventFilter(filter);
}

bool OpaqueWindows::composited()
{
    if (g_override >= 0)
        return g_override == 1;
    if (!QX11Info::isPlatformX11())
        return true;
    return QX11Info::isCompositingManagerRunning();
}

void OpaqueWindows::setCompositedOverride(int value)
{
    g_override = value;
}

void OpaqueWindows::fit(QWidget *window)
{
    if (!isTranslucentWindow(window))
        return;
    const bool cut = window->property(kCutProperty).toBool();
    if (composited()) {
        // Only a mask recorded as set here is cleared, so one the window gave itself stays while
        // it is composited.
        if (cut) {
            window->clearMask();
            window->setProperty(kCutProperty, false);
        }
        return;
    }
    QRegion content;
    const QObjectList &children = window->children();
    for (QObject *child : children) {
        if (!child->isWidgetType())
            continue;
        const QWidget *w = static_cast<QWidget *>(child);
        // isHidden() reads the child's own state, so children count even while their window is not
        // visible yet.
        if (w->isWindow() || w->isHidden())
            continue;
        content += w->geometry();
    }
    // An empty region given to setMask() would cut nothing, so the earlier mask is taken away
    // openly and the record with it.
    if (content.isEmpty()) {
        if (cut) {
            window->clearMask();
            window->setProperty(kCutProperty, false);
        }
        return;
    }
    // An unchanged region is not set again, as a child's events may come in quick succession.
    if (!cut || window->mask() != content) {
        window->setMask(content);
        window->setProperty(kCutProperty, true);
    }
}

bool OpaqueWindows::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        break;
    default:
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    QWidget *w = static_cast<QWidget *>(watched);
    if (isTranslucentWindow(w)) {
        // A hidden window is cut again when it shows.
        if (event->type() == QEvent::Show)
            fit(w);
    } else if (!w->isWindow() && isTranslucentWindow(w->parentWidget())) {
        // The child's new place is set before its event is sent.
        fit(w->parentWidget());
    }
    return false;
}
