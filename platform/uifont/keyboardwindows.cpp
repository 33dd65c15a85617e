#include "keyboardwindows.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Set on a window between its show and its first exposure: it opened while
// the user worked in the program.
const char kAskedProperty[] = "keyboardWindowAsked";

xcb_atom_t activeWindowAtom()
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        xcb_connection_t *c = QX11Info::connection();
        const char name[] = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t *reply
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        if (reply)
            atom = reply->atom;
        free(reply);
    }
    return atom;
}

} // namespace

KeyboardWindows::KeyboardWindows(QObject *parent)
    : QObject(parent)
{
}

void KeyboardWindows::install()
{
    static KeyboardWindows *filter = nullptr;
    if (filter || !qApp || !QX11Info::isPlatformX11())
        return;
    filter = new KeyboardWindows(qApp);
    qApp->installEventFilter(filter);
}

bool KeyboardWindows::takesTheKeyboard(const QWidget *window)
{
    if (!window->isWindow() || window->testAttribute(Qt::WA_ShowWithoutActivating)
        || window->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    const Qt::WindowFlags flags = window->windowFlags();
    if (flags
        & (Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint
           | Qt::BypassWindowManagerHint))
        return false;
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
        return true;
    default:
        return false;
    }
}

bool KeyboardWindows::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        // Shown before it is mapped: whether the user works in the program
        // is read now, before the new window changes it.
        if (window->isWindow())
            window->setProperty(kAskedProperty, takesTheKeyboard(window) && userWorksHere());
    } else if (type == QEvent::Expose && watched->isWindowType()) {
        auto *handle = static_cast<QWindow *>(watched);
        QWidget *w = handle->isExposed() ? QWidget::find(handle->winId()) : nullptr;
        if (w && w->property(kAskedProperty).toBool()) {
            w->setProperty(kAskedProperty, false);
            askToTheFront(w);
        }
    } else if (type == QEvent::Hide && watched->isWidgetType()) {
        static_cast<QWidget *>(watched)->setProperty(kAskedProperty, QVariant());
    }
    return QObject::eventFilter(watched, event);
}

bool KeyboardWindows::userWorksHere()
{
    if (QGuiApplication::focusWindow())
        return true;
    // A window of ours that had the keyboard has just closed (a menu whose
    // item opens this window): the user's last key or click in the program
    // was a moment ago.
    const unsigned long userTime = QX11Info::appUserTime();
    return userTime != 0 && quint32(QX11Info::getTimestamp() - userTime) < kRecentMs;
}

void KeyboardWindows::askToTheFront(QWidget *window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_client_message_event_t ask;
    memset(&ask, 0, sizeof(ask));
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = xcb_window_t(window->winId());
    ask.type = activeWindowAtom();
    ask.data.data32[0] = 2; // a pager's or task bar's: the user's own request
    ask.data.data32[1] = QX11Info::appUserTime();
    const QWindow *focus = QGuiApplication::focusWindow();
    ask.data.data32[2] = focus ? xcb_window_t(focus->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    xcb_send_event(c, 0, xcb_window_t(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);
}
