/*
 * Takes one tree node from an opening click to a loaded child list. initInf asks for the children
 * whenever it opens the node, while a click or a selection path asks only when none are held. The
 * answer comes back in slot_getOrg, which numbers the children and hands them to the list, or
 * shows the failure page. m_nReqId ties an answer to the latest request. Sizes climb the tree
 * through slot_szChg, where each node adds its own row to the height of its list.
 */
#include "oneorgnodewgt.h"

#include "jasonparse.h"
#include "orgtreemanag.h"
#include "orgtreeres.h"
#include "qjsparse.h"
#include "rowtext.h"
#include "treelog.h"
#include "ui_oneorgnodewgt.h"

#include <QMovie>

namespace {
const int kDeepestOrderLevel = 6;

// Weight of one child at nLevel within an order code: 10000 at level 2, 1000 at level 3, down to 1
// at level 6. Deeper levels skip the loop and get 1 as well, so the caller checks the level first.
int orderStep(int nLevel)
{
    int n = 1;
    for (int i = nLevel; i < kDeepestOrderLevel; ++i)
        n *= 10;
    return n;
}
} // namespace

OneOrgNodeWgt::OneOrgNodeWgt(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::OneOrgNodeWgt)
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    m_ui->stackedWidget->hide();
    m_pMovie = new QMovie(QStringLiteral(":/OrgTree/image/icon_loading.gif"), QByteArray(), this);
    m_ui->loadGifLbl->setMovie(m_pMovie);

    connect(m_ui->parentOrgWgt, &SingleOrgItem::sigExpClcked, this, &OneOrgNodeWgt::slot_expClcked);
    connect(m_ui->parentOrgWgt, &SingleOrgItem::sigSelClked, this, &OneOrgNodeWgt::sigSel);
    connect(m_ui->listWidget, &OrgLstWgt::sigSel, this, &OneOrgNodeWgt::sigSel);
    connect(m_ui->listWidget, &OrgLstWgt::sigNeedUpRootOrg, this, &OneOrgNodeWgt::sigNeedUpRootOrg);
    connect(m_ui->listWidget, &OrgLstWgt::sigSzChg, this, &OneOrgNodeWgt::slot_szChg);
    connect(m_ui->loadFailRetryPshBut, &QPushButton::clicked, this, &OneOrgNodeWgt::slot_retryClkced);
}

OneOrgNodeWgt::~OneOrgNodeWgt()
{
    delete m_ui;
}

// The row takes the window type as it stands now, so setWndType has to come first; called later,
// it reaches only the child list. A parent with nExpand other than 1 leaves the area below as it
// was.
void OneOrgNodeWgt::initInf(ORGA_INFO tOrgInf, int nExpand)
{
    m_tOrgInf = tOrgInf;
    m_ui->parentOrgWgt->setInfo(tOrgInf, nExpand, m_nWndType);
    if (!tOrgInf.isParent) {
        m_ui->stackedWidget->hide();
        resize(width(), RowText::kRowHeight);
    } else if (nExpand == 1) {
        m_ui->stackedWidget->show();
        m_pMovie->start();
        askChildren();
    }
}

void OneOrgNodeWgt::setWndType(int nType)
{
    m_nWndType = nType;
    m_ui->listWidget->setHandedType(nType);
}

void OneOrgNodeWgt::askChildren()
{
    m_ui->stackedWidget->setCurrentWidget(m_ui->loadPage);
    emit sigSzChg(m_tOrgInf.id, width(), 2 * RowText::kRowHeight);
    OrgTreeManag *pManag = OrgTreeManag::getInstance();
    // A node closed and reopened before its answer came asks again while still connected; without
    // this line the slot would be connected twice. The new m_nReqId then makes the earlier answer
    // count as foreign.
    disconnect(pManag, &OrgTreeManag::sigGetOrgResult, this, &OneOrgNodeWgt::slot_getOrg);
    connect(pManag, &OrgTreeManag::sigGetOrgResult, this, &OneOrgNodeWgt::slot_getOrg);
    TREE_LOG("OneOrgNodeWgt::askChildren", "HttpGetOrg id:%d", m_tOrgInf.id);
    m_nReqId = pManag->HttpGetOrg(m_tOrgInf.id);
}

// Closing does not cancel a running request. Opening asks again whenever no children are held, be
// it after a failure or after an empty answer.
void OneOrgNodeWgt::slot_expClcked(org_info tOrgInf, bool bChecked)
{
    if (!bChecked) {
        m_szOpen = size();
        m_ui->stackedWidget->hide();
        resize(width(), RowText::kRowHeight);
        emit sigSzChg(m_tOrgInf.id, width(), RowText::kRowHeight);
        return;
    }
    if (!tOrgInf.isParent)
        return;
    m_ui->stackedWidget->show();
    if (!m_vecChildren.isEmpty()) {
        resize(m_szOpen);
        emit sigSzChg(m_tOrgInf.id, m_szOpen.width(), m_szOpen.height());
        m_ui->stackedWidget->setCurrentWidget(m_ui->lstPage);
    } else {
        askChildren();
    }
}

