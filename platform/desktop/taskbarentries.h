#pragma once

// TaskbarEntries: what of a program's windows a desktop's task bar lists, and
// under which name. A task bar lists every managed top-level window that does
// not ask to be left out, by its title; a window made in a form carries the
// form's placeholder title ("Form", "Dialog", its class name) unless the code
// gives it another.
//
// Once installed (on the GUI thread, after the QApplication is built), every
// top-level window, as it shows and before it is mapped:
// - is left out of the task bar (_NET_WM_STATE_SKIP_TASKBAR) when it belongs
//   to another window of ours or serves it: it has a parent window, or it is
//   a tool window, a pop-up, a tip or a splash; only a window of its own (the
//   sign-in window, the main window) is listed;
// - carries the program's own title (the application's display name) when
//   its title is empty or a form's placeholder, so that what a task bar, a
//   window list or a switcher shows is the program's name.
// A window that should be listed though it has a parent says so with the
// property kListedProperty set true before it shows.

#include <QObject>

class QWidget;

#if defined(DESKTOP_LIBRARY)
#define TASKBARENTRIES_EXPORT __attribute__((visibility("default")))
#else
#define TASKBARENTRIES_EXPORT
#endif

class TASKBARENTRIES_EXPORT TaskbarEntries : public QObject
{
public:
    static constexpr const char *kListedProperty = "taskbarListed";

    // Installs the one filter of the process; later calls do nothing.
    static void install();

    // Whether the window is left out of the task bar by the rule above.
    static bool skipsTaskbar(const QWidget *window);
    // Whether the title is empty or a form's placeholder for this window.
    static bool placeholderTitle(const QWidget *window);
    // Applies both to a window that is about to be mapped.
    static void apply(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TaskbarEntries(QObject *parent);
};
