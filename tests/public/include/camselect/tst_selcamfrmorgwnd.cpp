// The camera selection dialog against the simulator: what confirm hands over
// in multi and single selection, groups that share an index, the data-center
// query, keys; and its loading pane and overlay.

#include "blanktrswnd.h"
#include "getplancammidwnd.h"
#include "httpclient.h"
#include "orgcamtablewgt.h"
#include "orggrpwgt.h"
#include "selcamfrmorgwnd.h"
#include "treesim.h"
#include "uifont.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>

// Qt declares the maps of declared types by itself; the spies need them registered.
typedef QMap<int, QMap<int, camera_information>> OrgCamMap;
typedef QMap<QString, QMap<int, camera_information>> GrpCamMap;
typedef QMap<int, QString> IdxGrpMap;

namespace {

// The lookup goes by object name, so the camera table inside the dialog has to keep the name
// addLstWgt for these tests to reach it.
OrgCamTableWgt *browse(SelCamFrmOrgWnd &dlg)
{
    return dlg.findChild<OrgCamTableWgt *>(QStringLiteral("addLstWgt"));
}

// Gives the object name of the page the table is showing. waitListed() compares it with norPage,
// the page that carries the rows.
QString pageOf(OrgCamTableWgt *t)
{
    return t->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

// Waits for a fresh listing of the browse table.
bool waitListed(OrgCamTableWgt *t)
{
    // Polls every 20 ms for at most 15 seconds. qWait() keeps the event loop running, without
    // which the reply could not be delivered. The loop ends at once if norPage is already up, so
    // the selection must have taken the table off that page before this is called.
    QElapsedTimer timer;
    timer.start();
    while (pageOf(t) != QLatin1String("norPage") && timer.elapsed() < 15000)
        QTest::qWait(20);
    return pageOf(t) == QLatin1String("norPage");
}

// The caller names the button type: QCheckBox in multi selection, QRadioButton in single
// selection. The button sits inside the widget of column 0, and a row without such a widget gives
// null.
template <class Button>
Button *rowButton(OrgCamTableWgt *t, int row)
{
    QWidget *cell = t->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->cellWidget(row, 0);
    return cell ? cell->findChild<Button *>() : nullptr;
}

int rows(OrgCamTableWgt *t)
{
    return t->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->rowCount();
}

// Only the id is filled in; the tests hand this to the tree's sigSelOrg as if the user had clicked
// that organisation.
ORGA_INFO org(int id)
{
    ORGA_INFO o;
    o.id = id;
    return o;
}

// The row number matters as much as the serial here: it decides the index under which the dialog
// files the group, and two groups may carry the same one.
GROUP_INFO group(const QString &serial, int rowNo)
{
    GROUP_INFO g;
    g.groupSerial = serial;
    g.rowNo = rowNo;
    return g;
}

void confirm(SelCamFrmOrgWnd &dlg)
{
    // Goes through the real button, so a disabled confirm button would do nothing, just as for a
    // user.
    dlg.findChild<QPushButton *>(QStringLiteral("confirmPshBut"))->click();
}

} // namespace

// One simulator serves the whole run and is reset before each test, while the dialog tests build
// their own dialog on the stack. The tree is not clicked: the tests emit its signals themselves
// and then wait for the table to list the result.
class TestSelCamFrmOrgWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void perOrganisationIndexes();
    void unselectThenConfirmStillEmits();
    void pickAndUnpickInPlaceCloses();
    void singleModeMaps();
    void groupsSharingAnIndexBothKept();
    void dataCenterQuery();
    void escapeDoesNothing();
    void loadingPane();
    void loadingPaneShownFirst();
    void overlayTimeOut();
    void overlayWithoutTimeOut();

private:
    // A second after construction the dialog asks the tree for its root, which
    // then lists the root organisation: let that pass before driving the table.
    bool settle(SelCamFrmOrgWnd &dlg)
    {
        // The request is waited for first and the page second. Were the page checked alone, the
        // root's listing could still arrive later and replace the rows a test had begun to tick.
        return m_sim.waitForCount(QStringLiteral("/api/resource/v2/camera/list/page"), 1, 15000)
               && waitListed(browse(dlg));
    }

