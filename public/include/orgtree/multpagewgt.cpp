/*
 * Turns an item total into page buttons and clicks into page requests. setTotCnt chooses the
 * layout: up to five pages each get a button, and more are shown as a window of numbers between
 * the first and the last page. A number click marks that button and goes through selectPage; the
 * arrows first move the current page and rebuild the window. Each button's text is its page
 * number, so the layout code and the click code must agree on it.
 */
#include "multpagewgt.h"

#include "ui_multpagewgt.h"

namespace {
// %1 takes the text colour; the constructor makes the normal and the current style from this one
// template.
const char *const kNumStyle =
    "QPushButton{font:12px \"Microsoft YaHei\";color:%1;border:none;background:transparent;}"
    "QPushButton:hover{color:#7f9dff;}"
    "QPushButton:disabled{color:#cecece;}";
}

MultPageWgt::MultPageWgt(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::MultPageWgt)
    , m_strNorStyle(QString::fromLatin1(kNumStyle).arg("#666666"))
    , m_strCurStyle(QString::fromLatin1(kNumStyle).arg("#3e7Cfa"))
{
    m_ui->setupUi(this);
    connect(m_ui->prePshBut, &QPushButton::clicked, this, &MultPageWgt::slot_prePshButClked);
    connect(m_ui->pagePshButFrst, &QPushButton::clicked, this, &MultPageWgt::slot_pagePshButFrstClked);
    connect(m_ui->pagePshBut1, &QPushButton::clicked, this, &MultPageWgt::slot_pagePshBut1Clked);
    connect(m_ui->pagePshBut2, &QPushButton::clicked, this, &MultPageWgt::slot_pagePshBut2Clked);
    connect(m_ui->pagePshBut3, &QPushButton::clicked, this, &MultPageWgt::slot_pagePshBut3Clked);
    connect(m_ui->pagePshButLst, &QPushButton::clicked, this, &MultPageWgt::slot_pagePshButLstClked);
    connect(m_ui->nxtPshBut, &QPushButton::clicked, this, &MultPageWgt::slot_nxtPshButClked);
}

MultPageWgt::~MultPageWgt()
{
    delete m_ui;
}

QList<QPushButton *> MultPageWgt::numberButtons() const
{
    // Left to right as numbered; setTotCnt writes 1 to 5 in this order when there are five pages.
    return {m_ui->pagePshButFrst, m_ui->pagePshBut1, m_ui->pagePshBut2, m_ui->pagePshBut3, m_ui->pagePshButLst};
}

void MultPageWgt::setOnePageCnt(int nCnt)
{
    m_nOnePageCnt = nCnt;
}

bool MultPageWgt::setTotCnt(int nTotCnt)
{
    // A total equal to the page size still fits one page: 10 items at 10 a page hide the selector,
    // 11 show it.
    if (nTotCnt <= m_nOnePageCnt) {
        hide();
        return false;
    }
    show();
    // Rounds up: 23 items at 10 a page give 2 + 1 = 3 pages, 20 give exactly 2.
    m_nPageCnt = nTotCnt / m_nOnePageCnt + (nTotCnt % m_nOnePageCnt ? 1 : 0);
    Ui::MultPageWgt &ui = *m_ui;
    if (m_nPageCnt <= m_nMaxBtnNum) {
        ui.lftOmtLbl->hide();
        ui.rgtOmtLbl->hide();
        ui.prePshBut->hide();
        ui.nxtPshBut->hide();
        // The numbers fill the buttons from the middle outwards.
        QList<QPushButton *> shown;
        if (m_nPageCnt == 2)
            shown = {ui.pagePshBut1, ui.pagePshBut2};
        else if (m_nPageCnt == 3)
            shown = {ui.pagePshBut1, ui.pagePshBut2, ui.pagePshBut3};
        else if (m_nPageCnt == 4)
            shown = {ui.pagePshButFrst, ui.pagePshBut1, ui.pagePshBut2, ui.pagePshBut3};
        else
            shown = numberButtons();
        // Buttons hidden by an earlier, larger or smaller total are brought back here, so the
        // layout does not depend on the one before.
        for (QPushButton *pBtn : numberButtons())
            pBtn->setVisible(shown.contains(pBtn));
        for (int i = 0; i < shown.size(); ++i)
            shown.at(i)->setText(QString::number(i + 1));
    } else {
        // Starting layout for many pages, as seen from page 1: with 12 pages it reads 1 2 3 … 12.
        ui.prePshBut->show();
        ui.pagePshButFrst->setText(QStringLiteral("1"));
        ui.pagePshButFrst->show();
        ui.pagePshBut1->setText(QStringLiteral("2"));
        ui.pagePshBut1->show();
        ui.pagePshBut2->setText(QStringLiteral("3"));
        ui.pagePshBut2->show();
        ui.rgtOmtLbl->show();
        ui.pagePshButLst->setText(QString::number(m_nPageCnt));
        ui.pagePshButLst->show();
        ui.nxtPshBut->show();
        ui.lftOmtLbl->hide();
        ui.pagePshBut3->hide();
    }
    // With two or three pages the first button is hidden and number 1 sits on pagePshBut1. The
    // other buttons are not restyled here, so an old highlight must have been cleared by
    // resetPage.
    if (m_nCurPage == 1)
        (m_nPageCnt <= 3 ? ui.pagePshBut1 : ui.pagePshButFrst)->setStyleSheet(m_strCurStyle);
    updateArrows();
    return true;
}

