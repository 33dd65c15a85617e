// Window messages the launcher takes from the applications it started (and
// not from a stranger), the host's full screen with its 2077 first, and the
// relay of a renewed token set in order, a raise during full screen, and
// maximise and restore. The host is the stub application.

#include "mainframetestsupport.h"
#include "testpaths.h"

#include "bgshadowwnd.h"
#include "syscenwnd.h"
#include "opaquewindows.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowmessages.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QAbstractButton>
#include <QCursor>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace mfwin;

namespace {

LRESULT sendCopyData(HWND to, WPARAM kind, const QByteArray &bytes)
{
    QByteArray data = bytes;
    COPYDATASTRUCT record{COPYDATA_TOKEN_TAG, static_cast<unsigned long>(data.size()), data.data()};
    return SendMessage(to, WM_COPYDATA, kind, reinterpret_cast<LPARAM>(&record));
}


} // namespace

class TestMfMessages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tokens_data();
    void tokens();
    void moduleStarted_data();
    void moduleStarted();
    void alarmSoundAndStranger();
    void fullScreenAnswersFirst();
    void fullScreenOnEachScreen();
    void backFromFullScreenOnTop_data();
    void backFromFullScreenOnTop();
    void relayOrder();
    void raiseDuringFullScreen();
    void raiseOnlyForTheHost();
    void hoverShowsCloseButtons();
    void titleDragStaysOnScreen();
    void maximiseAndRestore_data();
    void maximiseAndRestore();
    void mainMenuByItsButton();

private:
    QTabWidget *tabs() const { return m_win.frame->findChild<QTabWidget *>("appTabWidget"); }
    HWND self() const { return HWND(m_win.frame->winId()); }
    CloudSimProcess m_sim;
    Window m_win;
};

void TestMfMessages::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    QVERIFY(m_win.open());
}

void TestMfMessages::cleanupTestCase()
{
    m_win.frame.reset();
}

void TestMfMessages::tokens_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("token");       // the record's Token afterwards
    QTest::addColumn<QString>("clientToken"); // the REST client's
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("trust");
    QTest::newRow("Token, non-ASCII") << 0 << QString("tök-新").toUtf8() << "tök-新" << "tök-新" << "acc-a" << "trust-a";
    QTest::newRow("RefreshToken") << 1 << QByteArray("ref-b") << "tok-a" << "tok-a" << "acc-a" << "trust-a";
    QTest::newRow("AccessToken: not the client's") << 2 << QByteArray("acc-b") << "tok-a" << "tok-a" << "acc-b"
                                                   << "trust-a";
    QTest::newRow("TrustAccessToken") << 3 << QByteArray("trust-b") << "tok-a" << "tok-a" << "acc-a" << "trust-b";
    QTest::newRow("unknown kind") << 5 << QByteArray("x") << "tok-a" << "tok-a" << "acc-a" << "trust-a";
    QTest::newRow("empty") << 0 << QByteArray() << "tok-a" << "tok-a" << "acc-a" << "trust-a";
}

void TestMfMessages::tokens()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, token);
    QFETCH(QString, clientToken);
    QFETCH(QString, access);
    QFETCH(QString, trust);
    signIn();
    sendCopyData(self(), WPARAM(kind), bytes);
    QCOMPARE(CGlobalParam::g_TokenInfo.strToken, token);
    QCOMPARE(CHttpClient::getInstance()->GetToken(), clientToken);
    QCOMPARE(CGlobalParam::GetAccessToken(), access);
    QCOMPARE(CGlobalParam::g_TokenInfo.trustAccessToken, trust);
    QCOMPARE(CHttpClient::getInstance()->GetRefreshToken(), QString(kind == 1 ? "ref-b" : "ref-a"));
}

void TestMfMessages::moduleStarted_data()
{
    QTest::addColumn<int>("appId");
    QTest::addColumn<qint64>("lParam");
    QTest::addColumn<qint64>("wid"); // the host's afterwards; -2: unchanged
    QTest::newRow("0 changes nothing") << 1 << qint64(0) << qint64(-2);
    QTest::newRow("unknown application") << 77 << qint64(12345) << qint64(-2);
    QTest::newRow("-1 marks a failed start") << 1 << qint64(-1) << qint64(-1);
}