    // Started in initTestCase() and reset by init(), so the count of 1 that settle() waits for is
    // counted afresh in each test.
    treesim::Sim m_sim;
};

// The metatypes must be registered before the first QSignalSpy is made, because a spy stores the
// arguments as QVariant and needs their types known by then.
void TestSelCamFrmOrgWnd::initTestCase()
{
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    qRegisterMetaType<QMap<int, int>>();
    qRegisterMetaType<OrgCamMap>();
    qRegisterMetaType<GrpCamMap>();
    qRegisterMetaType<IdxGrpMap>();
    QVERIFY(m_sim.start());
}

void TestSelCamFrmOrgWnd::init()
{
    QVERIFY(m_sim.reset());
}

void TestSelCamFrmOrgWnd::perOrganisationIndexes()
{
    // Picks cameras under two branches of the organisation tree and checks that confirm files each
    // camera under the organisation it belongs to, not under the one that was clicked.
    SelCamFrmOrgWnd dlg;
    dlg.show();
    QVERIFY(settle(dlg));
    // Lower levels are included, which is what makes one listing mix cameras of several
    // organisations.
    dlg.setOnlyCurLevel(false);
    QSignalSpy conf(&dlg, &SelCamFrmOrgWnd::sigConfSelCamInf);
    OrgGrpWgt *tree = dlg.findChild<OrgGrpWgt *>();
    // 1201 and its three workshops: 15 cameras of four organisations.
    emit tree->sigSelOrg(org(1201), 0);
    QVERIFY(waitListed(browse(dlg)));
    // The 15 cameras do not fit on one page; the first page holds 8, and all of them are ticked.
    QCOMPARE(rows(browse(dlg)), 8);
    for (int r = 0; r < 8; ++r)
        rowButton<QCheckBox>(browse(dlg), r)->click();
    // Another organisation with lower levels, then confirm.
    emit tree->sigSelOrg(org(1301), 0);
    QVERIFY(waitListed(browse(dlg)));
    rowButton<QCheckBox>(browse(dlg), 0)->click();
    confirm(dlg);
    QCOMPARE(conf.count(), 1);

    const auto idxOrg = conf.at(0).at(0).value<QMap<int, int>>();
    // The outer key is an organisation id, the inner key the camera's index within that
    // organisation.
    const auto orgCams = conf.at(0).at(1).value<OrgCamMap>();
    QVERIFY(idxOrg.size() >= 2);
    int total = 0;
    // The first map sends each organisation id to itself. An organisation with three chosen
    // cameras must hold the keys 1, 2, 3 without gaps, however its rows were spread over the mixed
    // listing.
    for (auto it = idxOrg.constBegin(); it != idxOrg.constEnd(); ++it) {
        QCOMPARE(it.key(), it.value());
        const QMap<int, camera_information> cams = orgCams.value(it.key());
        QList<int> expected;
        for (int i = 1; i <= cams.size(); ++i)
            expected << i;
        QCOMPARE(cams.keys(), expected); // 1, 2, ... per organisation
        for (const camera_information &c : cams)
            QCOMPARE(c.orgId, it.key()); // filed under its own organisation
        total += cams.size();
    }
    // 8 cameras from the first listing and 1 from the second; a smaller sum would mean that
    // cameras sharing an index overwrote one another.
    QCOMPARE(total, 9);
    QVERIFY(!dlg.isVisible());
}

