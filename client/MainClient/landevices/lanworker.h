#pragma once

#include <climits>
#include <functional>

class QWidget;

// CLanWorker: runs the module's blocking device calls (a device login, a cloud
// user, a network change) off the GUI thread, and keeps the module's
// libraries (the device network SDK, the discovery library) in place under
// every call made off the GUI thread.
//
// Await() starts the call on a worker of the module's own pool, keeps the GUI
// thread's events going while it runs, and returns its result once that came
// back queued. The widget given is disabled meanwhile and enabled again
// afterwards when it still exists.
//
// When the application quits before the call has ended, Await() returns
// kAbandoned at once and the call goes on by itself: so the call uses only
// what it holds (copies, and shared results that the caller reads only when
// the call was not abandoned), never the caller's stack frame. The caller's
// object may be deleted while Await() waits (as during a modal dialog): check
// it before using it again.
//
// A library is let go (stopped, unloaded) only when no such call is inside
// it: WhenIdle() runs the module's teardown at once when no call runs, else
// on the GUI thread once the last one has ended; nothing waits for it. At the
// application's end the calls still running are waited for within the end's
// one limit (CThreadKeeper); those still running after it keep the libraries,
// the pool and this accounting to the process's exit, and the teardown is
// not run.
//
// Await, Begin, WhenIdle: GUI thread. Running, End: any thread.
class CLanWorker
{
public:
    static const int kAbandoned = INT_MIN;

    static int Await(QWidget* disable, std::function<int()> call);
    // Calls started off the GUI thread and not yet ended.
    static int Running();
    // A call into the libraries on a thread of the caller's own (the
    // discovery's start): Begin before that thread starts, End on it once
    // the call is done.
    static void Begin();
    static void End();
    static void WhenIdle(std::function<void()> teardown);
};
