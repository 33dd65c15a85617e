/*
 * Shows the cameras of one organisation or group a page at a time, with a check box or radio
 * button in each row. setOrgInf or setGrpInf stores the source and requests page 1 through the
 * shared CHttpClient; the reply slot checks the request id, handleReply parses the text and picks
 * the page to show, and showCurPage builds the rows. The selection lives in two maps,
 * m_mapSelByIdx by row index and m_mapSelByKey by camKey, which outlast a change of page. The kind
 * and the modes must be set before a request, as they choose the call and its signal.
 */
#include "orgcamtablewgt.h"
#include "ui_orgcamtablewgt.h"

#include "camselectlog.h"
#include "camselectres.h"
#include "common/plaintooltip.h"
#include "httpclient.h"
#include "qjsparse.h"
#include "selcamdatacenter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// A missing key, a text such as "5" and a number that is no whole int, such as 1.5, all come out
// as 0.
int jsonInt(const QJsonObject& obj, const char* key)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    return v.isDouble() ? v.toInt() : 0;
}

std::string jsonText8(const QJsonObject& obj, const char* key)
{
    return obj.value(QLatin1String(key)).toString().toUtf8().toStdString();
}

// Just the number 1 counts as true; JSON true, the text "1" and the number 2 give false.
bool jsonIsOne(const QJsonObject& obj, const char* key)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    return v.isDouble() && v.toDouble() == 1.0;
}

// The stripes of one page of the form, first to last.
QList<QWidget*> stripesOf(QWidget* page, const QString& prefix)
{
    // The prefix lstWgt finds lstWgt1 to lstWgt8. The form must hold all eight, since the callers
    // use the entries without a null check.
    QList<QWidget*> out;
    for (int i = 1; i <= 8; ++i)
        out << page->findChild<QWidget*>(prefix + QString::number(i));
    return out;
}

} // namespace

OrgCamTableWgt::OrgCamTableWgt(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::OrgCamTableWgt)
{
    CamSelect_InitResources();
    m_pUi->setupUi(this);
    m_pReplyTimer = new QTimer(this);
    m_pReplyTimer->setSingleShot(true);
    connect(m_pReplyTimer, &QTimer::timeout, this, &OrgCamTableWgt::slot_replyTimedOut);
    // The radio buttons sit in separate cell widgets, where Qt's automatic exclusiveness among
    // siblings does not reach; the group is what links them.
    m_pRadioGroup = new QButtonGroup(this);
    m_pRadioGroup->setExclusive(true);
    initCtrl();
}

OrgCamTableWgt::~OrgCamTableWgt()
{
    delete m_pUi;
}

// Serial and channel are joined without a separator: "AB12" and channel 3 give "AB123". Maps
// passed to setOrgInf and setGrpInf must be keyed the same way, or their cameras are not found
// when the rows are built.
QString OrgCamTableWgt::camKey(const camera_information& tCamInf)
{
    return QString::fromStdString(tCamInf.deviceSerial) + QString::number(tCamInf.channelNo);
}

void OrgCamTableWgt::initCtrl()
{
    QTableWidget* table = m_pUi->tableWidget;
    table->setFocusPolicy(Qt::NoFocus);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setColumnWidth(0, 32);
    table->verticalHeader()->setDefaultSectionSize(40);

    m_pUi->pageWgt->setOnePageCnt(m_nPageSize);
    connect(m_pUi->pageWgt, &MultPageWgt::sigGetPageInf, this, &OrgCamTableWgt::slot_getOrgGrpOnePageCamInf);
    m_pMovie = new QMovie(QStringLiteral(":/camselect/Skin/main/icon_loading.gif"), QByteArray(), this);
    m_pUi->ldingPicLbl->setMovie(m_pMovie);
    connect(m_pUi->selAllChkBx, &QCheckBox::clicked, this, &OrgCamTableWgt::slot_selAllChkButClked);
    connect(m_pUi->loadFailRetryPshBut, &QPushButton::clicked, this, &OrgCamTableWgt::slot_clkFailRetry);
    connect(m_pRadioGroup, &QButtonGroup::idClicked, this,
            &OrgCamTableWgt::slot_radBtnClked);
    showPage(m_pUi->norPage);
}

// Puts the fixed sizes back at each repaint, so that a column or row resized elsewhere returns to
// 32 or 40 pixels.
void OrgCamTableWgt::paintEvent(QPaintEvent*)
{
    QTableWidget* table = m_pUi->tableWidget;
    table->setColumnWidth(0, 32);
    for (int r = 0; r < table->rowCount(); ++r)
        table->setRowHeight(r, 40);
}

