// The result page of the download dialog: the pager, the fragment tiles of
// the shown page, the selection across pages and the download button.

#include "clddownwnd.h"
#include "ui_clddownwnd.h"

#include "aestext.h"
#include "camencryptcodemap.h"
#include "downgrplst.h"
#include "recallglobals.h"
#include "recalllog.h"
#include "singlevditem.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// Time one turn of the event loop spends deleting tiles let go of.
const int kDropBudgetMs = 4;

} // namespace

// Clears only the map of ticked fragments. The ticks on built tiles, m_vecCheckedKeys and the
// download button keep their state.
void CldDownWnd::emptySelection()
{
    m_mapSelVdInf.clear();
}

// Sets m_strVerifyCode for the selected camera, looked up by device serial followed by channel
// number. On a miss the camera's own validate code is decrypted instead. buildTile hands the
// result to each new tile, so this has to run before a page's tiles are built; tiles already
// cached keep the code they were given.
void CldDownWnd::deriveVerifyCode(const char* func)
{
    const std::string key = m_tSelCam.deviceSerial + std::to_string(m_tSelCam.channelNo);
    std::string code;
    if (!g_pCamEncryptCodeMap.find(key, &code)) {
        RECALL_LOG(3, func, "cannnot find the device code in g_pCamEncryptCodeMap");
        code = DecryptAesText(m_tSelCam.ipcValidateCode, g_pAesKey.get());
    }
    m_strVerifyCode = QString::fromStdString(code);
}

// Sets the page count and lays the pager out for page 1. Up to 16 fragments, none included, make
// one page without a pager; up to five pages get one button each and no arrows; more show 1 2 3,
// an ellipsis and the last page.
void CldDownWnd::initPageBtn(int nCount)
{
    if (nCount <= m_nPageSize) {
        m_nPageCnt = 1;
        ui->pageWgt->hide();
        return;
    }
    ui->pageWgt->show();
    // Rounds up: 32 fragments make 2 pages, 33 make (33 + 15) / 16 = 3.
    m_nPageCnt = (nCount + m_nPageSize - 1) / m_nPageSize;
    QPushButton* first = nullptr;
    if (m_nPageCnt <= m_nPageBtnCnt) {
        ui->lftOmtLbl->hide();
        ui->rgtOmtLbl->hide();
        ui->prePshBut->hide();
        ui->nxtPshBut->hide();
        QPushButton* buttons[5] = {ui->pagePshButFrst, ui->pagePshBut1, ui->pagePshBut2, ui->pagePshBut3,
                                   ui->pagePshButLst};
        // Which of the five buttons carry the pages 1..T.
        static const bool used[4][5] = {{false, true, true, false, false},
                                        {false, true, true, true, false},
                                        {true, true, true, true, false},
                                        {true, true, true, true, true}};
        int page = 1;
        for (int i = 0; i < 5; ++i) {
            // The row is the page count less 2, as one page has returned above and more than five
            // take the other branch. With 3 pages, row 1 labels the middle three buttons 1, 2 and
            // 3 and hides the outer two.
            if (used[m_nPageCnt - 2][i]) {
                buttons[i]->setText(QString::number(page++));
                buttons[i]->show();
            } else {
                buttons[i]->hide();
            }
        }
        // With two or three pages pagePshButFrst is hidden, so page 1 sits on pagePshBut1.
        first = m_nPageCnt <= 3 ? ui->pagePshBut1 : ui->pagePshButFrst;
    } else {
        ui->prePshBut->show();
        ui->pagePshButFrst->setText(QStringLiteral("1"));
        ui->pagePshButFrst->show();
        ui->pagePshBut1->setText(QStringLiteral("2"));
        ui->pagePshBut1->show();
        ui->pagePshBut2->setText(QStringLiteral("3"));
        ui->pagePshBut2->show();
        ui->rgtOmtLbl->show();
        ui->pagePshButLst->setText(QString::number(m_nPageCnt));
        ui->pagePshButLst->show();
        ui->nxtPshBut->show();
        ui->lftOmtLbl->hide();
        ui->pagePshBut3->hide();
        first = ui->pagePshButFrst;
    }
    first->setStyleSheet(m_strPageCurrent);
    setCurPageBtn(first->objectName());
    ui->prePshBut->setEnabled(false);
    ui->nxtPshBut->setEnabled(true);
}

