// updatemanagerwindow: the launcher's update manager shown by a process of
// its own, as the launcher (another program than the host) shows it: a
// transient of the launcher's main window, along its right edge.
//   updatemanagerwindow LAUNCHER_WINDOW X Y WIDTH HEIGHT
// (the launcher's X window id; the place in Qt's pixels on the screen).
// Prints "shown WINDOW" once the X server has it on the screen and "press"
// on each mouse press it receives; ends when its standard input closes.

#include "upctrlwnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

class PressReport : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            std::printf("press\n");
            std::fflush(stdout);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: updatemanagerwindow LAUNCHER_WINDOW X Y WIDTH HEIGHT\n");
        return 2;
    }
    bool ok = false;
    const WId launcher = WId(args.at(1).toULongLong(&ok, 0));
    if (!ok)
        return 2;
    UpCtrlWnd manager;
    manager.setGeometry(args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt(), args.at(5).toInt());
    manager.winId();
    if (QWindow *owner = QWindow::fromWinId(launcher))
        manager.windowHandle()->setTransientParent(owner);
    PressReport presses;
    app.installEventFilter(&presses);
    manager.show();
    if (!QTest::qWaitForWindowExposed(&manager, 20000))
        return 1;
    std::printf("shown %llu\n", static_cast<unsigned long long>(manager.winId()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
