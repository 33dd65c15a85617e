#include "unmanagedwindow.h"

#include "xpixels.h"
#include "xwindowstate.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QRegion>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

const char kUnmanagedProperty[] = "_unmanagedWindow";
const char kOnTopProperty[] = "_unmanagedWindowOnTop";

} // namespace

// The one watch of the process on the screen's windows: the root's
// SubstructureNotify on a connection of its own, and the StructureNotify of
// each owner's window and the windows that hold it (a launcher in another
// process maps and unmaps the host's window inside its own). A window other
// than ours mapped, unmapped, configured (raised, lowered, moved) or brought
// up lets every shown window be stacked again, and every window's user hear
// of it, once the events at hand are read.
class UnmanagedWindow::RootWatch : public QObject
{
public:
    static RootWatch *instance()
    {
        static RootWatch *watch = nullptr;
        if (!watch)
            watch = new RootWatch(QCoreApplication::instance());
        return watch;
    }

    QList<UnmanagedWindow *> windows;

    // Hears of the owner's window and of the windows that hold it, up to the
    // root (they change as the window is embedded).
    void follow(const QWidget *ownerWindow)
    {
        if (!m_c || !ownerWindow || !ownerWindow->internalWinId())
            return;
        const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
        xcb_window_t at = xcb_window_t(ownerWindow->internalWinId());
        bool selected = false;
        for (int depth = 0; at != XCB_WINDOW_NONE && at != root && depth < 32; ++depth) {
            if (!m_followed.contains(at)) {
                m_followed.insert(at);
                const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(m_c, at, XCB_CW_EVENT_MASK, mask);
                selected = true;
            }
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, at), nullptr);
            at = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            free(tree);
        }
        if (selected)
            xcb_flush(m_c);
    }

private:
    explicit RootWatch(QObject *parent)
        : QObject(parent)
    {
        if (!QX11Info::isPlatformX11())
            return;
        // The display Qt's connection has (Qt takes it from DISPLAY too).
        m_c = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
        if (!m_c || xcb_connection_has_error(m_c)) {
            if (m_c)
                xcb_disconnect(m_c);
            m_c = nullptr;
            return;
        }
        const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(m_c, xcb_window_t(QX11Info::appRootWindow()), XCB_CW_EVENT_MASK, mask);
        // The properties in which a window manager says that a window is
        // off the screen, or which workspace is shown.
        for (const char *name : {"WM_STATE", "_NET_WM_STATE", "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP"}) {
            xcb_intern_atom_reply_t *reply
                = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
            if (reply)
                m_states.insert(reply->atom);
            free(reply);
        }
        xcb_flush(m_c);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_c), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &RootWatch::read);
    }

    ~RootWatch() override
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    bool ours(xcb_window_t id) const
    {
        for (const UnmanagedWindow *w : windows)
            if (w->m_window && w->m_window->internalWinId() == WId(id))
                return true;
        return false;
    }

    void read()
    {
        bool changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            xcb_window_t window = XCB_WINDOW_NONE;
            switch (event->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY:
                window = reinterpret_cast<xcb_configure_notify_event_t *>(event)->window;
                break;
            case XCB_MAP_NOTIFY:
                window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                break;
            case XCB_UNMAP_NOTIFY:
                window = reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window;
                break;
            case XCB_CIRCULATE_NOTIFY:
                window = reinterpret_cast<xcb_circulate_notify_event_t *>(event)->window;
                break;
            case XCB_REPARENT_NOTIFY:
                window = reinterpret_cast<xcb_reparent_notify_event_t *>(event)->window;
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (m_states.contains(property->atom))
                    window = property->window;
                break;
            }
            case XCB_DESTROY_NOTIFY:
                m_followed.remove(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
                break;
            default:
                break;
            }
            if (window != XCB_WINDOW_NONE && !ours(window))
                changed = true;
            free(event);
        }
        if (xcb_connection_has_error(m_c)) {
            m_notifier->setEnabled(false);
            return;
        }
        if (changed && !m_bPending) {
            m_bPending = true;
            QTimer::singleShot(0, this, [this] {
                m_bPending = false;
                // One without an owner is raised as it shows, and only then:
                // raised on every change it could take turns with another
                // program's window that does the same.
                for (UnmanagedWindow *w : QList<UnmanagedWindow *>(windows))
                    if (windows.contains(w) && w->m_owner) {
                        follow(w->m_owner->window());
                        w->stack();
                    }
                for (UnmanagedWindow *w : QList<UnmanagedWindow *>(windows))
                    if (windows.contains(w) && w->m_screenChanged)
                        w->m_screenChanged();
            });
        }
    }

    xcb_connection_t *m_c = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    bool m_bPending = false;
    QSet<xcb_window_t> m_followed;
    QSet<xcb_atom_t> m_states;
};

