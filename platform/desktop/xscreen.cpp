#include "xscreen.h"

#include "xpixels.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QX11Info>

#include <xcb/shape.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

namespace {

// How long one look at the events may hold the GUI thread before the rest
// waits for the next round of the event loop.
const qint64 kReadBudgetNs = 4 * 1000 * 1000;
// How deep windows hold one another at most.
const int kDepth = 32;

const uint32_t kFollowMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

} // namespace

// Qt's configure events of its unmanaged windows, passed on only when the
// place or the size changed: a restack alone would have Qt's connection wait
// for the server (it translates the window's place at each one).
class XScreen::QuietRestacks : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type) { // sent ones (0x80) are passed on
        case XCB_CONFIGURE_NOTIFY: {
            const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            if (e->event != e->window || !e->override_redirect)
                return false;
            const QRect place(e->x, e->y, e->width, e->height);
            auto known = m_places.find(e->window);
            if (known == m_places.end()) {
                m_places.insert(e->window, place);
                return false;
            }
            if (known.value() == place)
                return true;
            known.value() = place;
            return false;
        }
        case XCB_DESTROY_NOTIFY:
            m_places.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
            return false;
        default:
            return false;
        }
    }

private:
    QHash<xcb_window_t, QRect> m_places; // as last told to Qt
};

XScreen *XScreen::instance()
{
    // One for each application object (it ends with it: none once the
    // application has gone, a new one for another application).
    static QPointer<XScreen> screen;
    static QCoreApplication *madeFor = nullptr;
    QCoreApplication *app = QCoreApplication::instance();
    if (app != madeFor && app && QX11Info::isPlatformX11()) {
        madeFor = app;
        screen = new XScreen(app);
        if (!screen->m_c) {
            delete screen;
            screen = nullptr;
        } else {
            QObject::connect(screen, &QObject::destroyed, [] { madeFor = nullptr; });
        }
    }
    return screen;
}

xcb_atom_t XScreen::atom(const char *name)
{
    // GUI thread only, as the rest of the layer.
    static QHash<QByteArray, xcb_atom_t> atoms;
    if (!QX11Info::isPlatformX11())
        return XCB_ATOM_NONE;
    const QByteArray key(name);
    const auto found = atoms.constFind(key);
    if (found != atoms.constEnd())
        return found.value();
    xcb_connection_t *c = QX11Info::connection();
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(key.size()), key.constData()), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    if (out != XCB_ATOM_NONE)
        atoms.insert(key, out);
    return out;
}

XScreen::XScreen(QObject *parent)
    : QObject(parent)
{
    const xcb_setup_t *ourSetup = xcb_get_setup(QX11Info::connection());
    m_ourBase = ourSetup->resource_id_base;
    m_ourMask = ourSetup->resource_id_mask;
    m_root = xcb_window_t(QX11Info::appRootWindow());
    for (const char *name : {"WM_STATE", "_NET_WM_STATE", "_NET_WM_DESKTOP", "_NET_WM_USER_TIME_WINDOW",
                             "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"}) {
        const xcb_atom_t a = atom(name);
        if (a != XCB_ATOM_NONE)
            m_watched << a;
    }
    // The display Qt's connection has (Qt takes it from DISPLAY too).
    m_c = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    if (!m_c || xcb_connection_has_error(m_c)) {
        if (m_c)
            xcb_disconnect(m_c);
        m_c = nullptr;
        return;
    }
    // Whether the server shapes windows (asked once, with the connection).
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(m_c, &xcb_shape_id);
    if (shape && shape->present)
        m_shapeEvent = shape->first_event;
    const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, mask);
    m_pending.append({xcb_query_tree(m_c, m_root).sequence, Ask::Tree, m_root, XCB_ATOM_NONE, 0});
    for (xcb_atom_t a : qAsConst(m_watched))
        ask(Ask::Property, m_root, a);
    // What Qt's connection was asked for while the events were handled (a
    // window's new shape, its place) reaches the server before the program
    // waits: no reply waited for flushes it on the way any longer.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [] { xcb_flush(QX11Info::connection()); });
    m_pQuiet = new QuietRestacks;
    QCoreApplication::instance()->installNativeEventFilter(m_pQuiet);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XScreen::read);
    // This process's windows that are on the screen already.
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->internalWinId())
            follow(xcb_window_t(w->internalWinId()));
    xcb_flush(m_c);
}

