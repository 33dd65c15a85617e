// The pushed-alarm card under a window manager (openbox): it stays above the
// main window when that fills the screen and is not the active window, and
// the first press of a session opens its alarm in the host.

#include "mainframetestsupport.h"

#include "alarmsound.h"
#include "corpwnd.h"
#include "pushedmsgwnd.h"
#include "windowmanager.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>
#include "testskip.h"

using namespace mfwin;

namespace {

QString alarm(qint64 id, int companyId)
{
    const QJsonObject inner{{"id", QString::number(id)}, {"alarmType", "移动侦测"}, {"deviceSerial", "F31640037"},
                            {"companyId", companyId}};
    const QJsonObject eps{
        {"alert", QJsonArray{QJsonObject{{"body", QString::fromUtf8(QJsonDocument(inner).toJson())}}}}};
    const QJsonObject outer{{"msgType", 10005},
                            {"body", QString::fromUtf8(QJsonDocument(QJsonObject{{"eps", eps}}).toJson())}};
    return QString::fromUtf8(QJsonDocument(outer).toJson());
}

class SilentSound : public IAlarmSound
{
public:
    void setFile(const QString &) override {}
    void setVolume(int) override {}
    bool isStopped() const override { return true; }
    void stop() override {}
    void play() override {}
    int playCount() const override { return 0; }
};

QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestMfAlarmCard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cardAboveAMainWindowThatFillsTheScreen();
    void firstPressOpensTheAlarm();

private:
    bool openWindow();
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfAlarmCard::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    if (xdotool({"version"}).isEmpty())
        TAVLO_SKIP_OR_FAIL("needs xdotool (apt-get install xdotool)");
    QVERIFY2(testwm::ready(), "no window manager runs (TAVLO_TEST_WM=openbox through ownxserver.sh)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
}

void TestMfAlarmCard::cleanup()
{
    m_win.reset();
}

bool TestMfAlarmCard::openWindow()
{
    signIn();
    m_win.reset(new Window);
    if (!m_win->open())
        return false;
    m_win->frame->setAlarmSound(new SilentSound);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (m_sim.post("/__admin/launcher/push", "{}").json().value("data").toObject().value("open").toInt() > 0
            && m_win->frame->corpWnd()->getCorpList().size() == 2)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The window manager keeps a window that fills the screen and is focused (or
// whose own window is) above the windows that stay on top: the card must be
// that window's own.
void TestMfAlarmCard::cardAboveAMainWindowThatFillsTheScreen()
{
    QVERIFY(openWindow());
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
    QVERIFY(m_sim.wsSend("/ws/10003/", alarm(501, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible());
    QTRY_VERIFY(testwm::stacking().contains(xcb_window_t(card->winId())));
    QTRY_VERIFY2(testwm::stackedAbove(xcb_window_t(card->winId()), xcb_window_t(frame->winId())),
                 "the alarm card lies under the main window");
    QCOMPARE(testwm::onScreen(card).bottomRight(), area.bottomRight());
}

// A real press (through the X server) on the first card of the session.
void TestMfAlarmCard::firstPressOpensTheAlarm()
{
    QVERIFY(openWindow());
    const qint64 host = m_win->pidOf(1);
    CPushedMsgWnd *card = m_win->frame->pushedMsgWnd();
    QVERIFY(m_sim.wsSend("/ws/10003/", alarm(602, 20001)) >= 1);
    QTRY_VERIFY(card->isVisible());
    QTRY_VERIFY(testwm::stacking().contains(xcb_window_t(card->winId())));
    const QRect r = testwm::onScreen(card);
    xdotool({"mousemove", QString::number(r.center().x() - 60), QString::number(r.center().y() + 20), "click", "1"});
    QTRY_VERIFY(!card->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(recordLines("host", host).contains("msg 2071 602 0"), 10000);
}

QTEST_MAIN(TestMfAlarmCard)
#include "tst_mf_alarmcard.moc"