void OrgCamTableWgt::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Resumes a paused movie alone; one that handleReply has stopped stays stopped.
    if (m_pMovie->state() == QMovie::Paused)
        m_pMovie->setPaused(false);
}

void OrgCamTableWgt::hideEvent(QHideEvent* event)
{
    if (m_pMovie->state() == QMovie::Running)
        m_pMovie->setPaused(true);
    QWidget::hideEvent(event);
}

void OrgCamTableWgt::showPage(QWidget* pPage)
{
    m_pUi->stackedWidget->setCurrentWidget(pPage);
}

void OrgCamTableWgt::setSearchMode(int nMode)
{
    m_nSearchMode = nMode;
}

// Mode 0 gives check boxes, other values radio buttons, for which selecting all makes no sense.
// Rows already built keep their kind of button until showCurPage runs again.
void OrgCamTableWgt::setSelMode(int nMode)
{
    m_nSelMode = nMode;
    m_pUi->selAllChkBx->setVisible(nMode == 0);
}

void OrgCamTableWgt::setOrgOrGrp(int nOrgOrGrp)
{
    // The ticks go out before the kind changes: saveSeltedCam picks its signal by m_nKind, and
    // would otherwise report an organisation's ticks as a group's.
    saveSeltedCam();
    m_nKind = nOrgOrGrp;
}

// Settles which ticks the next page starts from. With A1 and B1 ticked and B1 and C1 passed in,
// the same source ends with A1, B1 and C1, keeping its own entry for B1, while another source ends
// with B1 and C1. Cameras that come in here are known by key alone; generateSingleRow adds their
// index when their row is built.
void OrgCamTableWgt::reloadWithSelection(bool sameSource, const QMap<QString, camera_information>& mapSerChlInf)
{
    saveSeltedCam();
    if (sameSource) {
        for (auto it = mapSerChlInf.constBegin(); it != mapSerChlInf.constEnd(); ++it) {
            if (!m_mapSelByKey.contains(it.key()))
                m_mapSelByKey.insert(it.key(), it.value());
        }
    } else {
        m_mapSelByIdx.clear();
        m_mapSelByKey = mapSerChlInf;
    }
}

void OrgCamTableWgt::setOrgInf(int nOrgId, QMap<QString, camera_information> mapSerChlInf, QString strKeyWord)
{
    // Must run before m_nOrgId is replaced: it compares the old id with the new one, and
    // saveSeltedCam sends the outgoing ticks under the old id.
    reloadWithSelection(nOrgId == m_nOrgId, mapSerChlInf);
    m_nOrgId = nOrgId;
    m_strKeyWord = strKeyWord;
    m_pUi->pageWgt->resetPage();
    slot_getOrgGrpOnePageCamInf(1, m_nPageSize);
}

void OrgCamTableWgt::setGrpInf(QString strGrpSerl, QMap<QString, camera_information> mapSerChlInf,
                               QString strKeyWord)
{
    // As in setOrgInf, the old serial is still needed here, for the comparison and for the signal.
    reloadWithSelection(strGrpSerl == m_strGrpSerl, mapSerChlInf);
    m_strGrpSerl = strGrpSerl;
    m_strKeyWord = strKeyWord;
    m_pUi->pageWgt->resetPage();
    slot_getOrgGrpOnePageCamInf(1, m_nPageSize);
}

// The flag is sent with organisation requests only; the group requests do not carry it. Without
// bReload it waits for the next request.
void OrgCamTableWgt::setOnlyCurLevel(bool bOnly, bool bReload)
{
    m_bOnlyCurLevel = bOnly;
    if (!bReload)
        return;
    saveSeltedCam();
    m_pUi->pageWgt->resetPage();
    slot_getOrgGrpOnePageCamInf(1, m_nPageSize);
}

// Takes the cameras that isPlanCam will lock. The rows on screen are not redrawn but hidden, and
// the select-all box stays disabled until the next page request enables it.
void OrgCamTableWgt::setSeltedCamLst(QList<camera_information> lstCam)
{
    m_lstPlanCam = lstCam;
    showPage(m_pUi->norPage);
    m_pUi->tableWidget->hide();
    m_pUi->selAllChkBx->setEnabled(false);
}

