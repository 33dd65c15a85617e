#include "unmanagedwindow.h"

#include "xpixels.h"
#include "xscreen.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QRegion>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

namespace {

const char kUnmanagedProperty[] = "_unmanagedWindow";
const char kOnTopProperty[] = "_unmanagedWindowOnTop";

} // namespace

// The one watch of the process on the screen's windows, read from the
// layer's picture of the screen (XScreen): a window other than ours mapped,
// unmapped, configured (raised, lowered, moved) or brought up, or the window
// manager's word on one, lets every shown window be stacked again, and every
// window's user hear of it, once the events at hand are read.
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
        XScreen *screen = XScreen::instance();
        if (screen && ownerWindow && ownerWindow->internalWinId())
            screen->follow(xcb_window_t(ownerWindow->internalWinId()));
    }

private:
    explicit RootWatch(QObject *parent)
        : QObject(parent)
    {
        if (XScreen *screen = XScreen::instance())
            screen->setChanged([this] { changed(); }, [this](xcb_window_t id) { return ours(id); });
    }

    bool ours(xcb_window_t id) const
    {
        for (const UnmanagedWindow *w : windows)
            if (w->m_window && w->m_window->internalWinId() == WId(id))
                return true;
        return false;
    }

    void changed()
    {
        if (m_bPending)
            return;
        m_bPending = true;
        QTimer::singleShot(0, this, [this] {
            m_bPending = false;
            // One without an owner is raised as it shows, and only then:
            // raised on every change it could take turns with another
            // program's window that does the same.
            for (UnmanagedWindow *w : QList<UnmanagedWindow *>(windows))
                if (windows.contains(w) && w->m_owner) {
                    follow(w->m_owner->window());
                    w->restack(false);
                }
            for (UnmanagedWindow *w : QList<UnmanagedWindow *>(windows))
                if (windows.contains(w) && w->m_screenChanged)
                    w->m_screenChanged();
        });
    }

    bool m_bPending = false;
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

bool UnmanagedWindow::ownerOnScreen() const
{
    const QWidget *ownerWindow = m_owner ? m_owner->window() : nullptr;
    XScreen *screen = XScreen::instance();
    if (!screen || !ownerWindow || !ownerWindow->internalWinId() || !screen->ready())
        return true;
    // Mapped with all that holds it (not known yet: it is, until heard).
    const QVector<xcb_window_t> holders = screen->holders(xcb_window_t(ownerWindow->internalWinId()));
    for (xcb_window_t w : holders)
        if (!screen->mapped(w))
            return false;
    // The outermost window with a WM_STATE the window manager keeps up
    // (normal or minimised: 1 or 3) is the one it manages; one the owner's
    // window had before it was embedded elsewhere is left behind below it.
    static const xcb_atom_t wmState = XScreen::atom("WM_STATE");
    static const xcb_atom_t netState = XScreen::atom("_NET_WM_STATE");
    static const xcb_atom_t hidden = XScreen::atom("_NET_WM_STATE_HIDDEN");
    static const xcb_atom_t netDesktop = XScreen::atom("_NET_WM_DESKTOP");
    static const xcb_atom_t currentDesktop = XScreen::atom("_NET_CURRENT_DESKTOP");
    xcb_window_t managed = XCB_WINDOW_NONE;
    bool iconic = false;
    for (xcb_window_t w : holders) {
        const QVector<uint32_t> state = screen->property(w, wmState);
        if (!state.isEmpty() && (state.first() == 1 || state.first() == 3)) {
            managed = w;
            iconic = state.first() == 3;
        }
    }
    if (managed == XCB_WINDOW_NONE)
        return true;
    if (iconic || screen->property(managed, netState).contains(hidden))
        return false;
    // On every workspace (0xFFFFFFFF), or on the one shown.
    const QVector<uint32_t> desktop = screen->property(managed, netDesktop);
    const QVector<uint32_t> current = screen->property(xcb_window_t(QX11Info::appRootWindow()), currentDesktop);
    return desktop.isEmpty() || current.isEmpty() || desktop.first() == 0xFFFFFFFFu
        || desktop.first() == current.first();
}

bool UnmanagedWindow::coveredByOthers(const QRegion &area) const
{
    const QWidget *ownerWindow = m_owner ? m_owner->window() : nullptr;
    XScreen *screen = XScreen::instance();
    if (!screen || area.isEmpty() || !ownerWindow || !ownerWindow->internalWinId() || !screen->ready())
        return false;
    const int ownerAt = screen->indexOf(screen->rootChildOf(xcb_window_t(ownerWindow->internalWinId())));
    if (ownerAt < 0)
        return false;
    // Windows like this one are the program's own and go with their owners;
    // this process's windows (their window manager's frames round them) have
    // rules of their own.
    const QVector<XScreen::Child> &children = screen->rootChildren();
    for (int i = ownerAt + 1; i < children.size(); ++i) {
        const XScreen::Child &child = children.at(i);
        // Shown and drawn (a window that only takes input, a screen edge's,
        // draws nothing).
        if (!child.known || !child.mapped || child.inputOnly || isUnmanaged(QWidget::find(WId(child.id))))
            continue;
        // One that takes no input (an empty input shape: the launcher's shade
        // round its main window, which mutter keeps above it) counts for none,
        // as such windows of our own do.
        if (child.noInput)
            continue;
        if (area.intersects(XPixels::fromX(child.rect)) && !screen->ours(child.id))
            return true;
    }
    return false;
}

