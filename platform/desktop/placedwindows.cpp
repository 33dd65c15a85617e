#include "placedwindows.h"

#include "unmanagedwindow.h"
#include "xpixels.h"
#include "xwindowstate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The place the program gave the window (QPoint, Qt's pixels), how often it
// was asked back there since, and whether it is still to be looked at.
const char kPlacedAsked[] = "_placedAsked";
const char kPlacedSize[] = "_placedSize";
const char kPlacedTries[] = "_placedTries";
const char kPlacedPending[] = "_placedPending";
const char kPlacedSeen[] = "_placedSeen"; // when first seen at its place (now())
// Where its frame and its inside lay when it was hidden (QPoint, Qt's pixels).
const char kHiddenPos[] = "_placedHiddenPos";
const char kHiddenInside[] = "_placedHiddenInside";

PlacedWindows *g_placed = nullptr;
// The window being asked back (or moved by the user): its own move is not a
// new place. Only that one: a window that follows it (moved by the program
// from its move event) gets a new place of the program's.
const QWidget *g_asking = nullptr;

bool managedKind(const QWidget *window)
{
    if (!window->isWindow() || UnmanagedWindow::isUnmanaged(window)
        || window->windowFlags().testFlag(Qt::BypassWindowManagerHint)
        || !window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return false;
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

// Placed by the program: moved, or a dialog that Qt placed over its parent.
bool placedByProgram(const QWidget *window)
{
    // A dialog centres itself over its parent as it shows and then forgets
    // it was moved; any other window of the dialog kind that nobody moved is
    // the window manager's to place (it lies at 0,0 in Qt's eyes).
    return window->testAttribute(Qt::WA_Moved)
        || (window->parentWidget() && window->inherits("QDialog")
            && (window->windowType() == Qt::Dialog || window->windowType() == Qt::Sheet));
}

// The window manager lists the window among those it manages.
bool managedNow(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, xcb_window_t(QX11Info::appRootWindow()), XWindowState::atom("_NET_CLIENT_LIST"),
                         XCB_ATOM_WINDOW, 0, 8192),
        nullptr);
    bool out = false;
    if (reply) {
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4 && !out; ++i)
            out = ids[i] == window;
    }
    free(reply);
    return out;
}

// The program's place for the window: a window that draws its own frame is
// put by its top-left (where the program moved it; Qt's pos()), which is
// where its inside is to lie.
void remember(QWidget *window, const QPoint &at)
{
    window->setProperty(kPlacedAsked, at);
    window->setProperty(kPlacedSize, window->size());
    window->setProperty(kPlacedTries, 0);
    window->setProperty(kPlacedSeen, 0);
    window->setProperty(kPlacedPending, true);
}

// Milliseconds on a steady clock, never 0 (0 is "not seen").
qint64 now()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed() + 1;
}

} // namespace

