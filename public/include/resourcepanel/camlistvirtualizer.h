#pragma once

// CCamListVirtualizer: what the camera views (CCusListCtrl, CDevListCtrl,
// CCusTableListCtrl) share: a row widget only for the rows in and near the
// viewport, the page label, the back-to-top badge's place and the camera drag.
// Static helpers; they own nothing.
//
// GUI thread only.

#include "resourcerecords.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

class QAbstractScrollArea;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QObject;
class QPoint;
class QWidget;
class CLoadWnd;
class CScrollToTopWnd;

class CCamListVirtualizer
{
public:
    // "page/total", the tag of a page's cameras and the badge text.
    static QString pageLabel(int page, int total);

    // Time a view spends in one go on row widgets off screen (see syncRows).
    static const int kMakeBudgetMs = 4;
    // Time a scroll spends on the rows it brings on screen before it lets the
    // event loop paint; the rest come with the next turns (a scroll to the
    // bottom uncovers a screenful of cards, a frame's time and more at once).
    static const int kShownBudgetMs = 6;

    // The rows of a list view within a viewport height above and below the
    // visible part (reach), and the rows on screen (shown).
    static void listReach(QListWidget *view, int *first, int *last, int *shownFirst, int *shownLast);

    // Releases the rows in rowsWithWidget farther than margin from [first, last]
    // and makes the missing rows of [shownFirst, shownLast]. With budgetMs
    // above 0 it goes on with the missing rows of the rest of [first, last],
    // nearest to the screen first, while the budget lasts (one row at least):
    // a widget costs the GUI thread a millisecond or more, and a page scrolled
    // into reach needs a dozen. make says whether the row now has a widget.
    // Returns true while rows of [first, last] may still miss theirs: the
    // caller comes back from the event loop with a budget.
    // With shownBudgetMs at 0 or above, the rows on screen too stop once they
    // took that long (at least one is made).
    static bool syncRows(QSet<int> &rowsWithWidget, int first, int last, int shownFirst, int shownLast, int margin,
                         int budgetMs, const std::function<void(int)> &release, const std::function<bool(int)> &make,
                         int shownBudgetMs = -1);

    // Row widgets a view has let go of wait, hidden, in its graveyard and are
    // deleted a few at a time (deleteSome): a scroll lets go of a page of
    // cards, and deleting them in one go held the GUI thread for tens of ms.
    using Graveyard = QVector<QPointer<QWidget>>;
    // Puts a widget its view has let go of into the graveyard; the deletion
    // the view asked for is called off.
    static void bury(QWidget *widget, Graveyard &graveyard);
    // Deletes buried widgets while budgetMs lasts (one at least); true while some remain.
    static bool deleteSome(Graveyard &graveyard, int budgetMs);

    // Cuts a row widget, already taken off its row, off from its view both ways and buries it.
    static void dropWidget(QObject *view, QWidget *widget, Graveyard &graveyard);
    // Takes the widgets off the given rows of a list view and drops them (see dropWidget).
    static void dropRowWidgets(QListWidget *view, const QSet<int> &rowsWithWidget, Graveyard &graveyard);
    // Takes a list item's widget off the item and buries it.
    static void releaseItemWidget(QListWidget *view, QListWidgetItem *item, Graveyard &graveyard);
    // Deletes the loading row of a list view and its widget (which the item's
    // deletion may already have taken); loadItem ends null.
    static void removeLoadRow(QListWidgetItem *&loadItem, QWidget *loadWnd);

    // Appends a loading row of the given width to a list view, its widget a child of wndParent.
    static CLoadWnd *appendLoadRow(QListWidget *view, QWidget *wndParent, int width, QListWidgetItem **loadItem);

    // Whether a scroll bar move is paging: not while rows come and go (range
    // changes are no scrolling), not in an empty view (which hides the badge).
    static bool isPagingScroll(bool changing, int curPage, CScrollToTopWnd *topWnd);
    // Where a scroll bar move to value leaves a paged view.
    enum class ScrollPlace {
        None,   // no paging: rows come and go, or the view is empty (its badge hidden)
        Bottom, // the bottom reached
        Top,    // the top reached (the badge hidden)
        Between // y: the height in the view at the fraction of the scroll range that value stands at
    };
    static ScrollPlace scrollPlace(QAbstractScrollArea *view, bool changing, int curPage, CScrollToTopWnd *topWnd,
                                   int value, int *y);
    // At the bottom: whether to ask for the next page now (more pages, and no
    // camera-page request of the client pending). With every page in, the
    // badge shows the last page's label.
    static bool wantsNextPage(int curPage, int totalPage, CScrollToTopWnd *topWnd);
    // Puts the back-to-top badge at the view's foot; shown while the view is scrolled down.
    static bool placeTopWnd(QAbstractScrollArea *view, CScrollToTopWnd *topWnd);

    // Whether a left-button move from press has gone far enough to start a drag.
    static bool isDragMove(const QMouseEvent *event, const QPoint &press);
    // Runs a move drag of one camera from source.
    static void dragCamera(QWidget *source, const CAMERA_INFORMATION &camera);
};
