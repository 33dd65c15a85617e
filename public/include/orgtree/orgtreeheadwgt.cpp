/*
 * Connects a one-line head with its drop-down and with the platform's parent-chain request.
 * setWndType has to run first, since it creates the drop-down and connects its signals; calls that
 * need the drop-down skip it while there is none. A click ends in slot_expButClk, which fills and
 * shows the drop-down, and a choice comes back through slot_selOrg or slot_selGrp, which store it,
 * renew the text and emit it again. For an organisation, requestParent and slot_getOrgParent fetch
 * the ancestors, and parentPath turns them into the path that the drop-down selects by. m_nSelType
 * tells whether the organisation (1) or the group (2) counts.
 */
#include "orgtreeheadwgt.h"

#include "common/plaintooltip.h"
#include "httpclient.h"
#include "orggrpwnd.h"
#include "orgtreeres.h"
#include "rowtext.h"
#include "treelog.h"
#include "ui_orgtreeheadwgt.h"

#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>

namespace {
const char *const kIconOrganize =
    "QCheckBox{font:12px \"Microsoft YaHei\";color:#999999;spacing:4px;}"
    "QCheckBox::indicator{width:16px;height:16px;image:url(:/OrgTree/image/OrgTree/icn_organize.svg);}";
const char *const kIconDropDown =
    "QCheckBox{font:12px \"Microsoft YaHei\";color:#999999;spacing:4px;}"
    "QCheckBox::indicator{width:9px;height:5px;image:url(:/OrgTree/image/OrgTree/icn_drop_down_arrow.png);}";

// Reads the value by way of its text, so a number sent as a JSON string is accepted too: "1700"
// gives 1700, while null or "abc" gives 0.
qint64 decimalOrZero(const QJsonValue &value)
{
    bool bOk = false;
    const qint64 n = value.toVariant().toString().toLongLong(&bOk);
    return bOk ? n : 0;
}
} // namespace

OrgTreeHeadWgt::OrgTreeHeadWgt(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::OrgTreeHeadWgt)
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_ui->retryBut->hide();
    m_ui->expChkBx->setChecked(false);
    m_ui->expPushBut->setText(QString());
    // clicked comes from the user's clicks and not from setChecked, so the code below can set the
    // box without opening or closing the drop-down.
    connect(m_ui->expChkBx, &QCheckBox::clicked, this, &OrgTreeHeadWgt::slot_expButClk);
    connect(m_ui->expPushBut, &QPushButton::clicked, this, &OrgTreeHeadWgt::slot_expPushButClk);
    m_ui->expPushBut->installEventFilter(this);
}

OrgTreeHeadWgt::~OrgTreeHeadWgt()
{
    // A drop-down that was given another parent may already have been deleted with it; the
    // QPointer is null then and delete does nothing.
    delete m_pOrgGrpWnd; // a top-level drop-down has no Qt parent
    delete m_pReadyWnd;
    delete m_ui;
}

QString OrgTreeHeadWgt::headText() const
{
    return m_ui->expPushBut->text();
}

void OrgTreeHeadWgt::prepareWnd(int nType)
{
    // Only one drop-down is kept ready; further calls are ignored until takeWnd has handed it
    // over.
    if (m_pReadyWnd || (nType != 1 && nType != 2))
        return;
    m_pReadyWnd = new OrgGrpWnd(nType == 1 ? nullptr : this);
    m_nReadyType = nType;
}

// Gives up the prepared drop-down only if its type fits, because the type decided its parent when
// it was built. One of the other type stays in m_pReadyWnd until the head is destroyed.
OrgGrpWnd *OrgTreeHeadWgt::takeWnd(int nType)
{
    if (m_pReadyWnd && m_nReadyType == nType) {
        OrgGrpWnd *ready = m_pReadyWnd;
        m_pReadyWnd = nullptr;
        return ready;
    }
    return new OrgGrpWnd(nType == 1 ? nullptr : this);
}

