#pragma once

// The stacking of top-level windows on the X display, read back for tests.

#include <QtGlobal>

// The process (_NET_WM_PID) of the topmost viewable window; 0 when unknown.
qint64 topWindowPid();
