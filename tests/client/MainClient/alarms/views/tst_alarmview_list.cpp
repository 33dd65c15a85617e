// The alarm list: rebuilds in steps (a batch during a rebuild waits), check
// marks restored, the pushed row pressed after its picture, presses and
// their read requests, the menu, the single delete and superseded rebuilds.

#include "alarmviewfixture.h"
#include "listctrl.h"

#include <QAction>
#include <QApplication>
#include <QJsonValue>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

// Drives one CListCtrl with real cards against a cloud simulator process that is started once and
// serves every test. Each test begins with a reset simulator and a fresh page and list. It builds
// cards with Batch, hands them to UpdateListCtrl and runs the event loop until
// sigListIsSetAllChecked reports the end of the rebuild. Only then are rows, signals and the
// simulator's request journal checked, because rebuilding goes on after UpdateListCtrl has
// returned. The global g_DeleteMsgList links the tests to the list: it holds the ids whose check
// marks a rebuild restores.
class TestAlarmViewList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }
    void batchDuringRebuild();
    void clearAndChecks();
    void pushedRow_data();
    void pushedRow();
    void pushedRowWaitsForPicture();
    void presses();
    void menu();
    void deleteRightClicked();
    void supersededRebuilds();

private:
    QList<CAlarmMsgWnd*> Batch(quint64 first, int n, const char* isRead = "1");
    int Journal(const QString& path);
    CloudSimProcess m_sim;
    std::unique_ptr<QWidget> m_page;
    // Owned by m_page as its child, so it is valid only between init and cleanup.
    CListCtrl* m_list = nullptr;
};

void TestAlarmViewList::initTestCase()
{
    // The spies keep signal arguments as QVariants, so the card pointer type has to be registered
    // before the first spy on sigItemPressed is made.
    qRegisterMetaType<CAlarmMsgWnd*>("CAlarmMsgWnd*");
    QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString()));
}

void TestAlarmViewList::init()
{
    QVERIFY(alarmview::Reset(m_sim));
    m_page.reset(new QWidget);
    m_page->resize(300, 700);
    // As a child of the page the list is deleted with it; nothing here deletes it directly.
    m_list = new CListCtrl(m_page.get());
    m_list->resize(300, 700);
    // The tests take row positions from visualItemRect and send mouse events there, which needs a
    // shown list with its layout done.
    m_page->show();
}

void TestAlarmViewList::cleanup()
{
    // Deletes the list too, along with the cards still below the page, so a test may end without
    // clearing its rows.
    m_page.reset();
    m_list = nullptr;
}

// Makes n cards with consecutive ids: Batch(41, 4) gives 41, 42, 43 and 44. The page is their
// first parent, so a card has an owner even before the list takes it.
QList<CAlarmMsgWnd*> TestAlarmViewList::Batch(quint64 first, int n, const char* isRead)
{
    QList<CAlarmMsgWnd*> out;
    for (int i = 0; i < n; ++i) {
        auto* card = new CAlarmMsgWnd(m_page.get());
        card->SetAlarmInfo(alarmview::Quiet(first + quint64(i), isRead));
        out << card;
    }
    return out;
}

// Counts the journal entries whose path equals the given one exactly. Requests arrive
// asynchronously, so an expected count is polled with QTRY_COMPARE, while "no further request"
// needs a fixed wait first.
int TestAlarmViewList::Journal(const QString& path)
{
    int n = 0;
    for (const QJsonValue& v : m_sim.requests())
        n += v.toObject().value("path").toString() == path ? 1 : 0;
    return n;
}

void TestAlarmViewList::batchDuringRebuild()
{
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    const QList<CAlarmMsgWnd*> first = Batch(1, 5);
    const QList<CAlarmMsgWnd*> second = Batch(100, 3);
    const QList<CAlarmMsgWnd*> third = Batch(200, 4);
    // A QPointer turns null when its card is deleted, so the check below never touches a freed
    // card.
    QPointer<CAlarmMsgWnd> dropped = second.first();
    m_list->UpdateListCtrl(first, 0);
    // The first rebuild must still be running here, or the next two calls would have nothing to
    // wait for.
    QVERIFY(m_list->IsBusy());
    m_list->UpdateListCtrl(second, 0); // waits
    m_list->UpdateListCtrl(third, 0);  // replaces the waiting one
    QTRY_COMPARE(done.count(), 1);
    QTRY_VERIFY(!m_list->IsBusy());
    QCOMPARE(m_list->count(), 4);
    // Compares pointers: the rows hold the very cards of the third batch, in the order given.
    QCOMPARE(m_list->GetItemWnds(), third);
    QTRY_VERIFY(!dropped); // its cards go
    QCOMPARE(m_list->RowOf(third.at(2)), 2);
}

