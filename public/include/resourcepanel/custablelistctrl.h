#pragma once

// CCusTableListCtrl: the table view of the resource panel, a grid of two
// columns of small camera cards. Paged like the list view (CCusListCtrl):
// the loading row and the all-loaded row are a last grid row spanning both
// columns, which presses and double clicks ignore. Each cell holds its camera
// record; a card exists only for the cells in and near the visible part of a
// shown view.
//
// GUI thread only. Cards and loading rows belong to the view.

#include "camlistvirtualizer.h"
#include "resourcerecords.h"

#include <QPoint>
#include <QSet>
#include <QTableWidget>
#include <QVariant>

#include <vector>

class CDevItemWnd;
class CLoadWnd;
class CScrollToTopWnd;
class QTimer;

class CCusTableListCtrl : public QTableWidget
{
    Q_OBJECT

public:
    CCusTableListCtrl(QWidget *parent, bool bSearchType);

    void AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage);
    void ClearAllCam();
    void SetRenameEnable(bool enable);
    // Handed to every new card as its cover-update source.
    void SetOwnerWnd(QObject *owner);

    int currentPage() const { return m_nCurPage; }
    int totalPages() const { return m_nTotalPage; }
    int cardCount() const { return m_nCellCount; }
    bool hasLoadingRow() const { return m_pLoadWnd != nullptr; }
    CScrollToTopWnd *scrollTopWnd() const { return m_pScroToTopWnd; }
    // The camera of the index-th cell (row index / 2, column index % 2).
    CAMERA_INFORMATION cameraAt(int index) const;
    // Its card while it has one.
    CDevItemWnd *cardAt(int index) const;

signals:
    void LoadPageCamSig(int page, int listType = 2, bool bSearchType = false);
    void sigHdOrgWgt();
    void sigAcesLosEff();
    void sigUpCldWndBk(camera_information tCam);
    void sig_DevItemDkClicked(QVariant camInfo, int nWndIdx = -1);
    void sigUpdateTablePlayingState(int camerId, bool bSert);
    void signalModifyChannelName(camera_information tCam);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void OnPerformDrag();
    void OnCellClicked(int row, int column);
    void OnCellDoubleClicked(int row, int column);
    void OnVerSliderValueChangedSlot(int value);

private:
    void appendSpanningRow(QWidget *widget);
    void materialize();
    // The rows on screen get their widgets at once, the others in reach a few at a
    // time from the event loop (budgetMs for them; 0: none now).
    void makeRows(int budgetMs);
    // The timer's turn: more rows in reach, then buried widgets deleted.
    void continueRows();
    void makeCard(int row, int column);
    void releaseCard(int row, int column);
    // The camera of a cell: its card's record while it has one. False for a cell without camera.
    bool recordOf(int row, int column, CAMERA_INFORMATION *camera) const;

    QPoint m_ptPress;
    CAMERA_INFORMATION m_tDragCam;
    CScrollToTopWnd *m_pScroToTopWnd = nullptr;
    bool m_bChanging = false; // rows are being added or removed
    int m_nCurPage = 0;
    int m_nTotalPage = 0;
    int m_nCellCount = 0;
    bool m_bSearchType = false;
    bool m_bRenameEnable = false;
    QObject *m_pOwner = nullptr;
    CLoadWnd *m_pLoadWnd = nullptr;
    int m_nCurRow = -1; // the cell last pressed, -1 none
    int m_nCurColumn = -1;
    QTimer *m_pMoreCards = nullptr; // the cards in reach not made yet
    QSet<int> m_rowsWithWidget;
    CCamListVirtualizer::Graveyard m_graveyard;
    QSet<int> m_playingIds; // cameras the owner reported playing
};