void TestMfMessages::moduleStarted()
{
    QFETCH(int, appId);
    QFETCH(qint64, lParam);
    QFETCH(qint64, wid);
    const qint64 before = m_win.frame->startedApps().value(1).wid;
    SendMessage(self(), WM_MODULE_STARTED, WPARAM(appId), LPARAM(lParam));
    QCOMPARE(m_win.frame->startedApps().value(1).wid, wid == -2 ? before : wid);
    QVERIFY(!m_win.frame->startedApps().contains(77));
    // Put the host's real window back.
    if (wid == -1)
        SendMessage(self(), WM_MODULE_STARTED, 1, LPARAM(before));
    QTest::qWait(50);
}

void TestMfMessages::alarmSoundAndStranger()
{
    SendMessage(self(), WM_MONITOR_MSIC, 0, 0);
    QVERIFY(!m_win.frame->alarmSoundOn());
    SendMessage(self(), WM_MONITOR_MSIC, 1, 0);
    QVERIFY(m_win.frame->alarmSoundOn());
    // A process the launcher did not start is not listened to.
    QProcess stranger;
    stranger.start(tavloBinDir() + "/launcherstandin",
                   {"--send-once", QString::number(qulonglong(self())), QString::number(WM_MONITOR_MSIC), "0", "0"});
    QVERIFY(stranger.waitForFinished(10000));
    QVERIFY(m_win.frame->alarmSoundOn());
}

// Every 2072 is answered by one 2077 to the host before the frame changes:
// full screen fills the screen of the window's centre, and back.
void TestMfMessages::fullScreenAnswersFirst()
{
    const qint64 host = m_win.pidOf(1);
    QVERIFY(m_win.frame->startedApps().value(1).wid > 0);
    m_win.frame->resize(1366, 768);
    m_win.frame->move(40, 30);
    QTest::qWait(100);
    const QRect before = m_win.frame->geometry();
    const QRect screen = QGuiApplication::screenAt(before.center())->geometry();
    const int answered = countLines(recordLines("host", host), "msg 2077");
    SendMessage(self(), WM_MODULE_FULLSCREEN, 1, 0);
    QCOMPARE(countLines(recordLines("host", host), "msg 2077"), answered + 1);
    QTRY_COMPARE(m_win.frame->geometry().size(), screen.size());
    SendMessage(self(), WM_MODULE_FULLSCREEN, 0, 0);
    QCOMPARE(countLines(recordLines("host", host), "msg 2077"), answered + 2);
    QTRY_COMPARE(m_win.frame->geometry().size(), before.size());
    SendMessage(self(), WM_MODULE_FULLSCREEN, 7, 0);
    QCOMPARE(countLines(recordLines("host", host), "msg 2077"), answered + 3);
}

// Back from full screen (Esc in the host, its button), the main window is
// the window the user sees and clicks at its centre, the shade under it;
// without compositing the shade is not shown at all.
void TestMfMessages::backFromFullScreenOnTop_data()
{
    QTest::addColumn<int>("composited");
    QTest::newRow("compositing manager") << 1;
    QTest::newRow("plain X server") << 0;
}

void TestMfMessages::backFromFullScreenOnTop()
{
    QFETCH(int, composited);
    OpaqueWindows::setCompositedOverride(composited);
    MainFrame *frame = m_win.frame.get();
    auto *shade = frame->findChild<CBgShadowWnd *>();
    QVERIFY(shade);
    frame->showNormal();
    frame->resize(1366, 768);
    frame->move(40, 30);
    frame->showBkShadAndChgPos();
    QTRY_COMPARE(frame->geometry(), QRect(40, 30, 1366, 768));
    const QPoint centre = frame->geometry().center();
    for (int round = 0; round < 2; ++round) {
        SendMessage(self(), WM_MODULE_FULLSCREEN, 1, 0);
        QTRY_COMPARE(frame->geometry().size(), QGuiApplication::screenAt(centre)->geometry().size());
        QVERIFY(!shade->isVisible());
        SendMessage(self(), WM_MODULE_FULLSCREEN, 0, 0);
        QTRY_COMPARE(frame->geometry(), QRect(40, 30, 1366, 768));
        QCOMPARE(shade->isVisible(), composited == 1);
        QTRY_COMPARE(testwm::topWindowAt(centre), xcb_window_t(frame->winId()));
        // Still on top a moment later, once every request has been handled.
        QTest::qWait(200);
        QCOMPARE(testwm::topWindowAt(centre), xcb_window_t(frame->winId()));
        if (composited)
            QCOMPARE(testwm::topWindowAt(frame->geometry().topLeft() - QPoint(5, 5)), xcb_window_t(shade->winId()));
    }
    OpaqueWindows::setCompositedOverride(-1);
}

