#pragma once

#include <climits>
#include <functional>

class QWidget;

// CLanWorker: runs the module's blocking device calls (a device login, a cloud
// user, a network change) off the GUI thread. Await() starts the call on a
// worker of the module's own pool, keeps the GUI thread's events going while
// it runs, and returns its result once that came back queued. The widget given
// is disabled meanwhile and enabled again afterwards when it still exists.
//
// When the application quits before the call has ended, Await() returns
// kAbandoned at once and the call goes on by itself: so the call uses only
// what it holds (copies, and shared results that the caller reads only when
// the call was not abandoned), never the caller's stack frame. The caller's
// object may be deleted while Await() waits (as during a modal dialog): check
// it before using it again.
//
// Await: GUI thread. Running: any thread.
class CLanWorker
{
public:
    static const int kAbandoned = INT_MIN;

    static int Await(QWidget* disable, std::function<int()> call);
    // Calls started and not yet ended.
    static int Running();
};
