#pragma once

// ProgramStart: what every program of the system sets around its application
// object, whatever the desktop it starts on.
//
// The programs are X11 clients: one embeds another's window by its X id,
// places and stacks windows on the X server and reads its events. On a
// Wayland desktop Qt would make them native Wayland clients where its
// Wayland platform is installed; there they run through the desktop's X
// server (Xwayland) instead, unless the user names a platform himself
// (QT_QPA_PLATFORM, or -platform on the command line). The programs they
// start get the environment the user gave, unchanged.
//
// The style sheets are written over Fusion's drawing: a desktop's own style
// (KDE's Breeze) draws what they leave to the style (a radio button's
// indicator, a tool button's arrow) its own way, so every program sets
// Fusion whatever the desktop takes.
//
// Main thread only.

#include <QByteArray>

class ProgramStart
{
public:
    // Before the application object is made, with main's arguments: asks Qt
    // for its X11 platform unless the user named one. Returns argc, so that
    // an application class can call it where it hands argc on.
    static int &beforeApplication(int &argc, char **argv);
    // Right after it is made, before any window.
    static void afterApplication();

    // The platform the user named: QT_QPA_PLATFORM, or the argument after
    // -platform (--platform); empty when none.
    static QByteArray namedPlatform(int argc, char **argv);
};
