// Handover: finishes an update of the launcher's own files from the copy the
// launcher placed in "<program dir>/MainFrameTmpUp".

#include "desktopwindows.h"
#include "handover.h"
#include "programstart.h"
#include "uifont.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(ProgramStart::beforeApplication(argc, argv), argv);
    ProgramStart::afterApplication();
    UiFont_Install();
    DesktopWindows::install(DesktopWindows::Opaque | DesktopWindows::TaskBar);
    Handover window(QApplication::arguments(), QCoreApplication::applicationDirPath());
    QObject::connect(&window, &Handover::sigEndProgram, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}
