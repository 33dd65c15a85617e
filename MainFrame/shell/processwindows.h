#pragma once

// The top-level windows another process shows on the X display, found by the
// process id the toolkit puts on them (_NET_WM_PID). Stands in for bringing a
// program that runs on its own forward. GUI thread; opens its own display
// connection for each call.

#include <QtGlobal>

namespace processwindows {

// Raises and asks the window manager to activate every viewable window of the
// process; the number of windows found (0: none, or no X display).
int raiseWindowsOf(qint64 pid);

} // namespace processwindows
