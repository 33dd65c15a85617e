#include "opaquewindows.h"
#include "xwindowstate.h"

#include <QApplication>
#include <QBitmap>
#include <QColor>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVector>
#include <QVariant>
#include <QWidget>
#include <QX11Info>

namespace {

int g_override = -1;
const char kCutProperty[] = "_opaqueWindowsCut";
const char kPendingProperty[] = "_opaqueWindowsPending";
const char kFittingProperty[] = "_opaqueWindowsFitting";
const char kSetProperty[] = "_opaqueWindowsSet";
const char kOwnProperty[] = "_opaqueWindowsOwn";
const char kBehindProperty[] = "_opaqueWindowsBehind";
const char kBehindRectProperty[] = "_opaqueWindowsBehindRect";
const char kMappedProperty[] = "_opaqueWindowsMapped";
const char kRingProperty[] = "_opaqueWindowsRing";
const char kFrameWaitProperty[] = "_opaqueWindowsFrameWait";
// How long a copy of the screen waits at most for the window manager to take
// away the frame of a window of ours that has just been hidden.
const int kFrameGoneWaitMs = 1000;

bool isTranslucentWindow(const QWidget *w)
{
    return w && w->isWindow() && w->testAttribute(Qt::WA_TranslucentBackground);
}

// The pixels for which keep(x, y) holds, as a region; any tells whether there is one.
template <class Keep>
QRegion regionWhere(const QSize &size, Keep keep, bool *any)
{
    QImage bits(size, QImage::Format_Mono);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bits.fill(0);
    *any = false;
    for (int y = 0; y < size.height(); ++y) {
        uchar *out = bits.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            if (keep(x, y)) {
                out[x >> 3] |= uchar(0x80 >> (x & 7));
                *any = true;
            }
        }
    }
    return *any ? QRegion(QBitmap::fromImage(bits)) : QRegion();
}

// Pixels of the picture whose alpha reaches the threshold, as a region.
QRegion regionFrom(const QImage &picture, int threshold, bool *any)
{
    return regionWhere(
        picture.size(),
        [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb *>(picture.constScanLine(y))[x]) >= threshold; },
        any);
}

// The solid pixels of a card less its smoothed rim: the pixels not fully
// opaque within kRimDepth pixels of what is not drawn solid (a rounded
// corner's arc). Shown, they would be the card's colour darkened by the blend
// that no compositor makes: a grey arc at each corner.
constexpr int kRimDepth = 3;

QRegion cardRegion(const QImage &picture)
{
    const int w = picture.width();
    const int h = picture.height();
    enum : uchar { Hidden, Opaque, Smoothed };
    QVector<uchar> state(w * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = qAlpha(row[x]);
            state[y * w + x] = a < OpaqueWindows::kSolidAlpha ? Hidden : (a == 255 ? Opaque : Smoothed);
        }
    }
    const auto hidden = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h || state[y * w + x] == Hidden; };
    for (int pass = 0; pass < kRimDepth; ++pass) {
        QVector<int> peeled;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (state[y * w + x] == Smoothed
                    && (hidden(x - 1, y) || hidden(x + 1, y) || hidden(x, y - 1) || hidden(x, y + 1)))
                    peeled << y * w + x;
        if (peeled.isEmpty())
            break;
        for (int i : qAsConst(peeled))
            state[i] = Hidden;
    }
    bool any = false;
    return regionWhere(picture.size(), [&](int x, int y) { return state[y * w + x] != Hidden; }, &any);
}

// A shape the window gave itself (the parts of a bar over video that take
// the mouse): kept, and what is shown lies within it.
QRegion ownShape(QWidget *window)
{
    const QRegion current = window->mask();
    const bool cut = window->property(kCutProperty).toBool();
    if (!current.isEmpty() && (!cut || current != window->property(kSetProperty).value<QRegion>()))
        window->setProperty(kOwnProperty, QVariant::fromValue(current));
    return window->property(kOwnProperty).value<QRegion>();
}

void setShape(QWidget *window, const QRegion &shape)
{
    if (!window->property(kCutProperty).toBool() || window->mask() != shape) {
        window->setMask(shape);
        window->setProperty(kCutProperty, true);
        window->setProperty(kSetProperty, QVariant::fromValue(shape));
    }
}

void uncut(QWidget *window)
{
    const QRegion own = ownShape(window);
    if (window->property(kCutProperty).toBool()) {
        if (own.isEmpty())
            window->clearMask();
        else
            window->setMask(own);
        window->setProperty(kCutProperty, false);
    }
}

