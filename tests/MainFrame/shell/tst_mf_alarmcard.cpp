// The pushed-alarm card under a window manager (openbox, and the tiling i3
// and awesome): it stays above the main window when that fills the screen
// and another of its windows is the active one (as when the host's window
// has the focus); it lands inside the screen, above the tool bar of a video
// the pointer rests on, and a click on it opens its alarm; it shows while the
// main window is minimised too, and a click on it brings that back.

#include "alarmcardtestsupport.h"

#include "placedwindows.h"
#include "pushedmsgwnd.h"
#include "unmanagedwindow.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace mfwin;

class TestMfAlarmCard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cardAboveAMainWindowThatFillsTheScreen();
    void cardOnTheScreenAboveAToolBarTakesItsClick();
    void cardWhileTheMainWindowIsMinimised();
    void cardStaysAsTheMainWindowIsMinimised();
    void cardOnTheMainWindowsScreen();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfAlarmCard::initTestCase()
{
    prepareCardTest(m_sim);
    // As the launcher has it (its application installs it).
    PlacedWindows::install();
}

void TestMfAlarmCard::cleanup()
{
    m_win.reset();
}

// The window manager keeps a window that fills the screen and is focused (or
// whose own window is) above the windows that stay on top: the card must be
// that window's own.
void TestMfAlarmCard::cardAboveAMainWindowThatFillsTheScreen()
{
    QVERIFY(openForAlarms(m_sim, m_win));
    MainFrame *frame = m_win->frame.get();
    frame->findChild<QCheckBox *>(QStringLiteral("maxbtn"))->click();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE(testwm::onScreen(frame).size(), area.size());
    // The user works in another window of the main window's (the focus is
    // not on the main window itself, as when the host's window has it).
    QWidget other;
    other.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    other.winId();
    other.windowHandle()->setTransientParent(frame->windowHandle());
    other.resize(200, 100);
    other.show();
    QTRY_VERIFY(testwm::stackedAbove(xcb_window_t(other.winId()), xcb_window_t(frame->winId())));
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());

    CPushedMsgWnd *card = frame->pushedMsgWnd();
    QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(501, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible());
    QTRY_VERIFY(testwm::stacking().contains(xcb_window_t(card->winId())));
    QTRY_VERIFY2(testwm::stackedAbove(xcb_window_t(card->winId()), xcb_window_t(frame->winId())),
                 "the alarm card lies under the main window");
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(card), 20000);
    QCOMPARE(testwm::onScreen(card).bottomRight(), area.bottomRight());
}

