/*
 * Runs the install step in the order close, stage, swap, restart. slot_install stores the unpacked
 * folders, ends the running programs if asked, and hands over to repAllVerFile, which copies the
 * versions into the journal's staging folder, rewrites Version.xml there and then swaps the staged
 * files in. The task record drives the choices, so setTskInfo has to run before the slots: it sets
 * the install folder from which target paths, process paths and the journal's base are built.
 * Outcomes travel through m_tTskStat, which is reset for a new report and sent by callUpRepIns.
 */
#include "repinstall.h"

#include "installjournal.h"
#include "pilotlog.h"
#include "proclist.h"
#include "testkill.h"
#include "versionfilelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kCloseWaitMs = 30000;
const int kEndGraceMs = 5000;

const char kTxtClose[] = "关闭更新程序的主exe失败";
const char kTxtReplace[] = "解压完成后替换安装文件失败";
const char kTxtDelete[] = "替换文件时删除已有文件%1失败";
const char kTxtCopy[] = "替换文件时拷贝文件%1失败";
const char kTxtVerOpen[] = "安装完成更新版本文件错误";
const char kTxtVerParse[] = "替换完所有文件后更新版本文件错误";
const char kTxtStart[] = "替换安装完后启动新的程序失败";

// Names that pass are appended to the install folder to find running processes. A slash or ".."
// could make that path point elsewhere, and a null character would cut it short in a C string.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Copies a file's bytes and permission bits into a new file at to (the
// staging folder is private, so no temporary name is needed).
bool copyFile(const QString &from, const QString &to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    // O_TRUNC lets a retry or a later version overwrite what was staged before, and O_NOFOLLOW
    // makes the open fail if the last path part is a link. The file stays owner-only until its
    // content is complete.
    const int out = ::fstat(in, &st) == 0
        ? ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
        : -1;
    bool ok = out >= 0;
    for (off_t left = st.st_size; ok && left > 0;) {
        // sendfile may move fewer bytes than asked, so the loop goes on until nothing is left. A 3
        // GiB file needs at least three rounds of at most 1 GiB; an empty file needs none and
        // still succeeds.
        const ssize_t n = ::sendfile(out, in, nullptr, size_t(qMin<off_t>(left, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes while some are still expected means the source became shorter, and counts as
        // a failure instead of looping forever.
        ok = n > 0;
        left -= n;
    }
    // fchmod is not narrowed by the umask, unlike the mode given to open. The mask 0777 drops the
    // set-user-ID, set-group-ID and sticky bits.
    ok = ok && ::fchmod(out, st.st_mode & 0777) == 0;
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    ::close(in);
    if (!ok && out >= 0)
        ::unlink(QFile::encodeName(to).constData());
    return ok;
}

// The folder with links resolved as far as it exists, the missing rest appended.
QString resolvedDir(const QString &dir)
{
    // With "/opt/app/new/sub" where just "/opt/app" exists, two rounds move "/sub" and then "/new"
    // into rest, and the result is the resolved "/opt/app" plus "/new/sub".
    QString existing = QDir::cleanPath(dir);
    QString rest;
    while (!QFileInfo(existing).isDir()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QString();
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return QFileInfo(existing).canonicalFilePath() + rest;
}

// Whether a file at target lands inside dir once links on the way are
// followed (the target itself is replaced, never followed).
bool staysInside(const QString &target, const QString &dir)
{
    // The slash added to root keeps a sibling out: with root "/opt/app", the parent "/opt/app2"
    // shares the prefix but does not match "/opt/app/".
    const QString root = resolvedDir(dir);
    const QString parent = resolvedDir(QFileInfo(target).path());
    return !root.isEmpty() && !parent.isEmpty()
        && (parent == root || parent.startsWith(root + QLatin1Char('/')));
}

} // namespace

RepInstall::RepInstall(QObject *owner)
    : m_pOwner(owner)
{
    // The records must be known to Qt before a queued signal can carry them between threads. The
    // connection below is made by name, so the owner needs a slot with exactly this signature.
    registerUpdateRecordTypes();
    if (owner && !connect(this, SIGNAL(sigRepInsTskStt(int, taskState)), owner,
                          SLOT(slot_recRepInsTskStt(int, taskState))))
        PP_LOG(3, "RepInstall::RepInstall", "error:");
}

RepInstall::~RepInstall() = default;

void RepInstall::setDwnFileDir(const QString &dir)
{
    m_strDwnFileDir = dir;
    PP_LOG(3, "RepInstall::setDwnFileDir", "strDwnFileDir :%s", local(dir).constData());
}

void RepInstall::setTskInfo(const taskInfo &tTskInfo)
{
    m_tTskInfo = tTskInfo;
    const QFileInfo exe(tTskInfo.strMainExeDir);
    m_strDir = QDir::cleanPath(exe.path());
    m_strMainExeName = exe.fileName();
}

void RepInstall::setMapVerDcpFleDir(const QMap<int, QString> &mapVerDcpFleDir)
{
    m_mapVerDcpFleDir = mapVerDcpFleDir;
}

bool RepInstall::runsInHandover() const
{
    return m_tTskInfo.nTaskType == 1 && m_tTskInfo.nNxtStp == 1;
}

QString RepInstall::baseDir() const
{
    return m_tTskInfo.nTaskType == 1 ? m_strDir : QDir::cleanPath(m_strDir + QStringLiteral("/../.."));
}

// Takes pairs from the right until two digits or fewer remain: 100203 gives 3, then 2, then 10, so
// "10.2.3". Going through toInt drops a pair's leading zero.
QString RepInstall::verIntToStr(int nVer)
{
    QString digits = QString::number(nVer);
    QStringList parts;
    while (digits.size() > 2) {
        parts.prepend(QString::number(digits.right(2).toInt()));
        digits.chop(2);
    }
    parts.prepend(QString::number(digits.toInt()));
    return parts.join(QLatin1Char('.'));
}

void RepInstall::callUpRepIns()
{
    emit sigRepInsTskStt(m_tTskInfo.nTaskId, m_tTskStat);
}

void RepInstall::reportEnd(int nCode, const QString &strMsg)
{
    PP_LOG(3, "RepInstall::reportEnd", "callUpRepIns");
    m_tTskStat = taskState();
    m_tTskStat.nProcState = nCode;
    m_tTskStat.strMsg = strMsg;
    callUpRepIns();
}

// Outside Handover a program that stays open has already been reported with 7, yet the install
// still goes on.
void RepInstall::slot_install(QMap<int, QString> mapVerDcpFleDir, int nStopVer, bool bCloseFirst)
{
    setMapVerDcpFleDir(mapVerDcpFleDir);
    // In Handover nothing may be replaced while the launcher still runs.
    if (bCloseFirst && !operateBefRep(m_tTskInfo) && runsInHandover())
        return;
    repAllVerFile(nStopVer);
}

void RepInstall::slot_closeForFull()
{
    emit sigClosed(operateBefRep(m_tTskInfo));
}

bool RepInstall::operateBefRep(const taskInfo &)
{
    if (clseAllProc())
        return true;
    PP_LOG(3, "RepInstall::operateBefRep", "clseAllProc fail");
    reportEnd(7, QString::fromUtf8(kTxtClose));
    return false;
}

bool RepInstall::clseAllProc()
{
    QStringList names;
    for (const QString &name : m_tTskInfo.vecStrAllRelExeName)
        names.append(name);
    names.append(m_strMainExeName);
    QElapsedTimer clock;
    clock.start();
    for (const QString &name : qAsConst(names)) {
        if (!isPlainName(name)) {
            PP_LOG(4, "RepInstall::clseAllProc", "not a program name: %s", local(name).constData());
            continue;
        }
        // Only this user's processes of that file in the install folder.
        const QString path = m_strDir + QLatin1Char('/') + name;
        // Searches again after ending the processes found, because a new instance may have started
        // meanwhile. The time is checked between passes, so one pass can run past the limit.
        for (;;) {
            const QList<qint64> pids = proclist::findByExe(path);
            if (pids.isEmpty())
                break;
            if (clock.elapsed() > kCloseWaitMs)
                return false;
            for (const qint64 pid : pids) {
                PP_LOG(3, "RepInstall::clseAllProc", "ending %s pid %lld", local(name).constData(), pid);
                proclist::endProcess(pid, kEndGraceMs);
            }
        }
    }
    return true;
}

bool RepInstall::repOneVerFile(const QString &strFolder, CInstallJournal &journal, bool bLastVersion)
{
    PP_LOG(3, "RepInstall::repOneVerFile", "repOneVerFile in dir:%s", local(strFolder).constData());
    const QDir folder(strFolder);
    if (!folder.exists() || folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;

    // The downloaded packages lie in the same folder: never copied.
    QStringList sources;
    QDirIterator it(strFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.fileName().contains(QLatin1String(".7z")) || info.isSymLink() || !info.isFile())
            continue;
        sources.append(path);
    }
    std::sort(sources.begin(), sources.end());
    const int nFleCnt = sources.size();
    PP_LOG(3, "RepInstall::repOneVerFile", "nFleCnt:%d", nFleCnt);

    // This is "." for the launcher, whose base is the install folder itself. For an application in
    // "/opt/base/apps/x" the base is "/opt/base" and this is "apps/x", so "bin/a" is staged as
    // "apps/x/bin/a".
    const QString installRel = QDir(baseDir()).relativeFilePath(m_strDir);
    const QString root = QDir::cleanPath(strFolder);
    int done = 0;
    for (const QString &source : qAsConst(sources)) {
        // The archive's top folder is not recreated: top/sub/name -> sub/name.
        QString rel = source.mid(root.size() + 1);
        // For the folder "/d/v1" and the source "/d/v1/pkg/bin/a", rel goes from "pkg/bin/a" to
        // "bin/a". A file directly in the folder has no slash and keeps its name.
        const int slash = rel.indexOf(QLatin1Char('/'));
        if (slash > 0)
            rel = rel.mid(slash + 1);
        const QString target = m_strDir + QLatin1Char('/') + rel;
        if (!staysInside(target, m_strDir)) {
            PP_LOG(3, "RepInstall::repOneVerFile", "fNewFle:%s copy to dir:%s fail (outside)", local(source).constData(),
                   local(target).constData());
            reportEnd(13, QString::fromUtf8(kTxtCopy).arg(source));
            return false;
        }
        const QString relBase = installRel == QLatin1String(".") ? rel : installRel + QLatin1Char('/') + rel;
        // The staged path depends on the place below the base and not on the version, so a later
        // version overwrites the same file of an earlier one and the newest content wins.
        const QString staged = journal.stagedPath(relBase);
        QDir().mkpath(QFileInfo(staged).path());
        if (!copyFile(source, staged)) {
            PP_LOG(3, "RepInstall::repOneVerFile", "fNewFle:%s copy to dir:%s fail", local(source).constData(),
                   local(target).constData());
            reportEnd(13, QString::fromUtf8(kTxtCopy).arg(source));
            return false;
        }
        // Lets a failed swap name the package file instead of the staged one; a later version
        // replaces the entry along with the file.
        m_mapStagedSource.insert(relBase, source);
        ++done;
        m_tTskStat = taskState();
        m_tTskStat.nInsVerIdx = m_nVerIdx;
        m_tTskStat.nInsFleCnt = nFleCnt;
        m_tTskStat.nInsFleDone = done;
        // The report that shows the last file as done would read as completion, so it waits until
        // the swap is committed.
        if (bLastVersion && done == nFleCnt) {
            m_tFinal = m_tTskStat;
            m_bFinalPending = true;
        } else {
            callUpRepIns();
        }
        CTestKill::point("staging");
    }
    return true;
}

int RepInstall::stageVersionFile(CInstallJournal &journal)
{
    const QString rel = CInstallJournal::versionFileRel();
    const QString staged = journal.stagedPath(rel);
    // A package may bring its own Version.xml: that one is updated.
    const QString source = QFileInfo::exists(staged) ? staged : journal.baseDir() + QLatin1Char('/') + rel;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PP_LOG(5, "RepInstall::stageVersionFile", "fail open Version.xml:%s", local(source).constData());
        reportEnd(4, QString::fromUtf8(kTxtVerOpen));
        return 4;
    }
    QDomDocument doc;
    if (!doc.setContent(&file)) {
        PP_LOG(5, "RepInstall::stageVersionFile", "fail setContent Version.xml:%s", local(source).constData());
        reportEnd(4, QString::fromUtf8(kTxtVerParse));
        return 4;
    }
    file.close();

    const QString strLastVer = verIntToStr(m_nInsVer);
    QDomElement root = doc.documentElement();
    // A new application has no entry yet, so one is appended; the other task types change the
    // first matching entry.
    if (m_tTskInfo.nTaskType == 3) {
        QDomElement app = doc.createElement(QStringLiteral("appver"));
        app.setAttribute(QStringLiteral("app_id"), m_tTskInfo.nAppId);
        app.setAttribute(QStringLiteral("ver"), strLastVer);
        root.appendChild(app);
    } else {
        // With app id 0 the mainframe element takes the version. An appver counts when its app_id
        // is a number equal to the task's, so a missing or non-numeric one is passed over.
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            PP_LOG(3, "RepInstall::stageVersionFile", "m_tTskInfo.nAppId:%d", m_tTskInfo.nAppId);
            PP_LOG(3, "RepInstall::stageVersionFile", "strLastVer:%s", local(strLastVer).constData());
            if (m_tTskInfo.nAppId == 0 && e.tagName() == QLatin1String("mainframe")) {
                PP_LOG(3, "RepInstall::stageVersionFile", "mainframe");
                e.setAttribute(QStringLiteral("ver"), strLastVer);
                break;
            }
            if (e.tagName() == QLatin1String("appver")) {
                PP_LOG(3, "RepInstall::stageVersionFile", "applist");
                bool ok = false;
                const int id = e.attribute(QStringLiteral("app_id")).toInt(&ok);
                if (e.hasAttribute(QStringLiteral("app_id")) && ok && id == m_tTskInfo.nAppId) {
                    e.setAttribute(QStringLiteral("ver"), strLastVer);
                    break;
                }
            }
        }
    }

    QDir().mkpath(QFileInfo(staged).path());
    QFile out(staged);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        PP_LOG(5, "RepInstall::stageVersionFile", "fail write open Version.xml:%s", local(staged).constData());
        reportEnd(4, QString::fromUtf8(kTxtVerOpen));
        return 4;
    }
    QTextStream stream(&out);
    stream.setCodec("utf-8");
    // The XML declaration takes its encoding from the stream, so it agrees with the UTF-8 bytes
    // written.
    doc.save(stream, 4, QDomNode::EncodingFromTextStream);
    stream.flush();
    if (out.error() != QFileDevice::NoError) {
        reportEnd(4, QString::fromUtf8(kTxtVerOpen));
        return 4;
    }
    out.close();
    m_mapStagedSource.insert(rel, source);
    PP_LOG(2, "RepInstall::stageVersionFile", "change version xml");
    return 0;
}