void OrgTreeHeadWgt::setWndType(int nType)
{
    m_nWndType = nType;
    if (nType == 1) {
        m_pOrgGrpWnd = takeWnd(1);
        m_ui->expChkBx->setStyleSheet(QString::fromLatin1(kIconOrganize));
    } else if (nType == 2) {
        m_pOrgGrpWnd = takeWnd(2);
        m_ui->expChkBx->setStyleSheet(QString::fromLatin1(kIconDropDown));
    }
    if (m_pOrgGrpWnd) {
        OrgGrpWnd *pWnd = m_pOrgGrpWnd;
        // Its owner may have asked for its parent before it was built (timers
        // that came late on a busy machine): placed from another widget, it
        // would open away from the head.
        if (m_pOrgGrpWndParent && pWnd->parentWidget() != m_pOrgGrpWndParent)
            pWnd->setParent(m_pOrgGrpWndParent, pWnd->windowFlags());
        pWnd->setWndType(nType);
        connect(pWnd, &OrgGrpWnd::sigSelOrg, this, &OrgTreeHeadWgt::slot_selOrg);
        // The state that comes with a group is dropped here; slot_selGrp emits 0 in its place.
        connect(pWnd, &OrgGrpWnd::sigSelGrp, this, [this](GROUP_INFO tGrpInf, int) { slot_selGrp(tGrpInf); });
        connect(pWnd, &OrgGrpWnd::sigOrgGrpWndClose, this, &OrgTreeHeadWgt::OnOrgGrpWndClose);
        // Only type 2 answers the drop-down's request for the parent chain: it shows the loading
        // state and asks again for the stored organisation.
        if (nType == 2) {
            connect(pWnd, &OrgGrpWnd::sigGetParent, this, [this] {
                if (m_pOrgGrpWnd)
                    m_pOrgGrpWnd->showLoading();
                requestParent();
            });
        }
        pWnd->hide();
    }
    // With this as the context object, the call is dropped if the head is destroyed within the two
    // seconds.
    QTimer::singleShot(2000, this, [this] { setEnabled(true); });
}

// Only stores the place; moveOrgGrpWnd and showOrgGrpWnd apply it.
void OrgTreeHeadWgt::setOrgGrpWndPos(int nX, int nY)
{
    m_nPosX = nX;
    m_nPosY = nY;
}

void OrgTreeHeadWgt::moveOrgGrpWnd()
{
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->move(m_nPosX, m_nPosY);
}

// Reports the expansion even while there is no drop-down to show.
void OrgTreeHeadWgt::showOrgGrpWnd()
{
    if (m_pOrgGrpWnd) {
        m_pOrgGrpWnd->move(m_nPosX, m_nPosY);
        m_pOrgGrpWnd->show();
    }
    emit sigIfExpOrg(1);
}

void OrgTreeHeadWgt::moveOrgGrpWndBelow()
{
    // Puts the drop-down's top edge at the head's bottom edge in screen coordinates: a head at y
    // 200 that is 30 high gives 230.
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->move(mapToGlobal(QPoint(0, 0)) + QPoint(0, height()));
}

int OrgTreeHeadWgt::hideOrgGrpWnd(int bDestroy)
{
    if (!m_pOrgGrpWnd)
        return 0;
    // Read before hiding, as it would be false afterwards and the caller wants the earlier state.
    const bool bVisible = m_pOrgGrpWnd->isVisible();
    if (bDestroy == 0) {
        m_pOrgGrpWnd->hide();
        emit sigIfExpOrg(0);
    } else {
        OrgGrpWnd *pWnd = m_pOrgGrpWnd;
        // Cleared before the window is touched, so anything the hide sets off already finds the
        // head without a drop-down.
        m_pOrgGrpWnd = nullptr;
        pWnd->setFixedSize(0, 0);
        pWnd->hide();
        // Later: this may run inside one of the drop-down's own signals.
        pWnd->deleteLater();
    }
    m_ui->expChkBx->setChecked(false);
    return bVisible ? 1 : 0;
}

void OrgTreeHeadWgt::restoreOrgGrpWnd(int bShow)
{
    if (!m_pOrgGrpWnd)
        return;
    if (bShow == 0) {
        if (m_pOrgGrpWnd->isVisible()) {
            m_bRestoreShow = 1;
            m_pOrgGrpWnd->hide();
        }
    } else if (bShow == 1 && m_bRestoreShow == 1) {
        // The head may have moved in the meantime, so the place is worked out again before
        // showing.
        moveOrgGrpWndBelow();
        m_pOrgGrpWnd->show();
    }
}