// A video's tool bar (another program's, out of the window manager's hands,
// directly above the main window) lies where the card comes, at the bottom
// right of the screen, under the pointer. The card lands whole on the screen
// at its corner, above the bar, and a click on it reaches it: the alarm opens.
void TestMfAlarmCard::cardOnTheScreenAboveAToolBarTakesItsClick()
{
    QVERIFY(openForAlarms(m_sim, m_win));
    MainFrame *frame = m_win->frame.get();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    CPushedMsgWnd *card = frame->pushedMsgWnd();
    QWidget bar(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    new UnmanagedWindow(&bar, frame);
    bar.setStyleSheet(QStringLiteral("background:#202020"));
    bar.setGeometry(QRect(area.bottomRight() - QPoint(card->width() + 100, card->height() + 60),
                          QSize(card->width() + 80, card->height() + 40)));
    bar.show();
    QTRY_VERIFY(testwm::aboveOnScreen(xcb_window_t(bar.winId()), xcb_window_t(frame->winId())));

    QSignalSpy pressed(card, &CPushedMsgWnd::sigMsgPressed);
    QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(502, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible());
    const QRect wanted(area.bottomRight() - QPoint(card->width(), card->height()) + QPoint(1, 1), card->size());
    auto where = [&] {
        const QRect r = testwm::onScreen(card);
        return QStringLiteral("card at %1,%2 %3x%4, wanted at %5,%6 %7x%8, shown %9")
            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
            .arg(wanted.x()).arg(wanted.y()).arg(wanted.width()).arg(wanted.height())
            .arg(card->isVisible());
    };
    // Where it landed once the window manager has placed it (before, the X
    // server shows it where the program put it, whatever the manager does
    // next) and the program has seen it stay there or given up.
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(card), 20000);
    QVERIFY2(testwm::onScreen(card) == wanted, qPrintable(where()));
    QVERIFY(area.contains(wanted));
    QTRY_VERIFY2(testwm::aboveOnScreen(xcb_window_t(card->winId()), xcb_window_t(bar.winId())),
                 "the alarm card lies under the tool bar");
    // A click on the card's picture (its press button), where the bar lies
    // under it.
    auto *press = card->findChild<QWidget *>(QStringLiteral("msgPressBtn"));
    QVERIFY(press && press->isVisible());
    // Where the button lies over the bar (the card's picture may have
    // changed its layout since the bar was put).
    const QRect pressAt(testwm::onScreen(card).topLeft() + press->mapTo(card, QPoint()), press->size());
    const QRect overBar = pressAt.intersected(bar.geometry());
    QVERIFY2(!overBar.isEmpty(), qPrintable(QStringLiteral("the button at %1,%2 %3x%4, the bar at %5,%6 %7x%8")
                                                .arg(pressAt.x()).arg(pressAt.y()).arg(pressAt.width()).arg(pressAt.height())
                                                .arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height())));
    const QPoint at = overBar.center();
    // It stays there: still there now, and once the X server has handled
    // whatever the window manager asked for meanwhile.
    QVERIFY2(testwm::onScreen(card) == wanted, qPrintable(where()));
    testwm::roundTrip();
    QVERIFY2(testwm::onScreen(card) == wanted, qPrintable(where()));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 1, 20000);
    QCOMPARE(pressed.first().at(0).toLongLong(), 502);
}

// What the window manager says of the window (ICCCM's WM_STATE): shown on
// the screen (Normal, and mapped), not minimised (Iconic): a compositing
// manager (mutter) may keep a minimised window mapped.
static bool shownByTheManager(const QWidget *w)
{
    constexpr quint32 kNormalState = 1;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(w->winId());
    const xcb_atom_t wmState = testwm::atom("WM_STATE");
    xcb_get_property_reply_t *p = xcb_get_property_reply(c, xcb_get_property(c, 0, id, wmState, wmState, 0, 1), nullptr);
    const bool normal = p && xcb_get_property_value_length(p) >= 4
        && *static_cast<const quint32 *>(xcb_get_property_value(p)) == kNormalState;
    free(p);
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return normal && mapped;
}

