// The alarm card without the network: read state, the batch-delete check with
// its limit of 100, selection, copying and the device name.

#include "alarmviewfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

// Each test drives CAlarmMsgWnd cards directly with records from alarmview::Quiet and reads the
// result back from the getters, from child widgets found by object name, and from sigMsgToDelete.
// Checked cards share the global g_DeleteMsgList, so the tests compare that list as well as the
// card's own state. The signal's first argument tells a refused check (1) from an accepted change
// (0).
class TestAlarmViewItem : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row. The list outlives the cards: the 100 ids checkLimit
    // leaves behind would break the {7} comparison in checkTwiceAndHide.
    void init() { g_DeleteMsgList.clear(); }
    void readDot_data();
    void readDot();
    void checkLimit();
    void checkTwiceAndHide();
    void copyFrom();
    void deviceName();
};

void TestAlarmViewItem::readDot_data()
{
    QTest::addColumn<QString>("isRead");
    QTest::addColumn<bool>("dot");
    QTest::newRow("0: unread") << "0" << true;
    QTest::newRow("1: read") << "1" << false;
    // Of the three values only "0" counts as unread; unknown text hides the dot just as "1" does.
    QTest::newRow("other: read") << "x" << false;
}

void TestAlarmViewItem::readDot()
{
    QFETCH(QString, isRead);
    CAlarmMsgWnd card;
    card.SetAlarmInfo(alarmview::Quiet(1, isRead.toLatin1().constData()));
    auto* dot = card.findChild<QLabel*>("isReadLabel");
    QVERIFY(dot);
    // isHidden() rather than isVisible(): the card itself is never shown, so isVisible() would be
    // false for every row.
    QTEST(!dot->isHidden(), "dot");
    QCOMPARE(card.IsRead(), !dot->isHidden() ? false : true);
    card.SetRead();
    QVERIFY(dot->isHidden());
    QVERIFY(card.IsRead());
    QCOMPARE(card.AlarmInfo().isRead, isRead.toStdString()); // the record keeps its text
    // A placeholder only: no picture.
    QVERIFY(card.GetPixmap().isNull());
    QVERIFY(!card.HasFinishLoadImg());
}

void TestAlarmViewItem::checkLimit()
{
    // Fills the list to the limit with ids 1 to 100, so card 101 is the first one too many.
    for (quint64 id = 1; id <= 100; ++id)
        g_DeleteMsgList.push_back(id);
    CAlarmMsgWnd card;
    card.SetAlarmInfo(alarmview::Quiet(101));
    card.SetCheckBoxVisible(true);
    QSignalSpy spy(&card, &CAlarmMsgWnd::sigMsgToDelete);
    auto* box = card.findChild<QCheckBox*>("delSelectedCtrl");
    // A click takes the user's path: the box must spring back without a second signal, hence the
    // count of exactly 1.
    box->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy[0][0].toInt(), 1);
    QVERIFY(!box->isChecked());
    QVERIFY(!card.IsChecked());
    QCOMPARE(g_DeleteMsgList.size(), size_t(100));
    // A listed card goes off and on again.
    CAlarmMsgWnd listed;
    listed.SetAlarmInfo(alarmview::Quiet(50));
    QSignalSpy spy2(&listed, &CAlarmMsgWnd::sigMsgToDelete);
    listed.SetChecked(false);
    QCOMPARE(g_DeleteMsgList.size(), size_t(99));
    listed.SetChecked(true);
    QCOMPARE(g_DeleteMsgList.size(), size_t(100));
    // Id 50 sat in the middle of the list; checking it again appends it, so order follows the
    // latest check.
    QCOMPARE(g_DeleteMsgList.back(), quint64(50));
    QCOMPARE(spy2.count(), 2);
    QCOMPARE(spy2[1][0].toInt(), 0);
}

void TestAlarmViewItem::checkTwiceAndHide()
{
    CAlarmMsgWnd card;
    card.SetAlarmInfo(alarmview::Quiet(7));
    QSignalSpy spy(&card, &CAlarmMsgWnd::sigMsgToDelete);
    card.SetChecked(true);
    card.SetChecked(true);
    // The second check adds no duplicate id, yet it is still reported.
    QCOMPARE(g_DeleteMsgList, std::vector<quint64>({7}));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy[1][0].toInt(), 0);
    card.SetCheckBoxVisible(true);
    QVERIFY(card.IsCheckBoxVisible());
    // Hiding unchecks and removes the id.
    card.SetCheckBoxVisible(false);
    QVERIFY(!card.IsChecked());
    QVERIFY(!card.IsCheckBoxVisible());
    QVERIFY(g_DeleteMsgList.empty());
    QCOMPARE(spy.last()[0].toInt(), 0);
    // Unchecking an id that is not listed still reports.
    card.SetChecked(false);
    // Two reports came from the checks, so showing, hiding and this uncheck add two between them.
    QCOMPARE(spy.count(), 4);
}

void TestAlarmViewItem::copyFrom()
{
    CAlarmMsgWnd src;
    ALARM_INFO_STRUCT info = alarmview::Quiet(9, "0");
    src.SetAlarmInfo(info);
    // The record still says "0", so a read copy proves that the card's state is taken over, not
    // derived again from the text.
    src.SetRead();
    src.SetChecked(true);
    QPixmap picture(20, 10);
    picture.fill(Qt::red);
    src.SetThumbnail(picture);
    src.SetWndSelected(true);
    CAlarmMsgWnd copy;
    copy.CopyFrom(&src);
    QVERIFY(copy.IsRead());
    QVERIFY(copy.IsChecked());
    QVERIFY(copy.IsImageDecode());
    QVERIFY(copy.IsWndSelected());
    QCOMPARE(copy.GetMsgId(), quint64(9));
    QCOMPARE(copy.GetPixmap().toImage(), picture.toImage());
    // Neither the box nor the labels follow.
    QVERIFY(!copy.findChild<QCheckBox*>("delSelectedCtrl")->isChecked());
    QCOMPARE(copy.findChild<QLabel*>("AlarmTypeLab")->text(), QString("移动侦测"));
    // A null source is ignored and leaves the earlier copy intact.
    copy.CopyFrom(nullptr);
    QCOMPARE(copy.GetMsgId(), quint64(9));
}

void TestAlarmViewItem::deviceName()
{
    CAlarmMsgWnd card;
    ALARM_INFO_STRUCT info = alarmview::Quiet(3);
    // The record holds the name as bytes in the local encoding; the label must show it decoded.
    info.deviceName = QString("前门摄像机").toLocal8Bit().toStdString();
    card.SetAlarmInfo(info);
    auto* name = card.findChild<QLabel*>("devNameLab");
    QCOMPARE(name->text(), QString("前门摄像机"));
    // 200 wide letters overflow the label, so the text must end in an ellipsis (U+2026) and fit
    // with 2 pixels to spare.
    info.deviceName = std::string(200, 'W');
    card.SetAlarmInfo(info);
    QVERIFY(name->text().endsWith(QChar(0x2026)));
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width() - 2);
}

QTEST_MAIN(TestAlarmViewItem)
#include "tst_alarmview_item.moc"
