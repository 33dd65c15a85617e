/*
 * Tests two small popups: a modal tip built over an owner widget, and a hint bubble with an
 * optional arrow, time-out and centring. Slots whose names end in _data fill tables, and the slot
 * of the same name without that ending runs once per row. The tests look at the popups from
 * outside, through child labels, geometry, painted pixels and QPointers that turn null once a
 * popup is deleted. Time is measured with a clock started ahead of the popup's own timer, so a
 * reading can't come out shorter than the real run.
 */
#include "hintwnd.h"
#include "modaltipwnd.h"
#include "moduleowner.h"
#include "shownfor.h"
#include "uifont.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace {
// Delivers the queued deleteLater() calls at once. Without it a closed widget would live on until
// control returns to an event loop, and a QPointer checked straight after the close would still be
// set.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestModalTipWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiFont_Install(); }

    void iconByType_data();
    void iconByType();
    void ownerSignalsCloseAndDelete_data();
    void ownerSignalsCloseAndDelete();
    void closesAfterThreeSecondsWithoutOwnerSignals();
    void centredOverParent();

    void hintSize_data();
    void hintSize();
    void hintTimeOutRestartsOnShow();
    void hintWithoutTimeOutSurvivesClose();
    void hintCentring_data();
    void hintCentring();
    void hintArrowPainted();
};

void TestModalTipWnd::iconByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("style");
    QTest::newRow("correct") << 0 << "border-image: url(:/PubSkin/image/TipWnd/icon_correct.png);";
    QTest::newRow("error") << 1 << "border-image: url(:/PubSkin/image/TipWnd/icon_error.png);";
    QTest::newRow("hint") << 2 << "border-image: url(:/PubSkin/image/TipWnd/icon_hint.png);";
    // A type without an icon: the label is still there, but its style sheet must be empty.
    QTest::newRow("text only") << 5 << "";
}

void TestModalTipWnd::iconByType()
{
    QFETCH(int, type);
    QFETCH(QString, style);
    ModuleOwner owner;
    // Made with new because the tip carries WA_DeleteOnClose, checked below: a close would delete
    // it, which must not happen to a stack object.
    auto* tip = new CModalTipWnd(&owner, type, "当前设备已在窗口中打开");
    QCOMPARE(tip->findChild<QLabel*>("iconLabel")->styleSheet(), style);
    QCOMPARE(tip->findChild<QLabel*>("textLabel")->text(), QString("当前设备已在窗口中打开"));
    QCOMPARE(tip->size(), QSize(299, 145));
    QCOMPARE(tip->windowModality(), Qt::WindowModal);
    QVERIFY(tip->testAttribute(Qt::WA_DeleteOnClose));
}

void TestModalTipWnd::ownerSignalsCloseAndDelete_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("closes");
    QTest::newRow("hidden") << "hide" << true;
    QTest::newRow("moved") << "move" << true;
    QTest::newRow("resized") << "size" << true;
    // The counter-example: the owner being shown must leave the tip open.
    QTest::newRow("shown") << "show" << false;
}

void TestModalTipWnd::ownerSignalsCloseAndDelete()
{
    QFETCH(QString, signal);
    QFETCH(bool, closes);

    ModuleOwner owner;
    owner.resize(600, 400);
    owner.show();
    QPointer<CModalTipWnd> tip = new CModalTipWnd(&owner, 2, "当前设备已在窗口中打开");
    tip->show();
    // 300 ms is far below the three seconds after which the tip closes by itself, so a deletion
    // seen below comes from the emitted signal.
    QTest::qWait(300);
    QVERIFY(tip);

    if (signal == "hide")
        emit owner.HideWndSignal();
    else if (signal == "move")
        emit owner.MainWndPosChanged();
    else if (signal == "size")
        emit owner.WndSizeChangedSignal();
    else
        emit owner.ShowWndSignal();
    flushDeletes();

    QCOMPARE(tip.isNull(), closes);
}

