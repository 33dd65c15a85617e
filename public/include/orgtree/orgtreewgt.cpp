/*
 * Switches between a loading, a tree and a failure page according to the outcome of one request
 * for the top organisation. slot_getRootOrg sends it and slot_recvRootOrg sorts the result: a
 * network failure shows the failure page, a reload code goes to slot_autoReload, which leads
 * through m_pBackoff back to slot_reloadRootOrg, and a good reply puts the top into the list
 * widget. m_bManulReload and m_bPassvReload record who started a reload and decide whether its
 * failure is reported to the owner.
 */
#include "orgtreewgt.h"

#include "jasonparse.h"
#include "orgtreemanag.h"
#include "orgtreeres.h"
#include "qjsparse.h"
#include "reloadbackoff.h"
#include "treelog.h"
#include "ui_orgtreewgt.h"

#include <QMovie>
#include <QPainter>
#include <QStyleOption>

namespace {
const char *const kFailRetry = "组织树加载失败，请重试";
const char *const kFailReselect = "组织树加载失败，请重新选择组织或刷新组织";
const int kRootOrderCode = 100000;
} // namespace

OrgTreeWgt::OrgTreeWgt(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::OrgTreeWgt)
    , m_pMovie(nullptr)
    , m_pBackoff(new CReloadBackoff(this))
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    initCtrl();
}

OrgTreeWgt::~OrgTreeWgt()
{
    delete m_ui;
}

void OrgTreeWgt::initCtrl()
{
    m_pMovie = new QMovie(QStringLiteral(":/OrgTree/image/icon_loading.gif"), QByteArray(), this);
    m_ui->loadPicLbl->setMovie(m_pMovie);
    connect(m_ui->loadFailRetryPshBut, &QPushButton::clicked, this, &OrgTreeWgt::slot_retryClicked);
    connect(m_ui->listWidget, &OrgLstWgt::sigSel, this, &OrgTreeWgt::slot_recClkSel);
    // A node's reload request goes through the same pacing as the tree's own.
    connect(m_ui->listWidget, &OrgLstWgt::sigNeedUpRootOrg, this, &OrgTreeWgt::slot_autoReload);
    connect(m_ui->listWidget, &OrgLstWgt::sigSzChg, this, &OrgTreeWgt::sigTreeSzChg);
}

OrgLstWgt *OrgTreeWgt::orgList() const
{
    return m_ui->listWidget;
}

void OrgTreeWgt::setWndType(int nType)
{
    m_ui->listWidget->setWndType(nType);
}

// Calls slot_getRootOrg directly because slot_reloadRootOrg would set the selection just stored
// back to -1. The list widget receives the target before the request goes out, so it is in place
// when the top is added.
void OrgTreeWgt::setSelOrgId(int nOrgId, QMap<int, int> mapParent)
{
    m_bRetryAsksOwner = false;
    m_nSelOrgId = nOrgId;
    m_mapSelPath = mapParent;
    m_ui->listWidget->setSelOrg(nOrgId, mapParent);
    TREE_LOG("OrgTreeWgt::setSelOrgId", "slot_getRootOrg 0");
    slot_getRootOrg();
}

void OrgTreeWgt::showPage(QWidget *pPage)
{
    m_ui->stackedWidget->setCurrentWidget(pPage);
}

void OrgTreeWgt::showLoading()
{
    m_pMovie->start();
    showPage(m_ui->loadPage);
}

void OrgTreeWgt::clearTree()
{
    m_ui->listWidget->clearList();
}

void OrgTreeWgt::showTreePage(int nPage)
{
    // isVisible() is false also while an ancestor is hidden; the page then stays as it was.
    if (!isVisible())
        return;
    if (nPage == 1)
        showPage(m_ui->loadPage);
    else if (nPage == 2)
        showPage(m_ui->norPage);
    else if (nPage == 3)
        showPage(m_ui->failPage);
}

