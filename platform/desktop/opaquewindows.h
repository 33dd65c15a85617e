#pragma once

// OpaqueWindows: translucent top-level windows on an X display without a
// compositing manager. There the X server shows a window's transparent pixels
// as black, so a pop-up's shadow margin, a dimmed backdrop, the rounded
// corners of a card or a shade window would paint the program behind them
// black. Once installed (on the GUI thread, after the QApplication is built),
// every top-level window that asks for a translucent background is shaped,
// while no compositing manager runs, to the pixels it draws solid: the
// content stays, opaque, and neither shadow nor backdrop is drawn; the
// smoothed rim of a rounded card is left out too, since unblended it would
// show as a grey arc. A window
// that draws nothing solid but text (a dark bubble of text) keeps what it
// draws at least half opaque; a window that shapes itself keeps its shape, cut further
// to what it draws solid. The shape is worked out again when the window shows or
// any widget in it shows, hides, moves or changes size; windows that are
// nothing but shade ask composited() before they show.
// A window that lays a veil over all it covers and says so (the property
// kVeilProperty set true before it shows) is not cut: it is drawn over a copy
// of the screen under it, taken as it shows (before it is mapped) and brought
// up to date when it moves or changes size, so the veil darkens what is
// behind as a compositing manager would. A veil over a page of our own
// names that page (kVeilSourceProperty, a QWidget*): the copy is then drawn
// from the page's widgets, not read back from the screen, so that it does
// not depend on where the window manager has the windows at that moment.
// A card whose shadow or dimmed margin is its only edge, and that says so
// (the property kEdgeProperty, a colour, set before it shows), gets a line of
// that colour one pixel wide round what it draws solid, so that a white card
// does not melt into the white page behind it.

#include <QList>
#include <QObject>
#include <QRegion>

class QColor;
class QImage;
class QWidget;

#if defined(DESKTOP_LIBRARY)
#define OPAQUEWINDOWS_EXPORT __attribute__((visibility("default")))
#else
#define OPAQUEWINDOWS_EXPORT
#endif

class OPAQUEWINDOWS_EXPORT OpaqueWindows : public QObject
{
public:
    // Alpha from which a pixel counts as drawn solid.
    static constexpr int kSolidAlpha = 200;
    // Alpha from which a pixel of a bubble (solid pixels fill at most half
    // the rectangle round them) is kept.
    static constexpr int kHalfAlpha = 128;
    // Property of a window that veils all it covers.
    static constexpr const char *kVeilProperty = "opaqueWindowsVeil";
    // Property of such a window: the widget of ours it lies over (QObject*).
    static constexpr const char *kVeilSourceProperty = "opaqueWindowsVeilSource";
    // Property of a card that needs an edge where nothing composites it:
    // the edge's colour.
    static constexpr const char *kEdgeProperty = "opaqueWindowsEdge";

    // Installs the one filter of the process; later calls do nothing.
    static void install();

    // Sets the properties above on a window before it shows.
    static void setVeil(QWidget *window);
    static void setVeilSource(QWidget *window, QObject *source);
    static void setEdge(QWidget *window, const QColor &colour);

    // Whether translucent windows are composited over what lies behind them:
    // a compositing manager runs (the owner of the screen's _NET_WM_CM_S
    // selection), or the platform is not X11. Asked anew on every call (a
    // compositing manager may start or stop at any time).
    static bool composited();

    // Half-transparent black backs of controls inside an opaque window (a
    // tool bar over video): drawn solid black where nothing composites them,
    // so that a control takes a click on its whole square and not only on its
    // icon's strokes, and half-transparent again where something does. Swaps
    // the one colour for the other in each part's style sheet.
    static void setSolidBacks(const QList<QWidget *> &parts, bool solid);

    // Tests: -1 asks the display (the default), 0 or 1 answers that instead.
    static void setCompositedOverride(int value);

    // Shapes the window to what it draws when it is translucent and nothing
    // composites it; takes a shape away again otherwise.
    static void fit(QWidget *window);

    // The part of a window's picture (premultiplied ARGB, transparent where
    // nothing is drawn) that is shown without compositing.
    static QRegion shownRegion(const QImage &picture);

    // What the window draws (itself and its children) over transparency, as
    // a compositing manager would get it.
    static QImage picture(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OpaqueWindows(QObject *parent);
    void fitLater(QWidget *window);
};
