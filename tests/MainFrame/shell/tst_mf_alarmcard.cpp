// The pushed-alarm card under a window manager (openbox): it stays above the
// main window when that fills the screen and another of its windows is the
// active one (as when the host's window has the focus).

#include "alarmcardtestsupport.h"

#include "pushedmsgwnd.h"

#include <QCheckBox>
#include <QScreen>
#include <QWindow>

using namespace mfwin;

class TestMfAlarmCard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cardAboveAMainWindowThatFillsTheScreen();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfAlarmCard::initTestCase()
{
    prepareCardTest(m_sim);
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
    QCOMPARE(testwm::onScreen(card).bottomRight(), area.bottomRight());
}

QTEST_MAIN(TestMfAlarmCard)
#include "tst_mf_alarmcard.moc"
