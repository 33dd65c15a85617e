// Windows of ours on the right-most screen, under openbox; with two screens
// side by side (twoscreens.sh) the right one is the taller. Dragged by its
// own title bar there, a window keeps within that screen's height, not the
// primary one's; Handover, which has no owner, opens centred on the screen
// the pointer is on. Positions are read from the X server.

#include "alertdesk.h"
#include "handover.h"
#include "loginwnd.h"
#include "mftestsupport.h"
#include "placedwindows.h"
#include "recallview.h"
#include "windowmanager.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testwm::onScreen;

class TestMfTwoScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dragWithinItsScreen_data();
    void dragWithinItsScreen();
    void handoverOnThePointersScreen();

private:
    QScreen *m_right = nullptr;
};

void TestMfTwoScreens::initTestCase()
{
    QCOMPARE(testwm::ready(), testwm::wanted());
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QByteArray expected = qgetenv("TAVLO_EXPECT_SCREENS");
    if (!expected.isEmpty())
        QCOMPARE(screens.size(), expected.toInt());
    for (QScreen *screen : screens)
        if (!m_right || screen->geometry().x() > m_right->geometry().x())
            m_right = screen;
    if (screens.size() > 1)
        QVERIFY2(m_right->geometry().height() > QGuiApplication::primaryScreen()->geometry().height(),
                 "the right screen is to be the taller one");
    PlacedWindows::install();
}

void TestMfTwoScreens::dragWithinItsScreen_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("sign-in") << QStringLiteral("topFrm");
    QTest::newRow("alarms") << QStringLiteral("title_widget");
    QTest::newRow("playback") << QStringLiteral("title_widget");
}

// Put near the right screen's top, then dragged far below its bottom: the
// window ends with its bottom on the screen's bottom.
void TestMfTwoScreens::dragWithinItsScreen()
{
    QFETCH(QString, title);
    std::unique_ptr<QWidget> window;
    const QByteArray row = QTest::currentDataTag();
    if (row == "sign-in") {
        auto *login = new CLoginWnd;
        login->setLocVer("3.2.1.8");
        window.reset(login);
    } else if (row == "alarms") {
        window.reset(new AlertDesk(QString()));
    } else {
        window.reset(new CRecallView(QString()));
    }
    const QRect screen = m_right->geometry();
    window->move(screen.topLeft() + QPoint(100, 50));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The modules' windows stand alone here, decorated by the window
    // manager: where their inside lands, as long as Qt sees it there too.
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(window.get()) && screen.contains(onScreen(window.get()).topLeft())
                                 && onScreen(window.get()).topLeft() == window->geometry().topLeft(),
                             20000);
    const QPoint start = window->geometry().topLeft();

    const QWidget *bar = window->findChild<QWidget *>(title);
    QVERIFY(bar);
    const QPoint press = bar->mapTo(window.get(), QPoint(12, 6));
    const QPoint drop = press + QPoint(40, screen.height());
    const auto send = [&window](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, window->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, drop, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, drop, Qt::NoButton);
    const int height = window->height();
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(window.get()).topLeft(),
                              QPoint(start.x() + 40, screen.bottom() + 1 - height), 10000);
}

void TestMfTwoScreens::handoverOnThePointersScreen()
{
    const QRect area = m_right->availableGeometry();
    QCursor::setPos(m_right, area.center());
    QTRY_COMPARE(QGuiApplication::screenAt(QCursor::pos()), m_right);
    QTemporaryDir dir;
    Handover window({"Handover", "allVerNums:1"}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(&window), 20000);
    const QRect shown = onScreen(&window);
    QVERIFY2((shown.center() - area.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centred at %1,%2").arg(shown.center().x()).arg(shown.center().y())));
}

int main(int argc, char *argv[])
{
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    QApplication app(argc, argv);
    TestMfTwoScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mf_twoscreens.moc"
