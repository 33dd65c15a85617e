// A playback pane's video area and input, offscreen: the 16:9 area inside
// its cell, the selection border, a click reported after 500 ms and a double
// click instead of it, drops from the camera views, and the electronic zoom's
// arithmetic (the point under the wheel stays, the picture's edges hold).

#include "cammimedata.h"
#include "childwndplay.h"
#include "eleczoom.h"
#include "hintwnd.h"
#include "recallconstants.h"
#include "recallview.h"

#include <QDropEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Drives playback panes and the zoom calculator through their public calls and synthetic mouse and
// drop events, then reads the outcome from geometry, signals and child widgets found by object
// name. Panes built alone, with null arguments, serve where the pane decides by itself; where the
// module's signals or its map of playing cameras matter, the pane is taken out of a CRecallView.
// CElecZoom is tested without any widget, on plain numbers. Each test builds its own objects and
// the class has no members, so nothing carries over from one test to the next.
Q_DECLARE_METATYPE(CElecZoom::Region)

namespace {

// Searches the module's descendants at any depth and compares the window number, not the position
// in the list. Gives null when no pane has that number.
CChildWndPlay* pane(CRecallView& module, int index)
{
    for (CChildWndPlay* p : module.findChildren<CChildWndPlay*>()) {
        if (p->GetWndNum() == index)
            return p;
    }
    return nullptr;
}

// isVisibleTo asks whether the label would show if the pane did, so this works on panes that were
// never shown. A hidden note gives an empty string, whatever text the label still holds.
QString noteOf(CChildWndPlay* p)
{
    auto* note = p->findChild<QLabel*>(QStringLiteral("text_label"));
    return note->isVisibleTo(p) ? note->text() : QString();
}

// The name must be the object name of an existing child, as the result of the search is used
// directly.
bool shown(CChildWndPlay* p, const char* name)
{
    return p->findChild<QWidget*>(QLatin1String(name))->isVisibleTo(p);
}

QWidget* borderOf(CChildWndPlay* p)
{
    return p->findChild<QWidget*>(QStringLiteral("borderWgt"));
}

} // namespace

class TstRecallPaneInput : public QObject
{
    Q_OBJECT

private slots:
    void videoAreaKeepsSixteenByNine_data();
    void videoAreaKeepsSixteenByNine();
    void selectionBorderShrinksTheVideo();
    void clickAfterHalfASecondDoubleClickInstead();
    void dropFromElsewhereIsRefused();
    void wheelKeepsThePointUnderTheCursor_data();
    void wheelKeepsThePointUnderTheCursor();
    void zoomStopsAtEightAndHoldsTheEdges();
    void dragMovesAgainstTheMouse();
    void stopShowsTheSwitchOfTheOtherSource_data();
    void stopShowsTheSwitchOfTheOtherSource();
    void unplayableNotes_data();
    void unplayableNotes();
    void sourceSwitchRefusals();
    void downloadStartStaysInTheDay();
};

void TstRecallPaneInput::videoAreaKeepsSixteenByNine_data()
{
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<int>("align");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("offset");
    // Height 400 gives a width of 400 * 16 / 9 = 711. The 289 pixels left over are split when
    // centred, 289 / 2 = 144, and lie wholly to the left when aligned right.
    QTest::newRow("centred") << QSize(1000, 400) << 2 << QRect(144, 0, 711, 400) << 144;
    QTest::newRow("right") << QSize(1000, 400) << 0 << QRect(289, 0, 711, 400) << 289;
    QTest::newRow("left") << QSize(1000, 400) << 1 << QRect(0, 0, 711, 400) << 0;
    // Alignment 3 gives up the ratio and takes the whole cell.
    QTest::newRow("fill") << QSize(1000, 400) << 3 << QRect(0, 0, 1000, 400) << 0;
    // Height 400 would need 711 pixels of width and only 500 are there. The area then takes the
    // whole cell; it is not made lower to keep the ratio.
    QTest::newRow("narrower than 16:9") << QSize(500, 400) << 2 << QRect(0, 0, 500, 400) << 0;
}

void TstRecallPaneInput::videoAreaKeepsSixteenByNine()
{
    QFETCH(QSize, cell);
    QFETCH(int, align);
    QFETCH(QRect, area);
    QFETCH(int, offset);
    CChildWndPlay p(nullptr, nullptr);
    p.SetVideoAlign(align);
    p.resize(cell);
    p.show();
    // Polls, because the geometry may settle only once the events of showing the pane are handled.
    QTRY_COMPARE(borderOf(&p)->geometry(), area);
    QCOMPARE(p.VideoAreaOffset(), offset);
    // The render label lies inside the one-pixel border of an unselected pane.
    QCOMPARE(p.findChild<QWidget*>(QStringLiteral("widget"))->geometry(),
             QRect(1, 1, area.width() - 2, area.height() - 2));
}

