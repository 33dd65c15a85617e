#include "browserpage.h"

#include "writablepaths.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kPageLifeMs = 60 * 1000;

// Set once in main before any thread starts; read on the GUI thread.
QProcessEnvironment &startEnvironment()
{
    static QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return environment;
}
const char kPagePattern[] = "console-XXXXXX.html";

// A folder that is the user's alone: owned by the user, no access for
// anyone else.
bool usersAlone(const QString &dir)
{
    struct stat st;
    return lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

QString madeUsersAlone(const QString &dir)
{
    if (!QFileInfo::exists(dir))
        CWritablePaths::makeFolders(QFile::encodeName(dir).toStdString());
    return usersAlone(dir) ? dir : QString();
}

} // namespace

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
    const QDateTime stale = QDateTime::currentDateTimeUtc().addMSecs(-kPageLifeMs);
    for (const QFileInfo &old : QDir(dir).entryInfoList({QStringLiteral("console-*.html")}, QDir::Files))
        if (old.lastModified().toUTC() < stale)
            QFile::remove(old.absoluteFilePath());

    const QString target = QString::fromLatin1(address.toEncoded()).toHtmlEscaped();
    const QByteArray page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=%1\">\n"
        "</head><body><a href=\"%1\">%1</a></body></html>\n").arg(target).toUtf8();
    // QTemporaryFile makes the file with mode 0600, under a name nobody can guess.
    QTemporaryFile file(dir + QStringLiteral("/") + QLatin1String(kPagePattern));
    file.setAutoRemove(false);
    if (!file.open() || file.write(page) != page.size() || !file.flush()) {
        file.remove();
        return QString();
    }
    const QString path = file.fileName();
    file.close();
    QTimer::singleShot(kPageLifeMs, [path] { QFile::remove(path); });
    return path;
}

void CBrowserPage::keepStartEnvironment()
{
    startEnvironment() = QProcessEnvironment::systemEnvironment();
}

bool CBrowserPage::open(const QUrl &address)
{
    const QString page = write(address);
    if (page.isEmpty())
        return false;
    // The desktop's opener, as Qt would start it, with the environment the
    // host started with; Qt's own choice where there is none.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(page));
    QProcess browser;
    browser.setProgram(opener);
    browser.setArguments({QUrl::fromLocalFile(page).toString()});
    browser.setProcessEnvironment(startEnvironment());
    browser.setStandardInputFile(QProcess::nullDevice());
    return browser.startDetached();
}