UnmanagedWindow::UnmanagedWindow(QWidget *window, QWidget *owner, bool onTop)
    : QObject(window)
    , m_window(window)
    , m_owner(owner)
    , m_bOnTop(onTop)
{
    window->setProperty(kUnmanagedProperty, true);
    window->setProperty(kOnTopProperty, onTop);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    const Qt::WindowFlags wanted = Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    if ((window->windowFlags() & wanted) != wanted)
        window->setWindowFlags(window->windowFlags() | wanted);
    window->installEventFilter(this);
    RootWatch::instance()->windows << this;
}

UnmanagedWindow::~UnmanagedWindow()
{
    RootWatch::instance()->windows.removeAll(this);
}

bool UnmanagedWindow::isUnmanaged(const QWidget *window)
{
    return window && window->property(kUnmanagedProperty).toBool();
}

namespace {

// The root's children, bottom first, as the X server stacks them, and the
// one of them that is or holds the owner's window (the window manager's
// frame round it, the window it is embedded in) with its place there.
struct RootStacking
{
    QVector<xcb_window_t> children;
    xcb_window_t owner = XCB_WINDOW_NONE; // none when the tree cannot be read
    int ownerAt = -1;
};

RootStacking rootStacking(xcb_connection_t *c, const QWidget *ownerWindow)
{
    RootStacking out;
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    out.owner = XWindowState::rootChild(c, xcb_window_t(ownerWindow->internalWinId()), root);
    if (out.owner == XCB_WINDOW_NONE)
        return out;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) {
        out.owner = XCB_WINDOW_NONE;
        return out;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        out.children << children[i];
    free(tree);
    out.ownerAt = out.children.indexOf(out.owner);
    return out;
}

// The window's property of 32-bit items (none when it has none).
QVector<uint32_t> cardinals(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    QVector<uint32_t> out;
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *items = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            out << items[i];
    }
    free(reply);
    return out;
}

// Whether another process's window takes input. One that takes none (an
// empty input shape, as Qt gives a window made transparent for input: the
// launcher's shade round its main window, which mutter keeps above it)
// counts for none, as such windows of our own do.
bool takesInput(xcb_window_t window)
{
    int count = 0;
    int ordering = 0;
    XRectangle *rects = XShapeGetRectangles(QX11Info::display(), Window(window), ShapeInput, &count, &ordering);
    if (rects)
        XFree(rects);
    return count > 0;
}

} // namespace

