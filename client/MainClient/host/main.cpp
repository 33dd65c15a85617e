// Dazozid: the host program. Started by the launcher with the session (see
// MainClient), never by the user.

#include "browserpage.h"
#include "crashhandler.h"
#include "globalapplication.h"
#include "launcherowner.h"
#include "mainclient.h"
#include "threadkeeper.h"
#include "windowmessages.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <malloc.h>

#include <string>

int main(int argc, char* argv[])
{
    // Two malloc heaps for all threads. By default glibc gives threads heaps
    // of their own, up to eight per core, and each heap keeps what its
    // threads freed. A tour in the live view ends and starts a decoder thread
    // per play window at every page, so the memory freed at one page stayed
    // scattered over dozens of heaps and the process kept growing (a 5x5 tour:
    // +6 % resident memory from minute 2 to 10, against +0.5 % with two
    // heaps). Two heaps cost no measurable CPU time in 16-window playback.
    // Set before any thread starts, while glibc still takes the limit.
    mallopt(M_ARENA_MAX, 2);

    const std::string prefix = "QvMonitor_" + GetProductVersion();
    InstallCrashHandler(prefix.c_str(), "MainClient");

    // Qt Quick parts of the pages (the playback time line) draw with the
    // software scene graph: their Canvas drawing looks the same on every X
    // server, a remote or virtual one included, and needs no GPU or OpenGL
    // driver. A process-wide choice, so it is made here, before the
    // application object, and QT_QUICK_BACKEND still overrides it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);

    // Nothing here draws with OpenGL (the Qt Quick parts use the software
    // scene graph above, the video its own X11 path), yet Qt's X11 platform
    // loads its GLX integration for the first native window, and with it the
    // system's GL driver: with a software driver (Mesa's, LLVM and all) that
    // is about a hundred megabytes to map and relocate while the first screen
    // is built. QT_XCB_GL_INTEGRATION, when set, still decides.
    // The browser the host starts gets the environment from before this.
    CBrowserPage::keepStartEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    int result = 0;
    {
        GlobalApplication app(argc, argv);
        CThreadKeeper::watchEnd();
        GlobalApplication::installQtTranslations();
        const QStringList args = QCoreApplication::arguments();
        {
            MainClient window;
            CLauncherOwner owner(&window, [&window] { return quint64(window.MainFrameHwnd()); });
            // The pop-ups are placed again as on the launcher's move message.
            owner.setMovedCallback([&window] {
                if (window.isVisible())
                    PostMessage(HWND(window.winId()), WM_MAINFRAME_MOVEEVENT, 0, 0);
            });
            app.installNativeEventFilter(&window);
            if (window.Initialize(args))
                window.show();
            app.setMainWnd(&window);
            result = app.exec();
        }
    }
    (void)result;
    // A call into a library that outlived the end's limit still uses the
    // libraries' and Qt's static data: the process then ends here, without
    // the destructors that would free it under that call.
    return CThreadKeeper::endProcess(0);
}
