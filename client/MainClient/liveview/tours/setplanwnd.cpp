/*
 * Edits one plan held as a copy in m_plan: setPlanInf loads it, the slots change it, and sendSave
 * sends it. A kind 0 plan needs an organisation or a group; the other kinds have a name and a
 * camera list that arrives page by page. One page is on its way at a time, tracked by m_nCamReqId,
 * and its reply decides what follows: seeding the camera dialog, sending a waiting save, or
 * waiting for the list to ask again. m_mapLoaded gathers the fetched cameras by key, and
 * m_bAllLoaded says whether fetching has ended. Replies to a save end in slot_chgRdTr, which
 * reports to the chooser.
 */
#include "setplanwnd.h"
#include "ui_setplanwnd.h"

#include "hintwnd.h"
#include "orggrpwnd.h"
#include "httpclient.h"
#include "livewalllog.h"
#include "qjsparse.h"
#include "selcamfrmorgwnd.h"
#include "tourjson.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>
#include <QStyleOption>
#include <QTimer>

namespace {

using TourJson::textOf;
using TourJson::intOf;

const int kSetPlanToastMs = 3000;
// Seconds. The lower bound is also the interval a plan gets when it has none.
const int kMinInterval = 30;
const int kMaxInterval = 3600;

const char kEditNormal[] =
    "QLineEdit{font-size:12px;font-family:\"Microsoft YaHei\";color:#333333;border:1px solid #cccccc;"
    "border-radius:4px;background-color:#ffffff;padding-left:18px;}";
const char kEditTyping[] =
    "QLineEdit{font-size:12px;font-family:\"Microsoft YaHei\";color:#333333;border:1px solid #3e80ff;"
    "border-radius:4px;background-color:#ffffff;padding-left:18px;}";
const char kEditSet[] =
    "QLineEdit{font-size:12px;font-family:\"Microsoft YaHei\";color:#333333;border:1px solid #3e80ff;"
    "border-radius:4px;background-color:#e2ecff;padding-left:18px;}";
const char kHeadRound[] = "#orgHeadWgt{border:1px solid #cccccc;border-radius:4px;}";
const char kHeadOpen[] = "#orgHeadWgt{border:1px solid #cccccc;border-top-left-radius:4px;border-top-right-radius:4px;"
                         "\t\tborder-bottom-left-radius:0px;border-bottom-right-radius:0px;}";

// Identifies one channel of one device: serial "ABC" with channel 2 gives "ABC2". Channels of the
// same device therefore count as different cameras in m_mapLoaded and in the duplicate check.
QString keyOf(const CAMERA_INFORMATION& cam)
{
    return QString::fromStdString(cam.deviceSerial) + QString::number(cam.channelNo);
}

// Interval buttons and their seconds.
struct IntervalButton
{
    const char* name;
    int seconds;
};
// Go by the seconds here, not by the button names: thtyRadBut stands for 50 and etyRadBut for 80.
// The names must match the object names in the form, because showInterval uses the button it looks
// up without a test.
const IntervalButton kButtons[] = {
    {"twntyRadBut", 30}, {"thtyRadBut", 50}, {"sxtyRadBut", 60}, {"etyRadBut", 80}, {"ohtwtyRadBut", 120},
};

} // namespace

SetPlanWnd::SetPlanWnd(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::SetPlanWnd)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    installEventFilter(this);
    m_pUi->setupUi(this);
    initCtrl();
}

SetPlanWnd::~SetPlanWnd()
{
    delete m_pUi;
}