void TestAlarmViewList::clearAndChecks()
{
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    // All three ids of the coming batch are listed, so every row gets its mark back and the signal
    // carries 1.
    g_DeleteMsgList = {11, 12, 13};
    m_list->UpdateListCtrl(Batch(11, 3), 0);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done[0][0].toInt(), 1);
    for (CAlarmMsgWnd* w : m_list->GetItemWnds())
        QVERIFY(w->IsChecked());
    // Id 12 is left out, so one of the three rows stays unchecked and the signal carries 0. The
    // cards are new ones: marks follow the ids, not the widgets.
    g_DeleteMsgList = {11, 13};
    m_list->UpdateListCtrl(Batch(11, 3), 0);
    QTRY_COMPARE(done.count(), 2);
    QCOMPARE(done[1][0].toInt(), 0);
    // Clearing five rows: empty, nothing current, reported as all checked.
    m_list->UpdateListCtrl(Batch(30, 5), 0);
    QTRY_COMPARE(done.count(), 3);
    m_list->ClearListCtrl();
    QTRY_COMPARE(done.count(), 4);
    QCOMPARE(done[3][0].toInt(), 1);
    QCOMPARE(m_list->count(), 0);
    QVERIFY(!m_list->GetCurItem());
    QVERIFY(m_list->GetItemWnds().isEmpty());
}

void TestAlarmViewList::pushedRow_data()
{
    QTest::addColumn<qulonglong>("pushed");
    QTest::addColumn<int>("row"); // -1: none pressed
    // The batch has ids 41 to 44, so 43 sits in row 2, counted from 0.
    QTest::newRow("id of the third") << qulonglong(43) << 2;
    // The test gives the last card id 41 as well, so rows 0 and 3 both match and the upper one
    // must win.
    QTest::newRow("duplicate: the first") << qulonglong(41) << 0;
    QTest::newRow("0: none") << qulonglong(0) << -1;
    QTest::newRow("all ones: none") << ~qulonglong(0) << -1;
    QTest::newRow("unknown id: none") << qulonglong(99) << -1;
}

void TestAlarmViewList::pushedRow()
{
    QFETCH(qulonglong, pushed);
    QFETCH(int, row);
    // The pushed row's press waits for a picture that never comes here, so the limit on that wait
    // is cut to keep the press well within the time QTRY_COMPARE allows.
    m_list->SetPushWaitMs(300); // these cards load nothing
    QSignalSpy pressed(m_list, &CListCtrl::sigItemPressed);
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    QList<CAlarmMsgWnd*> batch = Batch(41, 4);
    batch.last()->m_tCurAlarmInfo.id = 41; // a second card of id 41
    m_list->UpdateListCtrl(batch, pushed);
    // The end of the rebuild is reported after the pushed row's press, so from here on the number
    // of presses can be checked without another wait.
    QTRY_COMPARE(done.count(), 1);
    if (row < 0) {
        QCOMPARE(pressed.count(), 0);
        QVERIFY(!m_list->GetCurItem());
    } else {
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed[0][0].value<CAlarmMsgWnd*>(), batch.at(row));
        QCOMPARE(m_list->GetCurItem(), batch.at(row));
        QCOMPARE(batch.at(row)->styleSheet(), QString("background-color:#6186FF;"));
    }
}

// The pushed row is pressed once its picture has come; other rows react before.
void TestAlarmViewList::pushedRowWaitsForPicture()
{
    // The picture has to take longer than the rebuild, or the state between the two could not be
    // observed.
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":"slow","delayMs":1600})").status == 200);
    const ALARM_INFO_STRUCT plain = alarmview::FirstOf(m_sim, 0);
    QList<CAlarmMsgWnd*> batch = Batch(1, 3, "0");
    auto* pushed = new CAlarmMsgWnd(m_page.get());
    pushed->SetAlarmInfo(plain);
    batch << pushed;
    QSignalSpy pressed(m_list, &CListCtrl::sigItemPressed);
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    m_list->UpdateListCtrl(batch, plain.id);
    // All rows are in place although the pushed card is still loading: waiting for the picture
    // does not keep the list busy.
    QTRY_VERIFY(!m_list->IsBusy());
    QVERIFY(!pushed->HasFinishLoadImg());
    m_list->PressRow(0);
    QCOMPARE(pressed.count(), 1); // the other rows react at once
    // The report is held back until the pushed row has been pressed, even though another row was
    // pressed meanwhile.
    QCOMPARE(done.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 2, 10000);
    QVERIFY(pushed->HasFinishLoadImg());
    QCOMPARE(pressed[1][0].value<CAlarmMsgWnd*>(), pushed);
    QCOMPARE(done.count(), 1); // the press comes first
}

