/*
 * Passes an address to the browser through a short-lived private page that redirects to it. open
 * calls write, which picks a private folder, clears old pages, writes the new one and registers it
 * with CPages; then the desktop's opener is started on the page. CPages holds the shared state:
 * one inotify descriptor, and a watch and a timer per page. Its removals depend on a running Qt
 * event loop, which delivers both the read events and the timeouts.
 */
#include "browserpage.h"

#include "writablepaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pages older than this belong to a run that ended without removing them.
const int kStaleMs = 60 * 1000;
// Where reads cannot be watched, a page lives this long at most.
const int kUnwatchedLifeMs = 10 * 60 * 1000;

// Set once in main before any thread starts; read on the GUI thread.
QProcessEnvironment &startEnvironment()
{
    // Filled on first use if keepStartEnvironment has not run by then; a later call to that method
    // replaces the copy.
    static QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return environment;
}
// QTemporaryFile replaces the X's and keeps the ending. The name must go on matching the
// console-*.html filter in write, or leftover pages would no longer be found.
const char kPagePattern[] = "console-XXXXXX.html";
// Read whenever a timer is started, so a change applies from the next read of a page.
int g_readGraceMs = 10 * 1000;

// The pages of this process, each watched for reads (inotify: a close
// after reading) and removed a grace time after the latest one.
class CPages
{
public:
    static CPages &instance()
    {
        static CPages pages;
        return pages;
    }

    void add(const QString &path)
    {
        // Hooked once, at the first page added while an application object exists; without one,
        // the next add tries again.
        if (!m_quitHooked && QCoreApplication::instance()) {
            m_quitHooked = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { CBrowserPage::removeAll(); });
        }
        Page page;
        page.timer = new QTimer;
        page.timer->setSingleShot(true);
        QObject::connect(page.timer, &QTimer::timeout, [this, path] { remove(path); });
        const int wd = watch(path);
        page.wd = wd;
        // A watched page starts without a running timer: the countdown begins with its first read,
        // and a page nobody reads stays until the program quits.
        m_pages.insert(path, page);
        if (wd < 0)
            page.timer->start(kUnwatchedLifeMs);
    }

    // An unknown path is ignored, so removing a page twice does no harm.
    void remove(const QString &path)
    {
        const auto it = m_pages.find(path);
        if (it == m_pages.end())
            return;
        if (it->wd >= 0)
            inotify_rm_watch(m_fd, it->wd);
        // The call may come from this timer's own timeout. Deleting the timer at once would
        // destroy the running handler and the path it captured, which is still needed for the file
        // removal below.
        it->timer->deleteLater();
        m_pages.erase(it);
        QFile::remove(path);
    }

    bool has(const QString &path) const { return m_pages.contains(path); }

    void removeAll()
    {
        // Works on a copy of the keys, because remove erases from the map.
        const QStringList paths = m_pages.keys();
        for (const QString &path : paths)
            remove(path);
    }

private:
    struct Page
    {
        int wd = -1;
        QTimer *timer = nullptr;
    };

    // Opens the inotify descriptor on first need and returns -1 on failure, which add answers with
    // a fixed lifetime. Non-blocking mode lets readEvents drain the queue without hanging, and
    // close-on-exec keeps the descriptor out of the browser. Only closes of read-only opens are
    // watched, so closing the freshly written page does not count as a read.
    int watch(const QString &path)
    {
        if (m_fd < 0) {
            m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_fd < 0)
                return -1;
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.data(), &QSocketNotifier::activated, [this] { readEvents(); });
        }
        return inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE);
    }

    void readEvents()
    {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buf + at);
                // Records vary in length, so the step is the header plus the name length it gives.
                // For a watched file without a name that is 16 bytes: 48 bytes read hold events at
                // 0, 16 and 32.
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (!(event->mask & IN_CLOSE_NOWRITE))
                    continue;
                for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
                    if (it->wd == event->wd)
                        it->timer->start(g_readGraceMs);
            }
        }
    }

    int m_fd = -1;
    QPointer<QSocketNotifier> m_notifier;
    QMap<QString, Page> m_pages;
    bool m_quitHooked = false;
};