// Sets up what lasts for the editor's lifetime; what belongs to one plan is set in setPlanInf.
void SetPlanWnd::initCtrl()
{
    SelCamLstWgt* list = m_pUi->seledCamLstWgt;
    connect(list, &SelCamLstWgt::sigGetNxtPageCam, this, &SetPlanWnd::slot_getPlanCamLst);
    connect(list, &SelCamLstWgt::sigRetryGetLst, this, &SetPlanWnd::slot_retryGetCamLst);
    connect(list, &SelCamLstWgt::sigDelItem, this, &SetPlanWnd::slot_lstDelItem);
    CHttpClient* client = CHttpClient::getInstance();
    connect(client, &CHttpClient::sigGetRdTrPlanCamLstInf, this, &SetPlanWnd::slot_getRdTrPlanCamLstInf);
    connect(client, &CHttpClient::sigChgRdTr, this, &SetPlanWnd::slot_chgRdTr);
    for (QAbstractButton* b : m_pUi->tmRadButGrp->buttons())
        connect(b, &QAbstractButton::clicked, this, &SetPlanWnd::slot_radButCliked);
    connect(m_pUi->editPshBtn, &QPushButton::clicked, this, &SetPlanWnd::slot_editPshBtnClked);
    connect(m_pUi->savePshBut, &QPushButton::clicked, this, &SetPlanWnd::slot_saveButClked);
    connect(m_pUi->clsPshBtn, &QPushButton::clicked, this, &SetPlanWnd::slot_clsBtnClcked);
    connect(m_pUi->addCamPshBut, &QPushButton::clicked, this, &SetPlanWnd::slot_clkAddCam);
    connect(m_pUi->custNmLnEdt, &QLineEdit::textChanged, this, &SetPlanWnd::slot_planNmChged);
    OrgTreeHeadWgt* head = m_pUi->orgHeadWgt;
    connect(head, &OrgTreeHeadWgt::sigIfExpOrg, this, &SetPlanWnd::slot_orgHeadIfExpOrg);
    connect(head, &OrgTreeHeadWgt::sigSelOrg, this, [this](ORGA_INFO org, int) { slot_fastSelOrg(org); });
    connect(head, &OrgTreeHeadWgt::sigSelGrp, this, [this](GROUP_INFO grp, int) { slot_fastSelGrp(grp); });

    // The eventFilter override needs this to see the interval field gain focus.
    m_pUi->custTmLnEdt->installEventFilter(this);
    // The button stays out of sight but is still used: its checked state tells slot_saveButClked
    // to read the interval from the text field.
    m_pUi->custRadBut->hide();
    m_pUi->editPshBtn->hide();
    setEditStyle(0);

    m_pSelCamOrgWnd = new SelCamFrmOrgWnd(window());
    connect(m_pSelCamOrgWnd, &SelCamFrmOrgWnd::sigConfSelCamInf, this, &SetPlanWnd::slot_confSelCamInf);
    // slot_clkAddCam hides the editor while cameras are chosen, so closing that dialog has to
    // bring it back.
    connect(m_pSelCamOrgWnd, &SelCamFrmOrgWnd::sigClsClk, this, [this]() { show(); });

    head->setHeadEnabled(false);
    // The head widget is also the timer's context object, so the delayed call is dropped if the
    // head is destroyed within that second.
    QTimer::singleShot(1000, head, [head]() {
        head->setWndType(2);
        head->setTabBtnStyle(1, 1);
    });

    m_pToast = new HintWnd(tr("保存成功"), 244, 32, 1, 0, 0, this);
    m_pToast->hide();
    m_pToastTimer = new QTimer(this);
    m_pToastTimer->setSingleShot(true);
    connect(m_pToastTimer, &QTimer::timeout, this, &SetPlanWnd::slot_toastTmout);
}

void SetPlanWnd::setCmpyInf(int nArg, int nAppId)
{
    m_pUi->orgHeadWgt->setParentReqInf(nArg, nAppId);
}

void SetPlanWnd::setTabBtnStyle(int nType)
{
    m_pUi->orgHeadWgt->setTabBtnStyle(nType, 1);
}

// ---- opening a plan ----

void SetPlanWnd::setPlanInf(rdTrInf tRdTrInf, int nGetCam)
{
    m_plan = tRdTrInf;
    m_bNew = false;
    m_bSaveAfterLoad = false;
    m_nPagesAsked = 0;
    m_nCamReqId = 0; // a page asked for an earlier opening is not taken
    m_nPendingPage = 0;
    QLineEdit* edit = m_pUi->custTmLnEdt;
    if (m_plan.roundSchemeType == 0) {
        m_pUi->ttleLbl->setText(tr("设置快捷轮巡"));
        m_pUi->selOrgWgt->show();
        m_pUi->custNmCamWgt->hide();
        // A kind 0 plan is new when it has neither an organisation name, a group serial nor an
        // interval. Saving stays blocked until slot_fastSelOrg or slot_fastSelGrp supplies a
        // target.
        if (m_plan.orgName.isEmpty() && m_plan.groupSerial.isEmpty() && m_plan.roundSchemeInterval < 1) {
            m_bNew = true;
            m_pUi->orgHeadWgt->resetHead();
            m_selOrg = ORGA_INFO();
            m_selGrp = GROUP_INFO();
            m_pUi->savePshBut->setEnabled(false);
            m_pUi->twntyRadBut->setChecked(true);
            m_plan.roundSchemeInterval = kMinInterval;
            edit->setText(tr("自定义"));
        } else {
            m_pUi->savePshBut->setEnabled(true);
            if (m_plan.orgId > 0 && !m_plan.orgName.isEmpty()) {
                ORGA_INFO org;
                org.id = int(m_plan.orgId);
                org.dvcCnt = m_plan.cameraCount;
                org.name = m_plan.orgName;
                m_pUi->orgHeadWgt->clearOrgGrpTree();
                m_pUi->orgHeadWgt->setSelOrgInf(org);
                m_selOrg = org;
                // Selecting one target empties the other, as slot_saveButClked looks at the
                // organisation first.
                m_selGrp = GROUP_INFO();
            } else if (!m_plan.groupSerial.isEmpty() && !m_plan.groupName.isEmpty()) {
                GROUP_INFO grp;
                grp.groupSerial = m_plan.groupSerial;
                grp.groupName = m_plan.groupName;
                m_pUi->orgHeadWgt->clearOrgGrpTree();
                m_pUi->orgHeadWgt->setSelGrpInf(grp);
                m_selGrp = grp;
                m_selOrg = ORGA_INFO();
            }
            edit->setReadOnly(false);
            m_pUi->editPshBtn->hide();
            edit->setText(tr("自定义"));
            if (m_plan.roundSchemeInterval == 0)
                m_plan.roundSchemeInterval = kMinInterval;
        }
        m_pUi->frame->setFixedSize(490, 360);
        m_pUi->midChgWgt->resize(490, 76);
    } else {
        // Cleared before the fetch below, so that saving or adding cameras waits for the missing
        // pages.
        m_bAllLoaded = false;
        m_pUi->ttleLbl->setText(tr("轮巡"));
        m_pUi->selOrgWgt->hide();
        m_pUi->custNmCamWgt->show();
        m_pUi->custNmLnEdt->setText(m_plan.roundSchemeName);
        // An interval of 0 or less marks a plan not set up yet. m_bNew records this before the
        // interval is replaced by 30, since the test could not be repeated afterwards.
        if (m_plan.roundSchemeInterval <= 0) {
            m_bNew = true;
            m_pUi->twntyRadBut->setChecked(true);
            m_plan.roundSchemeInterval = kMinInterval;
        }
        edit->setReadOnly(false);
        m_pUi->editPshBtn->hide();
        edit->setText(tr("自定义"));
        // Set directly as well as in slot_planNmChged, because setting a name equal to the one
        // already shown emits no textChanged.
        m_pUi->savePshBut->setEnabled(!m_pUi->custNmLnEdt->text().isEmpty());
        m_pUi->frame->setFixedSize(490, 600);
        m_pUi->midChgWgt->resize(490, 378);
    }
    // Runs after the field was given its neutral text, so a custom interval replaces that text
    // with its number.
    showInterval(m_plan.roundSchemeInterval);

    SelCamLstWgt* list = m_pUi->seledCamLstWgt;
    list->setOnePageNum(m_nPageSz);
    // The list and the loaded map are emptied together; keys left from the previous plan would
    // make its cameras count as loaded for this one.
    list->resetLst();
    m_mapLoaded.clear();
    if (m_plan.roundSchemeType != 0 && nGetCam == 1 && m_plan.id > 0 && !m_bNew) {
        // Adding is blocked until the first page is answered; both the reply and pageFailed enable
        // the button again.
        m_pUi->addCamPshBut->setEnabled(false);
        list->setLstPage(1);
        slot_getPlanCamLst(m_plan.id, m_nPageSz, 1);
    }
    // A new plan has no pages to fetch. Marking it as loaded lets the first save and the camera
    // dialog go ahead without a request.
    if (m_bNew) {
        list->setLstPage(4);
        m_bAllLoaded = true;
    }
}

