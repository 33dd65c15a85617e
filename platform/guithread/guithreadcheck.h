#pragma once

// A blocking call (an SDK request, a token lease, a large decode) must never
// run on the GUI thread: the window would freeze for as long as it waits.
// TavloAssertOffGuiThread() states that rule where such a call begins. It costs
// one comparison and does nothing unless the environment sets
// TAVLO_ASSERT_OFF_GUI=1 (the test build does), in which case a call made on
// the GUI thread prints what was called and aborts, so the test fails where
// the rule was broken. The GUI thread of every program here is the process's
// first thread. Header only, no Qt: the SDK layer uses it too. Any thread.
//
// Waiting for a thread that may be inside such a call is the same call made
// on the GUI thread: TavloAssertNoGuiWait() states, where a QThread::wait,
// a pool's waitForDone or a join for such a thread begins, that it is not
// the GUI thread that waits (those threads are handed to a keeper instead).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavlo_guithread {

inline bool CheckEnabled()
{
    static const bool enabled = [] {
        const char* v = std::getenv("TAVLO_ASSERT_OFF_GUI");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

inline bool OnFirstThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

} // namespace tavlo_guithread

inline void TavloAssertOffGuiThread(const char* what)
{
    if (tavlo_guithread::CheckEnabled() && tavlo_guithread::OnFirstThread()) {
        std::fprintf(stderr, "FATAL: %s called on the GUI thread\n", what);
        std::fflush(stderr);
        std::abort();
    }
}

inline void TavloAssertNoGuiWait(const char* what)
{
    if (tavlo_guithread::CheckEnabled() && tavlo_guithread::OnFirstThread()) {
        std::fprintf(stderr, "FATAL: a wait for %s on the GUI thread\n", what);
        std::fflush(stderr);
        std::abort();
    }
}
