#include "keyboardwindows.h"

#include "xscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QInputEvent>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <QtGui/private/qguiapplication_p.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Set on a window between its show and its first exposure: what is done
// once it is on the screen (an Opening).
const char kOpeningProperty[] = "keyboardWindowOpening";
enum Opening { kLeft = 0, kAskToTheFront = 1, kAskForAttention = 2 };

// Set on a modal window that is shown as one of no modality, until it is
// made modal right after: its modality.
const char kModalityProperty[] = "keyboardWindowModality";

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

// Qt asks the window manager to make a modal window it maps the active one,
// with the time of the newest event it has read, which is later than the
// user's last key or click in another program (QXcbWindow at the window's
// MapNotify): the manager's focus-stealing prevention lets that through. So
// a modal window whose keyboard this layer decides is shown as one of no
// modality, with the window manager's modal state of its own, and made modal
// once Qt has shown it.
void showWithoutModality(QWidget *window, QWindow *handle)
{
    XScreen *screen = XScreen::instance();
    if (handle->modality() == Qt::NonModal || !screen)
        return;
    // Where no window manager runs, Qt gives a modal window the input focus
    // itself as it maps, the only way one gets it there.
    static const xcb_atom_t checkAtom = XScreen::atom("_NET_SUPPORTING_WM_CHECK");
    const QVector<uint32_t> check = screen->property(xcb_window_t(QX11Info::appRootWindow()), checkAtom);
    if (check.isEmpty() || check.first() == XCB_WINDOW_NONE)
        return;
    window->setProperty(kModalityProperty, int(handle->modality()));
    const xcb_window_t id = xcb_window_t(handle->winId());
    static const xcb_atom_t netWmState = XScreen::atom("_NET_WM_STATE");
    static const xcb_atom_t modal = XScreen::atom("_NET_WM_STATE_MODAL");
    if (!screen->property(id, netWmState).contains(modal)) {
        // Qt keeps what it finds there when it writes the state as it maps the window.
        xcb_change_property(QX11Info::connection(), XCB_PROP_MODE_APPEND, id, netWmState, XCB_ATOM_ATOM, 32, 1,
                            &modal);
    }
    handle->setModality(Qt::NonModal);
}

// The window's modality back; made modal as Qt makes a modal window it shows
// (the other windows blocked) unless it was hidden first (`shown` false).
void modalityBack(QWidget *window, bool shown)
{
    const QVariant modality = window->property(kModalityProperty);
    if (!modality.isValid())
        return;
    window->setProperty(kModalityProperty, QVariant());
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    handle->setModality(Qt::WindowModality(modality.toInt()));
    if (shown)
        QGuiApplicationPrivate::showModalWindow(handle);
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
    return m_actAt >= 0 && steadyMs() - m_actAt < kRecentMs && !wentElsewhereSince(m_actTime);
}

bool KeyboardWindows::wentElsewhereSince(quint32 time)
{
    if (!userElsewhere())
        return false;
    // The window manager makes the window the user clicked the active one
    // a moment after the click: until the picture has that, it names the
    // window active before, which the user has left (one known from the
    // start has no time).
    static const xcb_atom_t activeAtom = XScreen::atom("_NET_ACTIVE_WINDOW");
    const xcb_timestamp_t changed
        = XScreen::instance()->propertyTime(xcb_window_t(QX11Info::appRootWindow()), activeAtom);
    return changed != 0 && qint32(changed - time) > 0;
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
        if (QWindow *handle = window->windowHandle()) {
            handle->setProperty("_q_showWithoutActivating", opening != kLeft);
            if (opening != kLeft && !event->spontaneous())
                showWithoutModality(window, handle);
        }
    } else if (type == QEvent::ShowToParent && watched->isWidgetType()
               && static_cast<QWidget *>(watched)->isWindow()) {
        modalityBack(static_cast<QWidget *>(watched), true);
    } else if (type == QEvent::Expose && watched->isWindowType()) {
        auto *handle = static_cast<QWindow *>(watched);
        QWidget *w = handle->isExposed() ? QWidget::find(handle->winId()) : nullptr;
        if (w)
            modalityBack(w, true);
        const int opening = w ? w->property(kOpeningProperty).toInt() : kLeft;
        if (opening != kLeft) {
            w->setProperty(kOpeningProperty, int(kLeft));
            // The user may have gone on to another program since it opened.
            if (opening == kAskToTheFront && !wentElsewhereSince(m_actTime))
                askToTheFront(w);
            else
                askForAttention(w);
        }
    } else if (type == QEvent::Hide && watched->isWidgetType()) {
        static_cast<QWidget *>(watched)->setProperty(kOpeningProperty, QVariant());
        modalityBack(static_cast<QWidget *>(watched), false);
    }
    return false;
}

void KeyboardWindows::askToTheFront(QWidget *window) const
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    // Its user time is the time of the key or click that opened it, or the
    // user time the program wrote on a window of its own since (Qt writes
    // the time of the newest event it has read as it makes one active): a
    // window manager that judges by the newest user time of all (mutter)
    // would refuse it for the program's own.
    quint32 time = m_actTime;
    const auto written = quint32(QX11Info::appUserTime());
    if (qint32(written - time) > 0)
        time = written;
    static const xcb_atom_t userTime = XScreen::atom("_NET_WM_USER_TIME");
    static const xcb_atom_t userTimeWindow = XScreen::atom("_NET_WM_USER_TIME_WINDOW");
    xcb_window_t timeWindow = id;
    if (XScreen *screen = XScreen::instance()) {
        const QVector<uint32_t> named = screen->property(id, userTimeWindow);
        if (!named.isEmpty() && named.first() != XCB_WINDOW_NONE)
            timeWindow = xcb_window_t(named.first());
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, timeWindow, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
    static const xcb_atom_t activeAtom = XScreen::atom("_NET_ACTIVE_WINDOW");
    xcb_client_message_event_t ask;
    memset(&ask, 0, sizeof(ask));
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = id;
    ask.type = activeAtom;
    ask.data.data32[0] = 1; // an application's request
    ask.data.data32[1] = time;
    const QWindow *focus = QGuiApplication::focusWindow();
    ask.data.data32[2] = focus ? xcb_window_t(focus->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    xcb_send_event(c, 0, xcb_window_t(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);
}
