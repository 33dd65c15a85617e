// The small widgets of custom screens: the name dialogs, the delete
// confirmation, the limit notice and the bar's buttons with their elided names.

#include "delscreendialog.h"
#include "modifyscreendialog.h"
#include "newscreendialog.h"
#include "screenselbtn.h"
#include "screentips.h"

#include <uifont.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// QTest runs the private slots in the order they are declared, with initTestCase ahead of the
// rest, and calls a slot once for each row of the matching _data slot. A failing QVERIFY or
// QCOMPARE returns from the slot at once, so objects must already have an owner by then.
class TestScreenWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nameDialogs_data();
    void nameDialogs();
    void nameEditHelpers();
    void nameDialogKeys_data();
    void nameDialogKeys();
    void deleteAndLimitDialogsOnlyHide();
    void barButtonsElideLongNames();

private:
    // Handed to each dialog and button as its owner. Being a member, it outlives the widgets a
    // test keeps on its stack or in a unique_ptr. It is never shown itself.
    QWidget m_owner;
};

void TestScreenWidgets::initTestCase()
{
    // A failure here makes QTest skip the other slots, so no name is measured or elided after a
    // font install that returned nothing.
    QVERIFY(!UiFont_Install().isEmpty());
}

void TestScreenWidgets::nameDialogs_data()
{
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QString>("typed"); // "<preset>": confirm what the dialog offers
    QTest::addColumn<QString>("emitted"); // empty: nothing emitted
    QTest::addColumn<QString>("error");

    // One message covers both the 50-character limit and the all-blank name; a name with nothing
    // in it has its own text, in the "empty" row.
    const QString blanks = QStringLiteral("设备名称不能大于50个字符,不能是全空格");
    QTest::newRow("preset confirmed") << false << "<preset>" << "自定义布局" << "";
    QTest::newRow("blanks around are trimmed") << false << "  门口  " << "门口" << "";
    QTest::newRow("empty") << true << "" << "" << "布局名称不可为空";
    QTest::newRow("blanks only") << true << "   " << "" << blanks;
    QTest::newRow("tabs only") << false << "\t\t" << "" << blanks;
    // U+3000 is the full-width space of Chinese input methods. It has to count as blank just like
    // spaces and tabs.
    QTest::newRow("ideographic spaces only") << false << "\u3000\u3000" << "" << blanks;
    QTest::newRow("rename") << true << "收银台" << "收银台" << "";
}

void TestScreenWidgets::nameDialogs()
{
    QFETCH(bool, modify);
    QFETCH(QString, typed);
    QFETCH(QString, emitted);
    QFETCH(QString, error);
    // Held by the base type so that the checks below serve both dialogs; the derived pointer is
    // needed only for the setup calls in each branch.
    std::unique_ptr<ScreenNameDialog> dialog;
    if (modify) {
        auto* d = new ModifyScreenDialog(&m_owner);
        d->SetScreenName(QStringLiteral("旧名字"));
        // Ownership moves here before the first QCOMPARE, so a failing comparison cannot leave the
        // dialog behind.
        dialog.reset(d);
        QCOMPARE(d->objectName(), QStringLiteral("ModifyScreenDialog"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("修改布局名称"));
    } else {
        auto* d = new NewScreenDialog(&m_owner);
        d->InitScreenName();
        dialog.reset(d);
        QCOMPARE(d->objectName(), QStringLiteral("NewScreenDialog"));
    }
    QCOMPARE(dialog->size(), QSize(480, 223));
    QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("NameEdit"));
    auto* errorLine = dialog->findChild<QLabel*>(QStringLiteral("errorMsgLab"));
    // The marker is needed because an empty string is itself a case: setText("") must wipe the
    // offered name, while "<preset>" leaves the edit untouched.
    if (typed != QLatin1String("<preset>"))
        edit->setText(typed);
    // The isVisible() checks below need a shown dialog, as a child of a hidden window is never
    // visible.
    dialog->show();
    QSignalSpy names(dialog.get(), &ScreenNameDialog::NotifyScreenName);
    dialog->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
    // A refused name keeps the dialog open with the reason on the error line; an accepted one is
    // emitted once and hides it.
    if (emitted.isEmpty()) {
        QCOMPARE(names.size(), 0);
        QVERIFY(dialog->isVisible());
        QVERIFY(errorLine->isVisible());
        QCOMPARE(errorLine->text(), error);
    } else {
        QCOMPARE(names.size(), 1);
        QCOMPARE(names.at(0).at(0).toString(), emitted);
        QVERIFY(dialog->isHidden());
    }
}

