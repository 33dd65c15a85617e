#pragma once

#include "winmsg.h"

#include <QDeadlineTimer>

#include <sys/types.h>

// Messages to windows of other processes. Any thread; each message uses a
// connection of its own, closed when the message is done.
class CWinMsgSender
{
public:
    // Waits for the receiver's result until timeoutMs. With serve set and
    // called on the GUI thread, messages sent to this process's windows are
    // answered meanwhile.
    static bool send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                     bool serve, LRESULT* result);

    // Hands the message to the receiver's socket without waiting for it.
    static bool post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Whether the window's socket accepts connections.
    static bool probe(HWND hwnd);

    // The process listening on the window's socket, when it belongs to this
    // user; 0 otherwise.
    static pid_t ownerPid(HWND hwnd);

private:
    enum Connect { Connected, Busy, Failed };

    static int openSocket();
    static Connect connectSocket(int fd, HWND hwnd);
    static short wait(int fd, short events, QDeadlineTimer deadline, bool serve);
};
