// The three camera views and the department search list: paging with the
// loading and all-loaded rows, row widgets near the screen, the back-to-top
// badge, row selection, the double-click block, the table's last row and the
// drag payload.

#include "cammimedata.h"
#include "cuslistctrl.h"
#include "custablelistctrl.h"
#include "devitemwnd.h"
#include "devlistctrl.h"
#include "httpclient.h"
#include "listitemwnd.h"
#include "moduleglobals.h"
#include "orgitemwnd.h"
#include "orglistctrl.h"
#include "scrolltotopwnd.h"
#include "uifont.h"
#include "viewfixture.h"

#include <QDrag>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <functional>
#include <memory>

namespace {

enum ViewKind { ListView = 2, TableView = 1, CardView = 0 };

// One of the three views behind a common face.
struct AnyView
{
    std::unique_ptr<QAbstractItemView> widget;
    std::function<void(std::vector<CAMERA_INFORMATION>, int, int)> addPage;
    std::function<void()> clear;
    std::function<int()> currentPage;
    std::function<bool()> hasLoadingRow;
    std::function<CScrollToTopWnd *()> badge;
    QAbstractItemView *operator->() const { return widget.get(); }
};

AnyView makeView(int kind, bool search = false, bool shown = true)
{
    AnyView v;
    if (kind == ListView) {
        auto *w = new CCusListCtrl(nullptr, search);
        v.widget.reset(w);
        v.addPage = [w](std::vector<CAMERA_INFORMATION> c, int pages, int total) { w->AddCamPage(c, pages, total); };
        v.clear = [w] { w->ClearAllCam(); };
        v.currentPage = [w] { return w->currentPage(); };
        v.hasLoadingRow = [w] { return w->hasLoadingRow(); };
        v.badge = [w] { return w->scrollTopWnd(); };
    } else if (kind == TableView) {
        auto *w = new CCusTableListCtrl(nullptr, search);
        v.widget.reset(w);
        v.addPage = [w](std::vector<CAMERA_INFORMATION> c, int pages, int) { w->AddCamPage(c, pages); };
        v.clear = [w] { w->ClearAllCam(); };
        v.currentPage = [w] { return w->currentPage(); };
        v.hasLoadingRow = [w] { return w->hasLoadingRow(); };
        v.badge = [w] { return w->scrollTopWnd(); };
    } else {
        auto *w = new CDevListCtrl(nullptr, search);
        v.widget.reset(w);
        v.addPage = [w](std::vector<CAMERA_INFORMATION> c, int pages, int) { w->AddCamPage(c, pages, QString(), false); };
        v.clear = [w] { w->ClearAllCam(); };
        v.currentPage = [w] { return w->currentPage(); };
        v.hasLoadingRow = [w] { return w->hasLoadingRow(); };
        v.badge = [w] { return w->scrollTopWnd(); };
    }
    v->resize(230, 400);
    if (shown)
        v->show();
    return v;
}

int loadRows(QAbstractItemView *view)
{
    int n = 0;
    for (QWidget *w : view->findChildren<QWidget *>("LoadWnd"))
        n += w->isVisibleTo(view) ? 1 : 0;
    return n;
}

bool hasAllLoadedText(QAbstractItemView *view)
{
    if (auto *list = qobject_cast<QListWidget *>(view))
        return list->count() > 0 && list->item(list->count() - 1)->text() == QString("已加载完成");
    for (QLabel *l : view->findChildren<QLabel *>("textLabel"))
        if (l->text() == QString("已加载完成") && l->isVisibleTo(view))
            return true;
    return false;
}

QRect itemRect(QAbstractItemView *view, int row, int column = 0)
{
    return view->visualRect(view->model()->index(row, column));
}

// Press, release, double click, release, as a user's double click reaches the view.
void doubleClick(QWidget *viewport, const QPoint &pos)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
}

} // namespace

class TestCamViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagingAndLoadingRow_data();
    void pagingAndLoadingRow();
    void busyClientAsksNothing_data();
    void busyClientAsksNothing();
    void singlePageSource_data();
    void singlePageSource();
    void noPagesNoRows();
    void rowWidgetsNearScreen_data();
    void rowWidgetsNearScreen();
    void listAsksSecondPageWhenNotFilled();
    void hiddenViewAsksOnceShown_data();
    void hiddenViewAsksOnceShown();
    void doubleClickBlock_data();
    void doubleClickBlock();
    void cardListIgnoresItsFirstSecond();
    void listRowSelection();
    void tableOddCountAndLastRow();
    void pageLabelFollowsScroll();
    void dragPayload_data();
    void dragPayload();
    void departmentList();
};

void TestCamViews::initTestCase()
{
    UiFont_Install();
    g_pServerUrl = std::string("http://127.0.0.1:1");
}

void TestCamViews::pagingAndLoadingRow_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("search");
    QTest::newRow("list") << int(ListView) << false;
    QTest::newRow("table") << int(TableView) << false;
    QTest::newRow("cards") << int(CardView) << false;
    QTest::newRow("search cards") << int(CardView) << true;
}

void TestCamViews::pagingAndLoadingRow()
{
    QFETCH(int, kind);
    QFETCH(bool, search);
    AnyView v = makeView(kind, search);
    QSignalSpy ask(v.widget.get(), SIGNAL(LoadPageCamSig(int, int, bool)));

    v.addPage(testPage(1, 20), 3, 45);
    QCOMPARE(v.currentPage(), 1);
    QVERIFY(!hasAllLoadedText(v.widget.get()));
    reachBottom(v.widget.get());
    QCOMPARE(ask.count(), 1);
    QCOMPARE(ask.at(0).at(0).toInt(), 2);
    QCOMPARE(ask.at(0).at(1).toInt(), kind);
    QCOMPARE(ask.at(0).at(2).toBool(), search);
    QVERIFY(v.hasLoadingRow());
    QCOMPARE(loadRows(v.widget.get()), 1);

    // Reaching the bottom again asks again, but adds no second loading row.
    reachBottom(v.widget.get());
    QCOMPARE(ask.count(), 2);
    QCOMPARE(loadRows(v.widget.get()), 1);

    v.addPage(testPage(21, 20), 3, 45);
    QVERIFY(!v.hasLoadingRow());
    QTRY_COMPARE(loadRows(v.widget.get()), 0);
    QCOMPARE(v.currentPage(), 2);
    v.addPage(testPage(41, 5), 3, 45);
    QVERIFY(hasAllLoadedText(v.widget.get()));

    // All pages in: the bottom only sets the page label.
    ask.clear();
    reachBottom(v.widget.get());
    QCOMPARE(ask.count(), 0);
    QCOMPARE(v.badge()->pageText(), QString("3/3"));

    v.clear();
    QCOMPARE(v.currentPage(), 0);
    QVERIFY(!v.badge()->isVisible());
    settleView(v.widget.get());
    QCOMPARE(v->model()->rowCount(), 0);
}

void TestCamViews::busyClientAsksNothing_data()
{
    pagingAndLoadingRow_data();
}

void TestCamViews::busyClientAsksNothing()
{
    QFETCH(int, kind);
    QFETCH(bool, search);
    // A server that takes the request and never answers keeps the client busy.
    auto silent = std::make_unique<QTcpServer>();
    QVERIFY(silent->listen(QHostAddress::LocalHost));
    g_pServerUrl = "http://127.0.0.1:" + std::to_string(silent->serverPort());
    CHttpClient *client = CHttpClient::getInstance();
    client->HttpGetOrgCam(1, 1, 20, -1, -1, 0);
    QVERIFY(client->IsGetOrgCamBusy());

    AnyView v = makeView(kind, search);
    QSignalSpy ask(v.widget.get(), SIGNAL(LoadPageCamSig(int, int, bool)));
    v.addPage(testPage(1, 20), 2, 30);
    reachBottom(v.widget.get());
    reachBottom(v.widget.get());
    QCOMPARE(ask.count(), 0);
    QCOMPARE(loadRows(v.widget.get()), 0);
    // Closing the connection fails the request, which ends the wait.
    silent.reset();
    g_pServerUrl = std::string("http://127.0.0.1:1");
    QTRY_VERIFY(!client->IsGetOrgCamBusy());
}

