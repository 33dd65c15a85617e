#pragma once

// CBrowserPage: opens an address that carries a secret (the session token of
// the web console) in the user's browser without putting it on a command
// line, where every local user reads it (ps, /proc/<pid>/cmdline). The
// address goes into a page only the user can read (mode 0600 in a folder of
// mode 0700: the user's runtime folder, else the user's state folder) that
// sends the browser on to it; the browser is handed the page's file address.
// A page is removed once it has been read and no further read came for a
// while (the opener may look into it before the browser reads it), or when
// the program quits, whichever comes first; pages an earlier run left behind
// go when the next one is written. The browser gets the environment the host
// was started with, not the settings the host made for itself (its X11
// platform's, see keepStartEnvironment).
//
// GUI thread.

#include <QString>
#include <QUrl>

class CBrowserPage
{
public:
    // The page for address, written; its path, or empty when it could not
    // be written.
    static QString write(const QUrl &address);
    enum Result { Opened, NotWritten, NoBrowser };
    // Writes the page and opens it in the browser (the page goes again when
    // no browser takes it).
    static Result open(const QUrl &address);
    // The folder the pages are written in (made on demand).
    static QString folder();
    // Removes the pages this process wrote (done at quit).
    static void removeAll();
    // For tests: how long after its latest read a page stays (10 s).
    static void setReadGraceMs(int ms);
    // Keeps the process's environment as it is now, for the browser: called
    // first thing in main, before the host changes its own.
    static void keepStartEnvironment();
};