// Fills the grid with the first 16 fragments of a new result. It empties neither the grid nor the
// pending list, so both should be empty on entry, as clrVdFragItem leaves them.
void CldDownWnd::showFirstPage()
{
    m_nCurPage = 1;
    m_vecShownKeys.clear();
    m_vecCheckedKeys.clear();
    ui->selAllChkBx->setChecked(false);
    ui->selAllChkBx->show();
    ui->dwnPshBut->setEnabled(false);
    deriveVerifyCode("CldDownWnd::slot_recVdInf");
    const int n = qMin(m_nPageSize, m_vecVdInf.size());
    for (int i = 0; i < n; ++i)
        placeTile(i);
    buildPendingTiles(1); // the first new tile at once, the others one per turn
}

// Puts one fragment of the shown page in place. A cached tile goes straight into the grid; for one
// without a tile only its index is queued, and buildTile makes it later. index counts through the
// whole result, not the page.
void CldDownWnd::placeTile(int index)
{
    const QString key = m_vecVdInf.at(index).key();
    m_vecShownKeys.append(key);
    SingleVdItem* tile = m_mapVdItem.value(key);
    if (!tile) {
        m_vecPendingTiles.append(index);
        const TCamVidInf& f = m_vecVdInf.at(index);
        // The tick is counted now, before the tile exists, because the select-all box compares the
        // number of checked keys with the number of shown ones. The id must match too, as the
        // selection is keyed by start time alone.
        const auto sel = m_mapSelVdInf.constFind(f.startTime);
        if (sel != m_mapSelVdInf.constEnd() && sel->id == f.id)
            m_vecCheckedKeys.append(key);
        return;
    }
    if (tile->isSel())
        m_vecCheckedKeys.append(key);
    // showCurPageVdFragInf cut these connections when the tile left the grid, so they are made
    // again here.
    connect(tile, &SingleVdItem::sigSel, this, [this](TCamVidInf f, int nSel) { slot_vidFragSel(f, nSel); });
    connect(tile, &SingleVdItem::sigGetBkImg, this, &CldDownWnd::slot_getBkImg);
    // Four columns: index 21 goes to row 5, column 1, and the second page starts at row 4.
    ui->rstGrdLayout->addWidget(tile, index / m_nColCnt, index % m_nColCnt, Qt::AlignLeft | Qt::AlignTop);
    tile->show();
}

void CldDownWnd::buildTile(int index)
{
    const TCamVidInf& f = m_vecVdInf.at(index);
    // Built without a parent and then placed: inside the dialog's style sheets
    // every step of building the form would restyle what is built so far.
    auto* tile = new SingleVdItem(nullptr);
    tile->setParent(ui->scrollAreaWidgetContents);
    // Connected before initInf, so that a signal the tile emits while it is being filled is not
    // missed.
    connect(tile, &SingleVdItem::sigSel, this, [this](TCamVidInf f, int nSel) { slot_vidFragSel(f, nSel); });
    connect(tile, &SingleVdItem::sigGetBkImg, this, &CldDownWnd::slot_getBkImg);
    tile->initInf(f, m_strVerifyCode);
    // A tile built late or again shows the tick the selection holds for it.
    const auto sel = m_mapSelVdInf.constFind(f.startTime);
    if (sel != m_mapSelVdInf.constEnd() && sel->id == f.id) {
        TCamVidInf unused;
        tile->setSel(true, unused);
    }
    ui->rstGrdLayout->addWidget(tile, index / m_nColCnt, index % m_nColCnt, Qt::AlignLeft | Qt::AlignTop);
    tile->show();
    m_mapVdItem.insert(f.key(), tile);
}