// Remembers the parent for a drop-down built later and applies it to the present one. The window
// flags are passed along because QWidget::setParent without them would turn the window into a
// widget embedded in the parent. Qt also hides a widget whose parent changes.
void OrgTreeHeadWgt::setOrgGrpWndParent(QWidget *pParent)
{
    m_pOrgGrpWndParent = pParent;
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->setParent(pParent, m_pOrgGrpWnd->windowFlags());
}

// Answers from the record kept by the drop-down, not from m_tSelOrgInf; without a drop-down the
// result is a default record.
ORGA_INFO OrgTreeHeadWgt::getSelOrg() const
{
    return m_pOrgGrpWnd ? m_pOrgGrpWnd->getSelOrg() : ORGA_INFO();
}

void OrgTreeHeadWgt::refreshOrgGrp(int nManOrPass)
{
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->slot_refshClked(nManOrPass);
}

void OrgTreeHeadWgt::setTabBtnStyle(int nType, int nSel)
{
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->setTabBtnStyle(nType, nSel);
}

// The head shows counts only when nShow is 1. A text already set is not rebuilt, so a change
// appears with the next selection.
void OrgTreeHeadWgt::setShowDvcCnt(int nShow, int n2, int n3)
{
    m_nShowDvcCnt = nShow;
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->setTreeWidth(nShow, n2, n3);
}

void OrgTreeHeadWgt::setHeadEnabled(bool bEnabled)
{
    setEnabled(bEnabled);
}

// Forgets the organisation only; the stored group and m_nSelType stay as they are.
void OrgTreeHeadWgt::resetHead()
{
    setHeadText(QString::fromUtf8("组织/部门（在线设备数）"), QString());
    m_tSelOrgInf = ORGA_INFO();
}

// Takes a selection from the owner without emitting sigSelOrg. The record is stored before
// requestParent, which reads the id from it. The chain is requested even without a drop-down, and
// the path is then kept for a later opening.
void OrgTreeHeadWgt::setSelOrgInf(ORGA_INFO tOrgInf)
{
    m_tSelOrgInf = tOrgInf;
    m_nSelType = 1;
    requestParent();
    setHeadText(tOrgInf.name, QString());
}

// Unlike an organisation, a group needs no request to the platform, and no signal is emitted here
// either.
void OrgTreeHeadWgt::setSelGrpInf(GROUP_INFO tGrpInf)
{
    m_tSelGrpInf = tGrpInf;
    m_nSelType = 2;
    setHeadText(tGrpInf.groupName, QString());
}

void OrgTreeHeadWgt::setParentReqInf(int nArg, int nAppId)
{
    m_nParentReqArg = nArg;
    m_nAppId = nAppId;
}

void OrgTreeHeadWgt::clearOrgGrpTree()
{
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->clearTree();
}

// Gives -1 when there is no drop-down to update.
int OrgTreeHeadWgt::updateSomeOrgInfo(int nOrgId)
{
    return m_pOrgGrpWnd ? m_pOrgGrpWnd->updateSomeOrgInfo(nOrgId) : -1;
}

int OrgTreeHeadWgt::updateSomeGrpInfo(QString strGrpSerl)
{
    return m_pOrgGrpWnd ? m_pOrgGrpWnd->updateSomeGrpInfo(strGrpSerl) : -1;
}

// Fits the text to the button by shortening the name only, so that the counts in the suffix stay
// readable. The full strings are kept, because resizeEvent has to start again from them.
void OrgTreeHeadWgt::setHeadText(const QString &strName, const QString &strSuffix)
{
    m_strHeadName = strName;
    m_strHeadSuffix = strSuffix;
    QPushButton *pBut = m_ui->expPushBut;
    // Applies the style sheet first; otherwise the font measured could differ from the one drawn.
    pBut->ensurePolished();
    const QFontMetrics fm(pBut->font());
    // The button's own padding (its style sheet's) is no room for text either.
    QStyleOptionButton opt;
    opt.initFrom(pBut);
    opt.features = QStyleOptionButton::Flat;
    opt.rect = QRect(0, 0, 1000, qMax(pBut->height(), 24));
    // Measured on an imaginary button 1000 wide: if the style leaves 984 for the contents, the
    // inset is 16.
    const int nInset = 1000 - pBut->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, pBut).width();
    // With a head 300 wide, a box of 20, the gap of 10, an inset of 16 and a suffix of 60, the
    // name gets 194. The result can be negative in a narrow head, hence the qMax below.
    const int nRoom = width() - m_ui->expChkBx->width() - 10 - nInset - fm.horizontalAdvance(strSuffix);
    if (fm.horizontalAdvance(strName) > nRoom) {
        // A name standing alone loses its middle and keeps both ends; one followed by counts is
        // cut at its end.
        const Qt::TextElideMode mode = strSuffix.isEmpty() ? Qt::ElideMiddle : Qt::ElideRight;
        pBut->setText(fm.elidedText(strName, mode, qMax(0, nRoom)) + strSuffix);
        pBut->setToolTip(PlainTextToolTip(strName + strSuffix));
    } else {
        pBut->setText(strName + strSuffix);
    }
}

