/*
 * Tests the PTZ pad by itself: what its buttons send to a play window's engine, how it reports
 * errors, how it asks to be closed and how far it can be dragged. Where an engine is needed,
 * silentEngine starts a play window and cuts the engine's connections to itself, so a spy sees the
 * commands while the engine does not act on them. The other tests use a plain window or none at
 * all. The widgets hang from a top widget on the stack, which deletes them when the test ends.
 */
#include "childwndplay.h"
#include "playthread.h"
#include "ptzwnd.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Needed for both enums so that a spy can store them and value<>() can read them back.
Q_DECLARE_METATYPE(PTZCommand)
Q_DECLARE_METATYPE(PTZAction)

namespace {

// A play window whose engine exists but stays silent (see tst_transparentwnd).
CPlayThread* silentEngine(CChildWndPlay* wnd)
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "F31640074";
    cam.channelNo = 1;
    cam.id = 1;
    wnd->SetCameraInfo(cam);
    wnd->StartPlay(false);
    // Fetched after StartPlay, which is what brings the engine into being.
    CPlayThread* engine = wnd->GetPlayThread();
    // Removes only the connections from the engine to itself. Those to other objects stay, so an
    // error emitted by hand still reaches the pad.
    QObject::disconnect(engine, nullptr, engine, nullptr);
    QElapsedTimer clock;
    clock.start();
    // Lets the loading display end before the test begins. After 5 seconds the engine is returned
    // in any case, so the wait cannot hang.
    while (wnd->IsLoadingShown() && clock.elapsed() < 5000)
        QTest::qWait(20);
    return engine;
}

} // namespace

class TestPTZWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The spies look the argument types up at run time, so both are registered before the
        // first test.
        qRegisterMetaType<PTZCommand>("PTZCommand");
        qRegisterMetaType<PTZAction>("PTZAction");
    }

    // The commands are kept as plain numbers and cast in the test, so the rows fix the numeric
    // values as well as the button that sends them.
    void pressAndRelease_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("stopThroughStart"); // the zoom buttons

        QTest::newRow("up") << "topbtn" << 0 << false;
        QTest::newRow("down") << "bottombtn" << 1 << false;
        QTest::newRow("left") << "leftbtn" << 2 << false;
        QTest::newRow("right") << "rightbtn" << 3 << false;
        QTest::newRow("zoom in") << "zoominBtn" << 8 << true;
        QTest::newRow("zoom out") << "zoomoutBtn" << 9 << true;
    }

    void pressAndRelease()
    {
        QFETCH(QString, button);
        QFETCH(int, command);
        QFETCH(bool, stopThroughStart);

        QWidget top;
        top.resize(1000, 700);
        auto* wnd = new CChildWndPlay(nullptr, &top);
        CPlayThread* engine = silentEngine(wnd);
        auto* panel = new CPTZWnd(wnd, &top);
        top.show();
        panel->show();
        QSignalSpy start(engine, &CPlayThread::PTZCtrlStartSig);
        QSignalSpy stop(engine, &CPlayThread::PTZCtrlStopSig);

        auto* b = panel->findChild<QPushButton*>(button);
        QTest::mousePress(b, Qt::LeftButton);
        QCOMPARE(start.count(), 1);
        QCOMPARE(start.at(0).at(0).value<PTZCommand>(), PTZCommand(command));
        QCOMPARE(start.at(0).at(1).value<PTZAction>(), PTZ_ACTION_START);
        QCOMPARE(stop.count(), 0);

        QTest::mouseRelease(b, Qt::LeftButton);
        // An arrow gives one start and one stop signal, a zoom button two start signals and no
        // stop. The sum is 2 either way, and the last entry of the chosen spy must carry the stop
        // action.
        QSignalSpy& released = stopThroughStart ? start : stop;
        QCOMPARE(start.count() + stop.count(), 2);
        QCOMPARE(released.last().at(0).value<PTZCommand>(), PTZCommand(command));
        QCOMPARE(released.last().at(1).value<PTZAction>(), PTZ_ACTION_STOP);
    }

    void capabilitiesDisableArrowsForGood()
    {
        QWidget top;
        auto* panel = new CPTZWnd(nullptr, &top);
        // The first value switches left and right, the second up and down. The third is 0 in both
        // calls, and the zoom buttons stay enabled all the same.
        panel->SetPTZEnable(0, 1, 0);
        auto enabled = [panel](const char* name) { return panel->findChild<QPushButton*>(name)->isEnabled(); };
        QVERIFY(!enabled("leftbtn"));
        QVERIFY(!enabled("rightbtn"));
        QVERIFY(enabled("topbtn"));
        QVERIFY(enabled("bottombtn"));
        QVERIFY(enabled("zoominBtn"));
        QVERIFY(enabled("zoomoutBtn"));
        // The first value is now 1, yet the left arrow stays disabled: a later call can take
        // arrows away but not give them back.
        panel->SetPTZEnable(1, 0, 0);
        QVERIFY(!enabled("leftbtn"));
        QVERIFY(!enabled("topbtn"));
        QVERIFY(enabled("zoominBtn"));
    }

    // A pad without a window has no engine to command and nobody to close it, so both clicks must
    // pass without effect and leave it visible.
    void withoutEngineNothingIsSent()
    {
        QWidget top;
        auto* panel = new CPTZWnd(nullptr, &top);
        top.show();
        QTest::mouseClick(panel->findChild<QPushButton*>("topbtn"), Qt::LeftButton);
        QTest::mouseClick(panel->findChild<QPushButton*>("closebtn"), Qt::LeftButton);
        QVERIFY(panel->isVisible());
    }

    // The pad does not remove itself; the click makes its window emit the request once, and
    // removal is up to whoever handles that.
    void closeAsksTheWindow()
    {
        QWidget top;
        auto* wnd = new CChildWndPlay(nullptr, &top);
        auto* panel = new CPTZWnd(wnd, &top);
        top.show();
        QSignalSpy close(wnd, &CChildWndPlay::DeletePTZWndSig);
        QTest::mouseClick(panel->findChild<QPushButton*>("closebtn"), Qt::LeftButton);
        QCOMPARE(close.count(), 1);
    }

    void anErrorKeepsItsThreeSeconds()
    {
        QWidget top;
        top.resize(800, 600);
        auto* wnd = new CChildWndPlay(nullptr, &top);
        CPlayThread* engine = silentEngine(wnd);
        auto* panel = new CPTZWnd(wnd, &top);
        top.show();
        panel->show();

        emit engine->sigPtzErr(QString::fromUtf8("云台操作失败"));
        // The bubble is the panel's only direct label; the form's sit inside its background.
        auto* err = panel->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(err);
        QVERIFY(err->isVisible());
        QCOMPARE(err->geometry(), QRect(10, 65, 100, 30));
        // The second error comes one second in, while the first is still shown, and must not
        // replace its text. About two of the three seconds are then left, which fits into the 3000
        // ms limit.
        QTest::qWait(1000);
        emit engine->sigPtzErr("second");
        QCOMPARE(err->text(), QString::fromUtf8("云台操作失败"));
        QTRY_VERIFY_WITH_TIMEOUT(!err->isVisible(), 3000);
        // Once the bubble has gone, the next error is shown at once.
        emit engine->sigPtzErr("third");
        QVERIFY(err->isVisible());
        QCOMPARE(err->text(), QString("third"));
    }

    // The panel is held at (10, 10), so it wants to go to the cursor minus that, kept one pixel
    // inside each edge. Cursor x 1200 asks for 1190 but the limit is 1000 - 120 - 1 = 879; cursor
    // y 900 asks for 890 but gets 535.
    void draggingKeepsAMargin_data()
    {
        QTest::addColumn<QPoint>("to");       // where the cursor is dragged, in top-level coordinates
        QTest::addColumn<QPoint>("expected"); // the panel's place (120 x 164 in 1000 x 700)
        QTest::newRow("right edge") << QPoint(1200, 300) << QPoint(879, 290);
        QTest::newRow("left edge") << QPoint(-50, 300) << QPoint(1, 290);
        QTest::newRow("top edge") << QPoint(500, -40) << QPoint(490, 1);
        QTest::newRow("bottom edge") << QPoint(500, 900) << QPoint(490, 700 - 164 - 1);
        QTest::newRow("inside") << QPoint(300, 200) << QPoint(290, 190);
    }

    void draggingKeepsAMargin()
    {
        QFETCH(QPoint, to);
        QFETCH(QPoint, expected);

        QWidget top;
        // The size is fixed because the expected limits are worked out from 1000 x 700.
        top.setFixedSize(1000, 700);
        auto* panel = new CPTZWnd(nullptr, &top);
        panel->move(400, 300);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCOMPARE(panel->size(), QSize(120, 164));

        const QPoint grab(10, 10); // the background, beside the pad
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, grab);
        // Local and global position are derived from the same point, so the result is the same
        // whichever of them the panel reads. Sent directly, the event may also lie outside the top
        // widget.
        QMouseEvent move(QEvent::MouseMove, panel->mapFromGlobal(top.mapToGlobal(to)), top.mapToGlobal(to),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, panel->mapFromGlobal(top.mapToGlobal(to)));
        QCOMPARE(panel->pos(), expected);

        // Not pressed: a move changes nothing.
        QMouseEvent idle(QEvent::MouseMove, QPoint(5, 5), top.mapToGlobal(QPoint(300, 300)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &idle);
        QCOMPARE(panel->pos(), expected);
    }
};

QTEST_MAIN(TestPTZWnd)
#include "tst_ptzwnd.moc"
