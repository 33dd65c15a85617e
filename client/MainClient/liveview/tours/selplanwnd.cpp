/*
 * Takes the plan choice from loading to starting. slot_getPlanLst shows the loading page and asks
 * for the list; the reply fills the rows, and when the preset plan names an organisation or a
 * group, a second request checks the right to it before the list page appears. Choosing a row
 * copies its plan to m_curPlan and sets m_nStart, which slot_startClicked relies on. Setting up a
 * plan hides this dialog and hands the plan to m_pSetPlanWnd, whose signals bring it back.
 * m_nPresetSaved is 0 while a changed preset plan still waits to be sent.
 */
#include "selplanwnd.h"
#include "ui_selplanwnd.h"

#include "hintwnd.h"
#include "httpclient.h"
#include "livewalllog.h"
#include "msgbox.h"
#include "qjsparse.h"
#include "setplanwnd.h"
#include "setroundtourmode.h"
#include "singleplanwgt.h"
#include "tourjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMovie>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {

using TourJson::textOf;
using TourJson::int64Of;

const int kSelPlanToastMs = 3000;

// Builds a plan from one entry of the reply's data array. The toInt fields become 0 when the value
// is absent or is not a JSON number, so an entry without roundSchemeType counts as kind 0, and an
// interval sent as the text "60" would read as 0.
rdTrInf planOf(const QJsonObject& o)
{
    rdTrInf plan;
    plan.id = int64Of(o.value(QLatin1String("id")));
    plan.createTime = int64Of(o.value(QLatin1String("createTime")));
    plan.updateTime = int64Of(o.value(QLatin1String("updateTime")));
    plan.roundSchemeType = o.value(QLatin1String("roundSchemeType")).toInt();
    plan.roundSchemeInterval = o.value(QLatin1String("roundSchemeInterval")).toInt();
    plan.cameraCount = o.value(QLatin1String("cameraCount")).toInt();
    // Kind 0 tours an organisation or a group and carries those names; the other kinds carry a
    // name of their own. The fields of the other branch keep their defaults.
    if (plan.roundSchemeType == 0) {
        plan.orgId = int64Of(o.value(QLatin1String("orgId")));
        plan.orgName = o.value(QLatin1String("orgName")).toString();
        plan.groupSerial = o.value(QLatin1String("groupSerial")).toString();
        plan.groupName = o.value(QLatin1String("groupName")).toString();
    } else {
        plan.roundSchemeName = o.value(QLatin1String("roundSchemeName")).toString();
    }
    return plan;
}

} // namespace