void OrgTreeHeadWgt::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Starts from the full name, not from the button's text, so a head that becomes wider shows
    // the cut part again. Before any text is set there is nothing to fit.
    if (!m_strHeadName.isEmpty() || !m_strHeadSuffix.isEmpty())
        setHeadText(m_strHeadName, m_strHeadSuffix);
}

// Shows the button's tool tip itself and returns true, which keeps the event from the button; all
// other events take the normal way.
bool OrgTreeHeadWgt::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->expPushBut && event->type() == QEvent::ToolTip) {
        auto *pHelp = static_cast<QHelpEvent *>(event);
        QToolTip::showText(pHelp->globalPos(), m_ui->expPushBut->toolTip(), m_ui->expPushBut);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A QWidget subclass has to draw PE_Widget itself for a style sheet background or border to
// appear.
void OrgTreeHeadWgt::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

// Takes over a selection only when nState is 0 and the id is not negative; otherwise the head
// keeps its text and record. The signal is passed on in both cases.
void OrgTreeHeadWgt::slot_selOrg(ORGA_INFO tOrgInf, int nState)
{
    m_nSelType = 1;
    if (nState == 0 && tOrgInf.id >= 0) {
        // A choice closes a drop-down below the head; one reported while it
        // was closed (the first, loaded by itself) leaves the box unchecked.
        if (m_nWndType == 2)
            m_ui->expChkBx->setChecked(false);
        else
            m_ui->expChkBx->setChecked(!m_ui->expChkBx->isChecked());
        // The path belongs to the previous organisation. Emptying it makes slot_expButClk request
        // a new chain; choosing the same organisation again keeps the path.
        if (tOrgInf.id != m_tSelOrgInf.id)
            m_mapParentPath.clear();
        m_tSelOrgInf = tOrgInf;
        const QString strSuffix =
            m_nShowDvcCnt == 1 ? RowText::counts(tOrgInf.onlineDvcCnt, tOrgInf.dvcCnt) : QString();
        setHeadText(tOrgInf.name, strSuffix);
    }
    emit sigSelOrg(tOrgInf, nState);
}

void OrgTreeHeadWgt::slot_selGrp(GROUP_INFO tGrpInf)
{
    m_nSelType = 2;
    m_ui->expChkBx->setChecked(!m_ui->expChkBx->isChecked());
    if (m_tSelGrpInf.groupSerial != tGrpInf.groupSerial)
        m_mapGrpPath.clear();
    m_tSelGrpInf = tGrpInf;
    const QString strSuffix =
        m_nShowDvcCnt == 1 ? RowText::counts(tGrpInf.onlineDeviceNum, tGrpInf.deviceNum) : QString();
    setHeadText(tGrpInf.groupName, strSuffix);
    emit sigSelGrp(tGrpInf, 0);
}

void OrgTreeHeadWgt::slot_expPushButClk()
{
    // setChecked emits no clicked, so the slot is called by hand, after the change because it
    // reads the box's new state.
    m_ui->expChkBx->setChecked(!m_ui->expChkBx->isChecked());
    slot_expButClk();
}

// Type 1 shows the drop-down on every click, whatever the box says. Type 2 follows the box:
// unchecked hides, checked first tells the drop-down what to select and then places and shows it.
void OrgTreeHeadWgt::slot_expButClk()
{
    if (m_nWndType == 1) {
        showOrgGrpWnd();
        return;
    }
    if (m_nWndType != 2)
        return;
    if (!m_ui->expChkBx->isChecked()) {
        hideOrgGrpWnd(0);
        return;
    }
    if (m_pOrgGrpWnd) {
        if (m_nSelType == 1) {
            if (m_tSelOrgInf.id > 0) {
                // An empty path means that no chain has arrived for this organisation, for
                // instance after a failed request, so each opening asks again until one has. The
                // drop-down shows its loading state until slot_getOrgParent answers.
                if (m_mapParentPath.isEmpty()) {
                    m_pOrgGrpWnd->showLoading();
                    requestParent();
                } else {
                    m_pOrgGrpWnd->setSelOrg(m_tSelOrgInf.id, m_mapParentPath);
                }
            } else {
                m_pOrgGrpWnd->getRootOrgGrp(1);
            }
        } else if (m_nSelType == 2) {
            if (m_tSelGrpInf.groupSerial.isEmpty())
                m_pOrgGrpWnd->getRootOrgGrp(2);
            else
                m_pOrgGrpWnd->setSelGrp(m_tSelGrpInf.groupSerial, m_mapGrpPath);
        }
    }
    if (m_pOrgGrpWnd) {
        const QPoint pos = mapToGlobal(QPoint(0, 0));
        // One pixel higher than moveOrgGrpWndBelow, so the drop-down overlaps the head's last
        // line: a head at y 200 that is 30 high gives 229.
        m_pOrgGrpWnd->move(pos.x(), pos.y() + height() - 1);
        m_pOrgGrpWnd->resize(410, 370);
        m_pOrgGrpWnd->show();
    }
    emit sigIfExpOrg(1);
}

void OrgTreeHeadWgt::OnOrgGrpWndClose()
{
    emit sigIfExpOrg(0);
}

// Asks for the ancestors of m_tSelOrgInf, which therefore has to be set before the call.
void OrgTreeHeadWgt::requestParent()
{
    CHttpClient *pClient = CHttpClient::getInstance();
    // Disconnecting first keeps the connection single; after two requests in a row, a second one
    // would run the slot twice for each result.
    disconnect(pClient, &CHttpClient::sigGetOrgParent, this, &OrgTreeHeadWgt::slot_getOrgParent);
    connect(pClient, &CHttpClient::sigGetOrgParent, this, &OrgTreeHeadWgt::slot_getOrgParent);
    const quint64 nReqId = pClient->HttpGetSelOrgParent(m_nParentReqArg, m_nAppId, m_tSelOrgInf.id);
    // A request refused because one is still out keeps the head waiting for that one.
    if (nReqId != 0) {
        m_nParentReqId = nReqId;
        m_nParentReqOrgId = m_tSelOrgInf.id;
    }
}

void OrgTreeHeadWgt::slot_getOrgParent(QByteArray byArrRst, qlonglong nOrgId)
{
    // Every head of the module hears every parent-chain result: take only this head's.
    if (m_nParentReqId == 0 || CHttpClient::getInstance()->currentReplyId() != m_nParentReqId)
        return;
    // Cleared at once, so a request is answered only once; the head then stops listening until
    // requestParent connects it again.
    m_nParentReqId = 0;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetOrgParent, this, &OrgTreeHeadWgt::slot_getOrgParent);
    // A time-out names no organisation; it answers the one asked about.
    const qlonglong nAnswered = nOrgId == -1 ? m_nParentReqOrgId : nOrgId;
    // The selection may have changed while the request was out: a chain for 7 is of no use once 9
    // is selected.
    if (nAnswered != static_cast<qlonglong>(m_tSelOrgInf.id)) {
        TREE_LOG("OrgTreeHeadWgt::slot_getOrgParent", "drop reply for id:%lld", nAnswered);
        return;
    }
    QString strMsg;
    QString strCode;
    // On failure strCode is still empty if the reply was empty or not a JSON object; otherwise it
    // holds the code that came with it.
    if (!parseParentOrgInf(byArrRst, m_mapParentOrg, &strMsg, &strCode)) {
        if (m_pOrgGrpWnd)
            m_pOrgGrpWnd->setGetParentFail(strCode);
        return;
    }
    // A successful reply without records leaves both the path and the drop-down as they were.
    if (m_mapParentOrg.isEmpty())
        return;
    if (m_mapParentOrg.size() == 1)
        TREE_LOG("OrgTreeHeadWgt::slot_getOrgParent", "sel the root orgnization");
    m_mapParentPath = parentPath(m_mapParentOrg);
    if (m_pOrgGrpWnd)
        m_pOrgGrpWnd->setSelOrg(static_cast<int>(nAnswered), m_mapParentPath);
}

