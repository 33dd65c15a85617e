// The QML time line in a harness of its own: the functions the module calls,
// the seek signal of clicks and drags, zoom anchors, rescale, row faces and the
// bars where their recordings are.

#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// Registers the resources compiled into the module, without which the qrc address in init() would
// not load. Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside the
// unnamed one.
static void initModuleResources()
{
    Q_INIT_RESOURCE(recallmodule);
}

namespace {

// Widget coordinates of the rows: row n begins at 33 + (n - 1) * 26, so row 3 begins at 85. The
// strip that shows the day starts 97 pixels from the left.
const int kRowTop = 33;
const int kRowHeight = 26;
const int kStripLeft = 97;

// Repeater delegates are children of the item tree only.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

// Drives the QML root from outside: functions by name through call(), the mouse by events sent to
// the widget, and results read from properties and signals. At level 0 the day is 900 pixels wide,
// so one pixel is 96 seconds; most expected numbers below follow from that.
class TstRecallViewTimelineView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initRecdRec_data();
    void initRecdRec();
    void barsDrawnAtTheirTimes();
    void clickInStripSeeks_data();
    void clickInStripSeeks();
    void dragPointerToTheEnd();
    void heldPointerIgnoresPositions();
    void zoomAnchors_data();
    void zoomAnchors();
    void zoomOutToDayAndButtons();
    void scaleDragSnapsBack();
    void rescaleAtLevelOne();
    void heightHidesRowTwo();
    void notesAndCalendarButton();
    void dateStandsClearOfTheBadge();

private:
    QVariant call(const char* fn, QVariant a = QVariant(), QVariant b = QVariant(), QVariant c = QVariant(),
                  QVariant d = QVariant());
    QQuickItem* face(int row) const;
    QQuickItem* rowItem(int row) const;
    // The point halfway down a row, at the given distance from the strip's left edge. Row 3 with
    // stripX 450 gives (547, 98).
    QPoint stripPoint(int row, int stripX) const { return QPoint(kStripLeft + stripX, kRowTop + (row - 1) * kRowHeight + 13); }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons);
    void press(QPoint pos);

    QQuickWidget* m_view = nullptr;
    // Belongs to the widget in m_view and dies with it.
    QQuickItem* m_root = nullptr;
};

