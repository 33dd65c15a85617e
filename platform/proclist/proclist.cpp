/*
 * Finds, ends and starts processes through Linux's /proc and raw system calls. A process counts as
 * running only while its stat entry can be read and shows neither a zombie nor a dead state, and
 * both the search and the ending of a process rest on that test. Ending goes from a polite signal
 * to a forced one, each followed by a bounded wait. Starting forks twice and learns through a pipe
 * whether the exec worked.
 */
#include "proclist.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace proclist {

namespace {

const int kKillWaitMs = 2000;

// The real uid of a process, from its status file; -1 when it is gone.
long long realUidOf(const QString &pidDir)
{
    QFile status(pidDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line holds real, effective, saved and filesystem uid, tab-separated:
        // "Uid:\t1000\t0\t0\t0" becomes "1000 0 0 0", and the first part gives 1000.
        const QList<QByteArray> parts = line.mid(4).simplified().split(' ');
        bool ok = false;
        const long long uid = parts.value(0).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

int openPidfd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// ESRCH counts as success, since a process that has already gone needs no signal. Without a pidfd
// the signal goes by number.
bool sendSignal(int pidfd, qint64 pid, int sig)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0 || errno == ESRCH;
#endif
    return ::kill(pid_t(pid), sig) == 0 || errno == ESRCH;
}

// Waits until the process has ended or ms passed; true when it ended.
bool waitGone(int pidfd, qint64 pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!isRunning(pid))
            return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return false;
        // A pidfd turns readable when its process ends, so poll returns early. With 250 ms left
        // and no exit, the waits are at most about 100, 100 and 50 ms.
        if (pidfd >= 0) {
            pollfd p {pidfd, POLLIN, 0};
            ::poll(&p, 1, int(qMin<qint64>(left, 100)));
        } else {
            ::usleep(20000);
        }
    }
}

} // namespace

QList<qint64> findByExe(const QString &path)
{
    QList<qint64> pids;
    struct stat target {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISREG(target.st_mode))
        return pids;
    const qint64 self = ::getpid();
    const long long uid = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString pidDir = QStringLiteral("/proc/") + entry;
        if (realUidOf(pidDir) != uid)
            continue;
        struct stat exe {};
        if (::stat(QFile::encodeName(pidDir + QStringLiteral("/exe")).constData(), &exe) != 0)
            continue;
        // Comparing device and inode instead of path text also matches a program started through a
        // symlink or hard link.
        if (exe.st_dev == target.st_dev && exe.st_ino == target.st_ino && isRunning(pid))
            pids.append(pid);
    }
    return pids;
}

bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": the state follows the last ")".
    const QByteArray line = stat.readAll();
    // The name may itself hold ")": in "42 (a) b) S 1" the last one is at index 8, so the state is
    // read at 10.
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

bool endProcess(qint64 pid, int graceMs)
{
    if (pid <= 0 || pid == ::getpid())
        return false;
    // Opened before any check or signal, so that a later reuse of the number cannot redirect the
    // signals to another process.
    const int pidfd = openPidfd(pid);
    if (pidfd < 0 && errno == ESRCH)
        return true;
    bool gone = !isRunning(pid);
    if (!gone) {
        sendSignal(pidfd, pid, SIGTERM);
        gone = waitGone(pidfd, pid, graceMs);
    }
    if (!gone) {
        sendSignal(pidfd, pid, SIGKILL);
        gone = waitGone(pidfd, pid, kKillWaitMs);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return gone;
}

bool startDetachedAlone(const QString &program, const QStringList &arguments, const QString &workingDir)
{
    // Everything the children need is made before fork: after it only
    // async-signal-safe calls may run.
    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        texts.push_back(a.toLocal8Bit());
    // These point into the buffers of texts, which must stay unchanged until exec.
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDir);
    long maxFd = sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536)
        maxFd = 65536;

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes its end.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        // The middle process exits at once, so the caller can reap it without waiting for the
        // program, and the orphaned grandchild never becomes the caller's zombie.
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        // Closes inherited descriptors that lack close-on-exec; 0 to 2 stay open, and the report
        // pipe is still needed if exec fails.
        for (long fd = 3; fd < maxFd; ++fd)
            if (fd != report[1])
                close(int(fd));
        int error = 0;
        if (dir.isEmpty() || chdir(dir.constData()) == 0)
            execv(argv[0], argv.data());
        error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file.
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    // End of file alone is not enough: a failed second fork also closes the pipe unwritten, but
    // then the middle process exits with 1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace proclist
