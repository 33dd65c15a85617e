// On the X server: pictures of the resource panel with the demo company in
// card, table and list view (kept in <build>/tests/artifacts/ for a look by
// eye), and a camera dragged from a view onto a window of this process.

#include "cammimedata.h"
#include "testpaths.h"
#include "cuslistctrl.h"
#include "devitemwnd.h"
#include "listitemwnd.h"
#include "panelfixture.h"
#include "simfixture.h"
#include "uifont.h"
#include "viewfixture.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

QString artifactDir()
{
    return tavloTestDir() + QStringLiteral("/artifacts");
}

// A play window as far as drops go: it takes cameras of this process only.
class DropTarget : public QWidget
{
public:
    DropTarget() { setAcceptDrops(true); }
    bool dropped = false;
    // Holds a camera only once dropped is true; until then it keeps its default values.
    CAMERA_INFORMATION camera;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { accept(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { accept(event); }
    void dropEvent(QDropEvent *event) override
    {
        // The flag is set only when the mime data yields a camera, so a foreign or unreadable drop
        // leaves dropped false and the test's wait fails.
        if (CCamMimeData::cameraFromDrop(event, &camera)) {
            dropped = true;
            event->acceptProposedAction();
        }
    }

private:
    // Enter and move share this check, and its probe is thrown away: only dropEvent() stores a
    // camera. The decision matters because Qt delivers no drop to a widget that has ignored the
    // drag.
    void accept(QDropEvent *event)
    {
        CAMERA_INFORMATION probe;
        if (CCamMimeData::cameraFromDrop(event, &probe))
            event->acceptProposedAction();
        else
            event->ignore();
    }
};

// Samples each third pixel in both directions, so a 300 by 300 image costs 100 x 100 = 10000
// reads. A null image gives 0 and a picture of one plain colour gives 1.
int distinctColours(const QImage &img)
{
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            colours.insert(img.pixel(x, y));
    return colours.size();
}

} // namespace

class TestPanelShots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cardTableAndListViews();
    void dragRoundTrip();

private:
    // One simulator serves both tests. It is started in initTestCase() and ends with this object,
    // so what one test changes in it is still there for the next.
    std::unique_ptr<CloudSimProcess> m_sim;
};

void TestPanelShots::initTestCase()
{
    // QTest runs this slot first and skips the tests when it fails. The drag moves the real
    // pointer and the windows must be exposed, which the offscreen platform would not show in the
    // same way.
    QVERIFY2(QGuiApplication::platformName() == "xcb", "needs the X server (xvfb-run)");
    QVERIFY2(!UiFont_Install().isEmpty(), "no CJK font installed");
    QVERIFY(QDir().mkpath(artifactDir()));
    QString error;
    m_sim = startSim(&error);
    QVERIFY2(m_sim, qPrintable(error));
}

void TestPanelShots::cardTableAndListViews()
{
    PanelFixture f;
    f.owner->move(20, 20);
    QVERIFY(QTest::qWaitForWindowExposed(f.owner.get()));
    // An id of -1 means that the panel has no current organisation yet, so the click below waits
    // for that to change.
    QTRY_VERIFY_WITH_TIMEOUT(f.panel->getCurOrgInf().id != -1, 10000);
    f.panel->OnOrgWndItemClicked(org(1001, "华东智造科技有限公司"), 0);
    QTRY_COMPARE(f.page(), QString("tree_widget"));
    // Covers come from the simulator's captures; offline cameras keep the default picture.
    QTRY_VERIFY_WITH_TIMEOUT(f.panel->cardView()->cardAt(0)->hasCoverPicture()
                                 && f.panel->cardView()->cardAt(1)->hasCoverPicture(), 10000);
    emit f.panel->sigPlayingCamState(2, true); // one camera plays
    QTest::qWait(300);

    struct Shot { const char *button; const char *file; };
    for (const Shot &shot : {Shot{"bigListTypeBtn", "resourcepanel_cards.png"},
                             Shot{"tableTypeBtn", "resourcepanel_table.png"},
                             Shot{"listTypeBtn", "resourcepanel_list.png"}}) {
        f.child<QRadioButton>(shot.button)->click();
        // The event loop has to run before the grab so that the clicked view can be laid out and
        // painted.
        QTest::qWait(400);
        const QImage img = f.owner->grab().toImage();
        // A blank view would give about one colour; more than 50 shows that something was drawn.
        // The check returns from the test on failure, so a picture is saved only after it passes
        // and later views are not tried.
        QVERIFY(distinctColours(img) > 50);
        QVERIFY(img.save(artifactDir() + "/" + shot.file));
    }
}

void TestPanelShots::dragRoundTrip()
{
    PanelFixture f;
    f.owner->move(20, 20);
    DropTarget target;
    target.setWindowTitle("play window");
    target.resize(300, 300);
    target.move(420, 100);
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(f.owner.get()));
    QVERIFY(QTest::qWaitForWindowExposed(&target));
    QTRY_VERIFY_WITH_TIMEOUT(f.panel->getCurOrgInf().id != -1, 10000);
    f.panel->OnOrgWndItemClicked(org(1101), 0);
    f.child<QRadioButton>("listTypeBtn")->click();
    CCusListCtrl *list = f.panel->listView();
    // More than two rows guarantee that row 1, the one dragged below, exists.
    QTRY_VERIFY(list->count() > 2);
    QCOMPARE(f.page(), QString("listWgt"));
    // The item's rectangle is read below and is only right once the view has laid out its rows.
    settleView(list);
    // This is a copy, so the comparison after the drop does not depend on what the list does
    // meanwhile.
    const CAMERA_INFORMATION expected = list->rowAt(1)->GetCamInfo();

    const QPoint from = list->visualItemRect(list->item(1)).center();
    QCursor::setPos(list->viewport()->mapToGlobal(from));
    QTest::qWait(100);
    // While the drag runs: over the target, then let go there.
    const QPoint onTarget(150, 150);
    // These timers must be armed before the move event is sent, because that call returns only
    // when the drag is over. The inner ones count from the moment the outer one fires: pointer on
    // the target at 300 ms, a nudge of 3 pixels at 600 ms, release at 1000 ms.
    QTimer::singleShot(300, [&] {
        QCursor::setPos(target.mapToGlobal(onTarget));
        QTimer::singleShot(300, [&] { QCursor::setPos(target.mapToGlobal(onTarget + QPoint(3, 3))); });
        QTimer::singleShot(700, [&] { QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, Qt::NoModifier, onTarget); });
    });
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    // A move has no button of its own, but the left one must be reported as held. The step exceeds
    // the drag distance: with a distance of 10 it is 14 pixels, enough for the view to begin a
    // drag.
    QMouseEvent move(QEvent::MouseMove, from + QPoint(QApplication::startDragDistance() + 4, 0), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move); // runs the drag until the drop
    QTRY_VERIFY(target.dropped);
    QCOMPARE(target.camera.id, expected.id);
    QCOMPARE(target.camera.deviceSerial, expected.deviceSerial);
    QCOMPARE(target.camera.channelName, expected.channelName);
}

QTEST_MAIN(TestPanelShots)
#include "tst_panelshots.moc"
