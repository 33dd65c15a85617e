#pragma once

// Window handles and window messages between the product's processes.
//
// A window handle is the X11 id of a top-level window (QWidget::winId()); on
// command lines it is written in decimal. A process that wants messages for
// one of its windows registers it; messages then arrive through a
// Unix-domain socket in a folder that only the user can open, and reach the
// application's native event filters (QAbstractNativeEventFilter installed
// with qApp->installNativeEventFilter) as event type "windows_generic_MSG"
// with a MSG* as message. The filter's *result is what SendMessage returns;
// when no filter takes the message the result is 0.
//
// Threads:
// - WinMsg_RegisterWindow / WinMsg_UnregisterWindow: the GUI thread only,
//   with the application object alive.
// - SendMessage, SendMessageTimeout, PostMessage, IsWindow and the time-out
//   calls: any thread.
// - Filters run on the GUI thread. A SendMessage from the GUI thread keeps
//   answering messages sent to this process's windows while it waits (so two
//   processes sending to each other cannot deadlock); posted messages that
//   arrive meanwhile are delivered later from the event loop.
// - A SendMessage from another thread to a window of this process blocks
//   until the GUI thread has handled it or the time-out has passed.
//
// Memory: WM_COPYDATA's lParam points to the caller's COPYDATASTRUCT, which
// the caller keeps until SendMessage returns; without one the message is not
// sent. On the receiving side lParam points to a COPYDATASTRUCT owned by this
// layer, valid only inside the filter call; its lpData is null when cbData is
// 0. A WM_COPYDATA record carries at most 64 MiB. The lParam of any other
// message from another process is a plain number, never an address there.
//
// Sockets: in $XDG_RUNTIME_DIR, else in a folder in the user's home; either
// must belong to the user with mode 0700, or registering fails with a
// warning that names the folder.

#include <cstdint>

#if defined(WINMSG_LIBRARY)
#  define WINMSG_EXPORT __attribute__((visibility("default")))
#else
#  define WINMSG_EXPORT
#endif

typedef uintptr_t HWND; // X11 window id; 0 is no window
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int BOOL;

#ifndef TRUE
#  define TRUE 1
#endif
#ifndef FALSE
#  define FALSE 0
#endif

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    unsigned long time; // milliseconds of the monotonic clock at arrival
    struct
    {
        long x, y;
    } pt; // always 0, 0: the cursor position is not carried
};

struct COPYDATASTRUCT
{
    uintptr_t dwData;
    unsigned long cbData; // number of bytes at lpData
    void* lpData;
};

constexpr UINT WM_COPYDATA = 74;

// SendMessageTimeout flags. SMTO_BLOCK: do not answer messages sent to this
// process's windows while waiting.
constexpr UINT SMTO_NORMAL = 0x0;
constexpr UINT SMTO_BLOCK = 0x1;

extern "C" {

// Synchronous: returns the receiver's result, or 0 when the window does not
// exist, does not answer within the process-wide time-out, or goes away.
WINMSG_EXPORT LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// As SendMessage with its own time-out; FALSE on failure or time-out (then
// *result, when given, is 0).
WINMSG_EXPORT BOOL SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT flags, UINT timeoutMs, LRESULT* result);

// Asynchronous: queues the message for the window's GUI thread and returns at
// once. FALSE when the window does not exist or its queue is full; always
// FALSE for WM_COPYDATA, which carries a pointer and must be sent.
WINMSG_EXPORT BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// TRUE while the window is registered in this process or its socket accepts
// connections.
WINMSG_EXPORT BOOL IsWindow(HWND hwnd);

// Makes the window a receiver of messages. FALSE when the socket folder is
// unsafe (another owner, looser mode than 0700) or the socket cannot be
// opened. Registering twice is harmless.
WINMSG_EXPORT BOOL WinMsg_RegisterWindow(HWND hwnd);

// Stops receiving for the window and removes its socket; call it before the
// window is destroyed. Posted messages still queued for it are dropped.
WINMSG_EXPORT void WinMsg_UnregisterWindow(HWND hwnd);

// Inside a filter call on the GUI thread: the id of the process that sent or
// posted the message being delivered (this process's own id for its own
// messages). 0 outside a delivery and on other threads.
WINMSG_EXPORT long WinMsg_MessageSenderPid(void);

// The id of the process that owns the window: this process for its own
// windows, else the process listening on the window's socket (taken from the
// socket's credentials, never from the peer's word). 0 when the window does
// not answer. Any thread.
WINMSG_EXPORT long WinMsg_WindowProcessId(HWND hwnd);

// Time-out of SendMessage, process-wide; 5000 ms unless changed.
WINMSG_EXPORT void WinMsg_SetSendTimeout(UINT timeoutMs);
WINMSG_EXPORT UINT WinMsg_SendTimeout(void);

} // extern "C"

// The character-set variants under which the callers know these functions;
// messages carry no text here, so they are the same.
inline LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(hwnd, message, wParam, lParam);
}
inline LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(hwnd, message, wParam, lParam);
}
inline BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(hwnd, message, wParam, lParam);
}
inline BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(hwnd, message, wParam, lParam);
}
