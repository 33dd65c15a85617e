// The pushed-alarm card is a window of its own under a window manager
// (openbox): minimising the main window while the card shows leaves the card
// mapped and on top, and restoring the main window leaves it above that.
// Read from the X server: the windows' map states, their ICCCM states and the
// window manager's stacking.

#include "alarmcardtestsupport.h"

#include "pushedmsgwnd.h"

#include <QPushButton>
#include <QScreen>
#include <QWindow>

using namespace mfwin;

namespace {

bool viewable(QWidget *w)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(w->winId())), nullptr);
    const bool out = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return out;
}

// WM_STATE as the window manager set it: 1 normal, 3 iconic, 0 withdrawn.
int wmState(QWidget *w)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_atom_t state = testwm::atom("WM_STATE");
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(w->winId()), state, state, 0, 2), nullptr);
    int out = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        out = int(*static_cast<quint32 *>(xcb_get_property_value(reply)));
    free(reply);
    return out;
}

// The card lies above every other window the window manager shows.
bool onTop(QWidget *card)
{
    const QVector<xcb_window_t> order = testwm::stacking();
    return !order.isEmpty() && order.last() == xcb_window_t(card->winId());
}

} // namespace

class TestMfAlarmCardStays : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void minimisingTheMainWindowLeavesTheCard();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfAlarmCardStays::initTestCase()
{
    prepareCardTest(m_sim);
}

void TestMfAlarmCardStays::cleanup()
{
    m_win.reset();
}

void TestMfAlarmCardStays::minimisingTheMainWindowLeavesTheCard()
{
    QVERIFY(openForAlarms(m_sim, m_win));
    MainFrame *frame = m_win->frame.get();
    QTRY_COMPARE(wmState(frame), 1);

    CPushedMsgWnd *card = frame->pushedMsgWnd();
    QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(601, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible());
    QTRY_VERIFY(viewable(card) && wmState(card) == 1);
    QTRY_VERIFY2(onTop(card), "the alarm card is not on top");

    // The title bar's minimise button, while the card shows.
    frame->findChild<QPushButton *>(QStringLiteral("minbtn"))->click();
    QTRY_COMPARE(wmState(frame), 3);
    QVERIFY(!viewable(frame));
    // The window manager iconifies what goes with the main window in the same
    // step; give it a moment to show itself.
    QVERIFY2(!QTest::qWaitFor([card] { return !viewable(card) || wmState(card) != 1; }, 500),
             "the alarm card was hidden with the main window");
    QVERIFY(card->isVisible());
    QVERIFY2(onTop(card), "the alarm card is not on top");

    // The main window back: the card stays above it.
    frame->showNormal();
    frame->activateWindow();
    QTRY_COMPARE(wmState(frame), 1);
    QTRY_VERIFY(viewable(frame));
    QVERIFY(viewable(card) && wmState(card) == 1);
    QTRY_VERIFY2(testwm::stackedAbove(xcb_window_t(card->winId()), xcb_window_t(frame->winId())),
                 "the alarm card lies under the main window");

    // The next alarm while the main window is minimised shows too.
    card->HideMsgSlot();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    frame->findChild<QPushButton *>(QStringLiteral("minbtn"))->click();
    QTRY_COMPARE(wmState(frame), 3);
    QVERIFY(m_sim.wsSend("/ws/10003/", pushedAlarm(602, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible() && card->msgInfo().id == 602);
    QTRY_VERIFY(viewable(card) && wmState(card) == 1);
    QTRY_VERIFY2(onTop(card), "the alarm card is not on top");
}

QTEST_MAIN(TestMfAlarmCardStays)
#include "tst_mf_alarmcardstays.moc"