void TstRecallViewTimelineView::initTestCase()
{
    initModuleResources();
    // The backend can be chosen only before the first scene is drawn, hence here and not in
    // init(). Software rendering needs no OpenGL from the test display.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

// A new widget for each test and each data row, so zoom level, offset, selection and recordings
// start from the QML file's own values.
void TstRecallViewTimelineView::init()
{
    m_view = new QQuickWidget;
    // The widget takes its size from the root item, so a height set through setTmSldHgt also
    // changes the widget that receives the mouse events.
    m_view->setResizeMode(QQuickWidget::SizeViewToRootObject);
    m_view->setSource(QUrl(QStringLiteral("qrc:/Qml/PlayBackTime/TimeSlider.qml")));
    QVERIFY2(m_view->errors().isEmpty(), qPrintable(m_view->errors().value(0).toString()));
    m_root = m_view->rootObject();
    QVERIFY(m_root);
    // 137 is 33 + 4 * 26, just enough for the scale and all four rows.
    call("setTmSldHgt", 137);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TstRecallViewTimelineView::cleanup()
{
    delete m_view;
    m_view = nullptr;
    m_root = nullptr;
}

// Calls a QML function by name. Such functions take and return QVariant, so the arguments are
// passed as that type whatever they hold. A call that fails leaves a warning in the output and
// returns an invalid QVariant, which toInt() reads as 0.
QVariant TstRecallViewTimelineView::call(const char* fn, QVariant a, QVariant b, QVariant c, QVariant d)
{
    QVariant result;
    const QVariant* values[] = {&a, &b, &c, &d};
    QGenericArgument args[4];
    // Stops at the first argument that was not given. The entries after it stay blank, and
    // invokeMethod takes those as absent. The others point at a to d, which live until the call
    // returns.
    for (int i = 0; i < 4 && values[i]->isValid(); ++i)
        args[i] = Q_ARG(QVariant, *values[i]);
    const bool ok = QMetaObject::invokeMethod(m_root, fn, Q_RETURN_ARG(QVariant, result), args[0], args[1], args[2],
                                              args[3]);
    if (!ok)
        qWarning("call of %s failed", fn);
    return result;
}

// The time-line face of a row, from 1 to 4; other numbers would read outside the array. The row's
// note is a separate face under rowItem().
QQuickItem* TstRecallViewTimelineView::face(int row) const
{
    static const char* names[] = {"noteAndSldFir", "noteAndSldSec", "noteAndSldThi", "noteAndSldFour"};
    return findItem(m_root, QLatin1String(names[row - 1]));
}

QQuickItem* TstRecallViewTimelineView::rowItem(int row) const
{
    return findItem(m_root, QStringLiteral("row%1").arg(row));
}

// Events are sent, not posted, so the QML side has handled them when this returns. A move carries
// no button of its own, only those held down.
void TstRecallViewTimelineView::mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, m_view->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(m_view, &event);
}

// A click in one place, without a move between press and release.
void TstRecallViewTimelineView::press(QPoint pos)
{
    mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

// Rows of input for initRecdRec with its return value, -1 or 0, and the state it must leave
// behind.
void TstRecallViewTimelineView::initRecdRec_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("sel");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("faceShown");
    QTest::addColumn<int>("segments");

    // The call reports -1, yet the row still turns to its time-line face, only without bars. Text
    // that is not JSON behaves the same.
    QTest::newRow("empty array") << "[]" << 1 << 0 << -1 << true << 0;
    QTest::newRow("not json") << "{oops" << 3 << 3 << -1 << true << 0;
    // There are four rows, so a fifth has nowhere to draw: the call succeeds and changes only the
    // selection.
    QTest::newRow("row 5 only selects") << "[{\"startTime\":1,\"stopTime\":2,\"recdType\":1}]" << 5 << 2 << 0
                                        << false << 0;
    QTest::newRow("two recordings") << "[{\"startTime\":0,\"stopTime\":36790,\"recdType\":1},"
                                       "{\"startTime\":37053,\"stopTime\":38876,\"recdType\":2}]"
                                    << 2 << 2 << 0 << true << 2;
}

void TstRecallViewTimelineView::initRecdRec()
{
    QFETCH(QString, json);
    QFETCH(int, row);
    QFETCH(int, sel);
    QFETCH(int, result);
    QFETCH(bool, faceShown);
    QFETCH(int, segments);
    QCOMPARE(call("initRecdRec", json, row, sel).toInt(), result);
    // The third argument becomes the selection even when the call returns -1.
    QCOMPARE(m_root->property("nCurSelIdx").toInt(), sel);
    // Row 5 has no face to ask, so row 1 is looked at instead, to see that nothing was put there
    // by mistake.
    const int shownRow = row <= 4 ? row : 1;
    QCOMPARE(face(shownRow)->isVisible(), faceShown);
    QCOMPARE(face(shownRow)->property("segCount").toInt(), segments);
    if (row <= 4)
        QCOMPARE(face(row)->property("nNameAndSldBlkIdx").toInt(), row);
}

// Compares single pixels of the drawn widget with the colour expected at their times, at two zoom
// levels, and then in a row that was filled while hidden.
void TstRecallViewTimelineView::barsDrawnAtTheirTimes()
{
    // Two bars of both kinds, then 200 recordings of 30 s every 48 s: gaps of
    // a fifth of a pixel at the day's scale, drawn as one solid bar.
    QString json = QStringLiteral("[{\"startTime\":0,\"stopTime\":9600,\"recdType\":1},"
                                  "{\"startTime\":19200,\"stopTime\":28800,\"recdType\":2}");
    // The run starts at 57600, and its last recording begins at 57600 + 48 * 199 = 67152. The gaps
    // are 18 seconds, less than a fifth of a pixel at level 0.
    for (int i = 0; i < 200; ++i)
        json += QStringLiteral(",{\"startTime\":%1,\"stopTime\":%2,\"recdType\":1}").arg(57600 + 48 * i).arg(57630 + 48 * i);
    json += QLatin1Char(']');
    QCOMPARE(call("initRecdRec", json, 1, 0).toInt(), 0);
    // Blue belongs to recdType 1 and orange to recdType 2; white is the bare strip.
    const QColor blue(0x37, 0xa3, 0xff);
    const QColor orange(0xff, 0x9a, 0x23);
    const QColor white(Qt::white);
    // Each sample is well inside its bar or gap: 4800 is the middle of the first bar, 14400 of the
    // gap after it, and 76000 lies behind the whole run.
    QList<QPair<int, QColor>> expected = {{4800, blue}, {14400, white}, {24000, orange}, {43200, white}, {76000, white}};
    // Some of these times fall into gaps on purpose. 58550 is 950 seconds into the run, 38 seconds
    // after a recording began and so 8 after it ended, but blue is still expected.
    for (int t = 57650; t < 57600 + 48 * 199; t += 300)
        expected << qMakePair(t, blue);
    // The whole day, then one zoom step: the run stays solid at 0.5 px a recording.
    for (int level = 0; level <= 1; ++level) {
        if (level > 0)
            QMetaObject::invokeMethod(m_root, "zoomStep", Q_ARG(QVariant, 1));
        // The width of the whole day in pixels, and next to it where the day begins relative to
        // the strip, which is zero or negative.
        const double w = m_root->property("nScaleW").toDouble();
        const double s = m_root->property("nScaleX").toDouble();
        const int viewWidth = m_root->property("nScaWth").toInt();
        auto wrong = [&]() {
            const QImage shot = m_view->grabFramebuffer();
            for (const auto& e : expected) {
                // At level 0, 24000 gives 24000 * 900 / 86400 = 250. One step later the day is
                // 1800 wide and begins at -450, so the same time is at 50.
                const int x = int(s + e.first * w / 86400);
                // After zooming, part of the day is outside the strip and cannot be sampled: 14400
                // would be at -150. Samples next to the edges are left out too.
                if (x < 2 || x > viewWidth - 2)
                    continue;
                const QColor got(shot.pixel(kStripLeft + x, kRowTop + 12));
                if (got != e.second)
                    return QStringLiteral("level %1, %2 s (x %3): %4").arg(level).arg(e.first).arg(x).arg(got.name());
            }
            return QString();
        };
        // Grabs and compares again until every visible sample is right or the time is up. A
        // failure names the first sample that was off, with its level, time, position and colour.
        QTRY_COMPARE(wrong(), QString());
    }
    // A row filled while hidden (row 2 in the one-pane height) has its bars once it shows.
    call("setTmSldHgt", 60);
    // The data is accepted although the row cannot be seen at this height.
    QCOMPARE(call("initRecdRec", json, 2, 0).toInt(), 0);
    QVERIFY(!face(2)->isVisible());
    m_view->grabFramebuffer(); // a frame while it is hidden
    call("setTmSldHgt", 137);
    QVERIFY(face(2)->isVisible());
    // Read again, still at level 1 from the loop above, so the orange sample is at strip x 50 in
    // the second row.
    const double w = m_root->property("nScaleW").toDouble();
    const double s = m_root->property("nScaleX").toDouble();
    const QPoint at(kStripLeft + int(s + 24000 * w / 86400), kRowTop + kRowHeight + 12);
    QTRY_COMPARE(QColor(m_view->grabFramebuffer().pixel(at)), orange);
}

// Strip positions at level 0 with the seek they cause. The time is taken two pixels to the right
// of the click, so 450 gives 452 * 96 = 43392, which is 12:03:12.
void TstRecallViewTimelineView::clickInStripSeeks_data()
{
    QTest::addColumn<int>("stripX");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("bubble");

    QTest::newRow("strip x 0") << 0 << 0 << "00:00:00";
    QTest::newRow("strip x 450") << 450 << 43392 << "12:03:12";
    // 901 * 96 = 86496 is past the 86400 seconds of a day. The signal carries it as it is, while
    // the bubble wraps to midnight.
    QTest::newRow("strip x 899") << 899 << 86496 << "00:00:00";
}

// One click must give one seek with the time and the row, and the bubble must show that time at
// once.
void TstRecallViewTimelineView::clickInStripSeeks()
{
    QFETCH(int, stripX);
    QFETCH(int, seconds);
    QFETCH(QString, bubble);
    // The pointer stands at 05:00, away from every click of the table.
    call("initRecdRec", "[{\"startTime\":18000,\"stopTime\":20000,\"recdType\":1}]", 3, 3);
    // The signal is declared in QML and has no C++ member to point to, so the spy finds it by its
    // text signature.
    QSignalSpy seeks(m_root, SIGNAL(tmPtMvOrPresed(int, int)));
    press(stripPoint(3, stripX));
    QCOMPARE(seeks.count(), 1);
    QCOMPARE(seeks.at(0).at(0).toInt(), seconds);
    QCOMPARE(seeks.at(0).at(1).toInt(), 3);
    QCOMPARE(face(3)->property("bubbleText").toString(), bubble);
}

// Takes the pointer at midnight and pulls it beyond the right end of the strip. The seek is sent
// once, on release.
void TstRecallViewTimelineView::dragPointerToTheEnd()
{
    call("initRecdRec", "[{\"startTime\":0,\"stopTime\":3600,\"recdType\":1}]", 1, 1);
    QSignalSpy seeks(m_root, SIGNAL(tmPtMvOrPresed(int, int)));
    // The recording starts at 0, which puts the pointer at the strip's left edge, so the press
    // lands on the pointer itself.
    const QPoint onPointer = stripPoint(1, 0);
    mouse(QEvent::MouseButtonPress, onPointer, Qt::LeftButton);
    QVERIFY(face(1)->property("m_bMousePressed").toBool());
    mouse(QEvent::MouseMove, QPoint(1090, onPointer.y()), Qt::LeftButton);
    QCOMPARE(seeks.count(), 0); // nothing while the pointer moves
    QCOMPARE(face(1)->property("bubbleText").toString(), QStringLiteral("00:00:00"));
    mouse(QEvent::MouseButtonRelease, QPoint(1090, onPointer.y()), Qt::NoButton);
    QCOMPARE(seeks.count(), 1);
    // The mouse is at strip x 993, but the pointer stops at the end of its way: 902 * 96 = 86592.
    QCOMPARE(seeks.at(0).at(0).toInt(), 86592);
    QVERIFY(!face(1)->property("m_bMousePressed").toBool());
}

// While the user holds the pointer, positions reported by the player must not pull it away; after
// release they count again.
void TstRecallViewTimelineView::heldPointerIgnoresPositions()
{
    call("initRecdRec", "[{\"startTime\":0,\"stopTime\":80000,\"recdType\":1}]", 1, 1);
    call("setPtToPlayTime", 3600, 1, "01:00:00");
    QQuickItem* pointer = face(1)->property("pointer").value<QQuickItem*>();
    // The pointer is 8 pixels left of the time it marks, hence 89 and not 97. One hour is 3600 /
    // 96 = 37.5 pixels further.
    QCOMPARE(pointer->x(), 89 + 3600 / 96.0);
    const QPoint onPointer(qRound(pointer->x()) + 8, kRowTop + 13);
    mouse(QEvent::MouseButtonPress, onPointer, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(kStripLeft + 450, onPointer.y()), Qt::LeftButton);
    call("setPtToPlayTime", 7200, 1, "02:00:00");
    QCOMPARE(face(1)->property("bubbleText").toString(), QStringLiteral("12:03:12"));
    // The pointer is still under the mouse, not at the 164 pixels that 02:00 would give.
    QCOMPARE(pointer->x(), kStripLeft + 450 - 8.0);
    mouse(QEvent::MouseButtonRelease, QPoint(kStripLeft + 450, onPointer.y()), Qt::NoButton);
    // The next position brings the pointer from the released time to the played one.
    call("setPtToPlayTime", 7200, 1, "02:00:00");
    QCOMPARE(face(1)->property("vTm").toInt(), 7200);
    QCOMPARE(face(1)->property("bubbleText").toString(), QStringLiteral("02:00:00"));
    QVERIFY(qAbs(pointer->x() - (89 + 7200 / 96.0)) < 3);
    // Time 0: the row leaves its time-line face for its note.
    call("setPtToPlayTime", 0, 1, "00:00:00");
    QVERIFY(!face(1)->isVisible());
    QVERIFY(rowItem(1)->property("noteShown").toBool());
}

// A zoom step tries to put the anchor in the middle of the 900 pixel strip and keeps the day
// covering it, so the offset stays between 900 minus the day's width and 0.
void TstRecallViewTimelineView::zoomAnchors_data()
{
    QTest::addColumn<int>("selectedAt"); // -1: no selected row
    QTest::addColumn<int>("levels");
    QTest::addColumn<double>("offset");

    // Without a selection the anchor is 12:00, at 900 of 1800 pixels: 450 - 900 = -450.
    QTest::newRow("no selection") << -1 << 1 << -450.0;
    // 03:00 is at 225 of 1800 pixels. Centring would need an offset of +225 and leave a gap before
    // midnight, so it stays 0.
    QTest::newRow("03:00 at level 1") << 3 * 3600 << 1 << 0.0;
    // 23:00 is at 1725. Centring asks for -1275, but -900 already shows the end of the day at the
    // right edge.
    QTest::newRow("23:00 at level 1") << 23 * 3600 << 1 << -900.0;
    // Two steps make the day 3600 wide, with 10:00 at 1500: 450 - 1500 = -1050, inside the limits.
    QTest::newRow("10:00 at level 2") << 10 * 3600 << 2 << -1050.0;
}

// Loading a recording that begins at the wanted time puts the selected row's pointer there, and
// the zoom takes it as anchor.
void TstRecallViewTimelineView::zoomAnchors()
{
    QFETCH(int, selectedAt);
    QFETCH(int, levels);
    QFETCH(double, offset);
    if (selectedAt >= 0) {
        call("initRecdRec", QStringLiteral("[{\"startTime\":%1,\"stopTime\":86400,\"recdType\":1}]").arg(selectedAt),
             2, 2);
    }
    for (int i = 0; i < levels; ++i)
        QVERIFY(QMetaObject::invokeMethod(m_root, "zoomStep", Q_ARG(QVariant, 1)));
    QCOMPARE(m_root->property("nCurMult").toInt(), levels);
    QCOMPARE(m_root->property("nScaleX").toDouble(), offset);
    QCOMPARE(m_root->property("nScaleW").toDouble(), 900.0 * (levels == 1 ? 2 : 4));
}

// Works the two zoom buttons through their whole range and checks that each one is disabled at its
// own end.
void TstRecallViewTimelineView::zoomOutToDayAndButtons()
{
    QQuickItem* zoomIn = findItem(m_root, QStringLiteral("zoomIn"));
    QQuickItem* zoomOut = findItem(m_root, QStringLiteral("zoomOut"));
    QVERIFY(zoomIn->isEnabled());
    QVERIFY(!zoomOut->isEnabled());
    // A selected row without its time-line face: the selection goes and 12:00 is the anchor.
    call("setCurSelIdx", 4);
    press(QPoint(11 + 8, 16)); // the zoom-in button
    QCOMPARE(m_root->property("nCurMult").toInt(), 1);
    QCOMPARE(m_root->property("nCurSelIdx").toInt(), 0);
    // Seven clicks in all with the first one, but the level stops at 5.
    for (int i = 0; i < 6; ++i)
        press(QPoint(11 + 8, 16));
    QCOMPARE(m_root->property("nCurMult").toInt(), 5);
    QVERIFY(!zoomIn->isEnabled());
    // 24 times the level 0 width, so one pixel is 4 seconds here. The last steps are not plain
    // doublings.
    QCOMPARE(m_root->property("nScaleW").toDouble(), 21600.0);
    // Five steps lead back to the whole day, where the offset must be 0 again, whatever the zoom
    // had been centred on.
    for (int i = 0; i < 5; ++i)
        press(QPoint(37 + 8, 16));
    QCOMPARE(m_root->property("nCurMult").toInt(), 0);
    QCOMPARE(m_root->property("nScaleX").toDouble(), 0.0);
    QVERIFY(!zoomOut->isEnabled());
}

// Drags the scale above the rows instead of a pointer. It may be pulled too far while held, but on
// release it goes back to the nearest edge of the day.
void TstRecallViewTimelineView::scaleDragSnapsBack()
{
    call("initRecdRec", "[{\"startTime\":43200,\"stopTime\":50000,\"recdType\":1}]", 1, 0);
    QSignalSpy seeks(m_root, SIGNAL(tmPtMvOrPresed(int, int)));
    // Level 0: the scale does not move.
    mouse(QEvent::MouseButtonPress, QPoint(300, 20), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(600, 20), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(600, 20), Qt::NoButton);
    QCOMPARE(m_root->property("nScaleX").toDouble(), 0.0);
    QVERIFY(QMetaObject::invokeMethod(m_root, "zoomStep", Q_ARG(QVariant, 1)));
    QCOMPARE(m_root->property("nScaleX").toDouble(), -450.0);
    QQuickItem* pointer = face(1)->property("pointer").value<QQuickItem*>();
    const double before = pointer->x();
    // Dragged past the day's start: back to 0 on release, the pointer moves with it.
    mouse(QEvent::MouseButtonPress, QPoint(300, 20), Qt::LeftButton);
    // 700 pixels to the right would put the offset at -450 + 700 = 250, which release takes back
    // to 0.
    mouse(QEvent::MouseMove, QPoint(1000, 20), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(1000, 20), Qt::NoButton);
    QCOMPARE(m_root->property("nScaleX").toDouble(), 0.0);
    // The pointer moves by what the scale really moved, 450 pixels, not by the 700 of the mouse.
    QCOMPARE(pointer->x(), before + 450);
    // Past the end: the day's end at the window's right edge.
    mouse(QEvent::MouseButtonPress, QPoint(1000, 20), Qt::LeftButton);
    // 960 pixels to the left pass the limit of 900 - 1800 = -900.
    mouse(QEvent::MouseMove, QPoint(40, 20), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(40, 20), Qt::NoButton);
    QCOMPARE(m_root->property("nScaleX").toDouble(), -900.0);
    // Moving the scale changes only the view, so playback is not asked to seek.
    QCOMPARE(seeks.count(), 0);
}

// Resizing keeps the level and the part of the day in sight: with the strip going from 900 to
// 1200, width and offset both grow by 1200 / 900.
void TstRecallViewTimelineView::rescaleAtLevelOne()
{
    QVERIFY(QMetaObject::invokeMethod(m_root, "zoomStep", Q_ARG(QVariant, 1)));
    QCOMPARE(m_root->property("nScaleX").toDouble(), -450.0);
    call("rsSetSldWthAndScaWthWithRate", 1400, 900, 1200);
    QCOMPARE(m_root->property("nScaWth").toInt(), 1200);
    // A twelfth of the new strip width.
    QCOMPARE(m_root->property("nSgleScaWth").toInt(), 100);
    QCOMPARE(m_root->property("nScaleW").toDouble(), 2400.0);
    // -450 * 1200 / 900 = -600, so 12:00 is still in the middle.
    QCOMPARE(m_root->property("nScaleX").toDouble(), -600.0);
    QCOMPARE(m_root->width(), 1400.0);
    QCOMPARE(m_root->property("nCurMult").toInt(), 1);
}

// A height of 60 has room for the scale and one row, which end at 59. Row 2 must vanish with both
// its faces and return later with its recordings.
void TstRecallViewTimelineView::heightHidesRowTwo()
{
    call("initRecdRec", "[{\"startTime\":60,\"stopTime\":600,\"recdType\":1}]", 2, 0);
    QVERIFY(face(2)->isVisible());
    call("setTmSldHgt", 60);
    QCOMPARE(m_root->height(), 60.0);
    QVERIFY(!face(2)->isVisible());
    QVERIFY(!findItem(rowItem(2), QStringLiteral("noteFace"))->isVisible());
    call("setTmSldHgt", 137);
    QVERIFY(face(2)->isVisible());
}

// Takes row 2 through its faces in order: time line, error note after the stop, plain note. The
// calendar button is pressed while the error is shown.
void TstRecallViewTimelineView::notesAndCalendarButton()
{
    call("setRecdLftShowDate", 2, "05.03", "2019.05.03", "Gate");
    call("initRecdRec", "[{\"startTime\":60,\"stopTime\":600,\"recdType\":1}]", 2, 0);
    // The error note stays behind the time-line face until the row stops.
    call("setShowWrgNt", 2, 1, "设备达到最大连接数");
    // The row was loaded with selection 0, so it is the error call that selected row 2.
    QCOMPARE(m_root->property("nCurSelIdx").toInt(), 2);
    QVERIFY(face(2)->isVisible());
    call("stopRecdRec", 2);
    call("setShowWrgNt", 2, 0, "设备达到最大连接数");
    QVERIFY(!face(2)->isVisible());
    QQuickItem* err = findItem(rowItem(2), QStringLiteral("errNote"));
    QVERIFY(err->isVisible());
    QSignalSpy dates(m_root, SIGNAL(clkDateBtn(int, QString, QString)));
    // The calendar button is at 48 in the row's left part, 3 below its top; the 8s aim inside it.
    press(QPoint(48 + 8, kRowTop + kRowHeight + 3 + 8));
    QCOMPARE(dates.count(), 1);
    // Counted from 0 here, so row 2 reports 1, while the seek signal counts rows from 1.
    QCOMPARE(dates.at(0).at(0).toInt(), 1);
    QCOMPARE(dates.at(0).at(1).toString(), QStringLiteral("2019.05.03"));
    QCOMPARE(dates.at(0).at(2).toString(), QStringLiteral("Gate"));
    call("setShwNoPlay", 2);
    QVERIFY(!err->isVisible());
    QVERIFY(findItem(rowItem(2), QStringLiteral("plainNote"))->isVisible());
}

// A row's date label begins inside the width of its index badge: the badges
// draw nothing there, so that "12.15" is not half under one.
void TstRecallViewTimelineView::dateStandsClearOfTheBadge()
{
    call("setRecdLftShowDate", 2, "12.15", "2026.12.15", "Gate");
    QQuickItem* date = nullptr;
    // A std::function, because a plain lambda cannot call itself by name.
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (!date && item->property("text").toString() == QStringLiteral("12.15"))
            date = item;
        for (QQuickItem* child : item->childItems())
            find(child);
    };
    find(face(2));
    QVERIFY(date);
    // The label's x within its parent, taken below as a column of the badge images.
    const int left = int(date->x());
    for (const QString& name : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}) {
        for (const QString& look : {QStringLiteral(".png"), QStringLiteral("_nor.png")}) {
            const QImage badge(QStringLiteral(":/Skin/TmSld/") + name + look);
            QVERIFY2(!badge.isNull(), qPrintable(name + look));
            // Ends as the last column with a pixel that is not fully transparent, or stays -1 if
            // the image draws nothing at all.
            int right = -1;
            for (int y = 0; y < badge.height(); ++y)
                for (int x = 0; x < badge.width(); ++x)
                    if (qAlpha(badge.pixel(x, y)) > 0)
                        right = qMax(right, x);
            QVERIFY2(right < left, qPrintable(QStringLiteral("%1%2 draws up to x %3, the date begins at %4")
                                                  .arg(name, look).arg(right).arg(left)));
        }
    }
}

QTEST_MAIN(TstRecallViewTimelineView)
#include "tst_recallview_timelineview.moc"