void TstRecallPaneInput::selectionBorderShrinksTheVideo()
{
    CChildWndPlay p(nullptr, nullptr);
    p.resize(1000, 400);
    p.show();
    p.SetSelected(true);
    QVERIFY(borderOf(&p)->styleSheet().contains(QStringLiteral("2px solid #6186ff")));
    // No alignment was set, yet the area is 711 wide, so a new pane keeps 16:9. The selected
    // border takes 2 pixels on each side: 711 - 4 = 707 and 400 - 4 = 396.
    QCOMPARE(p.findChild<QWidget*>(QStringLiteral("widget"))->geometry(), QRect(2, 2, 707, 396));
    p.SetSelected(false);
    // Deselecting must give the pixels back: 711 - 2 = 709 and 400 - 2 = 398.
    QCOMPARE(p.findChild<QWidget*>(QStringLiteral("widget"))->geometry(), QRect(1, 1, 709, 398));
}

void TstRecallPaneInput::clickAfterHalfASecondDoubleClickInstead()
{
    CRecallView module{QString()};
    module.resize(1000, 600);
    module.show();
    CChildWndPlay* p = pane(module, 2);
    QVERIFY(p);
    QSignalSpy clicks(&module, &CRecallView::WhichPlayWndClickedSig);
    QSignalSpy doubles(&module, &CRecallView::WhichPlayWndDoubleClickedSig);
    QSignalSpy pressed(p, &CChildWndPlay::sigHdOrgWgt);
    const QPoint inside = borderOf(p)->geometry().center();

    QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, inside);
    // The press signal comes at once, without the delay that holds back the click report.
    QCOMPARE(pressed.size(), 1);
    // 300 ms is well inside the half second, so a report by now would be too early.
    QTest::qWait(300);
    QVERIFY(clicks.isEmpty());
    QTRY_COMPARE(clicks.size(), 1);
    // An empty pane reports a default camera with its index.
    QVERIFY(clicks.at(0).at(0).value<camera_information>().deviceSerial.empty());
    QCOMPARE(clicks.at(0).at(1).toInt(), 2);

    // The plain click starts the delay again; the double click that follows has to cancel the
    // pending report.
    QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseDClick(p, Qt::LeftButton, Qt::NoModifier, inside);
    QTRY_COMPARE(doubles.size(), 1);
    // Waits longer than the 500 ms delay, so that a report not cancelled would have arrived. The
    // count then stays at 1, from the first click alone.
    QTest::qWait(700);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(doubles.at(0).at(1).toInt(), 2);
}

void TstRecallPaneInput::dropFromElsewhereIsRefused()
{
    CRecallView module{QString()};
    module.resize(1000, 600);
    module.show();
    CChildWndPlay* p = pane(module, 1);
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "DROP1";
    cam.id = 41;
    // The payload of a camera view, dropped without a drag of this process
    // behind it (another program imitating the format): nothing opens.
    CCamMimeData mime(cam);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the drop before it returns, so the checks can follow directly.
    QCoreApplication::sendEvent(p, &dropped);
    QVERIFY(!dropped.isAccepted());
    // Checks both sides of a refusal: the pane took no camera, and the module does not list id 41
    // as playing.
    QVERIFY(p->GetCameraInfo().deviceSerial.empty());
    QVERIFY(!module.bIfFindInHasPlayingMap(41));
}

void TstRecallPaneInput::wheelKeepsThePointUnderTheCursor_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::newRow("centre") << QPoint(320, 180);
    QTest::newRow("upper left quarter") << QPoint(160, 90);
    QTest::newRow("lower right") << QPoint(600, 300);
}

