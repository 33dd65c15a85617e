#pragma once

#include "winmsg.h"

#include <QByteArray>

// Where the sockets of the user's windows live: one folder per user, mode
// 0700, in XDG_RUNTIME_DIR or else in the user's home (one per machine
// there), and in it one socket per window and X display (window ids repeat
// across displays). Any thread.
class CWinMsgSocketDir
{
public:
    // Creates the folder when missing. Returns the socket path for the
    // window, or empty when the folder is not safe to use or the path does
    // not fit a socket address.
    static QByteArray socketPath(HWND hwnd);

    // Checks (creating if needed) the folder; empty when unsafe.
    static QByteArray folder();

private:
    static QByteArray displayTag();
};