void RepInstall::repAllVerFile(int nStopVer)
{
    PP_LOG(2, "RepInstall::repAllVerFile", "begin");
    QList<int> versions = m_mapVerDcpFleDir.keys();
    // The map's keys are ascending, which upper_bound needs: with 100, 200, 300 and a stop at 200,
    // 300 is cut off. A stop version that is not in the map cuts nothing.
    if (nStopVer > 0 && m_mapVerDcpFleDir.contains(nStopVer))
        versions.erase(std::upper_bound(versions.begin(), versions.end(), nStopVer), versions.end());
    if (versions.isEmpty())
        return;
    m_nInsVer = versions.last();
    m_bFinalPending = false;
    m_mapStagedSource.clear();

    CInstallJournal journal(baseDir(), m_tTskInfo.nAppId);
    if (!journal.lock() || !journal.prepare()) {
        PP_LOG(5, "RepInstall::repAllVerFile", "install area of app %d busy or unreadable", m_tTskInfo.nAppId);
        reportEnd(10, QString::fromUtf8(kTxtReplace));
        return;
    }

    for (const int ver : qAsConst(versions)) {
        ++m_nVerIdx;
        m_nRepCnt = 0;
        bool ok = false;
        // A failed version is staged again from its first file, up to m_nMaxRepCnt attempts.
        // Failed attempts report 13 themselves; the 10 below closes the install.
        while (!ok && m_nRepCnt < m_nMaxRepCnt) {
            ok = repOneVerFile(m_mapVerDcpFleDir.value(ver), journal, ver == versions.last());
            ++m_nRepCnt;
        }
        if (!ok) {
            reportEnd(10, QString::fromUtf8(kTxtReplace));
            journal.discard();
            return;
        }
    }
    // Another install, or the launcher, may change Version.xml meanwhile:
    // from reading it to the end of the swap it is this install's alone.
    CVersionFileLock versionLock(journal.baseDir());
    if (!versionLock.isHeld()) {
        reportEnd(4, QString::fromUtf8(kTxtVerOpen));
        journal.discard();
        return;
    }
    if (stageVersionFile(journal) != 0) {
        journal.discard();
        return;
    }

    const QStringList files = journal.stagedFiles();
    bool swapped = false;
    // A failed swap is tried again with the same staged files. The two named failures report the
    // file at fault on each attempt; any other result shows up just as the final 10.
    for (int attempt = 0; attempt < m_nMaxRepCnt && !swapped; ++attempt) {
        QString failedRel;
        const CInstallJournal::SwapResult result = journal.swap(files, &failedRel);
        if (result == CInstallJournal::SwapOk)
            swapped = true;
        else if (result == CInstallJournal::SwapOldNotMoved)
            reportEnd(12, QString::fromUtf8(kTxtDelete).arg(journal.baseDir() + QLatin1Char('/') + failedRel));
        else if (result == CInstallJournal::SwapNewNotMoved)
            reportEnd(13, QString::fromUtf8(kTxtCopy).arg(m_mapStagedSource.value(failedRel, failedRel)));
    }
    // The order matters: commit is tried only after a complete swap, and if it fails the swapped
    // files are taken back before the staging area is discarded.
    if (!swapped || !journal.commit()) {
        if (swapped)
            journal.recover(); // the swap cannot be marked done: undo it
        reportEnd(10, QString::fromUtf8(kTxtReplace));
        journal.discard();
        return;
    }
    // Released after the commit, so no other holder of the lock sees Version.xml before the swap
    // is final, and before the new launcher starts, which may change that file itself.
    versionLock.release();
    PP_LOG(2, "RepInstall::repAllVerFile", "end");
    if (m_bFinalPending) {
        m_tTskStat = m_tFinal;
        callUpRepIns();
        m_bFinalPending = false;
    }
    startNewExeClsSelf();
}

void RepInstall::startNewExeClsSelf()
{
    PP_LOG(2, "RepInstall::startNewExeClsSelf", "begin m_strDir:%s", local(m_strDir).constData());
    if (m_tTskInfo.nTaskType != 1) {
        PP_LOG(3, "RepInstall::startNewExeClsSelf", "m_tTskInfo.nTaskType:%d", m_tTskInfo.nTaskType);
        return;
    }
    if (!QProcess::startDetached(m_tTskInfo.strMainExeDir, QStringList())) {
        PP_LOG(5, "RepInstall::startNewExeClsSelf", "启动更新后的进程失败，进程路径:%s",
               local(m_tTskInfo.strMainExeDir).constData());
        // The files are already committed at this point, so a failed start is reported with 11 but
        // undoes nothing.
        reportEnd(11, QString::fromUtf8(kTxtStart));
        return;
    }
    PP_LOG(3, "RepInstall::startNewExeClsSelf", "start:%s success", local(m_tTskInfo.strMainExeDir).constData());
    // The new launcher runs: the replace-and-install program has done its work.
    if (runsInHandover() && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}