void OneOrgNodeWgt::slot_retryClkced()
{
    m_pMovie->start();
    askChildren();
}

void OneOrgNodeWgt::slot_szChg(int nWth, int nHgt)
{
    resize(nWth, nHgt + RowText::kRowHeight);
    emit sigSzChg(m_tOrgInf.id, nWth, nHgt + RowText::kRowHeight);
}

void OneOrgNodeWgt::slot_getOrg(int nRet, QString strDescp, QByteArray byArrRes, QString qstrId)
{
    Q_UNUSED(strDescp);
    // Results go to every waiting node: take only the answer to this node's request.
    if (m_nReqId == 0 || qstrId != QString::number(m_tOrgInf.id)
        || OrgTreeManag::getInstance()->currentResultId() != m_nReqId)
        return;
    m_nReqId = 0;
    disconnect(OrgTreeManag::getInstance(), &OrgTreeManag::sigGetOrgResult, this, &OneOrgNodeWgt::slot_getOrg);
    TREE_LOG("OneOrgNodeWgt::slot_getOrg", "byArrRes:%s", byArrRes.constData());
    m_pMovie->stop();
    if (nRet != 0) {
        m_ui->stackedWidget->setCurrentWidget(m_ui->failPage);
        return;
    }

    QString strCode;
    CJasonParse parser;
    if (!parser.ParseOrgaz(byArrRes, &m_vecChildren, &strCode)) {
        m_ui->stackedWidget->setCurrentWidget(m_ui->failPage);
        if (QJsParse::isReloadErrCode(strCode)) {
            TREE_LOG("OneOrgNodeWgt::slot_getOrg", "30007");
            emit sigNeedUpRootOrg();
        }
        return;
    }

    const int nCount = m_vecChildren.size();
    for (int i = 0; i < nCount; ++i) {
        ORGA_INFO &child = m_vecChildren[i];
        child.level = m_tOrgInf.level + 1;
        // Under a parent with code 0, the second child at level 2 gets 2 * 10000 = 20000, and that
        // child's third child at level 3 gets 20000 + 3 * 1000 = 23000. Outside levels 2 to 6 the
        // code is 0.
        child.orderCode = child.level >= 2 && child.level <= kDeepestOrderLevel
                              ? m_tOrgInf.orderCode + (i + 1) * orderStep(child.level)
                              : 0;
    }
    m_ui->stackedWidget->setCurrentWidget(m_ui->lstPage);
    const int nWth = width();
    m_ui->listWidget->resize(nWth, RowText::kRowHeight * nCount);
    // isHidden reads this area's own flag, so an open node inside a hidden window still takes its
    // new size: three children make four rows.
    if (m_ui->stackedWidget->isHidden()) {
        // Closed while the answer was on its way: open at this size next time.
        m_szOpen = QSize(nWth, RowText::kRowHeight * (nCount + 1));
    } else {
        resize(nWth, RowText::kRowHeight * (nCount + 1));
        emit sigSzChg(m_tOrgInf.id, nWth, RowText::kRowHeight * (nCount + 1));
    }
    m_ui->listWidget->addOrgNodes(m_tOrgInf.id, m_vecChildren);
}

void OneOrgNodeWgt::setSelPath(int nSelId, QMap<int, int> mapPath)
{
    m_nSelId = nSelId;
    m_mapSelPath = mapPath;
    m_ui->listWidget->setSelOrg(nSelId, mapPath);
    const bool bSelected = m_tOrgInf.id == nSelId;
    const auto it = mapPath.constFind(m_tOrgInf.level);
    // With the path 2 -> 14, 3 -> 27, the level 2 node 14 opens and its sibling 15 does not. A
    // leaf on the path stays closed, because slot_expClcked returns for it.
    if (m_tOrgInf.level >= 2 && it != mapPath.constEnd() && it.value() == m_tOrgInf.id) {
        m_ui->parentOrgWgt->setExpChecked(bSelected ? 1 : 0);
        slot_expClcked(m_tOrgInf, true);
        return;
    }
    if (bSelected)
        m_ui->parentOrgWgt->setSelected();
}

// Tries the own row first, then the nodes below, and stops at the first row cleared. nPrevId is
// only handed down.
int OneOrgNodeWgt::clearOtherSel(bool bKeep, int nNewId, int nPrevId)
{
    if (bKeep)
        return 0;
    if (m_ui->parentOrgWgt->clearSelIfOther(nNewId) == 1)
        return 1;
    if (m_tOrgInf.isParent && m_ui->listWidget->clearOtherSel(nNewId, nPrevId) == 1)
        return 1;
    return 0;
}