// The main window minimised (its own button), an alarm pushed through the
// service: the card shows at its corner all the same, and a click on it
// brings the main window back on the host's tab with the alarm (a window
// manager that minimises a window's dependants with it must not take the
// card along).
void TestMfAlarmCard::cardWhileTheMainWindowIsMinimised()
{
    QVERIFY(openForAlarms(m_sim, m_win));
    MainFrame *frame = m_win->frame.get();
    const qint64 host = m_win->pidOf(1);
    QVERIFY(host > 0);
    frame->findChild<QAbstractButton *>(QStringLiteral("minbtn"))->click();
    // A tiling manager (i3) keeps every window in its tile: nothing minimises.
    if (!testwm::tiles()) {
        QTRY_VERIFY_WITH_TIMEOUT(!shownByTheManager(frame), 10000);
        // And the program has heard so, as before any alarm a user sees.
        QTRY_VERIFY(frame->isMinimized());
    }

    CPushedMsgWnd *card = frame->pushedMsgWnd();
    const auto pushed = m_sim.post(QStringLiteral("/__admin/appcentre/alarm"), R"({"encrypted":true})");
    QCOMPARE(pushed.status, 200);
    const qint64 id = pushed.json().value("data").toObject().value("alarm").toObject().value("id").toString().toLongLong();
    QVERIFY(id > 0);
    QTRY_VERIFY(card->isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // In the X server's pixels (at a scale of 2, twice Qt's).
    const QRect wanted = windowwalk::serverPixels(
        QRect(area.bottomRight() - QPoint(card->width(), card->height()) + QPoint(1, 1), card->size()), card);
    QTRY_VERIFY2_WITH_TIMEOUT(shownByTheManager(card),
                              qPrintable(QStringLiteral("the card is not on the screen (its state %1, minimised %2)")
                                             .arg(testwm::atomNames(xcb_window_t(card->winId()), "_NET_WM_STATE")
                                                      .join(QLatin1Char(' ')))
                                             .arg(card->isMinimized())),
                              10000);
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(card), 20000);
    QTRY_COMPARE(testwm::onScreen(card), wanted);
    QVERIFY(shownByTheManager(card));
    if (!testwm::tiles())
        QVERIFY(!shownByTheManager(frame));

    auto *press = card->findChild<QWidget *>(QStringLiteral("msgPressBtn"));
    QVERIFY(press && press->isVisible());
    const QPoint at = testwm::onScreen(card).topLeft() + press->mapTo(card, press->rect().center()) * card->devicePixelRatioF();
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(recordLines("host", host).contains(QStringLiteral("msg 2071 %1 0").arg(id)), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(shownByTheManager(frame) && !frame->isMinimized(), "the main window stays minimised", 10000);
    QTRY_COMPARE_WITH_TIMEOUT(testwm::activeWindow(), xcb_window_t(frame->winId()), 10000);
}

// The card up, then the main window minimised (a window manager may take the
// main window's dependants along): the card stays on the screen.
void TestMfAlarmCard::cardStaysAsTheMainWindowIsMinimised()
{
    QVERIFY(openForAlarms(m_sim, m_win));
    MainFrame *frame = m_win->frame.get();
    CPushedMsgWnd *card = frame->pushedMsgWnd();
    QCOMPARE(m_sim.post(QStringLiteral("/__admin/appcentre/alarm"), R"({"encrypted":true})").status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(card->isVisible() && shownByTheManager(card), 10000);
    frame->findChild<QAbstractButton *>(QStringLiteral("minbtn"))->click();
    if (!testwm::tiles())
        QTRY_VERIFY_WITH_TIMEOUT(!shownByTheManager(frame), 10000);
    // Whatever the window manager did with it meanwhile, it is on the screen
    // again at once, and stays.
    QTRY_VERIFY_WITH_TIMEOUT(shownByTheManager(card), 2000);
    testwm::roundTrip();
    QVERIFY(card->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(shownByTheManager(card), 2000);
}

// Two screens (twoscreens.sh): the card comes at the corner of the screen the
// main window lies on, the second one's too.
void TestMfAlarmCard::cardOnTheMainWindowsScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QByteArray expected = qgetenv("TAVLO_EXPECT_SCREENS");
    if (!expected.isEmpty())
        QCOMPARE(screens.size(), expected.toInt());
    QVERIFY(openForAlarms(m_sim, m_win));
    MainFrame *frame = m_win->frame.get();
    CPushedMsgWnd *card = frame->pushedMsgWnd();
    qint64 id = 510;
    for (int i = screens.size() - 1; i >= 0; --i) {
        const QRect screen = screens.at(i)->geometry();
        const QRect area = screens.at(i)->availableGeometry();
        frame->move(screen.topLeft() + QPoint(60, 40));
        QTRY_COMPARE(testwm::onScreen(frame).topLeft(), screen.topLeft() + QPoint(60, 40));
        QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(++id, 20001)) >= 1);
        QTRY_VERIFY(card->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(card), 20000);
        QTRY_COMPARE(testwm::onScreen(card).bottomRight(), area.bottomRight());
    }
}

QTEST_MAIN(TestMfAlarmCard)
#include "tst_mf_alarmcard.moc"
