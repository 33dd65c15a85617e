// A small stand-in host for tests of the live view as a program: it reads the
// construction string from its standard input (it carries tokens), builds
// CLiveWall from the library LiveWall and does what its options say.
//
//   --host             make a host window that the string's "ParentWnd" names
//   --wait-playing N   wait until N windows show video (exit 4 after --timeout ms)
//   --settle MS        then let pictures come for MS milliseconds
//   --screenshot PATH  then save the host window as the X server shows it
//   --click-close      click the title bar's close button
//
// It prints "wnd <index> <x> <y> <w> <h>" for each visible play window (in
// the host window's coordinates) before it saves the picture.

#include "livewall.h"
#include "playtestsupport.h"

#include <uifont.h>
#include <winmsg.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

void waitMs(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    UiFont_Install();
    QCommandLineParser parser;
    const QCommandLineOption hostOption(QStringLiteral("host"));
    const QCommandLineOption waitOption(QStringLiteral("wait-playing"), QString(), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption settleOption(QStringLiteral("settle"), QString(), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"), QString(), QStringLiteral("path"));
    const QCommandLineOption closeOption(QStringLiteral("click-close"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QString(), QStringLiteral("ms"),
                                           QStringLiteral("30000"));
    parser.addOptions({hostOption, waitOption, settleOption, shotOption, closeOption, timeoutOption});
    parser.process(app);

    QTextStream in(stdin);
    QString cmdLine = in.readLine();

    QWidget host;
    host.setObjectName(QStringLiteral("host"));
    host.resize(1280, 800);
    HWND hostHandle = 0;
    if (parser.isSet(hostOption)) {
        host.setAttribute(Qt::WA_NativeWindow);
        hostHandle = HWND(host.winId());
        if (!WinMsg_RegisterWindow(hostHandle))
            return 5;
        cmdLine = QStringLiteral("ParentWnd:%1;").arg(quint64(hostHandle)) + cmdLine;
    }

    auto* live = new CLiveWall(cmdLine, parser.isSet(hostOption) ? &host : nullptr);
    QWidget* shown = parser.isSet(hostOption) ? &host : static_cast<QWidget*>(live);
    live->resize(host.size());
    shown->show();

    if (parser.isSet(closeOption)) {
        QTimer::singleShot(300, live, [live] {
            if (auto* close = live->findChild<QAbstractButton*>(QStringLiteral("closebtn")))
                close->click();
        });
        return app.exec();
    }

    const int wanted = parser.value(waitOption).toInt();
    QElapsedTimer clock;
    clock.start();
    while (live->GetCurWndNum() < wanted) {
        if (clock.elapsed() > parser.value(timeoutOption).toInt())
            return 4;
        waitMs(50);
    }
    waitMs(parser.value(settleOption).toInt());

    QTextStream out(stdout);
    // The play windows are plain widgets to a host: found among the live
    // view's children by the address the live view hands out.
    const QList<QWidget*> children = live->findChildren<QWidget*>();
    for (int i = 0; i < 25; ++i) {
        QWidget* wnd = nullptr;
        for (QWidget* child : children) {
            if (static_cast<const void*>(child) == static_cast<const void*>(live->GetPlayWnd(i)))
                wnd = child;
        }
        if (!wnd || !wnd->isVisible())
            continue;
        const QPoint at = wnd->mapTo(shown, QPoint(0, 0));
        out << "wnd " << i << ' ' << at.x() << ' ' << at.y() << ' ' << wnd->width() << ' ' << wnd->height() << '\n';
    }
    out.flush();
    if (parser.isSet(shotOption)) {
        const QString path = parser.value(shotOption);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QImage picture = PlayTestSupport::grabXWindow(static_cast<unsigned long>(shown->winId()));
        if (picture.isNull() || !picture.save(path))
            return 6;
    }
    delete live;
    if (hostHandle)
        WinMsg_UnregisterWindow(hostHandle);
    return 0;
}