bool UnmanagedWindow::stack()
{
    return restack(true);
}

bool UnmanagedWindow::restack(bool asked)
{
    if (!m_window || !m_window->isVisible())
        return true;
    const QWidget *ownerWindow = m_owner ? m_owner->window() : nullptr;
    XScreen *screen = XScreen::instance();
    if (!screen || !m_window->internalWinId() || !ownerWindow || !ownerWindow->internalWinId()) {
        m_window->raise();
        return false;
    }
    // Stacked as soon as the screen's picture has it and its owner.
    if (!screen->ready())
        return true;
    const xcb_window_t self = xcb_window_t(m_window->internalWinId());
    const xcb_window_t below = screen->rootChildOf(xcb_window_t(ownerWindow->internalWinId()));
    if (below == XCB_WINDOW_NONE || below == self)
        return true;
    const QVector<XScreen::Child> &children = screen->rootChildren();
    const int count = children.size();
    const int ownerAt = screen->indexOf(below);
    const int selfAt = screen->indexOf(self);
    if (ownerAt < 0 || selfAt < 0)
        return true;
    xcb_connection_t *c = QX11Info::connection();
    if (m_bUnder) {
        if (selfAt + 1 == ownerAt)
            return true;
        // Taken from there by someone else while the owner kept its place
        // (what lies right under the owner is what lay under this window as
        // it was last asked under): the window manager's own rule, as mutter
        // keeps a window above the one it belongs to and moves it back there
        // after every restack of ours. Left where the window manager keeps
        // it, until the window's user asks again or the owner is restacked.
        const xcb_window_t lower = ownerAt > 0 ? children.at(ownerAt - 1).id : xcb_window_t(XCB_WINDOW_NONE);
        if (!asked && m_bAskedUnder && lower == m_underWas)
            return false;
        m_bAskedUnder = true;
        m_underWas = lower;
        const uint32_t values[] = {below, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, self, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(c);
        screen->restacked(self, below, XCB_STACK_MODE_BELOW);
        m_bRestacked = true;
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
    static const xcb_atom_t checkAtom = XScreen::atom("_NET_SUPPORTING_WM_CHECK");
    const QVector<uint32_t> checks = screen->property(xcb_window_t(QX11Info::appRootWindow()), checkAtom);
    const xcb_window_t check = checks.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : xcb_window_t(checks.first());
    QVector<bool> ours(count, false);
    int runEnd = ownerAt + 1;
    for (int i = ownerAt + 1; i < count; ++i) {
        const XScreen::Child &child = children.at(i);
        ours[i] = isUnmanaged(QWidget::find(WId(child.id)));
        const bool drawsNothing = !ours[i] && child.known && child.overrideRedirect
            && ((child.mapped && child.inputOnly) || (!child.mapped && child.id == check));
        if (!ours[i] && !drawsNothing)
            break;
        runEnd = i + 1;
    }
    // It lies in the run with only windows like it above it there; one kept
    // on top has only such windows above it, another none such below it.
    const auto onTop = [&children, &ours](int i) {
        return ours[i] && QWidget::find(WId(children[i].id))->property(kOnTopProperty).toBool();
    };
    bool there = selfAt > ownerAt && selfAt < runEnd;
    for (int i = selfAt + 1; there && i < runEnd; ++i)
        there = ours[i] && (!m_bOnTop || onTop(i));
    for (int i = ownerAt + 1; there && !m_bOnTop && i < selfAt; ++i)
        there = !onTop(i);
    if (there && m_bRestacked)
        return true;
    if (there) {
        // Restacked where it lies, once: Qt hears of the window's first
        // restack with a round trip of its own, paid now rather than in the
        // middle of some program's burst of restacks (its later ones cost
        // nothing: XScreen keeps them from Qt).
        m_bRestacked = true;
        const uint32_t values[] = {children.at(selfAt - 1).id, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, self, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(c);
        return true;
    }
    // Above the run; one not kept on top goes under the lowest that is, if
    // that one lies above the window manager's windows (else it goes up
    // above this one as it is stacked).
    int foreignAt = ownerAt;
    for (int i = ownerAt + 1; i < runEnd; ++i)
        if (!ours[i])
            foreignAt = i;
    xcb_window_t sibling = children[runEnd - 1].id;
    uint32_t mode = XCB_STACK_MODE_ABOVE;
    if (!m_bOnTop) {
        for (int i = foreignAt + 1; i < runEnd; ++i)
            if (i != selfAt && onTop(i)) {
                sibling = children[i].id;
                mode = XCB_STACK_MODE_BELOW;
                break;
            }
    }
    if (sibling == self)
        return false;
    const uint32_t values[] = {sibling, mode};
    xcb_configure_window(c, self, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
    screen->restacked(self, sibling, mode);
    m_bRestacked = true;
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
