// QvTavloClient: the launcher. One per user session; signs in, then runs the
// main window until quit, log out or a forced return to sign-in.

#include "crashhandler.h"
#include "desktopwindows.h"
#include "globalapplication.h"
#include "globalparam.h"
#include "mainframe.h"
#include "proclist.h"
#include "shelllog.h"
#include "threadkeeper.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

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

// A finished self-update leaves the installer's copy in MainFrameTmpUp. The
// installer starts this launcher just before it ends: the folder goes once no
// installer runs from it (asked again for a few seconds), and a later
// self-update makes it afresh.
void removeSettledUpdateCopy(const QString &programDir, int roundsLeft = 20)
{
    const QString copy = programDir + QStringLiteral("/MainFrameTmpUp");
    if (!QFileInfo::exists(copy))
        return;
    if (!proclist::findByExe(copy + QStringLiteral("/Handover")).isEmpty()) {
        if (roundsLeft > 0)
            QTimer::singleShot(500, qApp, [programDir, roundsLeft] {
                removeSettledUpdateCopy(programDir, roundsLeft - 1);
            });
        return;
    }
    if (!QDir(copy).removeRecursively())
        MF_LOG(5, "main", "cannot remove %s", copy.toLocal8Bit().constData());
}

// The session, from the application object's making to its end.
int runSession(int &argc, char *argv[])
{
    GlobalApplication app(argc, argv);
    // The launcher's questions and windows opened by the user's click or key
    // get the keyboard under every window manager.
    DesktopWindows::install(DesktopWindows::Keyboard);
    CThreadKeeper::watchEnd();
    if (!GlobalApplication::installQtTranslations())
        MF_LOG(4, "main", "no Chinese translations of Qt (qttranslations5-l10n): its dialogs speak English");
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
    removeSettledUpdateCopy(programDir);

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

    // SIGTERM and SIGINT (scripts/run's Ctrl+C) end the session as the close
    // button does once confirmed: the applications save first.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_stopPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
            char byte;
            (void)::read(g_stopPipe[0], &byte, 1);
            notifier->setEnabled(false);
            window.closeProgram();
        });
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
    }
    window.InitCtrl();
    // Centred on the screen: with no place of its own bare X opens it at the
    // corner, and a window manager wherever its placement rule puts it.
    window.centreOnScreen();
    window.show();
    window.raise();
    window.activateWindow();
    app.setMainWnd(&window);
    return app.exec();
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
    // A call into a library that outlived the end's limit still uses the
    // libraries' and Qt's static data: the process then ends as the session
    // does, without the destructors that would free it under that call.
    return CThreadKeeper::endProcess(runSession(argc, argv));
}
