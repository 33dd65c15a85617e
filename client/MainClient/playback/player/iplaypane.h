#pragma once

// IPlayPane: what the playback engine asks of the pane it plays for. The
// engine uses no widgets; the pane answers through this interface.
//
// Threads: RenderWindow is called on the GUI thread (while the engine takes
// its parameters); every other member may be called from any thread (the
// engine's thread, the SDK's and the decoder's callback threads) and must
// answer without blocking for long.

class IPlayPane
{
public:
    virtual ~IPlayPane() = default;

    // Place of the pane in the grid, 0-based.
    virtual int PaneIndex() const = 0;
    // The pane still wants the playback it started.
    virtual bool IsVideoStarted() const = 0;
    // The pane shows its loading animation.
    virtual bool IsLoading() const = 0;
    // The module still lists the camera as playing.
    virtual bool IsInPlayingMap(int cameraId) const = 0;
    // The user closed the pane.
    virtual bool IsClosedByUser() const = 0;
    // 1 once the pane gave up waiting for a first picture, else 0.
    virtual int NoFrameTimedOut() const = 0;
    // The native window the decoder draws into (an X11 window id).
    virtual unsigned long RenderWindow() = 0;
};