// Shows an interval as a button or as a custom value. 50 matches the table and checks thtyRadBut.
// 45 matches nothing, so the field shows 45, read-only, with the edit button beside it.
void SetPlanWnd::showInterval(int nSeconds)
{
    for (const IntervalButton& b : kButtons) {
        if (b.seconds != nSeconds)
            continue;
        findChild<QRadioButton*>(QLatin1String(b.name))->setChecked(true);
        setEditStyle(0);
        return;
    }
    m_pUi->custRadBut->setChecked(true);
    if (nSeconds > 0) {
        QLineEdit* edit = m_pUi->custTmLnEdt;
        edit->setText(QString::number(nSeconds));
        edit->setReadOnly(true);
        edit->setPlaceholderText(QString());
        setEditStyle(2);
        m_pUi->editPshBtn->show();
    }
}

void SetPlanWnd::setEditStyle(int nStyle)
{
    const char* style = nStyle == 1 ? kEditTyping : nStyle == 2 ? kEditSet : kEditNormal;
    m_pUi->custTmLnEdt->setStyleSheet(QLatin1String(style));
}

// ---- interval ----

void SetPlanWnd::slot_radButCliked()
{
    const QString name = sender() ? sender()->objectName() : QString();
    for (const IntervalButton& b : kButtons) {
        if (name == QLatin1String(b.name))
            m_plan.roundSchemeInterval = b.seconds;
    }
    if (m_pUi->custTmLnEdt->text().isEmpty())
        m_pUi->custTmLnEdt->setText(tr("自定义"));
    setEditStyle(0);
}

// Reopens a custom value for typing. The number is kept and the cursor put behind it, unlike a
// first focus, which clears the field.
void SetPlanWnd::slot_editPshBtnClked()
{
    QLineEdit* edit = m_pUi->custTmLnEdt;
    m_pUi->custRadBut->setChecked(true);
    setEditStyle(1);
    edit->setReadOnly(false);
    edit->setFocus();
    edit->setCursorPosition(edit->text().size());
}

// Reads a typed interval and forces it into 30 to 3600. "45" stays 45, "10" becomes 30 and "9000"
// becomes 3600. Text that is no number, or one too large for an int, counts as 0 and so becomes
// 30.
int SetPlanWnd::clampInterval(const QString& text)
{
    bool ok = false;
    int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        value = 0;
    return qBound(kMinInterval, value, kMaxInterval);
}

