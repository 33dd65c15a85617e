#pragma once

// HoverWindow: the one rule for a window that shows while the pointer rests
// on a widget, as the floating tool bar over a video does. Such a window is
// a top-level of its own, so nothing of Qt's keeps it with the widget: it
// would stay on the screen over a window of ours that opened later, over a
// page that replaced the widget's, or over the workbench after the host was
// hidden, and take clicks meant for what lies beneath.
//
// The window shows only while its anchor widget is on the screen, the
// pointer lies on the anchor (the X server is asked which window is under
// it: an enter that Qt makes up after a widget was shown or hidden comes
// whether or not another window covers the spot) or on the window itself,
// and no other window of ours lies over the window's shape (a window that
// takes no input, Qt::WindowTransparentForInput, counts for none: a notice
// shown over the screen for a while), nor any window of another process
// (the launcher's update manager, another program's message) above the
// anchor's window on the screen. It goes when
// the anchor hides (its page was left, the host was hidden) and when a
// window of ours shows, moves or grows over it; one shown wherever the
// pointer is (or kept on the screen by its owner after the pointer left)
// comes back when that window hides again. It goes at once, too, when
// another process's window comes over it or the anchor's window leaves the
// screen (another workspace, a minimise by the window manager), and comes
// back when that is undone (one shown at the pointer only while the pointer
// rests on the anchor): it never lies over a window that is not its
// anchor's, nor takes a click meant for one.
//
// It is the program's alone (UnmanagedWindow): no window manager places,
// decorates, focuses or stacks it, it lies directly above the window of its
// anchor, and it never takes the keyboard, so keys typed while the pointer
// crosses it go on to the window that has them. Neither the task bar nor the
// pager lists it. The X server's pixels are converted to Qt's where it asks
// the server what lies under the pointer (XPixels).
//
// GUI thread only. A child of its window: it goes with it.

#include <QObject>
#include <QPointer>

class QRegion;
class QTimer;
class QWidget;
class UnmanagedWindow;

#if defined(DESKTOP_LIBRARY)
#define HOVERWINDOW_EXPORT __attribute__((visibility("default")))
#else
#define HOVERWINDOW_EXPORT
#endif

class HOVERWINDOW_EXPORT HoverWindow : public QObject
{
public:
    // window: a top-level window of its own (placed by its owner before
    // each show); anchor: the widget it lies over. Give the window the flags
    // Qt::BypassWindowManagerHint and Qt::WindowDoesNotAcceptFocus when it
    // is made (set later, they are set here, at the cost of a new native
    // window).
    HoverWindow(QWidget *window, QWidget *anchor);
    ~HoverWindow() override;

    // Shows the window, raised, where the rule allows, else hides it;
    // whether it is shown. atPointer false: a window shown while the pointer
    // is elsewhere (a reduced face over its anchor), where only the anchor's
    // being on the screen and nothing of ours over it count.
    bool show(bool atPointer = true);
    bool allowed(bool atPointer = true) const;
    // The pointer lies on the anchor, with nothing over that spot, or on
    // the window itself; asked of the X server where there is one. A leave
    // of the anchor towards the window's controls keeps the window; one
    // towards a window of ours over the anchor does not.
    bool underPointer() const;

    // A window some HoverWindow shows.
    static bool isHoverWindow(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Watch;
    friend class Watch;
    bool anchorOnScreen() const;
    // Where it lies on the screen: its shape there.
    QRegion area() const;
    // A window of ours over it (Qt's own windows).
    bool covered() const;
    // Another process's window over it, above its anchor's window (the
    // launcher's, another program's), as the X server stacks them.
    bool coveredByOthers() const;
    // The screen's windows changed: it goes when another process's window
    // came over it or its anchor's window left the screen, and one held back
    // comes back once allowed.
    void screenChanged();
    // The pointer on the window's own shape, with no window of ours there.
    bool onOwnShape(const QPoint &pointer) const;
    // Looks at a leave of the anchor or the window not yet looked at: the
    // pointer gone, the window is no longer the pointer's.
    void settleLeave();
    // Hides the window; heldBack: it comes back when a window of ours hides,
    // asked for again as it was now (atPointer: only if the pointer is
    // still on the anchor).
    void putAway(bool heldBack, bool atPointer);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_anchor;
    bool m_bShownAtPointer = false;
    bool m_bHeldBack = false; // hidden for a window of ours over it
    bool m_bHeldBackAtPointer = false; // held back from a showing at the pointer
    UnmanagedWindow *m_pUnmanaged = nullptr; // child of m_window
    // A showing at the pointer asked again while the X server catches up.
    static constexpr int kRetryAtPointerMs = 100;
    static constexpr int kRetriesAtPointer = 50;
    QTimer *m_pRetryAtPointer = nullptr; // child
    int m_nRetriesAtPointer = 0;
    bool m_bRetryingAtPointer = false;
    bool m_bHiding = false;   // hiding it ourselves
    bool m_bLeaveCheckPending = false;
};