// Full screen takes the whole screen under the window's centre, each screen
// in turn (two side by side in the run on a nested two-screen server, one
// here), and leaving it brings the window back where it was.
void TestMfMessages::fullScreenOnEachScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QByteArray expected = qgetenv("TAVLO_EXPECT_SCREENS");
    if (!expected.isEmpty())
        QCOMPARE(screens.size(), expected.toInt());
    MainFrame *frame = m_win.frame.get();
    for (QScreen *screen : screens) {
        const QRect area = screen->geometry();
        frame->showNormal();
        frame->resize(1366, 768);
        frame->move(area.topLeft() + QPoint(60, 40));
        QTRY_COMPARE(frame->geometry(), QRect(area.topLeft() + QPoint(60, 40), QSize(1366, 768)));
        SendMessage(self(), WM_MODULE_FULLSCREEN, 1, 0);
        QTRY_COMPARE(frame->geometry(), area);
        SendMessage(self(), WM_MODULE_FULLSCREEN, 0, 0);
        QTRY_COMPARE(frame->geometry(), QRect(area.topLeft() + QPoint(60, 40), QSize(1366, 768)));
    }
}

// 2065 from the host while it has the launcher in full screen: the window
// comes forward still full screen, and the next 2072(0) returns it to where
// it was.
void TestMfMessages::raiseDuringFullScreen()
{
    MainFrame *frame = m_win.frame.get();
    frame->showNormal();
    frame->resize(1366, 768);
    frame->move(40, 30);
    QTRY_COMPARE(frame->geometry(), QRect(40, 30, 1366, 768));
    const QRect before = frame->geometry();
    const QRect screen = QGuiApplication::screenAt(before.center())->geometry();
    auto *title = frame->findChild<QWidget *>("titleFrame");
    SendMessage(self(), WM_MODULE_FULLSCREEN, 1, 0);
    QTRY_COMPARE(frame->geometry(), screen);
    SendMessage(self(), WM_MAINFRAME_RAISE, 1, 0);
    QTest::qWait(200);
    QCOMPARE(frame->geometry(), screen);
    QVERIFY(title->isHidden());
    QVERIFY(tabs()->tabBar()->isHidden());
    SendMessage(self(), WM_MODULE_FULLSCREEN, 0, 0);
    QTRY_COMPARE(frame->geometry(), before);
    QVERIFY(!title->isHidden());
    QVERIFY(!tabs()->tabBar()->isHidden());
}

// After a token refresh every application with a window gets the four
// tokens, in the order Token, RefreshToken, AccessToken, TrustAccessToken.
void TestMfMessages::relayOrder()
{
    signIn();
    const qint64 host = m_win.pidOf(1);
    const int before = recordLines("host", host).size();
    m_win.frame->slot_UpdateOpenedModuleToken(0, QString(), QString());
    const QStringList after = recordLines("host", host).mid(before);
    QStringList copies;
    for (const QString &l : after)
        if (l.startsWith("copydata"))
            copies << l;
    QCOMPARE(copies, QStringList({"copydata 0 tok-a", "copydata 1 ref-a", "copydata 2 acc-a", "copydata 3 trust-a"}));
}

