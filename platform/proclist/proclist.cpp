#include "proclist.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

} // namespace proclist
