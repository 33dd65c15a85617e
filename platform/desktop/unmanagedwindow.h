#pragma once

// UnmanagedWindow: a window that is the program's alone, as Qt's menus and
// tool tips are. No window manager places, decorates, tiles, focuses or
// stacks it (the X server's override-redirect), whichever one runs: a tiling
// one would tile it, another would put it where nothing else lies or offset
// it by the frame it would draw, and one whose focus follows the pointer
// would give it the keyboard as the pointer crosses it. It never takes the
// keyboard either (Qt::WindowDoesNotAcceptFocus, shown without activation).
//
// Nothing of a window manager's keeps such a window with the window it
// belongs to, so it is stacked here: directly above its owner's window as the
// X server has it (the window manager's frame round the owner, or the window
// that holds the owner embedded in it). What lies over the owner (another
// program's window, a card of ours kept on top) lies over it too. Whenever a
// window on the screen is mapped, raised, lowered or moved (the owner raised
// by a click, a window put between the two), a shown one is stacked there
// again if anything but windows like it came between. One that is to stay
// above the others of its owner (a notice over the tool bars) lies above
// them; the others go under it. The screen's changes (the owner's window, or
// one that holds it, mapped or unmapped too: another workspace, a minimise
// by the window manager, a tab the launcher left) are read on a connection
// to the X server of their own, so that Qt's connection never hears of
// other programs' windows, and are told to the window's user, who decides
// whether it stays.
//
// Stacked above its owner is not yet on top of it: a compositing window
// manager draws windows out of its hands above all that it manages, and
// what lies above the owner (a window of the launcher's process, another
// program's) lies above its place too. Whether such a window covers a part
// of the screen above the owner is read from the X server's stacking of the
// root's children, whoever owns them.
//
// GUI thread only. A child of its window: it goes with it.

#include <QObject>
#include <QPointer>

#include <functional>

class QRegion;
class QWidget;

#if defined(DESKTOP_LIBRARY)
#define UNMANAGEDWINDOW_EXPORT __attribute__((visibility("default")))
#else
#define UNMANAGEDWINDOW_EXPORT
#endif

class UNMANAGEDWINDOW_EXPORT UnmanagedWindow : public QObject
{
public:
    // window: a top-level window; owner: a widget of the window it belongs
    // to (none: it is raised above all); onTop: it lies above the other
    // windows like it over the same owner. Give the window
    // Qt::BypassWindowManagerHint and Qt::WindowDoesNotAcceptFocus when it
    // is made (set later, they are set here, at the cost of a new native
    // window).
    UnmanagedWindow(QWidget *window, QWidget *owner, bool onTop = false);
    ~UnmanagedWindow() override;

    // Stacks the shown window directly above its owner's (windows like it
    // may lie between, and the window manager's own that draw nothing: it
    // goes above those, where the window manager's restack of its frames
    // leaves it), or directly under it when so kept; true when it already
    // lay there.
    bool stack();

    // A window of another process (another program's, the launcher's) lies
    // on the screen above the owner's and over some of that part of the
    // screen (Qt's pixels); false without an owner or off X11.
    bool coveredByOthers(const QRegion &area) const;

    // The owner's window is on the screen: mapped with all that holds it,
    // and the window the window manager manages for it (the owner's, or the
    // one that holds it embedded) neither minimised nor on another
    // workspace. A compositing window manager keeps such windows mapped and
    // only stops drawing them: its word is read from the window's WM_STATE,
    // _NET_WM_STATE and _NET_WM_DESKTOP. True off X11 or without an owner.
    bool ownerOnScreen() const;

    // Kept directly under its owner's window instead (a shade round it),
    // stacked there again as the window manager restacks the owner. One
    // the window manager itself takes from there is left where it keeps
    // it, until stack() is called again.
    void setStackedUnder(bool under) { m_bUnder = under; }

    // Called once the screen's windows changed (after the window was stacked
    // again), whether the window is shown or not.
    void setScreenChanged(std::function<void()> handler) { m_screenChanged = std::move(handler); }

    // A window kept so.
    static bool isUnmanaged(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class RootWatch;
    // asked: by the window's user or at its show, not for a change on the
    // screen.
    bool restack(bool asked);
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    bool m_bOnTop = false;
    bool m_bUnder = false;
    bool m_bRestacked = false; // restacked once since it was made
    // Kept under: asked under once, and what lay right under the owner then.
    bool m_bAskedUnder = false;
    quint32 m_underWas = 0;
    std::function<void()> m_screenChanged;
};