// Our own windows under the rectangle drawn anew first: a window of ours
// that has just gone from there (the question before this one) leaves its
// picture on the screen until the windows it uncovered have handled their
// exposure, and the copy would keep it.
void repaintUnder(QWidget *window, const QRect &rect)
{
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !other->isMinimized() && other->frameGeometry().intersects(rect))
            other->repaint();
}

// A window of ours hidden just before (the question before this one) stays
// on the screen inside the window manager's frame until the manager has read
// its unmap and taken the frame away; a loaded machine makes that late, and
// a copy taken meanwhile would keep the old window's picture. The frames of
// such windows that still lie over the rectangle.
QVector<xcb_window_t> framesLeftOver(QWidget *window, const QRect &rect)
{
    QVector<xcb_window_t> frames;
    if (!QX11Info::isPlatformX11())
        return frames;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other == window || other->isVisible() || !other->internalWinId() || !other->frameGeometry().intersects(rect))
            continue;
        const xcb_window_t own = xcb_window_t(other->internalWinId());
        const xcb_window_t top = XWindowState::rootChild(c, own, root);
        if (top != XCB_WINDOW_NONE && top != own && XWindowState::viewable(c, top))
            frames << top;
    }
    return frames;
}

bool anyShown(const QVector<xcb_window_t> &frames)
{
    xcb_connection_t *c = QX11Info::connection();
    for (const xcb_window_t frame : frames)
        if (XWindowState::viewable(c, frame))
            return true;
    return false;
}

QPixmap grabScreen(QWidget *window, const QRect &rect)
{
    QScreen *screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = window->screen();
    return screen ? screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()) : QPixmap();
}

// The wait of a veiled window for such frames to go: a timer of the window's
// own, so that the program goes on meanwhile.
const char kFrameWaitName[] = "_opaqueWindowsFrameWait";
const int kFrameGonePollMs = 5;

void stopFrameWait(QWidget *window)
{
    if (QTimer *wait = window->findChild<QTimer *>(QLatin1String(kFrameWaitName), Qt::FindDirectChildrenOnly)) {
        wait->stop();
        wait->setObjectName(QString());
        wait->deleteLater();
    }
    window->setProperty(kFrameWaitProperty, false);
}

// The veiled window shows nothing (an empty shape: it neither hides the
// screen under it nor takes its clicks) until the frames have gone or the
// wait is over; a manager that does not answer leaves the copy as it comes.
// Then the copy is taken, from the screen as it is under the window, and the
// window shows over it.
void waitForFramesGone(QWidget *window, const QVector<xcb_window_t> &frames)
{
    stopFrameWait(window);
    window->setProperty(kFrameWaitProperty, true);
    setShape(window, QRegion(-1, -1, 1, 1));
    auto *wait = new QTimer(window);
    wait->setObjectName(QLatin1String(kFrameWaitName));
    wait->setInterval(kFrameGonePollMs);
    const QDeadlineTimer deadline(kFrameGoneWaitMs);
    QObject::connect(wait, &QTimer::timeout, window, [window, frames, deadline] {
        if (anyShown(frames) && !deadline.hasExpired())
            return;
        const QRect rect = window->geometry();
        repaintUnder(window, rect);
        const QPixmap copy = grabScreen(window, rect);
        stopFrameWait(window);
        if (!copy.isNull()) {
            window->setProperty(kBehindProperty, QVariant::fromValue(copy));
            window->setProperty(kBehindRectProperty, rect);
        }
        uncut(window);
        window->update();
    });
    wait->start();
}

void dropBehind(QWidget *window);

// The copy of the screen under a veiled window. Taken whole while the window
// is not mapped; once it is, the screen under it shows the window itself, so
// only what the window newly covers is taken from the screen and the rest
// from the former copy.
void copyBehind(QWidget *window)
{
    const QRect rect = window->geometry();
    auto *source = qobject_cast<QWidget *>(window->property(OpaqueWindows::kVeilSourceProperty).value<QObject *>());
    const QRect onSource = source ? QRect(rect.topLeft() - source->mapToGlobal(QPoint()), rect.size()) : QRect();
    if (source && source != window && source->isVisible() && source->rect().contains(onSource)) {
        // The page of ours under the veil, drawn anew in the window's place
        // on the page (both as this program has them), at the page's pixel
        // ratio.
        const QPixmap page = source->grab(onSource);
        if (page.isNull())
            return;
        window->setProperty(kBehindProperty, QVariant::fromValue(page));
        window->setProperty(kBehindRectProperty, rect);
        window->update();
        return;
    }
    const QRect old = window->property(kBehindRectProperty).toRect();
    const QPixmap former = window->property(kBehindProperty).value<QPixmap>();
    const bool mapped = window->property(kMappedProperty).toBool();
    if (mapped && !former.isNull() && old == rect)
        return;
    if (!mapped) {
        const QVector<xcb_window_t> frames = framesLeftOver(window, rect);
        if (!frames.isEmpty()) {
            dropBehind(window);
            waitForFramesGone(window, frames);
            return;
        }
        repaintUnder(window, rect);
    }
    QPixmap copy = grabScreen(window, rect);
    if (copy.isNull())
        return;
    if (mapped && !former.isNull()) {
        QPainter painter(&copy);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(old.topLeft() - rect.topLeft(), former);
    }
    window->setProperty(kBehindProperty, QVariant::fromValue(copy));
    window->setProperty(kBehindRectProperty, rect);
    window->update();
}

