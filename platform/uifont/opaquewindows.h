#pragma once

// OpaqueWindows: translucent top-level windows on an X display without a
// compositing manager. There the X server shows a window's transparent pixels
// as black, so a pop-up's shadow margin, a dimmed backdrop or a shade window
// would paint the program behind them black. Once installed (on the GUI
// thread, after the QApplication is built), every top-level window with a
// translucent background is cut to its visible child widgets while no
// compositing manager runs: the content stays, opaque, and neither shadow nor
// backdrop is drawn. Windows without child widgets are left as they are;
// windows that are nothing but shade ask composited() before they show.

#include <QObject>

class QWidget;

#if defined(UIFONT_LIBRARY)
#define OPAQUEWINDOWS_EXPORT __attribute__((visibility("default")))
#else
#define OPAQUEWINDOWS_EXPORT
#endif

class OPAQUEWINDOWS_EXPORT OpaqueWindows : public QObject
{
public:
    // Installs the one filter of the process; later calls do nothing.
    static void install();

    // Whether translucent windows are composited over what lies behind them:
    // a compositing manager runs, or the platform is not X11. Asked anew on
    // every call (a compositing manager may start or stop at any time).
    static bool composited();

    // Tests: -1 asks the display (the default), 0 or 1 answers that instead.
    static void setCompositedOverride(int value);

    // Cuts the window to its visible child widgets when it is translucent and
    // nothing composites it; takes a cut away again otherwise.
    static void fit(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OpaqueWindows(QObject *parent);
};
