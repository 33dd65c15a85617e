#pragma once

// COrgListCtrl: the departments found by a search of the resource panel, one
// COrgItemWnd row per organisation, page by page. The panel empties it before
// a search, appends each page and answers LoadNextPageorgSig; the list keeps
// the page counter, the loading and closing rows and the back-to-top badge.
// GUI thread; rows and items belong to the list.

#include "resourcerecords.h"

#include <QDateTime>
#include <QListWidget>
#include <QPoint>

class CLoadWnd;
class CScrollToTopWnd;

class COrgListCtrl : public QListWidget
{
    Q_OBJECT

public:
    // The flag is not used.
    explicit COrgListCtrl(QWidget *parent = nullptr, bool bSearch = true);

    // One page of results; keyword and the last argument are not used.
    void AddOnePageOrg(const QVector<ORGA_INFO> &orgs, int nPages, const QString &keyword, int);
    void ClearAllOrg();

    int currentPage() const { return m_nCurPage; }
    int totalPages() const { return m_nTotalPage; }
    CScrollToTopWnd *scrollTopWnd() const { return m_pScrollTopWnd; }

signals:
    void LoadNextPageorgSig(int page);
    void sigHdOrgWgt();
    void sig_orgItemDkClicked(org_info orgInfo);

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
    QPoint m_pressPos;
    QWidget *m_pCurItemWnd = nullptr;
    ORGA_INFO m_stDbClkOrg;
    QDateTime m_lastDbClkTime;
    CScrollToTopWnd *m_pScrollTopWnd = nullptr;
    bool m_bChanging = false; // rows are being added or removed
    int m_nCurPage = 0;
    int m_nTotalPage = 0;
    CLoadWnd *m_pLoadWnd = nullptr;
    QListWidgetItem *m_pLoadItem = nullptr;
};