void dropBehind(QWidget *window)
{
    if (window->property(kBehindProperty).isValid()) {
        window->setProperty(kBehindProperty, QVariant());
        window->setProperty(kBehindRectProperty, QVariant());
        window->update();
    }
}

// The pixels next to a region (its 8 neighbours) that are not in it.
QRegion ringAround(const QRegion &inside)
{
    QRegion grown = inside;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            grown |= inside.translated(dx, dy);
    return grown - inside;
}

// The edge of a card is drawn by a child of the window that lies over all
// the others and takes no input, so that it comes after whatever the window
// and its children paint (a background drawn in a paint event, a shadow).
const char kEdgeOverlayName[] = "_opaqueWindowsEdge";

QWidget *edgeOverlay(QWidget *window)
{
    return window->findChild<QWidget *>(QLatin1String(kEdgeOverlayName), Qt::FindDirectChildrenOnly);
}

void showEdge(QWidget *window)
{
    QWidget *overlay = edgeOverlay(window);
    if (!overlay) {
        overlay = new QWidget(window);
        overlay->setObjectName(QLatin1String(kEdgeOverlayName));
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->setAttribute(Qt::WA_NoSystemBackground);
        overlay->setFocusPolicy(Qt::NoFocus);
    }
    if (overlay->geometry() != window->rect())
        overlay->setGeometry(window->rect());
    overlay->raise();
    overlay->show();
    overlay->update();
}

void paintEdge(QWidget *overlay)
{
    QWidget *window = overlay->parentWidget();
    const QRegion ring = window->property(kRingProperty).value<QRegion>();
    if (ring.isEmpty() || window->property(kFittingProperty).toBool())
        return;
    QPainter painter(overlay);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRegion(ring);
    painter.fillRect(ring.boundingRect(), window->property(OpaqueWindows::kEdgeProperty).value<QColor>());
}

void dropEdge(QWidget *window)
{
    if (window->property(kRingProperty).isValid()) {
        window->setProperty(kRingProperty, QVariant());
        if (QWidget *overlay = edgeOverlay(window))
            overlay->hide();
        window->update();
    }
}

// Under what the window paints itself (a veil laid down as its background
// included), the copy of what is behind it.
void paintBehind(QWidget *window)
{
    const QPixmap copy = window->property(kBehindProperty).value<QPixmap>();
    if (copy.isNull() || window->property(kFittingProperty).toBool())
        return;
    QPainter painter(window);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.drawPixmap(window->property(kBehindRectProperty).toRect().topLeft() - window->geometry().topLeft(), copy);
}

} // namespace

OpaqueWindows::OpaqueWindows(QObject *parent)
    : QObject(parent)
{
}

void OpaqueWindows::install()
{
    static OpaqueWindows *filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new OpaqueWindows(qApp);
    qApp->installEventFilter(filter);
}

void OpaqueWindows::setVeil(QWidget *window)
{
    window->setProperty(kVeilProperty, true);
}

void OpaqueWindows::setVeilSource(QWidget *window, QObject *source)
{
    window->setProperty(kVeilSourceProperty, QVariant::fromValue<QObject *>(source));
}

void OpaqueWindows::setEdge(QWidget *window, const QColor &colour)
{
    window->setProperty(kEdgeProperty, colour);
}

bool OpaqueWindows::composited()
{
    if (g_override >= 0)
        return g_override == 1;
    if (!QX11Info::isPlatformX11())
        return true;
    return QX11Info::isCompositingManagerRunning();
}

void OpaqueWindows::setCompositedOverride(int value)
{
    g_override = value;
}

QRegion OpaqueWindows::shownRegion(const QImage &picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    bool any = false;
    const QRegion solid = regionFrom(argb, kSolidAlpha, &any);
    // Solid pixels that fill at most half the rectangle round them are the
    // text of a bubble, not a card: the bubble under them is content too.
    qint64 area = 0;
    for (const QRect &r : solid)
        area += qint64(r.width()) * r.height();
    const QRect round = solid.boundingRect();
    if (any && area * 2 > qint64(round.width()) * round.height())
        return cardRegion(argb);
    return regionFrom(argb, kHalfAlpha, &any);
}