// Hands the ticks to the owner before the source or its scope changes. An empty index map sends
// nothing; ticks the user removed were already reported one by one in applyRowCheck.
void OrgCamTableWgt::saveSeltedCam()
{
    if (m_mapSelByIdx.isEmpty())
        return;
    if (m_nKind == 1)
        emit sigChgOrgSvSeltedCam(m_nOrgId, m_mapSelByIdx, m_mapSelByKey);
    else if (m_nKind == 2)
        emit sigChgGrpSvSeltedCam(m_strGrpSerl, m_mapSelByIdx, m_mapSelByKey);
}

void OrgCamTableWgt::getSeltedCamInf(int& nOrgOrGrp, int& nOrgId, QString& strGrpSerl,
                                     QMap<int, camera_information>& mapIdxInf,
                                     QMap<QString, camera_information>& mapSerChlInf)
{
    // With nothing selected the arguments are left untouched, so the caller must initialise them.
    // Otherwise nOrgId or strGrpSerl is filled, depending on the kind, and the other keeps its
    // value.
    if (m_mapSelByIdx.isEmpty())
        return;
    nOrgOrGrp = m_nKind;
    if (m_nKind == 1)
        nOrgId = m_nOrgId;
    else if (m_nKind == 2)
        strGrpSerl = m_strGrpSerl;
    mapIdxInf = m_mapSelByIdx;
    mapSerChlInf = m_mapSelByKey;
}

// Clears the data without touching the rows: boxes and m_nCheckedCnt keep their state until the
// page is built again.
void OrgCamTableWgt::clearSelData()
{
    m_mapSelByKey.clear();
    m_mapSelByIdx.clear();
    m_lstPlanCam.clear();
}

void OrgCamTableWgt::refreshCurPage()
{
    // Asked first because the rows read m_mapSelByKey while they are built. No request goes to the
    // server; the rows come from m_lstPage.
    askDataCenter();
    showCurPage();
}

// Empties the display but not the two selection maps, which is why ticks survive paging.
void OrgCamTableWgt::clearTable()
{
    // The old radio buttons leave the group first, so that the ids 0, 1, 2 taken by the next rows
    // cannot still belong to buttons of the previous page.
    const QList<QAbstractButton*> radios = m_pRadioGroup->buttons();
    for (QAbstractButton* b : radios)
        m_pRadioGroup->removeButton(b);
    m_pUi->tableWidget->setRowCount(0);
    m_mapRow.clear();
    m_nCheckedCnt = 0;
}

void OrgCamTableWgt::showSearchBlankPage()
{
    if (m_nSearchMode != 1)
        return;
    clearTable();
    showPage(m_pUi->norPage);
    for (QWidget* w : stripesOf(m_pUi->norPage, QStringLiteral("lstWgt")))
        w->show();
    m_pUi->tableWidget->hide();
    m_pUi->pageWgt->hide();
}

void OrgCamTableWgt::showEmptyGrp(QString strNote)
{
    m_pUi->noneNtLbl->setText(strNote);
    showPage(m_pUi->nonePage);
    m_pUi->pageWgt->hide();
}

void OrgCamTableWgt::hidePageWgt()
{
    m_pUi->pageWgt->hide();
}