void TstRecallPaneInput::wheelKeepsThePointUnderTheCursor()
{
    QFETCH(QPoint, at);
    // The view shows the picture at its own size: view and picture pixels agree.
    CElecZoom zoom;
    zoom.setPicture(640, 360);
    CElecZoom::Region region;
    // One wheel step of 120 adds 0.1 to the factor. At x = 160 the part is 640 / 1.1 = 581.8 wide
    // and starts near 160 - 160 / 1.1 = 14.5.
    QVERIFY(zoom.wheel(120, at.x(), at.y(), 640, 360, &region));
    QCOMPARE(zoom.factor(), 1.1f);
    // The picture point under the cursor before (at) maps to the same view point after.
    const double scaleX = (region.right - region.left) / 640.0;
    const double scaleY = (region.bottom - region.top) / 360.0;
    // Maps the view point back into the picture: 14.5 + 160 * 0.909 is 160 again. The tolerance is
    // there because the region's edges are whole pixels.
    QVERIFY(qAbs(region.left + at.x() * scaleX - at.x()) <= 1.5);
    QVERIFY(qAbs(region.top + at.y() * scaleY - at.y()) <= 1.5);

    QVERIFY(zoom.wheel(-120, at.x(), at.y(), 640, 360, &region));
    // One step back must land on the exact whole picture, with no rounding left over from the way
    // in.
    QCOMPARE(region, (CElecZoom::Region{0, 0, 640, 360}));
    QCOMPARE(zoom.factor(), 1.0f);
}

void TstRecallPaneInput::zoomStopsAtEightAndHoldsTheEdges()
{
    CElecZoom zoom;
    zoom.setPicture(640, 360);
    CElecZoom::Region region;
    int steps = 0;
    // Zooms at the last pixel, where the part lies closest to the lower right edges. wheel returns
    // false once the factor can grow no more; the limit of 200 ends the loop if that never
    // happens.
    while (zoom.wheel(120, 639, 359, 640, 360, &region) && steps < 200) {
        ++steps;
        QVERIFY(region.left >= 0 && region.top >= 0 && region.right <= 640 && region.bottom <= 360);
    }
    QCOMPARE(zoom.factor(), 8.0f);
    // From 1 to 8 in steps of 0.1 makes 70; the range leaves room for the rounding of summed
    // floats.
    QVERIFY2(steps >= 69 && steps <= 70, qPrintable(QString::number(steps)));
    QVERIFY(zoom.reset(&region));
    QCOMPARE(region, (CElecZoom::Region{0, 0, 640, 360}));
    // reset returns true only if there was a zoom to undo, so the second call reports no change.
    QVERIFY(!zoom.reset(&region));

    // A wheel point that would push the part past the picture: it ends at the edge.
    QVERIFY(zoom.wheel(120, 640 * 3, 360 * 3, 640, 360, &region));
    // Unheld, the left edge would be 1920 - 1920 / 1.1 = 174.5 and the right one about 756, well
    // past 640.
    QCOMPARE(region.right, 640);
    QCOMPARE(region.bottom, 360);
    // The part is shifted back, not cut: it keeps its width of 581.8, so left is 58.
    QCOMPARE(region.left, int(640 - 640 / 1.1));
}

void TstRecallPaneInput::dragMovesAgainstTheMouse()
{
    CElecZoom zoom;
    zoom.setPicture(640, 360);
    // At factor 1 the whole picture stays.
    QCOMPARE(zoom.drag(100, 100, 300, 200, 640, 360), (CElecZoom::Region{0, 0, 640, 360}));

    CElecZoom::Region region;
    // Ten steps bring the factor to about 2. The part is then about 320 x 180 starting near (160,
    // 90), with room to move on every side.
    for (int i = 0; i < 10; ++i)
        zoom.wheel(120, 320, 180, 640, 360, &region);
    const CElecZoom::Region before = region;
    const CElecZoom::Region dragged = zoom.drag(320, 180, 300, 180, 640, 360);
    QVERIFY(dragged.left > before.left); // the mouse goes left, the part goes right
    // The drag has no vertical distance, so the top must not move.
    QCOMPARE(dragged.top, before.top);
    zoom.commitDrag();
    // Far beyond the picture the part holds at its edge.
    const CElecZoom::Region edge = zoom.drag(0, 0, -5000, -5000, 640, 360);
    // Moving the mouse far up and left pushes the part down and right, so these are the two edges
    // that must hold.
    QCOMPARE(edge.right, 640);
    QCOMPARE(edge.bottom, 360);
}

void TstRecallPaneInput::stopShowsTheSwitchOfTheOtherSource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("closed");
    QTest::newRow("device storage") << 1 << false;
    QTest::newRow("cloud") << 2 << false;
    QTest::newRow("closed by the user") << 1 << true;
}