QImage OpaqueWindows::picture(QWidget *window)
{
    QImage picture(window->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const bool fitting = window->property(kFittingProperty).toBool();
    window->setProperty(kFittingProperty, true);
    window->render(&picture, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    window->setProperty(kFittingProperty, fitting);
    return picture;
}

void OpaqueWindows::fit(QWidget *window)
{
    if (!isTranslucentWindow(window))
        return;
    window->setProperty(kPendingProperty, false);
    if (composited() || window->size().isEmpty()) {
        uncut(window);
        dropBehind(window);
        dropEdge(window);
        return;
    }
    if (window->property(kVeilProperty).toBool()) {
        // Still waiting for a frame to go: the copy comes after it.
        if (window->property(kFrameWaitProperty).toBool())
            return;
        uncut(window);
        dropEdge(window);
        copyBehind(window);
        return;
    }
    dropBehind(window);
    // The picture the window would hand a compositor: what it and its
    // children paint, shadows and veils included, over transparency.
    const QImage drawn = picture(window);
    QRegion shown = shownRegion(drawn);
    const QRegion own = ownShape(window);
    if (!own.isEmpty())
        shown &= own;
    // A window that draws nothing yet shows nothing rather than black (an
    // empty mask would be no mask at all).
    if (shown.isEmpty())
        shown = QRegion(-1, -1, 1, 1);
    if (window->property(kEdgeProperty).value<QColor>().isValid()) {
        // A card that needs an edge: one more pixel round it, drawn in the
        // edge's colour.
        QRegion ring = ringAround(shown) & window->rect();
        if (!own.isEmpty())
            ring &= own;
        window->setProperty(kRingProperty, QVariant::fromValue(ring));
        showEdge(window);
        shown |= ring;
    }
    setShape(window, shown);
}

void OpaqueWindows::fitLater(QWidget *window)
{
    if (window->property(kPendingProperty).toBool() || window->property(kFittingProperty).toBool())
        return;
    window->setProperty(kPendingProperty, true);
    // Layouts move many widgets at once: one fit after them all.
    QPointer<QWidget> guard(window);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->property(kPendingProperty).toBool() && guard->isVisible())
            fit(guard);
        else if (guard)
            guard->setProperty(kPendingProperty, false);
    });
}

bool OpaqueWindows::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        break;
    case QEvent::Paint:
        if (watched->isWidgetType() && isTranslucentWindow(static_cast<QWidget *>(watched))) {
            paintBehind(static_cast<QWidget *>(watched));
        } else if (watched->isWidgetType() && watched->objectName() == QLatin1String(kEdgeOverlayName)) {
            paintEdge(static_cast<QWidget *>(watched));
            return true;
        }
        return false;
    default:
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    QWidget *w = static_cast<QWidget *>(watched);
    if (isTranslucentWindow(w)) {
        // Shaped before it is mapped, so no black shows for a moment; a
        // window's own move keeps its shape.
        if (event->type() == QEvent::Show) {
            w->setProperty(kMappedProperty, false);
            fit(w);
            w->setProperty(kMappedProperty, true);
            // Once more after the window's own show, which may shape it.
            fitLater(w);
        } else if (event->type() == QEvent::Hide) {
            w->setProperty(kMappedProperty, false);
            // A copy for a showing that has ended is not taken.
            if (w->property(kFrameWaitProperty).toBool()) {
                stopFrameWait(w);
                uncut(w);
            }
        } else if (w->isVisible() && w->property(kBehindProperty).isValid()) {
            // At once, before the window is drawn where it now lies.
            copyBehind(w);
            if (event->type() == QEvent::Resize)
                fitLater(w);
        } else if (event->type() == QEvent::Resize && w->isVisible()) {
            fitLater(w);
        }
        return false;
    }
    if (w->isWindow())
        return false;
    QWidget *window = w->window();
    if (isTranslucentWindow(window) && window->isVisible() && !composited())
        fitLater(window);
    return false;
}

void OpaqueWindows::setSolidBacks(const QList<QWidget *> &parts, bool solid)
{
    static const QString seeThrough = QStringLiteral("rgba(0, 0, 0, 127)");
    static const QString opaque = QStringLiteral("rgb(0, 0, 0)");
    for (QWidget *part : parts) {
        QString sheet = part->styleSheet();
        part->setStyleSheet(sheet.replace(solid ? seeThrough : opaque, solid ? opaque : seeThrough));
    }
}
