#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <vector>

class QProcess;
class QTemporaryDir;

// The reference player beside the play windows: one mpv process per stream,
// each playing its recording in a window of the play windows' size, tiled
// over the screen as they are, with mpv's own video output (OpenGL, in
// software where there is no GPU) or with its x11 output, which draws as
// the play windows draw under X with no GPU (software scaling, shared
// memory). CPU time and dropped pictures are read from the players
// themselves.
class MpvWall
{
public:
    // files: raw H.264 (Annex B), fps pictures a second each, long enough
    // for the whole measurement (mpv does not keep time over a loop of such
    // a file).
    // output: mpv's --vo, empty for its default.
    MpvWall(const QStringList& files, double fps, const QSize& window, const QString& output);
    ~MpvWall();

    // mpv on the PATH.
    static bool available();
    // mpv draws through shared memory only on X displays :0 to :9; on
    // others it sends every picture over the X socket and its CPU time
    // overstates what it needs.
    static bool sharedMemoryDisplay();

    // Starts the players and waits until each answers and has played a
    // while; false (with why) when one does not.
    bool start(QString* why);
    // User and system CPU seconds of all the players so far, all threads.
    double cpuSeconds() const;
    double systemSeconds() const;
    // Pictures the players dropped so far (at output or at decoding).
    long droppedPictures() const;
    // Resident memory of all the players now, KiB.
    long residentKb() const;

private:
    double property(int player, const char* name) const;
    // CPU seconds of all the players: system time, with user time or not.
    double seconds(bool withUser) const;

    const QStringList m_files;
    const double m_fps;
    const QSize m_window;
    const QString m_output;
    std::unique_ptr<QTemporaryDir> m_sockets; // the players' command sockets
    std::vector<std::unique_ptr<QProcess>> m_players;
    std::vector<pid_t> m_pids;
};
