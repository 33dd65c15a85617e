#include "keyboardwindows.h"

#include "xscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QInputEvent>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Set on a window between its show and its first exposure: what is done
// once it is on the screen (an Opening).
const char kOpeningProperty[] = "keyboardWindowOpening";
enum Opening { kLeft = 0, kAskToTheFront = 1, kAskForAttention = 2 };

qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The window is one of this process's, or holds one embedded.
bool oursOrHoldsOurs(xcb_window_t window)
{
    if (QWidget::find(WId(window)))
        return true;
    XScreen *screen = XScreen::instance();
    if (!screen)
        return false;
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->internalWinId() && screen->holders(xcb_window_t(w->internalWinId())).contains(window))
            return true;
    return false;
}

// The window manager's attention sign (_NET_WM_STATE_DEMANDS_ATTENTION,
// through Qt), and the urgency hint in WM_HINTS that others read instead.
void askForAttention(QWidget *window)
{
    QApplication::alert(window);
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    uint32_t hints[9] = {};
    if (reply && reply->format == 32)
        memcpy(hints, xcb_get_property_value(reply), size_t(qMin(xcb_get_property_value_length(reply), int(sizeof(hints)))));
    free(reply);
    const uint32_t urgency = 1u << 8;
    if (hints[0] & urgency)
        return;
    hints[0] |= urgency;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_flush(c);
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
    // The screen's picture is read from now on.
    XScreen::instance();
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

bool KeyboardWindows::userElsewhere()
{
    XScreen *screen = XScreen::instance();
    if (!screen)
        return false;
    static const xcb_atom_t activeAtom = XScreen::atom("_NET_ACTIVE_WINDOW");
    const QVector<uint32_t> active = screen->property(xcb_window_t(QX11Info::appRootWindow()), activeAtom);
    return !active.isEmpty() && active.first() != XCB_WINDOW_NONE && !oursOrHoldsOurs(xcb_window_t(active.first()));
}

bool KeyboardWindows::openedByTheUser() const
{
    return m_actAt >= 0 && steadyMs() - m_actAt < kRecentMs && !userElsewhere();
}

bool KeyboardWindows::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        && event->spontaneous() && watched->isWindowType()) {
        // Seen once, as it reaches the window (before the widgets).
        m_actTime = quint32(static_cast<QInputEvent *>(event)->timestamp());
        m_actAt = steadyMs();
    } else if (type == QEvent::Show && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        if (!window->isWindow())
            return false;
        // Decided before it is mapped, and before the new window changes
        // what the user works in.
        Opening opening = kLeft;
        if (takesTheKeyboard(window)) {
            if (openedByTheUser())
                opening = kAskToTheFront;
            else if (window->parentWidget() || userElsewhere())
                opening = kAskForAttention;
        }
        window->setProperty(kOpeningProperty, int(opening));
        // Not to be focused as it maps (Qt writes a user time of 0): only
        // the ask below, judged by the window manager, gives it the keys.
        if (QWindow *handle = window->windowHandle())
            handle->setProperty("_q_showWithoutActivating", opening != kLeft);
    } else if (type == QEvent::Expose && watched->isWindowType()) {
        auto *handle = static_cast<QWindow *>(watched);
        QWidget *w = handle->isExposed() ? QWidget::find(handle->winId()) : nullptr;
        const int opening = w ? w->property(kOpeningProperty).toInt() : kLeft;
        if (opening != kLeft) {
            w->setProperty(kOpeningProperty, int(kLeft));
            // The user may have gone on to another program since it opened.
            if (opening == kAskToTheFront && !userElsewhere())
                askToTheFront(w);
            else
                askForAttention(w);
        }
    } else if (type == QEvent::Hide && watched->isWidgetType()) {
        static_cast<QWidget *>(watched)->setProperty(kOpeningProperty, QVariant());
    }
    return false;
}

void KeyboardWindows::askToTheFront(QWidget *window) const
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    // Its user time is the time of the key or click that opened it.
    static const xcb_atom_t userTime = XScreen::atom("_NET_WM_USER_TIME");
    static const xcb_atom_t userTimeWindow = XScreen::atom("_NET_WM_USER_TIME_WINDOW");
    xcb_window_t timeWindow = id;
    if (XScreen *screen = XScreen::instance()) {
        const QVector<uint32_t> named = screen->property(id, userTimeWindow);
        if (!named.isEmpty() && named.first() != XCB_WINDOW_NONE)
            timeWindow = xcb_window_t(named.first());
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, timeWindow, userTime, XCB_ATOM_CARDINAL, 32, 1, &m_actTime);
    static const xcb_atom_t activeAtom = XScreen::atom("_NET_ACTIVE_WINDOW");
    xcb_client_message_event_t ask;
    memset(&ask, 0, sizeof(ask));
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = id;
    ask.type = activeAtom;
    ask.data.data32[0] = 1; // an application's request
    ask.data.data32[1] = m_actTime;
    const QWindow *focus = QGuiApplication::focusWindow();
    ask.data.data32[2] = focus ? xcb_window_t(focus->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    xcb_send_event(c, 0, xcb_window_t(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);
}
