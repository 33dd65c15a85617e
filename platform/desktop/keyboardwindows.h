#pragma once

// KeyboardWindows: a window of ours gets the keyboard as it opens only
// because the user's own key or click in a window of ours opened it, under
// every window manager, and never once the user has gone on to another
// program meanwhile.
//
// A window manager gives a newly mapped window the keyboard by the time of
// the user's last action it carries (_NET_WM_USER_TIME), judged against the
// window that has the keyboard (focus-stealing prevention). Qt writes the
// time of the last event it read, whatever it was, and a manager that finds
// it newer than the user's click in another program hands the keys typed
// there to our window. So a window that the user opened (their key or click
// in a window of ours within kRecentMs, and no other program's window made
// active since, as the screen's picture has it) is asked to the front once
// it is on the screen, as an application asks (_NET_ACTIVE_WINDOW, EWMH's
// source 1), with the time of that key or click: the window manager judges
// that time as it does any program's. A dialog the user did not open (a
// question that came from the network, one that opened after the user went
// on to another program) opens without taking the keyboard (a user time of
// 0: not to be focused as it maps) and asks for the user's attention
// instead (_NET_WM_STATE_DEMANDS_ATTENTION and the urgency hint). A window
// of its own (no parent) that nobody opened is left to the window manager,
// unless another program has the keyboard: it then asks for attention too.
// Qt itself asks to the front a modal window it maps, with the time of the
// newest event it has read: such a window is shown as one of no modality
// (the window manager told it is modal) and made modal right after.
//
// Once installed (on the GUI thread, after the QApplication is built), this
// holds for every top-level window of ours that the window managers manage
// and that takes the keyboard: not a pop-up, a tip, a tool window, a window
// out of the managers' hands, one that does not accept the focus
// (Qt::WindowDoesNotAcceptFocus) or any input (a shade), or one shown
// without activating (Qt::WA_ShowWithoutActivating).

#include <QObject>

class QWidget;

#if defined(DESKTOP_LIBRARY)
#define KEYBOARDWINDOWS_EXPORT __attribute__((visibility("default")))
#else
#define KEYBOARDWINDOWS_EXPORT
#endif

class KEYBOARDWINDOWS_EXPORT KeyboardWindows : public QObject
{
public:
    static constexpr qint64 kRecentMs = 1000;

    // Installs the one filter of the process; later calls do nothing.
    static void install();

    // Whether the window takes the keyboard as it opens by the rule above.
    static bool takesTheKeyboard(const QWidget *window);

    // Another program's window is the window manager's active one (not one
    // of ours, nor one that holds ours embedded).
    static bool userElsewhere();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeyboardWindows(QObject *parent);
    // The user's own key or click in a window of ours opened it.
    bool openedByTheUser() const;
    // Another program's window was made active after that X server time.
    static bool wentElsewhereSince(quint32 time);
    void askToTheFront(QWidget *window) const;

    quint32 m_actTime = 0; // the X server's time of the user's last key or click in a window of ours
    qint64 m_actAt = -1;   // when it came (steady clock, ms); -1: none yet
};