// Drops all four connections, because the mode or the kind may have changed since the waiting
// request made its own.
void OrgCamTableWgt::disconnectReplies()
{
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::GetOrgCamResultSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
    disconnect(client, &CHttpClient::GetSearchCamSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
    disconnect(client, &CHttpClient::sigGetGrpCamResult, this, &OrgCamTableWgt::slot_recvGrpCamInf);
    disconnect(client, &CHttpClient::sigSechGrpCamRslt, this, &OrgCamTableWgt::slot_recvGrpCamInf);
}

// Search mode 0 lists and 1 searches with m_strKeyWord; kind 1 is an organisation and 2 a group.
// The new m_nReqId replaces the old one, so a late reply to an earlier page is ignored by the
// reply slots. For another combination nothing is sent, and the timer ends the loading page.
void OrgCamTableWgt::slot_getOrgGrpOnePageCamInf(int nPageNm, int nOnePageCnt)
{
    m_pUi->selAllChkBx->setEnabled(true);
    m_nCurPage = nPageNm;
    showPage(m_pUi->loadPage);
    m_pUi->pageWgt->hide();
    m_pMovie->start();
    // A table out of sight (the live view's, say) keeps its animation paused:
    // its frames would be decoded for nobody until the reply comes.
    if (!isVisible())
        m_pMovie->setPaused(true);

    CHttpClient* client = CHttpClient::getInstance();
    if (m_nSearchMode == 0 && m_nKind == 1) {
        // An unanswered request leaves its connection behind; connecting again without this would
        // run the slot twice for one reply.
        disconnect(client, &CHttpClient::GetOrgCamResultSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
        connect(client, &CHttpClient::GetOrgCamResultSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
        m_nReqId = client->HttpGetOrgCam(m_nOrgId, nPageNm, nOnePageCnt, -1, -1, m_bOnlyCurLevel ? 1 : 0);
    } else if (m_nSearchMode == 0 && m_nKind == 2) {
        disconnect(client, &CHttpClient::sigGetGrpCamResult, this, &OrgCamTableWgt::slot_recvGrpCamInf);
        connect(client, &CHttpClient::sigGetGrpCamResult, this, &OrgCamTableWgt::slot_recvGrpCamInf);
        m_nReqId = client->HttpGetGrpCam(m_strGrpSerl, nPageNm, nOnePageCnt, QString(), -1, 0);
    } else if (m_nSearchMode == 1 && m_nKind == 1) {
        disconnect(client, &CHttpClient::GetSearchCamSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
        connect(client, &CHttpClient::GetSearchCamSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
        m_nReqId = client->HttpGetSearchCam(m_nOrgId, nPageNm, nOnePageCnt, m_strKeyWord, m_bOnlyCurLevel ? 1 : 0);
    } else if (m_nSearchMode == 1 && m_nKind == 2) {
        // Listing and searching a group share one call, told apart by the keyword and the last
        // argument, but the answers are awaited on different signals.
        disconnect(client, &CHttpClient::sigSechGrpCamRslt, this, &OrgCamTableWgt::slot_recvGrpCamInf);
        connect(client, &CHttpClient::sigSechGrpCamRslt, this, &OrgCamTableWgt::slot_recvGrpCamInf);
        m_nReqId = client->HttpGetGrpCam(m_strGrpSerl, nPageNm, nOnePageCnt, m_strKeyWord, -1, 1);
    }
    m_pReplyTimer->start(m_nReplyTimeOutMs);
}

void OrgCamTableWgt::slot_replyTimedOut()
{
    if (m_pUi->stackedWidget->currentWidget() != m_pUi->loadPage)
        return; // the table has moved on meanwhile
    CS_LOG(3, "OrgCamTableWgt::slot_replyTimedOut", "page reply never came");
    m_nReqId = 0; // a reply still on its way is dropped
    disconnectReplies();
    // An empty text makes parseOrgCamLstInf fail at once, so a time-out takes the same path as a
    // failed reply.
    handleReply(QString(), m_nKind);
}

void OrgCamTableWgt::slot_clkFailRetry()
{
    // m_nCurPage was stored when the failed request went out, so the retry asks for that same
    // page.
    slot_getOrgGrpOnePageCamInf(m_nCurPage, m_nPageSize);
}

void OrgCamTableWgt::slot_recvOrgCamInf(QString strRst)
{
    // A hidden table with check boxes leaves the reply alone and m_pReplyTimer ends the wait; one
    // with radio buttons takes it even while hidden.
    if (!isVisible() && m_nSelMode == 0)
        return;
    // The client is shared, so its signal also brings replies to requests made elsewhere; the id
    // singles out this table's own.
    if (CHttpClient::getInstance()->currentReplyId() != m_nReqId)
        return;
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::GetOrgCamResultSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
    disconnect(client, &CHttpClient::GetSearchCamSignal, this, &OrgCamTableWgt::slot_recvOrgCamInf);
    handleReply(strRst, 1);
}

// Unlike the organisation slot, this one takes its reply while hidden in either selection mode.
void OrgCamTableWgt::slot_recvGrpCamInf(QString strRst, QString strSerl)
{
    Q_UNUSED(strSerl);
    if (CHttpClient::getInstance()->currentReplyId() != m_nReqId)
        return;
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigGetGrpCamResult, this, &OrgCamTableWgt::slot_recvGrpCamInf);
    disconnect(client, &CHttpClient::sigSechGrpCamRslt, this, &OrgCamTableWgt::slot_recvGrpCamInf);
    handleReply(strRst, 2);
}

void OrgCamTableWgt::handleReply(const QString& strRst, int nKind)
{
    m_pReplyTimer->stop();
    // A paused movie is stopped too; showEvent would otherwise set it running again behind the
    // finished page.
    if (m_pMovie->state() != QMovie::NotRunning)
        m_pMovie->stop();
    int nTotal = 0;
    int nSize = 0;
    int nPage = 0;
    QString strMsg;
    QString strCode;
    const bool ok = parseOrgCamLstInf(strRst.toUtf8(), m_lstPage, nTotal, nSize, nPage, strMsg, strCode, nKind);
    if (!ok) {
        // These codes mean that the organisation or group structure has changed. sigOrgGrpChgUp
        // tells the owner, while the page asks the user to wait; other failures offer a retry
        // instead.
        if (QJsParse::isReloadErrCode(strCode)) {
            if (nKind == 2) {
                m_pUi->chgOrgPicLbl->setText(m_nKind == 2
                        ? tr("您所在的分组发生变动，正在重新获取分组信息，请稍候...")
                        : tr("您所在的组织发生变动，正在重新获取组织信息，请稍候..."));
            }
            emit sigOrgGrpChgUp();
            showPage(m_pUi->chgUpPage);
        } else {
            m_pUi->loadFailNtLbl->setText(m_nSearchMode == 0 ? tr("设备列表加载失败，") : tr("搜索设备加载失败，"));
            showPage(m_pUi->failPage);
        }
        return;
    }
    // One page of rows at most: the selection indexes of a row follow from
    // its page and position.
    while (m_lstPage.size() > m_nPageSize)
        m_lstPage.removeLast();
    m_nTotal = nTotal;
    m_pUi->pageWgt->show();
    // The pager takes its total from page 1 and keeps it while the user moves through the later
    // pages.
    if (m_nCurPage == 1)
        m_pUi->pageWgt->setTotCnt(int(m_nTotal));
    if (!m_lstPage.isEmpty()) {
        showPage(m_pUi->norPage);
        m_pUi->tableWidget->show();
        // Must come before showCurPage, which ticks the rows found in m_mapSelByKey.
        if (nKind == 1)
            askDataCenter();
        showCurPage();
        return;
    }
    QString strNote;
    // Removes the full keyword that an earlier fruitless search may have left as the tooltip.
    m_pUi->noneNtLbl->setToolTip(QString());
    if (m_nSearchMode == 0) {
        if (nKind == 1)
            strNote = m_nCurPage <= 1 ? tr("当前%1下无设备").arg(tr("组织")) : tr("%1下当前页无设备").arg(tr("组织"));
        else
            strNote = m_nCurPage <= 1 ? tr("当前分组下无设备") : tr("分组下当前页无设备");
    } else {
        // Up to 9 characters are shown whole; "abcdefghijkl" becomes "abcdefghi..." and can be
        // read in full in the tooltip.
        const QString shown =
            m_strKeyWord.size() < 10 ? m_strKeyWord : QStringLiteral("%1...").arg(m_strKeyWord.left(9));
        strNote = tr("未找到“%1”的相关内容").arg(shown);
        m_pUi->noneNtLbl->setToolTip(m_strKeyWord);
    }
    m_pUi->noneNtLbl->setText(strNote);
    showPage(m_pUi->nonePage);
}

bool OrgCamTableWgt::parseOrgCamLstInf(QByteArray json, QList<camera_information>& lstCam, int& nTotal, int& nSize,
                                       int& nPage, QString& strMsg, QString& strCode, int nOrgOrGrp)
{
    // Returns before the list is cleared, so an empty reply keeps the previous page's cameras in
    // lstCam; the later failures leave the list empty.
    if (json.isEmpty())
        return false;
    lstCam.clear();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (doc.isNull() || err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    const QJsonValue code = root.value(QLatin1String("code"));
    // Success needs the text "200". The number 200 fails as well, and leaves strCode empty.
    strCode = code.isString() ? code.toString() : QString();
    if (!code.isString() || strCode != QLatin1String("200")) {
        CS_LOG(3, "OrgCamTableWgt::parseOrgCamLstInf", "parseOrgCamLstInf error code:%s",
               strCode.toUtf8().constData());
        strMsg = root.value(QLatin1String("msg")).toString();
        return false;
    }
    strMsg = root.value(QLatin1String("msg")).toString();
    const QJsonValue page = root.value(QLatin1String("page"));
    // Without a page object the three counts keep the values the caller gave them, which are zeros
    // in handleReply.
    if (page.isObject()) {
        const QJsonObject p = page.toObject();
        nTotal = jsonInt(p, "total");
        nPage = jsonInt(p, "page");
        nSize = jsonInt(p, "size");
    }
    const QJsonValue data = root.value(QLatin1String("data"));
    if (data.isArray()) {
        for (const QJsonValue& v : data.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject o = v.toObject();
            camera_information cam;
            cam.id = jsonInt(o, "id");
            cam.dvcDeviceId = jsonInt(o, "dvcDeviceId");
            cam.cameraStatus = jsonInt(o, "cameraStatus");
            cam.channelNo = jsonInt(o, "channelNo");
            cam.orgId = jsonInt(o, "orgId");
            cam.status = jsonInt(o, "status");
            cam.videoLevel = jsonInt(o, "videoLevel");
            cam.cloudStatus = jsonInt(o, "cloudStatus");
            cam.isNvr = jsonInt(o, "isNvr");
            cam.defence = jsonInt(o, "defence");
            // Read as a double, since jsonInt would turn a value beyond the int range into 0.
            cam.expireTime = o.value(QLatin1String("expireTime")).toDouble();
            cam.isTrust = jsonIsOne(o, "isTrust");
            cam.isEncrypt = jsonIsOne(o, "isEncrypt");
            cam.channelName = jsonText8(o, "channelName");
            cam.deviceSerial = jsonText8(o, "deviceSerial");
            cam.model = jsonText8(o, "model");
            cam.ipcValidateCode = jsonText8(o, "ipcValidateCode");
            cam.picUrl = jsonText8(o, "picUrl");
            cam.orgName = jsonText8(o, "orgName");
            // Records which kind of request brought the camera; isPlanCam compares it with
            // m_nKind.
            cam.srcType = nOrgOrGrp;
            lstCam.append(cam);
        }
    } else if (data.isNull()) {
        // Still a success: the empty list leads handleReply to its page for no cameras.
        CS_LOG(3, "OrgCamTableWgt::parseOrgCamLstInf", "parseOrgCamLstInf success data is null");
    }
    return true;
}

void OrgCamTableWgt::askDataCenter()
{
    if (!m_pDataCenter)
        return;
    QList<int> ids;
    for (const camera_information& cam : qAsConst(m_lstPage)) {
        // Names each organisation once: rows of organisations 5, 5 and 7 give the ids 5 and 7.
        // They come from the cameras, not from m_nOrgId, because rows may belong to different
        // organisations.
        if (!ids.contains(cam.orgId))
            ids << cam.orgId;
    }
    m_pDataCenter->getOrgSeltedCam(ids, &m_mapSelByKey);
}

// The stripes continue the list below its last row: with 3 rows the first three are hidden and the
// other five shown. A count below 1 changes nothing.
void OrgCamTableWgt::setStripesVisible(int nRows)
{
    if (nRows < 1)
        return;
    const QList<QWidget*> stripes = stripesOf(m_pUi->norPage, QStringLiteral("lstWgt"));
    for (int i = 0; i < stripes.size(); ++i)
        stripes.at(i)->setVisible(i >= nRows);
}

void OrgCamTableWgt::showCurPage()
{
    clearTable();
    setStripesVisible(qMin(m_lstPage.size(), m_nPageSize));
    int row = 0;
    for (const camera_information& cam : qAsConst(m_lstPage)) {
        m_mapRow.insert(row, cam);
        // The row has to exist before generateSingleRow can put widgets into its cells.
        m_pUi->tableWidget->setRowCount(row + 1);
        generateSingleRow(row, cam);
        ++row;
    }
    // The second test keeps an empty table, where 0 equals 0, from appearing fully ticked. With
    // radio buttons the count stays 0, so the box stays clear.
    m_pUi->selAllChkBx->setChecked(m_nCheckedCnt == m_pUi->tableWidget->rowCount() && m_nCheckedCnt > 0);
}

bool OrgCamTableWgt::isPlanCam(const QString& strKey, int nOrgOrGrp) const
{
    // The plan's cameras are matched against the current kind alone; a camera from the other kind
    // of source is not locked.
    if (nOrgOrGrp != m_nKind)
        return false;
    for (const camera_information& cam : m_lstPlanCam) {
        if (camKey(cam) == strKey)
            return true;
    }
    return false;
}

// Builds the two cells of a row and also updates the selection: a ticked camera gets its index in
// m_mapSelByIdx, and check boxes raise m_nCheckedCnt. clearTable must therefore have reset the
// count before the first row.
void OrgCamTableWgt::generateSingleRow(int nRow, const camera_information& tCamInf)
{
    const QString color = nRow % 2 == 0 ? QStringLiteral("#f4f4f4") : QStringLiteral("#ffffff");
    const QString key = camKey(tCamInf);

    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    QString cellStyle = QStringLiteral("background:%1;").arg(color);
    // The first row and the last row of a full page round their outer left corners.
    if (nRow == 0)
        cellStyle += QStringLiteral("border-top-left-radius:4px;");
    if (nRow == m_nPageSize - 1)
        cellStyle += QStringLiteral("border-bottom-left-radius:4px;");
    cell->setStyleSheet(cellStyle);

    if (m_nSelMode == 0) {
        auto* box = new QCheckBox(cell);
        box->setObjectName(QStringLiteral("camChkToPlan"));
        box->setFixedSize(16, 16);
        box->setFocusPolicy(Qt::NoFocus);
        box->setCursor(Qt::PointingHandCursor);
        // clicked comes from the user's clicks and not from setChecked, so ticking boxes in code,
        // here and in slot_selAllChkButClked, does not run the slot.
        connect(box, &QCheckBox::clicked, this, &OrgCamTableWgt::slot_ckButClked);
        // A plan camera counts as ticked but enters neither map. On a page of 8 with 2 locked,
        // ticking the other 6 gives 8 of 8 and ticks the select-all box.
        if (isPlanCam(key, tCamInf.srcType)) {
            box->setChecked(true);
            box->setEnabled(false);
            ++m_nCheckedCnt;
        } else if (m_mapSelByKey.contains(key)) {
            box->setChecked(true);
            // This gives an index to a tick known so far by its key alone.
            m_mapSelByIdx.insert(selIndex(nRow), tCamInf);
            ++m_nCheckedCnt;
        }
        layout->addWidget(box);
    } else {
        auto* radio = new QRadioButton(cell);
        radio->setObjectName(QStringLiteral("camChkToPlan"));
        radio->setFixedSize(16, 16);
        radio->setFocusPolicy(Qt::NoFocus);
        radio->setCursor(Qt::PointingHandCursor);
        // The row serves as the button id, which is what slot_radBtnClked receives.
        m_pRadioGroup->addButton(radio, nRow);
        if (m_mapSelByKey.contains(key)) {
            radio->setChecked(true);
            m_mapSelByIdx.insert(selIndex(nRow), tCamInf);
        }
        layout->addWidget(radio);
    }
    m_pUi->tableWidget->setCellWidget(nRow, 0, cell);

    // The name, with its marker, cut to the width of the column.
    const QString name = QString::fromUtf8(tCamInf.channelName.c_str());
    QString marker;
    QString richTpl;
    // A camera with isTrust set shows that marker even when its status is 0 or 2, as it is tested
    // first.
    if (tCamInf.isTrust) {
        marker = tr("(托管)");
        richTpl = QStringLiteral("<font color='#3e80ff'>%1</font><font color='#333333'>%2</font>");
    } else if (tCamInf.status == 0 || tCamInf.status == 2) {
        marker = tr("(离线)");
        richTpl = QStringLiteral("<font color='#999999'>%1</font><font color='#999999'>%2</font>");
    } else {
        richTpl = QStringLiteral("<font color='#333333'>%1</font>");
    }
    const QString plain = marker + name;
    auto* label = new QLabel;
    label->setStyleSheet(QStringLiteral("background:%1;font:12px \"Microsoft YaHei\";").arg(color));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->setTextFormat(Qt::RichText);

    double factor = 1.0;
    // A window not yet created natively has no handle; the factor then stays 1.0. A screen of 144
    // dpi gives 1.5 and a limit of 540 pixels instead of 360.
    if (window() && window()->windowHandle() && window()->windowHandle()->screen())
        factor = window()->windowHandle()->screen()->logicalDotsPerInch() / 96.0;
    CS_LOG(3, "OrgCamTableWgt::generateSingleRow", "dpi:%s", QByteArray::number(factor).constData());
    const int limit = int(360 * factor);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(12);
    const QFontMetrics fm(font);
    QString shownName = name;
    if (fm.horizontalAdvance(plain) > limit) {
        label->setToolTip(PlainTextToolTip(plain));
        QString fitting = QStringLiteral("...");
        // Tries the longest cut first and takes the first that fits. A text of 40 characters
        // starts with 38 and the dots; if nothing fits, the dots alone remain.
        for (int len = plain.size() - 2; len > 0; --len) {
            const QString cand = plain.left(len) + QStringLiteral("...");
            if (fm.horizontalAdvance(cand) <= limit) {
                fitting = cand;
                break;
            }
        }
        // The marker stays whole in its own colour; only the name is cut.
        shownName = fitting.startsWith(marker) ? fitting.mid(marker.size()) : QStringLiteral("...");
    }
    // The label reads rich text, so marker and name are escaped; a name holding "<" would
    // otherwise be taken for a tag.
    const QString rich = marker.isEmpty() ? richTpl.arg(shownName.toHtmlEscaped())
                                          : richTpl.arg(marker.toHtmlEscaped(), shownName.toHtmlEscaped());
    label->setText(rich);
    m_pUi->tableWidget->setCellWidget(nRow, 1, label);
    m_pUi->tableWidget->setRowHeight(nRow, 40);
}

// Brings the maps and the count in line with a box whose state has already changed. Repeating a
// state changes nothing, so slot_selAllChkButClked can pass rows that were ticked before.
void OrgCamTableWgt::applyRowCheck(int nRow, bool bChecked)
{
    if (!m_mapRow.contains(nRow))
        return;
    const camera_information cam = m_mapRow.value(nRow);
    const QString key = camKey(cam);
    const bool locked = isPlanCam(key, cam.srcType);
    const int idx = selIndex(nRow);
    if (bChecked) {
        if (!m_mapSelByKey.contains(key) && !locked) {
            m_mapSelByIdx.insert(idx, cam);
            m_mapSelByKey.insert(key, cam);
            ++m_nCheckedCnt;
        }
    } else if (m_mapSelByKey.contains(key)) {
        // An untick is reported at once, whereas ticks wait for saveSeltedCam or getSeltedCamInf.
        // The signal carries the camera's own organisation, which may differ from m_nOrgId.
        if (m_nKind == 1)
            emit sigUnSelOrgCam(cam.orgId, idx, key);
        else
            emit sigUnSelGrpCam(m_strGrpSerl, idx, key);
        m_mapSelByKey.remove(key);
        m_mapSelByIdx.remove(idx);
        --m_nCheckedCnt;
    }
}

void OrgCamTableWgt::slot_ckButClked()
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box) {
        CS_LOG(5, "OrgCamTableWgt::slot_ckButClked", "btn click is empty");
        return;
    }
    int row = -1;
    // The box carries no row number; its row is the one whose cell contains it.
    for (int r = 0; r < m_pUi->tableWidget->rowCount(); ++r) {
        QWidget* cell = m_pUi->tableWidget->cellWidget(r, 0);
        if (cell && cell->isAncestorOf(box)) {
            row = r;
            break;
        }
    }
    if (row < 0)
        return;
    applyRowCheck(row, box->isChecked());
    // No test for zero rows is needed here, since the clicked box itself sits in one.
    m_pUi->selAllChkBx->setChecked(m_nCheckedCnt == m_pUi->tableWidget->rowCount());
}

void OrgCamTableWgt::slot_selAllChkButClked()
{
    const bool state = m_pUi->selAllChkBx->isChecked();
    for (int r = 0; r < m_pUi->tableWidget->rowCount(); ++r) {
        QWidget* cell = m_pUi->tableWidget->cellWidget(r, 0);
        QCheckBox* box = cell ? cell->findChild<QCheckBox*>() : nullptr;
        // Locked plan cameras are disabled and keep their tick: clearing a full page of 8 with 2
        // locked brings the count from 8 to 2.
        if (!box || !box->isEnabled())
            continue;
        // setChecked does not emit clicked, so the selection has to be updated by hand.
        box->setChecked(state);
        applyRowCheck(r, state);
    }
}

void OrgCamTableWgt::slot_radBtnClked(int nBtnId)
{
    if (!m_mapRow.contains(nBtnId))
        return;
    const camera_information cam = m_mapRow.value(nBtnId);
    const int idx = selIndex(nBtnId);
    // One camera at a time: the choice replaces the whole selection, including a camera picked on
    // another page.
    m_mapSelByKey.clear();
    m_mapSelByIdx.clear();
    m_mapSelByIdx.insert(idx, cam);
    m_mapSelByKey.insert(camKey(cam), cam);
    // An organisation is sent with an empty serial and a group with the id -1, so the receiver can
    // tell them apart.
    if (m_nKind == 1)
        emit sigOnlySelCam(m_nOrgId, QString(), idx, cam);
    else
        emit sigOnlySelCam(-1, m_strGrpSerl, idx, cam);
}
