/*
 * Loads and shows one of two trees at a time and merges their reports into common signals. A tab
 * click or an outside call picks the tree and asks it for its root; what the tree reports then
 * leaves as sigSelOrg or sigSelGrp, with state 0 for a choice and -1 with an empty record for a
 * failed load. m_nShowOrgOrGrp decides which tree clearTree, refreshTree and showTreePage act on,
 * and m_nWndType how tabs and root reports behave. The group tree may not exist yet, so its
 * settings are stored here and applied when grpTree() builds it.
 */
#include "orggrpwgt.h"

#include "grptreewgt.h"
#include "orgtreeres.h"
#include "orgtreewgt.h"
#include "treelog.h"
#include "ui_orggrpwgt.h"

#include <QTimer>

OrgGrpWgt::OrgGrpWgt(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::OrgGrpWgt)
    , m_strPopNorStyle(QStringLiteral(
          "QPushButton{font:14px \"Microsoft YaHei\";color:#333333;border:none;background:transparent;}"
          "QPushButton:hover{color:#7f9dff;}"))
    , m_strPopSelStyle(QStringLiteral(
          "QPushButton{font:14px \"Microsoft YaHei\";color:#648ffc;border:none;border-bottom:2px solid #6e8ffc;"
          "background:transparent;}"
          "QPushButton:hover{color:#6186ff;}"))
    , m_strEmdNorStyle(QStringLiteral(
          "QPushButton{font:14px \"Microsoft YaHei\";color:#666666;border:none;background:#f4f4f4;}"
          "QPushButton:hover{color:#7f9dff;}"))
    , m_strEmdSelStyle(QStringLiteral(
          "QPushButton{font:14px \"Microsoft YaHei\";color:#333333;border:none;background:#ffffff;}"
          "QPushButton:hover{color:#6186ff;}"))
{
    OrgTree_InitResources();
    m_ui->setupUi(this);
    m_ui->botOrgGrpStkWgt->setCurrentWidget(m_ui->orgTreePage);
    // Both pairs start with the organisation tab marked, since setWndType may still change which
    // pair shows.
    styleUpperPair(true);
    styleLowerPair(true);
    initCtrl();
    // The group tree is built in a turn of its own (or when first needed):
    // both trees in one go held the GUI thread for a frame and more.
    QTimer::singleShot(0, this, [this] { grpTree(); });
}

OrgGrpWgt::~OrgGrpWgt()
{
    delete m_ui;
}

OrgTreeWgt *OrgGrpWgt::orgTree() const
{
    return m_ui->orgTreePage;
}

// Builds the group tree on the first call and returns the same one afterwards, so the result is
// not null. Code that only wants to pass on a setting tests m_pGrpTree instead, to avoid building
// the tree early. The organisation page is already in the stack, so adding this one does not
// switch pages.
GrpTreeWgt *OrgGrpWgt::grpTree() const
{
    if (!m_pGrpTree) {
        auto *self = const_cast<OrgGrpWgt *>(this);
        // Made with its parent: a page made without one restyles all its children when added.
        auto *pGrp = new GrpTreeWgt(m_ui->botOrgGrpStkWgt);
        pGrp->setObjectName(QStringLiteral("grpTreePage"));
        pGrp->setWndType(m_nGrpWndType);
        // The first width is -1 until setTreeWidth is called; 0 counts as a width that was set.
        if (m_nTreeWidth[0] >= 0)
            pGrp->setTreeWidth(m_nTreeWidth[0], m_nTreeWidth[1], m_nTreeWidth[2]);
        m_ui->botOrgGrpStkWgt->addWidget(pGrp);
        self->m_pGrpTree = pGrp;
        self->connectGrpTree(pGrp);
    }
    return m_pGrpTree;
}

