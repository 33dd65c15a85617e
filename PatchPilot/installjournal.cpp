/*
 * Replaces a set of files in an install folder so that an interrupted install can be undone or
 * completed later. Each application has an area dependConfig/UpInstall/<id> with staged files in
 * new, replaced files in old, a lock file and journal.json. The order of calls is lock, prepare,
 * staging, stagedFiles, swap, commit. While the journal says "swap", recover puts the old files
 * back; once it says "commit", the new files stay and only the area is cleared. Without a journal,
 * whatever lies in new and old is disposable.
 */
#include "installjournal.h"

#include "pilotlog.h"
#include "testkill.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kVersionRel[] = "dependConfig/Version.xml";

QByteArray fsName(const QString &path)
{
    return QFile::encodeName(path);
}

bool existsNoFollow(const QString &path)
{
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is missing.
    struct stat st {};
    return ::lstat(fsName(path).constData(), &st) == 0;
}

bool renamePath(const QString &from, const QString &to)
{
    // rename replaces an existing target in one step, but works only within one file system.
    return ::rename(fsName(from).constData(), fsName(to).constData()) == 0;
}

// A second name for path's file at copy, keeping path in place: a hard link,
// or a real copy where the file system has none. A symbolic link or a folder
// is moved instead.
bool keepBackup(const QString &path, const QString &copy)
{
    struct stat st {};
    if (::lstat(fsName(path).constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
        return renamePath(path, copy);
    ::unlink(fsName(copy).constData());
    // link and QFile::copy both refuse a name that exists, so a leftover copy is unlinked first. A
    // hard link is enough as a backup because the swap replaces the name and does not write into
    // the old file.
    if (::link(fsName(path).constData(), fsName(copy).constData()) == 0)
        return true;
    return QFile::copy(path, copy);
}

bool makeParent(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).path());
}