bool SetPlanWnd::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden edit button means the field holds no custom value yet, just its neutral text, which
    // is cleared for typing. Once a value is set the button is visible, and focus leaves the
    // number alone. The event is passed on in either case.
    if (watched == m_pUi->custTmLnEdt && event->type() == QEvent::FocusIn && m_pUi->editPshBtn->isHidden()) {
        m_pUi->custRadBut->setChecked(true);
        m_pUi->tmNtLbl->setStyleSheet(QStringLiteral("font-size:12px;font-family:\"Microsoft YaHei\";color:#666666;"));
        m_pUi->custTmLnEdt->clear();
        setEditStyle(1);
    }
    return QDialog::eventFilter(watched, event);
}

// ---- organisation or group ----

void SetPlanWnd::slot_fastSelOrg(org_info tOrgInf)
{
    m_selGrp = GROUP_INFO();
    m_selOrg = tOrgInf;
    m_pUi->orgHeadWgt->setStyleSheet(QLatin1String(kHeadRound));
    m_pUi->savePshBut->setEnabled(true);
}

void SetPlanWnd::slot_fastSelGrp(TGrpInf tGrpInf)
{
    m_selOrg = ORGA_INFO();
    m_selGrp = tGrpInf;
    m_pUi->orgHeadWgt->setStyleSheet(QLatin1String(kHeadRound));
    m_pUi->savePshBut->setEnabled(true);
}

// The head gets square lower corners while its tree is open, so that the two join, and round ones
// when it is closed.
void SetPlanWnd::slot_orgHeadIfExpOrg(int nExp)
{
    if (nExp == 1)
        m_pUi->orgHeadWgt->setStyleSheet(QLatin1String(kHeadOpen));
    else if (nExp == 0)
        m_pUi->orgHeadWgt->setStyleSheet(QLatin1String(kHeadRound));
}

void SetPlanWnd::slot_planNmChged()
{
    // The name matters for the custom kinds alone; for kind 0 the button depends on the chosen
    // target.
    if (m_plan.roundSchemeType != 0)
        m_pUi->savePshBut->setEnabled(!m_pUi->custNmLnEdt->text().isEmpty());
}

// ---- plan cameras ----

void SetPlanWnd::slot_getPlanCamLst(qlonglong nId, int nPageSz, int nPageNo)
{
    // One page at a time: the reply of the page on its way asks for the next.
    if (m_nCamReqId != 0 || m_nPendingPage > 0)
        return;
    // Counts the page once, when it is first asked for. Repeats in resendPendingPage are not
    // counted, so a busy client does not use up the page cap.
    ++m_nPagesAsked;
    m_nCamReqId = CHttpClient::getInstance()->HttpGetRdTrCamLst(nId, nPageSz, nPageNo, -1);
    if (m_nCamReqId == 0) {
        // Another page of this kind is on its way: ask again once it is answered.
        m_nPendingPage = nPageNo;
        m_nPendingTries = 0;
        QTimer::singleShot(250, this, &SetPlanWnd::resendPendingPage);
    }
}

// Tries the waiting page again every 250 ms, 60 times at most, which is about 15 seconds, and then
// treats it as failed. A page cleared meanwhile by setPlanInf or slot_retryGetCamLst ends the
// attempts at the first test.
void SetPlanWnd::resendPendingPage()
{
    if (m_nPendingPage <= 0 || m_nCamReqId != 0)
        return;
    m_nCamReqId = CHttpClient::getInstance()->HttpGetRdTrCamLst(m_plan.id, m_nPageSz, m_nPendingPage, -1);
    if (m_nCamReqId != 0) {
        m_nPendingPage = 0;
        return;
    }
    if (++m_nPendingTries < 60) {
        QTimer::singleShot(250, this, &SetPlanWnd::resendPendingPage);
        return;
    }
    m_nPendingPage = 0;
    pageFailed(QStringLiteral("busy"));
}

// The largest number of pages fetched for the plan: its count divided by the page size, rounded
// up, plus one spare. With 20 cameras and a page size of 8 that is 27 / 8 = 3, plus 1, so 4.
int SetPlanWnd::pageCap() const
{
    return (m_plan.cameraCount + m_nPageSz - 1) / m_nPageSz + 1;
}

// Goes by the list's current page, so a page that has arrived must be given to the list before
// this is called.
void SetPlanWnd::askNextPage()
{
    slot_getPlanCamLst(m_plan.id, m_nPageSz, m_pUi->seledCamLstWgt->getCurPage() + 1);
}