void PlacedWindows::install()
{
    if (g_placed || !QCoreApplication::instance())
        return;
    g_placed = new PlacedWindows(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(g_placed);
}

PlacedWindows::PlacedWindows(QObject *parent)
    : QObject(parent)
{
}

void PlacedWindows::setGeometryByUser(QWidget *window, const QRect &geometry)
{
    window->setProperty(kPlacedPending, false);
    const QWidget *asking = g_asking;
    g_asking = window; // not a new place of the program's
    window->setGeometry(geometry);
    g_asking = asking;
}

void PlacedWindows::move(QWidget *window, const QPoint &at)
{
    // No frame counted (none drawn, or a window not yet shown, which Qt
    // places by its inside): QWidget::move puts its inside there.
    if (!window->isWindow() || !window->isVisible() || window->pos() == window->geometry().topLeft()) {
        window->move(at);
        return;
    }
    // Its inside is asked there (Qt asks with the static gravity for that),
    // unless it lies there already, and that is the program's new place.
    if (window->geometry().topLeft() != at) {
        const QWidget *asking = g_asking;
        g_asking = window;
        window->setGeometry(QRect(at, window->size()));
        g_asking = asking;
    }
    if (g_placed && QX11Info::isPlatformX11() && managedKind(window)) {
        remember(window, at);
        g_placed->checkLater(window);
    }
}

void PlacedWindows::setGeometry(QWidget *window, const QRect &geometry)
{
    if (!window->isWindow() || !window->isVisible()) {
        window->move(geometry.topLeft());
        window->resize(geometry.size());
        return;
    }
    const QWidget *asking = g_asking;
    g_asking = window;
    window->setGeometry(geometry);
    g_asking = asking;
    if (g_placed && QX11Info::isPlatformX11() && managedKind(window)) {
        remember(window, geometry.topLeft());
        g_placed->checkLater(window);
    }
}

bool PlacedWindows::placed(const QWidget *window)
{
    return window && window->property(kPlacedAsked).isValid();
}

bool PlacedWindows::looking(const QWidget *window)
{
    return window && window->property(kPlacedPending).toBool();
}

bool PlacedWindows::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Expose && watched->isWindowType()) {
        // On the screen: where it landed can be read.
        QWidget *widget = QWidget::find(static_cast<QWindow *>(watched)->winId());
        if (widget && widget->property(kPlacedPending).toBool())
            checkLater(widget);
        return false;
    }
    if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize
         && type != QEvent::WindowStateChange)
        || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || !QX11Info::isPlatformX11())
        return false;
    // Full screen, maximised or minimised: the window manager's to place;
    // a place the program gives it later starts anew.
    if (type == QEvent::Hide || type == QEvent::WindowStateChange) {
        window->setProperty(kPlacedPending, false);
        if (type == QEvent::Hide && !event->spontaneous() && managedKind(window)) {
            window->setProperty(kHiddenPos, window->pos());
            window->setProperty(kHiddenInside, window->geometry().topLeft());
        }
        return false;
    }
    if (type == QEvent::Show) {
        if (event->spontaneous() || !managedKind(window) || !placedByProgram(window))
            return false;
        // Shown again with no new place: its inside goes back where it lay.
        // Qt still counts the frame a window manager kept round it into its
        // pos(), a frame's height higher.
        const QVariant hiddenPos = window->property(kHiddenPos);
        const bool unmoved = hiddenPos.isValid() && hiddenPos.toPoint() == window->pos();
        remember(window, unmoved ? window->property(kHiddenInside).toPoint() : window->pos());
        return false;
    }
    if (!window->isVisible())
        return false;
    if (event->spontaneous()) {
        // The window manager moved or sized it.
        if (window->property(kPlacedPending).toBool())
            checkLater(window);
    } else if (g_asking != window && type == QEvent::Move && managedKind(window)) {
        // A new place from the program.
        remember(window, window->pos());
        checkLater(window);
    } else if (g_asking != window && type == QEvent::Resize && placed(window)) {
        // A new size from the program: asked for with the place.
        window->setProperty(kPlacedSize, window->size());
    }
    return false;
}

void PlacedWindows::checkLater(QWidget *window, int ms)
{
    QTimer::singleShot(ms, this, [this, guard = QPointer<QWidget>(window)] {
        if (guard)
            check(guard);
    });
}

void PlacedWindows::check(QWidget *window)
{
    if (!window->isVisible() || !window->property(kPlacedPending).toBool() || !window->internalWinId())
        return;
    if (window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
        window->setProperty(kPlacedPending, false);
        return;
    }
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    // Not yet on the screen: the window manager places a window before it
    // maps it, and is heard of again then.
    if (!XWindowState::viewable(c, id))
        return;
    // No window manager has it (none runs, or the window lies inside
    // another): it is where the X server put it.
    if (!managedNow(c, id)) {
        window->setProperty(kPlacedPending, false);
        return;
    }
    const QPoint asked = window->property(kPlacedAsked).toPoint();
    xcb_translate_coordinates_reply_t *onRoot = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, xcb_window_t(QX11Info::appRootWindow()), 0, 0), nullptr);
    if (!onRoot)
        return;
    const QPoint at(onRoot->dst_x, onRoot->dst_y);
    free(onRoot);
    const QPoint wanted = XPixels::toX(asked);
    // At a scale that is not whole Qt may round an edge a pixel the other way.
    if (qAbs(at.x() - wanted.x()) <= 1 && qAbs(at.y() - wanted.y()) <= 1) {
        // A window manager may list and show a new window before it has
        // placed it its own way (awesome): the window has landed once it is
        // seen there still a while later.
        const qint64 seen = window->property(kPlacedSeen).toLongLong();
        if (seen == 0) {
            window->setProperty(kPlacedSeen, now());
            checkLater(window, kLookAgainMs);
        } else if (now() - seen >= kLookAgainMs) {
            window->setProperty(kPlacedPending, false);
        }
        return;
    }
    window->setProperty(kPlacedSeen, 0);
    const int tries = window->property(kPlacedTries).toInt();
    if (tries >= kTries) {
        window->setProperty(kPlacedPending, false);
        return;
    }
    window->setProperty(kPlacedTries, tries + 1);
    // Its inside at the place (Qt asks with the static gravity for that),
    // whatever frame the window manager keeps round it; of the size the
    // program gave it.
    const QWidget *asking = g_asking;
    g_asking = window;
    window->setGeometry(QRect(asked, window->property(kPlacedSize).toSize()));
    g_asking = asking;
    // A window manager that answers an ask moves the window and says so; one
    // that leaves it unanswered says nothing: the window is looked at again
    // once the manager had time, longer after each ask.
    checkLater(window, kLookAgainMs << tries);
}
