#pragma once

// CLauncherOwner: the host's side of living embedded in the launcher's main
// window (the window the window manager manages; the launcher passes its id
// as "Hwnd=").
//
// Pop-ups follow the window: the launcher tells the embedded window where it
// lies on the screen (a synthetic ConfigureNotify) after every move, which
// may arrive after the launcher's move message; so whenever the host's main
// window learns a new screen position the moved callback runs, and the host
// places its pop-ups again from positions that are now right.
//
// Top-level windows are made transient for the launcher's window. The window
// manager knows the host's main window only as part of the launcher's: a
// pop-up, dialog or tool bar that names the host's main window (or no window)
// as its owner is a stranger to it, placed under the focused launcher window
// and left there whenever the launcher is raised, a modal one included. As a
// transient of the launcher's window it stays above it and goes and comes
// with it. A window whose owner is another window of the host that is itself
// such a transient keeps that owner. Only the X property changes: Qt's own
// idea of a window's transient parent, and with it which windows a modal one
// blocks, stays as it was. Qt writes the property itself while it shows a
// window, so it is written again just after.
//
// A window manager forgets a window's transients whenever that window's own
// owner changes or it is managed anew (hidden and shown again), and it only
// hears of a transient's owner while it manages the transient. So the
// property is written again whenever the window manager takes one of our
// windows on (it sets WM_STATE then), and after every window's, its shown
// transients' are written again, in that order.
//
// Installed once on the application (GUI thread), before the first window
// shows; does nothing off X11 or while the launcher's window is unknown.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

class QWidget;

class CLauncherOwner : public QObject, public QAbstractNativeEventFilter
{
public:
    // launcherWindow: the launcher's main window id, asked at each show (0
    // while unknown); hostMain: the host's embedded main window, left alone.
    CLauncherOwner(QWidget *hostMain, std::function<quint64()> launcherWindow, QObject *parent = nullptr);
    // Runs whenever the host's main window has a new screen position.
    void setMovedCallback(std::function<void()> moved) { m_moved = std::move(moved); }
    ~CLauncherOwner() override;

    // The window the X property of this top-level should name, or 0.
    quint64 ownerFor(QWidget *window) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    void ownLater(QWidget *window);
    // Writes the window's owner, then its shown transients'; false when it
    // has none to write.
    bool announce(QWidget *window);

    quint32 m_wmStateAtom = 0;
    QWidget *m_pHostMain;
    std::function<quint64()> m_launcherWindow;
    std::function<void()> m_moved;
};
