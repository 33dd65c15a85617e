/*
 * Loads groups one page at a time and shows the state of the load as one page of a stacked widget.
 * A load started by the owner, the page selector, the list or a retry ends in requestPage, which
 * notes the id of the request. slot_recvRootGrp takes the reply with that id, parses it and fills
 * the list, or shows the empty or failure page, or has the backoff start another load. The serials
 * of the current and the selected group are kept between loads, except that slot_reloadRootGrp
 * forgets both.
 */
#include "grptreewgt.h"

#include "grptreemanag.h"
#include "jasonparse.h"
#include "orgtreeres.h"
#include "qjsparse.h"
#include "reloadbackoff.h"
#include "treelog.h"
#include "ui_grptreewgt.h"

#include <QMovie>
#include <QPainter>
#include <QStyleOption>

namespace {
// Equals no group serial: nothing is current or selected.
const char *const kNoSerial = "-1";
} // namespace

GrpTreeWgt::GrpTreeWgt(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::GrpTreeWgt)
    , m_pMovie(nullptr)
    , m_pBackoff(new CReloadBackoff(this))
{
    // Comes before setupUi and initCtrl, since initCtrl opens the movie by a resource path.
    OrgTree_InitResources();
    m_ui->setupUi(this);
    initCtrl();
}

GrpTreeWgt::~GrpTreeWgt()
{
    // The form object is not a QObject, so no parent frees it; the widgets it points to are
    // children and go with this widget.
    delete m_ui;
}

void GrpTreeWgt::initCtrl()
{
    m_pMovie = new QMovie(QStringLiteral(":/OrgTree/image/icon_loading.gif"), QByteArray(), this);
    m_ui->loadPicLbl->setMovie(m_pMovie);
    m_ui->nonePicLbl->hide();
    // The retry button counts as a user reload (0), while a request from the list below counts as
    // the tree's own (1). slot_recvRootGrp treats failures of the two differently.
    connect(m_ui->loadFailRetryPshBut, &QPushButton::clicked, this, [this] { slot_reloadRootGrp(0); });
    connect(m_ui->listWidget, &GrpLstWgt::sigSel, this, &GrpTreeWgt::slot_recClkSel);
    connect(m_ui->listWidget, &GrpLstWgt::sigNeedUpRootGrp, this, [this] { slot_reloadRootGrp(1); });
    connect(m_ui->listWidget, &GrpLstWgt::sigSzChg, this, &GrpTreeWgt::sigTreeSzChg);
    // Must precede any setTotCnt, which divides by this number; the selector's own default is 16,
    // not the 10 used here.
    m_ui->pageWgt->setOnePageCnt(m_nOnePageCnt);
    connect(m_ui->pageWgt, &MultPageWgt::sigGetPageInf, this, &GrpTreeWgt::slot_getOnePageGrpInf);
}

GrpLstWgt *GrpTreeWgt::grpList() const
{
    return m_ui->listWidget;
}

MultPageWgt *GrpTreeWgt::pageSelector() const
{
    return m_ui->pageWgt;
}

void GrpTreeWgt::showPage(QWidget *pPage)
{
    m_ui->stackedWidget->setCurrentWidget(pPage);
}

void GrpTreeWgt::requestPage(int nPage, int nOnePageCnt)
{
    // A reload still waiting in the backoff would later replace the page asked for now with page
    // 1, so it is dropped first.
    m_pBackoff->cancel();
    GrpTreeManag *pManag = GrpTreeManag::getInstance();
    // Disconnecting first keeps a single connection when a new request starts before the last one
    // was answered; otherwise the slot would run twice per reply.
    disconnect(pManag, &GrpTreeManag::sigGetGrpResult, this, &GrpTreeWgt::slot_recvRootGrp);
    connect(pManag, &GrpTreeManag::sigGetGrpResult, this, &GrpTreeWgt::slot_recvRootGrp);
    m_nAwaitReqId = pManag->HttpGetGrp(QString(), nPage, nOnePageCnt, 0);
}

void GrpTreeWgt::slot_getRootGrp()
{
    m_pMovie->start();
    showPage(m_ui->loadPage);
    // The selector must be back on page 1 before the reply comes, because setTotCnt highlights the
    // first number only then. The selection is left alone, which setSelGrpInf relies on.
    m_ui->pageWgt->resetPage();
    m_nCurPage = 1;
    requestPage(1, m_nOnePageCnt);
}

void GrpTreeWgt::slot_reloadRootGrp(int nManOrPass)
{
    // Until a non-empty page arrives, the current serial matches no group, so updateSomeGrpInfo
    // refuses real serials in the meantime.
    m_strCurSerl = QString::fromLatin1(kNoSerial);
    m_strSelSerl = QString::fromLatin1(kNoSerial);
    m_lstGrp.clear();
    if (nManOrPass == 0) {
        m_bManulReload = true;
        // A user reload starts the backoff afresh; a reload by the tree itself must not, or the
        // limit on automatic reloads would not be reached.
        m_pBackoff->reset();
    } else if (nManOrPass == 1) {
        m_bPassvReload = true;
    }
    slot_getRootGrp();
}

void GrpTreeWgt::slot_getOnePageGrpInf(int nPageNm, int nOnePageCnt)
{
    // Set before the reply, which reads it to decide whether to pass the total on. The page now
    // shown stays up while loading.
    m_nCurPage = nPageNm;
    requestPage(nPageNm, nOnePageCnt);
}