void TestCamViews::singlePageSource_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("badgeAtBottom");
    QTest::newRow("list") << int(ListView) << false;
    QTest::newRow("table") << int(TableView) << true;
    QTest::newRow("cards") << int(CardView) << true;
}

void TestCamViews::singlePageSource()
{
    QFETCH(int, kind);
    QFETCH(bool, badgeAtBottom);
    AnyView v = makeView(kind);
    QSignalSpy ask(v.widget.get(), SIGNAL(LoadPageCamSig(int, int, bool)));
    v.addPage(testPage(1, 20), 1, 20);
    QVERIFY(hasAllLoadedText(v.widget.get()));
    reachBottom(v.widget.get());
    QCOMPARE(ask.count(), 0);
    QCOMPARE(v.badge()->pageText(), QString("1/1"));
    // What the bottom itself does to the badge.
    v.badge()->hide();
    QScrollBar *bar = v->verticalScrollBar();
    emit bar->valueChanged(bar->maximum());
    QCOMPARE(v.badge()->isVisible(), badgeAtBottom);
}

void TestCamViews::noPagesNoRows()
{
    for (int kind : {int(ListView), int(TableView), int(CardView)}) {
        AnyView v = makeView(kind);
        v.addPage({}, 0, 0);
        settleView(v.widget.get());
        QCOMPARE(v->model()->rowCount(), 0);
    }
}

void TestCamViews::rowWidgetsNearScreen_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reachRows"); // rows within reach of a 400-px screen at the top
    QTest::newRow("list") << int(ListView) << 21;
    QTest::newRow("table") << int(TableView) << 7;
    QTest::newRow("cards") << int(CardView) << 5;
}

void TestCamViews::rowWidgetsNearScreen()
{
    QFETCH(int, kind);
    QFETCH(int, reachRows);
    AnyView v = makeView(kind);
    auto *list = qobject_cast<QListWidget *>(v.widget.get());
    auto *table = qobject_cast<QTableWidget *>(v.widget.get());
    const int rows = list ? 40 : 20; // camera rows of two pages
    auto hasWidget = [&](int row) {
        return list ? list->itemWidget(list->item(row)) != nullptr : table->cellWidget(row, 0) != nullptr;
    };
    auto shown = [&](int row) { return itemRect(v.widget.get(), row).intersects(v->viewport()->rect()); };

    // The rows on screen get theirs with the page, the others in reach later.
    v.addPage(testPage(1, 20), 2, 40);
    v.addPage(testPage(21, 20), 2, 40);
    int shownRows = 0;
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(hasWidget(row), shown(row));
        shownRows += shown(row) ? 1 : 0;
    }
    QVERIFY(shownRows > 1 && shownRows < reachRows);
    QTRY_VERIFY(hasWidget(reachRows - 1));
    settleView(v.widget.get());
    for (int row = 0; row < rows; ++row)
        QVERIFY2(hasWidget(row) == (row < reachRows), qPrintable(QString::number(row)));
    if (table)
        QVERIFY(table->cellWidget(reachRows - 1, 1));

    // Two moves in one turn (a jump, then the bottom) share the time for
    // rows; what the last one shows is complete a few turns later.
    QScrollBar *bar = v->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    bar->setValue(bar->maximum());
    QTRY_VERIFY([&] {
        for (int row = 0; row < rows; ++row) {
            if (shown(row) && !hasWidget(row))
                return false;
        }
        return true;
    }());

    // The layout follows each item's size: the cameras' and the all-loaded row's.
    if (list) {
        QVERIFY(hasAllLoadedText(list));
        for (int row = 0; row < list->count(); ++row)
            QCOMPARE(itemRect(list, row).height(), list->item(row)->sizeHint().height());
    }
}