// Reads one page of cameras. True with an empty *cams is a valid answer, given when data is null,
// absent or an empty array; false means the reply is empty, is not a JSON object or has another
// code. *total comes from the page object and is 0 when the call fails.
bool SetPlanWnd::parsePlanCamLstInf(const QByteArray& reply, QList<CAMERA_INFORMATION>* cams, int* total,
                                    QString* msg, QString* code)
{
    cams->clear();
    *total = 0;
    if (reply.isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    *code = textOf(root.value(QLatin1String("code")));
    *msg = root.value(QLatin1String("msg")).toString();
    if (*code != QLatin1String("200")) {
        LW_LOG(1, "SetPlanWnd::parsePlanCamLstInf", "parsePlanCamLstInf error code:%s", qPrintable(*code));
        return false;
    }
    *total = intOf(root.value(QLatin1String("page")).toObject().value(QLatin1String("total")));
    const QJsonValue data = root.value(QLatin1String("data"));
    if (data.isNull() || data.isUndefined()) {
        LW_LOG(3, "SetPlanWnd::parsePlanCamLstInf", "parsePlanCamLstInf success data is null");
        return true;
    }
    for (const QJsonValue& v : data.toArray()) {
        const QJsonObject o = v.toObject();
        CAMERA_INFORMATION cam;
        cam.cameraStatus = intOf(o.value(QLatin1String("cameraStatus")));
        cam.channelNo = intOf(o.value(QLatin1String("channelNo")));
        cam.orgId = intOf(o.value(QLatin1String("orgId")));
        cam.isTrust = o.contains(QLatin1String("isTrust")) && intOf(o.value(QLatin1String("isTrust"))) == 1;
        cam.channelName = o.value(QLatin1String("channelName")).toString().toStdString();
        cam.deviceSerial = o.value(QLatin1String("deviceSerial")).toString().toStdString();
        cam.model = o.value(QLatin1String("model")).toString().toStdString();
        cam.ipcValidateCode = o.value(QLatin1String("ipcValidateCode")).toString().toStdString();
        cams->append(cam);
    }
    return true;
}

// Takes one page and decides how to go on. The client's signal also reaches other users of plan
// cameras, so the reply is matched by request id and not by plan id, which could be the same for
// both.
void SetPlanWnd::slot_getRdTrPlanCamLstInf(QByteArray byArrRst, qlonglong nId)
{
    Q_UNUSED(nId);
    if (m_nCamReqId == 0 || CHttpClient::getInstance()->currentReplyId() != m_nCamReqId)
        return; // the run loop's page or one asked before the editor re-opened
    // Cleared before anything else, because askNextPage further down is refused while a request id
    // is set.
    m_nCamReqId = 0;
    LW_LOG(3, "SetPlanWnd::slot_getRdTrPlanCamLstInf", "getplanCamLst:%s", byArrRst.constData());
    m_pUi->addCamPshBut->setEnabled(true);
    QList<CAMERA_INFORMATION> cams;
    int total = 0;
    QString msg;
    QString code;
    if (!parsePlanCamLstInf(byArrRst, &cams, &total, &msg, &code)) {
        pageFailed(code);
        return;
    }
    SelCamLstWgt* list = m_pUi->seledCamLstWgt;
    int added = 0;
    if (cams.isEmpty()) {
        list->setLstPage(4);
    } else {
        list->setLstPage(2);
        list->setTotCnt(total);
        // Counts the cameras not seen before. A page that repeats known ones gives 0, which ends
        // the fetch below instead of asking without end.
        for (const CAMERA_INFORMATION& cam : cams) {
            const QString key = keyOf(cam);
            if (!m_mapLoaded.contains(key)) {
                m_mapLoaded.insert(key, cam);
                ++added;
            }
        }
    }
    // Fetching ends at the plan's count, at a page that adds nothing, or at
    // the page cap (a server whose pages never reach the count).
    if (m_mapLoaded.size() >= m_plan.cameraCount || added == 0 || m_nPagesAsked >= pageCap())
        m_bAllLoaded = true;
    // The list gets the page before the next one is asked for, as askNextPage reads the page
    // number from it. With 20 cameras in pages of 8 the loaded map grows to 8, 16 and 20, and the
    // third page ends the fetch.
    list->addPageCam(m_plan.id, cams, total);

    // Two users need the whole plan and drive the fetch themselves: the open camera dialog and a
    // waiting save. Without either, the next page waits for the list's own request.
    if (m_pSelCamOrgWnd->isVisible()) {
        if (m_bAllLoaded) {
            seedSelCamWnd();
        } else {
            m_pSelCamOrgWnd->setMidWndShow(1);
            askNextPage();
        }
    } else if (m_bSaveAfterLoad) {
        if (m_bAllLoaded) {
            m_bSaveAfterLoad = false;
            sendSave();
        } else {
            askNextPage();
        }
    }
}

// Reports a failed page to whoever waits for it. An open camera dialog leaves its waiting view, a
// waiting save ends with a toast, and otherwise the list shows its failure page, from which
// sigRetryGetLst starts over.
void SetPlanWnd::pageFailed(const QString& code)
{
    LW_LOG(1, "SetPlanWnd::slot_getRdTrPlanCamLstInf", "get plan camera list error:%s", qPrintable(code));
    m_pUi->addCamPshBut->setEnabled(true);
    if (m_pSelCamOrgWnd->isVisible()) {
        m_pSelCamOrgWnd->setMidWndShow(2);
    } else if (m_bSaveAfterLoad) {
        m_bSaveAfterLoad = false;
        endSave(tr("保存失败，请稍后再试"));
    } else {
        m_pUi->seledCamLstWgt->setLstPage(3);
    }
}

// Gives the camera dialog the cameras fetched so far, so it knows which ones the plan has, after
// opening the group tree for kind 2 and the organisation tree for the other kinds.
void SetPlanWnd::seedSelCamWnd()
{
    if (m_plan.roundSchemeType == 2)
        m_pSelCamOrgWnd->getRootGrpInf(true);
    else
        m_pSelCamOrgWnd->getRootOrgInf(true);
    m_pSelCamOrgWnd->setSeltedCamLst(m_mapLoaded.values());
    m_pSelCamOrgWnd->setMidWndShow(2);
}

// Starts again at page 1 with the counters and the loaded map cleared. Forgetting the request id
// also means that a late reply to the failed round is ignored.
void SetPlanWnd::slot_retryGetCamLst()
{
    SelCamLstWgt* list = m_pUi->seledCamLstWgt;
    list->setOnePageNum(m_nPageSz);
    list->resetLst();
    m_mapLoaded.clear();
    m_nPagesAsked = 0;
    m_nCamReqId = 0;
    m_nPendingPage = 0;
    if (m_plan.roundSchemeType != 0 && m_plan.id > 0) {
        list->setLstPage(1);
        slot_getPlanCamLst(m_plan.id, m_nPageSz, 1);
    }
}

void SetPlanWnd::slot_lstDelItem(bool bCamSz)
{
    Q_UNUSED(bCamSz);
}

// ---- adding cameras ----

void SetPlanWnd::slot_clkAddCam()
{
    SelCamLstWgt* list = m_pUi->seledCamLstWgt;
    const bool hasRows = list->getCamCnt() > 0;
    m_pSelCamOrgWnd->setOnlyCurLevel(true);
    m_pSelCamOrgWnd->resize(size());
    m_pSelCamOrgWnd->move(mapToGlobal(QPoint(0, 0)));
    m_pSelCamOrgWnd->setHasSelCam(hasRows);
    // The dialog needs the plan's complete camera set, so missing pages are fetched first; the
    // reply finds the dialog visible and calls seedSelCamWnd at the end. A plan with neither rows
    // nor a camera count has nothing to wait for.
    if (!m_bAllLoaded && (hasRows || m_plan.cameraCount != 0)) {
        m_pSelCamOrgWnd->setMidWndShow(1);
        askNextPage();
    } else {
        // With no rows left in the list, the loaded cameras are forgotten, so the dialog does not
        // offer removed ones as selected.
        if (!hasRows)
            m_mapLoaded.clear();
        if (m_plan.roundSchemeType == -1 || !hasRows)
            m_pSelCamOrgWnd->getRootOrgInf(false);
        else if (m_plan.roundSchemeType == 2)
            m_pSelCamOrgWnd->getRootGrpInf(true);
        else
            m_pSelCamOrgWnd->getRootOrgInf(true);
        m_pSelCamOrgWnd->setSeltedCamLst(m_mapLoaded.values());
        m_pSelCamOrgWnd->setMidWndShow(2);
    }
    LW_LOG(3, "SetPlanWnd::slot_clkAddCam", "m_pSelCamOrgWnd->show()");
    m_pSelCamOrgWnd->activateWindow();
    m_pSelCamOrgWnd->raise();
    m_pSelCamOrgWnd->show();
    hide();
}

void SetPlanWnd::slot_confSelCamInf(QMap<int, int> mapIdxOrgId,
                                    QMap<int, QMap<int, camera_information>> mapOrgIdCamInf,
                                    QMap<int, QString> mapIdxGrpSerl,
                                    QMap<QString, QMap<int, camera_information>> mapGrpSerlCamInf)
{
    show();
    // Gathers the chosen cameras in the order of the index maps, whose values come in ascending
    // key order. Indexes 1 to 7 and 2 to 3 put the cameras of organisation 7 before those of
    // organisation 3. The source also sets the plan's kind: 1 for organisations, 2 for groups.
    // With both maps empty the kind and the list stay as they are.
    QList<CAMERA_INFORMATION> gathered;
    if (!mapIdxOrgId.isEmpty()) {
        m_plan.roundSchemeType = 1;
        for (int orgId : mapIdxOrgId) // values in ascending key order
            gathered += mapOrgIdCamInf.value(orgId).values();
    } else if (!mapIdxGrpSerl.isEmpty()) {
        m_plan.roundSchemeType = 2;
        // A camera can belong to several groups; it is taken once, at its first place.
        QSet<QString> seen;
        for (const QString& serial : mapIdxGrpSerl) {
            for (const camera_information& cam : mapGrpSerlCamInf.value(serial)) {
                if (seen.contains(keyOf(cam)))
                    continue;
                seen.insert(keyOf(cam));
                gathered.append(cam);
            }
        }
    }
    SelCamLstWgt* list = m_pUi->seledCamLstWgt;
    list->setLstPage(2);
    if (!gathered.isEmpty())
        list->addSelCam(gathered);
    m_pSelCamOrgWnd->clearSelData();
}

// ---- saving ----

void SetPlanWnd::slot_saveButClked()
{
    // Disabled until the save is answered, fails or times out, so a second click does not send the
    // plan twice.
    m_pUi->savePshBut->setEnabled(false);
    m_pUi->savePshBut->setText(tr("保存中..."));
    QLineEdit* edit = m_pUi->custTmLnEdt;
    // An empty custom field keeps the interval the plan already had. Otherwise the clamped number
    // is written back, so the user sees what is saved: 10 turns into 30.
    if (m_pUi->custRadBut->isChecked() && !edit->text().isEmpty()) {
        const int seconds = clampInterval(edit->text());
        edit->setText(QString::number(seconds));
        m_plan.roundSchemeInterval = seconds;
        setEditStyle(2);
        edit->setReadOnly(true);
        edit->setPlaceholderText(QString());
        m_pUi->editPshBtn->show();
    }
    if (m_plan.roundSchemeType == 0) {
        // The chosen target replaces the stored one and the fields of the other sort are emptied,
        // so the plan does not name both. With nothing chosen the plan goes out with the target it
        // had.
        if (m_selOrg.id > 0 && !m_selOrg.name.isEmpty()) {
            m_plan.orgName = m_selOrg.name;
            m_plan.orgId = m_selOrg.id;
            m_plan.groupName.clear();
            m_plan.groupSerial.clear();
            m_plan.cameraCount = m_selOrg.onlineDvcCnt;
        } else if (!m_selGrp.groupSerial.isEmpty() && !m_selGrp.groupName.isEmpty()) {
            m_plan.groupName = m_selGrp.groupName;
            m_plan.groupSerial = m_selGrp.groupSerial;
            m_plan.orgId = 0;
            m_plan.orgName.clear();
            m_plan.cameraCount = m_selGrp.onlineDeviceNum;
        }
        sendSave();
        return;
    }
    const QString name = m_pUi->custNmLnEdt->text();
    // A name made of blanks passes slot_planNmChged but is refused here. An accepted name is
    // stored as typed, with its outer blanks.
    if (name.trimmed().isEmpty()) {
        showToast(tr("保存失败"));
        m_pUi->savePshBut->setEnabled(true);
        m_pUi->savePshBut->setText(tr("保存"));
        return;
    }
    m_plan.roundSchemeName = name;
    if (wholeOrderNeeded() && !m_bAllLoaded) {
        // The whole order goes to the server: fetch the pages not shown yet.
        m_bSaveAfterLoad = true;
        askNextPage();
        return;
    }
    sendSave();
}

// A plan the server has no cameras for yet, or one the user changed, is sent
// with its whole order; an unchanged one with no camera entry.
bool SetPlanWnd::wholeOrderNeeded() const
{
    const bool known = !m_plan.cameraMap.isEmpty() || m_plan.cameraCount != 0;
    return m_plan.roundSchemeType != 0 && (!known || m_pUi->seledCamLstWgt->isChanged());
}

void SetPlanWnd::sendSave()
{
    // Builds the request from the list's position map and numbers the cameras anew from 1, so gaps
    // in the positions do not reach the server: positions 1, 3 and 4 are sent as 1, 2 and 3. A
    // kind 0 plan sends no camera and a count of 0.
    QList<PLAN_CAM_ITEM> cams;
    int count = 0;
    if (m_plan.roundSchemeType != 0) {
        SelCamLstWgt* list = m_pUi->seledCamLstWgt;
        if (wholeOrderNeeded()) {
            const QMap<int, CAMERA_INFORMATION> order = list->getCamMap();
            for (const CAMERA_INFORMATION& cam : order) { // ascending position
                PLAN_CAM_ITEM item;
                item.channelNo = cam.channelNo;
                item.sort = cams.size() + 1;
                item.deviceSerial = QString::fromStdString(cam.deviceSerial);
                cams.append(item);
            }
            count = cams.size();
        } else {
            // Unchanged: no camera entry. A list that failed to load must not
            // read as "no cameras" (that would empty the plan).
            count = qMax(list->getCamCnt(), 1);
        }
    }
    m_bSaving = true;
    // A result of 0 is treated as not sent. The button has to be released here, since no reply
    // would do it.
    if (CHttpClient::getInstance()->HttpChgPlanInf(m_plan, cams, count) == 0)
        endSave(tr("保存失败，请稍后再试"));
}

void SetPlanWnd::endSave(const QString& toast)
{
    m_bSaving = false;
    m_pUi->savePshBut->setText(tr("保存"));
    m_pUi->savePshBut->setEnabled(true);
    showToast(toast);
}

// Reads the answer to a save. On success data holds the plan's camera count, which slot_chgRdTr
// stores. On failure *count is left alone, while *code and *msg are set in both cases.
bool SetPlanWnd::parseChgInf(const QByteArray& reply, int* count, QString* msg, QString* code)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const QJsonObject root = doc.object();
    *code = textOf(root.value(QLatin1String("code")));
    *msg = root.value(QLatin1String("msg")).toString();
    if (!doc.isObject() || *code != QLatin1String("200")) {
        LW_LOG(1, "SetPlanWnd::parseChgInf", "parseChgInf error code:%s", qPrintable(*code));
        return false;
    }
    *count = intOf(root.value(QLatin1String("data")));
    return true;
}