XScreen::~XScreen()
{
    if (m_pQuiet) {
        // Ended with the application object, whose filters have gone by then.
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(m_pQuiet);
        delete m_pQuiet;
    }
    if (m_c)
        xcb_disconnect(m_c);
}

void XScreen::setChanged(std::function<void()> changed, std::function<bool(xcb_window_t)> ignore)
{
    m_changed = std::move(changed);
    m_ignore = std::move(ignore);
}

bool XScreen::isOurs(xcb_window_t window) const
{
    return (window & ~m_ourMask) == m_ourBase;
}

int XScreen::indexOf(xcb_window_t rootChild) const
{
    for (int i = 0; i < m_stack.size(); ++i)
        if (m_stack.at(i).id == rootChild)
            return i;
    return -1;
}

XScreen::Child *XScreen::child(xcb_window_t window)
{
    const int at = indexOf(window);
    return at < 0 ? nullptr : &m_stack[at];
}

QVector<xcb_window_t> XScreen::holders(xcb_window_t window)
{
    QVector<xcb_window_t> out;
    xcb_window_t at = window;
    for (int depth = 0; depth < kDepth && at != XCB_WINDOW_NONE; ++depth) {
        out << at;
        const auto node = m_nodes.constFind(at);
        if (node == m_nodes.constEnd() || node->parent == XCB_WINDOW_NONE) {
            follow(at);
            return {};
        }
        if (node->parent == m_root)
            return out;
        at = node->parent;
    }
    return {};
}

xcb_window_t XScreen::rootChildOf(xcb_window_t window)
{
    const QVector<xcb_window_t> chain = holders(window);
    return chain.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : chain.last();
}

bool XScreen::mapped(xcb_window_t window) const
{
    const auto node = m_nodes.constFind(window);
    return node == m_nodes.constEnd() || node->mapped;
}

QVector<uint32_t> XScreen::property(xcb_window_t window, xcb_atom_t property) const
{
    const auto node = m_nodes.constFind(window);
    return node == m_nodes.constEnd() ? QVector<uint32_t>() : node->properties.value(property);
}

xcb_timestamp_t XScreen::propertyTime(xcb_window_t window, xcb_atom_t property) const
{
    const auto node = m_nodes.constFind(window);
    return node == m_nodes.constEnd() ? 0 : node->propertyTimes.value(property);
}

bool XScreen::ours(xcb_window_t rootChild) const
{
    if (isOurs(rootChild))
        return true;
    for (xcb_window_t w : m_ourWindows) {
        xcb_window_t at = w;
        for (int depth = 0; depth < kDepth; ++depth) {
            const auto node = m_nodes.constFind(at);
            if (node == m_nodes.constEnd() || node->parent == XCB_WINDOW_NONE)
                break;
            if (node->parent == m_root) {
                if (at == rootChild)
                    return true;
                break;
            }
            at = node->parent;
        }
    }
    return false;
}

void XScreen::ask(Ask ask, xcb_window_t window, xcb_atom_t property, xcb_timestamp_t time)
{
    uint32_t sequence = 0;
    switch (ask) {
    case Ask::Tree:
        sequence = xcb_query_tree(m_c, window).sequence;
        break;
    case Ask::Attributes:
        sequence = xcb_get_window_attributes(m_c, window).sequence;
        break;
    case Ask::Geometry:
        sequence = xcb_get_geometry(m_c, window).sequence;
        break;
    case Ask::Property:
        sequence = xcb_get_property(m_c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64).sequence;
        break;
    case Ask::InputShape:
        sequence = xcb_shape_get_rectangles(m_c, window, XCB_SHAPE_SK_INPUT).sequence;
        break;
    }
    m_pending.append({sequence, ask, window, property, time});
    if (!m_bReadPending) {
        // Sent with the next look at the events.
        m_bReadPending = true;
        QTimer::singleShot(0, this, &XScreen::read);
    }
}

