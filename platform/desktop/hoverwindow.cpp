#include "hoverwindow.h"

#include "unmanagedwindow.h"
#include "xpixels.h"
#include "xscreen.h"
#include "xwindowstate.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QRegion>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

const char kHoverProperty[] = "_hoverWindow";

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The window and the windows that contain it on the X server: a host
// embedded in another program's window lies inside that window. As the
// screen's picture has them; asked of the server only while it does not
// know them yet.
QVector<quint64> xAncestors(quint64 window)
{
    QVector<quint64> out;
    if (!onX11() || !window)
        return out;
    if (XScreen *screen = XScreen::instance()) {
        for (xcb_window_t w : screen->holders(xcb_window_t(window)))
            out << w;
        if (!out.isEmpty())
            return out;
    }
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    xcb_window_t at = xcb_window_t(window);
    while (at && at != root && out.size() < 32) {
        out << at;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        at = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
        free(tree);
    }
    return out;
}

// A window that takes neither the pointer nor the keyboard (a notice shown
// over the screen for a while): it takes nothing from a window under it.
bool takesNoInput(const QWidget *window)
{
    return window->windowFlags().testFlag(Qt::WindowTransparentForInput);
}

// A window made for another one (a drop-down's list, a menu): it goes with
// that one.
bool ownedBy(const QWidget *window, const QWidget *owner)
{
    for (const QWidget *w = window; w; w = w->parentWidget())
        if (w == owner)
            return true;
    return false;
}

} // namespace

// The one filter of the application: a window of ours that shows, moves or
// grows over a shown hover window puts it away; one that hides again lets a
// window shown wherever the pointer is come back.
class HoverWindow::Watch : public QObject
{
public:
    static Watch *instance()
    {
        static Watch *watch = nullptr;
        if (!watch) {
            watch = new Watch(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watch);
        }
        return watch;
    }

    QList<HoverWindow *> hovers;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool gone = type == QEvent::Hide;
        if ((!gone && type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize)
            || !watched->isWidgetType())
            return false;
        const auto *widget = static_cast<const QWidget *>(watched);
        if (!widget->isWindow() || HoverWindow::isHoverWindow(widget))
            return false;
        if (gone) {
            // Looked at once the window is gone (during its hide event it
            // still counts as shown).
            if (!m_bRetryPending) {
                m_bRetryPending = true;
                QTimer::singleShot(0, this, [this] {
                    m_bRetryPending = false;
                    const QList<HoverWindow *> all = hovers;
                    for (HoverWindow *hover : all)
                        if (hovers.contains(hover) && hover->m_window && hover->m_bHeldBack
                            && !hover->m_window->isVisible() && hover->allowed(false))
                            hover->show(hover->m_bHeldBackAtPointer);
                });
            }
            return false;
        }
        const QList<HoverWindow *> all = hovers;
        for (HoverWindow *hover : all) {
            if (hover->m_window && hover->m_window->isVisible() && hover->covered()) {
                // A leave not yet looked at counts (the window may come
                // before the look).
                hover->settleLeave();
                hover->putAway(!hover->m_bShownAtPointer, false);
            }
        }
        return false;
    }

private:
    using QObject::QObject;
    bool m_bRetryPending = false;
};

HoverWindow::HoverWindow(QWidget *window, QWidget *anchor)
    : QObject(window)
    , m_window(window)
    , m_anchor(anchor)
{
    window->setProperty(kHoverProperty, true);
    m_pUnmanaged = new UnmanagedWindow(window, anchor);
    m_pUnmanaged->setScreenChanged([this] { screenChanged(); });
    m_pRetryAtPointer = new QTimer(this);
    m_pRetryAtPointer->setSingleShot(true);
    m_pRetryAtPointer->setInterval(kRetryAtPointerMs);
    connect(m_pRetryAtPointer, &QTimer::timeout, this, [this] {
        if (m_nRetriesAtPointer <= 0 || !m_window || m_window->isVisible() || !m_anchor || !m_anchor->underMouse())
            return;
        m_bRetryingAtPointer = true;
        const bool shown = show(true);
        m_bRetryingAtPointer = false;
        if (!shown && --m_nRetriesAtPointer > 0)
            m_pRetryAtPointer->start();
    });
    // What it is to a compositing manager: a utility window (a tool bar's
    // type is a managed window's).
    window->setAttribute(Qt::WA_X11NetWmWindowTypeToolBar, false);
    window->setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    window->installEventFilter(this);
    if (anchor)
        anchor->installEventFilter(this);
    Watch::instance()->hovers << this;
}