void OrgGrpWgt::initCtrl()
{
    // A root report is one the tree makes after loading its root. Type 1 passes it on as an
    // ordinary selection, type 3 as a signal of its own, and type 2 drops it, which is why
    // OrgGrpWnd listens to the tree directly during a refresh.
    OrgTreeWgt *pOrg = m_ui->orgTreePage;
    // The window type is read when a tree reports, so setWndType may come later.
    connect(pOrg, &OrgTreeWgt::sigGetRootOrgCam, this, [this](org_info tOrgInf) {
        if (m_nWndType == 1)
            emit sigSelOrg(tOrgInf, 0);
        else if (m_nWndType == 3)
            emit sigGetRootOrgCam(tOrgInf);
    });
    connect(pOrg, &OrgTreeWgt::sigSelOrg, this, [this](org_info tOrgInf) { emit sigSelOrg(tOrgInf, 0); });
    connect(pOrg, &OrgTreeWgt::sigGetOrgFail, this, [this](int) { emit sigSelOrg(ORGA_INFO(), -1); });
    connect(pOrg, &OrgTreeWgt::sigTreeSzChg, this, &OrgGrpWgt::sigTreeSzChg);
    connect(pOrg, &OrgTreeWgt::sigGetParent, this, &OrgGrpWgt::sigGetParent);

    // In type 1 this tab only brings the page back with its tree as it was; the other types reload
    // the root through slot_showOrg. The group tab reloads in every type.
    connect(m_ui->popOrgBtn, &QPushButton::clicked, this, [this] {
        styleUpperPair(true);
        if (m_nWndType != 1)
            slot_showOrg();
        m_ui->botOrgGrpStkWgt->setCurrentWidget(m_ui->orgTreePage);
        m_nShowOrgOrGrp = 1;
        emit sigClkOrgOrGrp(1, m_nIfClrCamTblSel);
    });
    connect(m_ui->popGrpBtn, &QPushButton::clicked, this, [this] {
        styleUpperPair(false);
        slot_showGrp();
        m_ui->botOrgGrpStkWgt->setCurrentWidget(grpTree());
        m_nShowOrgOrGrp = 2;
        emit sigClkOrgOrGrp(2, m_nIfClrCamTblSel);
    });
    connect(m_ui->emdOrgBtn, &QPushButton::clicked, this, [this] {
        styleLowerPair(true);
        // Has to go out before slot_showOrg, which overwrites m_nShowOrgOrGrp: coming from the
        // groups, the receiver gets (2, 1), but sent afterwards it would get (1, 1).
        emit sigOrgGrpBtnClicked(m_nShowOrgOrGrp, 1);
        slot_showOrg();
    });
    connect(m_ui->emdGrpBtn, &QPushButton::clicked, this, [this] {
        styleLowerPair(false);
        emit sigOrgGrpBtnClicked(m_nShowOrgOrGrp, 2);
        slot_showGrp();
    });
    connect(m_ui->clsBtn, &QPushButton::clicked, this, &OrgGrpWgt::sigHideWnd);
}

// Runs once, from grpTree() when the tree is made; a second run would double each signal.
void OrgGrpWgt::connectGrpTree(GrpTreeWgt *pGrp)
{
    connect(pGrp, &GrpTreeWgt::sigGetRootGrpCam, this, [this](TGrpInf tGrpInf) {
        if (m_nWndType == 1)
            emit sigSelGrp(tGrpInf, 0);
        else if (m_nWndType == 3)
            emit sigGetRootGrpCam(tGrpInf);
    });
    connect(pGrp, &GrpTreeWgt::sigSelGrp, this, [this](TGrpInf tGrpInf) { emit sigSelGrp(tGrpInf, 0); });
    connect(pGrp, &GrpTreeWgt::sigEmptyGrp, this, &OrgGrpWgt::sigEmptyGrp);
    connect(pGrp, &GrpTreeWgt::sigGetGrpFail, this, [this](int) { emit sigSelGrp(GROUP_INFO(), -1); });
    connect(pGrp, &GrpTreeWgt::sigTreeSzChg, this, &OrgGrpWgt::sigTreeSzChg);
}