void TestCamViews::listAsksSecondPageWhenNotFilled()
{
    auto *list = new CCusListCtrl(nullptr, false);
    std::unique_ptr<CCusListCtrl> owner(list);
    list->resize(230, 900);
    list->show();
    QSignalSpy ask(list, &CCusListCtrl::LoadPageCamSig);
    list->AddCamPage(testPage(1, 5), 3, 45);
    QCOMPARE(ask.count(), 1);
    QCOMPARE(ask.at(0).at(0).toInt(), 2);
    QVERIFY(list->hasLoadingRow());
    // Again on a resize while the first page still leaves the bar hidden.
    list->resize(230, 950);
    QCoreApplication::processEvents();
    QCOMPARE(ask.count(), 2);
}

void TestCamViews::hiddenViewAsksOnceShown_data()
{
    doubleClickBlock_data();
}

void TestCamViews::hiddenViewAsksOnceShown()
{
    // The panel fills all its views; those on hidden pages were never laid
    // out, and their scroll bars read as at the bottom. They must not ask for
    // the next page (nobody answers a view that is not the one shown) nor
    // start a loading row that would turn until the user scrolls there.
    QFETCH(int, kind);
    AnyView v = makeView(kind, false, false);
    QSignalSpy ask(v.widget.get(), SIGNAL(LoadPageCamSig(int, int, bool)));
    v.addPage(testPage(1, 3), 3, 45);
    QScrollBar *bar = v->verticalScrollBar();
    emit bar->valueChanged(bar->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(ask.count(), 0);
    QVERIFY(!v.hasLoadingRow());
    QCOMPARE(loadRows(v.widget.get()), 0);

    // Shown, the page fills a third of it: it asks for the next at once.
    v->resize(230, 900);
    v->show();
    QTRY_COMPARE(ask.count(), 1);
    QCOMPARE(ask.at(0).at(0).toInt(), 2);
    QVERIFY(v.hasLoadingRow());
}

void TestCamViews::doubleClickBlock_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("list") << int(ListView);
    QTest::newRow("table") << int(TableView);
    QTest::newRow("cards") << int(CardView);
}

void TestCamViews::doubleClickBlock()
{
    QFETCH(int, kind);
    AnyView v = makeView(kind);
    v.addPage(testPage(1, 4), 1, 4);
    settleView(v.widget.get());
    QSignalSpy open(v.widget.get(), SIGNAL(sig_DevItemDkClicked(QVariant, int)));
    if (kind == CardView)
        QTest::qWait(1100); // the card list counts its first second as well

    const int second = kind == TableView ? 1 : 1; // another camera: list row 1, table cell (0,1), card 1
    const QRect other = kind == TableView ? itemRect(v.widget.get(), 0, 1) : itemRect(v.widget.get(), second);
    // The second click must land inside the blocked second; a busy machine
    // may stall past it, and then the pair is tried again once the block ended.
    QElapsedTimer sinceFirst;
    for (int attempt = 0;; ++attempt) {
        open.clear();
        doubleClick(v->viewport(), itemRect(v.widget.get(), 0).center());
        sinceFirst.start();
        QTest::qWait(300);
        doubleClick(v->viewport(), other.center());
        if (sinceFirst.elapsed() < 1000 || attempt == 4)
            break;
        QTest::qWait(1100);
        QCoreApplication::processEvents();
    }
    QVERIFY2(sinceFirst.elapsed() < 1000, "the machine was too busy to click twice within one second, five times");
    QCOMPARE(open.count(), 1);
    const CAMERA_INFORMATION first = open.at(0).at(0).value<camera_information>();
    QCOMPARE(first.id, 1);
    QCOMPARE(open.at(0).at(1).toInt(), -1);

    QTest::qWait(800);
    // qWait may end in a sleep that overran the block's end without running
    // its timer (a busy machine): run what is due.
    QCoreApplication::processEvents();
    doubleClick(v->viewport(), other.center());
    QCOMPARE(open.count(), 2);
    QCOMPARE(open.at(1).at(0).value<camera_information>().id, 2);
}