HoverWindow::~HoverWindow()
{
    Watch::instance()->hovers.removeAll(this);
}

bool HoverWindow::isHoverWindow(const QWidget *window)
{
    return window && window->property(kHoverProperty).toBool();
}

bool HoverWindow::show(bool atPointer)
{
    if (!m_window)
        return false;
    if (!allowed(atPointer)) {
        // Only a window over it (ours or another process's), or its
        // anchor's window off the screen while the anchor stays shown
        // (another workspace), holds it back: it comes back when that is
        // undone (one asked for at the pointer only while the pointer is
        // still there; a window beside the pointer sends no entry when it
        // goes).
        const bool heldBack = m_anchor && m_anchor->isVisible() && (!atPointer || underPointer())
            && (!anchorOnScreen() || covered() || coveredByOthers());
        putAway(heldBack, atPointer);
        // Qt has the pointer on the anchor and the X server not yet: the
        // windows are still on their way to new places (the screen filled
        // or left), and the entry that asked came with Qt's new layout. It
        // is asked again while the pointer rests there, until the server
        // agrees or for a while at most.
        if (atPointer && !heldBack && !m_bRetryingAtPointer && m_anchor && m_anchor->underMouse() && !covered()) {
            m_nRetriesAtPointer = kRetriesAtPointer;
            m_pRetryAtPointer->start();
        }
        return false;
    }
    m_nRetriesAtPointer = 0;
    m_pRetryAtPointer->stop();
    m_bHeldBack = false;
    m_bShownAtPointer = atPointer;
    m_window->show();
    m_pUnmanaged->stack();
    return true;
}

void HoverWindow::putAway(bool heldBack, bool atPointer)
{
    m_bHiding = true;
    m_window->hide();
    m_bHiding = false;
    m_bHeldBack = heldBack;
    m_bHeldBackAtPointer = atPointer;
}

bool HoverWindow::allowed(bool atPointer) const
{
    return m_window && anchorOnScreen() && (!atPointer || underPointer()) && !covered() && !coveredByOthers();
}

void HoverWindow::screenChanged()
{
    if (!m_window || !m_anchor)
        return;
    if (m_window->isVisible()) {
        // Another process's window over it, its owner's window gone from
        // the screen: it goes at once, and comes back with the screen as it
        // was (one shown at the pointer only while the pointer is there).
        if (anchorOnScreen() && !coveredByOthers())
            return;
        settleLeave();
        putAway(m_anchor->isVisible(), m_bShownAtPointer);
    } else if (m_bHeldBack && allowed(false)) {
        show(m_bHeldBackAtPointer);
    }
}

bool HoverWindow::anchorOnScreen() const
{
    if (!m_anchor || !m_anchor->isVisible())
        return false;
    const QWidget *top = m_anchor->window();
    if (top->isMinimized())
        return false;
    if (!onX11() || !top->internalWinId())
        return true;
    // A host whose tab the launcher hid still thinks itself shown: its
    // window, or one that holds it, is unmapped. A window manager that took
    // the window that holds it off the screen may keep that mapped.
    return m_pUnmanaged->ownerOnScreen();
}

bool HoverWindow::underPointer() const
{
    if (!m_window || !m_anchor)
        return false;
    const QPoint pointer = QCursor::pos();
    // On the window's own controls with no window of ours over them: the
    // pointer is on it, whatever the X server answers in the moment a change
    // of its shape (a control that changed with a click) reaches the window
    // manager's frame, which the server then counts as a leave.
    if (m_window->isVisible() && onOwnShape(pointer))
        return true;
    const QWidget *top = m_anchor->window();
    const auto onAnchor = [this](const QWidget *at) {
        return at && (at == m_anchor || m_anchor->isAncestorOf(at));
    };
    if (!onX11() || !top->internalWinId()) {
        const QWidget *at = QApplication::widgetAt(pointer);
        return onAnchor(at) || (at && at->window() == m_window);
    }
    // Down the X server's windows under the pointer, topmost first at each
    // level, to the anchor's window (or this window, on which the pointer
    // rests). Qt's own look-up stops at the first window of this process,
    // which may hold the anchor's window rather than be it.
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t topId = xcb_window_t(top->internalWinId());
    const xcb_window_t ownId = m_window->isVisible() ? xcb_window_t(m_window->internalWinId()) : xcb_window_t(XCB_WINDOW_NONE);
    // The walk is in the X server's pixels, from the pointer's place as the
    // server has it; the place found in the anchor's window goes back to
    // Qt's pixels for childAt.
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    xcb_query_pointer_reply_t *at = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const QPoint xPointer = at ? QPoint(at->root_x, at->root_y) : XPixels::toX(pointer);
    free(at);
    int x = xPointer.x();
    int y = xPointer.y();
    xcb_window_t to = root;
    xcb_window_t from = root;
    for (int depth = 0; depth < 32; ++depth) {
        xcb_translate_coordinates_reply_t *moved
            = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, from, to, int16_t(x), int16_t(y)), nullptr);
        if (!moved)
            return false;
        x = moved->dst_x;
        y = moved->dst_y;
        const xcb_window_t next = moved->child;
        free(moved);
        if (to == topId)
            return onAnchor(top->childAt(XPixels::fromX(QPoint(x, y), top)));
        if (ownId && to == ownId)
            return true;
        if (next == XCB_WINDOW_NONE)
            return false;
        from = to;
        to = next;
    }
    return false;
}

