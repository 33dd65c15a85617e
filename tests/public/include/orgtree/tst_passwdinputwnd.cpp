/*
 * Checks the password dialog: what may be typed, which keys and buttons end it, what it tells the
 * host window, its error texts and how it follows its owner. One host window and one native event
 * filter serve all tests, and the filter records each state message that reaches the host. Each
 * test builds its own owner and dialog on the stack, and init clears the record before it. The
 * filter has to be installed after the host's handle exists, because it compares messages against
 * that handle.
 */
#include "common/windowmessages.h"
#include "moduleowner.h"
#include "passwdinputwnd.h"
#include "uifont.h"

#include <QAbstractNativeEventFilter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Stands in for the host program: records WM_MODAL_DLG_STATE sent to its window.
class HostFilter : public QAbstractNativeEventFilter
{
public:
    // The visibility is taken when the message arrives, because it cannot be recovered once the
    // dialog has ended.
    struct Seen
    {
        WPARAM wParam;
        LPARAM lParam;
        bool dialogVisible;
    };

    HWND host = 0;
    // Optional. While it is null, messages are still recorded, with dialogVisible false.
    QWidget* dialog = nullptr;
    QList<Seen> seen;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        // Qt uses this type for messages that reach a window procedure, which includes those sent
        // directly and never queued.
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != host || msg->message != WM_MODAL_DLG_STATE)
            return false;
        seen << Seen{msg->wParam, msg->lParam, dialog && dialog->isVisible()};
        *result = 1;
        // Returning true ends the handling here, and the result set above becomes the sender's
        // return value.
        return true;
    }
};

class TestPasswdInputWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void inputRules();
    void returnAndEscape();
    void buttonsTellHostAndEnd_data();
    void buttonsTellHostAndEnd();
    void noHostNoMessage();
    void errorLabel();
    void hintAndPasswordError();
    void followsOwner();

private:
    QWidget* m_pHost = nullptr;
    HostFilter m_filter;
};

namespace {
QLineEdit* edit(CPasswdInputWnd& dlg)
{
    return dlg.findChild<QLineEdit*>("codeEdit");
}
QPushButton* button(CPasswdInputWnd& dlg, const char* name)
{
    return dlg.findChild<QPushButton*>(name);
}
} // namespace

void TestPasswdInputWnd::initTestCase()
{
    UiFont_Install();
    m_pHost = new QWidget;
    m_pHost->setWindowTitle("host");
    m_pHost->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pHost));
    // winId() creates the native window if there is none yet, so the handle is valid from here on.
    m_filter.host = HWND(m_pHost->winId());
    QVERIFY(WinMsg_RegisterWindow(m_filter.host));
    qApp->installNativeEventFilter(&m_filter);
}

void TestPasswdInputWnd::cleanupTestCase()
{
    // Undone in reverse order: the handle is still needed for unregistering, so the window is
    // deleted last.
    qApp->removeNativeEventFilter(&m_filter);
    WinMsg_UnregisterWindow(m_filter.host);
    delete m_pHost;
}

void TestPasswdInputWnd::init()
{
    m_filter.seen.clear();
    // The dialog of the previous test lived on its stack, so a pointer kept from it would dangle.
    m_filter.dialog = nullptr;
}

void TestPasswdInputWnd::inputRules()
{
    ModuleOwner owner;
    CPasswdInputWnd dlg(&owner, &owner);
    dlg.show();
    QVERIFY(!button(dlg, "okBtn")->isEnabled());

    // Seventeen letters are typed, A to Q, and sixteen are kept: the Q is dropped.
    QTest::keyClicks(edit(dlg), "ABCDEFGHIJKLMNOPQ");
    QCOMPARE(dlg.GetPasswd(), QString("ABCDEFGHIJKLMNOP"));
    QVERIFY(button(dlg, "okBtn")->isEnabled());
    // Typed codes are masked on screen.
    QCOMPARE(edit(dlg)->echoMode(), QLineEdit::Password);

    edit(dlg)->selectAll();
    QTest::keyClick(edit(dlg), Qt::Key_Backspace);
    // Emptying the field has to disable the button again, not just leave it as it was.
    QCOMPARE(dlg.GetPasswd(), QString());
    QVERIFY(!button(dlg, "okBtn")->isEnabled());
}

void TestPasswdInputWnd::returnAndEscape()
{
    ModuleOwner owner;
    CPasswdInputWnd dlg(&owner, &owner);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();

    // Keys go to both the field and the dialog, because QDialog itself reacts to Enter and Escape.
    // With no input neither key may end it.
    QTest::keyClick(edit(dlg), Qt::Key_Return);
    QTest::keyClick(&dlg, Qt::Key_Enter);
    QTest::keyClick(edit(dlg), Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    QCOMPARE(finished.count(), 0);

    QTest::keyClicks(edit(dlg), "Ab3x");
    // Once there is text, Return accepts just as the OK button does.
    QTest::keyClick(edit(dlg), Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.GetPasswd(), QString("Ab3x"));
}

void TestPasswdInputWnd::buttonsTellHostAndEnd_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << "okBtn" << int(QDialog::Accepted);
    QTest::newRow("cancel") << "cancelBtn" << int(QDialog::Rejected);
    QTest::newRow("close") << "closeBtn" << int(QDialog::Rejected);
}

