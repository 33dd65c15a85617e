/*
 * Tests a message box that reports the pressed button through one signal, together with an id set
 * by its user. The first test compares boxes of several types with a reference box that keeps the
 * form's own look, so no form coordinates are written down here. The others click the buttons, use
 * one box twice, and send clicks to the parent window to see that they are held back while the box
 * is up.
 */
#include "msgbox.h"
#include "uifont.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestMsgBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiFont_Install(); }

    void buttonsAndIcon_data();
    void buttonsAndIcon();
    void buttonReportsAndHides_data();
    void buttonReportsAndHides();
    void reusedAfterClose();
    void blocksParentWhileShown();
};

namespace {
// Looks a button up by object name; the result is null if the form has no such button, and callers
// use it unchecked.
QPushButton* button(CMsgBox& box, const char* name)
{
    return box.findChild<QPushButton*>(name);
}

QString iconStyle(CMsgBox& box)
{
    return box.findChild<QLabel*>("iconLabel")->styleSheet();
}
} // namespace

void TestMsgBox::buttonsAndIcon_data()
{
    QTest::addColumn<int>("btnType");
    QTest::addColumn<int>("iconType");
    QTest::addColumn<QString>("givenOkText");
    QTest::addColumn<bool>("cancelShown");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<int>("okShift");
    QTest::addColumn<QString>("icon");

    const QString hint = "border-image: url(:/orgtree/Skin/msgbox/icon_hint.png);";
    const QString error = "border-image: url(:/orgtree/Skin/msgbox/icon_error.png);";
    QTest::newRow("two buttons, hint 0") << 0 << 0 << "删除" << true << "删除" << 0 << hint;
    // With the OK button alone, the given text is ignored and the button moves 80 pixels to the
    // right of its place in the form.
    QTest::newRow("ok alone keeps its text") << 1 << 1 << "删除" << false << "确定" << 80 << hint;
    QTest::newRow("error icon") << 0 << 2 << "好" << true << "好" << 0 << error;
    // Unknown types change nothing: both buttons stay, and OK keeps the form's text in spite of
    // the one given.
    QTest::newRow("other types keep the form") << 7 << 5 << "删除" << true << "确定" << 0 << hint;
}

void TestMsgBox::buttonsAndIcon()
{
    QFETCH(int, btnType);
    QFETCH(int, iconType);
    QFETCH(QString, givenOkText);
    QFETCH(bool, cancelShown);
    QFETCH(QString, okText);
    QFETCH(int, okShift);
    QFETCH(QString, icon);

    QWidget parent;
    // Type 9 is unknown for both buttons and icon, so this box shows the untouched form.
    CMsgBox reference(&parent, 9, 9, "x", "x");
    const QRect formOk = button(reference, "okBtn")->geometry();

    CMsgBox box(&parent, btnType, iconType, "组织变动请重新选择组织", givenOkText);

    // isHidden() and not isVisible(): the box itself isn't shown yet, so isVisible() would be
    // false for its buttons in any case.
    QCOMPARE(!button(box, "cancelBtn")->isHidden(), cancelShown);
    QCOMPARE(button(box, "okBtn")->text(), okText);
    QCOMPARE(button(box, "okBtn")->geometry(), formOk.translated(okShift, 0));
    QCOMPARE(box.findChild<QLabel*>("textLabel")->text(), QString("组织变动请重新选择组织"));
    // An unknown icon type is compared with the reference box, so the icon column of that row
    // isn't used.
    if (iconType == 5)
        QCOMPARE(iconStyle(box), iconStyle(reference));
    else
        QCOMPARE(iconStyle(box), icon);
    QVERIFY(box.isHidden());
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(box.windowModality(), Qt::WindowModal);
}

void TestMsgBox::buttonReportsAndHides_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<int>("oper");
    QTest::newRow("close") << "closeBtn" << 1;
    QTest::newRow("ok") << "okBtn" << 2;
    QTest::newRow("cancel") << "cancelBtn" << 3;
}

void TestMsgBox::buttonReportsAndHides()
{
    QFETCH(QString, buttonName);
    QFETCH(int, oper);

    QWidget parent;
    parent.show();
    CMsgBox box(&parent, 0, 0, "确定要删除方案吗？", "确定");
    box.SetId(42);
    // Starts as true, so the check below also fails if the slot never runs. The slot runs inside
    // the emission and so sees whether the box was hidden before it reported.
    bool visibleAtSignal = true;
    connect(&box, &CMsgBox::sigClsMsgBx, &box, [&] { visibleAtSignal = box.isVisible(); });
    QSignalSpy spy(&box, &CMsgBox::sigClsMsgBx);
    box.show();
    QVERIFY(box.isVisible());

    QTest::mouseClick(button(box, buttonName.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), oper);
    QCOMPARE(spy.at(0).at(1).toInt(), 42);
    QVERIFY(!visibleAtSignal);
    QVERIFY(!box.isVisible());
}

void TestMsgBox::reusedAfterClose()
{
    QWidget parent;
    parent.show();
    // Held by a QPointer so that a box which deletes itself on close shows up as null after the
    // deferred deletes are delivered.
    QPointer<CMsgBox> box = new CMsgBox(&parent, 1, 0, "组织变动请重新选择组织", "");
    QSignalSpy spy(box.data(), &CMsgBox::sigClsMsgBx);

    box->show();
    QTest::mouseClick(button(*box, "okBtn"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box);

    box->SetText("分组变动请重新选择分组");
    box->SetId(7);
    box->show();
    QVERIFY(box->isVisible());
    QCOMPARE(box->findChild<QLabel*>("textLabel")->text(), QString("分组变动请重新选择分组"));
    QTest::mouseClick(button(*box, "okBtn"), Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    // No id was set before the first click, so 0 is reported. The second click carries the OK code
    // 2 and the new id 7.
    QCOMPARE(spy.at(0).at(1).toInt(), 0);
    QCOMPARE(spy.at(1), (QList<QVariant>{2, 7}));
}

void TestMsgBox::blocksParentWhileShown()
{
    QWidget parent;
    parent.resize(400, 300);
    auto* target = new QPushButton("x", &parent);
    target->setGeometry(0, 0, 100, 40);
    QSignalSpy clicks(target, &QPushButton::clicked);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // Through the window system, where modality is enforced.
    auto clickParent = [&] { QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(50, 20)); };
    // Done before the box exists, to prove that the point (50, 20) hits the 100 x 40 button.
    // Otherwise an unchanged count later would prove nothing.
    clickParent();
    QCOMPARE(clicks.count(), 1);

    CMsgBox box(&parent, 0, 0, "确定要删除方案吗？", "确定");
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    clickParent();
    QCOMPARE(clicks.count(), 1);

    // Hiding is enough to release the parent; the box object still exists during the last click.
    box.hide();
    clickParent();
    QCOMPARE(clicks.count(), 2);
}

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