bool HoverWindow::onOwnShape(const QPoint &pointer) const
{
    if (!area().contains(pointer))
        return false;
    const QWidget *top = m_anchor->window();
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other == m_window || other == top || !other->isVisible() || other->isMinimized()
            || other->windowType() == Qt::ToolTip || other->windowType() == Qt::Desktop || isHoverWindow(other)
            || takesNoInput(other) || ownedBy(other, m_window) || !other->frameGeometry().contains(pointer))
            continue;
        // A window that holds the anchor's lies under it.
        if (other->internalWinId() && xAncestors(top->internalWinId()).contains(quint64(other->internalWinId())))
            continue;
        return false;
    }
    return true;
}

QRegion HoverWindow::area() const
{
    const QRegion shape = m_window->mask().isEmpty() ? QRegion(m_window->rect()) : m_window->mask();
    return shape.translated(m_window->geometry().topLeft());
}

bool HoverWindow::coveredByOthers() const
{
    return m_window && m_pUnmanaged->coveredByOthers(area());
}

bool HoverWindow::covered() const
{
    if (!m_window || !m_anchor)
        return false;
    const QWidget *top = m_anchor->window();
    const QRegion area = this->area();
    QVector<quint64> holders;
    bool holdersKnown = false;
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other == m_window || other == top || !other->isVisible() || other->isMinimized()
            || other->windowType() == Qt::ToolTip || other->windowType() == Qt::Desktop || isHoverWindow(other)
            || takesNoInput(other) || ownedBy(other, m_window) || !area.intersects(other->frameGeometry()))
            continue;
        // A window that holds the anchor's (the launcher's, where it shares
        // this process) lies under it.
        if (!holdersKnown) {
            holders = xAncestors(top->internalWinId());
            holdersKnown = true;
        }
        if (other->internalWinId() && holders.contains(quint64(other->internalWinId())))
            continue;
        return true;
    }
    return false;
}

void HoverWindow::settleLeave()
{
    if (!m_bLeaveCheckPending)
        return;
    m_bLeaveCheckPending = false;
    if (m_window && m_window->isVisible() && m_bShownAtPointer && !underPointer())
        m_bShownAtPointer = false;
}

bool HoverWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == m_window)
        // Neither the task bar nor the pager lists it: written before each
        // mapping (a window manager drops the state of a withdrawn window).
        XWindowState::add(m_window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    // The pointer gone from the anchor and the window: one its owner keeps on
    // the screen (a reduced face) is from now on shown wherever the pointer
    // is, and comes back after a window of ours that covered it goes.
    if (event->type() == QEvent::Leave && (watched == m_anchor || watched == m_window) && m_bShownAtPointer
        && !m_bLeaveCheckPending) {
        m_bLeaveCheckPending = true;
        QTimer::singleShot(0, this, &HoverWindow::settleLeave);
    }
    if (event->type() == QEvent::Leave && watched == m_anchor)
        m_nRetriesAtPointer = 0;
    if (event->type() == QEvent::Hide && m_window) {
        // Its page left, its host hidden: the anchor hides with them.
        if (watched == m_anchor) {
            m_window->hide();
            m_bHeldBack = false;
        }
        // Hidden by its owner: it stays so until the owner shows it again.
        if (!m_bHiding) {
            m_bHeldBack = false;
            m_nRetriesAtPointer = 0;
        }
    }
    return QObject::eventFilter(watched, event);
}