void TestSelCamFrmOrgWnd::unselectThenConfirmStillEmits()
{
    // Leaving the organisation and coming back is what sets this test apart from
    // pickAndUnpickInPlaceCloses(): the pick has been stored by then, so taking it back is a
    // change to hand over.
    SelCamFrmOrgWnd dlg;
    dlg.show();
    QVERIFY(settle(dlg));
    QSignalSpy conf(&dlg, &SelCamFrmOrgWnd::sigConfSelCamInf);
    QSignalSpy cls(&dlg, &SelCamFrmOrgWnd::sigClsClk);
    OrgGrpWgt *tree = dlg.findChild<OrgGrpWgt *>();
    emit tree->sigSelOrg(org(1211), 0);
    QVERIFY(waitListed(browse(dlg)));
    rowButton<QCheckBox>(browse(dlg), 2)->click();
    // Going to 1212 and back makes the table list 1211 anew, so the tick seen next comes from the
    // stored selection and not from the old widget.
    emit tree->sigSelOrg(org(1212), 0);
    QVERIFY(waitListed(browse(dlg)));
    emit tree->sigSelOrg(org(1211), 0);
    QVERIFY(waitListed(browse(dlg)));
    QCheckBox *box = rowButton<QCheckBox>(browse(dlg), 2);
    QVERIFY(box->isChecked()); // shown ticked again
    // Picking it again is not taken twice.
    rowButton<QCheckBox>(browse(dlg), 2)->click();
    QVERIFY(!box->isChecked());
    confirm(dlg);
    QCOMPARE(conf.count(), 1);
    QCOMPARE(cls.count(), 0);
    const auto idxOrg = conf.at(0).at(0).value<QMap<int, int>>();
    const auto orgCams = conf.at(0).at(1).value<OrgCamMap>();
    // The organisation is still named although its camera map is empty. That tells the receiver
    // that the selection there was cleared, which a missing key would not.
    QCOMPARE(idxOrg.keys(), QList<int>{1211});
    QVERIFY(orgCams.value(1211).isEmpty());
}

void TestSelCamFrmOrgWnd::pickAndUnpickInPlaceCloses()
{
    // The tick is set and removed in the same listing, so nothing was ever stored. Confirm then
    // counts as a plain close: sigClsClk is emitted and sigConfSelCamInf is not.
    SelCamFrmOrgWnd dlg;
    dlg.show();
    QVERIFY(settle(dlg));
    QSignalSpy conf(&dlg, &SelCamFrmOrgWnd::sigConfSelCamInf);
    QSignalSpy cls(&dlg, &SelCamFrmOrgWnd::sigClsClk);
    emit dlg.findChild<OrgGrpWgt *>()->sigSelOrg(org(1211), 0);
    QVERIFY(waitListed(browse(dlg)));
    rowButton<QCheckBox>(browse(dlg), 0)->click();
    rowButton<QCheckBox>(browse(dlg), 0)->click();
    confirm(dlg);
    QCOMPARE(conf.count(), 0);
    QCOMPARE(cls.count(), 1);
}

void TestSelCamFrmOrgWnd::singleModeMaps()
{
    SelCamFrmOrgWnd dlg;
    // Mode 1 puts radio buttons in the rows, hence the other button type below.
    dlg.setSelMode(1);
    dlg.hide(); // single selection takes replies while hidden too
    QVERIFY(settle(dlg));
    QSignalSpy conf(&dlg, &SelCamFrmOrgWnd::sigConfSelCamInf);
    OrgGrpWgt *tree = dlg.findChild<OrgGrpWgt *>();
    emit tree->sigSelOrg(org(1211), 0);
    QVERIFY(waitListed(browse(dlg)));
    rowButton<QRadioButton>(browse(dlg), 0)->click();
    emit tree->sigSelOrg(org(1212), 0);
    QVERIFY(waitListed(browse(dlg)));
    rowButton<QRadioButton>(browse(dlg), 1)->click();
    confirm(dlg);
    // More than one emission is accepted here, and the checks read the last one.
    QVERIFY(conf.count() >= 1);
    const auto idxOrg = conf.last().at(0).value<QMap<int, int>>();
    const auto orgCams = conf.last().at(1).value<OrgCamMap>();
    // Both visited organisations stay in the id map, but only 1212 has a camera: the second pick
    // replaced the one made in 1211. The key is 1 because row 1 was picked; in single selection
    // the indexes are not renumbered.
    QCOMPARE(idxOrg.keys(), (QList<int>{1211, 1212}));
    QCOMPARE(orgCams.keys(), QList<int>{1212});
    QCOMPARE(orgCams.value(1212).keys(), QList<int>{1}); // the table's index
    QVERIFY(conf.last().at(2).value<IdxGrpMap>().isEmpty());
}