void MultPageWgt::resetPage()
{
    m_nCurPage = 1;
    // No button is marked yet, since the button that will carry number 1 depends on the coming
    // total. No page is requested either.
    markCurrent(nullptr);
}

void MultPageWgt::updateArrows()
{
    m_ui->prePshBut->setEnabled(m_nCurPage != 1);
    m_ui->nxtPshBut->setEnabled(m_nCurPage != m_nPageCnt);
}

void MultPageWgt::markCurrent(QPushButton *pCur)
{
    for (QPushButton *pBtn : numberButtons())
        pBtn->setStyleSheet(pBtn == pCur ? m_strCurStyle : m_strNorStyle);
}

void MultPageWgt::selectPage(int nPage)
{
    // Also catches a button text that is no number, for which toInt gives 0.
    if (nPage < 1 || nPage > m_nPageCnt)
        return;
    // State and arrows are updated before the signal, so a receiver that asks for curPage gets the
    // new page.
    m_nCurPage = nPage;
    updateArrows();
    emit sigGetPageInf(nPage, m_nOnePageCnt);
}

void MultPageWgt::numberClicked()
{
    // sender() is valid only while a slot runs for a signal, so this must be called from the click
    // slots and not directly.
    auto *pBtn = qobject_cast<QPushButton *>(sender());
    if (!pBtn)
        return;
    markCurrent(pBtn);
    selectPage(pBtn->text().toInt());
}

// Rebuilds the numbers round the current page; called when there are more than five pages. With 10
// pages, page 2 gives 1 2 3 … 10, page 5 gives 1 … 4 5 6 … 10, and page 9 gives 1 … 8 9 10.
void MultPageWgt::recomputeWindow()
{
    Ui::MultPageWgt &ui = *m_ui;
    const int nCur = m_nCurPage;
    const int nLast = m_nPageCnt;
    updateArrows();
    if (nCur > 3 && nCur < nLast - 2) {
        ui.lftOmtLbl->show();
        ui.pagePshBut1->setText(QString::number(nCur - 1));
        ui.pagePshBut2->setText(QString::number(nCur));
        ui.pagePshBut3->setText(QString::number(nCur + 1));
        ui.pagePshBut1->show();
        ui.pagePshBut2->show();
        ui.pagePshBut3->show();
        markCurrent(ui.pagePshBut2);
    } else if (nCur <= 3) {
        ui.lftOmtLbl->hide();
        ui.pagePshButFrst->setText(QStringLiteral("1"));
        ui.pagePshBut1->setText(QStringLiteral("2"));
        ui.pagePshBut2->setText(QStringLiteral("3"));
        ui.pagePshButFrst->show();
        ui.pagePshBut1->show();
        ui.pagePshBut2->show();
        ui.pagePshBut3->hide();
        markCurrent(nCur == 1 ? ui.pagePshButFrst : nCur == 2 ? ui.pagePshBut1 : ui.pagePshBut2);
    }
    // With at least six pages nLast - 2 is 4 or more, so pages 1 to 3 leave here and their layout
    // is not overwritten by the one for the end.
    if (nCur < nLast - 2) {
        ui.rgtOmtLbl->show();
        return;
    }
    ui.lftOmtLbl->show();
    ui.rgtOmtLbl->hide();
    // The last three pages need just two middle buttons beside the last one: for 10 pages, 8 and
    // 9.
    ui.pagePshBut1->hide();
    ui.pagePshBut2->setText(QString::number(nLast - 2));
    ui.pagePshBut3->setText(QString::number(nLast - 1));
    ui.pagePshBut3->show();
    markCurrent(nCur == nLast - 2 ? ui.pagePshBut2 : nCur == nLast - 1 ? ui.pagePshBut3 : ui.pagePshButLst);
}

void MultPageWgt::slot_prePshButClked()
{
    // qMax keeps the upper bound at 1 or more while the page count is still 0, as qBound needs its
    // bounds in order.
    m_nCurPage = qBound(1, m_nCurPage - 1, qMax(1, m_nPageCnt));
    // The window is built from m_nCurPage, so the page is changed before and the request follows
    // after. With five pages or fewer the arrows are hidden.
    if (m_nPageCnt > m_nMaxBtnNum)
        recomputeWindow();
    selectPage(m_nCurPage);
}

void MultPageWgt::slot_nxtPshButClked()
{
    // On the last page the bound holds the number: 10 of 10 stays 10.
    m_nCurPage = qBound(1, m_nCurPage + 1, qMax(1, m_nPageCnt));
    if (m_nPageCnt > m_nMaxBtnNum)
        recomputeWindow();
    selectPage(m_nCurPage);
}

void MultPageWgt::slot_pagePshButFrstClked()
{
    numberClicked();
}

void MultPageWgt::slot_pagePshBut1Clked()
{
    numberClicked();
}

void MultPageWgt::slot_pagePshBut2Clked()
{
    numberClicked();
}

void MultPageWgt::slot_pagePshBut3Clked()
{
    numberClicked();
}

void MultPageWgt::slot_pagePshButLstClked()
{
    numberClicked();
}