// Builds up to most queued tiles, or all of them if most is negative, in page order. The timer is
// started for what is left; with an empty queue the call does nothing.
void CldDownWnd::buildPendingTiles(int most)
{
    int built = 0;
    while (!m_vecPendingTiles.isEmpty() && (most < 0 || built < most)) {
        buildTile(m_vecPendingTiles.takeFirst());
        ++built;
    }
    if (!m_vecPendingTiles.isEmpty())
        m_pTileTimer->start();
}

// Swaps the grid over to page nPage. Tiles of the old page are kept in m_mapVdItem, so coming back
// to it needs no rebuilding of those already made.
void CldDownWnd::showCurPageVdFragInf(int nPage)
{
    m_vecShownKeys.clear();
    m_vecCheckedKeys.clear();
    if (nPage < 1 || nPage > m_nPageCnt)
        return;
    m_nCurPage = nPage;
    ui->prePshBut->setEnabled(nPage != 1);
    ui->nxtPshBut->setEnabled(nPage != m_nPageCnt);
    deriveVerifyCode("CldDownWnd::showCurPageVdFragInf");
    // Out of the grid and hidden; the tiles stay in the cache with their tick and picture.
    m_vecPendingTiles.clear();
    m_pTileTimer->stop();
    while (QLayoutItem* item = ui->rstGrdLayout->takeAt(0)) {
        if (QWidget* tile = item->widget()) {
            // Without this, placeTile would connect the tile a second time when its page returns,
            // and one click would arrive twice.
            disconnect(tile, nullptr, this, nullptr);
            tile->hide();
        }
        // Frees the layout item only; the tile belongs to its parent widget and stays cached.
        delete item;
    }
    // The last page may be short: with 35 fragments, page 3 covers indexes 32 to 34.
    const int last = qMin(nPage * m_nPageSize, m_vecVdInf.size());
    for (int i = (nPage - 1) * m_nPageSize; i < last; ++i)
        placeTile(i);
    buildPendingTiles(1);
    ui->selAllChkBx->setChecked(m_vecCheckedKeys.size() == m_vecShownKeys.size());
}

void CldDownWnd::setCurPageBtn(const QString& name)
{
    for (QPushButton* b : {ui->pagePshButFrst, ui->pagePshBut1, ui->pagePshBut2, ui->pagePshBut3})
        if (b->objectName() != name)
            b->setStyleSheet(m_strPageNormal);
}

// The page number is read from the button's label, so the label must be a plain number. The labels
// do not move here; only the arrow buttons renumber them through upPageBtn.
void CldDownWnd::pageButtonClicked(QPushButton* button)
{
    button->setStyleSheet(m_strPageCurrent);
    setCurPageBtn(button->objectName());
    showCurPageVdFragInf(button->text().toInt());
}

void CldDownWnd::slot_pagePshButFrstClked()
{
    pageButtonClicked(ui->pagePshButFrst);
}

void CldDownWnd::slot_pagePshBut1Clked()
{
    pageButtonClicked(ui->pagePshBut1);
}

void CldDownWnd::slot_pagePshBut2Clked()
{
    pageButtonClicked(ui->pagePshBut2);
}

void CldDownWnd::slot_pagePshBut3Clked()
{
    pageButtonClicked(ui->pagePshBut3);
}

void CldDownWnd::slot_pagePshButLstClked()
{
    pageButtonClicked(ui->pagePshButLst);
}

void CldDownWnd::slot_prePshButClked()
{
    const int page = qBound(1, m_nCurPage - 1, qMax(1, m_nPageCnt));
    // Set before upPageBtn, which reads the current page from the member.
    m_nCurPage = page;
    upPageBtn();
    showCurPageVdFragInf(page);
}

void CldDownWnd::slot_nxtPshButClked()
{
    const int page = qBound(1, m_nCurPage + 1, qMax(1, m_nPageCnt));
    m_nCurPage = page;
    upPageBtn();
    showCurPageVdFragInf(page);
}

