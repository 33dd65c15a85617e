/*
 * Builds the path of a user's unfinished-downloads file and writes it, either at once on the
 * caller's thread or later on one background thread. The later way is a single slot, not a list:
 * writeLater fills it with bytes or a maker of bytes, and run empties it and calls the same write.
 * The slot and its flags are guarded by one mutex, and one condition variable wakes both the
 * writer and those waiting in flush.
 */
#include "dwnunsucfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// The thread starts running inside this constructor, so m_thread has to stay the last member
// declared: the mutex, the condition variable and the flags are then ready before run touches
// them.
DwnUnsucFile::DwnUnsucFile()
    : m_thread([this] { run(); })
{
}

DwnUnsucFile::~DwnUnsucFile()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

QString DwnUnsucFile::folder()
{
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/QvTavloClient/Dazozid"));
}

QString DwnUnsucFile::fileName(const QString& strSerLbl, int nUserId, int nCompanyId)
{
    QString label;
    for (const QChar ch : strSerLbl) {
        const ushort u = ch.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '.';
        label += keep ? ch : QLatin1Char('_');
    }
    // The label is cleaned before it goes in, so it holds no '%' that the next arg could take for
    // a place marker. Label "a:b/c", user 7 and company 3 give "a_b_c_7_3-CldUnsuc.xml".
    return QStringLiteral("%1_%2_%3-CldUnsuc.xml").arg(label).arg(nUserId).arg(nCompanyId);
}

QString DwnUnsucFile::filePath(const QString& strSerLbl, int nUserId, int nCompanyId)
{
    return folder() + QLatin1Char('/') + fileName(strSerLbl, nUserId, nCompanyId);
}

bool DwnUnsucFile::insideFolder(const QString& strPath)
{
    if (strPath.isEmpty() || QDir::isRelativePath(strPath))
        return false;
    const QString clean = QDir::cleanPath(strPath);
    // The added '/' keeps out the folder itself and a neighbour whose name merely begins the same,
    // such as "Dazozid2".
    return clean.startsWith(folder() + QLatin1Char('/'));
}

bool DwnUnsucFile::write(const QString& strPath, const QByteArray& data, QString* pErr)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QSaveFile file(strPath);
    // Unbuffered: a short write (a full disk) shows in write's result; a
    // buffered one would be cut short at commit without a word.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (pErr)
            *pErr = file.errorString();
        return false;
    }
    // The queue names cameras and their recordings: the owner alone reads it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The error text is copied before cancelWriting, which puts its own error in place; the commit
    // after it then fails and drops the temporary file.
    if (file.write(data) != data.size()) {
        if (pErr)
            *pErr = file.errorString();
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        if (pErr)
            *pErr = file.errorString();
        return false;
    }
    return true;
}

void DwnUnsucFile::writeLater(const QString& strPath, const QByteArray& data)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strPendingPath = strPath;
        m_pending = data;
        m_pendingMake = nullptr;
        m_bHasPending = true;
    }
    m_cv.notify_all();
}

void DwnUnsucFile::writeLater(const QString& strPath, std::function<QByteArray()> make)
{
    // Takes the replaced maker out of the lock's scope, so what it captured is destroyed after the
    // mutex is released.
    std::function<QByteArray()> replaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strPendingPath = strPath;
        m_pending.clear();
        replaced = std::move(m_pendingMake);
        m_pendingMake = std::move(make);
        m_bHasPending = true;
    }
    m_cv.notify_all();
}

void DwnUnsucFile::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Both flags count, as run clears m_bHasPending before it writes. A maker must not call flush:
    // m_bWriting stays true until that maker has returned, so the wait would not end.
    m_cv.wait(lock, [this] { return !m_bHasPending && !m_bWriting; });
}

void DwnUnsucFile::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_bHasPending || m_bQuit; });
        // Quitting waits for an empty slot, so a snapshot queued before the destructor ran is
        // still written.
        if (!m_bHasPending && m_bQuit)
            return;
        const QString path = m_strPendingPath;
        QByteArray data = m_pending;
        std::function<QByteArray()> make = std::move(m_pendingMake);
        m_pendingMake = nullptr;
        m_bHasPending = false;
        m_bWriting = true;
        // Making and writing happen unlocked, so writeLater does not wait for the disk. Three
        // snapshots queued during one write cause one more write, of the third.
        lock.unlock();
        if (make) {
            data = make();
            make = nullptr; // what it holds goes on this thread
        }
        write(path, data);
        lock.lock();
        m_bWriting = false;
        m_cv.notify_all();
    }
}
