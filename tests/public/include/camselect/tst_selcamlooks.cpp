// The camera selection dialog laid over a whole module window (the alarm
// filter's device chooser): its card keeps its size and stands in the middle,
// not stretched across the window with its content in the left half.

#include "selcamfrmorgwnd.h"

#include <QApplication>
#include <QFrame>
#include <QTest>

class TestSelCamLooks : public QObject
{
    Q_OBJECT
private slots:
    void cardCentredOverTheWindow_data();
    void cardCentredOverTheWindow();
};

void TestSelCamLooks::cardCentredOverTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("its own size") << QSize(768, 574);
    QTest::newRow("a module at 1366x768") << QSize(1296 + 71, 690 + 2);
    QTest::newRow("a module at 1920x1080") << QSize(1850 + 71, 1002 + 2);
}

void TestSelCamLooks::cardCentredOverTheWindow()
{
    QFETCH(QSize, size);
    SelCamFrmOrgWnd dialog(nullptr);
    dialog.setSelMode(1);
    dialog.resize(size);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QFrame *card = dialog.findChild<QFrame *>(QStringLiteral("frame"));
    QVERIFY(card);
    QCOMPARE(card->size(), QSize(750, 556));
    QVERIFY2(qAbs(card->geometry().center().x() - dialog.rect().center().x()) <= 1,
             qPrintable(QString("card at x %1 in a window %2 wide").arg(card->x()).arg(dialog.width())));
    QVERIFY(qAbs(card->geometry().center().y() - dialog.rect().center().y()) <= 1);
}

QTEST_MAIN(TestSelCamLooks)
#include "tst_selcamlooks.moc"
