/*
 * Wraps the tree switch in a frameless dialog and decides when a choice is reported. Choices
 * arrive in slot_selOrg and slot_selGrp and are kept in m_tSelOrgInf and m_tSelGrpInf. Type 1
 * holds them until slot_cofmClked sends the kept record; type 2 hides the dialog and sends them at
 * once. A negative id in m_tSelOrgInf means that no organisation has arrived yet, and the next one
 * is then reported without confirmation. A refresh or a group chosen in type 2 brings that state
 * back.
 */
#include "orggrpwnd.h"

#include "orggrpwgt.h"
#include "orgtreeres.h"
#include "orgtreewgt.h"
#include "treelog.h"
#include "ui_orggrpwnd.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>

namespace {
const char *const kFrameStyle1 = "#frame{background-color:#ffffff;border:none;border-radius:4px;}";
const char *const kFrameStyle2 = "#frame{background-color:#ffffff;border:1px solid #e3e7ef;border-radius:4px;}";
} // namespace

OrgGrpWnd::OrgGrpWnd(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::OrgGrpWnd)
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *pShadow = new QGraphicsDropShadowEffect(this);
    pShadow->setBlurRadius(10);
    // Alpha 51 of 255 is black at 20 percent. The translucent window background lets this shadow
    // blend with what lies behind the dialog.
    pShadow->setColor(QColor(0, 0, 0, 51));
    pShadow->setOffset(0, 0);
    m_ui->frame->setGraphicsEffect(pShadow);

    OrgGrpWgt *pSwitch = m_ui->orgGrpWgt;
    connect(pSwitch, &OrgGrpWgt::sigSelOrg, this, &OrgGrpWnd::slot_selOrg);
    connect(pSwitch, &OrgGrpWgt::sigSelGrp, this, &OrgGrpWnd::slot_selGrp);
    connect(pSwitch, &OrgGrpWgt::sigGetParent, this, &OrgGrpWnd::sigGetParent);
    connect(pSwitch, &OrgGrpWgt::sigHideWnd, this, [this] {
        hide();
        emit sigOrgGrpWndClose();
    });
    // Follows tab clicks and also setSelGrp, whose path through the switch sends the same signal.
    // On the group tab the confirm button stays hidden while the groups are known to be empty.
    connect(pSwitch, &OrgGrpWgt::sigClkOrgOrGrp, this, [this](int nShowOrgOrGrp, int) {
        if (nShowOrgOrGrp == 1)
            m_ui->cfmBtn->show();
        else if (nShowOrgOrGrp == 2)
            m_ui->cfmBtn->setVisible(m_nEmptyGrp != 1);
        m_nShowOrgOrGrp = nShowOrgOrGrp;
        emit sigSelOrgOrGrp(nShowOrgOrGrp);
    });
    connect(pSwitch, &OrgGrpWgt::sigEmptyGrp, this, &OrgGrpWnd::slot_emptyGrp);
    connect(m_ui->cfmBtn, &QPushButton::clicked, this, &OrgGrpWnd::slot_cofmClked);
    connect(m_ui->refshBtn, &QPushButton::clicked, this, [this] { slot_refshClked(0); });
    pSwitch->setTabBtnStyle(1, 1);
}

OrgGrpWnd::~OrgGrpWnd()
{
    delete m_ui;
}

OrgGrpWgt *OrgGrpWnd::orgGrpWgt() const
{
    return m_ui->orgGrpWgt;
}

void OrgGrpWnd::setWndType(int nWndType)
{
    // Set before the root is requested, because slot_selOrg reads it when the root is reported.
    // Type 1 loads the root right here; type 2 loads nothing yet.
    m_nWndType = nWndType;
    if (nWndType == 1) {
        getRootOrgGrp(1);
        m_ui->botBtnWgt->show();
        m_ui->frame->setStyleSheet(QString::fromLatin1(kFrameStyle1));
        m_ui->orgGrpWgt->setWndType(1, 1);
        resize(380, 424);
    } else if (nWndType == 2) {
        hideBottomBar("337 botBtnWgt->hide()");
        m_ui->frame->setStyleSheet(QString::fromLatin1(kFrameStyle2));
        m_ui->orgGrpWgt->setWndType(2, 0);
    }
}

