// The loading row and the back-to-top badge of the paged lists.

#include "loadwnd.h"
#include "scrolltotopwnd.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestLoadWnd : public QObject
{
    Q_OBJECT

private slots:
    void loadingAndAllLoaded();
    void badgeHoverAndClick();
    void badgeGlowsAroundItsFrame();
    void badgePaintLeavesTheWindowAlone();
};

namespace {

// Counts the resize events a widget is sent.
class ResizeCounter : public QObject
{
public:
    int resizes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            ++resizes;
        return false;
    }
};

// A badge on a shown 300 x 200 window; null when the window never showed.
CScrollToTopWnd *showBadge(QWidget *window)
{
    window->resize(300, 200);
    auto *badge = new CScrollToTopWnd(window);
    window->show();
    return QTest::qWaitForWindowExposed(window) ? badge : nullptr;
}

} // namespace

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

// The glow lies in the margin around the frame: a bluish tint of the list
// under it, gone at the badge's corners, and stronger while the frame is
// opaque (under the mouse).
void TestLoadWnd::badgeGlowsAroundItsFrame()
{
    QWidget list;
    auto *badge = showBadge(&list);
    QVERIFY(badge);
    auto *frame = badge->findChild<QFrame *>("frame");
    QVERIFY(frame);
    const QRect f = frame->geometry();
    QVERIFY(f.top() >= 4 && f.left() >= 4);
    // How much bluer than red a pixel of the badge is (the list is grey).
    const auto tintAt = [&](QPoint at) {
        const QImage shot = badge->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor c = shot.pixelColor(at * shot.devicePixelRatio());
        return c.blue() - c.red();
    };
    // Beside the frame's long top edge, one pixel out.
    const QPoint edge(f.center().x(), f.top() - 1);
    const int rest = tintAt(edge);
    QVERIFY2(rest >= 3, qPrintable(QString::number(rest)));
    QCOMPARE(tintAt(QPoint(0, 0)), 0);

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(badge, &enter);
    const int hover = tintAt(edge);
    QVERIFY2(hover > rest, qPrintable(QString("%1 vs %2").arg(hover).arg(rest)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(badge, &leave);
    QCOMPARE(tintAt(edge), rest);
}

// Painting the badge must not ready the rest of its window: a hidden widget
// elsewhere in it keeps its pending resize until it is shown.
void TestLoadWnd::badgePaintLeavesTheWindowAlone()
{
    QWidget window;
    auto *badge = showBadge(&window);
    QVERIFY(badge);
    auto *spare = new QWidget(&window);
    spare->hide();
    spare->resize(120, 40);
    QVERIFY(spare->testAttribute(Qt::WA_PendingResizeEvent));
    ResizeCounter counter;
    spare->installEventFilter(&counter);

    badge->setPageText(QStringLiteral("2/7"));
    badge->repaint();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(badge, &enter);
    badge->repaint();
    QCOMPARE(counter.resizes, 0);
    QVERIFY(spare->testAttribute(Qt::WA_PendingResizeEvent));
}

QTEST_MAIN(TestLoadWnd)
#include "tst_loadwnd.moc"
