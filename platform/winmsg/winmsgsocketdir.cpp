#include "winmsgsocketdir.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcWinMsg)

QByteArray CWinMsgSocketDir::folder()
{
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    if (!base.startsWith('/'))
        base = "/tmp";
    // The real uid: a process that only changed its effective uid still
    // belongs to its user's windows.
    const uid_t uid = getuid();
    const QByteArray dir = base + "/tavlo-winmsg-" + QByteArray::number(uint(uid));

    if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcWinMsg, "cannot create %s: %s", dir.constData(), strerror(errno));
        return {};
    }
    // Checked after creating too: someone else may have made it first.
    struct stat st;
    if (lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid
        || (st.st_mode & 077) != 0) {
        qCWarning(lcWinMsg, "refusing socket folder %s: not a private folder of this user",
                  dir.constData());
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
        qCWarning(lcWinMsg, "socket path too long: %s", path.constData());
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
    for (char& c : display) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || c == '.' || c == '-';
        if (!keep)
            c = '_';
    }
    return display;
}