void TestAlarmViewList::presses()
{
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    // Rows 0 and 1 are unread and row 2 is read, which gives the two press types checked below: 0
    // for unread, 1 for read.
    const QList<CAlarmMsgWnd*> batch = Batch(1, 2, "0") + Batch(3, 1, "1");
    m_list->UpdateListCtrl(batch, 0);
    QTRY_COMPARE(done.count(), 1);
    QSignalSpy pressed(m_list, &CListCtrl::sigItemPressed);
    m_list->PressRow(0);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed[0][1].toInt(), 0);
    QVERIFY(batch[0]->IsRead());
    QTRY_COMPARE(Journal("/api/msg/update/read"), 1);
    // Again: nothing.
    m_list->PressRow(0);
    // Row 0 is already the current one, so pressing it again emits nothing.
    QCOMPARE(pressed.count(), 1);
    // A read row: type 1, no request.
    m_list->PressRow(2);
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(pressed[1][1].toInt(), 1);
    QCOMPARE(batch[0]->styleSheet(), QString("background-color:transparent;"));
    QCOMPARE(batch[2]->styleSheet(), QString("background-color:#6186FF;"));
    QVERIFY(batch[2]->IsWndSelected() && !batch[0]->IsWndSelected());
    QCOMPARE(m_list->GetCurItem(), batch[2]);
    // Gives a wrongly sent request time to reach the journal; an unchanged count cannot be polled
    // for.
    QTest::qWait(200);
    QCOMPARE(Journal("/api/msg/update/read"), 1);
    // A mouse press on a row does the same.
    const QRect second = m_list->visualItemRect(m_list->item(1));
    // Sent to the viewport because item views take their mouse events there, and visualItemRect
    // uses its coordinates.
    QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(pressed.count(), 3);
    QCOMPARE(pressed[2][0].value<CAlarmMsgWnd*>(), batch[1]);
}

void TestAlarmViewList::menu()
{
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    const QList<CAlarmMsgWnd*> batch = Batch(1, 3, "0");
    m_list->UpdateListCtrl(batch, 0);
    QTRY_COMPARE(done.count(), 1);
    QSignalSpy queue(m_list, &CListCtrl::sigListDeleteByQueue);
    QSignalSpy pressed(m_list, &CListCtrl::sigItemPressed);
    // A leftover id that entering batch mode has to clear, so that old choices are not carried
    // into the new one.
    g_DeleteMsgList = {77};
    QStringList entries;
    // The menu runs modally: choose "批量删除" from inside it.
    QTimer::singleShot(100, this, [&] {
        QMenu* menu = m_list->Menu();
        QVERIFY(menu && menu->isVisible());
        // Every entry's text ends clear of the menu's right edge.
        const QImage img = menu->grab().toImage();
        for (QAction* a : menu->actions()) {
            entries << a->text();
            const QRect r = menu->actionGeometry(a);
            // Stays -1 when the entry shows no dark pixel at all, which fails the check below just
            // as text too far right does.
            int right = -1;
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    if (img.pixelColor(x, y).lightness() < 160)
                        right = qMax(right, x);
            // At least 12 pixels must stay free: in a menu 120 wide, the last dark column may be
            // 108 at most.
            QVERIFY2(right >= 0 && right <= menu->width() - 12,
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(a->text()).arg(right).arg(menu->width())));
        }
        menu->actions().at(1)->trigger();
    });
    const QPoint at = m_list->viewport()->mapToGlobal(m_list->visualItemRect(m_list->item(1)).center());
    QMouseEvent right(QEvent::MouseButtonPress, m_list->viewport()->mapFromGlobal(at), at, Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(m_list->viewport(), &right);
    // The press returns only after the modal menu has run, so the entries gathered by the timer
    // are complete here.
    QCOMPARE(entries, QStringList({"删除", "批量删除", "全部标记为已读", "筛选"}));
    QCOMPARE(pressed.count(), 1); // the row was pressed (and read) before the menu
    QVERIFY(batch[1]->IsRead() && !batch[0]->IsRead());
    QCOMPARE(queue.count(), 1);
    QVERIFY(g_DeleteMsgList.empty());
    for (CAlarmMsgWnd* w : batch)
        QVERIFY(w->IsCheckBoxVisible());
    // The menu object goes a little later than the press returns, and it must be gone before the
    // next check for "no menu".
    QTRY_VERIFY(!m_list->Menu());
    // In batch mode a right press does nothing at all.
    QApplication::sendEvent(m_list->viewport(), &right);
    QVERIFY(!m_list->Menu());
    // A right press below the rows does nothing at all.
    const QPoint below = m_list->viewport()->mapToGlobal(QPoint(50, 650));
    QMouseEvent empty(QEvent::MouseButtonPress, QPoint(50, 650), below, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_list->viewport(), &empty);
    // Still the one press from the start: neither of the last two right presses reached a row.
    QCOMPARE(pressed.count(), 1);
}