// 2065 from anyone but the host only logs; from the host it shows the
// window and brings the host's tab forward, opening it when only preloaded.
void TestMfMessages::raiseOnlyForTheHost()
{
    QTabWidget *tabWidget = tabs();
    QVERIFY(tabWidget);
    tabWidget->setCurrentIndex(0);
    m_win.frame->hide();
    SendMessage(self(), WM_MAINFRAME_RAISE, 2, 0);
    QTest::qWait(100);
    QVERIFY(!m_win.frame->isVisible());
    QCOMPARE(tabWidget->currentIndex(), 0);
    SendMessage(self(), WM_MAINFRAME_RAISE, 1, 0);
    QTRY_VERIFY(m_win.frame->isVisible());
    QTRY_VERIFY(tabWidget->currentIndex() > 0);
    const int host = tabWidget->currentIndex();
    QCOMPARE(tabWidget->tabBar()->tabData(host).toInt(), 1);
    QVERIFY(!tabWidget->tabText(host).isEmpty());
    // Raised again with its tab behind the workbench: the same tab comes back.
    tabWidget->setCurrentIndex(0);
    SendMessage(self(), WM_MAINFRAME_RAISE, 1, 0);
    QTRY_COMPARE(tabWidget->currentIndex(), host);
    QCOMPARE(tabWidget->count(), host + 1);
}

// A tab's close button shows while the pointer rests on it and on the
// current tab; leaving the bar keeps only the current tab's.
void TestMfMessages::hoverShowsCloseButtons()
{
    QTabWidget *tabWidget = tabs();
    QVERIFY(tabWidget);
    m_win.frame->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_win.frame.get()));
    QWidget *extra = new QWidget;
    const int second = tabWidget->addTab(extra, QStringLiteral("会议"));
    QVERIFY(second >= 2);
    QTabBar *bar = tabWidget->tabBar();
    auto closeButton = [bar](int i) { return bar->tabButton(i, QTabBar::RightSide); };
    tabWidget->setCurrentIndex(second - 1);
    QVERIFY(closeButton(second - 1) && closeButton(second));
    closeButton(second)->hide();

    auto hoverAt = [bar](const QPoint &local) {
        QCursor::setPos(bar->mapToGlobal(local));
        QHoverEvent move(QEvent::HoverMove, local, local);
        QApplication::sendEvent(bar, &move);
    };
    hoverAt(bar->tabRect(second).center());
    QTRY_VERIFY(closeButton(second)->isVisible());
    QVERIFY(closeButton(second - 1)->isVisible());
    // The workbench tab never gets one; moving there hides the other's.
    hoverAt(bar->tabRect(0).center());
    QTRY_VERIFY(!closeButton(second)->isVisible());
    hoverAt(bar->tabRect(second).center());
    QTRY_VERIFY(closeButton(second)->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    QVERIFY(!closeButton(second)->isVisible());
    QVERIFY(closeButton(second - 1)->isVisible());
    tabWidget->removeTab(second);
    delete extra;
}