void syncDir(const QString &dir)
{
    // Syncing a folder makes the names in it durable after a create, rename or remove. It is best
    // effort: a failure is not reported.
    const int fd = ::open(fsName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool syncFile(const QString &path)
{
    // With O_NOFOLLOW a symbolic link fails to open, so a staged link stops the swap before the
    // journal is written.
    const int fd = ::open(fsName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool isPlainRel(const QString &rel)
{
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')))
        return false;
    // "a/b" passes; "a//b" has an empty part and "a/../b" a "..", so both are refused.
    const QStringList parts = rel.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString &p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

} // namespace

CInstallJournal::CInstallJournal(const QString &strBaseDir, int nAppId)
    : m_strBase(QDir::cleanPath(strBaseDir))
    , m_strArea(m_strBase + QStringLiteral("/dependConfig/UpInstall/") + QString::number(nAppId))
{
}

CInstallJournal::~CInstallJournal()
{
    // Closing the descriptor gives up the lock; the lock file itself stays.
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
}

QString CInstallJournal::versionFileRel()
{
    return QLatin1String(kVersionRel);
}

QString CInstallJournal::areaPath(const char *name) const
{
    return m_strArea + QLatin1Char('/') + QLatin1String(name);
}

QString CInstallJournal::stagedPath(const QString &rel) const
{
    return areaPath("new") + QLatin1Char('/') + rel;
}

bool CInstallJournal::lock()
{
    if (m_nLockFd >= 0)
        return true;
    if (!QDir().mkpath(m_strArea))
        return false;
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock on.
    const int fd = ::open(fsName(areaPath("lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Does not wait: if another process, or another journal object in this one, holds the area,
    // lock returns false at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_nLockFd = fd;
    return true;
}

bool CInstallJournal::writeJournal(const char *state, const QVector<Entry> &entries, const QStringList &dirs)
{
    QJsonArray list;
    for (const Entry &e : entries)
        list.append(QJsonObject {{QStringLiteral("path"), e.rel}, {QStringLiteral("old"), e.hadOld}});
    const QJsonObject root {{QStringLiteral("state"), QLatin1String(state)},
                            {QStringLiteral("entries"), list},
                            {QStringLiteral("dirs"), QJsonArray::fromStringList(dirs)}};
    // QSaveFile writes to a temporary file and renames it on commit, so a reader finds the
    // previous journal or the new one, not half of one. A new lib/a.so in a new folder is recorded
    // with path "lib/a.so", old false, and dirs ["lib"].
    QSaveFile file(areaPath("journal.json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (file.write(data) != data.size() || !file.commit())
        return false;
    syncDir(m_strArea);
    return true;
}

bool CInstallJournal::readJournal(QString *state, QVector<Entry> *entries, QStringList *dirs) const
{
    QFile file(areaPath("journal.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Damaged JSON parses to an empty object, so the state is empty and the check below refuses
    // it.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    *state = root.value(QStringLiteral("state")).toString();
    if (*state != QLatin1String("swap") && *state != QLatin1String("commit"))
        return false;
    entries->clear();
    for (const QJsonValue &v : root.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.rel = o.value(QStringLiteral("path")).toString();
        e.hadOld = o.value(QStringLiteral("old")).toBool();
        // A journal names paths below the base only.
        if (!isPlainRel(e.rel))
            return false;
        entries->append(e);
    }
    dirs->clear();
    for (const QJsonValue &v : root.value(QStringLiteral("dirs")).toArray()) {
        const QString d = v.toString();
        if (!isPlainRel(d))
            return false;
        dirs->append(d);
    }
    return true;
}

// Undoes a swap from whatever point it reached, judging each entry by what is on disk. Say a was
// replaced, b only backed up and c not begun: a's new file returns to staging and its backup takes
// its place, b's backup is renamed over the same old file, and c is skipped because it has no
// backup.
void CInstallJournal::rollBack(const QVector<Entry> &entries, const QStringList &dirs)
{
    for (int i = entries.size() - 1; i >= 0; --i) {
        const Entry &e = entries.at(i);
        const QString target = m_strBase + QLatin1Char('/') + e.rel;
        const QString staged = stagedPath(e.rel);
        const QString backup = areaPath("old") + QLatin1Char('/') + e.rel;
        // The new file goes back to the staging folder, so a retry can use it.
        if (e.hadOld) {
            if (!existsNoFollow(backup))
                continue; // the old file never moved
            // No staged file means that it was already moved in, so the target is the new file.
            // keepBackup leaves a regular file in place until the backup is renamed over it.
            if (existsNoFollow(target) && !existsNoFollow(staged)) {
                makeParent(staged);
                keepBackup(target, staged);
            }
            // If target and backup are still two names of one file, rename succeeds without doing
            // anything, and the second name stays in old until emptyArea.
            if (!renamePath(backup, target))
                PP_LOG(5, "CInstallJournal::rollBack", "cannot restore %s", fsName(target).constData());
        } else if (existsNoFollow(target) && !existsNoFollow(staged)) {
            makeParent(staged);
            renamePath(target, staged);
        }
    }
    // Innermost folders go first. rmdir refuses a folder that is not empty, so one that holds
    // other files stays.
    for (int i = dirs.size() - 1; i >= 0; --i)
        ::rmdir(fsName(m_strBase + QLatin1Char('/') + dirs.at(i)).constData());
}

void CInstallJournal::emptyArea()
{
    QDir(areaPath("new")).removeRecursively();
    QDir(areaPath("old")).removeRecursively();
    QFile::remove(areaPath("journal.json.tmp"));
}

bool CInstallJournal::recover()
{
    if (!QFileInfo::exists(areaPath("journal.json"))) {
        emptyArea();
        return true;
    }
    QString state;
    QVector<Entry> entries;
    QStringList dirs;
    // A journal that cannot be understood blocks the area: nothing is moved or deleted, and
    // prepare fails too.
    if (!readJournal(&state, &entries, &dirs)) {
        PP_LOG(5, "CInstallJournal::recover", "unreadable journal in %s, left alone", fsName(m_strArea).constData());
        return false;
    }
    if (state == QLatin1String("swap")) {
        PP_LOG(3, "CInstallJournal::recover", "rolling back an interrupted install in %s",
               fsName(m_strArea).constData());
        rollBack(entries, dirs);
    } else {
        // "commit" is written only after all the renames are done, so there is nothing left to
        // move.
        PP_LOG(3, "CInstallJournal::recover", "completing an interrupted install in %s",
               fsName(m_strArea).constData());
    }
    // The journal goes first: once it is gone, what is left is only litter.
    if (!QFile::remove(areaPath("journal.json")))
        return false;
    // The removal should be on disk before the backups go; otherwise a power cut could bring back
    // a "swap" journal whose old files are missing.
    syncDir(m_strArea);
    emptyArea();
    return true;
}

bool CInstallJournal::prepare()
{
    // recover also empties the staging folder, so files have to be staged after prepare, not
    // before.
    if (!recover())
        return false;
    return QDir().mkpath(areaPath("new"));
}

QStringList CInstallJournal::stagedFiles() const
{
    const QString root = areaPath("new");
    QStringList rels;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        rels.append(it.next().mid(root.size() + 1));
    std::sort(rels.begin(), rels.end());
    // The version file goes last, so it changes only after the other files are in place. Sorted
    // bin/a, dependConfig/Version.xml, lib/b becomes bin/a, lib/b, dependConfig/Version.xml.
    const int version = rels.indexOf(versionFileRel());
    if (version >= 0)
        rels.move(version, rels.size() - 1);
    return rels;
}

CInstallJournal::SwapResult CInstallJournal::swap(const QStringList &rels, QString *failedRel)
{
    QVector<Entry> entries;
    QStringList dirs;
    for (const QString &rel : rels) {
        Entry e;
        e.rel = rel;
        // Recorded before anything moves: later the disk alone cannot tell a replaced file from an
        // added one, and rollBack treats them differently.
        e.hadOld = existsNoFollow(m_strBase + QLatin1Char('/') + rel);
        entries.append(e);
        // Folders the swap must create, outermost first.
        QStringList missing;
        // Walks up until a folder exists or is already listed. For a/b/c.txt with neither folder
        // there, a/b and then a are prepended, giving a, a/b.
        for (QString dir = QFileInfo(rel).path(); dir != QLatin1String("."); dir = QFileInfo(dir).path()) {
            if (existsNoFollow(m_strBase + QLatin1Char('/') + dir) || dirs.contains(dir))
                break;
            missing.prepend(dir);
        }
        dirs += missing;
    }
    // The staged files and their names reach the disk before the journal
    // lets anything be swapped: after a power cut the new side is whole.
    QSet<QString> stagedDirs;
    for (const Entry &e : qAsConst(entries)) {
        if (!syncFile(stagedPath(e.rel))) {
            PP_LOG(3, "CInstallJournal::swap", "cannot sync %s", fsName(stagedPath(e.rel)).constData());
            *failedRel = e.rel;
            return SwapNewNotMoved;
        }
        // Climbs from the file's folder up to and including the area, and stops early at a folder
        // already collected, since its parents are in the set too.
        for (QString dir = QFileInfo(stagedPath(e.rel)).path(); dir.startsWith(m_strArea);
             dir = QFileInfo(dir).path()) {
            if (stagedDirs.contains(dir))
                break;
            stagedDirs.insert(dir);
        }
    }
    for (const QString &dir : qAsConst(stagedDirs))
        syncDir(dir);
    // Nothing in the install folder has been touched before this point. From here on, recover can
    // undo an interruption.
    if (!writeJournal("swap", entries, dirs)) {
        *failedRel = QString();
        return SwapNoJournal;
    }
    // Created after the journal lists them, so that rollBack knows which ones to remove. Outermost
    // first means each mkdir has its parent.
    for (const QString &dir : dirs)
        QDir().mkdir(m_strBase + QLatin1Char('/') + dir);

    for (const Entry &e : entries) {
        const bool versionFile = e.rel == versionFileRel();
        const QString target = m_strBase + QLatin1Char('/') + e.rel;
        const QString backup = areaPath("old") + QLatin1Char('/') + e.rel;
        if (versionFile)
            CTestKill::point("version");
        if (e.hadOld) {
            // The old file stays in place under a second name, and the new one
            // replaces it in one rename: the target never goes missing, so a
            // launcher killed in between still starts and rolls back.
            if (!makeParent(backup) || !keepBackup(target, backup)) {
                PP_LOG(3, "CInstallJournal::swap", "fOldFle.exists remove dir:%s fail", fsName(target).constData());
                *failedRel = e.rel;
                rollBack(entries, dirs);
                // The rollback is done, so the journal goes; the next recover then just clears the
                // area.
                QFile::remove(areaPath("journal.json"));
                return SwapOldNotMoved;
            }
            if (!versionFile)
                CTestKill::point("swap");
        }
        if (!renamePath(stagedPath(e.rel), target)) {
            // Saved at once, because the calls below may overwrite errno.
            const int err = errno;
            // The result tells which side failed: a refused change over an old file counts as the
            // old file not moving, while a full disk, or a refusal where there was no old file,
            // counts as the new one. If the target was a link, keepBackup moved it and the backup
            // is the only copy, so it is unlinked only while the target exists.
            if (e.hadOld && (err == EACCES || err == EPERM || err == EROFS)) {
                // The folder refuses changes: the old file cannot go. It is
                // still in place, so its second name goes again.
                if (existsNoFollow(target))
                    ::unlink(fsName(backup).constData());
                PP_LOG(3, "CInstallJournal::swap", "fOldFle.exists remove dir:%s fail", fsName(target).constData());
                *failedRel = e.rel;
                rollBack(entries, dirs);
                QFile::remove(areaPath("journal.json"));
                return SwapOldNotMoved;
            }
            PP_LOG(3, "CInstallJournal::swap", "fNewFle:%s copy to dir:%s fail", fsName(stagedPath(e.rel)).constData(),
                   fsName(target).constData());
            *failedRel = e.rel;
            rollBack(entries, dirs);
            QFile::remove(areaPath("journal.json"));
            return SwapNewNotMoved;
        }
        CTestKill::point(versionFile ? "version" : "swap");
    }
    // The journal still says "swap" here, so until commit is called a recover takes the whole
    // install back.
    return SwapOk;
}

bool CInstallJournal::commit()
{
    QString state;
    QVector<Entry> entries;
    QStringList dirs;
    // The list comes from the journal on disk, so commit returns false when no swap has written
    // one.
    if (!readJournal(&state, &entries, &dirs))
        return false;
    // The renames reach the disk before the journal says they are done.
    QSet<QString> parents;
    for (const Entry &e : qAsConst(entries))
        parents.insert(QFileInfo(m_strBase + QLatin1Char('/') + e.rel).path());
    for (const QString &dir : qAsConst(parents))
        syncDir(dir);
    // The turning point: interrupted before this write, the install is rolled back; after it, the
    // new files stay.
    if (!writeJournal("commit", entries, dirs))
        return false;
    CTestKill::point("version");
    QFile::remove(areaPath("journal.json"));
    syncDir(m_strArea);
    CTestKill::point("version");
    emptyArea();
    CTestKill::point("version");
    return true;
}

void CInstallJournal::discard()
{
    // The journal is not touched, so this is for an area without a pending swap: with the backups
    // gone, rollBack could not restore replaced files.
    emptyArea();
}

int CInstallJournal::recoverAll(const QString &strBaseDir)
{
    const QString root = QDir::cleanPath(strBaseDir) + QStringLiteral("/dependConfig/UpInstall");
    int recovered = 0;
    bool failed = false;
    const QStringList areas = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : areas) {
        bool numeric = false;
        const int appId = name.toInt(&numeric);
        if (!numeric)
            continue;
        // Lives for one pass of the loop, so each area's lock is given up before the next area is
        // opened.
        CInstallJournal journal(strBaseDir, appId);
        if (!journal.lock())
            continue; // an install runs there now
        // Asked under the lock and before recover, which removes the journal.
        const bool interrupted = QFileInfo::exists(journal.areaPath("journal.json"));
        if (!journal.recover())
            failed = true;
        else if (interrupted)
            ++recovered;
    }
    // One failed area makes the result -1, though the others are still handled. With one
    // interrupted, one idle and one locked area the result is 1.
    return failed ? -1 : recovered;
}