// Wires the rows, the HTTP client and the two sub-dialogs once; they are reused for each later
// opening. Start stays disabled until a plan is marked or chosen.
SelPlanWnd::SelPlanWnd(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::SelPlanWnd)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    installEventFilter(this);
    m_pOwner = parent;
    m_pUi->setupUi(this);

    for (int i = 0; i < 4; ++i) {
        SinglePlanWgt* r = row(i);
        connect(r, &SinglePlanWgt::sigClkSet, this, &SelPlanWnd::slot_planWgtClkSet);
        // The preset row gets no delete connection: it can be set up again but not removed.
        if (i > 0)
            connect(r, &SinglePlanWgt::sigClkDel, this, &SelPlanWnd::slot_defCustPlanClkDel);
        connect(r, &SinglePlanWgt::sigSel, this, &SelPlanWnd::slot_defPlanSel);
        connect(r, &SinglePlanWgt::sigRetryGetPlan, this, &SelPlanWnd::slot_getPlanLst);
    }
    m_pUi->custFirWgt->setDefNm(tr("自定义方案1"));
    m_pUi->custSecWgt->setDefNm(tr("自定义方案2"));
    m_pUi->custThrdWgt->setDefNm(tr("自定义方案3"));
    // Until a list arrives the rows show the preset not set up and empty custom slots.
    row(0)->initInf(rdTrInf(), 0, 1);
    rdTrInf emptySlot;
    emptySlot.roundSchemeType = 1;
    for (int i = 1; i < 4; ++i)
        row(i)->initInf(emptySlot, 0, 0);

    connect(m_pUi->startTourPshBut, &QPushButton::clicked, this, &SelPlanWnd::slot_startClicked);
    connect(m_pUi->clsPshBtn, &QPushButton::clicked, this, &SelPlanWnd::slot_clsBtnClcked);
    CHttpClient* client = CHttpClient::getInstance();
    connect(client, &CHttpClient::sigGetRdTrPlanLstInf, this, &SelPlanWnd::slot_getRdTrPlanLstInf);
    connect(client, &CHttpClient::sigDelRdTr, this, &SelPlanWnd::slot_delRdTr);
    connect(client, &CHttpClient::sigUsrOrgGrpAut, this, &SelPlanWnd::slot_usrOrgGrpAut);

    m_pSetPlanWnd = new SetPlanWnd(window());
    connect(m_pSetPlanWnd, &SetPlanWnd::sigPlanSaveSuc, this, &SelPlanWnd::slot_planSaveSuc);
    connect(m_pSetPlanWnd, &SetPlanWnd::sigFstPlanNoAuth, this, &SelPlanWnd::slot_fstPlanNoAuth);
    // openEditor hides the chooser, so closing the editor without saving has to show it again.
    connect(m_pSetPlanWnd, &SetPlanWnd::sigClsClk, this, [this]() { show(); });

    m_pModeWnd = new SetRoundTourMode(window());
    // These string-based connections are matched by text at run time. Changing a name or a
    // parameter type on one side still compiles but leaves the slot uncalled.
    connect(m_pModeWnd, SIGNAL(sigCloseBtnClicked()), this, SLOT(OnRoundTourModeClose()));
    connect(m_pModeWnd, SIGNAL(sigSelectedMode(qint64, int)), this, SLOT(OnRoundTourSelectMode(qint64, int)));

    m_pMovie = new QMovie(QStringLiteral(":/liveplayer/Skin/main/icon_loading.gif"), QByteArray(), this);
    m_pUi->loadPicLbl->setMovie(m_pMovie);
    m_pToast = new HintWnd(tr("删除成功"), 244, 32, 1, 0, 0, this);
    m_pToast->hide();
    m_pToastTimer = new QTimer(this);
    m_pToastTimer->setSingleShot(true);
    connect(m_pToastTimer, &QTimer::timeout, this, &SelPlanWnd::slot_toastTmout);
    connect(m_pUi->shieldOfflineDeviceBtn, SIGNAL(stateChanged(int)), this, SLOT(OnshieldOfflineDeviceBtnClicked(int)));
    m_pUi->startTourPshBut->setEnabled(false);
}

// Frees the form structure alone; the widgets it points to are children of this dialog and go with
// it.
SelPlanWnd::~SelPlanWnd()
{
    delete m_pUi;
}

// Maps 0 to the preset row and 1 and 2 to the first custom rows. Other values fall through to the
// third custom row, so callers must stay within 0 to 3.
SinglePlanWgt* SelPlanWnd::row(int n) const
{
    switch (n) {
    case 0:
        return m_pUi->rapidTourWgt;
    case 1:
        return m_pUi->custFirWgt;
    case 2:
        return m_pUi->custSecWgt;
    default:
        return m_pUi->custThrdWgt;
    }
}

void SelPlanWnd::setShieldOfflineChecked(bool bChecked)
{
    m_pUi->shieldOfflineDeviceBtn->setChecked(bChecked);
}

void SelPlanWnd::setCmpyInf(int nCompanyId, int nSecond)
{
    m_nCompanyId = nCompanyId;
    m_nSecond = nSecond;
    m_pSetPlanWnd->setCmpyInf(nCompanyId, nSecond);
}

// ---- loading ----

void SelPlanWnd::slot_getPlanLst()
{
    // The reload fetches the preset plan afresh, so a replacement still waiting to be sent is
    // dropped rather than saved over it.
    m_nPresetSaved = 1;
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->loadPage);
    m_pMovie->start();
    CHttpClient::getInstance()->HttpGetRdTrLst();
}

void SelPlanWnd::showListPage()
{
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->norPage);
    if (m_pMovie->state() == QMovie::Running)
        m_pMovie->stop();
}