void TestCamViews::cardListIgnoresItsFirstSecond()
{
    AnyView v = makeView(CardView);
    v.addPage(testPage(1, 2), 1, 2);
    settleView(v.widget.get());
    QSignalSpy open(v.widget.get(), SIGNAL(sig_DevItemDkClicked(QVariant, int)));
    doubleClick(v->viewport(), itemRect(v.widget.get(), 0).center());
    QCOMPARE(open.count(), 0);
}

void TestCamViews::listRowSelection()
{
    AnyView v = makeView(ListView);
    auto *list = static_cast<CCusListCtrl *>(v.widget.get());
    list->AddCamPage(testPage(1, 3), 1, 3);
    settleView(list);
    auto line = [list](int row) { return list->rowAt(row)->findChild<QFrame *>("frame_2")->isVisibleTo(list); };

    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, itemRect(list, 0).center());
    QCOMPARE(list->item(0)->sizeHint().height(), 50);
    QVERIFY(line(0));
    settleView(list);
    QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, itemRect(list, 1).center());
    QCOMPARE(list->item(0)->sizeHint().height(), 40);
    QCOMPARE(list->item(1)->sizeHint().height(), 50);
    QVERIFY(!line(0));
    QVERIFY(line(1));
    settleView(list);
    QCOMPARE(itemRect(list, 0).height(), 40);
    QCOMPARE(itemRect(list, 1).height(), 50);
    settleView(list);
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, itemRect(list, 1).center());
    QCOMPARE(list->item(1)->sizeHint().height(), 50);
    QVERIFY(line(1));
}

void TestCamViews::tableOddCountAndLastRow()
{
    AnyView v = makeView(TableView);
    auto *table = static_cast<CCusTableListCtrl *>(v.widget.get());
    table->AddCamPage(testPage(1, 3), 2);
    QCOMPARE(table->rowCount(), 2);
    QVERIFY(table->cellWidget(1, 0));
    QVERIFY(!table->cellWidget(1, 1));
    settleView(table);
    QTest::qWait(1100);

    // The last row is ignored, even while it still holds a card.
    QSignalSpy open(table, &CCusTableListCtrl::sig_DevItemDkClicked);
    doubleClick(table->viewport(), itemRect(table, 1, 0).center());
    QCOMPARE(open.count(), 0);

    table->AddCamPage(testPage(4, 1), 2);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnSpan(2, 0), 2);
    QVERIFY(hasAllLoadedText(table));
    settleView(table);
    QTest::qWait(1100);
    doubleClick(table->viewport(), itemRect(table, 1, 1).center());
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.at(0).at(0).value<camera_information>().id, 4);
}

void TestCamViews::pageLabelFollowsScroll()
{
    AnyView v = makeView(ListView);
    auto *list = static_cast<CCusListCtrl *>(v.widget.get());
    list->AddCamPage(testPage(1, 20), 3, 60);
    list->AddCamPage(testPage(21, 20), 3, 60);
    list->AddCamPage(testPage(41, 20), 3, 60);
    settleView(list);
    QScrollBar *bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum() / 2);
    QCOMPARE(list->scrollTopWnd()->pageText(), QString("2/3"));
    QVERIFY(list->scrollTopWnd()->isVisible());
    bar->setValue(bar->minimum());
    QVERIFY(!list->scrollTopWnd()->isVisible());
    QCOMPARE(list->cameraAt(25).strPageTag, QString("2/3"));
}

void TestCamViews::dragPayload_data()
{
    doubleClickBlock_data();
}