void TestScreenWidgets::nameEditHelpers()
{
    NewScreenDialog dialog(&m_owner);
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("NameEdit"));
    auto* errorLine = dialog.findChild<QLabel*>(QStringLiteral("errorMsgLab"));
    auto* clear = dialog.findChild<QPushButton*>(QStringLiteral("clearBtn"));
    // InitScreenName() is not called here, so the preset must already be there after construction.
    QCOMPARE(edit->text(), QStringLiteral("自定义布局"));
    // isHidden() rather than !isVisible(): before show() the latter holds for every child and
    // would prove nothing.
    QVERIFY(clear->isHidden());
    QVERIFY(errorLine->isHidden());
    dialog.show();
    // Focus changes reach the edit only in an active window, and the checks on focus below depend
    // on them.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    edit->setText(QString(60, QLatin1Char('x')));
    // The edit itself cuts the text: of 60 characters set, 50 remain.
    QCOMPARE(edit->text().size(), 50);
    // Confirming an empty name brings up the error that the return of focus must then remove.
    edit->clear();
    dialog.findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
    QVERIFY(errorLine->isVisible());
    // Back into the edit: the error goes, the clear button comes.
    dialog.findChild<QPushButton*>(QStringLiteral("OkBtn"))->setFocus();
    // The edit has to lose focus first; setFocus() on a widget that already has it sends no
    // focus-in event.
    QTRY_VERIFY(!edit->hasFocus());
    // Hidden by hand, so that its being visible afterwards can only come from the edit regaining
    // focus.
    clear->hide();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(errorLine->isHidden());
    QVERIFY(clear->isVisible());
    edit->setText(QStringLiteral("abc"));
    clear->click();
    QVERIFY(edit->text().isEmpty());
    // Cancel hides and emits nothing.
    QSignalSpy names(&dialog, &ScreenNameDialog::NotifyScreenName);
    dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
    QVERIFY(dialog.isHidden());
    QCOMPARE(names.size(), 0);
}

// Typing in the name: Enter (either key) confirms, Esc cancels.
void TestScreenWidgets::nameDialogKeys_data()
{
    // The key travels as a plain int and is cast back to Qt::Key when it is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("emitted"); // empty: nothing emitted
    QTest::newRow("Return") << int(Qt::Key_Return) << "收银台";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << "收银台";
    QTest::newRow("Esc") << int(Qt::Key_Escape) << "";
}

