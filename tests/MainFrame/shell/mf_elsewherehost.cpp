// A stand-in host for the launcher's process tests: the stub application's
// window, reported to the launcher as the host reports its own, which posts
// 2074 (signed in elsewhere) to the launcher's window when it receives
// SIGUSR1, as the host does when the service tells it that the account signed
// in elsewhere.

#include "stubappwindow.h"
#include "windowmessages.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onUsr1(int)
{
    const char byte = 1;
    (void)::write(g_pipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    // First: a signal that comes early waits in the pipe.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return 1;
    std::signal(SIGUSR1, onUsr1);
    QApplication app(argc, argv);
    HWND launcher = 0;
    for (const QString &item : app.arguments().mid(1))
        if (item.startsWith(QLatin1String("Hwnd=")))
            launcher = HWND(item.mid(5).toULongLong());
    QSocketNotifier notifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [launcher] {
        char byte;
        (void)::read(g_pipe[0], &byte, 1);
        PostMessage(launcher, WM_ANOTHER_LOGIN, 0, 0);
    });
    CStubAppWindow window(QStringLiteral("host"), app.arguments().mid(1));
    if (!window.Start())
        return 1;
    return app.exec();
}
