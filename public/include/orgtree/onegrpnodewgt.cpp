/*
 * Shows one group as a row with a stacked area below it for a list of groups, a loading page and a
 * failure page. Clicks on the row or in the list go out as the same selection signal, with a flag
 * noting which of the two it was. When the height changes through loading, collapsing or the inner
 * list, the node resizes itself and reports its serial and new size, so that its owner can make
 * room. setGrpInf must come first, as the other methods use the stored group.
 */
#include "onegrpnodewgt.h"

#include "grptreemanag.h"
#include "jasonparse.h"
#include "orgtreeres.h"
#include "rowtext.h"
#include "treelog.h"
#include "ui_onegrpnodewgt.h"

#include <QMovie>

namespace {
const int kOnePageNum = 10;
} // namespace

OneGrpNodeWgt::OneGrpNodeWgt(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::OneGrpNodeWgt)
    , m_pMovie(nullptr)
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    initCtrl();
}

OneGrpNodeWgt::~OneGrpNodeWgt()
{
    delete m_ui;
}

void OneGrpNodeWgt::initCtrl()
{
    // The node starts collapsed, with its own row alone.
    m_ui->stackedWidget->hide();
    m_pMovie = new QMovie(QStringLiteral(":/OrgTree/image/icon_loading.gif"), QByteArray(), this);
    m_ui->loadGifLbl->setMovie(m_pMovie);
    connect(m_ui->parentGrpWgt, &SingleGrpItem::sigExpClcked, this, &OneGrpNodeWgt::slot_expClcked);
    // The flag is set before the signal, so a receiver already finds the node marked as selected.
    connect(m_ui->parentGrpWgt, &SingleGrpItem::sigSelClked, this, [this](TGrpInf tGrpInf) {
        m_bSelected = true;
        emit sigSel(tGrpInf);
    });
    connect(m_ui->listWidget, &GrpLstWgt::sigSel, this, [this](TGrpInf tGrpInf) {
        m_bChildSelected = true;
        emit sigSel(tGrpInf);
    });
    connect(m_ui->listWidget, &GrpLstWgt::sigNeedUpRootGrp, this, &OneGrpNodeWgt::sigNeedUpRootGrp);
    connect(m_ui->listWidget, &GrpLstWgt::sigSzChg, this, &OneGrpNodeWgt::slot_szChg);
    connect(m_ui->loadFailRetryPshBut, &QPushButton::clicked, this, &OneGrpNodeWgt::slot_retryClkced);
}

void OneGrpNodeWgt::setGrpInf(GROUP_INFO tGrpInf, int n1, int n2)
{
    m_tGrpInf = tGrpInf;
    m_ui->parentGrpWgt->setGrpInf(tGrpInf, n1, n2);
    m_ui->stackedWidget->hide();
    // The height is cut back to the row, matching the area just hidden. No size signal is sent
    // here, so the caller must allow for the new height itself.
    resize(width(), m_ui->parentGrpWgt->height());
}

void OneGrpNodeWgt::setSelInf(QString strSelSerl, QMap<int, QString> mapPath)
{
    m_strSelSerl = strSelSerl;
    m_mapSelPath = mapPath;
    m_ui->listWidget->setSelInf(strSelSerl, mapPath);
    const bool bSelected = strSelSerl == m_tGrpInf.groupSerial;
    // The path names one serial per level: a level 2 group is on it when the entry for 2 is its
    // own serial. Such a row is set expanded, and selected as well only if it is the target
    // itself. Groups of level 1 or less skip this and can just be selected.
    if (m_tGrpInf.level > 1 && mapPath.value(m_tGrpInf.level) == m_tGrpInf.groupSerial) {
        m_ui->parentGrpWgt->setExpandSel(bSelected ? 1 : 0);
        slot_expClcked(m_tGrpInf, true);
        return;
    }
    if (bSelected)
        m_ui->parentGrpWgt->setSel();
}

