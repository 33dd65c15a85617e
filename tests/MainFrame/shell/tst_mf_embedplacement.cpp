// Another program's window embedded into a page of the launcher's window:
// put back on the root, as a window manager releasing the window it managed
// before does when it misses the new parent, it is taken back into its
// page's place and size and shown there; mapped again after something
// unmapped it, it is told its place on the screen once more; sized or moved
// inside the launcher's window by someone else (a tiling window manager
// letting go of it late), it is put back; told another place by someone
// else, it is told its own again.

#include "embedplacement.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QAbstractNativeEventFilter>
#include <QTest>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstring>

class TestEmbedPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void takenBackFromTheRoot();
    void toldItsPlaceWhenMappedAgain();
    void keepsThePagesPlaceAndSize_data();
    void keepsThePagesPlaceAndSize();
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

QSize sizeOf(xcb_window_t window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const QSize out = geometry ? QSize(geometry->width, geometry->height) : QSize();
    free(geometry);
    return out;
}

// A configure notice sent to the window, as a window manager sends one.
void sendNotice(xcb_window_t window, const QRect &told)
{
    xcb_configure_notify_event_t notify;
    memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = window;
    notify.window = window;
    notify.x = int16_t(told.x());
    notify.y = int16_t(told.y());
    notify.width = uint16_t(told.width());
    notify.height = uint16_t(told.height());
    char bytes[32] = {};
    memcpy(bytes, &notify, sizeof notify);
    xcb_connection_t *c = QX11Info::connection();
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, bytes);
    xcb_flush(c);
}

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
                places.append(QRect(notify->x, notify->y, notify->width, notify->height));
        }
        return false;
    }
    QList<QRect> places;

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
            && windowwalk::rootPosition(other) == windowwalk::screenPos(page) && sizeOf(other) == page->size();
    };
    QVERIFY(QTest::qWaitFor(inPage, 10000));

    // Sized as a tile and released to the root, as a tiling window manager
    // does.
    xcb_connection_t *c = QX11Info::connection();
    const uint32_t tile[] = {960, 1060};
    xcb_configure_window(c, other, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, tile);
    xcb_reparent_window(c, other, xcb_window_t(QX11Info::appRootWindow()), 400, 300);
    xcb_flush(c);
    QVERIFY2(QTest::qWaitFor(inPage, 10000),
             qPrintable(QStringLiteral("the window's parent 0x%1, the launcher's 0x%2, %3x%4")
                            .arg(windowwalk::parentOf(other), 0, 16)
                            .arg(launcher.winId(), 0, 16)
                            .arg(sizeOf(other).width())
                            .arg(sizeOf(other).height())));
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
    QVERIFY(QTest::qWaitFor(
        [&] { return told.places.contains(QRect(windowwalk::screenPos(page), page->size())); }, 10000));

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
    QCOMPARE(told.places.last(), QRect(windowwalk::screenPos(page), page->size()));
    xcb_destroy_window(c, other);
    xcb_flush(c);
}

void TestEmbedPlacement::keepsThePagesPlaceAndSize_data()
{
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QRect>("elsewhere"); // in the launcher's window, or on the screen for a notice
    QTest::newRow("sized as a tile") << false << QRect(0, 72, 960, 1060);
    QTest::newRow("moved and sized") << false << QRect(0, 0, 960, 1060);
    QTest::newRow("moved") << false << QRect(5, 9, 800, 528);
    QTest::newRow("told a tile") << true << QRect(0, 0, 960, 1060);
}

void TestEmbedPlacement::keepsThePagesPlaceAndSize()
{
    QFETCH(bool, notice);
    QFETCH(QRect, elsewhere);
    EmbeddedPage embedded;
    QVERIFY(embedded.show(QPoint(70, 60)));
    QWidget *page = embedded.page;
    const xcb_window_t other = embedded.other;
    ToldPlaces told(other);
    CEmbedPlacement placement;
    placement.follow(embedded.container, other);
    const QRect own(windowwalk::screenPos(page), page->size());
    const auto inPage = [&] {
        return windowwalk::parentOf(other) == embedded.launcher.winId() && windowwalk::rootPosition(other) == own.topLeft()
            && sizeOf(other) == own.size();
    };
    QVERIFY(QTest::qWaitFor([&] { return inPage() && told.places.contains(own); }, 10000));
    QCoreApplication::processEvents();
    told.places.clear();

    xcb_connection_t *c = QX11Info::connection();
    if (notice) {
        sendNotice(other, elsewhere);
    } else {
        const uint32_t values[] = {uint32_t(elsewhere.x()), uint32_t(elsewhere.y()), uint32_t(elsewhere.width()),
                                   uint32_t(elsewhere.height())};
        xcb_configure_window(c, other,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c);
    }
    // Told its own place after the other one.
    QVERIFY2(QTest::qWaitFor([&] { return told.places.size() >= (notice ? 2 : 1) && told.places.last() == own; }, 10000),
             qPrintable(QStringLiteral("%1 notices, the last at %2,%3 %4x%5")
                            .arg(told.places.size())
                            .arg(told.places.isEmpty() ? -1 : told.places.last().x())
                            .arg(told.places.isEmpty() ? -1 : told.places.last().y())
                            .arg(told.places.isEmpty() ? -1 : told.places.last().width())
                            .arg(told.places.isEmpty() ? -1 : told.places.last().height())));
    QVERIFY2(inPage(), qPrintable(QStringLiteral("at %1,%2 %3x%4")
                                      .arg(windowwalk::rootPosition(other).x())
                                      .arg(windowwalk::rootPosition(other).y())
                                      .arg(sizeOf(other).width())
                                      .arg(sizeOf(other).height())));
    // And no more: its own notices coming back are no news.
    const auto roundTrips = [] {
        for (int i = 0; i < 3; ++i)
            testwm::roundTrip();
    };
    roundTrips();
    const int settled = told.places.size();
    roundTrips();
    QCOMPARE(told.places.size(), settled);
    xcb_destroy_window(c, other);
    xcb_flush(c);
}

QTEST_MAIN(TestEmbedPlacement)
#include "tst_mf_embedplacement.moc"
