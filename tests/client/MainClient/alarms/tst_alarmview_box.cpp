// The alarm module's message box: answers and their order, the one-button
// layout, icons, a long text, Esc, and that dragging does not move it.

#include "alarmmsgbox.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using alertdesk::CMsgBox;

// Each test builds its own CMsgBox and reaches its parts with findChild by object name. A renamed
// okbtn, cancelbtn, closebtn, msgtext, piclabel or widget makes the lookup return null, so the
// test crashes instead of failing neatly. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row.
class TestAlarmViewBox : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void buttonLayout_data();
    void buttonLayout();
    void icons_data();
    void icons();
    void longTextWraps();
    void escapeHidesSilently();
    void dragDoesNotMove();
};

void TestAlarmViewBox::answers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    QTest::newRow("ok") << "okbtn" << 2;
    // Cancel and close both answer 1, so a receiver of sigClsMsgBx cannot tell them apart; 2 is
    // sent for ok.
    QTest::newRow("cancel") << "cancelbtn" << 1;
    QTest::newRow("close") << "closebtn" << 1;
}

void TestAlarmViewBox::answers()
{
    QFETCH(QString, button);
    QFETCH(int, answer);
    QWidget owner;
    // Declared after its parent so that it is destroyed first and leaves the parent's child list.
    // In the other order owner would delete an object that lives on the stack.
    CMsgBox box(&owner, 0, 1, "确定删除该消息吗？");
    owner.show();
    box.show();
    QList<QPair<int, bool>> got; // answer, box visible at the time
    // Visibility is sampled inside the handler, because after the click it could no longer be told
    // whether the box hid before or after it answered.
    connect(&box, &CMsgBox::sigClsMsgBx, this, [&](int n) { got.append({n, box.isVisible()}); });
    QTest::mouseClick(box.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].first, answer);
    QCOMPARE(got[0].second, false); // hidden before it answers
    // The same box shows again with a new text.
    box.SetMsgText("确定删除选中的3条消息？");
    box.show();
    QCOMPARE(box.findChild<QLabel*>("msgtext")->text(), QString("确定删除选中的3条消息？"));
    QTest::mouseClick(box.findChild<QPushButton*>(button), Qt::LeftButton);
    // Two answers in total, one per click: showing the box again must not connect its buttons a
    // second time.
    QCOMPARE(got.size(), 2);
}

void TestAlarmViewBox::buttonLayout_data()
{
    QTest::addColumn<int>("btnType");
    QTest::addColumn<int>("okX");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("ok only") << 1 << 100 << false;
    QTest::newRow("both") << 0 << 20 << true;
    // 5 stands for a value that is neither 0 nor 1 and expects the same two-button layout as 0.
    QTest::newRow("other") << 5 << 20 << true;
}

void TestAlarmViewBox::buttonLayout()
{
    QFETCH(int, btnType);
    QFETCH(int, okX);
    QFETCH(bool, cancel);
    CMsgBox box(nullptr, btnType, 2, "操作无权限");
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.size(), QSize(328, 220));
    QCOMPARE(box.objectName(), QString("MsgBox"));
    QCOMPARE(box.findChild<QPushButton*>("okbtn")->geometry(), QRect(okX, 140, 120, 37));
    QCOMPARE(box.findChild<QPushButton*>("cancelbtn")->isVisible(), cancel);
    QCOMPARE(box.findChild<QPushButton*>("closebtn")->geometry(), QRect(272, 10, 16, 16));
    // The panel leaves a 10 pixel margin on each side: 328 - 20 = 308 wide and 220 - 20 = 200
    // high.
    QCOMPARE(box.findChild<QWidget*>("widget")->geometry(), QRect(10, 10, 308, 200));
    QCOMPARE(box.windowModality(), Qt::WindowModal);
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
}

void TestAlarmViewBox::icons_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("icon");
    // "first" goes to the constructor and "second" to SetMsgInfo, and the last recognised value
    // decides. 2 then 0 ends on the hint icon, while 2 then -1 stays on the error icon that 2 had
    // set.
    QTest::newRow("hint 0") << 2 << 0 << "icon_hint.png";
    QTest::newRow("hint 1") << 2 << 1 << "icon_hint.png";
    QTest::newRow("error") << 1 << 2 << "icon_error.png";
    QTest::newRow("other keeps form's") << 7 << 9 << "icon_hint.png";
    QTest::newRow("other keeps earlier") << 2 << -1 << "icon_error.png";
}

void TestAlarmViewBox::icons()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, icon);
    CMsgBox box(nullptr, 1, first, "一");
    box.SetMsgInfo(second, "二");
    QVERIFY(box.findChild<QLabel*>("piclabel")->styleSheet().contains(icon));
    QCOMPARE(box.findChild<QLabel*>("msgtext")->text(), QString("二")); // the text in every case
}

void TestAlarmViewBox::longTextWraps()
{
    // 7 characters repeated 12 times give 84, far more than one line of 230 pixels holds, yet
    // neither the label nor the box may grow.
    CMsgBox box(nullptr, 1, 1, QString("很长的提示文字").repeated(12));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel* text = box.findChild<QLabel*>("msgtext");
    QVERIFY(text->wordWrap());
    QCOMPARE(text->geometry(), QRect(58, 54, 230, 40));
    QCOMPARE(box.size(), QSize(328, 220));
}

void TestAlarmViewBox::escapeHidesSilently()
{
    CMsgBox box(nullptr, 0, 1, "确定删除该消息吗？");
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    int answers = 0;
    connect(&box, &CMsgBox::sigClsMsgBx, this, [&] { ++answers; });
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
    // Esc differs from closebtn, which answers 1: an owner that waits for sigClsMsgBx hears
    // nothing after Esc.
    QCOMPARE(answers, 0);
}

void TestAlarmViewBox::dragDoesNotMove()
{
    CMsgBox box(nullptr, 0, 1, "确定删除该消息吗？");
    box.move(200, 150);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Read only once the window is exposed, so that a placement by the window system is not
    // mistaken for a drag.
    const QPoint before = box.pos();
    QWidget* panel = box.findChild<QWidget*>("widget");
    // The pointer travels 80 pixels right and 60 down with the button held, which would shift a
    // box that followed it.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 30));
    QTest::mouseMove(panel, QPoint(180, 90));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(180, 90));
    QCOMPARE(box.pos(), before);
    QVERIFY(box.isVisible());
}

QTEST_MAIN(TestAlarmViewBox)
#include "tst_alarmview_box.moc"
