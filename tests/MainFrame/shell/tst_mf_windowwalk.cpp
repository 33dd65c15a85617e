// The launcher's windows of their own under a window manager, after its main
// window was moved: each opens where its owner places it, read from the X
// server, and shows above the main window in the window manager's stacking.
// Every window class of the launcher's sources needs a row.

#include "mainframetestsupport.h"

#include "corpwnd.h"
#include "pushedmsgwnd.h"
#include "syscenwnd.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QCursor>
#include <QScreen>
#include <QX11Info>

#include <functional>
#include <map>

using namespace mfwin;

namespace {

// Where the main window is moved before the walk: away from where the
// window manager first put it.
const QPoint kMainAt(120, 90);

struct Shown
{
    QWidget *window = nullptr;
    QRect expected; // where its owner places it, on the screen; without a size, its own
    std::function<void()> after; // sets back what the row changed
};

using Show = std::function<Shown(MainFrame *frame)>;

const std::map<QString, Show> &rows()
{
    static const std::map<QString, Show> table = {
        // At the bottom right of the primary screen, above the main window
        // also when that fills the screen (a window manager may lift such a
        // window into the layer of full-screen windows).
        {"MainFrame/appcentre/pushedmsgwnd.cpp:CPushedMsgWnd",
         [](MainFrame *frame) {
             const QRect was = frame->geometry();
             frame->setGeometry(QGuiApplication::primaryScreen()->geometry());
             QTest::qWaitFor([frame] { return testwm::onScreen(frame) == QGuiApplication::primaryScreen()->geometry(); });
             AlarmInfo alarm;
             alarm.id = 101;
             alarm.alarmType = QStringLiteral("移动侦测");
             alarm.deviceSerial = QStringLiteral("F31640037");
             alarm.deviceName = QStringLiteral("前台");
             alarm.alarmTime = QStringLiteral("2026-12-17 09:00:00");
             frame->slot_getAlarmMsg(QVariant::fromValue(alarm));
             CPushedMsgWnd *card = frame->pushedMsgWnd();
             const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
             return Shown{card,
                          QRect(area.bottomRight() - QPoint(card->width(), card->height()) + QPoint(1, 1), card->size()),
                          [frame, was] {
                              frame->setGeometry(was);
                              QTest::qWaitFor([frame] { return windowwalk::screenPos(frame) == kMainAt; });
                          }};
         }},
        // Below and left of the pointer that pressed the settings button.
        {"MainFrame/shell/syscenwnd.cpp:CSysCenWnd",
         [](MainFrame *frame) {
             auto *button = frame->findChild<QAbstractButton *>(QStringLiteral("sysBtn"));
             const QPoint at = windowwalk::screenPos(button, button->rect().center());
             QCursor::setPos(at);
             QTest::qWaitFor([at] { return QCursor::pos() == at; });
             button->click();
             return Shown{frame->findChild<CSysCenWnd *>(), QRect(at + QPoint(-60, 20), QSize())};
         }},
        // Below the company's name.
        {"MainFrame/appcentre/corpwnd.cpp:CCorpWnd",
         [](MainFrame *frame) {
             frame->findChild<QAbstractButton *>(QStringLiteral("corpBtn"))->click();
             auto *chooser = frame->findChild<CCorpWnd *>();
             const QWidget *name = frame->findChild<QWidget *>(QStringLiteral("corpNameLabel"));
             return Shown{chooser, QRect(windowwalk::screenPos(name, QPoint(0, name->height())), QSize())};
         }},
    };
    return table;
}

// Windows this walk does not show yet, with what showing them needs; each
// still needs an entry here, so that a new window class cannot slip through.
const std::map<QString, const char *> &notWalked()
{
    static const std::map<QString, const char *> table = {
        {"MainFrame/appcentre/webwnd.cpp:WebWnd", "a web application opened"},
        {"MainFrame/login/captchawnd.cpp:CCaptchaWnd", "the sign-in window asking for a captcha"},
        {"MainFrame/login/loginwnd.cpp:CLoginWnd", "the sign-in window, a main window of its own"},
        {"MainFrame/login/retrpwdwnd.cpp:CRetrPwdWnd", "the sign-in window's password reset"},
        {"MainFrame/login/terminalbindwnd.cpp:CTerminalBindWnd", "the sign-in window's terminal binding"},
        {"MainFrame/shell/bgshadowwnd.cpp:CBgShadowWnd", "a modal window's shade"},
        {"MainFrame/shell/forceexit.cpp:ForceExit", "a sign-in elsewhere"},
        {"MainFrame/shell/mainframe.cpp:MainFrame", "the main window itself, the owner of the walk"},
        {"MainFrame/shell/modalmsgwnd.cpp:CModalMsgWnd", "the account upgrade notice"},
        {"MainFrame/shell/modaltipwnd.cpp:CModalTipWnd", "the log-out question"},
        {"MainFrame/update/befinstipwnd.cpp:BefInsTipWnd", "an update downloaded"},
        {"MainFrame/update/curverwnd.cpp:CCurVerWnd", "the about window (it runs its own loop)"},
        {"MainFrame/update/mainforceupwnd.cpp:MainForceUpWnd", "a forced update"},
        {"MainFrame/update/newversionwnd.cpp:CNewVersionWnd", "a new version offered"},
        {"MainFrame/update/upctrlwnd.cpp:UpCtrlWnd", "the update manager"},
    };
    return table;
}

} // namespace

class TestMfWindowWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowClassHasARow();
    void placedByItsOwnerAboveTheMainWindow_data();
    void placedByItsOwnerAboveTheMainWindow();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfWindowWalk::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY(testwm::ready());
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    m_win.reset(new Window);
    QVERIFY(m_win->open(false));
    MainFrame *frame = m_win->frame.get();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QVERIFY(windowwalk::screenPos(frame) != kMainAt);
    frame->move(kMainAt);
    QVERIFY(QTest::qWaitFor([frame] { return windowwalk::screenPos(frame) == kMainAt; }));
}

void TestMfWindowWalk::cleanupTestCase()
{
    m_win.reset();
}

void TestMfWindowWalk::everyWindowClassHasARow()
{
    const QStringList found = windowwalk::windowClasses({"MainFrame"});
    QVERIFY(!found.isEmpty());
    const QString gaps = windowwalk::tableGaps(found, rows(), notWalked());
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
}

void TestMfWindowWalk::placedByItsOwnerAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : rows())
        QTest::newRow(qPrintable(row.first.section(':', 1))) << row.first;
}

void TestMfWindowWalk::placedByItsOwnerAboveTheMainWindow()
{
    QFETCH(QString, cls);
    const Shown shown = rows().at(cls)(m_win->frame.get());
    QVERIFY2(shown.window && shown.window->isVisible(), "the window did not show");
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    const QString why = windowwalk::placeAndStacking(shown.window, shown.expected, m_win->frame.get());
    shown.window->close();
    if (shown.after)
        shown.after();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

QTEST_MAIN(TestMfWindowWalk)
#include "tst_mf_windowwalk.moc"
