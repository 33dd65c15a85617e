/*
 * Runs one mpv process per recording and measures what they cost together. start() fills m_players
 * and m_pids, and the readings walk these lists, so before it they all give 0. CPU time and memory
 * come from the kernel's /proc files by pid, while playback position and drop counts are asked of
 * mpv itself through property(). A file's index is also its player's index and the name of its
 * socket in m_sockets, which ties the three together. Destroying the object ends the players.
 */
#include "mpvwall.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace {

// utime and stime of /proc/<pid>/stat, in clock ticks; the process's
// threads included.
bool processTicks(pid_t pid, long* user, long* system)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // Counting starts after the last ')', so a name such as "(a b) c" cannot shift the fields.
    // Index 0 is then the state, the third field of the line, which puts utime (14th) at 11 and
    // stime (15th) at 12.
    const QByteArray line = stat.readAll();
    // The command's name, in parentheses, may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return false;
    *user = fields.at(11).toLong();
    *system = fields.at(12).toLong();
    return true;
}

} // namespace

MpvWall::MpvWall(const QStringList& files, double fps, const QSize& window, const QString& output)
    : m_files(files)
    , m_fps(fps)
    , m_window(window)
    , m_output(output)
    , m_sockets(new QTemporaryDir)
{
}

MpvWall::~MpvWall()
{
    // The players end here, before the members go, so the socket folder is still there while they
    // shut down. Each gets 3 seconds to quit by itself before it is killed; the last wait collects
    // the killed process.
    for (auto& player : m_players) {
        player->terminate();
        if (!player->waitForFinished(3000))
            player->kill();
        player->waitForFinished(3000);
    }
}

bool MpvWall::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty();
}

bool MpvWall::sharedMemoryDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    // Exactly two characters pass: ":0" does, ":10", "host:0" and an unset DISPLAY do not.
    return display.size() == 2 && display.at(0) == ':' && display.at(1) >= '0' && display.at(1) <= '9';
}

// Call it once per object, as a second call would add players under the same socket names. After a
// failure the players already started keep running until the destructor.
bool MpvWall::start(QString* why)
{
    if (!m_sockets->isValid()) {
        *why = QStringLiteral("no folder for the players' sockets");
        return false;
    }
    // Windows 640 wide give 3 columns, so player 4 sits at column 1, row 1. The inner max guards
    // against a zero width, the outer one keeps one column for windows wider than 1920.
    const int columns = std::max(1, 1920 / std::max(1, m_window.width()));
    for (int i = 0; i < m_files.size(); ++i) {
        const QPoint at((i % columns) * m_window.width(), (i / columns) * m_window.height());
        m_players.emplace_back(new QProcess);
        QProcess& player = *m_players.back();
        player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player.setStandardOutputFile(QProcess::nullDevice());
        // Without hardware decoding the work stays on the CPU, where the tick counts see it, and
        // without a config file the user's own settings cannot change the result.
        QStringList options{QStringLiteral("--no-config"), QStringLiteral("--really-quiet"),
                            QStringLiteral("--no-terminal"), QStringLiteral("--hwdec=no"), QStringLiteral("--no-audio"),
                            QStringLiteral("--no-border"), QStringLiteral("--no-osc"),
                            QStringLiteral("--no-input-default-bindings"), QStringLiteral("--fps=%1").arg(m_fps),
                            QStringLiteral("--geometry=%1x%2+%3+%4")
                                .arg(m_window.width())
                                .arg(m_window.height())
                                .arg(at.x())
                                .arg(at.y()),
                            QStringLiteral("--input-ipc-server=%1").arg(m_sockets->filePath(QString::number(i))),
                            m_files.at(i)};
        if (!m_output.isEmpty())
            options.prepend(QStringLiteral("--vo=") + m_output);
        player.start(QStringLiteral("mpv"), options);
        if (!player.waitForStarted(10000)) {
            *why = QStringLiteral("mpv did not start: %1").arg(player.errorString());
            return false;
        }
        m_pids.push_back(pid_t(player.processId()));
    }
    // Each plays: its clock runs.
    QElapsedTimer waited;
    // One 30 second limit covers all the players together, not each in turn.
    waited.start();
    for (int i = 0; i < int(m_players.size()); ++i) {
        // A player that has not opened its socket or has no position yet gives -1, which counts as
        // not playing and is asked again.
        while (property(i, "playback-time") <= 0.5) {
            if (waited.elapsed() > 30000 || m_players[size_t(i)]->state() != QProcess::Running) {
                *why = QStringLiteral("player %1 did not play its recording").arg(i);
                return false;
            }
            QThread::msleep(50);
        }
    }
    return true;
}

double MpvWall::cpuSeconds() const
{
    return seconds(true);
}

double MpvWall::systemSeconds() const
{
    return seconds(false);
}

double MpvWall::seconds(bool withUser) const
{
    // Ticks count from each process's start, so the cost of a period is the difference of two
    // calls. At 100 ticks a second, 250 ticks are 2.5 seconds. A player whose stat cannot be read
    // adds nothing.
    long all = 0;
    for (pid_t pid : m_pids) {
        long user = 0, system = 0;
        if (processTicks(pid, &user, &system))
            all += (withUser ? user : 0) + system;
    }
    return double(all) / double(sysconf(_SC_CLK_TCK));
}

long MpvWall::droppedPictures() const
{
    // An unanswered question gives -1, raised to 0 so that it does not lower the sum.
    long dropped = 0;
    for (int i = 0; i < int(m_players.size()); ++i)
        dropped += long(std::max(0.0, property(i, "frame-drop-count")))
                   + long(std::max(0.0, property(i, "decoder-frame-drop-count")));
    return dropped;
}

long MpvWall::residentKb() const
{
    long all = 0;
    for (pid_t pid : m_pids) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // "VmRSS:   51200 kB" gives 51200. Pages that players share count once for each of them.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                all += line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return all;
}

// A number property of a player, asked through its command socket; -1 when
// it does not answer.
double MpvWall::property(int player, const char* name) const
{
    QLocalSocket socket;
    socket.connectToServer(m_sockets->filePath(QString::number(player)));
    if (!socket.waitForConnected(2000))
        return -1;
    const QJsonObject ask{{QStringLiteral("command"), QJsonArray{QStringLiteral("get_property"), QLatin1String(name)}},
                          {QStringLiteral("request_id"), 1}};
    socket.write(QJsonDocument(ask).toJson(QJsonDocument::Compact) + '\n');
    QElapsedTimer waited;
    waited.start();
    QByteArray pending;
    // The clock is checked before each wait, so a steady run of events cannot hold the loop
    // forever.
    while (waited.elapsed() < 2000 && socket.waitForReadyRead(2000)) {
        pending += socket.readAll();
        int end;
        // A read may end inside a line; the rest stays in pending until its newline comes. Lines
        // without a request_id read as 0 and are passed over.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QJsonObject answer = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            // Events come on the same socket; the answer carries the request's id.
            if (answer.value(QStringLiteral("request_id")).toInt() == 1)
                return answer.value(QStringLiteral("error")).toString() == QLatin1String("success")
                           ? answer.value(QStringLiteral("data")).toDouble(-1)
                           : -1;
        }
    }
    return -1;
}
