#pragma once

// A plain X window of the test's own, for a host to embed, and what the X
// server says of its place. Kept apart from Qt's headers (Xlib's macros).

#include <QtGlobal>

class X11TestWindow
{
public:
    // Opens the display of DISPLAY and maps a small top-level window.
    X11TestWindow();
    ~X11TestWindow();

    bool valid() const { return m_id != 0; }
    quint64 id() const { return m_id; }
    // Whether ancestor is among the window's parents (the server asked afresh).
    bool hasAncestor(quint64 ancestor) const;
    // The window's position in its parent.
    bool position(int* x, int* y) const;

private:
    void* m_display = nullptr;
    quint64 m_id = 0;
};
