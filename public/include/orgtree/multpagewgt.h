#pragma once

// MultPageWgt: the row of page buttons under a paged list: previous, at most
// five numbered buttons with two ellipsis labels, next. The owner gives the
// number of items (setTotCnt); the selector works out the pages, lays out the
// buttons, keeps the current page and asks for a page with sigGetPageInf. It
// sends no request itself.
//
// Expected calls: setOnePageCnt once; for each fresh load resetPage before
// asking for page 1 and setTotCnt with the total of the first reply.
// Lives in its owner's form. GUI thread only.

#include <QWidget>

class QPushButton;

namespace Ui {
class MultPageWgt;
}

class MultPageWgt : public QWidget
{
    Q_OBJECT
public:
    explicit MultPageWgt(QWidget *parent = nullptr);
    ~MultPageWgt() override;

    // Items per page; must be positive.
    void setOnePageCnt(int nCnt);
    // True when the selector shows, false when all items fit one page and it hid itself.
    bool setTotCnt(int nTotCnt);
    void resetPage();

    int curPage() const { return m_nCurPage; }
    int pageCnt() const { return m_nPageCnt; }

signals:
    void sigGetPageInf(int nPageNm, int nOnePageCnt);

private slots:
    void slot_prePshButClked();
    void slot_pagePshButFrstClked();
    void slot_pagePshBut1Clked();
    void slot_pagePshBut2Clked();
    void slot_pagePshBut3Clked();
    void slot_pagePshButLstClked();
    void slot_nxtPshButClked();

private:
    void numberClicked();
    void selectPage(int nPage);
    void updateArrows();
    void recomputeWindow();
    // The current style on pCur (may be null), the normal style on the other number buttons.
    void markCurrent(QPushButton *pCur);
    QList<QPushButton *> numberButtons() const;

    Ui::MultPageWgt *m_ui;
    int m_nOnePageCnt = 16;
    int m_nPageCnt = 0;
    int m_nCurPage = 1;
    const int m_nMaxBtnNum = 5;
    QString m_strNorStyle;
    QString m_strCurStyle;
};