// A folder that is the user's alone: owned by the user, no access for
// anyone else.
bool usersAlone(const QString &dir)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is refused. The mask covers
    // group and others: mode 0700 passes, 0750 leaves 050 and fails.
    return lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

// An existing folder is checked but not altered. The check after creation also catches a creation
// that failed.
QString madeUsersAlone(const QString &dir)
{
    if (!QFileInfo::exists(dir))
        CWritablePaths::makeFolders(QFile::encodeName(dir).toStdString());
    return usersAlone(dir) ? dir : QString();
}

} // namespace

// Falls back to the state folder when the runtime folder is unset, relative or open to others, or
// when its subfolder does not qualify. Empty when neither will do.
QString CBrowserPage::folder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && usersAlone(runtime)) {
        const QString dir = madeUsersAlone(runtime + QStringLiteral("/") + QLatin1String(CWritablePaths::kAppFolder));
        if (!dir.isEmpty())
            return dir;
    }
    return madeUsersAlone(QFile::decodeName(CWritablePaths::current().stateHome.c_str()) + QStringLiteral("/")
                          + QLatin1String(CWritablePaths::kAppFolder) + QStringLiteral("/browser"));
}

QString CBrowserPage::write(const QUrl &address)
{
    const QString dir = folder();
    if (dir.isEmpty() || !address.isValid())
        return QString();
    // Pages of an earlier run that ended before removing its own.
    const QDateTime stale = QDateTime::currentDateTimeUtc().addMSecs(-kStaleMs);
    // Pages still tracked by this process are spared whatever their age; CPages removes those
    // itself.
    for (const QFileInfo &old : QDir(dir).entryInfoList({QStringLiteral("console-*.html")}, QDir::Files))
        if (old.lastModified().toUTC() < stale && !CPages::instance().has(old.absoluteFilePath()))
            QFile::remove(old.absoluteFilePath());

    // The encoded address is plain ASCII, so Latin-1 loses nothing. Escaping keeps quotes and
    // ampersands from ending or changing the attributes it is put into.
    const QString target = QString::fromLatin1(address.toEncoded()).toHtmlEscaped();
    const QByteArray page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=%1\">\n"
        "</head><body><a href=\"%1\">%1</a></body></html>\n").arg(target).toUtf8();
    // QTemporaryFile makes the file with mode 0600, under a name nobody can guess.
    QTemporaryFile file(dir + QStringLiteral("/") + QLatin1String(kPagePattern));
    // The page has to outlive this object, so the failure path below must delete it explicitly.
    file.setAutoRemove(false);
    if (!file.open() || file.write(page) != page.size() || !file.flush()) {
        file.remove();
        return QString();
    }
    const QString path = file.fileName();
    file.close();
    CPages::instance().add(path);
    return path;
}

// Opened means that the opener was started or accepted the page, not that the browser has shown
// it.
CBrowserPage::Result CBrowserPage::open(const QUrl &address)
{
    const QString page = write(address);
    if (page.isEmpty())
        return NotWritten;
    // The desktop's opener, as Qt would start it, with the environment the
    // host started with; Qt's own choice where there is none.
    bool opened = false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(page));
    } else {
        QProcess browser;
        browser.setProgram(opener);
        browser.setArguments({QUrl::fromLocalFile(page).toString()});
        browser.setProcessEnvironment(startEnvironment());
        // Keeps the opener from sharing the host's standard input.
        browser.setStandardInputFile(QProcess::nullDevice());
        opened = browser.startDetached();
    }
    if (opened)
        return Opened;
    CPages::instance().remove(page);
    return NoBrowser;
}

void CBrowserPage::removeAll()
{
    CPages::instance().removeAll();
}

void CBrowserPage::setReadGraceMs(int ms)
{
    g_readGraceMs = ms;
}

void CBrowserPage::keepStartEnvironment()
{
    startEnvironment() = QProcessEnvironment::systemEnvironment();
}