void OrgGrpWgt::styleUpperPair(bool bOrgSelected)
{
    m_ui->popOrgBtn->setStyleSheet(bOrgSelected ? m_strPopSelStyle : m_strPopNorStyle);
    m_ui->popGrpBtn->setStyleSheet(bOrgSelected ? m_strPopNorStyle : m_strPopSelStyle);
}

void OrgGrpWgt::styleLowerPair(bool bOrgSelected)
{
    m_ui->emdOrgBtn->setStyleSheet(bOrgSelected ? m_strEmdSelStyle : m_strEmdNorStyle);
    m_ui->emdGrpBtn->setStyleSheet(bOrgSelected ? m_strEmdNorStyle : m_strEmdSelStyle);
}

// A type other than 1, 2 or 3 is stored but changes nothing on screen. For types 1 and 2, an
// nShowBot other than 0 or 1 leaves the close button as it is; type 3 ignores the value.
void OrgGrpWgt::setWndType(int nWndType, int nShowBot)
{
    m_nWndType = nWndType;
    if (nWndType == 1 || nWndType == 2) {
        m_ui->orgTreePage->setWndType(nWndType);
        m_nGrpWndType = nWndType;
        if (m_pGrpTree)
            m_pGrpTree->setWndType(nWndType);
        m_ui->topButStkWgt->setCurrentWidget(m_ui->popPgButWgt);
        if (nShowBot == 1)
            m_ui->clsBtn->show();
        else if (nShowBot == 0)
            m_ui->clsBtn->hide();
    } else if (nWndType == 3) {
        m_ui->orgTreePage->setWndType(nWndType);
        m_nGrpWndType = nWndType;
        if (m_pGrpTree)
            m_pGrpTree->setWndType(nWndType);
        m_ui->topButStkWgt->setCurrentWidget(m_ui->emdPgButWgt);
    }
}

void OrgGrpWgt::slot_getRootOrgGrp(int nShowOrgOrGrp)
{
    // Stored even when it is neither 1 nor 2; clearTree, refreshTree and showTreePage then do
    // nothing until a tree is picked.
    m_nShowOrgOrGrp = nShowOrgOrGrp;
    if (nShowOrgOrGrp != 1 && nShowOrgOrGrp != 2)
        return;
    const bool bOrg = nShowOrgOrGrp == 1;
    if (bOrg) {
        m_ui->botOrgGrpStkWgt->setCurrentWidget(m_ui->orgTreePage);
        TREE_LOG("OrgGrpWgt::slot_getRootOrgGrp", "slot_getRootOrg 0");
        m_ui->orgTreePage->slot_getRootOrg();
    } else {
        m_ui->botOrgGrpStkWgt->setCurrentWidget(grpTree());
        grpTree()->slot_getRootGrp();
    }
    if (m_nWndType == 1)
        styleUpperPair(bOrg);
    else if (m_nWndType == 3)
        styleLowerPair(bOrg);
}

void OrgGrpWgt::slot_showOrg()
{
    m_ui->botOrgGrpStkWgt->setCurrentWidget(m_ui->orgTreePage);
    TREE_LOG("OrgGrpWgt::slot_showOrg", "slot_getRootOrg 0");
    m_ui->orgTreePage->slot_getRootOrg();
    m_nShowOrgOrGrp = 1;
    emit sigClkOrgOrGrp(1, m_nIfClrCamTblSel);
}

// Marks no tab; callers style the pair themselves.
void OrgGrpWgt::slot_showGrp()
{
    m_ui->botOrgGrpStkWgt->setCurrentWidget(grpTree());
    grpTree()->slot_getRootGrp();
    m_nShowOrgOrGrp = 2;
    emit sigClkOrgOrGrp(2, m_nIfClrCamTblSel);
}

void OrgGrpWgt::setTabBtnStyle(int nType, int nSel)
{
    if (nType != 1 && nType != 2)
        return;
    // (1, 1) and (2, 0) mark the organisation tab, (2, 1) and (1, 0) the group tab.
    const bool bOrg = (nType == 1 && nSel == 1) || (nType == 2 && nSel != 1);
    if (m_nWndType == 1 || m_nWndType == 2)
        styleUpperPair(bOrg);
    else if (m_nWndType == 3)
        styleLowerPair(bOrg);
}

