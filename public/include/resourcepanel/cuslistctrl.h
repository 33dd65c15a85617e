#pragma once

// CCusListCtrl: the list view of the resource panel, one CListItemWnd row per
// camera, paged as every camera list (CPagedCamList). Its own: the picked row
// is marked (its second line shown, 10 px taller), a double click becomes
// sig_DevItemDkClicked and blocks the next ones for 1000 ms, the back-to-top
// badge at the bottom needs more than one page of rows, and a first page that
// does not fill the view asks for the second at once.
// It never sends a request itself.
//
// GUI thread only. Rows and list items belong to the view.

#include "pagedcamlist.h"

class CListItemWnd;

class CCusListCtrl : public CPagedCamList
{
    Q_OBJECT

public:
    CCusListCtrl(QWidget *parent, bool bSearchType);

    void AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, int nTotalCount);
    void UpdateCamCoverPath(CAMERA_INFORMATION camera);

    // The row widget of an item while it has one.
    CListItemWnd *rowAt(int index) const;

signals:
    void sig_DevItemDkClicked(QVariant camInfo, int nWndIdx = -1);
    void sigUpdateLstPlayingState(int camerId, bool bSert);
    void signalModifyChannelName(camera_information tCam);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void makeRow(QListWidgetItem *item) override;
    void resized(bool badgeShown) override;
    void bottomReached() override;
    void cleared() override;

private slots:
    void OnItemClicked(QListWidgetItem *item);
    void OnItemDoubleClicked(QListWidgetItem *item);

private:
    void askForSecondPage();

    int m_nTotalCount = 0;
    int m_nRowHeight = 40;
    QListWidgetItem *m_pSelItem = nullptr; // the item shown as selected
};
