// Meetlo: stand-in of the video-conference program. It shows its window and
// reports it to the launcher (see stubappwindow.h).

#include "programstart.h"
#include "stubappwindow.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(ProgramStart::beforeApplication(argc, argv), argv);
    ProgramStart::afterApplication();
    CStubAppWindow window(QStringLiteral("Meetlo"), app.arguments().mid(1));
    if (!window.Start())
        return 1;
    return app.exec();
}