// Fills the outputs step by step, so a failure can leave some of them set. An empty reply returns
// before *custom is cleared and keeps the earlier plans; broken JSON or another code leaves
// *custom empty. *preset is written only by a first entry of kind 0. For kinds 0, 1, 0, 5 the
// first goes to *preset, the next two to *custom, and the last is dropped.
bool SelPlanWnd::parsePlanLstInf(const QByteArray& reply, rdTrInf* preset, QVector<rdTrInf>* custom, QString* msg,
                                 QString* code)
{
    if (reply.isEmpty())
        return false;
    custom->clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    *code = textOf(root.value(QLatin1String("code")));
    *msg = root.value(QLatin1String("msg")).toString();
    if (*code != QLatin1String("200"))
        return false;
    const QJsonArray data = root.value(QLatin1String("data")).toArray();
    for (int i = 0; i < data.size(); ++i) {
        const rdTrInf plan = planOf(data.at(i).toObject());
        if (i == 0 && plan.roundSchemeType == 0)
            *preset = plan;
        else if (plan.roundSchemeType >= 0 && plan.roundSchemeType <= 2)
            custom->append(plan);
    }
    return true;
}

void SelPlanWnd::slot_getRdTrPlanLstInf(QByteArray byArrRst)
{
    LW_LOG(3, "SelPlanWnd::slot_getRdTrPlanLstInf", "getplanLst:%s", byArrRst.constData());
    QString msg;
    QString code;
    // On failure the rows are put into their failed state, the second argument of initInf being 1.
    // The custom rows also get kind -1, which no parsed plan has, since the parser drops kinds
    // outside 0 to 2. A row's sigRetryGetPlan leads back to slot_getPlanLst.
    if (!parsePlanLstInf(byArrRst, &m_presetPlan, &m_vecCustPlan, &msg, &code)) {
        showListPage();
        row(0)->initInf(rdTrInf(), 1, 1);
        rdTrInf failed;
        failed.roundSchemeType = -1;
        for (int i = 1; i < 4; ++i)
            row(i)->initInf(failed, 1, 0);
        m_pUi->startTourPshBut->setEnabled(false);
        return;
    }
    row(0)->initInf(m_presetPlan, 0, 1);
    CHttpClient* client = CHttpClient::getInstance();
    // An organisation is checked by its id; a group is checked by its serial, with -1 in place of
    // the id. In both cases the loading page stays up and slot_usrOrgGrpAut switches to the list.
    // With neither there is nothing to check, so the list appears at once.
    if (m_presetPlan.orgId > 0)
        client->HttpChckUsrOrgGrp(int(m_presetPlan.orgId), QString());
    else if (!m_presetPlan.groupSerial.isEmpty())
        client->HttpChckUsrOrgGrp(-1, m_presetPlan.groupSerial);
    else
        showListPage();

    // Only the remembered plan is marked after a load, not a row chosen before.
    for (int i = 0; i < 4; ++i)
        row(i)->setSel(false);
    // r becomes 1 when the row of the remembered plan accepts the mark. It then decides both the
    // start button and m_nStart, which have to agree: slot_startClicked does nothing while
    // m_nStart is not 1.
    int r = 0;
    if (m_nSelPlanId == m_presetPlan.id) {
        r = row(0)->setSel(true);
        if (r == 1)
            m_curPlan = m_presetPlan;
    }
    // A reply may hold more custom plans than there are rows; those past the third stay in
    // m_vecCustPlan without a row.
    for (int i = 0; i < 3 && i < m_vecCustPlan.size(); ++i) {
        const rdTrInf& plan = m_vecCustPlan.at(i);
        row(i + 1)->initInf(plan, 0, 0);
        if (m_nSelPlanId == plan.id) {
            r = row(i + 1)->setSel(true);
            if (r == 1)
                m_curPlan = plan;
        }
    }
    m_pUi->startTourPshBut->setEnabled(r == 1);
    m_nStart = r == 1 ? 1 : 0;
}

