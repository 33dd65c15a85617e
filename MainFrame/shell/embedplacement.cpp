#include "embedplacement.h"

#include "xpixels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Where Qt puts a window embedded into the container: into the container's
// own native window when it has one, else into its top-level's at the
// container's place; of the container's size. In the X server's pixels.
struct Slot
{
    xcb_window_t parent = XCB_WINDOW_NONE;
    QRect rect;
};

Slot slotOf(QWidget *container)
{
    QWidget *parent = container->internalWinId() ? container : container->window();
    const QPoint at = parent == container ? QPoint() : container->mapTo(parent, QPoint());
    return {xcb_window_t(parent->winId()),
            QRect(XPixels::toX(at, container), container->size() * XPixels::ratio(container))};
}

} // namespace

CEmbedPlacement::CEmbedPlacement(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CEmbedPlacement::~CEmbedPlacement()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void CEmbedPlacement::follow(QWidget *container, quint64 embedded)
{
    if (!container || embedded == 0)
        return;
    Followed followed;
    followed.container = container;
    followed.embedded = embedded;
    watchChain(followed);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Its reparenting is reported to us as well, beside what else we
        // hear of it.
        xcb_connection_t *c = QX11Info::connection();
        const xcb_window_t window = xcb_window_t(embedded);
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        if (attributes) {
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
            free(attributes);
        }
    }
    m_followed.append(followed);
    tell(embedded, &m_followed.last().told);
    tellLater(); // once more after the container's first layout
}

void CEmbedPlacement::unwatchChain(Followed &followed)
{
    for (const QPointer<QWidget> &w : qAsConst(followed.chain))
        if (w)
            w->removeEventFilter(this);
    followed.chain.clear();
}

void CEmbedPlacement::watchChain(Followed &followed)
{
    unwatchChain(followed);
    for (QWidget *w = followed.container; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        followed.chain.append(w);
    }
}

bool CEmbedPlacement::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Show:
        tellLater();
        break;
    case QEvent::ParentChange:
        for (Followed &followed : m_followed)
            if (followed.chain.contains(qobject_cast<QWidget *>(watched)))
                watchChain(followed);
        tellLater();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CEmbedPlacement::tellLater()
{
    if (m_bTellPending)
        return;
    m_bTellPending = true;
    QTimer::singleShot(0, this, [this] {
        m_bTellPending = false;
        tellAll();
    });
}

void CEmbedPlacement::tellAll()
{
    for (int i = m_followed.size() - 1; i >= 0; --i) {
        // A window that is gone stays out of the list, and so does its container.
        Followed &followed = m_followed[i];
        if (followed.container)
            fit(followed);
        if (!followed.container || !tell(followed.embedded, &followed.told)) {
            unwatchChain(m_followed[i]);
            m_followed.removeAt(i);
        }
    }
}

bool CEmbedPlacement::isFollowedTopLevel(quint32 window) const
{
    for (const Followed &followed : m_followed)
        if (followed.container && followed.container->window()->internalWinId() == window)
            return true;
    return false;
}

bool CEmbedPlacement::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t" || m_followed.isEmpty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    xcb_window_t window = XCB_WINDOW_NONE;
    switch (event->response_type & ~0x80) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        window = configure->window;
        // The embedded window configured (by us, by the container, or by a
        // window manager letting go of it), or told a place by someone: it
        // is put back and told again unless this is our own notice coming
        // back.
        const bool sent = (event->response_type & 0x80) != 0;
        for (const Followed &followed : qAsConst(m_followed))
            if (followed.embedded == window) {
                if (!sent || QRect(configure->x, configure->y, configure->width, configure->height) != followed.told)
                    tellLater();
                return false;
            }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        window = reparent->window;
        if (reparent->parent == xcb_window_t(QX11Info::appRootWindow()))
            for (const Followed &followed : qAsConst(m_followed))
                if (followed.embedded == window && embedAgain(followed)) {
                    tellLater();
                    return false;
                }
        break;
    }
    case XCB_MAP_NOTIFY:
        window = reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
        // The embedded window mapped (again): it hears where it is, which it
        // may have missed while it was unmapped.
        for (const Followed &followed : qAsConst(m_followed))
            if (followed.embedded == window) {
                tellLater();
                return false;
            }
        break;
    default:
        return false;
    }
    // By the time it is read the server has moved the window: a window
    // manager tells its client after it moved the frame.
    if (isFollowedTopLevel(window))
        tellLater();
    return false;
}

bool CEmbedPlacement::embedAgain(const Followed &followed)
{
    QWidget *container = followed.container;
    if (!container)
        return false;
    const Slot slot = slotOf(container);
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t window = xcb_window_t(followed.embedded);
    xcb_reparent_window(c, window, slot.parent, int16_t(slot.rect.x()), int16_t(slot.rect.y()));
    // Of the container's size again: the window manager may have sized it
    // while it had it.
    const uint32_t size[] = {uint32_t(slot.rect.width()), uint32_t(slot.rect.height())};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    if (container->isVisible())
        xcb_map_window(c, window);
    xcb_flush(c);
    return true;
}

void CEmbedPlacement::fit(const Followed &followed)
{
    QWidget *container = followed.container;
    // A hidden page's window is left as the container left it: it is put
    // right when the page shows.
    if (!container || !container->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const Slot slot = slotOf(container);
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t window = xcb_window_t(followed.embedded);
    xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, window);
    xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, window);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, treeCookie, nullptr);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    // Only inside the container's window: one still in a window manager's
    // frame, or on the root, is not yet ours to place.
    const bool inside = tree && geometry && tree->parent == slot.parent;
    const QRect at = geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height) : QRect();
    free(tree);
    free(geometry);
    // At a scale that is not whole Qt may round an edge a pixel the other way.
    if (!inside
        || (qAbs(at.x() - slot.rect.x()) <= 1 && qAbs(at.y() - slot.rect.y()) <= 1
            && qAbs(at.width() - slot.rect.width()) <= 1 && qAbs(at.height() - slot.rect.height()) <= 1))
        return;
    const uint32_t values[] = {uint32_t(slot.rect.x()), uint32_t(slot.rect.y()), uint32_t(slot.rect.width()),
                               uint32_t(slot.rect.height())};
    xcb_configure_window(c, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

bool CEmbedPlacement::tell(quint64 embedded, QRect *told)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || embedded == 0)
        return false;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t window = xcb_window_t(embedded);
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t *onRoot
        = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    const bool known = geometry && onRoot;
    if (known) {
        xcb_configure_notify_event_t notify;
        memset(&notify, 0, sizeof notify);
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = window;
        notify.window = window;
        notify.above_sibling = XCB_WINDOW_NONE;
        notify.x = onRoot->dst_x;
        notify.y = onRoot->dst_y;
        notify.width = geometry->width;
        notify.height = geometry->height;
        notify.border_width = geometry->border_width;
        notify.override_redirect = 0;
        // xcb_send_event sends 32 bytes whatever the event's type.
        char bytes[32] = {};
        static_assert(sizeof notify <= sizeof bytes, "a core event is 32 bytes");
        memcpy(bytes, &notify, sizeof notify);
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, bytes);
        xcb_flush(c);
        if (told)
            *told = QRect(notify.x, notify.y, notify.width, notify.height);
    }
    free(geometry);
    free(onRoot);
    return known;
}
