// The speed list: its entries and codes by source, the selection it keeps,
// and its reset to normal speed.

#include "speedctlwnd.h"

#include <QSignalSpy>
#include <QTest>

// Drives the speed list directly, without showing it: the source given to setLocOrCld decides the
// rows, and a click or a reset reports a speed code through signalScaleChanged. The codes are not
// the speed factors, so labels and codes are checked row by row. Normal speed is the last row,
// code 1.
class TstRecallSpeedCtlWnd : public QObject
{
    Q_OBJECT

private slots:
    void entriesBySource_data();
    void entriesBySource();
    void selectionStaysUntilTheSourceChanges();
    void resetEmitsNormalSpeedEvenWhenEmpty();
};

void TstRecallSpeedCtlWnd::entriesBySource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<int>>("codes");
    // Labels and codes pair up by position: x16 is code 8, x8 is 6, x4 is 4.
    QTest::newRow("device storage") << 1 << QStringList{"x16", "x8", "x4", "x2", "x1"} << QList<int>{8, 6, 4, 2, 1};
    QTest::newRow("cloud") << 2 << QStringList{"x32", "x16", "x8", "x4", "x1"} << QList<int>{10, 8, 6, 4, 1};
    // Any source but 1 is expected to get the cloud's list, which has x32 and lacks x2.
    QTest::newRow("another source") << 7 << QStringList{"x32", "x16", "x8", "x4", "x1"} << QList<int>{10, 8, 6, 4, 1};
}

void TstRecallSpeedCtlWnd::entriesBySource()
{
    QFETCH(int, source);
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, codes);
    speedCtlWnd list;
    list.setLocOrCld(source);
    QSignalSpy chosen(&list, &speedCtlWnd::signalScaleChanged);
    QCOMPARE(list.count(), 5);
    QCOMPARE(list.currentRow(), 4);
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(list.item(row)->text(), labels.at(row));
        // The slot is called directly, so the signal has arrived when the next line reads it.
        list.onItemClicked(list.item(row));
        QCOMPARE(chosen.last().at(0).toInt(), codes.at(row));
    }
    // A null item must emit nothing: the count stays at five, one signal for each row clicked
    // above.
    list.onItemClicked(nullptr);
    QCOMPARE(chosen.size(), 5);
}

void TstRecallSpeedCtlWnd::selectionStaysUntilTheSourceChanges()
{
    speedCtlWnd list;
    list.setLocOrCld(1);
    list.setCurrentRow(1);
    // Setting the same source again must not rebuild the list, or the user's x8 would fall back to
    // x1.
    list.setLocOrCld(1);
    QCOMPARE(list.currentItem()->text(), QStringLiteral("x8"));
    list.setLocOrCld(2);
    QCOMPARE(list.currentItem()->text(), QStringLiteral("x1"));
    QCOMPARE(list.item(0)->text(), QStringLiteral("x32"));
}

void TstRecallSpeedCtlWnd::resetEmitsNormalSpeedEvenWhenEmpty()
{
    speedCtlWnd list;
    QSignalSpy chosen(&list, &speedCtlWnd::signalScaleChanged);
    // No source was set, so the list has no rows yet; the engine's side must still hear code 1.
    list.resetScale();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 1);
    list.setLocOrCld(1);
    list.setCurrentRow(0);
    list.resetScale();
    QCOMPARE(list.currentRow(), 4);
}

QTEST_MAIN(TstRecallSpeedCtlWnd)
#include "tst_recall_speedctlwnd.moc"
