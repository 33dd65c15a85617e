// Brightcast: stand-in of the streaming program. It takes its authorisation
// code ("Code=" on standard input) and shows its window; the launcher does
// not embed it.

#include "programstart.h"
#include "stubappwindow.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(ProgramStart::beforeApplication(argc, argv), argv);
    ProgramStart::afterApplication();
    CStubAppWindow window(QStringLiteral("Brightcast"), app.arguments().mid(1));
    window.show();
    if (!window.Start())
        return 1;
    return app.exec();
}
