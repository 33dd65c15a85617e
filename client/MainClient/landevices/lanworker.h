#pragma once

#include <functional>

class QWidget;

// CLanWorker: runs the module's blocking device calls (a device login, a cloud
// user, a network change) off the GUI thread. Await() starts the call on a
// worker of the module's own pool, keeps the GUI thread's events going while
// it runs, and returns its result once that came back queued. The widget given
// is disabled meanwhile and enabled again afterwards when it still exists.
//
// The call must not touch widgets; it may use what the caller's stack frame
// holds, since Await() returns only after the call has ended. The caller's
// object may be deleted while Await() waits (as during a modal dialog): check
// it before using it again.
class CLanWorker
{
public:
    static int Await(QWidget* disable, std::function<int()> call);
};