void TestModalTipWnd::closesAfterThreeSecondsWithoutOwnerSignals()
{
    QWidget owner; // declares none of the owner signals
    owner.resize(600, 400);
    owner.show();
    // Started before the tip is even built, so the measured time covers the whole run of the tip's
    // timer.
    QElapsedTimer clock;
    clock.start();
    QPointer<CModalTipWnd> tip = new CModalTipWnd(&owner, 2, "设备不在线");
    ShownFor shown(tip, clock);
    tip->show();
    QVERIFY(tip->isVisible());
    // The 10 s limit only stops a hanging test; the time that matters is the lower bound checked
    // next.
    QTRY_VERIFY_WITH_TIMEOUT(tip.isNull(), 10000);
    // Coarse timers may fire up to 5% early.
    QVERIFY2(shown.ms() >= coarseTimerEarliest(3000), qPrintable(QString::number(shown.ms())));
}

// The area is a child placed inside a larger window, so the tip has to work with global
// coordinates and not with the area's position in its parent. Expected offset: (500 - 299) / 2 =
// 100 across and (300 - 145) / 2 = 77 down, both rounded down.
void TestModalTipWnd::centredOverParent()
{
    QWidget top;
    top.setGeometry(40, 30, 700, 500);
    auto* area = new ModuleOwner(&top);
    area->setGeometry(100, 60, 500, 300);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));

    auto* tip = new CModalTipWnd(area, 2, "当前设备已在窗口中打开");
    tip->show();
    const QPoint origin = area->mapToGlobal(QPoint(0, 0));
    QCOMPARE(tip->pos(), origin + QPoint((500 - 299) / 2, (300 - 145) / 2));
    tip->close();
}

void TestModalTipWnd::hintSize_data()
{
    QTest::addColumn<int>("arrow");
    QTest::addColumn<QSize>("size");
    QTest::newRow("plain") << 0 << QSize(244, 32);
    // The arrow adds 20 pixels below the text, 32 + 20 = 52, while the label keeps its 32.
    QTest::newRow("arrow") << 1 << QSize(244, 52);
}

void TestModalTipWnd::hintSize()
{
    QFETCH(int, arrow);
    QFETCH(QSize, size);
    HintWnd hint("保存成功", 244, 32, 1, 0, arrow, nullptr);
    QCOMPARE(hint.size(), size);
    QLabel* label = hint.findChild<QLabel*>();
    QCOMPARE(label->geometry(), QRect(0, 0, 244, 32));
    QCOMPARE(label->text(), QString("保存成功"));
    hint.setText("删除成功");
    QCOMPARE(label->text(), QString("删除成功"));
    QCOMPARE(hint.focusPolicy(), Qt::NoFocus);
}