void TestCamViews::dragPayload()
{
    QFETCH(int, kind);
    AnyView v = makeView(kind);
    v.addPage(testPage(7, 2), 1, 2);
    settleView(v.widget.get());
    const QPoint from = itemRect(v.widget.get(), 0).center();
    QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(QApplication::startDragDistance() + 2, 0), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &move);

    // The drag has returned (no platform drag here) and is released later.
    const QList<QDrag *> drags = v->findChildren<QDrag *>();
    QCOMPARE(drags.size(), 1);
    const QMimeData *mime = drags.first()->mimeData();
    QCOMPARE(mime->formats(), QStringList{"camInfo"});
    CAMERA_INFORMATION cam;
    QVERIFY(CCamMimeData::cameraFrom(mime, v.widget.get(), &cam));
    QCOMPARE(cam.id, 7);
    QCOMPARE(cam.deviceSerial, std::string("TV100007"));

    // Without a source in this process (a drop from elsewhere) nothing is read.
    QVERIFY(!CCamMimeData::cameraFrom(mime, nullptr, &cam));
    QDropEvent lateDrop(QPointF(1, 1), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(!CCamMimeData::cameraFromDrop(&lateDrop, &cam));
    // The same format from another process arrives as plain MIME data.
    QMimeData foreign;
    foreign.setData("camInfo", mime->data("camInfo"));
    QVERIFY(!CCamMimeData::cameraFrom(&foreign, v.widget.get(), &cam));

    QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTRY_VERIFY(v->findChildren<QDrag *>().isEmpty());
}

void TestCamViews::departmentList()
{
    COrgListCtrl list;
    list.resize(200, 300);
    list.show();
    QSignalSpy next(&list, &COrgListCtrl::LoadNextPageorgSig);
    QSignalSpy open(&list, &COrgListCtrl::sig_orgItemDkClicked);
    QVector<ORGA_INFO> page;
    for (int i = 0; i < 20; ++i) {
        ORGA_INFO org;
        org.id = 100 + i;
        org.name = i == 0 ? QString("一个很长很长很长很长很长很长很长很长的部门名称") : QString("部门%1").arg(i);
        page.append(org);
    }
    list.AddOnePageOrg(page, 2, "部门", 1);
    auto *first = qobject_cast<COrgItemWnd *>(list.itemWidget(list.item(0)));
    QCOMPARE(first->getOrgInfo().strReserve, QString("1/2"));
    auto *name = first->findChild<QLabel *>("orgnameLab");
    QVERIFY(name->text().endsWith(QChar(0x2026)));
    QVERIFY(!name->toolTip().isEmpty());
    QVERIFY(qobject_cast<COrgItemWnd *>(list.itemWidget(list.item(1)))->findChild<QLabel *>("orgnameLab")->toolTip().isEmpty());

    reachBottom(&list);
    reachBottom(&list);
    QCOMPARE(next.count(), 2);
    QCOMPARE(next.at(0).at(0).toInt(), 2);
    QCOMPARE(loadRows(&list), 1);
    QCOMPARE(list.item(list.count() - 1)->sizeHint(), QSize(220, 40));

    list.AddOnePageOrg(page.mid(0, 3), 2, QString(), 1);
    QCOMPARE(list.count(), 24);
    QCOMPARE(list.item(23)->text(), QString("已加载完成"));
    QTRY_COMPARE(loadRows(&list), 0);

    // The double click is blocked in the list's first second, and on the closing row.
    settleView(&list);
    doubleClick(list.viewport(), list.visualItemRect(list.item(0)).center());
    QCOMPARE(open.count(), 0);
    QTest::qWait(1100);
    list.scrollToTop();
    settleView(&list);
    doubleClick(list.viewport(), list.visualItemRect(list.item(1)).center());
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.at(0).at(0).value<org_info>().id, 101);

    list.ClearAllOrg();
    QCOMPARE(list.count(), 0);
    QVERIFY(!list.scrollTopWnd()->isVisible());
    QCOMPARE(list.currentPage(), 0);
}

QTEST_MAIN(TestCamViews)
#include "tst_camviews.moc"
