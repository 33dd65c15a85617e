/*
 * Lets long camera lists keep widgets only for rows near the visible part. listReach finds the row
 * ranges; syncRows releases distant rows and makes near ones within a time budget, returning true
 * while work is left for another call. Released widgets go hidden into a graveyard, which
 * deleteSome empties in portions so that the GUI thread is not held up for long. The remaining
 * functions serve paging (loading row, scroll position, scroll-to-top button) and dragging a
 * camera.
 */
#include "camlistvirtualizer.h"

#include "cammimedata.h"
#include "httpclient.h"
#include "loadwnd.h"
#include "scrolltotopwnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

QString CCamListVirtualizer::pageLabel(int page, int total)
{
    return QString::number(page) + QLatin1Char('/') + QString::number(total);
}

void CCamListVirtualizer::listReach(QListWidget *view, int *first, int *last, int *shownFirst, int *shownLast)
{
    const int h = view->viewport()->height();
    // The reach extends one viewport height beyond each edge: at height 400 the probes are at -400
    // and 800. A probe that hits no row falls back to the first or last row. An empty view gives
    // first 0 and last -1, for which syncRows makes nothing.
    const QModelIndex top = view->indexAt(QPoint(1, -h));
    const QModelIndex bottom = view->indexAt(QPoint(1, 2 * h));
    *first = top.isValid() ? top.row() : 0;
    *last = bottom.isValid() ? bottom.row() : view->count() - 1;
    const QModelIndex shownTop = view->indexAt(QPoint(1, 0));
    const QModelIndex shownBottom = view->indexAt(QPoint(1, h - 1));
    *shownFirst = shownTop.isValid() ? shownTop.row() : *first;
    *shownLast = shownBottom.isValid() ? shownBottom.row() : *last;
}

bool CCamListVirtualizer::syncRows(QSet<int> &rowsWithWidget, int first, int last, int shownFirst, int shownLast,
                                   int margin, int budgetMs, const std::function<void(int)> &release,
                                   const std::function<bool(int)> &make, int shownBudgetMs)
{
    QElapsedTimer clock;
    clock.start();
    // Loops over a copy because rows are removed from the set. The margin keeps small scroll
    // movements from releasing and remaking the same rows: with first 10, last 30 and margin 5,
    // rows 5 to 35 keep their widgets.
    for (int row : QSet<int>(rowsWithWidget)) {
        if (row < first - margin || row > last + margin) {
            release(row);
            rowsWithWidget.remove(row);
        }
    }
    shownFirst = qMax(shownFirst, first);
    shownLast = qMin(shownLast, last);
    bool madeOne = false;
    for (int row = shownFirst; row <= shownLast; ++row) {
        if (rowsWithWidget.contains(row))
            continue;
        // A negative shownBudgetMs sets no limit for visible rows. The limit applies only after
        // one row was made, so even a budget of 0 makes progress with each call.
        if (shownBudgetMs >= 0 && madeOne && clock.elapsed() >= shownBudgetMs)
            return true;
        // If make returns false, the row is not recorded and the next call tries it again.
        if (make(row)) {
            rowsWithWidget.insert(row);
            madeOne = true;
        }
    }
    // Works outwards from the visible rows, so the nearest come first. With reach 10 to 30 and
    // rows 18 to 22 shown, span is 8 and the order is 23, 17, 24, 16 and so on.
    const int span = qMax(shownFirst - first, last - shownLast);
    for (int distance = 1; distance <= span; ++distance) {
        for (const int row : {shownLast + distance, shownFirst - distance}) {
            if (row < first || row > last || rowsWithWidget.contains(row))
                continue;
            // With a budget of 0 or less no hidden row is made, but true still reports that one is
            // missing. The clock has run since the start, so the time for releasing and for
            // visible rows counts too.
            if (budgetMs <= 0 || (madeOne && clock.elapsed() >= budgetMs))
                return true;
            if (make(row)) {
                rowsWithWidget.insert(row);
                madeOne = true;
            }
        }
    }
    return false;
}

void CCamListVirtualizer::bury(QWidget *widget, Graveyard &graveyard)
{
    if (!widget)
        return;
    // The view deletes a widget it lets go of later, all in one batch of events.
    QCoreApplication::removePostedEvents(widget, QEvent::DeferredDelete);
    // Until it is deleted the widget remains a child of the view and would otherwise stay on
    // screen.
    widget->hide();
    graveyard.append(QPointer<QWidget>(widget));
}

bool CCamListVirtualizer::deleteSome(Graveyard &graveyard, int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    bool deletedOne = false;
    while (!graveyard.isEmpty()) {
        if (deletedOne && clock.elapsed() >= budgetMs)
            return true;
        QPointer<QWidget> widget = graveyard.takeLast();
        if (widget) {
            // Deletes at once, so this must not run inside an event handler of a buried widget.
            // Entries already destroyed elsewhere read as null and are skipped.
            delete widget.data();
            deletedOne = true;
        }
    }
    return false;
}

void CCamListVirtualizer::dropWidget(QObject *view, QWidget *widget, Graveyard &graveyard)
{
    // Cut in both directions, because the widget may wait in the graveyard for some time and must
    // not exchange signals with the view meanwhile.
    QObject::disconnect(view, nullptr, widget, nullptr);
    QObject::disconnect(widget, nullptr, view, nullptr);
    bury(widget, graveyard);
}

