// The launcher's windows of their own under a window manager, after its main
// window was moved: each opens where its owner places it, read from the X
// server, and shows above the main window in the window manager's stacking.
// Every window class of the launcher's sources needs a row.

#include "mainframetestsupport.h"

#include "corpwnd.h"
#include "pushedmsgwnd.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QAbstractButton>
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
    const QStringList found = windowwalk::windowClasses({"MainFrame", "Handover"});
    QVERIFY(!found.isEmpty());
    QStringList missing;
    for (const QString &cls : found)
        if (!rows().count(cls))
            missing << cls;
    QVERIFY2(missing.isEmpty(), qPrintable("windows without a row: " + missing.join(", ")));
    for (const auto &row : rows())
        QVERIFY2(found.contains(row.first), qPrintable(row.first + " is no longer a window of its own"));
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