void XScreen::watchShape(xcb_window_t rootChild)
{
    if (!m_shapeEvent)
        return;
    xcb_shape_select_input(m_c, rootChild, 1);
    ask(Ask::InputShape, rootChild);
}

void XScreen::follow(xcb_window_t window)
{
    if (!m_c || window == XCB_WINDOW_NONE || window == m_root)
        return;
    Node &node = m_nodes[window];
    if (node.followed)
        return;
    node.followed = true;
    if (isOurs(window))
        m_ourWindows.insert(window);
    // Heard of first, then read: an event after the answer is newer.
    const uint32_t mask[] = {kFollowMask};
    xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, mask);
    ask(Ask::Tree, window);
    ask(Ask::Attributes, window);
    for (xcb_atom_t a : qAsConst(m_watched))
        ask(Ask::Property, window, a);
}

void XScreen::restacked(xcb_window_t window, xcb_window_t sibling, uint32_t mode)
{
    if (indexOf(window) >= 0 && indexOf(sibling) >= 0)
        place(window, sibling, mode == XCB_STACK_MODE_ABOVE);
}

void XScreen::place(xcb_window_t window, xcb_window_t sibling, bool above)
{
    int at = indexOf(window);
    Child moved;
    if (at >= 0) {
        moved = m_stack.at(at);
        m_stack.remove(at);
    } else {
        moved.id = window;
    }
    if (sibling == XCB_WINDOW_NONE) {
        if (above)
            m_stack.append(moved);
        else
            m_stack.prepend(moved);
        return;
    }
    const int siblingAt = indexOf(sibling);
    if (siblingAt < 0)
        m_stack.append(moved);
    else
        m_stack.insert(above ? siblingAt + 1 : siblingAt, moved);
}

void XScreen::remove(xcb_window_t window)
{
    const int at = indexOf(window);
    if (at >= 0)
        m_stack.remove(at);
}

void XScreen::read()
{
    m_bReadPending = false;
    if (!m_c)
        return;
    xcb_flush(m_c);
    QElapsedTimer clock;
    clock.start();
    bool &changed = m_bChanged;
    xcb_generic_event_t *event = nullptr;
    for (;;) {
        if (!event)
            event = xcb_poll_for_event(m_c);
        if (!event) {
            // What was asked goes out. Sending reads what the server sent
            // meanwhile too, and the socket tells no more of what was read:
            // left in the connection's queue, it would wait for the server's
            // next word, which on a quiet screen may never come.
            xcb_flush(m_c);
            event = xcb_poll_for_queued_event(m_c);
        }
        // Answers and events are taken in the order the server sent them:
        // an answer to a request the server saw after an event comes after
        // it, and one it saw before, before it.
        bool took = false;
        changed = takeAnswers(event ? event->full_sequence : ~0u, took) || changed;
        if (!event) {
            // Looking for an answer reads as well, and an answer may ask again.
            event = xcb_poll_for_queued_event(m_c);
            if (!event && !took)
                break;
            continue;
        }
        changed = handle(event) || changed;
        free(event);
        event = nullptr;
        if (clock.nsecsElapsed() > kReadBudgetNs) {
            // The listener hears once the picture has caught up: a picture
            // halfway through a burst of events is one the screen had a
            // while ago. The rest is read on the next round of the event
            // loop, whether or not the socket tells of it.
            if (!m_bReadPending) {
                m_bReadPending = true;
                QTimer::singleShot(0, this, &XScreen::read);
            }
            xcb_flush(m_c);
            return;
        }
    }
    if (xcb_connection_has_error(m_c)) {
        m_notifier->setEnabled(false);
        return;
    }
    if (changed && m_changed) {
        changed = false;
        m_changed();
    }
}