void SetPlanWnd::slot_chgRdTr(QByteArray byArrRst, qlonglong nId)
{
    LW_LOG(3, "SetPlanWnd::slot_chgRdTr", "chgrdplan:%s", byArrRst.constData());
    // An id of -1 is the timeout report and carries no plan id, so it is handled before the
    // comparison with m_plan. The toast appears only if this editor was saving.
    if (nId == -1) {
        m_pUi->savePshBut->setText(tr("保存"));
        m_pUi->savePshBut->setEnabled(true);
        if (m_bSaving && isVisible()) {
            m_bSaving = false;
            showToast(tr("保存超时，请稍后再试"));
        }
        return;
    }
    // Replies for a plan that is no longer open in the editor are dropped.
    if (nId != m_plan.id)
        return;
    m_pUi->savePshBut->setText(tr("保存"));
    m_pUi->savePshBut->setEnabled(true);
    int count = 0;
    QString msg;
    QString code;
    if (parseChgInf(byArrRst, &count, &msg, &code)) {
        m_plan.cameraCount = count;
        // m_bSaving tells the editor's own save from one sent by the chooser for its preset plan.
        // Both update the count and emit sigPlanSaveSuc, but the toast and the closing belong to
        // the first alone.
        if (m_bSaving && isVisible()) {
            m_bSaving = false;
            showToast(tr("保存成功"));
            if (m_plan.roundSchemeType != 0) {
                // Positions 1..n of the list; empty while pages are missing.
                m_plan.cameraMap.clear();
                if (m_bAllLoaded) {
                    for (const CAMERA_INFORMATION& cam : m_pUi->seledCamLstWgt->getCamMap())
                        m_plan.cameraMap.insert(m_plan.cameraMap.size() + 1, cam);
                }
            }
            hide();
        }
        // Emitted after hide(), so the chooser can show itself in the place of the editor.
        emit sigPlanSaveSuc(m_plan);
        return;
    }
    if (m_bSaving && isVisible()) {
        m_bSaving = false;
        // The codes that make the chooser repoint its preset plan after a right check do the same
        // for a refused save: the editor closes and sigFstPlanNoAuth lets the chooser choose the
        // replacement.
        if (QJsParse::isReloadErrCode(code)) {
            hide();
            emit sigFstPlanNoAuth();
            showToast(tr("无权限保存失败，设置为根组织"));
        } else {
            showToast(tr("保存失败，请稍后再试"));
        }
    }
}