void TestSelCamFrmOrgWnd::groupsSharingAnIndexBothKept()
{
    // Two groups that both report row 1 must not overwrite each other when the dialog collects
    // them for confirm.
    SelCamFrmOrgWnd dlg;
    dlg.show();
    QVERIFY(settle(dlg));
    QSignalSpy conf(&dlg, &SelCamFrmOrgWnd::sigConfSelCamInf);
    OrgGrpWgt *tree = dlg.findChild<OrgGrpWgt *>();
    emit tree->sigClkOrgOrGrp(2, 0);
    // The second group sits on the same row of the next page: the same index.
    emit tree->sigSelGrp(group(QStringLiteral("GS0202300001"), 1), 0);
    QVERIFY(waitListed(browse(dlg)));
    rowButton<QCheckBox>(browse(dlg), 0)->click();
    emit tree->sigSelGrp(group(QStringLiteral("GS0202300014"), 1), 0);
    QVERIFY(waitListed(browse(dlg)));
    // Makes sure the second group has a row, since the click that follows uses that row's button
    // directly.
    QVERIFY(rows(browse(dlg)) > 0);
    rowButton<QCheckBox>(browse(dlg), 0)->click();
    confirm(dlg);
    QCOMPARE(conf.count(), 1);
    const auto idxGrp = conf.at(0).at(2).value<IdxGrpMap>();
    const auto grpCams = conf.at(0).at(3).value<GrpCamMap>();
    // Both groups came with row number 1, yet the result has the keys 1 and 2: the first keeps its
    // index and the second is moved to a free one.
    QCOMPARE(idxGrp.size(), 2);
    QCOMPARE(idxGrp.value(1), QStringLiteral("GS0202300001"));
    QCOMPARE(idxGrp.value(2), QStringLiteral("GS0202300014"));
    QCOMPARE(grpCams.size(), 2);
    // A group taken over whole keeps the table's indexes.
    QCOMPARE(grpCams.value("GS0202300001").keys(), QList<int>{0});
}

void TestSelCamFrmOrgWnd::dataCenterQuery()
{
    SelCamFrmOrgWnd dlg;
    dlg.show();
    QVERIFY(settle(dlg));
    QMap<QString, camera_information> out;
    // With no organisation asked for, the query answers false.
    QVERIFY(!dlg.getOrgSeltedCam({}, &out));
    emit dlg.findChild<OrgGrpWgt *>()->sigSelOrg(org(1211), 0);
    QVERIFY(waitListed(browse(dlg)));
    rowButton<QCheckBox>(browse(dlg), 0)->click();
    rowButton<QCheckBox>(browse(dlg), 1)->click();
    // No confirm takes place in this test, so the ticks are stored by calling the table directly
    // before the query reads them.
    browse(dlg)->saveSeltedCam();
    // 999 has no selection and must neither fail the query nor add anything; the two cameras come
    // from 1211.
    QVERIFY(dlg.getOrgSeltedCam({999, 1211}, &out));
    QCOMPARE(out.size(), 2);
}

void TestSelCamFrmOrgWnd::escapeDoesNothing()
{
    SelCamFrmOrgWnd dlg;
    dlg.show();
    // The key is sent once the window is on screen, so that a dialog still visible afterwards has
    // really stayed open.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
}

void TestSelCamFrmOrgWnd::loadingPane()
{
    // Walks the pane through its pages and its visibility. No listing is needed, so the test does
    // not wait for the table.
    SelCamFrmOrgWnd dlg;
    dlg.show();
    QSignalSpy retry(&dlg, &SelCamFrmOrgWnd::sigRetryGetPlanCam);
    GetPlanCamMidWnd *pane = dlg.midWnd();
    QStackedWidget *pages = pane->findChild<QStackedWidget *>();
    // Showing the pane also locks the confirm button, so nothing can be confirmed while the plan's
    // cameras are awaited.
    dlg.setMidWndShow(1);
    QVERIFY(pane->isVisible());
    QVERIFY(!dlg.findChild<QPushButton *>("confirmPshBut")->isEnabled());
    // 0 and 3 leave the load page up; of the values tried here, 2 is the one that switches to the
    // failure page.
    for (int n : {0, 3})
        pane->setPageType(n);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("loadPage"));
    pane->setPageType(2);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("failPage"));
    // Retry does two things: it goes back to the load page and asks the owner, through
    // sigRetryGetPlanCam, to fetch again.
    pane->findChild<QPushButton *>("loadFailRetryPshBut")->click();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("loadPage"));
    QCOMPARE(retry.count(), 1);
    dlg.setPopShow(0);
    QVERIFY(!pane->isVisible());
    // 2 does not bring a hidden pane back, 1 does. In setMidWndShow(), by contrast, 2 hides the
    // pane.
    dlg.setPopShow(2);
    QVERIFY(!pane->isVisible());
    dlg.setPopShow(1);
    QVERIFY(pane->isVisible());
    dlg.setMidWndShow(2);
    QVERIFY(!pane->isVisible());
}

