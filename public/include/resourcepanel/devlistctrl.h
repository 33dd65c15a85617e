#pragma once

// CDevListCtrl: the card view of the resource panel, one large CDevItemWnd
// per camera; the panel also shows search results in a second one (built
// with bSearchType true). Paged as every camera list (CPagedCamList). Its
// own: each card gets the search key and the position type the page came
// with, the card's record is the camera's while it has one, the back-to-top
// badge shows whenever the bottom is reached, and a double click is taken at
// most once a second, counted from the view's creation.
//
// GUI thread only. Cards and list items belong to the view.

#include "pagedcamlist.h"

#include <QDateTime>
#include <QVector>

class QTimer;

class CDevItemWnd;

class CDevListCtrl : public CPagedCamList
{
    Q_OBJECT

public:
    CDevListCtrl(QWidget *parent, bool bSearchType);

    void AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, QString strSearchKey, bool bSearch);
    void SetOwnerWnd(QObject *owner);
    // What new cards offer in their position pop-up: 1 organisation, 2 groups.
    void SetPosType(int type);

    // The card of an item while it has one.
    CDevItemWnd *cardAt(int index) const;
    // A page is on its way to a view not shown yet (the panel shows its
    // loading page): the spare cards are made in the idle turns from now on,
    // while the window is shown, instead of all at once when the page comes.
    void prepareCards();

signals:
    void sigAcesLosEff();
    void signalModifyChannelName(camera_information tCam);
    void sigUpCldWndBk(camera_information tCam);
    void sig_DevItemDkClicked(QVariant camInfo, int nWndIdx = -1);
    void sigUpdateBigLstPlayingState(int camerId, bool bSert);

protected:
    void showEvent(QShowEvent *event) override;
    // The camera of an item: its card's record while it has one.
    CAMERA_INFORMATION recordOf(QListWidgetItem *item) const override;
    void makeRow(QListWidgetItem *item) override;
    void releaseRow(QListWidgetItem *item) override;

private slots:
    void OnItemClicked(QListWidgetItem *item);
    void OnItemDoubleClicked(QListWidgetItem *item);

private:
    // A new card, from the spares when there is one.
    CDevItemWnd *takeCard();
    // The timer's turn: one more spare card, while the view is shown.
    void makeSpare();

    CAMERA_INFORMATION m_tDbClkCam;
    QDateTime m_tLastDbClkTime;
    QObject *m_pOwner = nullptr;
    int m_nPosType = 1;
    // Cards made and styled ahead, one per turn while the view is shown (or
    // a page is on its way, prepareCards) and has no other work: a card costs a millisecond and more to make and
    // style, and a page or a scroll needs a screenful at once. Never shown a camera.
    QVector<CDevItemWnd *> m_spareCards;
    QTimer *m_pSpareTimer = nullptr;
    // The spares may be made while the view is hidden (prepareCards).
    bool m_bPrepared = false;
    // The shared card images were read (the first turn of making spares).
    bool m_bImagesLoaded = false;
};