bool XScreen::takeAnswers(uint32_t upTo, bool &took)
{
    bool changed = false;
    while (!m_pending.isEmpty() && m_pending.first().sequence <= upTo) {
        const Pending pending = m_pending.first();
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_poll_for_reply(m_c, pending.sequence, &reply, &error))
            break;
        m_pending.removeFirst();
        took = true;
        free(error);
        if (reply) {
            take(pending, reply);
            free(reply);
            // What the rules read: a window's holders, or the window
            // manager's word on one.
            changed = changed || pending.ask == Ask::Tree || pending.ask == Ask::Property
                || pending.ask == Ask::InputShape;
        } else if (pending.ask == Ask::Tree && pending.window == m_root) {
            m_bReady = true;
        }
    }
    return changed;
}

void XScreen::take(const Pending &pending, void *reply)
{
    const xcb_window_t window = pending.window;
    switch (pending.ask) {
    case Ask::Tree: {
        auto *tree = static_cast<xcb_query_tree_reply_t *>(reply);
        if (window == m_root) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            m_stack.clear();
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                Child c;
                c.id = children[i];
                m_stack << c;
                Node &node = m_nodes[c.id];
                node.parent = m_root;
                ask(Ask::Attributes, c.id);
                ask(Ask::Geometry, c.id);
                watchShape(c.id);
            }
            m_bReady = true;
            return;
        }
        if (!m_nodes.contains(window))
            return; // destroyed meanwhile
        Node &node = m_nodes[window];
        node.parent = tree->parent;
        if (node.parent != m_root && node.parent != XCB_WINDOW_NONE)
            follow(node.parent);
        return;
    }
    case Ask::Attributes: {
        auto *a = static_cast<xcb_get_window_attributes_reply_t *>(reply);
        const auto node = m_nodes.find(window);
        if (node != m_nodes.end())
            node->mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
        if (Child *c = child(window)) {
            c->inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
            c->mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
            c->overrideRedirect = a->override_redirect;
            c->known = true;
        }
        return;
    }
    case Ask::Geometry: {
        auto *g = static_cast<xcb_get_geometry_reply_t *>(reply);
        if (Child *c = child(window))
            c->rect = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        return;
    }
    case Ask::Property: {
        auto *p = static_cast<xcb_get_property_reply_t *>(reply);
        QVector<uint32_t> values;
        if (p->format == 32) {
            const auto *items = static_cast<const uint32_t *>(xcb_get_property_value(p));
            values.reserve(xcb_get_property_value_length(p) / 4);
            for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
                values << items[i];
        }
        if (window != m_root && !m_nodes.contains(window))
            return; // destroyed meanwhile
        Node &node = m_nodes[window];
        node.properties.insert(pending.property, values);
        node.propertyTimes.insert(pending.property, pending.time);
        return;
    }
    case Ask::InputShape: {
        auto *r = static_cast<xcb_shape_get_rectangles_reply_t *>(reply);
        if (Child *c = child(window))
            c->noInput = r->rectangles_len == 0;
        return;
    }
    }
}