// Dragging by the title keeps the window's top on the screen and, with one
// screen, the whole window inside it.
void TestMfMessages::titleDragStaysOnScreen()
{
    // The two-screen run runs only fullScreenOnEachScreen: here there is one screen.
    QCOMPARE(QGuiApplication::screens().size(), 1);
    MainFrame *frame = m_win.frame.get();
    frame->showNormal();
    frame->resize(1366, 768);
    frame->move(100, 100);
    QTRY_COMPARE(frame->pos(), QPoint(100, 100));
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    const QPoint grip(300, 10); // on the title bar, left of the buttons
    QCursor::setPos(frame->mapToGlobal(QPoint(600, 400)));
    frame->OnCheckWndEdge();
    QCOMPARE(frame->edgeRegion(), 8);
    QMouseEvent press(QEvent::MouseButtonPress, grip, frame->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(frame, &press);
    struct Row { QPoint to; QPoint expected; };
    const QList<Row> rows = {
        {QPoint(200, 150) + grip, QPoint(200, 150)},
        {QPoint(-400, -300) + grip, QPoint(0, 0)},
        {QPoint(5000, 5000) + grip, QPoint(area.width() - 1366, area.height() - 768)},
    };
    for (const Row &row : rows) {
        QMouseEvent move(QEvent::MouseMove, frame->mapFromGlobal(row.to), row.to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(frame, &move);
        QTRY_COMPARE(frame->pos(), row.expected);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, grip, frame->mapToGlobal(grip), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(frame, &release);
}

void TestMfMessages::maximiseAndRestore_data()
{
    QTest::addColumn<QSize>("start");
    QTest::addColumn<QString>("how"); // button, double (click in the title), drag (to restore), doubleRight
    QTest::newRow("maximise button") << QSize(1366, 768) << "button";
    QTest::newRow("double click in the title") << QSize(1366, 768) << "double";
    QTest::newRow("from 1600 x 900: back to 1366 x 768") << QSize(1600, 900) << "button";
    QTest::newRow("dragging a maximised window") << QSize(1366, 768) << "drag";
    QTest::newRow("double click over the title's buttons") << QSize(1366, 768) << "doubleRight";
}

// On a screen larger than 1366 x 768 the frame fills the available area and
// comes back at 1366 x 768 where it was.
void TestMfMessages::maximiseAndRestore()
{
    QFETCH(QSize, start);
    QFETCH(QString, how);
    MainFrame *frame = m_win.frame.get();
    auto *maxbtn = frame->findChild<QAbstractButton *>("maxbtn");
    if (maxbtn->isChecked())
        maxbtn->click();
    frame->showNormal();
    frame->resize(start);
    frame->move(40, 30);
    QTRY_COMPARE(frame->geometry(), QRect(QPoint(40, 30), start));
    const QRect area = QGuiApplication::screenAt(frame->geometry().center())->availableGeometry();
    if (area.width() <= 1366 || area.height() <= 768)
        TAVLO_SKIP_OR_FAIL("needs a screen larger than 1366 x 768 (xvfb-run -s \"-screen 0 1920x1080x24\")");
    const QPoint grip(300, 10); // on the title bar, left of the buttons
    const auto doubleClick = [frame](const QPoint &at) {
        QMouseEvent e(QEvent::MouseButtonDblClick, at, frame->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(frame, &e);
    };
    if (how == "doubleRight") {
        QWidget *buttons = frame->findChild<QWidget *>("upMagWgt");
        doubleClick(buttons->mapTo(frame, QPoint(2, 2)));
        QTest::qWait(100);
        QCOMPARE(frame->geometry(), QRect(QPoint(40, 30), start));
        QVERIFY(!maxbtn->isChecked());
        return;
    }
    if (how == "double")
        doubleClick(grip);
    else
        maxbtn->click();
    QVERIFY(maxbtn->isChecked());
    QTRY_COMPARE(frame->geometry(), area);

    if (how == "drag") {
        QCursor::setPos(frame->mapToGlobal(QPoint(600, 400)));
        frame->OnCheckWndEdge();
        const QPoint from = frame->mapToGlobal(grip);
        QMouseEvent press(QEvent::MouseButtonPress, grip, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &press);
        const QPoint to = from + QPoint(50, 40);
        QMouseEvent move(QEvent::MouseMove, frame->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(frame, &move);
        QTRY_COMPARE(frame->geometry(), QRect(area.topLeft() + QPoint(50, 40), QSize(1366, 768)));
        QMouseEvent release(QEvent::MouseButtonRelease, frame->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(frame, &release);
    } else {
        if (how == "double")
            doubleClick(grip);
        else
            maxbtn->click();
        QTRY_COMPARE(frame->geometry(), QRect(QPoint(40, 30), QSize(1366, 768)));
    }
    QVERIFY(!maxbtn->isChecked());
}

// The main menu (≡) opens by its button, wherever the pointer lies by the
// time the click is handled (on a busy machine well below the button).
void TestMfMessages::mainMenuByItsButton()
{
    MainFrame *frame = m_win.frame.get();
    frame->showNormal();
    frame->move(40, 30);
    QTRY_COMPARE(frame->pos(), QPoint(40, 30));
    auto *button = frame->findChild<QAbstractButton *>(QStringLiteral("sysBtn"));
    QVERIFY(button);
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
    QCursor::setPos(at.center() + QPoint(-300, 82));
    button->click();
    CSysCenWnd *menu = frame->findChild<CSysCenWnd *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), at.center() + QPoint(-60, 20));
    menu->hide();
}

QTEST_MAIN(TestMfMessages)
#include "tst_mf_messages.moc"
