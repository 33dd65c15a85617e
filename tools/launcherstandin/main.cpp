// launcherstandin: starts and embeds the host program as the launcher does
// (see launcherstandin.h). Also, as a third process for tests:
//   launcherstandin --send-once HWND MESSAGE WPARAM LPARAM
// sends one message and prints "result R".

#include "launcherstandin.h"
#include "programstart.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes to end 1 and a socket notifier in main watches end 0. Both are -1
// until the pair is made.
int g_signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, so it just writes a byte; the window is
// closed later from the event loop.
void OnStopSignal(int)
{
    const char byte = 1;
    (void)::write(g_signalPipe[1], &byte, 1);
}

// Returns the process's exit code: 2 unless there are exactly four arguments, else 0, whatever the
// receiver answered.
int SendOnce(const QStringList& args)
{
    if (args.size() != 4)
        return 2;
    const LRESULT r = SendMessage(HWND(args[0].toULongLong()), args[1].toUInt(), WPARAM(args[2].toULongLong()),
                                  LPARAM(args[3].toLongLong()));
    std::printf("result %lld\n", static_cast<long long>(r));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A write to a pipe whose reader has gone, such as the host's input, then fails with an error
    // instead of ending this program.
    std::signal(SIGPIPE, SIG_IGN);
    // beforeApplication runs before the QApplication constructor and supplies its argc. Qt keeps a
    // reference to that number, so it must stay valid as long as app does.
    QApplication app(ProgramStart::beforeApplication(argc, argv), argv);
    ProgramStart::afterApplication();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stands in for the launcher: starts and embeds Dazozid."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("The host program."),
                                        QStringLiteral("PATH"),
                                        QCoreApplication::applicationDirPath() + QStringLiteral("/module/Dazozid/Dazozid"));
    // May be given several times; values() below collects the items in their order.
    const QCommandLineOption argOption(QStringLiteral("arg"), QStringLiteral("A harmless Key=value for the host."),
                                       QStringLiteral("ITEM"));
    const QCommandLineOption waitOption(QStringLiteral("wait"), QStringLiteral("Start the host on \"start\"."));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window to FILE after the first show."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption shotAfterOption(QStringLiteral("screenshot-after"),
                                             QStringLiteral("Milliseconds after the first show."),
                                             QStringLiteral("MS"), QStringLiteral("8000"));
    const QCommandLineOption sendOnceOption(QStringLiteral("send-once"),
                                            QStringLiteral("Send one message (HWND MESSAGE WPARAM LPARAM) and exit."));
    parser.addOptions({hostOption, argOption, waitOption, shotOption, shotAfterOption, sendOnceOption});
    parser.process(app);

    // Leaves before any window or host process is created.
    if (parser.isSet(sendOnceOption))
        return SendOnce(parser.positionalArguments());

    STANDIN_OPTIONS options;
    options.hostPath = parser.value(hostOption);
    options.hostArgs = parser.values(argOption);
    options.wait = parser.isSet(waitOption);
    options.screenshot = parser.value(shotOption);
    // Text that is not a number gives 0, which takes the picture as soon as the event loop runs
    // again after the first show.
    options.screenshotAfterMs = parser.value(shotAfterOption).toInt();

    // Declared after app and so destroyed before it, as its destructor still uses qApp.
    CLauncherStandIn window(options);
    // Ctrl+C and SIGTERM close the window as its close button does: the host
    // saves first.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        // SOCK_CLOEXEC keeps both ends out of the host process.
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
            char byte;
            (void)::read(g_signalPipe[0], &byte, 1);
            // One stop request is enough: later signals still write their byte, but nothing reads
            // it.
            notifier->setEnabled(false);
            window.close();
        });
        // Installed only once the pair exists, so the handler has a valid descriptor to write to.
        // Without the pair, both signals keep their default action.
        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);
    }
    window.show();
    if (!window.Start()) {
        std::fprintf(stderr, "launcherstandin: the window cannot receive messages\n");
        return 1;
    }
    return app.exec();
}