void TestModalTipWnd::hintTimeOutRestartsOnShow()
{
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QPointer<HintWnd> hint = new HintWnd("删除成功", 244, 32, 1, 1000, 0, &owner);
    hint->setAlignMode(3, 0);

    hint->show();
    QTest::qWait(200);
    hint->hide();
    QVERIFY(hint);
    // The clock starts before show() starts the hint's timer, so that it
    // reads no less than the timer ran.
    QElapsedTimer clock;
    clock.start();
    ShownFor shown(hint, clock);
    hint->show();
    QVERIFY(hint->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(hint.isNull(), 10000);
    // The full second from the second showing (a coarse timer may fire 5%
    // early); the first showing's would have ended 800 ms into it.
    QVERIFY2(shown.ms() >= coarseTimerEarliest(1000), qPrintable(QString::number(shown.ms())));
}

void TestModalTipWnd::hintWithoutTimeOutSurvivesClose()
{
    QWidget owner;
    QPointer<HintWnd> hint = new HintWnd("操作成功", 244, 32, 1, 0, 0, &owner);
    hint->show();
    hint->close();
    // A delete queued by close() would be carried out here, so the hint still being there shows
    // that time-out 0 keeps it for reuse.
    flushDeletes();
    QVERIFY(hint);
    hint->show();
    QVERIFY(hint->isVisible());
}

void TestModalTipWnd::hintCentring_data()
{
    QTest::addColumn<int>("center");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("margin");
    QTest::addColumn<QRect>("parentRect");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QRect>("area"); // what the bubble is centred in

    const QRect parent(200, 100, 401, 301);
    // The margin only narrows the width: mode 0 cuts it on the left (401 - 20 = 381, starting at
    // 220), mode 1 on the right, mode 2 on both sides (401 - 40 = 361). For mode 0 the bubble
    // lands at x = 220 + (381 - 244) / 2 = 288 and y = 100 + (301 - 32) / 2 = 234.
    QTest::newRow("mode 0") << 1 << 0 << 20 << parent << true << QRect(220, 100, 381, 301);
    QTest::newRow("mode 1") << 1 << 1 << 20 << parent << true << QRect(200, 100, 381, 301);
    QTest::newRow("mode 2") << 1 << 2 << 20 << parent << true << QRect(220, 100, 361, 301);
    QTest::newRow("mode 3") << 1 << 3 << 0 << parent << true << parent;
    QTest::newRow("centring off") << 0 << 3 << 0 << parent << false << QRect();
    // Moved past the right edge of the screen below.
    QTest::newRow("past the screen edge") << 1 << 3 << 0 << QRect(0, 100, 401, 301) << false << QRect();
}

void TestModalTipWnd::hintCentring()
{
    QFETCH(int, center);
    QFETCH(int, mode);
    QFETCH(int, margin);
    QFETCH(QRect, parentRect);
    QFETCH(bool, moved);
    QFETCH(QRect, area);

    // This row depends on the real screen, so its left edge is set here, 200 pixels short of the
    // right edge. Centred, the bubble would start 78 pixels into the owner and end 121 pixels past
    // the screen, and then it must stay where it was.
    const bool pastEdge = QByteArray(QTest::currentDataTag()) == "past the screen edge";
    if (pastEdge)
        parentRect.moveLeft(QGuiApplication::primaryScreen()->geometry().right() - 200);
    QWidget owner;
    owner.setGeometry(parentRect);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    if (!pastEdge)
        QCOMPARE(owner.mapToGlobal(QPoint(0, 0)), parentRect.topLeft());

    HintWnd hint("保存成功", 244, 32, center, 0, 0, &owner);
    hint.setAlignMode(mode, margin);
    // A position that no row's centring yields, so an untouched bubble can be told from a centred
    // one.
    hint.move(7, 9);
    hint.show();

    if (moved)
        QCOMPARE(hint.pos(), QPoint(area.x() + (area.width() - 244) / 2, area.y() + (area.height() - 32) / 2));
    else
        QCOMPARE(hint.pos(), QPoint(7, 9));
}

void TestModalTipWnd::hintArrowPainted()
{
    HintWnd hint("保存成功", 244, 32, 0, 0, 1, nullptr);
    hint.show();
    const QImage img = hint.grab().toImage();
    // QRect::bottom() is the last row inside, 31 here, so both samples are taken at y = 39, within
    // the 20 pixel strip under the text.
    const QRect r(0, 0, 244, 32);
    // Inside the arrow below the text, and beside it.
    const QColor inArrow = img.pixelColor(r.left() + 39, r.bottom() + 8);
    const QColor beside = img.pixelColor(r.left() + 150, r.bottom() + 8);
    // Only opacity is compared, so the bubble's colour may change without breaking the test.
    QVERIFY2(inArrow.alpha() > 100, qPrintable(inArrow.name(QColor::HexArgb)));
    QVERIFY2(beside.alpha() < 50, qPrintable(beside.name(QColor::HexArgb)));
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(TestModalTipWnd)
#include "tst_modaltipwnd.moc"