// Since the map is keyed by parentId, looking up an id finds its child, so the walk runs
// downwards. It starts at the record with the smallest parentId and stops one short of the record
// count, which leaves out the last link. Records 0 to 1, 1 to 5 and 5 to 9 (parentId to id) give
// level 1 = 1 and level 2 = 5, without 9. A single record still gives a path of one level.
QMap<int, int> OrgTreeHeadWgt::parentPath(const QMap<int, PARENT_ORG_INFO> &mapOrg)
{
    QMap<int, int> mapPath;
    if (mapOrg.isEmpty())
        return mapPath;
    int nLevel = 1;
    mapPath.insert(nLevel, mapOrg.first().id);
    // At most one step per record; a missing link or an id seen before ends the walk.
    while (mapPath.size() < mapOrg.size() - 1) {
        const auto it = mapOrg.constFind(mapPath.value(nLevel));
        if (it == mapOrg.constEnd())
            break;
        const int nNext = it->id;
        if (mapPath.values().contains(nNext)) {
            TREE_LOG("OrgTreeHeadWgt::parentPath", "cycle at id:%d", nNext);
            break;
        }
        mapPath.insert(++nLevel, nNext);
    }
    return mapPath;
}

bool OrgTreeHeadWgt::parseParentOrgInf(const QByteArray &byArrReply, QMap<int, PARENT_ORG_INFO> &mapOrg,
                                       QString *pMsg, QString *pCode)
{
    // Returns before the map is cleared, so an empty reply leaves the caller's records untouched,
    // while an unreadable one empties them.
    if (byArrReply.isEmpty())
        return false;
    mapOrg.clear();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(byArrReply, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    // toString gives an empty string for anything but a JSON string, so a code sent as the number
    // 200 counts as a failure.
    const QString strCode = root.value(QLatin1String("code")).toString();
    if (pCode)
        *pCode = strCode;
    if (strCode != QLatin1String("200")) {
        TREE_LOG("OrgTreeHeadWgt::parseParentOrgInf", "parseParentOrgInf error code:%s", strCode.toLocal8Bit().constData());
        if (pMsg)
            *pMsg = root.value(QLatin1String("msg")).toString();
        return false;
    }
    const QJsonValue data = root.value(QLatin1String("data"));
    if (data.isArray()) {
        for (const QJsonValue &value : data.toArray()) {
            if (!value.isObject())
                continue;
            const QJsonObject o = value.toObject();
            PARENT_ORG_INFO rec;
            // A field that is missing or not a number becomes 0, not the -1 some members of the
            // record start with.
            rec.id = o.value(QLatin1String("id")).toInt(0);
            rec.isParent = o.value(QLatin1String("isParent")).toInt(0);
            rec.sort = o.value(QLatin1String("sort")).toInt(0);
            rec.parentId = o.value(QLatin1String("parentId")).toInt(0);
            rec.createBy = o.value(QLatin1String("createBy")).toInt(0);
            rec.updateBy = o.value(QLatin1String("updateBy")).toInt(0);
            rec.saasUserId = o.value(QLatin1String("saasUserId")).toInt(0);
            rec.createDate = decimalOrZero(o.value(QLatin1String("createDate")));
            rec.updateDate = decimalOrZero(o.value(QLatin1String("updateDate")));
            rec.parentIds = o.value(QLatin1String("parentIds")).toString();
            rec.code = o.value(QLatin1String("code")).toString();
            rec.remarks = o.value(QLatin1String("remarks")).toString();
            rec.name = o.value(QLatin1String("name")).toString();
            // One record is kept per parentId, and a later one replaces an earlier one. That suits
            // a chain, where each parent has a single child.
            mapOrg.insert(rec.parentId, rec);
        }
    } else if (data.isNull()) {
        // No data still counts as success: the caller gets true and an empty map, which
        // slot_getOrgParent checks for.
        TREE_LOG("OrgTreeHeadWgt::parseParentOrgInf", "parseParentOrgInf success data is null");
        if (pMsg)
            *pMsg = root.value(QLatin1String("msg")).toString();
    }
    return true;
}