void OrgGrpWnd::getRootOrgGrp(int nShowOrgOrGrp)
{
    m_nShowOrgOrGrp = nShowOrgOrGrp;
    m_ui->orgGrpWgt->slot_getRootOrgGrp(nShowOrgOrGrp);
}

void OrgGrpWnd::setSelOrg(int nOrgId, QMap<int, int> mapParent)
{
    m_nShowOrgOrGrp = 1;
    m_ui->orgGrpWgt->setSelOrgId(nOrgId, mapParent);
    m_ui->orgGrpWgt->setTabBtnStyle(1, 1);
}

void OrgGrpWnd::setSelGrp(QString strGrpSerl, QMap<int, QString> mapPath)
{
    m_nShowOrgOrGrp = 2;
    m_ui->orgGrpWgt->setSelGrpSerl(strGrpSerl, mapPath);
    // Selecting through the switch marks no tab, so it is done here; (2, 1) stands for the group
    // tab.
    m_ui->orgGrpWgt->setTabBtnStyle(2, 1);
}

void OrgGrpWnd::showLoading()
{
    m_ui->orgGrpWgt->showLoading();
}

void OrgGrpWnd::clearTree()
{
    m_ui->orgGrpWgt->clearTree();
}

void OrgGrpWnd::setGetParentFail(QString strCode)
{
    m_ui->orgGrpWgt->setGetParentFail(strCode);
    hideBottomBar("320 botBtnWgt->hide()");
}

void OrgGrpWnd::setTabBtnStyle(int nType, int nSel)
{
    m_ui->orgGrpWgt->setTabBtnStyle(nType, nSel);
}

void OrgGrpWnd::setTreeWidth(int nWth, int n2, int n3)
{
    m_ui->orgGrpWgt->setTreeWidth(nWth, n2, n3);
}

int OrgGrpWnd::updateSomeOrgInfo(int nOrgId)
{
    return m_ui->orgGrpWgt->updateSomeOrgInfo(nOrgId);
}

int OrgGrpWnd::updateSomeGrpInfo(QString strGrpSerl)
{
    return m_ui->orgGrpWgt->updateSomeGrpInfo(strGrpSerl);
}

void OrgGrpWnd::hideBottomBar(const char *pLogText)
{
    TREE_LOG("OrgGrpWnd::hideBottomBar", "%s", pLogText);
    m_ui->botBtnWgt->hide();
}

void OrgGrpWnd::showBottomBar()
{
    m_ui->botBtnWgt->show();
    // slot_emptyGrp hides the button by itself, and showing the bar alone would not bring it back.
    if (m_ui->cfmBtn->isHidden())
        m_ui->cfmBtn->show();
}

void OrgGrpWnd::slot_selOrg(ORGA_INFO tOrgInf, int nState)
{
    if (nState != 0) {
        emit sigSelOrg(tOrgInf, nState);
        if (nState == -1)
            hideBottomBar("51 botBtnWgt->hide()");
        return;
    }
    // In type 1, the root with id 1 arrives first and is sent at once; a click on id 8 is then
    // only stored, and the confirm button sends it. m_tSelOrgInf must be assigned after this test,
    // or the first arrival would never be recognised.
    if (m_tSelOrgInf.id < 0) {
        // The first organisation after creation or a refresh: the root the tree loaded by itself.
        m_tInitOrgInf = tOrgInf;
        if (m_nWndType == 2)
            hide();
        emit sigSelOrg(tOrgInf, 0);
    } else if (m_nWndType == 2) {
        hide();
        emit sigSelOrg(tOrgInf, 0);
    }
    m_tSelOrgInf = tOrgInf;
    if (m_nWndType == 1)
        showBottomBar();
    else if (m_nWndType == 2)
        hideBottomBar("87 botBtnWgt->hide()");
}