// The plan editor shows the wait before the dialog, which lays its parts out
// only as it shows: the wait is centred in the frame between the top and
// bottom bars as they are laid out, 20 pixels higher.
void TestSelCamFrmOrgWnd::loadingPaneShownFirst()
{
    SelCamFrmOrgWnd dlg;
    dlg.resize(1300, 690);
    dlg.move(40, 30);
    GetPlanCamMidWnd *pane = dlg.midWnd();
    // This order is the case under test: the pane is shown while the dialog has not been laid out
    // yet.
    dlg.setMidWndShow(1);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QWidget *frame = dlg.findChild<QWidget *>("frame");
    const int top = dlg.findChild<QWidget *>("topWgt")->height();
    const int bottom = dlg.findChild<QWidget *>("botWgt")->height();
    const QPoint origin = dlg.mapToGlobal(QPoint(0, 0));
    // The pane's position is in screen coordinates, so the dialog's origin is added. For a frame
    // 750 wide in the 1300 wide dialog, x0 lies (1300 - 750) / 2 = 275 pixels right of that
    // origin.
    const int x0 = origin.x() + (dlg.width() - frame->width()) / 2;
    const int y0 = origin.y() + top + (dlg.height() - frame->height()) / 2;
    const int h = frame->height() - top - bottom;
    // Taking 40 off before halving moves the pane up by 20 pixels.
    QCOMPARE(pane->pos(), QPoint(x0 + (frame->width() - pane->width()) / 2, y0 + (h - pane->height() - 40) / 2));
}

void TestSelCamFrmOrgWnd::overlayTimeOut()
{
    QWidget parent;
    parent.resize(200, 200);
    parent.show();
    // The overlay deletes itself after 2000 ms, and QPointer then turns null, which is how the
    // test notices.
    QPointer<BlankTrsWnd> blank = new BlankTrsWnd(0, 0, 2000, &parent);
    QElapsedTimer clock;
    blank->show();
    QTest::qWait(1000);
    blank->hide();
    blank->show(); // the full time-out again
    clock.start();
    QTest::qWait(1500);
    // At this point about 2500 ms have passed since the first showing and 1500 since the second,
    // so an overlay still counting from the first would be gone. On a slow machine the wait may
    // overrun, and then the check is skipped.
    if (clock.elapsed() < 1900)
        QVERIFY(blank); // would be gone by now had the first showing counted
    QTRY_VERIFY_WITH_TIMEOUT(!blank, 10000);
    // The 100 ms below the time-out leave room for timer inaccuracy.
    QVERIFY(clock.elapsed() >= 1900);
}

void TestSelCamFrmOrgWnd::overlayWithoutTimeOut()
{
    QWidget parent;
    parent.resize(200, 200);
    QPushButton *beneath = new QPushButton(&parent);
    beneath->setGeometry(10, 10, 50, 30);
    QSignalSpy clicked(beneath, &QPushButton::clicked);
    parent.show();
    // A time-out of 0 means that the overlay stays until its owner removes it.
    QPointer<BlankTrsWnd> blank = new BlankTrsWnd(0, 0, 0, &parent);
    blank->resize(parent.size());
    blank->show();
    blank->raise();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::mouseClick(&parent, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    // The point (30, 20) lies inside the button's area, which starts at (10, 10) and is 50 by 30,
    // so the overlay has to swallow the click.
    QTest::mouseClick(blank, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    QCOMPARE(clicked.count(), 0);
    blank->close();
    // Runs any deletion that close() may have posted. The pointer checked next would be null had
    // closing scheduled one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(blank);
}

QTEST_MAIN(TestSelCamFrmOrgWnd)
#include "tst_selcamfrmorgwnd.moc"