void TestScreenWidgets::nameDialogKeys()
{
    QFETCH(int, key);
    QFETCH(QString, emitted);
    ModifyScreenDialog dialog(&m_owner);
    dialog.SetScreenName(QStringLiteral("旧名字"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("NameEdit"));
    edit->setFocus();
    edit->setText(QStringLiteral("收银台"));
    QSignalSpy names(&dialog, &ScreenNameDialog::NotifyScreenName);
    // The key goes to the edit, not to the dialog, as it does when a user is typing the name.
    QTest::keyClick(edit, Qt::Key(key));
    QVERIFY(dialog.isHidden());
    // Exactly one signal: an Enter handled both by the edit and by a default button would emit the
    // name twice.
    QCOMPARE(names.size(), emitted.isEmpty() ? 0 : 1);
    if (!emitted.isEmpty())
        QCOMPARE(names.at(0).at(0).toString(), emitted);
}

void TestScreenWidgets::deleteAndLimitDialogsOnlyHide()
{
    DelScreenDialog confirm(&m_owner);
    QCOMPARE(confirm.size(), QSize(424, 184));
    QSignalSpy deletes(&confirm, &DelScreenDialog::NotifyDeleteScreen);
    confirm.show();
    confirm.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
    QVERIFY(confirm.isHidden());
    QCOMPARE(deletes.size(), 0);
    // The same object is shown again after Cancel, so closing must hide it and not delete it. As
    // Cancel left the count at 0, the single signal below comes from OK.
    confirm.show();
    confirm.findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
    QVERIFY(confirm.isHidden());
    QCOMPARE(deletes.size(), 1);

    ScreenTips tips(&m_owner);
    QCOMPARE(tips.size(), QSize(424, 176));
    // Both buttons must do the same, so the dialog is shown anew before each click.
    for (const char* button : {"knownBtn", "closeBtn"}) {
        tips.show();
        tips.findChild<QPushButton*>(QLatin1String(button))->click();
        QVERIFY(tips.isHidden());
    }
}

void TestScreenWidgets::barButtonsElideLongNames()
{
    // The limit is checked with the metrics of the buttons' own name font; another font would give
    // other widths.
    const QFontMetrics metrics(ScreenSelBtn::NameFont());
    ScreenSelBtn short_(&m_owner, QStringLiteral("默认布局"), 1, false);
    QCOMPARE(short_.size(), QSize(100, 32));
    QVERIFY(short_.isCheckable());
    QCOMPARE(short_.text(), QStringLiteral("默认布局"));
    // A tool tip is set only when the name is cut, since otherwise the button already shows all of
    // it.
    QVERIFY(short_.toolTip().isEmpty());

    const QString longName = QStringLiteral("一号车间东侧全部通道与出口");
    ScreenSelBtn long_(&m_owner, longName, 2, true);
    const QString shown = long_.text();
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // Without its last character, the ellipsis, the shown text must be the beginning of the name:
    // the cut is at the right end.
    QVERIFY(longName.startsWith(shown.chopped(1)));
    QVERIFY(metrics.horizontalAdvance(shown) <= ScreenSelBtn::kNameWidth);
    QCOMPARE(long_.toolTip(), longName);
    QCOMPARE(long_.fullName(), longName);

    // A right click opens the menu of an editable button only.
    QTest::mouseClick(&short_, Qt::RightButton);
    // The menu is looked for as a child of the button, and the button built with false must not
    // have one even after the click.
    QVERIFY(!short_.findChild<QMenu*>());
    QSignalSpy renames(&long_, &ScreenSelBtn::SigModifyScreenName);
    QSignalSpy deletes(&long_, &ScreenSelBtn::signalDelScreenSelBtn);
    QTest::mouseClick(&long_, Qt::RightButton);
    auto* menu = long_.findChild<QMenu*>();
    // mouseClick() delivers its events synchronously, so the menu must open without blocking; with
    // exec() the call would not return until the menu closed.
    QVERIFY(menu && menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    // The separator counts as an action, which puts the delete entry at index 2.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("修改名称"));
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(actions.at(2)->text(), QStringLiteral("删除布局"));
    actions.at(0)->trigger();
    actions.at(2)->trigger();
    // trigger() runs an action without closing the menu, so it is hidden by hand.
    menu->hide();
    QCOMPARE(renames.size(), 1);
    // The signal carries the full name and not the elided text on the button.
    QCOMPARE(renames.at(0).at(0).toString(), longName);
    QCOMPARE(deletes.size(), 1);
}

// Widgets need a QApplication, which QTEST_MAIN creates. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestScreenWidgets)
#include "tst_screenwidgets.moc"
