#pragma once

// KeyboardWindows: a window that opens while the user works in the program
// (a window of ours has the keyboard, as after the click or key that opened
// it) gets the keyboard, under every window manager. A window manager gives
// a newly mapped window the keyboard by the time of the user's last action
// it carries (_NET_WM_USER_TIME); one that compares that with the time it
// keeps for the active window (kwin) may find it a moment older and refuse
// it, as it refuses a window that would steal the focus: the question stands
// over the main window and Esc and Return go to the main window. So such a
// window is asked to the front as a user's own request (_NET_ACTIVE_WINDOW
// from a pager or task bar, EWMH's source 2) with the time of the user's
// last key or click in the program, once the window manager has it on the
// screen.
//
// Once installed (on the GUI thread, after the QApplication is built), this
// holds for every top-level window of ours that the window managers manage
// and that takes the keyboard: not a pop-up, a tip, a tool window, a window
// out of the managers' hands, one that does not accept the focus
// (Qt::WindowDoesNotAcceptFocus) or any input (a shade), or one shown
// without activating (Qt::WA_ShowWithoutActivating). The user works in the
// program while a window of ours has the keyboard, or within kRecentMs of
// their last key or click in it (the menu whose item opened the window has
// just closed). A window that opens while the user works in another program
// is left to the window manager.

#include <QObject>

class QWidget;

#if defined(UIFONT_LIBRARY)
#define KEYBOARDWINDOWS_EXPORT __attribute__((visibility("default")))
#else
#define KEYBOARDWINDOWS_EXPORT
#endif

class KEYBOARDWINDOWS_EXPORT KeyboardWindows : public QObject
{
public:
    static constexpr unsigned long kRecentMs = 1000;

    // Installs the one filter of the process; later calls do nothing.
    static void install();

    // Whether the window takes the keyboard as it opens by the rule above.
    static bool takesTheKeyboard(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeyboardWindows(QObject *parent);
    static bool userWorksHere();
    static void askToTheFront(QWidget *window);
};
