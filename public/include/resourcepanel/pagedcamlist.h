#pragma once

// CPagedCamList: what the two camera list views of the resource panel (the
// row list CCusListCtrl and the card list CDevListCtrl) share. The owner
// appends pages and answers LoadPageCamSig; the list keeps the page counter,
// the loading and all-loaded rows, the back-to-top badge with the page label
// of the rows in view, asks for the next page at the bottom, holds each
// camera record in its item with a row widget only for the items in and near
// the visible part of a shown view, and starts the camera drag. What a view
// shows per camera (its row widget, its sizes, its double-click rule) is the
// view's own.
//
// GUI thread only. Row widgets and list items belong to the view.

#include "camlistvirtualizer.h"
#include "resourcerecords.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QVariant>

#include <functional>
#include <vector>

class CCamRowDelegate;
class CLoadWnd;
class CScrollToTopWnd;
class QTimer;

class CPagedCamList : public QListWidget
{
    Q_OBJECT

public:
    void ClearAllCam();
    void SetRenameEnable(bool enable);

    // For the owner and tests.
    int currentPage() const { return m_nCurPage; }
    int totalPages() const { return m_nTotalPage; }
    bool hasLoadingRow() const { return m_pLoadWnd != nullptr; }
    CScrollToTopWnd *scrollTopWnd() const { return m_pScroToTopWnd; }
    // The camera of an item (an empty record for the loading and all-loaded rows).
    CAMERA_INFORMATION cameraAt(int index) const;

signals:
    void LoadPageCamSig(int page, int listType = 2, bool bSearchType = false);
    void sigHdOrgWgt();

protected:
    // How a view differs in what the base does for it.
    struct Shape
    {
        QSize rowSize;           // a camera item's size hint
        int listType = 2;        // sent with LoadPageCamSig
        int margin = 8;          // rows kept with a widget past the reach
        bool badgeAtBottom = false; // the badge shows whenever the bottom is reached
    };

    CPagedCamList(QWidget *parent, bool bSearchType, const Shape &shape);

    // Appends one page: each camera gets the page label, its own item with
    // the record and what fill adds, then the all-loaded row after the last page.
    void appendPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage,
                    const std::function<void(QListWidgetItem *)> &fill);
    // Makes the rows in reach and releases the far ones.
    void materialize();

    static bool isCamera(const QListWidgetItem *item);
    // The record an item holds.
    static CAMERA_INFORMATION storedRecord(const QListWidgetItem *item);
    static void storeRecord(QListWidgetItem *item, const CAMERA_INFORMATION &camera);
    // The camera of an item: the stored record unless the view knows better.
    virtual CAMERA_INFORMATION recordOf(QListWidgetItem *item) const;
    // Gives a camera item its row widget.
    virtual void makeRow(QListWidgetItem *item) = 0;
    // Takes a camera item's row widget away.
    virtual void releaseRow(QListWidgetItem *item);
    // After the badge was placed on a resize, before the base handling.
    virtual void resized(bool badgeShown);
    // After the bottom was reached, unless a loading row was there already.
    virtual void bottomReached() {}
    // After ClearAllCam emptied the view.
    virtual void cleared() {}
    // The owner reported a camera playing or not.
    void notePlaying(int cameraId, bool playing);
    bool isPlaying(int cameraId) const { return m_playingIds.contains(cameraId); }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

protected slots:
    void OnPerformDrag();
    void OnVerSliderValueChangedSlot(int value);

protected:
    const Shape m_shape;
    CAMERA_INFORMATION m_tDragCam;
    CScrollToTopWnd *m_pScroToTopWnd = nullptr;
    int m_nCurPage = 0;
    int m_nTotalPage = 0;
    bool m_bSearchType = false;
    bool m_bRenameEnable = false;
    QListWidgetItem *m_pCurItem = nullptr; // the item last pressed
    CCamRowDelegate *m_pRowSizes = nullptr;

private:
    // The rows on screen get their widgets at once (after a scroll: for up to
    // shownBudgetMs), the others in reach a few at a time from the event loop
    // (budgetMs for them; 0: none now).
    void makeRows(int budgetMs, int shownBudgetMs = -1);
    // The timer's turn: more rows in reach, then buried widgets deleted.
    void continueRows();

    QPoint m_ptPress;
    bool m_bChanging = false; // rows are being added or removed
    CLoadWnd *m_pLoadWnd = nullptr;
    QListWidgetItem *m_pLoadItem = nullptr;
    QSet<int> m_rowsWithWidget;
    CCamListVirtualizer::Graveyard m_graveyard;
    QSet<int> m_playingIds; // cameras the owner reported playing
    QTimer *m_pMoreRows = nullptr; // the rows in reach not made yet
    QTimer *m_pScrollTurnEnd = nullptr; // runs out when the turn of the last scroll ends
    QElapsedTimer m_scrollTurn; // since the first scroll of that turn
};