void TestAlarmViewList::deleteRightClicked()
{
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    QList<CAlarmMsgWnd*> batch = Batch(1, 2);
    m_list->UpdateListCtrl(batch, 0);
    QTRY_COMPARE(done.count(), 1);
    QSignalSpy rgt(m_list, &CListCtrl::sigRgtClk);
    QSignalSpy pressed(m_list, &CListCtrl::sigItemPressed);
    // Right-presses a row and picks the menu's first entry. The timer has to be armed before the
    // event is sent, because sending blocks while the menu is open.
    const auto rightPress = [this](int row) {
        QTimer::singleShot(100, this, [this] {
            if (m_list->Menu())
                m_list->Menu()->actions().at(0)->trigger();
        });
        const QPoint at = m_list->viewport()->mapToGlobal(m_list->visualItemRect(m_list->item(row)).center());
        QMouseEvent right(QEvent::MouseButtonPress, m_list->viewport()->mapFromGlobal(at), at, Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(m_list->viewport(), &right);
    };
    rightPress(0);
    QCOMPARE(rgt.count(), 1);
    QCOMPARE(m_list->count(), 2); // only the box's OK deletes
    // The argument is the answer of the confirmation box: 1 leaves the row alone, 2 deletes it.
    m_list->DeleteRgtClkItem(1);
    QCOMPARE(m_list->count(), 2);
    QPointer<CAlarmMsgWnd> gone = batch[0];
    m_list->DeleteRgtClkItem(2);
    QCOMPARE(m_list->count(), 1);
    QCOMPARE(m_list->GetItemWnds(), QList<CAlarmMsgWnd*>({batch[1]}));
    QTRY_COMPARE(Journal("/api/msg/delete"), 1);
    // The neighbour became current and pressed.
    QCOMPARE(pressed.last()[0].value<CAlarmMsgWnd*>(), batch[1]);
    QTRY_VERIFY(!gone);
    // Twice: nothing more.
    m_list->DeleteRgtClkItem(2);
    // The first deletion used up the right-clicked row, so a second OK finds no target and the
    // neighbour stays.
    QCOMPARE(m_list->count(), 1);
    // The last row: an empty list, no press.
    rightPress(0);
    // Taken after the right press, which may press the row itself; only presses caused by the
    // deletion count.
    const int presses = pressed.count();
    m_list->DeleteRgtClkItem(2);
    QCOMPARE(m_list->count(), 0);
    QCOMPARE(pressed.count(), presses);
    QVERIFY(!m_list->GetCurItem());
    QVERIFY(m_list->GetCurItemPixmap().isNull());
    m_list->SetCurItemPixmap(QPixmap(4, 4)); // nothing to give it to
    // Two rows were deleted, so two requests: the refused and the repeated call sent none.
    QTRY_COMPARE(Journal("/api/msg/delete"), 2);
}

// Rebuild after rebuild, with presses and deletions in between: only the
// last batch stays, nothing of a superseded one is used.
void TestAlarmViewList::supersededRebuilds()
{
    QSignalSpy done(m_list, &CListCtrl::sigListIsSetAllChecked);
    m_list->SetPushWaitMs(200);
    QList<QPointer<CAlarmMsgWnd>> all;
    for (int round = 0; round < 20; ++round) {
        const QList<CAlarmMsgWnd*> batch = Batch(quint64(round) * 100, 6, "0");
        for (CAlarmMsgWnd* w : batch)
            all << w;
        // Pushes the fourth card of each batch, so the last round must end on id 1903.
        m_list->UpdateListCtrl(batch, quint64(round) * 100 + 3);
        // Only some rounds let the event loop run on for a moment, so rebuilds are cut off at
        // different stages.
        if (round % 3 == 0)
            QTest::qWait(1);
        m_list->PressRow(0);
        // No row was right-clicked, so this must remove nothing, whatever stage the rebuild is in.
        m_list->DeleteRgtClkItem(2);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_list->IsBusy() && done.count() >= 1, 5000);
    // Twice the push wait set above, so a late press left over from a superseded rebuild would
    // have shown by now.
    QTest::qWait(400);
    QCOMPARE(m_list->count(), 6);
    QCOMPARE(m_list->GetItemWnds().first()->GetMsgId(), quint64(1900));
    QCOMPARE(m_list->GetCurItem()->GetMsgId(), quint64(1903));
    // Counted afresh on every try: the dropped cards go later.
    auto alive = [&all] {
        int n = 0;
        for (const QPointer<CAlarmMsgWnd>& w : all)
            n += w ? 1 : 0;
        return n;
    };
    // Of the 120 cards made in 20 rounds, only the last six may be left.
    QTRY_COMPARE(alive(), 6);
}

// The moc file is included below because a class with Q_OBJECT that is defined in a .cpp needs its
// meta-object code in the same unit.
QTEST_MAIN(TestAlarmViewList)
#include "tst_alarmview_list.moc"