// Settles the right check begun by the list reply. Code 200 confirms the preset plan as it stands;
// a reload code means its organisation or group can't be used, and repointPreset replaces it.
// Other codes change nothing and just show the list.
void SelPlanWnd::slot_usrOrgGrpAut(QByteArray byArrRst)
{
    if (byArrRst.isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(byArrRst);
    if (doc.isObject()) {
        const QString code = textOf(doc.object().value(QLatin1String("code")));
        if (code == QLatin1String("200"))
            m_nPresetSaved = 1;
        else if (QJsParse::isReloadErrCode(code))
            repointPreset();
    }
    showListPage();
}

// The preset plan's organisation or group is gone for this user: it tours the
// organisation selected in the live view instead, saved at the next start,
// close or editor opening. Without a real organisation there is nothing to save.
void SelPlanWnd::repointPreset()
{
    if (m_curOrg.id <= 0) {
        LW_LOG(3, "SelPlanWnd::repointPreset", "no organisation to point the preset plan at");
        return;
    }
    m_nPresetSaved = 0;
    m_presetPlan.orgId = m_curOrg.id;
    m_presetPlan.orgName = m_curOrg.name;
    // The count of an organisation plan is taken from its online devices, as the editor does when
    // it saves one.
    m_presetPlan.cameraCount = m_curOrg.onlineDvcCnt;
    // m_curPlan is a copy, so it has to be refreshed too; otherwise Start would hand out the old
    // organisation.
    if (m_curPlan.id == m_presetPlan.id)
        m_curPlan = m_presetPlan;
    row(0)->initInf(m_presetPlan, 0, 1);
}

// Sends the preset plan if it was repointed. The flag is not cleared here but in slot_planSaveSuc,
// when the editor reports a save, or by a reload of the list.
void SelPlanWnd::sendPendingPresetSave()
{
    if (m_nPresetSaved == 0)
        CHttpClient::getInstance()->HttpChgPlanInf(m_presetPlan, QList<PLAN_CAM_ITEM>(), 0);
}

// ---- the editor's reports ----

void SelPlanWnd::slot_planSaveSuc(TRdTrInf tRdTrInf)
{
    // The first row that accepts the plan ends the search.
    for (int i = 0; i < 4; ++i) {
        if (row(i)->chgPlanInf(tRdTrInf))
            break;
    }
    if (m_curPlan.id == tRdTrInf.id)
        m_curPlan = tRdTrInf;
    // Tells the user's own save from the one sent by sendPendingPresetSave. With the flag at 1 the
    // user saved in the editor, so the chooser returns. With 0 the report is taken as the answer
    // to the background save: the chooser may have been closed on purpose and must not pop up, so
    // only the flag is settled.
    if (m_nPresetSaved == 1)
        show();
    else
        m_nPresetSaved = 1;
}

// Called when the service refused a save for want of right. The preset plan is pointed at the
// current organisation but not sent yet; the chooser returns first, so the user sees the
// replacement.
void SelPlanWnd::slot_fstPlanNoAuth()
{
    repointPreset();
    showListPage();
    show();
}

// ---- selecting, starting, closing ----

void SelPlanWnd::slot_defPlanSel(TRdTrInf tRdTrInf, int nIfSel)
{
    if (nIfSel != 1)
        return;
    // The row that sent the signal is known by its object name, so the rows need distinct names in
    // the form. The others are unmarked, which keeps one row chosen at a time.
    const QString name = sender() ? sender()->objectName() : QString();
    for (int i = 0; i < 4; ++i) {
        if (row(i)->objectName() != name)
            row(i)->setSel(false);
    }
    m_nStart = 1;
    m_curPlan = tRdTrInf;
    m_pUi->startTourPshBut->setEnabled(true);
}

void SelPlanWnd::slot_startClicked()
{
    // The pending save goes out before the m_nStart test, so it is sent even when no tour starts.
    sendPendingPresetSave();
    if (m_nStart != 1)
        return;
    hide();
    emit sigStartRoudTour(m_curPlan);
}

void SelPlanWnd::slot_clsBtnClcked()
{
    sendPendingPresetSave();
    hide();
    emit sigClsClk();
}

// ---- setting up ----

void SelPlanWnd::slot_planWgtClkSet(TRdTrInf tRdTrInf)
{
    LW_LOG(3, "SelPlanWnd::slot_planWgtClkSet", "slot_planWgtClkSet in");
    // An interval of 0 on a plan other than kind 0 marks a slot not set up yet. Its kind is asked
    // for first, and the editor follows from OnRoundTourSelectMode. A custom plan with interval 60
    // goes straight to the editor.
    if (tRdTrInf.roundSchemeType != 0 && tRdTrInf.roundSchemeInterval == 0) {
        centreOverMe(m_pModeWnd);
        m_pModeWnd->setPlanId(tRdTrInf.id);
        m_pModeWnd->show();
        m_pModeWnd->raise();
        return;
    }
    sendPendingPresetSave();
    m_pSetPlanWnd->setTabBtnStyle(1);
    openEditor(tRdTrInf);
    LW_LOG(3, "SelPlanWnd::slot_planWgtClkSet", "slot_planWgtClkSet end");
}

void SelPlanWnd::OnRoundTourModeClose()
{
    show();
}

void SelPlanWnd::OnRoundTourSelectMode(qint64 nPlanID, int nMode)
{
    // The loop works on references, so mode 0 changes the stored plan itself to kind 0 and the
    // editor opens with its organisation and group choice. Other modes keep the kind the slot had.
    // An id that is not in the list opens nothing.
    for (rdTrInf& plan : m_vecCustPlan) {
        if (plan.id != nPlanID)
            continue;
        if (nMode == 0)
            plan.roundSchemeType = 0;
        openEditor(plan);
        return;
    }
}

// Puts the editor exactly over the chooser with the same size, so one seems to replace the other.
// The argument 1 lets the editor fetch the plan's cameras.
void SelPlanWnd::openEditor(const rdTrInf& plan)
{
    hide();
    m_pSetPlanWnd->move(mapToGlobal(QPoint(0, 0)));
    m_pSetPlanWnd->setPlanInf(plan, 1);
    m_pSetPlanWnd->resize(size());
    LW_LOG(3, "SelPlanWnd::openEditor", "m_pSetPlanWnd->show()");
    m_pSetPlanWnd->show();
    m_pSetPlanWnd->raise();
}

// ---- deleting ----

void SelPlanWnd::slot_defCustPlanClkDel(TRdTrInf tRdTrInf)
{
    // The box is built at the first deletion and reused, so its signal is connected once.
    if (!m_pMsgBox) {
        m_pMsgBox = new CMsgBox(this, 0, 1, tr("确定要删除方案吗？"), tr("删除"));
        connect(m_pMsgBox, &CMsgBox::sigClsMsgBx, this, &SelPlanWnd::slot_clsMsgBx);
    }
    // The box carries 32 bits; the chooser keeps the whole id for the request.
    m_nDelId = tRdTrInf.id;
    m_pMsgBox->SetId(int(tRdTrInf.id));
    centreOverMe(m_pMsgBox);
    m_pMsgBox->show();
}

void SelPlanWnd::slot_clsMsgBx(int nOper, int nId)
{
    // Operation 2 is the confirmation. The box hands back the id cut to 32 bits, so the kept id is
    // cut the same way for the comparison: 4294967301 becomes 5 on both sides, while the request
    // below still uses the full number.
    if (nOper != 2 || int(m_nDelId) != nId)
        return;
    CHttpClient::getInstance()->HttpDelCustPlan(m_nDelId);
}

bool SelPlanWnd::parseDelInf(const QByteArray& reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    return doc.isObject() && textOf(doc.object().value(QLatin1String("code"))) == QLatin1String("200");
}

void SelPlanWnd::slot_delRdTr(QByteArray byArrRst, qlonglong nId)
{
    if (!parseDelInf(byArrRst)) {
        showToast(tr("删除失败，请稍后再试"));
        return;
    }
    showToast(tr("删除成功"));
    for (int i = 1; i < 4; ++i) {
        if (row(i)->delPlanInf(nId))
            break;
    }
    // The entry is blanked instead of removed. The following plans keep their places, which match
    // the rows, and OnRoundTourSelectMode can still find the slot by its id.
    for (rdTrInf& plan : m_vecCustPlan) {
        if (plan.id == nId) {
            rdTrInf empty;
            empty.id = nId;
            empty.roundSchemeType = 1;
            plan = empty;
            break;
        }
    }
    // A deleted plan cannot be toured: it is no longer the current one.
    if (m_curPlan.id == nId) {
        m_curPlan = rdTrInf();
        m_nStart = 0;
        m_pUi->startTourPshBut->setEnabled(false);
    }
}

// ---- toast, switch, placing ----

void SelPlanWnd::showToast(const QString& text)
{
    // A second toast within the three seconds restarts the wait, so the new text gets its full
    // time.
    if (m_pToastTimer->isActive())
        m_pToastTimer->stop();
    m_pToast->setAlignMode(3, 0);
    m_pToast->setText(text);
    m_pToast->show();
    m_pToastTimer->start(kSelPlanToastMs);
}

void SelPlanWnd::slot_toastTmout()
{
    if (m_pToast->isVisible())
        m_pToast->hide();
}

void SelPlanWnd::OnshieldOfflineDeviceBtnClicked(int nState)
{
    // A partly checked state counts as off.
    emit sigRoudTourExcludeOfflineDev(nState == Qt::Checked);
}

// Centres a pop-up on this dialog. With the centre at x 500 and a window 200 wide, the left edge
// lands at 400. move() takes screen coordinates for a top-level window but parent coordinates for
// a child, hence the conversion.
void SelPlanWnd::centreOverMe(QWidget* window)
{
    const QPoint centre = mapToGlobal(rect().center());
    const QPoint topLeft(centre.x() - window->width() / 2, centre.y() - window->height() / 2);
    window->move(window->isWindow() ? topLeft : window->parentWidget()->mapFromGlobal(topLeft));
}

// Moves the pop-ups after the main window has moved or been resized. The editor follows the
// owner's top left corner, shifted 70 pixels left: an owner at x 500 puts it at 430.
void SelPlanWnd::updatePopPos()
{
    m_pSetPlanWnd->resize(size());
    if (m_pOwner)
        m_pSetPlanWnd->move(m_pOwner->mapToGlobal(QPoint(0, 0)) - QPoint(70, 0));
    m_pSetPlanWnd->updatePopPos(m_pOwner);
    centreOverMe(m_pModeWnd);
    if (m_pToast->isVisible())
        m_pToast->moveToParentCenter();
    if (m_pMsgBox && m_pMsgBox->isVisible())
        centreOverMe(m_pMsgBox);
}

// Hides the open pop-ups on 0 and brings the same ones back on 1; other values do nothing. A flag
// is set when a pop-up is hidden and cleared when it is shown again, so a repeated 0 does not lose
// it and a repeated 1 opens nothing. The toast has no flag and stays gone.
void SelPlanWnd::setPopShow(int nShow)
{
    if (nShow == 1) {
        if (m_pOwner) {
            m_pSetPlanWnd->resize(size());
            m_pSetPlanWnd->move(m_pOwner->mapToGlobal(QPoint(0, 0)) - QPoint(70, 0));
        }
        m_pSetPlanWnd->setPopShow(1);
        if (m_nEditorShown) {
            m_nEditorShown = 0;
            m_pSetPlanWnd->show();
        }
        centreOverMe(m_pModeWnd);
        if (m_nModeShown) {
            m_nModeShown = 0;
            m_pModeWnd->show();
            m_pModeWnd->raise();
        }
        if (m_nMsgBoxShown) {
            m_nMsgBoxShown = 0;
            if (m_pMsgBox)
                m_pMsgBox->show();
        }
    } else if (nShow == 0) {
        // Has to come before the editor is hidden: the editor deals with its organisation pop-up
        // only while it is visible itself.
        m_pSetPlanWnd->setPopShow(0);
        if (m_pSetPlanWnd->isVisible()) {
            m_pSetPlanWnd->hide();
            m_nEditorShown = 1;
        }
        if (m_pModeWnd->isVisible()) {
            m_pModeWnd->hide();
            m_nModeShown = 1;
        }
        if (m_pMsgBox && m_pMsgBox->isVisible()) {
            m_pMsgBox->hide();
            m_nMsgBoxShown = 1;
        }
        if (m_pToast->isVisible())
            m_pToast->hide();
    }
}

void SelPlanWnd::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}

// Swallows the keys QDialog would act on, so Esc does not close the chooser past slot_clsBtnClcked
// and its pending save.
void SelPlanWnd::keyPressEvent(QKeyEvent* event)
{
    event->accept();
}