void TestPasswdInputWnd::buttonsTellHostAndEnd()
{
    QFETCH(QString, buttonName);
    QFETCH(int, result);

    ModuleOwner owner;
    CPasswdInputWnd dlg(&owner, &owner);
    m_filter.dialog = &dlg;
    dlg.SetParentWnd(int(m_filter.host));
    // The OK button is enabled only with input, so without this text its row would never end
    // exec().
    QTest::keyClicks(edit(dlg), "HKQW5Z");

    int seenWhenShown = -1;
    // The zero timer fires inside the event loop of exec(), when the dialog is already open. It
    // notes the messages so far and then presses the button that ends the loop.
    QTimer::singleShot(0, &dlg, [&] {
        seenWhenShown = m_filter.seen.size();
        QTest::mouseClick(button(dlg, buttonName.toLatin1().constData()), Qt::LeftButton);
    });
    const int execResult = dlg.exec();

    QCOMPARE(execResult, result);
    QCOMPARE(seenWhenShown, 1); // synchronous: handled before the dialog went on
    QCOMPARE(m_filter.seen.size(), 2);
    // Both messages carry wParam 1. The lParam tells them apart: 0 on opening, 1 on ending.
    QCOMPARE(m_filter.seen.at(0).wParam, WPARAM(1));
    QCOMPARE(m_filter.seen.at(0).lParam, LPARAM(0));
    QCOMPARE(m_filter.seen.at(1).wParam, WPARAM(1));
    QCOMPARE(m_filter.seen.at(1).lParam, LPARAM(1));
    QVERIFY(m_filter.seen.at(1).dialogVisible); // told before the dialog ends
}

// With a zero handle nothing is sent, and the close button still rejects the dialog.
void TestPasswdInputWnd::noHostNoMessage()
{
    ModuleOwner owner;
    CPasswdInputWnd dlg(&owner, &owner);
    dlg.SetParentWnd(0);
    dlg.show();
    QTest::mouseClick(button(dlg, "closeBtn"), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(m_filter.seen.isEmpty());
}

void TestPasswdInputWnd::errorLabel()
{
    ModuleOwner owner;
    CPasswdInputWnd dlg(&owner, &owner);
    QLabel* err = dlg.findChild<QLabel*>("errMsg");
    // isVisible() is true only if the parents are shown too, so the dialog must be up before the
    // label is checked.
    dlg.show();

    dlg.SetErrLabVisible(false);
    QVERIFY(!err->isVisible());
    dlg.SetErrLabVisible(true);
    QVERIFY(err->isVisible());
    QCOMPARE(err->text(), QString("验证码错误"));

    // Typing clears the message but keeps its place.
    QTest::keyClicks(edit(dlg), "a");
    QVERIFY(err->isVisible());
    QCOMPARE(err->text(), QString());
}

// The LAN card's use: its own hint, and "密码有误" for 2 s over a kept input.
void TestPasswdInputWnd::hintAndPasswordError()
{
    ModuleOwner owner;
    CPasswdInputWnd dlg(&owner, &owner);
    dlg.SetHintText("设备已加密，请输入设备密码进行高级设置");
    QCOMPARE(dlg.findChild<QLabel*>("titleLabel")->text(), QString("设备已加密，请输入设备密码进行高级设置"));
    dlg.show();
    QTest::keyClicks(edit(dlg), "wrong");
    QElapsedTimer shown;
    // Started before the message appears, so the measured time cannot come out shorter than the
    // time it was shown.
    shown.start();
    dlg.ShowPasswdErr();
    QLabel* tip = dlg.findChild<QLabel*>("passwdErrLab");
    QVERIFY(tip && tip->isVisible());
    QCOMPARE(tip->text(), QString("密码有误"));
    QCOMPARE(tip->size(), QSize(100, 30));
    QCOMPARE(dlg.GetPasswd(), QString("wrong"));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsPasswdErrShown(), 5000);
    // Leaves 100 ms below the full 2 s for a timer that fires a little early.
    QVERIFY(shown.elapsed() >= 1900);
    // Shown again, it runs its full time again.
    dlg.ShowPasswdErr();
    QVERIFY(dlg.IsPasswdErrShown());
}

void TestPasswdInputWnd::followsOwner()
{
    ModuleOwner owner;
    owner.setGeometry(60, 40, 900, 640);
    // The dialog's parent is this inner area, and its grandparent is the owner.
    auto* playArea = new QWidget(&owner);
    playArea->setGeometry(120, 50, 601, 401);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    CPasswdInputWnd dlg(playArea, &owner);
    dlg.show();
    QCOMPARE(dlg.size(), QSize(302, 224));

    // Hiding shrinks the dialog to nothing instead of hiding it, so isVisible() stays true and an
    // open dialog is not ended.
    emit owner.HideWndSignal();
    QCOMPARE(dlg.size(), QSize(0, 0));
    QVERIFY(dlg.isVisible());
    emit owner.ShowWndSignal();
    QCOMPARE(dlg.size(), QSize(302, 224));

    // The dialog is centred on the inner area with each half rounded down: 300 - 151 = 149 across
    // and 200 - 112 = 88 down. With the area at 120, 50 that is 269, 138 inside the owner.
    const QPoint expected = owner.mapToGlobal(playArea->pos()) + QPoint(601 / 2 - 302 / 2, 401 / 2 - 224 / 2);
    for (int i = 0; i < 2; ++i) {
        // Moved away before each signal, so that each one has to bring the dialog back by itself.
        dlg.move(0, 0);
        if (i == 0)
            emit owner.MainWndPosChanged();
        else
            emit owner.WndSizeChangedSignal();
        QCOMPARE(dlg.pos(), expected);
    }

    // Without a grandparent it stays where it is.
    QWidget lone;
    CPasswdInputWnd orphan(&lone, &owner);
    orphan.move(5, 6);
    emit owner.MainWndPosChanged();
    QCOMPARE(orphan.pos(), QPoint(5, 6));
}

QTEST_MAIN(TestPasswdInputWnd)
#include "tst_passwdinputwnd.moc"