// The row set is only read here; the caller has to clear it afterwards. Rows that no longer exist
// are skipped.
void CCamListVirtualizer::dropRowWidgets(QListWidget *view, const QSet<int> &rowsWithWidget, Graveyard &graveyard)
{
    for (int row : rowsWithWidget) {
        QListWidgetItem *item = view->item(row);
        QPointer<QWidget> widget = item ? view->itemWidget(item) : nullptr;
        if (!widget)
            continue;
        view->removeItemWidget(item);
        if (widget)
            dropWidget(view, widget, graveyard);
    }
}

void CCamListVirtualizer::releaseItemWidget(QListWidget *view, QListWidgetItem *item, Graveyard &graveyard)
{
    // Fetched first, since the view forgets the widget in the next step. An item without one
    // yields null, which bury ignores.
    QPointer<QWidget> widget = view->itemWidget(item);
    view->removeItemWidget(item);
    bury(widget, graveyard);
}

void CCamListVirtualizer::removeLoadRow(QListWidgetItem *&loadItem, QWidget *loadWnd)
{
    // Deleting the item can take the widget along; the QPointer then turns null and the final
    // delete does nothing. The caller's item pointer is reset here, but its widget pointer is not.
    QPointer<QWidget> wnd = loadWnd;
    if (loadItem) {
        delete loadItem;
        loadItem = nullptr;
    }
    delete wnd.data();
}

// Creating the item with the view as parent appends it, so the loading row is last at that moment.
// The view owns the widget from setItemWidget on; removeLoadRow takes both away.
CLoadWnd *CCamListVirtualizer::appendLoadRow(QListWidget *view, QWidget *wndParent, int width,
                                             QListWidgetItem **loadItem)
{
    *loadItem = new QListWidgetItem(view);
    (*loadItem)->setSizeHint(QSize(width, 40));
    auto *loadWnd = new CLoadWnd(wndParent);
    loadWnd->setLoadState(0);
    view->setItemWidget(*loadItem, loadWnd);
    return loadWnd;
}

bool CCamListVirtualizer::isPagingScroll(bool changing, int curPage, CScrollToTopWnd *topWnd)
{
    if (changing)
        return false;
    if (curPage == 0) {
        topWnd->hide();
        return false;
    }
    return true;
}

bool CCamListVirtualizer::placeTopWnd(QAbstractScrollArea *view, CScrollToTopWnd *topWnd)
{
    topWnd->move(122, view->height() - 50);
    QScrollBar *bar = view->verticalScrollBar();
    // Shown only when there is something to scroll and the list is not at its top.
    const bool show = bar->isVisible() && bar->value() != bar->minimum();
    topWnd->setVisible(show);
    return show;
}

bool CCamListVirtualizer::isDragMove(const QMouseEvent *event, const QPoint &press)
{
    // The left button must be the only one held. A move of 6 pixels right and 4 down counts as 10.
    return event->buttons() == Qt::LeftButton
        && (event->pos() - press).manhattanLength() >= QApplication::startDragDistance();
}

void CCamListVirtualizer::dragCamera(QWidget *source, const CAMERA_INFORMATION &camera)
{
    auto *drag = new QDrag(source);
    drag->setMimeData(new CCamMimeData(camera));
    drag->setPixmap(QPixmap(QStringLiteral(":/Skin/main/home_icon_logo.png")));
    drag->exec(Qt::MoveAction);
    drag->deleteLater();
}

CCamListVirtualizer::ScrollPlace CCamListVirtualizer::scrollPlace(QAbstractScrollArea *view, bool changing,
                                                                  int curPage, CScrollToTopWnd *topWnd, int value,
                                                                  int *y)
{
    // A view that is not shown has not been laid out: its scroll bar says it
    // is at the bottom whatever it holds. It asks for pages once it shows.
    if (!view->isVisible())
        return ScrollPlace::None;
    if (!isPagingScroll(changing, curPage, topWnd))
        return ScrollPlace::None;
    const QScrollBar *bar = view->verticalScrollBar();
    // Tested before the top: in a list too short to scroll, minimum and maximum are equal, and it
    // has to count as the bottom so that more pages can be asked for.
    if (value == bar->maximum())
        return ScrollPlace::Bottom;
    if (value == bar->minimum()) {
        topWnd->hide();
        return ScrollPlace::Top;
    }
    // Scales the scroll value to the view's height: 300 of 1200 in a view 600 high gives 150. The
    // other results leave y unwritten.
    const int max = bar->maximum();
    *y = max == 0 ? 0 : value * view->height() / max;
    return ScrollPlace::Between;
}

bool CCamListVirtualizer::wantsNextPage(int curPage, int totalPage, CScrollToTopWnd *topWnd)
{
    // While a request is running the answer is false and nothing is queued, so a later call has to
    // ask again. On the last page, say 5 of 5, the button shows "5/5" instead.
    if (curPage < totalPage)
        return !CHttpClient::getInstance()->IsGetOrgCamBusy();
    topWnd->setPageText(pageLabel(curPage, totalPage));
    return false;
}
