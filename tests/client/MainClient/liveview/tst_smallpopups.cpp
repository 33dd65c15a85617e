/*
 * Tests two small popups: a tip that shows an icon and a text over its parent and deletes itself
 * after two seconds, and a row's menu that reports clicks as numbers. The tip tests read its
 * labels and time its end; the menu tests check the numbers, the size with and without the delete
 * entry, and hiding on deactivation.
 */
#include "bigtipmsg.h"
#include "popmenu.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestSmallPopups : public QObject
{
    Q_OBJECT

private slots:
    void tipIconByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("0") << 0 << ":/skin/msgbox/icon_correct.png";
        QTest::newRow("1") << 1 << ":/playerpopups/skin/msgbox/icon_error.png";
        QTest::newRow("2") << 2 << ":/playerpopups/skin/msgbox/icon_hint.png";
        // An unknown type leaves the icon from the form in place.
        QTest::newRow("other keeps the form's") << 7 << ":/playerpopups/Skin/main/icon_correct.png";
    }

    void tipIconByType()
    {
        QFETCH(int, type);
        QFETCH(QString, icon);
        QWidget top;
        auto* tip = new BigTipMsg(&top, type, "text");
        QVERIFY(tip->findChild<QLabel*>("label")->styleSheet().contains(icon));
        // The style sheet would accept a wrong path silently, so the resource itself is checked
        // too; resource paths are case-sensitive.
        QVERIFY(QFile::exists(icon));
        QCOMPARE(tip->findChild<QLabel*>("msg")->text(), QString("text"));
        QVERIFY(!tip->isWindow());
    }

    void tipsCloseTwoSecondsAfterTheirOwnCreation()
    {
        QWidget top;
        top.show();
        QElapsedTimer clock;
        clock.start();
        // QPointer turns null when the tip is deleted, so the waits below see deletion and not
        // mere hiding.
        QPointer<BigTipMsg> first = new BigTipMsg(&top, 1, "a");
        first->show();
        QTest::qWait(700);
        QPointer<BigTipMsg> second = new BigTipMsg(&top, 1, "b");
        second->show();
        QTRY_VERIFY_WITH_TIMEOUT(!first, 3000);
        const qint64 firstGone = clock.elapsed();
        QVERIFY(second);
        // 1900 and not 2000, because a coarse Qt timer may fire 5% early. The second tip starts at
        // 700 ms, so it may go from 700 + 1900 = 2600 ms on.
        QVERIFY2(firstGone >= 1900, qPrintable(QString::number(firstGone)));
        QTRY_VERIFY_WITH_TIMEOUT(!second, 3000);
        QVERIFY(clock.elapsed() >= 2600);
    }

    void menuEntriesReport()
    {
        QWidget row;
        PopMenu menu(&row);
        QSignalSpy spy(&menu, &PopMenu::sigClkPshBut);
        menu.show();
        QTest::mouseClick(menu.findChild<QPushButton*>("setPshBut"), Qt::LeftButton);
        QTest::mouseClick(menu.findChild<QPushButton*>("deltPshBut"), Qt::LeftButton);
        // Each click reports once: 1 for the settings button, 2 for the delete button.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QCOMPARE(spy.at(1).at(0).toInt(), 2);
        QVERIFY(menu.isVisible()); // a click does not hide it
    }

    void menuShowType()
    {
        QWidget row;
        PopMenu menu(&row);
        menu.show();
        auto* del = menu.findChild<QPushButton*>("deltPshBut");
        // The delete entry is hidden for (0, true) and (2, false) and shown for (1, true) and (0,
        // false). Without it the menu is 24 pixels lower in height, 88 instead of 112.
        menu.setShowType(0, true);
        QVERIFY(!del->isVisible());
        QCOMPARE(menu.size(), QSize(98, 88));
        menu.setShowType(2, false);
        QVERIFY(!del->isVisible());
        QCOMPARE(menu.size(), QSize(98, 88));
        menu.setShowType(1, true);
        QVERIFY(del->isVisible());
        QCOMPARE(menu.size(), QSize(98, 112));
        // Hides the entry first, so that the next call has to bring it back and enlarge the menu
        // again.
        menu.setShowType(0, true);
        menu.setShowType(0, false);
        QVERIFY(del->isVisible());
        QCOMPARE(menu.size(), QSize(98, 112));
    }

    void deactivationHidesWithoutSignal()
    {
        QWidget row;
        PopMenu menu(&row);
        QSignalSpy spy(&menu, &PopMenu::sigClkPshBut);
        menu.show();
        // Sent straight to the menu, so the test does not depend on the window system moving the
        // activation.
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&menu, &deactivate);
        QVERIFY(!menu.isVisible());
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_MAIN(TestSmallPopups)
#include "tst_smallpopups.moc"
