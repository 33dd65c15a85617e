#pragma once

// CCusListCtrl: the list view of the resource panel, one CListItemWnd row per
// camera. The owner appends pages (AddCamPage) and answers LoadPageCamSig;
// the view shows the loading and all-loaded rows and the back-to-top badge,
// marks the picked row, turns a double click into sig_DevItemDkClicked
// (blocked for 1000 ms after each) and drags a camera as CCamMimeData.
// It never sends a request itself.
//
// Each list item holds its camera record; a row widget exists only for the
// items in and near the visible part of a shown view (an organisation may
// hold thousands of cameras), made when it scrolls into reach and released
// when it scrolls far away.
//
// GUI thread only. Rows and list items belong to the view.

#include "camlistvirtualizer.h"
#include "resourcerecords.h"

#include <QListWidget>
#include <QPoint>
#include <QSet>
#include <QVariant>

#include <vector>

class CCamRowDelegate;
class CLoadWnd;
class CListItemWnd;
class CScrollToTopWnd;
class QTimer;

class CCusListCtrl : public QListWidget
{
    Q_OBJECT

public:
    CCusListCtrl(QWidget *parent, bool bSearchType);

    void AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, int nTotalCount);
    void ClearAllCam();
    void SetRenameEnable(bool enable);
    void UpdateCamCoverPath(CAMERA_INFORMATION camera);

    // For the owner and tests.
    int currentPage() const { return m_nCurPage; }
    int totalPages() const { return m_nTotalPage; }
    bool hasLoadingRow() const { return m_pLoadWnd != nullptr; }
    CScrollToTopWnd *scrollTopWnd() const { return m_pScroToTopWnd; }
    // The camera of an item (an empty record for the loading and all-loaded rows).
    CAMERA_INFORMATION cameraAt(int index) const;
    // The row widget of an item while it has one.
    CListItemWnd *rowAt(int index) const;

signals:
    void LoadPageCamSig(int page, int listType = 2, bool bSearchType = false);
    void sigHdOrgWgt();
    void sig_DevItemDkClicked(QVariant camInfo, int nWndIdx = -1);
    void sigUpdateLstPlayingState(int camerId, bool bSert);
    void signalModifyChannelName(camera_information tCam);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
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
    void appendPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, int nTotalCount);
    void askForSecondPage();
    // Makes the rows in reach and releases the far ones.
    void materialize();
    // The rows on screen get their widgets at once, the others in reach a few at a
    // time from the event loop (budgetMs for them; 0: none now).
    void makeRows(int budgetMs);
    // The timer's turn: more rows in reach, then buried widgets deleted.
    void continueRows();
    CListItemWnd *makeRow(QListWidgetItem *item);
    static bool isCamera(const QListWidgetItem *item);

    QPoint m_ptPress;
    CAMERA_INFORMATION m_tDragCam;
    CScrollToTopWnd *m_pScroToTopWnd = nullptr;
    bool m_bChanging = false; // rows are being added or removed
    int m_nCurPage = 0;
    int m_nTotalPage = 0;
    int m_nTotalCount = 0;
    int m_nRowHeight = 40;
    bool m_bSearchType = false;
    bool m_bRenameEnable = false;
    CLoadWnd *m_pLoadWnd = nullptr;
    QListWidgetItem *m_pLoadItem = nullptr;
    QListWidgetItem *m_pCurItem = nullptr; // the item last pressed
    QListWidgetItem *m_pSelItem = nullptr; // the item shown as selected
    QSet<int> m_rowsWithWidget;
    CCamListVirtualizer::Graveyard m_graveyard;
    QSet<int> m_playingIds; // cameras the owner reported playing
    CCamRowDelegate *m_pRowSizes = nullptr;
    QTimer *m_pMoreRows = nullptr; // the rows in reach not made yet
};
