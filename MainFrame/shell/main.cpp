// QvTavloClient: the launcher. One per user session; signs in, then runs the
// main window until quit, log out or a forced return to sign-in.

#include "crashhandler.h"
#include "globalapplication.h"
#include "globalparam.h"
#include "mainframe.h"
#include "shelllog.h"

#include <QDir>
#include <QEventLoop>
#include <QSocketNotifier>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    (void)::write(g_stopPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string prefix = "QvTavloClient_" + GetProductVersion();
    InstallCrashHandler(prefix.c_str(), "MainFrame");
    std::signal(SIGPIPE, SIG_IGN);

    // The web windows' browser views share one OpenGL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    GlobalApplication app(argc, argv);
    const QString programDir = QCoreApplication::applicationDirPath();
    // Before anything reads or runs the installed files.
    PatchPilot::finishInterruptedInstall(programDir);

    MainFrame window;
    app.installNativeEventFilter(&window);
    CGlobalParam::g_strCfgPath = programDir + QStringLiteral("/Config.ini");

    if (window.ifAlreadyRunning()) {
        MF_LOG(5, "main", "another launcher runs");
        return 0;
    }
    window.readLocaVerInfo();
    if (window.CheckIfNeedToInsatll(1) > 0)
        return 0;

    if (!window.ShowLoginWnd()) {
        MF_LOG(5, "main", "the sign-in window cannot be made");
        return 1;
    }
    if (window.loginState() == 0) {
        QEventLoop signIn;
        QObject::connect(&window, &MainFrame::sigLoginDone, &signIn, &QEventLoop::quit);
        signIn.exec();
    }
    if (window.loginState() != 1)
        return 0;

    // SIGTERM and Ctrl+C end the session as closing the window does: the
    // applications save first.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_stopPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
            char byte;
            (void)::read(g_stopPipe[0], &byte, 1);
            notifier->setEnabled(false);
            window.close();
        });
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
    }
    window.InitCtrl();
    window.show();
    window.raise();
    window.activateWindow();
    app.setMainWnd(&window);
    return app.exec();
}