// Renumbers the buttons around the current page after an arrow click. It expects more than five
// pages, the only case in which initPageBtn shows the arrows. With 10 pages, page 5 gives 1 … 4 5
// 6 … 10.
void CldDownWnd::upPageBtn()
{
    const int c = m_nCurPage;
    const int t = m_nPageCnt;
    ui->nxtPshBut->setEnabled(c != t);
    ui->prePshBut->setEnabled(c != 1);
    if (c > 3 && c < t - 2) {
        ui->lftOmtLbl->show();
        ui->pagePshBut1->setText(QString::number(c - 1));
        ui->pagePshBut2->setText(QString::number(c));
        ui->pagePshBut3->setText(QString::number(c + 1));
        ui->pagePshBut1->show();
        ui->pagePshBut2->show();
        ui->pagePshBut3->show();
        ui->pagePshBut2->setStyleSheet(m_strPageCurrent);
        setCurPageBtn(QStringLiteral("pagePshBut2"));
    } else if (c <= 3) {
        ui->lftOmtLbl->hide();
        ui->pagePshButFrst->setText(QStringLiteral("1"));
        ui->pagePshBut1->setText(QStringLiteral("2"));
        ui->pagePshBut2->setText(QStringLiteral("3"));
        ui->pagePshButFrst->show();
        ui->pagePshBut1->show();
        ui->pagePshBut2->show();
        ui->pagePshBut3->hide();
        QPushButton* current = c == 1 ? ui->pagePshButFrst : c == 2 ? ui->pagePshBut1 : ui->pagePshBut2;
        current->setStyleSheet(m_strPageCurrent);
        setCurPageBtn(current->objectName());
    }
    // Pages before the last three are finished here. The rest fall through to the closing layout:
    // page 8 of 10 gives 1 … 8 9 10, with 8 on pagePshBut2.
    if (c < t - 2) {
        ui->rgtOmtLbl->show();
        return;
    }
    ui->lftOmtLbl->show();
    ui->rgtOmtLbl->hide();
    ui->pagePshBut1->hide();
    ui->pagePshBut2->setText(QString::number(t - 2));
    ui->pagePshBut3->setText(QString::number(t - 1));
    ui->pagePshBut2->show();
    ui->pagePshBut3->show();
    QPushButton* current = c == t - 2 ? ui->pagePshBut2 : c == t - 1 ? ui->pagePshBut3 : ui->pagePshButLst;
    current->setStyleSheet(m_strPageCurrent);
    setCurPageBtn(current->objectName());
}

// Takes a tick (1) or untick (0) from a tile into the selection, which spans all pages, and into
// the checked keys of the shown page.
void CldDownWnd::slot_vidFragSel(TCamVidInf tCamInf, int nSel, int)
{
    const QString key = tCamInf.key();
    if (nSel == 1) {
        m_mapSelVdInf.insert(tCamInf.startTime, tCamInf);
        m_vecCheckedKeys.append(key);
    } else if (nSel == 0) {
        auto it = m_mapSelVdInf.find(tCamInf.startTime);
        // A fragment with the same start time replaces the earlier entry on insert, so the id
        // check keeps an untick from removing another fragment's entry.
        if (it != m_mapSelVdInf.end() && it->id == tCamInf.id)
            m_mapSelVdInf.erase(it);
        m_vecCheckedKeys.removeOne(key);
    }
    ui->selAllChkBx->setChecked(m_vecCheckedKeys.size() == m_vecShownKeys.size());
    ui->dwnPshBut->setEnabled(!m_mapSelVdInf.isEmpty());
}

// Returns tiles in the order they entered the grid. Cached tiles are placed before queued ones are
// built, so on a partly cached page this can differ from the order on screen.
QVector<SingleVdItem*> CldDownWnd::shownTiles()
{
    buildPendingTiles(-1);
    QVector<SingleVdItem*> tiles;
    for (int i = 0; i < ui->rstGrdLayout->count(); ++i)
        if (auto* tile = qobject_cast<SingleVdItem*>(ui->rstGrdLayout->itemAt(i)->widget()))
            tiles.append(tile);
    return tiles;
}