void OrgTreeWgt::showFailPage(QString strCode)
{
    showTreePage(3);
    // A code other than a reload code, the empty one included, makes the retry button ask the
    // owner through sigGetParent; this lasts until setSelOrgId clears the flag.
    if (!strCode.isEmpty() && QJsParse::isReloadErrCode(strCode)) {
        m_ui->loadFailNtLbl->setText(QString::fromUtf8(kFailReselect));
    } else {
        m_ui->loadFailNtLbl->setText(QString::fromUtf8(kFailRetry));
        m_bRetryAsksOwner = true;
    }
}

void OrgTreeWgt::setTreeWidth(int nWth, int n2, int n3)
{
    m_ui->listWidget->setTreeWidth(nWth, n2, n3);
}

int OrgTreeWgt::updateSomeOrgInfo(int nOrgId)
{
    // Nothing names an organisation to ask for again, so the selected one yields -2.
    return nOrgId == m_nSelOrgId ? -2 : -1;
}

void OrgTreeWgt::setAutoReloadLimits(int nFirstDelayMs, int nMaxReloads)
{
    m_pBackoff->setLimits(nFirstDelayMs, nMaxReloads);
}

void OrgTreeWgt::slot_getRootOrg()
{
    // A reload still waiting in the backoff would ask for the top once more after this request, so
    // it is dropped. Its place in the count is kept.
    m_pBackoff->cancel();
    m_pMovie->start();
    showPage(m_ui->loadPage);
    OrgTreeManag *pManag = OrgTreeManag::getInstance();
    // Disconnecting first keeps a single connection when this is called again while a request is
    // still out; otherwise the slot would run twice per result.
    disconnect(pManag, &OrgTreeManag::sigGetOrgResult, this, &OrgTreeWgt::slot_recvRootOrg);
    connect(pManag, &OrgTreeManag::sigGetOrgResult, this, &OrgTreeWgt::slot_recvRootOrg);
    TREE_LOG("OrgTreeWgt::slot_getRootOrg", "HttpGetOrg id:0");
    // If the top is already pending for another tree, this is the id of that request, and both
    // trees take the same result.
    m_nRootReqId = pManag->HttpGetOrg(0);
}

void OrgTreeWgt::slot_reloadRootOrg(int nManOrPass)
{
    TREE_LOG("OrgTreeWgt::slot_reloadRootOrg", "nManOrPass:%d", nManOrPass);
    m_nRootParentId = -1;
    m_nCurOrgId = -1;
    m_nSelOrgId = -1;
    m_vecRootOrg.clear();
    if (nManOrPass == 0) {
        m_bManulReload = true;
        // Only a user reload restarts the count. If automatic ones did so too, the limit would
        // never be reached.
        m_pBackoff->reset();
    } else if (nManOrPass == 1) {
        m_bPassvReload = true;
    }
    TREE_LOG("OrgTreeWgt::slot_reloadRootOrg", "slot_getRootOrg 0");
    slot_getRootOrg();
}

void OrgTreeWgt::slot_autoReload()
{
    // schedule() is true also while a reload is waiting, so several nodes asking at once cause one
    // reload. With the defaults the waits are 1000, 2000 and 4000 ms; a fourth request in that row
    // is refused and ends on the failure page.
    if (m_pBackoff->schedule([this] { slot_reloadRootOrg(1); }))
        return;
    TREE_LOG("OrgTreeWgt::slot_autoReload", "reload limit reached");
    showFailed();
    endReloadAfterFailure();
}

void OrgTreeWgt::showFailed()
{
    m_pMovie->stop();
    showPage(m_ui->failPage);
}

// A failed user reload is announced with sigGetOrgFail(1), a failed automatic one ends silently.
void OrgTreeWgt::endReloadAfterFailure()
{
    if (m_bManulReload) {
        m_bManulReload = false;
        emit sigGetOrgFail(1);
    } else {
        m_bPassvReload = false;
    }
}