// ---- toast, closing, pop-ups ----

void SetPlanWnd::showToast(const QString& text)
{
    if (m_pToastTimer->isActive())
        m_pToastTimer->stop();
    m_pToast->setAlignMode(3, 0);
    m_pToast->setText(text);
    m_pToast->show();
    m_pToast->moveToParentCenter();
    m_pToastTimer->start(kSetPlanToastMs);
}

void SetPlanWnd::slot_toastTmout()
{
    m_pToast->hide();
}

// Leaves without saving. The changes live in m_plan and the list, and the next setPlanInf
// overwrites both.
void SetPlanWnd::slot_clsBtnClcked()
{
    m_pUi->orgHeadWgt->hideOrgGrpWnd(0);
    hide();
    emit sigClsClk();
}

void SetPlanWnd::keyPressEvent(QKeyEvent* event)
{
    event->accept(); // Esc does not close the editor
}

void SetPlanWnd::paintEvent(QPaintEvent*)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

// Hides the editor's pop-ups on 0 and restores them on other values. The camera dialog comes back
// only if it was hidden here, and the flag is cleared at once so that a second call does not open
// it. Showing or hiding the editor itself is left to the chooser.
void SetPlanWnd::setPopShow(int nShow)
{
    if (nShow == 0) {
        if (isVisible())
            m_pUi->orgHeadWgt->restoreOrgGrpWnd(0);
        if (m_pSelCamOrgWnd->isVisible()) {
            m_bSelWndWasShown = true;
            m_pSelCamOrgWnd->setPopShow(0);
            LW_LOG(3, "SetPlanWnd::setPopShow", "m_pSelCamOrgWnd->hide()");
            m_pSelCamOrgWnd->hide();
        }
        if (m_pToast->isVisible())
            m_pToast->hide();
        return;
    }
    if (isVisible())
        m_pUi->orgHeadWgt->restoreOrgGrpWnd(1);
    if (m_bSelWndWasShown) {
        m_bSelWndWasShown = false;
        m_pSelCamOrgWnd->resize(size());
        m_pSelCamOrgWnd->move(mapToGlobal(QPoint(0, 0)));
        LW_LOG(3, "SetPlanWnd::setPopShow", "m_pSelCamOrgWnd->show()");
        m_pSelCamOrgWnd->setPopShow(1);
        m_pSelCamOrgWnd->show();
    }
}

// Keeps the camera dialog at the editor's size and, when an anchor is given, at the same 70 pixel
// offset the chooser uses for the editor. Without an anchor its position is left alone.
void SetPlanWnd::updatePopPos(QWidget* anchor)
{
    m_pUi->orgHeadWgt->moveOrgGrpWndBelow();
    m_pSelCamOrgWnd->resize(size());
    if (anchor)
        m_pSelCamOrgWnd->move(anchor->mapToGlobal(QPoint(0, 0)) - QPoint(70, 0));
    m_pSelCamOrgWnd->updatePos();
    if (m_pToast->isVisible())
        m_pToast->moveToParentCenter();
}