// Ticks or unticks the shown page only; entries from other pages stay. The download button
// therefore remains enabled after unticking a page if another page still has a ticked fragment.
void CldDownWnd::slot_selAllClked()
{
    const bool sel = ui->selAllChkBx->isChecked();
    const auto apply = [this, sel](const TCamVidInf& f) {
        const QString key = f.key();
        if (sel) {
            m_mapSelVdInf.insert(f.startTime, f);
            if (!m_vecCheckedKeys.contains(key))
                m_vecCheckedKeys.append(key);
        } else {
            auto it = m_mapSelVdInf.find(f.startTime);
            if (it != m_mapSelVdInf.end() && it->id == f.id)
                m_mapSelVdInf.erase(it);
            m_vecCheckedKeys.removeOne(key);
        }
    };
    for (int i = 0; i < ui->rstGrdLayout->count(); ++i) {
        if (auto* tile = qobject_cast<SingleVdItem*>(ui->rstGrdLayout->itemAt(i)->widget())) {
            TCamVidInf f;
            // setSel fills f with the tile's fragment, which apply then needs.
            tile->setSel(sel, f);
            apply(f);
        }
    }
    // Tiles still to be built take their tick from the selection when they are built.
    for (int index : qAsConst(m_vecPendingTiles))
        apply(m_vecVdInf.at(index));
    ui->dwnPshBut->setEnabled(!m_mapSelVdInf.isEmpty());
}

void CldDownWnd::slot_getBkImg(QString strIdSttTm, const QPixmap* pPixmap)
{
    if (pPixmap)
        ui->dwnGrpLstWgt->setVdBkImg(strIdSttTm, pPixmap);
}

void CldDownWnd::slot_dwnPshButClked()
{
    // Drops the tiles but not m_mapSelVdInf, which is still needed for the count and the group
    // below.
    clrVdFragItem();
    if (m_nLayoutMode == 1)
        ui->stackedWidget->setCurrentWidget(ui->singleDevPage);
    else if (m_nLayoutMode == 4)
        ui->stackedWidget->setCurrentWidget(ui->fourDevPage);
    m_nQueNum += m_mapSelVdInf.size();
    setQueueText();
    ui->dwnGrpLstWgt->addOneGrp(m_tSelCam, m_mapSelVdInf, m_nQuerySttTm, m_nQueryEndTm, m_nRecType);
    slot_lstPshButClked();
}

// Lets go of the cached tiles of every visited page, not just those in the grid. They are
// disconnected and hidden at once, so they can neither call back nor be seen while waiting for
// dropDyingTiles. The fragments and the selection are left alone.
void CldDownWnd::clrVdFragItem()
{
    m_vecPendingTiles.clear();
    m_pTileTimer->stop();
    for (auto it = m_mapVdItem.begin(); it != m_mapVdItem.end(); ++it) {
        if (SingleVdItem* tile = it.value()) {
            disconnect(tile, nullptr, this, nullptr);
            ui->rstGrdLayout->removeWidget(tile);
            tile->hide();
            m_vecDyingTiles.append(tile);
            it.value() = nullptr;
        }
    }
    m_mapVdItem.clear();
    if (!m_vecDyingTiles.isEmpty())
        m_pDropTimer->start();
    m_vecShownKeys.clear();
    m_vecCheckedKeys.clear();
}

void CldDownWnd::dropDyingTiles()
{
    QElapsedTimer clock;
    clock.start();
    // The time is checked between deletions, so a single slow one can overrun the 4 ms. A tile
    // already destroyed with its parent reads as null through its QPointer, and deleting null does
    // nothing.
    while (!m_vecDyingTiles.isEmpty() && clock.elapsed() < kDropBudgetMs)
        delete m_vecDyingTiles.takeLast().data();
    if (!m_vecDyingTiles.isEmpty())
        m_pDropTimer->start();
}
