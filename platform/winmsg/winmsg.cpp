/*
 * Routes each window-message call by where the window lives: a window registered in this process
 * is handled by CWinMsgHub, another handle by CWinMsgSender. Registering is the only call here
 * that creates the hub; the others take a missing hub to mean that no window is local.
 */
#include "winmsg.h"

#include "winmsghub.h"
#include "winmsgsender.h"

#include <QLoggingCategory>

#include <atomic>
#include <climits>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcWinMsg, "tavlo.winmsg")

namespace {
std::atomic<UINT> g_sendTimeoutMs{5000};
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    SendMessageTimeout(hwnd, message, wParam, lParam, SMTO_NORMAL, g_sendTimeoutMs.load(), &result);
    return result;
}

// SMTO_BLOCK has an effect only on the way to another process; the local path does not look at
// flags.
BOOL SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                        UINT timeoutMs, LRESULT* result)
{
    // Capped because the time-out is passed on as an int: 4294967295 becomes 2147483647 instead of
    // turning negative.
    const int timeout = int(qMin<UINT>(timeoutMs, INT_MAX));
    LRESULT r = 0;
    bool ok = false;
    // A WM_COPYDATA is delivered only with its record.
    if (hwnd && (message != WM_COPYDATA || lParam)) {
        CWinMsgHub* hub = CWinMsgHub::instance();
        if (hub && hub->isLocal(hwnd))
            ok = hub->sendLocal(hwnd, message, wParam, lParam, timeout, &r);
        else
            ok = CWinMsgSender::send(hwnd, message, wParam, lParam, timeout, !(flags & SMTO_BLOCK), &r);
    }
    // Written on failure too, so a caller that ignores the return value reads 0 and not a
    // leftover.
    if (result)
        *result = ok ? r : 0;
    return ok ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd || message == WM_COPYDATA)
        return FALSE;
    CWinMsgHub* hub = CWinMsgHub::instance();
    if (hub && hub->isLocal(hwnd))
        return hub->postLocal(hwnd, message, wParam, lParam) ? TRUE : FALSE;
    return CWinMsgSender::post(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hwnd)
{
    if (!hwnd)
        return FALSE;
    // A local window is answered from the hub's registrations, without a probe through its socket.
    CWinMsgHub* hub = CWinMsgHub::instance();
    if (hub && hub->isLocal(hwnd))
        return TRUE;
    return CWinMsgSender::probe(hwnd) ? TRUE : FALSE;
}

BOOL WinMsg_RegisterWindow(HWND hwnd)
{
    CWinMsgHub* hub = CWinMsgHub::create();
    return hub && hub->registerWindow(hwnd) ? TRUE : FALSE;
}

void WinMsg_UnregisterWindow(HWND hwnd)
{
    if (CWinMsgHub* hub = CWinMsgHub::instance())
        hub->unregisterWindow(hwnd);
}

long WinMsg_MessageSenderPid(void)
{
    // The thread is checked before currentSender() is read, so other threads get 0 without
    // touching the GUI thread's delivery state.
    CWinMsgHub* hub = CWinMsgHub::instance();
    return hub && hub->isGuiThread() ? long(hub->currentSender()) : 0;
}

long WinMsg_WindowProcessId(HWND hwnd)
{
    if (!hwnd)
        return 0;
    CWinMsgHub* hub = CWinMsgHub::instance();
    if (hub && hub->isLocal(hwnd))
        return long(::getpid());
    return long(CWinMsgSender::ownerPid(hwnd));
}

void WinMsg_SetSendTimeout(UINT timeoutMs)
{
    // A SendMessage already waiting keeps the time-out it loaded when it began; later ones use the
    // new value.
    g_sendTimeoutMs.store(timeoutMs);
}

UINT WinMsg_SendTimeout(void)
{
    return g_sendTimeoutMs.load();
}