bool UnmanagedWindow::ownerOnScreen() const
{
    const QWidget *ownerWindow = m_owner ? m_owner->window() : nullptr;
    if (!QX11Info::isPlatformX11() || !ownerWindow || !ownerWindow->internalWinId())
        return true;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    const xcb_window_t own = xcb_window_t(ownerWindow->internalWinId());
    if (!XWindowState::viewable(c, own))
        return false;
    // The outermost window with a WM_STATE the window manager keeps up
    // (normal or minimised: 1 or 3) is the one it manages; one the owner's
    // window had before it was embedded elsewhere is left behind below it.
    static const xcb_atom_t wmState = XWindowState::atom("WM_STATE");
    static const xcb_atom_t netState = XWindowState::atom("_NET_WM_STATE");
    static const xcb_atom_t hidden = XWindowState::atom("_NET_WM_STATE_HIDDEN");
    static const xcb_atom_t netDesktop = XWindowState::atom("_NET_WM_DESKTOP");
    static const xcb_atom_t currentDesktop = XWindowState::atom("_NET_CURRENT_DESKTOP");
    xcb_window_t managed = XCB_WINDOW_NONE;
    bool iconic = false;
    xcb_window_t at = own;
    for (int depth = 0; at != XCB_WINDOW_NONE && at != root && depth < 32; ++depth) {
        const QVector<uint32_t> state = cardinals(c, at, wmState);
        if (!state.isEmpty() && (state.first() == 1 || state.first() == 3)) {
            managed = at;
            iconic = state.first() == 3;
        }
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        at = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
        free(tree);
    }
    if (managed == XCB_WINDOW_NONE)
        return true;
    if (iconic || cardinals(c, managed, netState).contains(hidden))
        return false;
    // On every workspace (0xFFFFFFFF), or on the one shown.
    const QVector<uint32_t> desktop = cardinals(c, managed, netDesktop);
    const QVector<uint32_t> current = cardinals(c, root, currentDesktop);
    return desktop.isEmpty() || current.isEmpty() || desktop.first() == 0xFFFFFFFFu
        || desktop.first() == current.first();
}

bool UnmanagedWindow::coveredByOthers(const QRegion &area) const
{
    const QWidget *ownerWindow = m_owner ? m_owner->window() : nullptr;
    if (!QX11Info::isPlatformX11() || area.isEmpty() || !ownerWindow || !ownerWindow->internalWinId())
        return false;
    xcb_connection_t *c = QX11Info::connection();
    const RootStacking stacking = rootStacking(c, ownerWindow);
    if (stacking.ownerAt < 0)
        return false;
    // The windows above the owner's, asked of all at once; windows like this
    // one are the program's own and go with their owners.
    QVector<xcb_window_t> above;
    QVector<xcb_get_window_attributes_cookie_t> attributes;
    QVector<xcb_get_geometry_cookie_t> geometries;
    for (int i = stacking.ownerAt + 1; i < stacking.children.size(); ++i) {
        const xcb_window_t child = stacking.children.at(i);
        if (isUnmanaged(QWidget::find(WId(child))))
            continue;
        above << child;
        attributes << xcb_get_window_attributes(c, child);
        geometries << xcb_get_geometry(c, child);
    }
    QVector<xcb_window_t> over;
    for (int i = 0; i < above.size(); ++i) {
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, attributes.at(i), nullptr);
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, geometries.at(i), nullptr);
        // Shown and drawn (a window that only takes input, a screen edge's,
        // draws nothing).
        if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY
            && area.intersects(XPixels::fromX(QRect(g->x, g->y, g->width + 2 * g->border_width,
                                                    g->height + 2 * g->border_width))))
            over << above.at(i);
        free(a);
        free(g);
    }
    if (over.isEmpty())
        return false;
    // This process's windows (their window manager's frames round them) have
    // rules of their own.
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    QSet<xcb_window_t> ours;
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->internalWinId())
            ours.insert(XWindowState::rootChild(c, xcb_window_t(w->internalWinId()), root));
    for (xcb_window_t w : over)
        if (!ours.contains(w) && takesInput(w))
            return true;
    return false;
}

