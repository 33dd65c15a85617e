// The loading row and the back-to-top badge of the paged lists.

#include "loadwnd.h"
#include "scrolltotopwnd.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestLoadWnd : public QObject
{
    Q_OBJECT

private slots:
    void loadingAndAllLoaded();
    void badgeHoverAndClick();
};

void TestLoadWnd::loadingAndAllLoaded()
{
    CLoadWnd row;
    QCOMPARE(row.objectName(), QString("LoadWnd"));
    auto *anim = row.findChild<QLabel *>("loadLabel");
    auto *text = row.findChild<QLabel *>("textLabel");
    QVERIFY(anim && text && anim->movie());
    row.show();

    row.setLoadState(0);
    row.setLoadState(0);
    QCOMPARE(anim->movie()->state(), QMovie::Running);
    QCOMPARE(row.findChildren<QMovie *>().size(), 1);
    QVERIFY(anim->isVisible());
    QVERIFY(!text->isVisible());

    row.setLoadState(3);
    QCOMPARE(anim->movie()->state(), QMovie::NotRunning);
    QVERIFY(!anim->isVisible());
    QVERIFY(text->isVisible());
    QCOMPARE(text->text(), QString("已加载完成"));

    row.setLoadState(7); // unused states change nothing
    QVERIFY(text->isVisible());
}

void TestLoadWnd::badgeHoverAndClick()
{
    QWidget list;
    list.resize(300, 300);
    auto *badge = new CScrollToTopWnd(&list);
    list.show();
    QCOMPARE(badge->size(), QSize(72, 42));
    QCOMPARE(badge->pageText(), QString("1/1"));
    auto *arrow = badge->findChild<QPushButton *>("topBtn");
    auto *page = badge->findChild<QLabel *>("pageLbel");
    QVERIFY(!arrow->isVisible());
    QVERIFY(page->isVisible());

    badge->setPageText("3/7");
    QCOMPARE(page->text(), QString("3/7"));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(badge, &enter);
    QVERIFY(arrow->isVisible());
    QVERIFY(!page->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(badge, &leave);
    QVERIFY(!arrow->isVisible());
    QVERIFY(page->isVisible());

    QApplication::sendEvent(badge, &enter);
    QSignalSpy toTop(badge, &CScrollToTopWnd::ScrollToTopSignal);
    QTest::mouseClick(arrow, Qt::LeftButton);
    QCOMPARE(toTop.count(), 1);
    QVERIFY(!badge->isVisible());
}

QTEST_MAIN(TestLoadWnd)
#include "tst_loadwnd.moc"
