#pragma once

// CDevListCtrl: the card view of the resource panel, one large CDevItemWnd
// per camera; the panel also shows search results in a second one (built
// with bSearchType true). Paged like the list view (CCusListCtrl), and like
// it holds each camera record in its item with a card only for the items in
// and near the visible part of a shown view. A double click is taken at most
// once a second, counted from the view's creation.
//
// GUI thread only. Cards and list items belong to the view.

#include "camlistvirtualizer.h"
#include "resourcerecords.h"

#include <QDateTime>
#include <QListWidget>
#include <QPoint>
#include <QSet>
#include <QVariant>

#include <vector>

class CCamRowDelegate;
class CDevItemWnd;
class CLoadWnd;
class CScrollToTopWnd;
class QTimer;

class CDevListCtrl : public QListWidget
{
    Q_OBJECT

public:
    CDevListCtrl(QWidget *parent, bool bSearchType);

    void AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, QString strSearchKey, bool bSearch);
    void ClearAllCam();
    void SetRenameEnable(bool enable);
    void SetOwnerWnd(QObject *owner);
    // What new cards offer in their position pop-up: 1 organisation, 2 groups.
    void SetPosType(int type);

    int currentPage() const { return m_nCurPage; }
    int totalPages() const { return m_nTotalPage; }
    bool hasLoadingRow() const { return m_pLoadWnd != nullptr; }
    CScrollToTopWnd *scrollTopWnd() const { return m_pScroToTopWnd; }
    // The camera of an item (an empty record for the loading and all-loaded rows).
    CAMERA_INFORMATION cameraAt(int index) const;
    // The card of an item while it has one.
    CDevItemWnd *cardAt(int index) const;

signals:
    void LoadPageCamSig(int page, int listType = 2, bool bSearchType = false);
    void sigHdOrgWgt();
    void sigAcesLosEff();
    void signalModifyChannelName(camera_information tCam);
    void sigUpCldWndBk(camera_information tCam);
    void sig_DevItemDkClicked(QVariant camInfo, int nWndIdx = -1);
    void sigUpdateBigLstPlayingState(int camerId, bool bSert);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void OnItemClicked(QListWidgetItem *item);
    void OnItemDoubleClicked(QListWidgetItem *item);
    void OnPerformDrag();
    void OnVerSliderValueChangedSlot(int value);

private:
    void materialize();
    // The rows on screen get their widgets at once, the others in reach a few at a
    // time from the event loop (budgetMs for them; 0: none now).
    void makeRows(int budgetMs);
    // The timer's turn: more rows in reach, then buried widgets deleted.
    void continueRows();
    void makeCard(QListWidgetItem *item);
    void releaseCard(QListWidgetItem *item);
    // The camera of an item: its card's record while it has one.
    CAMERA_INFORMATION recordOf(QListWidgetItem *item) const;
    static bool isCamera(const QListWidgetItem *item);

    QPoint m_ptPress;
    CAMERA_INFORMATION m_tDragCam;
    CAMERA_INFORMATION m_tDbClkCam;
    QDateTime m_tLastDbClkTime;
    CScrollToTopWnd *m_pScroToTopWnd = nullptr;
    bool m_bChanging = false; // rows are being added or removed
    int m_nCurPage = 0;
    int m_nTotalPage = 0;
    bool m_bSearchType = false;
    bool m_bRenameEnable = false;
    QObject *m_pOwner = nullptr;
    int m_nPosType = 1;
    CLoadWnd *m_pLoadWnd = nullptr;
    QListWidgetItem *m_pLoadItem = nullptr;
    QListWidgetItem *m_pCurItem = nullptr; // the item last pressed
    QSet<int> m_rowsWithWidget;
    CCamListVirtualizer::Graveyard m_graveyard;
    QSet<int> m_playingIds; // cameras the owner reported playing
    CCamRowDelegate *m_pRowSizes = nullptr;
    QTimer *m_pMoreCards = nullptr; // the cards in reach not made yet
};
