#include "launcherowner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

namespace {

// Marks a window whose X property names the launcher (or a window that does).
const char kOwnedProperty[] = "launcherTransient";

// Windows the window manager never manages: nothing to stack.
bool unmanaged(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop
        || window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
}

} // namespace

CLauncherOwner::CLauncherOwner(QWidget *hostMain, std::function<quint64()> launcherWindow, QObject *parent)
    : QObject(parent)
    , m_pHostMain(hostMain)
    , m_launcherWindow(std::move(launcherWindow))
{
    QCoreApplication::instance()->installEventFilter(this);
}

CLauncherOwner::~CLauncherOwner()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool CLauncherOwner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move && watched == m_pHostMain && m_moved) {
        m_moved();
    } else if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget != m_pHostMain && !unmanaged(widget))
            ownLater(widget);
    }
    return QObject::eventFilter(watched, event);
}

quint64 CLauncherOwner::ownerFor(QWidget *window) const
{
    const quint64 launcher = m_launcherWindow ? m_launcherWindow() : 0;
    if (launcher == 0)
        return 0;
    QWindow *handle = window->windowHandle();
    QWindow *parent = handle ? handle->transientParent() : nullptr;
    // Another of our transients, still up: it stays the owner.
    if (parent && parent->isVisible() && parent->property(kOwnedProperty).toBool())
        return parent->winId();
    return launcher;
}

void CLauncherOwner::ownLater(QWidget *window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPointer<QWidget> guard(window);
    // The Show event comes before Qt maps the window and writes the property.
    QTimer::singleShot(0, this, [this, guard] {
        if (!guard || !guard->isVisible() || !guard->windowHandle())
            return;
        const quint64 owner = ownerFor(guard);
        if (owner == 0)
            return;
        guard->windowHandle()->setProperty(kOwnedProperty, true);
        xcb_connection_t *c = QX11Info::connection();
        const xcb_window_t value = xcb_window_t(owner);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(guard->winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &value);
        // The window manager placed it when it was mapped, as nobody's
        // window: under the launcher's window when that has the focus. It
        // raises it above its owner now.
        guard->raise();
        xcb_flush(c);
    });
}
