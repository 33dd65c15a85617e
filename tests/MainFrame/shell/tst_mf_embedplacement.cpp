// Another program's window embedded into a page of the launcher's window:
// put back on the root, as a window manager releasing the window it managed
// before does when it misses the new parent, it is taken back into its
// page's place and shown there; mapped again after something unmapped it,
// it is told its place on the screen once more.

#include "embedplacement.h"
#include "testskip.h"
#include "windowwalk.h"

#include <QAbstractNativeEventFilter>
#include <QWindow>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

class TestEmbedPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void takenBackFromTheRoot();
    void toldItsPlaceWhenMappedAgain();
};

namespace {

// A plain X window of "another program" (made here, on our connection),
// shown on the root as that program shows it before it is embedded.
xcb_window_t otherProgramsWindow()
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, xcb_window_t(QX11Info::appRootWindow()), 400, 300, 320, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

bool viewable(xcb_window_t window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool out = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return out;
}

// The launcher's window with a page below its title area, shown at `at`,
// and another program's window in a container filling the page.
struct EmbeddedPage
{
    QWidget launcher;
    QWidget *page = nullptr;
    QWidget *container = nullptr;
    xcb_window_t other = 0;

    bool show(const QPoint &at)
    {
        launcher.setGeometry(QRect(at, QSize(800, 600)));
        page = new QWidget(&launcher);
        page->setGeometry(0, 72, 800, 528);
        launcher.show();
        if (!QTest::qWaitForWindowExposed(&launcher))
            return false;
        other = otherProgramsWindow();
        container = QWidget::createWindowContainer(QWindow::fromWinId(WId(other)), page);
        container->setGeometry(page->rect());
        container->show();
        return true;
    }
};

// The places the launcher tells a window (its sent configure notices).
class ToldPlaces : public QAbstractNativeEventFilter
{
public:
    explicit ToldPlaces(xcb_window_t window)
        : m_window(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ToldPlaces() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &, void *message, long *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (event->response_type == (XCB_CONFIGURE_NOTIFY | 0x80)) {
            const auto *notify = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            if (notify->window == m_window)
                places.append(QPoint(notify->x, notify->y));
        }
        return false;
    }
    QList<QPoint> places;

private:
    xcb_window_t m_window;
};

} // namespace

void TestEmbedPlacement::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
}

void TestEmbedPlacement::takenBackFromTheRoot()
{
    EmbeddedPage embedded;
    QVERIFY(embedded.show(QPoint(50, 40)));
    QWidget &launcher = embedded.launcher;
    QWidget *page = embedded.page;
    const xcb_window_t other = embedded.other;
    QWidget *container = embedded.container;
    CEmbedPlacement placement;
    placement.follow(container, other);
    const auto inPage = [&] {
        return windowwalk::parentOf(other) == launcher.winId()
            && windowwalk::rootPosition(other) == windowwalk::screenPos(page);
    };
    QVERIFY(QTest::qWaitFor(inPage, 10000));

    // Released to the root, mapped there, as a window manager does.
    xcb_connection_t *c = QX11Info::connection();
    xcb_reparent_window(c, other, xcb_window_t(QX11Info::appRootWindow()), 400, 300);
    xcb_flush(c);
    QVERIFY2(QTest::qWaitFor(inPage, 10000),
             qPrintable(QStringLiteral("the window's parent 0x%1, the launcher's 0x%2")
                            .arg(windowwalk::parentOf(other), 0, 16)
                            .arg(launcher.winId(), 0, 16)));
    QVERIFY(QTest::qWaitFor([&] { return viewable(other); }, 10000));
    xcb_destroy_window(c, other);
    xcb_flush(c);
}

void TestEmbedPlacement::toldItsPlaceWhenMappedAgain()
{
    EmbeddedPage embedded;
    QVERIFY(embedded.show(QPoint(60, 50)));
    QWidget &launcher = embedded.launcher;
    QWidget *page = embedded.page;
    const xcb_window_t other = embedded.other;
    QWidget *container = embedded.container;
    ToldPlaces told(other);
    CEmbedPlacement placement;
    placement.follow(container, other);
    QVERIFY(QTest::qWaitFor([&] { return windowwalk::parentOf(other) == launcher.winId() && viewable(other); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return told.places.contains(windowwalk::screenPos(page)); }, 10000));

    // Unmapped by someone else, then mapped again: told where it is, with
    // nothing of the launcher's having moved.
    xcb_connection_t *c = QX11Info::connection();
    xcb_unmap_window(c, other);
    xcb_flush(c);
    QVERIFY(QTest::qWaitFor([&] { return !viewable(other); }, 10000));
    QCoreApplication::processEvents();
    told.places.clear();
    xcb_map_window(c, other);
    xcb_flush(c);
    QVERIFY2(QTest::qWaitFor([&] { return !told.places.isEmpty(); }, 10000), "not told its place when mapped again");
    QCOMPARE(told.places.last(), windowwalk::screenPos(page));
    xcb_destroy_window(c, other);
    xcb_flush(c);
}

QTEST_MAIN(TestEmbedPlacement)
#include "tst_mf_embedplacement.moc"
