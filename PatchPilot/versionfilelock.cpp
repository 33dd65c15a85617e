/*
 * Takes two locks in turn, a mutex for the threads of this process and then an flock against other
 * processes. One clock, started before the first wait, makes both waits share nWaitMs. release()
 * gives back whatever part was reached, so the timeout path and the destructor can both use it.
 */
#include "versionfilelock.h"

#include "pilotlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char kLockRel[] = "dependConfig/UpInstall/version.lock";
const int kPollMs = 10;

QMutex &processLock()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

QString CVersionFileLock::lockFileRel()
{
    return QLatin1String(kLockRel);
}

CVersionFileLock::CVersionFileLock(const QString &strBaseDir, int nWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    if (!processLock().tryLock(nWaitMs)) {
        PP_LOG(5, "CVersionFileLock::CVersionFileLock", "Version.xml busy in this process for %d ms", nWaitMs);
        return;
    }
    m_bMutex = true;
    const QString base = QDir::cleanPath(strBaseDir);
    // Beside the install areas; made only where the configuration folder is.
    if (QFileInfo(base + QStringLiteral("/dependConfig")).isDir())
        QDir().mkpath(QFileInfo(base + QLatin1Char('/') + lockFileRel()).path());
    const QByteArray path = QFile::encodeName(base + QLatin1Char('/') + lockFileRel());
    m_nFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_nFd < 0) {
        PP_LOG(4, "CVersionFileLock::CVersionFileLock", "no lock file %s (errno %d)", path.constData(), errno);
        m_bHeld = true;
        return;
    }
    // LOCK_NB with short sleeps stands in for a blocking flock, which knows no time limit. A busy
    // lock or an interrupted call is tried again until the clock runs out; another errno gives up
    // at once.
    while (::flock(m_nFd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || clock.elapsed() > nWaitMs) {
            PP_LOG(5, "CVersionFileLock::CVersionFileLock", "Version.xml held by another process: %s", path.constData());
            release();
            return;
        }
        QThread::msleep(kPollMs);
    }
    m_bHeld = true;
}

CVersionFileLock::~CVersionFileLock()
{
    release();
}

void CVersionFileLock::release()
{
    // The flock goes before the mutex, so the next thread here finds the file lock free. The
    // resets make a second call do nothing.
    if (m_nFd >= 0) {
        ::close(m_nFd); // ends the flock
        m_nFd = -1;
    }
    if (m_bMutex) {
        processLock().unlock();
        m_bMutex = false;
    }
    m_bHeld = false;
}