void OrgGrpWgt::setOrgGrpBtnState(int nKind, int nOnly)
{
    m_nIfClrCamTblSel = 1;
    if (nKind != 1 && nKind != 2)
        return;
    // With nOnly 1 the tab of the other kind is disabled: (2, 1) leaves only the group tab usable.
    // Another nOnly enables both.
    const bool bOrg = nKind == 1;
    styleLowerPair(bOrg);
    m_ui->emdOrgBtn->setEnabled(nOnly != 1 || bOrg);
    m_ui->emdGrpBtn->setEnabled(nOnly != 1 || !bOrg);
}

void OrgGrpWgt::clearTree()
{
    if (m_nShowOrgOrGrp == 1)
        m_ui->orgTreePage->clearTree();
    else if (m_nShowOrgOrGrp == 2)
        grpTree()->clearTree();
}

// With the groups shown, 0 clears and reloads the groups, while 1 clears them, makes the
// organisations the current tree and hands the 1 to their reload. Without a current tree nothing
// happens.
void OrgGrpWgt::refreshTree(int nManOrPass)
{
    if (m_nShowOrgOrGrp != 1 && m_nShowOrgOrGrp != 2)
        return;
    if (nManOrPass == 0) {
        if (m_nShowOrgOrGrp == 1) {
            m_ui->orgTreePage->clearTree();
            m_ui->orgTreePage->slot_reloadRootOrg(0);
        } else {
            grpTree()->clearTree();
            grpTree()->slot_reloadRootGrp(0);
        }
        return;
    }
    // A change of the organisation structure: the organisation tree is what reloads.
    if (m_nShowOrgOrGrp == 1) {
        m_ui->orgTreePage->clearTree();
    } else {
        grpTree()->clearTree();
        m_nShowOrgOrGrp = 1;
    }
    m_ui->orgTreePage->slot_reloadRootOrg(nManOrPass);
}

void OrgGrpWgt::showTreePage(int nPage)
{
    if (m_nShowOrgOrGrp == 1)
        m_ui->orgTreePage->showTreePage(nPage);
    else if (m_nShowOrgOrGrp == 2)
        grpTree()->showTreePage(nPage);
}

void OrgGrpWgt::showLoading()
{
    m_ui->orgTreePage->showLoading();
}

void OrgGrpWgt::setSelOrgId(int nOrgId, QMap<int, int> mapParent)
{
    // An id of 0 or less still reaches the tree, but does not bring its page to the front.
    if (nOrgId > 0)
        m_ui->botOrgGrpStkWgt->setCurrentWidget(m_ui->orgTreePage);
    m_ui->orgTreePage->setSelOrgId(nOrgId, mapParent);
}

void OrgGrpWgt::setSelGrpSerl(QString strGrpSerl, QMap<int, QString> mapPath)
{
    // Reloads the first group page before the selection is set, and sends sigClkOrgOrGrp as a tab
    // click would.
    slot_showGrp();
    grpTree()->setSelGrpInf(strGrpSerl, mapPath);
}

void OrgGrpWgt::setGetParentFail(QString strCode)
{
    m_ui->orgTreePage->showFailPage(strCode);
}

void OrgGrpWgt::setTreeWidth(int nWth, int n2, int n3)
{
    m_nTreeWidth[0] = nWth;
    m_nTreeWidth[1] = n2;
    m_nTreeWidth[2] = n3;
    m_ui->orgTreePage->setTreeWidth(nWth, n2, n3);
    if (m_pGrpTree)
        m_pGrpTree->setTreeWidth(nWth, n2, n3);
}

int OrgGrpWgt::updateSomeOrgInfo(int nOrgId)
{
    return m_ui->orgTreePage->updateSomeOrgInfo(nOrgId);
}

int OrgGrpWgt::updateSomeGrpInfo(QString strGrpSerl)
{
    return grpTree()->updateSomeGrpInfo(strGrpSerl);
}
