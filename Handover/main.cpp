// Handover: finishes an update of the launcher's own files from the copy the
// launcher placed in "<program dir>/MainFrameTmpUp".

#include "handover.h"
#include "opaquewindows.h"
#include "programstart.h"
#include "taskbarentries.h"
#include "uifont.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(ProgramStart::beforeApplication(argc, argv), argv);
    ProgramStart::afterApplication();
    UiFont_Install();
    OpaqueWindows::install();
    TaskbarEntries::install();
    Handover window(QApplication::arguments(), QCoreApplication::applicationDirPath());
    QObject::connect(&window, &Handover::sigEndProgram, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}