int OneGrpNodeWgt::clearSelIfOther(bool bKeep, QString strNewSerl, QString strOldSerl)
{
    Q_UNUSED(strOldSerl);
    // Returns 1 only when the row really gave up its selection; with bKeep the row is not even
    // asked.
    if (bKeep || m_ui->parentGrpWgt->clearSelIfOther(strNewSerl) != 1)
        return 0;
    m_bSelected = false;
    return 1;
}

bool OneGrpNodeWgt::isRowSelected() const
{
    return m_ui->parentGrpWgt->isSelected();
}

int OneGrpNodeWgt::getVisibleRowCnt() const
{
    // Rows count while the list page is on screen; the node's own row is not included, and a
    // loading or failure page counts as 0.
    if (m_ui->stackedWidget->isVisible() && m_ui->stackedWidget->currentWidget() == m_ui->lstPage)
        return m_ui->listWidget->getVisibleRowCnt();
    return 0;
}

void OneGrpNodeWgt::slot_expClcked(TGrpInf tGrpInf, bool bChecked)
{
    Q_UNUSED(tGrpInf);
    if (bChecked)
        return; // groups have nothing below them
    m_ui->stackedWidget->hide();
    // Resized before the signal, so an owner that measures the node in its handler sees the
    // collapsed height.
    resize(width(), RowText::kRowHeight);
    emit sigSzChg(m_tGrpInf.groupSerial, width(), RowText::kRowHeight);
}

void OneGrpNodeWgt::slot_retryClkced()
{
    m_ui->stackedWidget->setCurrentWidget(m_ui->loadPage);
    m_pMovie->start();
    GrpTreeManag *pManag = GrpTreeManag::getInstance();
    // Repeated retries would otherwise add up connections and handle one reply several times.
    disconnect(pManag, &GrpTreeManag::sigGetGrpResult, this, &OneGrpNodeWgt::slot_getGrp);
    connect(pManag, &GrpTreeManag::sigGetGrpResult, this, &OneGrpNodeWgt::slot_getGrp);
    m_nReqId = pManag->HttpGetGrp(m_tGrpInf.groupSerial, 1, kOnePageNum, 0);
}

void OneGrpNodeWgt::slot_szChg(int nWth, int nHgt)
{
    // The list reports its own height, so the node's row is added: three rows in the list make
    // four row heights.
    resize(nWth, nHgt + RowText::kRowHeight);
    emit sigSzChg(m_tGrpInf.groupSerial, nWth, nHgt + RowText::kRowHeight);
}

void OneGrpNodeWgt::slot_getGrp(int nRet, QString strDescp, QByteArray byArrRes)
{
    Q_UNUSED(strDescp);
    // The manager is shared and its signal reaches every connected widget, so the id tells whether
    // this reply answers this node's request.
    if (m_nReqId == 0 || GrpTreeManag::getInstance()->currentResultId() != m_nReqId)
        return;
    m_nReqId = 0;
    disconnect(GrpTreeManag::getInstance(), &GrpTreeManag::sigGetGrpResult, this, &OneGrpNodeWgt::slot_getGrp);
    m_pMovie->stop();
    QVector<GROUP_INFO> vecGrp;
    QString strCode;
    int nTotal = 0, nPage = 0, nSize = 0;
    CJasonParse parser;
    // The body is parsed only when the transfer succeeded; a bad transfer and an unreadable reply
    // both end on the failure page, where the user can retry.
    if (nRet != 0 || !parser.ParseGrp(byArrRes, &vecGrp, &strCode, &nTotal, &nPage, &nSize)) {
        m_ui->stackedWidget->setCurrentWidget(m_ui->failPage);
        return;
    }
    m_ui->stackedWidget->setCurrentWidget(m_ui->lstPage);
    m_ui->listWidget->addPage(m_tGrpInf.groupSerial, vecGrp.toList());
    // Computed from the groups received: four groups give five row heights with the node's own
    // row, and an empty reply leaves just that row.
    const int nHgt = RowText::kRowHeight * vecGrp.size();
    resize(width(), nHgt + RowText::kRowHeight);
    emit sigSzChg(m_tGrpInf.groupSerial, width(), nHgt + RowText::kRowHeight);
}