bool UnmanagedWindow::stack()
{
    if (!m_window || !m_window->isVisible())
        return true;
    const QWidget *ownerWindow = m_owner ? m_owner->window() : nullptr;
    if (!QX11Info::isPlatformX11() || !m_window->internalWinId() || !ownerWindow || !ownerWindow->internalWinId()) {
        m_window->raise();
        return false;
    }
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t self = xcb_window_t(m_window->internalWinId());
    const RootStacking stacking = rootStacking(c, ownerWindow);
    if (stacking.owner == XCB_WINDOW_NONE || stacking.owner == self)
        return true;
    const QVector<xcb_window_t> &children = stacking.children;
    const xcb_window_t below = stacking.owner;
    const int count = children.size();
    const int ownerAt = stacking.ownerAt;
    const int selfAt = children.indexOf(self);
    if (ownerAt < 0 || selfAt < 0)
        return true;
    if (m_bUnder) {
        if (selfAt + 1 == ownerAt)
            return true;
        const uint32_t values[] = {below, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, self, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(c);
        return false;
    }
    // The windows like it that lie directly above the owner's, with the
    // window manager's own among them that draw nothing (override-redirect:
    // its unmapped check window, mapped ones taking input only: kwin's
    // screen edges).
    // kwin keeps those above every frame and restacks its frames directly
    // under them, whatever else lay there: one of ours under them is put
    // under the owner's frame again at the window manager's next restack
    // (a window of its closed, the focus handed on), and until it is
    // stacked back a click there falls through onto the owner. So it goes
    // above them, where such a restack leaves it.
    static const xcb_atom_t checkAtom = XWindowState::atom("_NET_SUPPORTING_WM_CHECK");
    const QVector<uint32_t> checks = cardinals(c, xcb_window_t(QX11Info::appRootWindow()), checkAtom);
    const xcb_window_t check = checks.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : xcb_window_t(checks.first());
    QVector<xcb_get_window_attributes_cookie_t> attributes(count);
    for (int i = ownerAt + 1; i < count; ++i)
        if (!isUnmanaged(QWidget::find(WId(children[i]))))
            attributes[i] = xcb_get_window_attributes(c, children[i]);
    QVector<bool> ours(count, false);
    int runEnd = ownerAt + 1;
    for (int i = ownerAt + 1; i < count; ++i) {
        ours[i] = isUnmanaged(QWidget::find(WId(children[i])));
        if (ours[i]) {
            runEnd = i + 1;
            continue;
        }
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
        const bool drawsNothing = a && a->override_redirect
            && ((a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                || (a->map_state != XCB_MAP_STATE_VIEWABLE && children[i] == check));
        free(a);
        if (!drawsNothing) {
            // The rest is not read.
            for (int j = i + 1; j < count; ++j)
                if (attributes[j].sequence)
                    xcb_discard_reply(c, attributes[j].sequence);
            break;
        }
        runEnd = i + 1;
    }
    // It lies in the run with only windows like it above it there; one kept
    // on top has only such windows above it, another none such below it.
    const auto onTop = [&children, &ours](int i) {
        return ours[i] && QWidget::find(WId(children[i]))->property(kOnTopProperty).toBool();
    };
    bool there = selfAt > ownerAt && selfAt < runEnd;
    for (int i = selfAt + 1; there && i < runEnd; ++i)
        there = ours[i] && (!m_bOnTop || onTop(i));
    for (int i = ownerAt + 1; there && !m_bOnTop && i < selfAt; ++i)
        there = !onTop(i);
    if (there)
        return true;
    // Above the run; one not kept on top goes under the lowest that is, if
    // that one lies above the window manager's windows (else it goes up
    // above this one as it is stacked).
    int foreignAt = ownerAt;
    for (int i = ownerAt + 1; i < runEnd; ++i)
        if (!ours[i])
            foreignAt = i;
    xcb_window_t sibling = children[runEnd - 1];
    uint32_t mode = XCB_STACK_MODE_ABOVE;
    if (!m_bOnTop) {
        for (int i = foreignAt + 1; i < runEnd; ++i)
            if (i != selfAt && onTop(i)) {
                sibling = children[i];
                mode = XCB_STACK_MODE_BELOW;
                break;
            }
    }
    if (sibling == self)
        return false;
    const uint32_t values[] = {sibling, mode};
    xcb_configure_window(c, self, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
    return false;
}

bool UnmanagedWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Stacked before it is mapped, and again once Qt has mapped it.
    if (watched == m_window && event->type() == QEvent::Show) {
        if (m_owner)
            RootWatch::instance()->follow(m_owner->window());
        stack();
        QTimer::singleShot(0, this, [this] { stack(); });
    }
    return QObject::eventFilter(watched, event);
}
