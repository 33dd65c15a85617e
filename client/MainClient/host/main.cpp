// Dazozid: the host program. Started by the launcher with the session (see
// MainClient), never by the user.

#include "crashhandler.h"
#include "globalapplication.h"
#include "mainclient.h"

#include <string>

int main(int argc, char* argv[])
{
    const std::string prefix = "QvMonitor_" + GetProductVersion();
    InstallCrashHandler(prefix.c_str(), "MainClient");

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    int result = 0;
    {
        GlobalApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments();
        {
            MainClient window;
            app.installNativeEventFilter(&window);
            if (window.Initialize(args))
                window.show();
            app.setMainWnd(&window);
            result = app.exec();
        }
    }
    (void)result;
    return 0;
}