void OrgGrpWnd::slot_selGrp(GROUP_INFO tGrpInf, int nState)
{
    if (nState != 0) {
        if (m_nWndType == 3)
            emit sigSelGrp(tGrpInf, nState);
        if (nState == -1)
            hideBottomBar("102 botBtnWgt->hide()");
        return;
    }
    m_nEmptyGrp = 0;
    // A group without a serial is reported at once in every window type. One with a serial is sent
    // directly only in type 2, and in type 1 it waits for the confirm button.
    if (tGrpInf.groupSerial.isEmpty()) {
        emit sigSelGrp(tGrpInf, 0);
    } else if (m_nWndType == 2) {
        m_tSelOrgInf = ORGA_INFO(); // the next organisation counts as the first again
        hide();
        emit sigSelGrp(tGrpInf, 0);
    }
    m_tSelGrpInf = tGrpInf;
    if (m_nWndType == 1)
        showBottomBar();
    else if (m_nWndType == 2)
        hideBottomBar("133 botBtnWgt->hide()");
}

void OrgGrpWnd::slot_emptyGrp()
{
    // Remembered so that a later click on the group tab keeps the button hidden; the next group
    // selection with state 0 resets it.
    m_nEmptyGrp = 1;
    m_ui->cfmBtn->hide();
}

void OrgGrpWnd::slot_cofmClked()
{
    // Hidden first, so receivers of the signals below find the dialog closed. Confirming after a
    // refresh but before a new choice sends a default record. Outside type 1 only the close signal
    // goes out.
    hide();
    if (m_nWndType == 1) {
        if (m_nShowOrgOrGrp == 1)
            emit sigSelOrg(m_tSelOrgInf, 0);
        else if (m_nShowOrgOrGrp == 2)
            emit sigSelGrp(m_tSelGrpInf, 0);
    }
    emit sigOrgGrpWndClose();
}

void OrgGrpWnd::slot_refshClked(int nManOrPass)
{
    // A drop-down below its head reports nothing by itself: with no choice
    // made yet, the organisation root a refresh loads is its first choice
    // (loaded now when the drop-down has no tree yet).
    const int nShown = m_ui->orgGrpWgt->showOrgOrGrp();
    if (m_nWndType == 2 && m_tSelOrgInf.id <= 0 && m_tSelGrpInf.groupSerial.isEmpty() && nShown != 2) {
        // Drops a listener left by an earlier refresh whose root never came; otherwise one root
        // would be selected twice.
        disconnect(m_rootReport);
        m_rootReport = connect(m_ui->orgGrpWgt->orgTree(), &OrgTreeWgt::sigGetRootOrgCam, this,
                               [this](org_info tOrgInf) {
                                   // Works once: later root reports must not pass for a choice.
                                   disconnect(m_rootReport);
                                   slot_selOrg(tOrgInf, 0);
                               });
        // Neither tree is current here, and refreshTree would return without loading, so the root
        // is requested directly.
        if (nShown != 1) {
            getRootOrgGrp(1);
            return;
        }
    }
    // 0 forgets the choice of the shown kind, 1 both, and other values keep them. With the
    // organisation forgotten, the reloaded root counts as a first arrival and is reported at once.
    if (nManOrPass == 0) {
        if (m_nShowOrgOrGrp == 1)
            m_tSelOrgInf = ORGA_INFO();
        else if (m_nShowOrgOrGrp == 2)
            m_tSelGrpInf = GROUP_INFO();
    } else if (nManOrPass == 1) {
        m_tSelOrgInf = ORGA_INFO();
        m_tSelGrpInf = GROUP_INFO();
    }
    m_ui->orgGrpWgt->refreshTree(nManOrPass);
}

void OrgGrpWnd::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

void OrgGrpWnd::keyPressEvent(QKeyEvent *event)
{
    event->accept(); // Esc must not reject the dialog
}

void OrgGrpWnd::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    show();
}
