#include "launcherowner.h"

#include "desktopwindows.h"

#include <QApplication>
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
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_wmStateAtom = DesktopWindows::atom("WM_STATE");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

CLauncherOwner::~CLauncherOwner()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
        app->removeNativeEventFilter(this);
    }
}

bool CLauncherOwner::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (m_wmStateAtom == 0 || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
    if (notify->atom != m_wmStateAtom || notify->state != XCB_PROPERTY_NEW_VALUE)
        return false;
    // The window manager has just taken the window on: it reads the owner
    // now, and the window's transients lost theirs.
    QWidget *window = QWidget::find(WId(notify->window));
    if (window && window->isWindow() && window != m_pHostMain && window->isVisible() && !unmanaged(window)
        && window->windowHandle() && window->windowHandle()->property(kOwnedProperty).toBool()) {
        if (announce(window))
            xcb_flush(QX11Info::connection());
    }
    return false;
}

bool CLauncherOwner::announce(QWidget *window)
{
    const quint64 owner = ownerFor(window);
    // The launcher's own window (when it lives in this process) is
    // nobody's transient, least of all its own.
    if (owner == 0 || owner == quint64(window->winId()))
        return false;
    QWindow *handle = window->windowHandle();
    handle->setProperty(kOwnedProperty, true);
    const xcb_window_t value = xcb_window_t(owner);
    xcb_change_property(QX11Info::connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &value);
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !unmanaged(other) && other->windowHandle()
            && other->windowHandle()->transientParent() == handle)
            announce(other);
    return true;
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
        if (!announce(guard))
            return;
        // The window manager placed it when it was mapped, as nobody's
        // window: under the launcher's window when that has the focus. It
        // raises it above its owner now.
        guard->raise();
        xcb_flush(QX11Info::connection());
    });
}
