#include "winmsgsocketdir.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcWinMsg)

namespace {

// Letters, digits, '.' and '-' stay; anything else becomes '_'.
QByteArray fileNamePart(QByteArray text)
{
    for (char& c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || c == '.' || c == '-';
        if (!keep)
            c = '_';
    }
    return text;
}

QByteArray homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home;
    if (const passwd* pw = getpwuid(getuid()))
        return QByteArray(pw->pw_dir);
    return {};
}

QByteArray hostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return fileNamePart(name);
}

} // namespace

QByteArray CWinMsgSocketDir::folder()
{
    // The real uid: a process that only changed its effective uid still
    // belongs to its user's windows.
    const uid_t uid = getuid();
    QByteArray dir;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        dir = runtime + "/tavlo-winmsg-" + QByteArray::number(uint(uid));
    } else {
        // Never a fixed name in a shared folder: whoever makes it first would
        // own every window's socket. A home that others may write to is
        // shared too: they could swap the folder after it was checked.
        const QByteArray home = homeFolder();
        struct stat st;
        if (home.isEmpty() || stat(home.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            qCWarning(lcWinMsg, "window messages are off: XDG_RUNTIME_DIR is not set and there is no home folder (%s)",
                      home.constData());
            return {};
        }
        if (st.st_uid != uid || (st.st_mode & 022) != 0) {
            qCWarning(lcWinMsg,
                      "window messages are off: XDG_RUNTIME_DIR is not set and the home folder %s is not private "
                      "(owner uid %u, mode %03o; needs owner uid %u, no write access for group and others)",
                      home.constData(), uint(st.st_uid), uint(st.st_mode & 07777), uint(uid));
            return {};
        }
        // One per machine: a home shared over the network holds the sockets
        // of each machine apart.
        dir = home + "/.tavlo-winmsg-" + hostName();
    }

    if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcWinMsg, "window messages are off: cannot create the socket folder %s: %s", dir.constData(),
                  strerror(errno));
        return {};
    }
    // Checked after creating too: someone else may have made it first.
    struct stat st;
    if (lstat(dir.constData(), &st) != 0) {
        qCWarning(lcWinMsg, "window messages are off: socket folder %s: %s", dir.constData(), strerror(errno));
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0777) != 0700) {
        qCWarning(lcWinMsg,
                  "window messages are off: socket folder %s is not a private folder of this user "
                  "(%s, owner uid %u, mode %03o; needs a folder of uid %u with mode 700)",
                  dir.constData(), S_ISLNK(st.st_mode) ? "a symbolic link" : S_ISDIR(st.st_mode) ? "a folder" : "not a folder",
                  uint(st.st_uid), uint(st.st_mode & 07777), uint(uid));
        return {};
    }
    return dir;
}

QByteArray CWinMsgSocketDir::socketPath(HWND hwnd)
{
    const QByteArray dir = folder();
    if (dir.isEmpty())
        return {};
    const QByteArray path = dir + "/win-" + displayTag() + '-' + QByteArray::number(qulonglong(hwnd));
    if (path.size() >= int(sizeof(sockaddr_un::sun_path))) {
        qCWarning(lcWinMsg, "window messages are off: socket path too long: %s", path.constData());
        return {};
    }
    return path;
}

QByteArray CWinMsgSocketDir::displayTag()
{
    // "host:N.S" and "host:N" name the same server.
    QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon >= 0 && dot > colon)
        display.truncate(dot);
    if (display.isEmpty())
        return "none";
    return fileNamePart(display);
}
