// Another process's top-level window embedded the way the launcher embeds the
// host: the child announces its window with WM_MODULE_STARTED, and the
// window is wrapped by QWindow::fromWinId + QWidget::createWindowContainer.

#include "common/windowmessages.h"
#include "testpaths.h"
#include "winmsgpeerprotocol.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>

namespace {

// Starts a helper process, learns its window from the message it sends, puts that window into a
// widget of this process and checks the result with the X server. The filter catches the
// announcement, and a separate X connection then tells whether the window really was reparented,
// shown and placed, whatever Qt believes. The parent window is registered and the filter installed
// before the helper starts, so the announcement finds both ready. At the end the helper is told to
// quit while the parent window still exists.
class StartedFilter : public QAbstractNativeEventFilter
{
public:
    // Stays 0 until the announcement arrives, so the test can poll it as a flag.
    HWND started = 0;
    WPARAM appId = 0;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        // The event type decides what message points to. The cast below is valid only for this
        // one; Qt's own X events pass through the same filter with another type.
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_MODULE_STARTED)
            return false;
        appId = msg->wParam;
        started = HWND(msg->lParam);
        *result = 0;
        // True ends the handling here, so Qt does not see the message.
        return true;
    }
};

// X11 seen from a connection of our own, not Qt's.
class XProbe
{
public:
    XProbe() : m_display(XOpenDisplay(nullptr)) {}
    ~XProbe()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }

    // Climbs from parent to parent, as other windows may lie between the two. The ancestor is
    // compared before the root, so asking for the root itself gives true.
    bool hasAncestor(Window window, Window ancestor) const
    {
        while (window) {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
                return false;
            // The list of children is allocated by Xlib on every step, though only the parent is
            // of interest. It is null for a window without children.
            if (children)
                XFree(children);
            if (parent == ancestor)
                return true;
            if (parent == root)
                return false;
            window = parent;
        }
        return false;
    }

    bool isViewable(Window window) const
    {
        XWindowAttributes attrs;
        // IsViewable means that the window and all its ancestors are mapped; a mapped window in a
        // hidden parent does not count. The attributes are looked at only if the call filled them.
        return XGetWindowAttributes(m_display, window, &attrs) && attrs.map_state == IsViewable;
    }

    QRect rootGeometry(Window window) const
    {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(m_display, window, &attrs))
            return {};
        int x = 0;
        int y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, so the window's own origin is
        // translated to the root. A child at 20,30 in a window at 100,100 comes out as 120,130.
        XTranslateCoordinates(m_display, window, attrs.root, 0, 0, &x, &y, &child);
        return QRect(x, y, attrs.width, attrs.height);
    }

private:
    Display* m_display;
};

} // namespace

class tst_WinEmbed : public QObject
{
    Q_OBJECT

private slots:
    void embedsForeignWindow_data();
    void embedsForeignWindow();
};

void tst_WinEmbed::embedsForeignWindow_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("shown child") << false;
    QTest::newRow("hidden child (preloaded)") << true;
}

void tst_WinEmbed::embedsForeignWindow()
{
    QFETCH(bool, hidden);
    XProbe x;
    QVERIFY(x.isOpen());

    QWidget top;
    top.setWindowTitle(QStringLiteral("tst_winembed"));
    top.resize(640, 480);
    // winId() creates the native window although nothing is shown yet. Its number is needed now,
    // for the registration and for the helper's arguments.
    const HWND self = top.winId();
    QVERIFY(WinMsg_RegisterWindow(self));
    StartedFilter filter;
    qApp->installNativeEventFilter(&filter);

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--announce"), QString::number(qulonglong(self))};
    if (hidden)
        args << QStringLiteral("--hidden");
    process.start(tavloTestDir() + QStringLiteral("/winmsg_peer"), args);
    QVERIFY(process.waitForStarted(5000));
    // The wait runs the event loop, through which the announcement reaches the filter.
    QTRY_VERIFY_WITH_TIMEOUT(filter.started != 0, 10000);
    QCOMPARE(filter.appId, WPARAM(1));
    // Does not wait: the helper's line has to be there by the time its message was handled. Both
    // must name the same window.
    QVERIFY(process.canReadLine());
    QCOMPARE(process.readLine().trimmed(), "hwnd " + QByteArray::number(qulonglong(filter.started)));
    const HWND child = filter.started;

    QWindow* foreign = QWindow::fromWinId(WId(child));
    QVERIFY(foreign);
    QWidget* container = QWidget::createWindowContainer(foreign, &top);
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(20, 30, 20, 10);
    layout->addWidget(container);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));

    QTRY_VERIFY(x.hasAncestor(child, top.winId()));
    QTRY_VERIFY(x.isViewable(child));
    // Asks the server and the widget afresh on each call, as the X server moves the window some
    // time after Qt has laid out the container.
    const auto placed = [&] {
        return x.rootGeometry(child) == QRect(container->mapToGlobal(QPoint(0, 0)), container->size());
    };
    QTRY_VERIFY2(placed(), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                          .arg(x.rootGeometry(child).x())
                                          .arg(x.rootGeometry(child).y())
                                          .arg(x.rootGeometry(child).width())
                                          .arg(x.rootGeometry(child).height())));

    // It follows the container.
    top.resize(800, 600);
    // The margins take 20 + 20 from the width and 30 + 10 from the height: 800x600 leaves 760x560.
    QTRY_COMPARE(container->size(), QSize(760, 560));
    QTRY_VERIFY(placed());

    // The embedded process still answers through its window.
    QCOMPARE(SendMessage(child, PEER_ECHO, 20, 1), LRESULT(41));

    // End the child before its window goes down with ours.
    QCOMPARE(PostMessage(child, PEER_EXIT, 0, 0), TRUE);
    // The exit code means something only after the process has ended.
    QTRY_COMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(process.exitCode(), 0);
    qApp->removeNativeEventFilter(&filter);
    WinMsg_UnregisterWindow(self);
}

QTEST_MAIN(tst_WinEmbed)
#include "tst_winembed.moc"