bool XScreen::handle(const xcb_generic_event_t *event)
{
    // Until the root's tree is read, its children's events are in it.
    const bool inTree = !m_bReady;
    xcb_window_t window = XCB_WINDOW_NONE;
    bool settled = true;
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        window = e->window;
        if (e->parent != m_root || inTree || indexOf(window) >= 0)
            break;
        Child c;
        c.id = window;
        c.rect = QRect(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width);
        c.overrideRedirect = e->override_redirect;
        m_stack << c;
        Node &node = m_nodes[window];
        node.parent = m_root;
        node.mapped = false;
        // Whether it draws (or only takes input), and whether it takes any.
        ask(Ask::Attributes, window);
        watchShape(window);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        window = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        if (!inTree)
            remove(window);
        m_nodes.remove(window);
        m_ourWindows.remove(window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        window = e->window;
        if (e->event != m_root || inTree)
            break;
        const QRect rect(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width);
        const int at = indexOf(window);
        // Where the picture has it already in the stacking (the listener's
        // own restack, as it was told, or a move): nothing new.
        settled = at >= 0 && (at > 0 ? m_stack.at(at - 1).id : xcb_window_t(XCB_WINDOW_NONE)) == e->above_sibling;
        if (Child *c = child(window)) {
            c->rect = rect;
            c->overrideRedirect = e->override_redirect;
        }
        place(window, e->above_sibling, e->above_sibling != XCB_WINDOW_NONE);
        break;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_gravity_notify_event_t *>(event);
        window = e->window;
        if (e->event == m_root && !inTree)
            if (Child *c = child(window))
                c->rect.moveTo(e->x, e->y);
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_circulate_notify_event_t *>(event);
        window = e->window;
        if (e->event == m_root && !inTree)
            place(window, XCB_WINDOW_NONE, e->place == XCB_PLACE_ON_TOP);
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        // Mapped, it is to be stacked.
        settled = !map;
        window = map ? reinterpret_cast<const xcb_map_notify_event_t *>(event)->window
                     : reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window;
        const auto node = m_nodes.find(window);
        if (node == m_nodes.end())
            break;
        node->mapped = map;
        if (Child *c = child(window)) {
            c->mapped = map;
            if (map)
                c->overrideRedirect = reinterpret_cast<const xcb_map_notify_event_t *>(event)->override_redirect;
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        window = e->window;
        if (e->event == m_root && !inTree) {
            if (e->parent == m_root) {
                // Put on top of the root's children.
                Child c;
                c.id = window;
                c.rect = QRect(e->x, e->y, 1, 1);
                c.overrideRedirect = e->override_redirect;
                remove(window);
                m_stack << c;
                ask(Ask::Attributes, window);
                ask(Ask::Geometry, window);
                watchShape(window);
            } else {
                remove(window);
            }
        }
        auto node = m_nodes.find(window);
        if (node == m_nodes.end()) {
            if (e->parent != m_root && !isOurs(window))
                break; // another program's window gone into a frame: nothing of ours
            node = m_nodes.insert(window, Node());
        }
        node->parent = e->parent;
        if (e->parent != m_root && !node->followed && !isOurs(window)) {
            // Another program's window that left the root: not kept.
            m_nodes.erase(node);
            break;
        }
        if (e->parent != m_root) {
            follow(window);
            follow(e->parent);
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (!m_watched.contains(e->atom) || (e->window != m_root && !m_nodes.value(e->window).followed))
            return false;
        window = e->window;
        if (e->state == XCB_PROPERTY_DELETE) {
            if (window == m_root || m_nodes.contains(window)) {
                m_nodes[window].properties.remove(e->atom);
                m_nodes[window].propertyTimes.insert(e->atom, e->time);
            }
        } else {
            ask(Ask::Property, window, e->atom, e->time);
        }
        break;
    }
    default:
        if (m_shapeEvent && type == m_shapeEvent + XCB_SHAPE_NOTIFY) {
            // A root child's input shape set or taken back: read again.
            const auto *e = reinterpret_cast<const xcb_shape_notify_event_t *>(event);
            if (e->shape_kind == XCB_SHAPE_SK_INPUT && child(e->affected_window))
                ask(Ask::InputShape, e->affected_window);
        }
        return false;
    }
    // A window the listener keeps itself tells it nothing new, unless it
    // was mapped or found elsewhere in the stacking than it was put (by a
    // window manager).
    return window != XCB_WINDOW_NONE && !(settled && m_ignore && m_ignore(window));
}