void OrgTreeWgt::slot_recvRootOrg(int nRet, QString strDescp, QByteArray byArrRes, QString id)
{
    Q_UNUSED(strDescp);
    // Results of the nodes' requests reach this slot too: take only the top's.
    if (m_nRootReqId == 0 || id != QLatin1String("0")
        || OrgTreeManag::getInstance()->currentResultId() != m_nRootReqId)
        return;
    // Cleared before any signal goes out: a listener may start a new load from its slot, and
    // clearing later would wipe the id of that new request.
    m_nRootReqId = 0;
    disconnect(OrgTreeManag::getInstance(), &OrgTreeManag::sigGetOrgResult, this, &OrgTreeWgt::slot_recvRootOrg);
    TREE_LOG("OrgTreeWgt::slot_recvRootOrg", "byArrRes:%s", byArrRes.constData());

    // No automatic reload follows a network failure or time-out; the user has to press retry.
    if (nRet != 0 || byArrRes.isEmpty()) {
        showFailed();
        emit sigGetOrgFail(0);
        return;
    }

    QString strCode;
    CJasonParse parser;
    if (!parser.ParseOrgaz(byArrRes, &m_vecRootOrg, &strCode)) {
        // With both flags set no further automatic reload is tried. For example, a user reload
        // answered with a reload code is followed by one automatic reload; if that gets the code
        // too, the failure page shows although the backoff would still allow more.
        if (QJsParse::isReloadErrCode(strCode) && !(m_bManulReload && m_bPassvReload)) {
            TREE_LOG("OrgTreeWgt::slot_recvRootOrg", "30007");
            m_pMovie->start();
            showPage(m_ui->loadPage);
            slot_autoReload();
            return;
        }
        showFailed();
        endReloadAfterFailure();
        return;
    }

    m_pMovie->stop();
    showPage(m_ui->norPage);
    // Exactly one top organisation is expected; with none or several, nothing is added to the list
    // and sigGetRootOrgCam is not sent.
    if (m_vecRootOrg.size() == 1) {
        m_tRootOrgInf = m_vecRootOrg.first();
        // Level and order code are fixed here for the top, whatever the parsed record held.
        m_tRootOrgInf.level = 1;
        m_tRootOrgInf.orderCode = kRootOrderCode;
        m_nCurOrgId = m_tRootOrgInf.id;
        TREE_LOG("OrgTreeWgt::slot_recvRootOrg", "!m_bManulReload && !m_bPassvReload get m_nCurOrgId %d", m_nCurOrgId);
        m_nRootParentId = m_tRootOrgInf.parentId;
        // Stays -1 unless addRootOrg reports a selection, and then m_nSelOrgId keeps its value. 0
        // counts as a valid id.
        int nSelId = -1;
        m_ui->listWidget->addRootOrg(m_nRootParentId, m_tRootOrgInf, &nSelId);
        if (nSelId >= 0)
            m_nSelOrgId = nSelId;
        TREE_LOG("OrgTreeWgt::slot_recvRootOrg", "getting suc set orginal");
        emit sigGetRootOrgCam(m_tRootOrgInf);
    }
    if (m_bManulReload)
        m_bManulReload = false;
    else if (m_bPassvReload)
        m_bPassvReload = false;
}

void OrgTreeWgt::slot_retryClicked()
{
    TREE_LOG("OrgTreeWgt::slot_retryClicked", "m_ui.loadFailRetryPshBut clicked");
    if (m_bRetryAsksOwner)
        emit sigGetParent();
    else
        slot_reloadRootOrg(0);
}

void OrgTreeWgt::slot_recClkSel(org_info tOrgInf)
{
    // Needs the previous selection as well as the new one, so it must run before m_nSelOrgId is
    // overwritten.
    m_ui->listWidget->clearOtherSel(tOrgInf.id, m_nSelOrgId);
    m_tSelOrgInf = tOrgInf;
    m_nSelOrgId = tOrgInf.id;
    emit sigSelOrg(tOrgInf);
}

// A QWidget subclass does not paint its style sheet background by itself; drawing PE_Widget here
// makes the style sheet take effect.
void OrgTreeWgt::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}