void TstRecallPaneInput::stopShowsTheSwitchOfTheOtherSource()
{
    QFETCH(int, source);
    QFETCH(bool, closed);
    CRecallView module{QString()};
    CChildWndPlay* p = pane(module, 1);
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "STOP1";
    cam.id = 51;
    p->SetCameraInfo(cam, "2024-03-10");
    p->SetLocOrCld(source);
    // Enters camera 51 in the module's map of playing cameras, so that its absence after a close
    // proves a removal.
    module.chgIsPlayingMap(51, 1, 1, 0);
    // The pane must be marked closed before the stop message arrives, as the message is handled
    // differently for a closed pane.
    if (closed)
        p->SetClosed(true);
    p->SetPlayMessage(PLAY_INFO_STOP);
    if (closed) {
        // A pane closed by the user goes back to its empty look: no end note and no retry button,
        // and its camera leaves the map.
        QCOMPARE(noteOf(p), QString());
        QVERIFY(shown(p, "label"));
        QVERIFY(!shown(p, "retry_btn"));
        QVERIFY(!module.bIfFindInHasPlayingMap(51));
        return;
    }
    QCOMPARE(noteOf(p), QStringLiteral("播放结束"));
    QVERIFY(shown(p, "retry_btn") && shown(p, "close_btn"));
    // Only the switch to the source not in use is offered: cloud after device storage (1), device
    // storage after cloud (2).
    QCOMPARE(shown(p, "chgToCldBut"), source == 1);
    QCOMPARE(shown(p, "chgToLocBut"), source == 2);
}

void TstRecallPaneInput::unplayableNotes_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("cloudState");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("button");
    // "the note" is the text the test passes in. Rows expecting it keep the caller's text; the
    // others replace it with a fixed one or show none.
    QTest::newRow("offline, has cloud") << 1 << 1 << "设备已离线，无法查询本地录像" << "chgToCldBut";
    QTest::newRow("offline, no cloud") << 1 << -1 << "the note" << QString();
    // A cloud state of 5 leaves the note empty even though a text was passed, and offers no
    // switch.
    QTest::newRow("offline, cloud unknown") << 1 << 5 << QString() << QString();
    QTest::newRow("cloud not supported") << 2 << -2 << "设备已离线，且设备不支持云存储" << QString();
    QTest::newRow("never reported") << 2 << -3 << "the note" << "chgToLocBut";
    // With source 3 the caller's text stays and no switch appears, although cloud state 1 offers
    // one for source 1.
    QTest::newRow("another source") << 3 << 1 << "the note" << QString();
}

void TstRecallPaneInput::unplayableNotes()
{
    QFETCH(int, source);
    QFETCH(int, cloudState);
    QFETCH(QString, note);
    QFETCH(QString, button);
    CChildWndPlay p(nullptr, nullptr);
    p.ShowUnPlyNote(QStringLiteral("the note"), source, cloudState);
    QCOMPARE(noteOf(&p), note);
    QCOMPARE(shown(&p, "chgToCldBut"), button == QLatin1String("chgToCldBut"));
    QCOMPARE(shown(&p, "chgToLocBut"), button == QLatin1String("chgToLocBut"));
}

void TstRecallPaneInput::sourceSwitchRefusals()
{
    CChildWndPlay p(nullptr, nullptr);
    p.resize(640, 360);
    p.show();
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "SRC1";
    cam.cloudStatus = -1;
    p.SetCameraInfo(cam, "2024-03-10");
    auto* toast = p.findChild<HintWnd*>();
    // The pane is already on source 1, so asking for it again only brings up the toast.
    p.slot_chgLocOrCld(1);
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->findChild<QLabel*>()->text(), QStringLiteral("当前正在播放本地录像"));
    // Cloud status -1 refuses the switch before anything changes: the source stays 1 and no play
    // thread exists.
    p.slot_chgLocOrCld(2);
    QCOMPARE(toast->findChild<QLabel*>()->text(), QStringLiteral("设备不支持云存储录像"));
    QCOMPARE(p.GetLocOrCld(), 1);
    QVERIFY(!p.GetPlayThread()); // nothing was started
    // The toast has to go away by itself, with no further call.
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 5000);
}

void TstRecallPaneInput::downloadStartStaysInTheDay()
{
    // Without a picture on screen the play time is midnight of the play day;
    // five minutes before it would be the day before.
    CChildWndPlay p(nullptr, nullptr);
    p.SetPlayDate(QDate(2024, 3, 10));
    QCOMPARE(p.GetPlayTime(), QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
    // Subtracting five minutes would give 23:55 on 9 March; the start is held at midnight of the
    // play day instead.
    QCOMPARE(p.GetDownStartTime(), QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
}

QTEST_MAIN(TstRecallPaneInput)
#include "tst_recall_paneinput.moc"