void GrpTreeWgt::slot_recvRootGrp(int nRet, QString strDescp, QByteArray byArrRes)
{
    Q_UNUSED(strDescp);
    // Only the page asked for last counts; answers to earlier requests are left alone.
    if (m_nAwaitReqId == 0 || GrpTreeManag::getInstance()->currentResultId() != m_nAwaitReqId)
        return;
    // The request is closed before any signal goes out, so a handler may start a new load at once
    // without this code undoing it.
    m_nAwaitReqId = 0;
    disconnect(GrpTreeManag::getInstance(), &GrpTreeManag::sigGetGrpResult, this, &GrpTreeWgt::slot_recvRootGrp);

    // A failed transfer or an empty body gives nothing to parse, so no automatic reload is tried
    // here.
    if (nRet == -1 || byArrRes.isEmpty()) {
        m_pMovie->stop();
        showPage(m_ui->failPage);
        emit sigGetGrpFail(0);
        return;
    }
    if (nRet != 0)
        return;

    QVector<GROUP_INFO> vecGrp;
    QString strCode;
    int nTotal = 0, nPage = 0, nSize = 0;
    CJasonParse parser;
    const bool bParsed = parser.ParseGrp(byArrRes, &vecGrp, &strCode, &nTotal, &nPage, &nSize);
    m_lstGrp = vecGrp.toList();
    if (!bParsed) {
        bool bReloading = false;
        // No automatic reload is scheduled when a user reload and a passive one are both marked as
        // running. When schedule declines, bReloading stays false and the failure page shows.
        if (QJsParse::isReloadErrCode(strCode) && !(m_bManulReload && m_bPassvReload))
            bReloading = m_pBackoff->schedule([this] { slot_reloadRootGrp(1); });
        if (bReloading) {
            m_pMovie->start();
            showPage(m_ui->loadPage);
        } else {
            TREE_LOG("GrpTreeWgt::slot_recvRootGrp", "failed, code:%s", strCode.toLocal8Bit().constData());
            m_pMovie->stop();
            showPage(m_ui->failPage);
        }
        // The owner hears of a failed user reload even when an automatic one has just been
        // scheduled; a failed passive reload is not signalled.
        if (m_bManulReload) {
            m_bManulReload = false;
            emit sigGetGrpFail(1);
        } else {
            m_bPassvReload = false;
        }
        return;
    }

    m_pBackoff->reset();
    m_pMovie->stop();
    showPage(m_ui->norPage);
    if (m_lstGrp.isEmpty()) {
        showPage(m_ui->emptyPage);
        emit sigEmptyGrp();
    } else {
        for (int i = 0; i < m_lstGrp.size(); ++i) {
            m_lstGrp[i].level = 0;
            m_lstGrp[i].rowNo = (i + 1) * m_nCurPage;
        }
        // The copy gets level 1 while the rows in the list keep level 0, so the two must not be
        // used interchangeably.
        m_tCurGrp = m_lstGrp.first();
        m_tCurGrp.level = 1;
        m_strCurSerl = m_tCurGrp.groupSerial;
        QString strOut;
        m_ui->listWidget->setRootPage(m_strCurSerl, m_tCurGrp, &strOut, m_lstGrp);
        // An empty strOut means the list reported no selection, and the serial remembered here
        // stays.
        if (!strOut.isEmpty())
            m_strSelSerl = strOut;
        // The total is taken from page 1 alone, so turning to page 3 leaves the selector's layout
        // as it is.
        if (m_nCurPage == 1)
            m_ui->pageWgt->setTotCnt(nTotal);
        emit sigGetRootGrpCam(m_tCurGrp);
    }
    if (m_bManulReload)
        m_bManulReload = false;
    else if (m_bPassvReload)
        m_bPassvReload = false;
}

void GrpTreeWgt::slot_recClkSel(TGrpInf tGrpInf)
{
    // Must run before m_strSelSerl is overwritten, as it needs both the new serial and the old
    // one.
    m_ui->listWidget->clearOtherSel(tGrpInf.groupSerial, m_strSelSerl);
    m_tSelGrp = tGrpInf;
    m_strSelSerl = tGrpInf.groupSerial;
    emit sigSelGrp(tGrpInf);
}

void GrpTreeWgt::setSelGrpInf(QString strSerl, QMap<int, QString> mapPath)
{
    m_strSelSerl = strSerl;
    m_mapSelPath = mapPath;
    m_ui->listWidget->setSelInf(strSerl, mapPath);
    slot_getRootGrp();
}

int GrpTreeWgt::updateSomeGrpInfo(QString strGrpSerl)
{
    if (strGrpSerl != m_strCurSerl)
        return -1;
    // Page 1 again into the list, on the page now shown.
    m_ui->pageWgt->resetPage();
    m_nCurPage = 1;
    requestPage(1, m_nOnePageCnt);
    return 0;
}

void GrpTreeWgt::showTreePage(int nPage)
{
    if (nPage == 1)
        showPage(m_ui->loadPage);
    else if (nPage == 2)
        showPage(m_ui->norPage);
    else if (nPage == 3)
        showPage(m_ui->failPage);
}

void GrpTreeWgt::clearTree()
{
    m_ui->listWidget->clearLst();
}

void GrpTreeWgt::setWndType(int nType)
{
    m_ui->listWidget->setWndType(nType);
}

int GrpTreeWgt::getVisibleRowCnt() const
{
    return m_ui->listWidget->getVisibleRowCnt();
}

void GrpTreeWgt::setMaxHeight(int nHgt)
{
    m_ui->listWidget->setMaxHeight(nHgt);
}

void GrpTreeWgt::setAutoReloadLimits(int nFirstDelayMs, int nMaxReloads)
{
    m_pBackoff->setLimits(nFirstDelayMs, nMaxReloads);
}

void GrpTreeWgt::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // A plain QWidget subclass does not draw its style sheet background unless paintEvent asks the
    // style to.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}
