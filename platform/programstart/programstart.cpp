#include "programstart.h"

#include <QApplication>
#include <QStyle>

namespace {

// QT_QPA_PLATFORM was set here, for the application object alone.
bool g_platformSetHere = false;

} // namespace

QByteArray ProgramStart::namedPlatform(int argc, char **argv)
{
    // Qt takes the command line over the environment, and its last -platform.
    QByteArray named;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            named = argv[i + 1];
    return named.isEmpty() ? qgetenv("QT_QPA_PLATFORM") : named;
}

int &ProgramStart::beforeApplication(int &argc, char **argv)
{
    if (namedPlatform(argc, argv).isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        g_platformSetHere = true;
    }
    return argc;
}

void ProgramStart::afterApplication()
{
    if (g_platformSetHere) {
        qunsetenv("QT_QPA_PLATFORM");
        g_platformSetHere = false;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
}
