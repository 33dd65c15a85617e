/*
 * Links an organisation and group tree to two camera tables, one for browsing and one for search
 * results, and gathers what the user ticks in them. A node chosen in the tree goes to the browse
 * table together with the picks already filed for it. The tables return their picks by signal, and
 * the slots merge them into maps by organisation, by group and by camera key. Those maps are the
 * shared state, so a table has to hand over its picks before it is cleared or the other one is
 * filled. Confirming collects from both tables once more and emits the maps.
 */
#include "selcamfrmorgwnd.h"
#include "ui_selcamfrmorgwnd.h"

#include "blanktrswnd.h"
#include "camselectlog.h"
#include "camselectres.h"
#include "desktopwindows.h"
#include "getplancammidwnd.h"
#include "orgcamtablewgt.h"

#include <QColor>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

SelCamFrmOrgWnd::SelCamFrmOrgWnd(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::SelCamFrmOrgWnd)
{
    CamSelect_InitResources();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::Dialog);
    // On Windows Qt honours this attribute only for a frameless window, so it depends on the flag
    // set just above.
    setAttribute(Qt::WA_TranslucentBackground);
    // Its dimmed margin is the chooser's only edge: a line of that grey round
    // the white frame where nothing composites the window.
    DesktopWindows::setEdge(this, QColor(0x66, 0x66, 0x66));
    installEventFilter(this);
    m_pUi->setupUi(this);
    initCtrl();
}

SelCamFrmOrgWnd::~SelCamFrmOrgWnd()
{
    // The Ui object holds only pointers. The widgets themselves are children of the dialog and are
    // deleted afterwards by the QWidget destructor.
    delete m_pUi;
}

// Runs after setupUi, whose widgets it uses. Both tables are wired to the same slots, which learn
// the organisation id or group serial from the signal but not which table sent it.
void SelCamFrmOrgWnd::initCtrl()
{
    OrgCamTableWgt* browse = m_pUi->addLstWgt;
    OrgCamTableWgt* search = m_pUi->searchRstWgt;
    OrgGrpWgt* tree = m_pUi->orgGrpWgt;

    m_bLvlChgInSearch = false;
    m_bHasSelCam = true;
    connect(m_pUi->clsPshBtn, &QPushButton::clicked, this, &SelCamFrmOrgWnd::slot_clsBtnClcked);

    browse->setSearchMode(0);
    search->setSearchMode(1);
    for (OrgCamTableWgt* table : {browse, search}) {
        connect(table, &OrgCamTableWgt::sigOrgGrpChgUp, this, &SelCamFrmOrgWnd::slot_orgChgUpdate);
        table->setDataCenter(this);
    }

    m_pUi->searchLneEdit->setDragEnabled(false);
    m_pUi->searchLneEdit->setAcceptDrops(false);
    m_pUi->searchLneEdit->setMaxLength(50);
    // This filter is what opens the search page: eventFilter switches to it when the edit gains
    // focus, and nothing else here does.
    m_pUi->searchLneEdit->installEventFilter(this);
    connect(m_pUi->searchPshBtn, &QPushButton::clicked, this, &SelCamFrmOrgWnd::slot_searchPshButClk);

    m_pUi->retToNorPshBut->hide();
    m_pUi->norAndSearchStkWgt->setCurrentWidget(m_pUi->norPage);
    connect(m_pUi->retToNorPshBut, &QPushButton::clicked, this, &SelCamFrmOrgWnd::slot_retToNorPshBtnClked);
    connect(m_pUi->confirmPshBut, &QPushButton::clicked, this, &SelCamFrmOrgWnd::slot_cfmClked);

    tree->setWndType(3, 1);
    // The dialog is the timer's context object, so Qt drops the call if the dialog is destroyed
    // before the second is over.
    QTimer::singleShot(1000, this, [this]() {
        CS_LOG(3, "SelCamFrmOrgWnd::initCtrl", "slot_getRootOrgGrp SHOW_ORG");
        m_pUi->orgGrpWgt->slot_getRootOrgGrp(1);
    });

    connect(tree, QOverload<ORGA_INFO, int>::of(&OrgGrpWgt::sigSelOrg), this, &SelCamFrmOrgWnd::slot_selOrg);
    connect(tree, &OrgGrpWgt::sigGetRootOrgCam, this, &SelCamFrmOrgWnd::slot_orgGetRootThenGetCam);
    connect(tree, &OrgGrpWgt::sigClkOrgOrGrp, this, &SelCamFrmOrgWnd::slot_clkOrgOrGrp);
    connect(tree, QOverload<GROUP_INFO, int>::of(&OrgGrpWgt::sigSelGrp), this, &SelCamFrmOrgWnd::slot_selGrp);
    connect(tree, &OrgGrpWgt::sigGetRootGrpCam, this, &SelCamFrmOrgWnd::slot_grpGetRootThenGetCam);
    connect(tree, &OrgGrpWgt::sigEmptyGrp, this, &SelCamFrmOrgWnd::slot_emptyGrp);
    connect(tree, &OrgGrpWgt::sigOrgGrpBtnClicked, this, &SelCamFrmOrgWnd::OnOrgGrpBtnClicked);
    for (OrgCamTableWgt* table : {browse, search}) {
        connect(table, &OrgCamTableWgt::sigChgOrgSvSeltedCam, this, &SelCamFrmOrgWnd::slot_chgOrgSvSeltedCam);
        connect(table, &OrgCamTableWgt::sigChgGrpSvSeltedCam, this, &SelCamFrmOrgWnd::slot_chgGrpSvSeltedCam);
        connect(table, &OrgCamTableWgt::sigUnSelOrgCam, this, &SelCamFrmOrgWnd::slot_unSelOrgCam);
        connect(table, &OrgCamTableWgt::sigUnSelGrpCam, this, &SelCamFrmOrgWnd::slot_unSelGrpCam);
        connect(table, &OrgCamTableWgt::sigOnlySelCam, this, &SelCamFrmOrgWnd::slot_onlySelCam);
        table->hidePageWgt();
    }

    m_pMidWnd = new GetPlanCamMidWnd(this);
    m_pMidWnd->hide();
    connect(m_pMidWnd, &GetPlanCamMidWnd::sigClkRePshBut, this, &SelCamFrmOrgWnd::sigRetryGetPlanCam);
    connect(m_pUi->OnlyCurLevelChk, &QCheckBox::clicked, this, &SelCamFrmOrgWnd::slot_OnlyCurrentLevelClicked);
}

void SelCamFrmOrgWnd::paintEvent(QPaintEvent* event)
{
    // With a translucent background Qt does not fill the window by itself, so the style is asked
    // to draw it, which also applies a style sheet's background and border.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
    QDialog::paintEvent(event);
}

void SelCamFrmOrgWnd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_pMidWnd && m_pMidWnd->isVisible())
        setMidWndPos();
}

// Re-keys picks from their index to their camera key, the form the tables take. A camera held
// under two indexes, say 1 and 4, comes out once with the record of index 4, because QMap iterates
// in ascending order and insert replaces.
QMap<QString, camera_information> SelCamFrmOrgWnd::keyMap(const QMap<int, camera_information>& map)
{
    QMap<QString, camera_information> out;
    for (const camera_information& cam : map)
        out.insert(OrgCamTableWgt::camKey(cam), cam);
    return out;
}

void SelCamFrmOrgWnd::setSelMode(int nMode)
{
    m_nSelMode = nMode;
    m_pUi->addLstWgt->setSelMode(nMode);
    m_pUi->searchRstWgt->setSelMode(nMode);
    if (nMode == 0) {
        m_pUi->noteOrgAndGrpLbl->show();
    } else if (nMode == 1) {
        m_pUi->noteOrgAndGrpLbl->hide();
        m_pUi->orgGrpWgt->setIfClrCamTblSel(1);
    }
}

void SelCamFrmOrgWnd::getRootOrgInf(bool bLock)
{
    getRootInf(1, bLock);
}

void SelCamFrmOrgWnd::getRootGrpInf(bool bLock)
{
    getRootInf(2, bLock);
}

// Starts a fresh load for kind 1 (organisations) or 2 (groups). The tables learn the kind before
// the tree is asked for its root, so they are already set to it when the root arrives and its
// cameras are requested.
void SelCamFrmOrgWnd::getRootInf(int nKind, bool bLock)
{
    m_nShowOrgOrGrp = nKind;
    m_lstPlanCam.clear();
    m_mapIdxOrgId.clear();
    m_mapOrgIdCamInf.clear();
    m_mapSerChlInf.clear();
    // Stays disabled until the tree reports its root: slot_orgGetRootThenGetCam and
    // slot_grpGetRootThenGetCam enable it again.
    m_pUi->confirmPshBut->setEnabled(false);
    CS_LOG(3, "SelCamFrmOrgWnd::getRootInf", "%s",
           nKind == 1 ? "slot_getRootOrg SHOW_ORG" : "slot_getRootOrgGrp SHOW_GRP");
    m_pUi->addLstWgt->setOrgOrGrp(nKind);
    m_pUi->searchRstWgt->setOrgOrGrp(nKind);
    m_pUi->orgGrpWgt->setOrgGrpBtnState(nKind, bLock ? 1 : 0);
    m_pUi->orgGrpWgt->slot_getRootOrgGrp(nKind);
    showOnlyCurLevelWgt();
}

// The list goes to the tables, not into the maps by organisation and group. A camera from it
// reaches those maps only when a table hands it over.
void SelCamFrmOrgWnd::setSeltedCamLst(QList<camera_information> lstCam)
{
    m_lstPlanCam = lstCam;
    m_pUi->addLstWgt->setSeltedCamLst(lstCam);
    m_pUi->searchRstWgt->setSeltedCamLst(lstCam);
}

// Type 1 shows the wait and blocks searching and confirming; type 2 ends it. Type 2 gives back the
// search but not the confirm button, which waits for the tree's root. Other values do nothing.
void SelCamFrmOrgWnd::setMidWndShow(int nType)
{
    if (nType == 1) {
        setMidWndPos();
        m_pMidWnd->show();
        m_pUi->confirmPshBut->setEnabled(false);
        m_pUi->searchWgt->setEnabled(false);
        m_pUi->orgGrpWgt->showTreePage(2);
        m_pUi->addLstWgt->setSeltedCamLst(QList<camera_information>());
    } else if (nType == 2) {
        m_pMidWnd->hide();
        m_pUi->searchWgt->setEnabled(true);
    }
}

void SelCamFrmOrgWnd::setOnlyCurLevel(bool bOnly)
{
    // setChecked does not emit clicked, so slot_OnlyCurrentLevelClicked does not run and no reload
    // starts; the false passed to the tables below asks for none either.
    m_pUi->OnlyCurLevelChk->setChecked(bOnly);
    m_pUi->addLstWgt->setOnlyCurLevel(bOnly, false);
    m_pUi->searchRstWgt->setOnlyCurLevel(bOnly, false);
}

// Empties the dialog's maps and both tables together. Picks left in a table would come back into
// the maps at its next hand-over.
void SelCamFrmOrgWnd::clearSelData()
{
    m_lstPlanCam.clear();
    m_mapSerChlInf.clear();
    m_mapIdxOrgId.clear();
    m_mapOrgIdCamInf.clear();
    m_mapIdxGrpSerl.clear();
    m_mapGrpSerlCamInf.clear();
    m_pUi->addLstWgt->clearSelData();
    m_pUi->searchRstWgt->clearSelData();
}

void SelCamFrmOrgWnd::updatePos()
{
    setMidWndPos();
}

// Hides the wait with 0 and brings it back with 1, but only if this method was the one to hide it.
// After the calls 0, 0, 1 it shows again: the second 0 finds it hidden already and leaves
// m_bMidHidByPop set.
void SelCamFrmOrgWnd::setPopShow(int nShow)
{
    if (!m_pMidWnd)
        return;
    if (nShow == 0) {
        if (m_pMidWnd->isVisible()) {
            m_bMidHidByPop = true;
            m_pMidWnd->hide();
        }
    } else if (nShow == 1) {
        if (m_bMidHidByPop) {
            m_bMidHidByPop = false;
            setMidWndPos();
            m_pMidWnd->show();
        }
    }
}

// Centres the wait, in screen coordinates, on the part of the frame between the top and bottom
// bars, then lifts it by 20 pixels (the 40 is halved). Example: dialog 1000x700 at (100,50), frame
// 960x660, bars 50 and 60 high, wait 300x200. Then x0 = 120, y0 = 120 and h = 550, and the wait
// moves to (450, 275).
void SelCamFrmOrgWnd::setMidWndPos()
{
    if (!m_pMidWnd)
        return;
    const QPoint g = mapToGlobal(QPoint(0, 0));
    const QSize d = size();
    const QSize f = m_pUi->frame->size();
    const int t = m_pUi->topWgt->height();
    const int b = m_pUi->botWgt->height();
    const QSize p = m_pMidWnd->size();
    const int x0 = g.x() + (d.width() - f.width()) / 2;
    const int y0 = g.y() + t + (d.height() - f.height()) / 2;
    const int h = f.height() - t - b;
    m_pMidWnd->move(x0 + (f.width() - p.width()) / 2, y0 + (h - p.height() - 40) / 2);
}

// Also returns false for a null map. True does not mean that anything was found: organisations
// without picks are skipped. The caller's map is added to, not cleared, and an entry with the same
// key is replaced.
bool SelCamFrmOrgWnd::getOrgSeltedCam(QList<int> lstOrgId, QMap<QString, camera_information>* pMapSerChlInf)
{
    if (lstOrgId.isEmpty() || !pMapSerChlInf)
        return false;
    for (int id : lstOrgId) {
        const auto it = m_mapOrgIdCamInf.constFind(id);
        if (it == m_mapOrgIdCamInf.constEnd())
            continue;
        for (const camera_information& cam : it.value())
            pMapSerChlInf->insert(OrgCamTableWgt::camKey(cam), cam);
    }
    return true;
}

// ---- the tree drives the browse table ----

void SelCamFrmOrgWnd::slot_selOrg(ORGA_INFO tOrgInf, int nState)
{
    Q_UNUSED(nState);
    // Remembered because a later search runs within this organisation.
    m_tCurOrgInf = tOrgInf;
    m_pUi->addLstWgt->setOrgInf(tOrgInf.id, keyMap(m_mapOrgIdCamInf.value(tOrgInf.id)), QString());
}

void SelCamFrmOrgWnd::slot_orgGetRootThenGetCam(ORGA_INFO tOrgInf)
{
    m_pUi->confirmPshBut->setEnabled(true);
    slot_selOrg(tOrgInf, 0);
}

void SelCamFrmOrgWnd::slot_selGrp(GROUP_INFO tGrpInf, int nState)
{
    Q_UNUSED(nState);
    m_tCurGrpInf = tGrpInf;
    // A hand-over brings only the serial, so the whole record is kept here for fileGrpIdx, which
    // needs its rowNo and files nothing for a serial it cannot find.
    m_mapSerlGrpInf.insert(tGrpInf.groupSerial, tGrpInf);
    m_pUi->addLstWgt->setGrpInf(tGrpInf.groupSerial, keyMap(m_mapGrpSerlCamInf.value(tGrpInf.groupSerial)),
                                QString());
}

void SelCamFrmOrgWnd::slot_grpGetRootThenGetCam(GROUP_INFO tGrpInf)
{
    m_pUi->confirmPshBut->setEnabled(true);
    slot_selGrp(tGrpInf, 0);
}

void SelCamFrmOrgWnd::slot_emptyGrp()
{
    m_pUi->addLstWgt->showEmptyGrp(QString());
}

void SelCamFrmOrgWnd::slot_clkOrgOrGrp(int nShowOrgOrGrp, int nIfClrCamTblSelIf)
{
    Q_UNUSED(nIfClrCamTblSelIf);
    m_nShowOrgOrGrp = nShowOrgOrGrp;
    m_pUi->addLstWgt->setOrgOrGrp(nShowOrgOrGrp);
    m_pUi->searchRstWgt->setOrgOrGrp(nShowOrgOrGrp);
    showOnlyCurLevelWgt();
}

void SelCamFrmOrgWnd::OnOrgGrpBtnClicked(int nPreType, int nCurType)
{
    // With m_bHasSelCam false, going from organisations to groups or back drops all picks; with
    // true, the default, they survive the change. Clicking the kind already shown never drops
    // them.
    if (!m_bHasSelCam && nPreType != nCurType)
        clearSelData();
}

void SelCamFrmOrgWnd::slot_orgChgUpdate()
{
    m_pUi->orgGrpWgt->refreshTree(1);
}

void SelCamFrmOrgWnd::showOnlyCurLevelWgt()
{
    // Has to run after each change of m_nShowOrgOrGrp, as both places that set it do, or the
    // option would stay visible for groups.
    m_pUi->OnlyCurLevelWgt->setVisible(m_nShowOrgOrGrp == 1);
}

// ---- taking over a table's selection ----

void SelCamFrmOrgWnd::slot_chgOrgSvSeltedCam(int nOrgId, QMap<int, camera_information> mapIdxInf,
                                             QMap<QString, camera_information> mapSerChlInf)
{
    // The passed id is unused because each camera is filed under its own orgId, so one hand-over
    // can fill several organisations. Merging only adds: cameras missing from mapSerChlInf are not
    // removed here, that is the job of slot_unSelOrgCam.
    Q_UNUSED(nOrgId);
    Q_UNUSED(mapIdxInf);
    for (auto it = mapSerChlInf.constBegin(); it != mapSerChlInf.constEnd(); ++it) {
        const camera_information& cam = it.value();
        m_mapIdxOrgId.insert(cam.orgId, cam.orgId);
        auto org = m_mapOrgIdCamInf.find(cam.orgId);
        if (org != m_mapOrgIdCamInf.end()) {
            if (!m_mapSerChlInf.contains(it.key())) {
                // lastKey is the highest index, as QMap is sorted, so indexes 1, 2, 5 give 6. It
                // must not be called on an empty map, and an organisation whose picks were all
                // removed still has one here.
                const int next = org->isEmpty() ? 1 : org->lastKey() + 1;
                org->insert(next, cam);
                m_mapSerChlInf.insert(it.key(), cam);
            }
        } else {
            QMap<int, camera_information> fresh;
            fresh.insert(1, cam);
            m_mapOrgIdCamInf.insert(cam.orgId, fresh);
            if (!m_mapSerChlInf.contains(it.key()))
                m_mapSerChlInf.insert(it.key(), cam);
        }
    }
}

void SelCamFrmOrgWnd::fileGrpIdx(const QString& strGrpSerl)
{
    const auto grp = m_mapSerlGrpInf.constFind(strGrpSerl);
    if (grp == m_mapSerlGrpInf.constEnd())
        return;
    // A group that already has an index keeps it, so filing it again changes nothing.
    for (auto it = m_mapIdxGrpSerl.constBegin(); it != m_mapIdxGrpSerl.constEnd(); ++it) {
        if (it.value() == strGrpSerl)
            return;
    }
    // Example: with rowNo 2, and indexes 2 and 3 held by other groups, the group is filed under 4.
    int idx = grp->rowNo;
    while (m_mapIdxGrpSerl.contains(idx))
        ++idx;
    m_mapIdxGrpSerl.insert(idx, strGrpSerl);
}

void SelCamFrmOrgWnd::slot_chgGrpSvSeltedCam(QString strGrpSerl, QMap<int, camera_information> mapIdxInf,
                                             QMap<QString, camera_information> mapSerChlInf)
{
    // A group seen before is merged camera by camera, with new ones appended after its highest
    // index. A group seen for the first time takes over the table's own index map as it is and
    // gets its place in m_mapIdxGrpSerl.
    auto grp = m_mapGrpSerlCamInf.find(strGrpSerl);
    if (grp != m_mapGrpSerlCamInf.end()) {
        for (auto it = mapSerChlInf.constBegin(); it != mapSerChlInf.constEnd(); ++it) {
            bool inGroup = false;
            for (const camera_information& c : qAsConst(*grp)) {
                if (OrgCamTableWgt::camKey(c) == it.key()) {
                    inGroup = true;
                    break;
                }
            }
            // Being known by key is not enough to skip a camera: one picked earlier through
            // another group must still be added to this one. Hence the search through the group's
            // own cameras.
            if (m_mapSerChlInf.contains(it.key()) && inGroup)
                continue;
            const int next = grp->isEmpty() ? 1 : grp->lastKey() + 1;
            grp->insert(next, it.value());
            m_mapSerChlInf.insert(it.key(), it.value());
        }
        return;
    }
    m_mapGrpSerlCamInf.insert(strGrpSerl, mapIdxInf);
    fileGrpIdx(strGrpSerl);
    if (m_mapSerChlInf.isEmpty()) {
        m_mapSerChlInf = mapSerChlInf;
    } else {
        for (auto it = mapSerChlInf.constBegin(); it != mapSerChlInf.constEnd(); ++it) {
            if (!m_mapSerChlInf.contains(it.key()))
                m_mapSerChlInf.insert(it.key(), it.value());
        }
    }
}

// Finds the camera by key, because the table's index need not match the one given when the pick
// was appended here. Later indexes do not move up: removing 2 from 1, 2, 3 leaves 1 and 3. The
// organisation's entry stays even when its last camera goes, so its inner map can be empty.
void SelCamFrmOrgWnd::slot_unSelOrgCam(int nOrgId, int nIdx, QString strSerChl)
{
    Q_UNUSED(nIdx);
    auto org = m_mapOrgIdCamInf.find(nOrgId);
    if (org == m_mapOrgIdCamInf.end() || !m_mapSerChlInf.contains(strSerChl))
        return;
    m_mapSerChlInf.remove(strSerChl);
    for (auto it = org->begin(); it != org->end(); ++it) {
        if (OrgCamTableWgt::camKey(it.value()) == strSerChl) {
            // erase invalidates the iterator, so the loop has to end here. One removal is enough
            // for the key.
            org->erase(it);
            break;
        }
    }
}

void SelCamFrmOrgWnd::slot_unSelGrpCam(QString strGrpSerl, int nIdx, QString strSerChl)
{
    Q_UNUSED(nIdx);
    auto grp = m_mapGrpSerlCamInf.find(strGrpSerl);
    if (grp == m_mapGrpSerlCamInf.end())
        return;
    m_mapSerChlInf.remove(strSerChl);
    for (auto it = grp->begin(); it != grp->end(); ++it) {
        if (OrgCamTableWgt::camKey(it.value()) == strSerChl) {
            grp->erase(it);
            break;
        }
    }
}

// Single selection: the new camera replaces the earlier picks of organisations and groups alike.
// An id of 1 or more files it under the organisation, whatever the serial; below 1, a non-empty
// serial files it under the group.
void SelCamFrmOrgWnd::slot_onlySelCam(int nOrgId, QString strGrpSerl, int nIdx, camera_information tCamInf)
{
    m_mapOrgIdCamInf.clear();
    m_mapGrpSerlCamInf.clear();
    m_mapSerChlInf.clear();
    m_mapSerChlInf.insert(OrgCamTableWgt::camKey(tCamInf), tCamInf);
    QMap<int, camera_information> one;
    one.insert(nIdx, tCamInf);
    if (nOrgId < 1) {
        if (!strGrpSerl.isEmpty()) {
            m_mapGrpSerlCamInf.insert(strGrpSerl, one);
            fileGrpIdx(strGrpSerl);
        }
    } else {
        m_mapOrgIdCamInf.insert(nOrgId, one);
        m_mapIdxOrgId.insert(nOrgId, nOrgId);
    }
}

// ---- search ----

bool SelCamFrmOrgWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pUi->searchLneEdit) {
        if (event->type() == QEvent::FocusIn) {
            // The cover is created on first use and then reused. Its parent widget owns it, so
            // nothing here deletes it.
            if (!m_pBlankWnd) {
                QWidget* cover = m_pUi->widget;
                m_pBlankWnd = new BlankTrsWnd(cover->width(), cover->height(), 0, cover);
                m_pBlankWnd->resize(cover->size());
            }
            m_pBlankWnd->move(0, 0);
            m_pBlankWnd->show();
            m_pBlankWnd->raise();
            m_pUi->searchLneEdit->deselect();
            m_pUi->norAndSearchStkWgt->setCurrentWidget(m_pUi->searchPage);
            m_pUi->searchRstWgt->showSearchBlankPage();
            m_pUi->retToNorPshBut->show();
            // Puts the focus back on the edit in case showing the cover or switching the page has
            // moved it.
            m_pUi->searchLneEdit->setFocus();
        } else if (event->type() == QEvent::FocusOut) {
            m_pUi->searchLneEdit->clearFocus();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            m_pUi->searchLneEdit->selectAll();
            // Swallows the double click; otherwise the edit would go on to select just the word
            // under the mouse and undo selectAll.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SelCamFrmOrgWnd::keyPressEvent(QKeyEvent* event)
{
    // QLineEdit lets Return and Enter pass on to its parent, which is how they get here. As
    // QDialog's handler is not called, they do not press a default button either.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_pUi->searchLneEdit->hasFocus()) {
        slot_searchPshButClk();
        m_pUi->searchLneEdit->clearFocus();
    }
    // Every other key, Escape included, is dropped: the dialog closes only by its buttons.
}

void SelCamFrmOrgWnd::slot_searchPshButClk()
{
    // The browse table hands over first, so that the map built for the search table below includes
    // its picks. It is then emptied, or a camera unticked in the results would return from its old
    // copy on confirm. Both steps happen even when the text is empty and no search follows.
    m_pUi->addLstWgt->saveSeltedCam();
    m_pUi->addLstWgt->clearSelData();
    const QString text = m_pUi->searchLneEdit->text();
    if (text.isEmpty())
        return;
    if (m_nShowOrgOrGrp == 1) {
        m_pUi->searchRstWgt->setOrgInf(m_tCurOrgInf.id, keyMap(m_mapOrgIdCamInf.value(m_tCurOrgInf.id)), text);
    } else if (m_nShowOrgOrGrp == 2) {
        m_pUi->searchRstWgt->setGrpInf(m_tCurGrpInf.groupSerial,
                                       keyMap(m_mapGrpSerlCamInf.value(m_tCurGrpInf.groupSerial)), text);
    }
}

void SelCamFrmOrgWnd::resetSearch()
{
    m_pUi->searchLneEdit->clear();
    m_pUi->searchLneEdit->clearFocus();
    m_pUi->norAndSearchStkWgt->setCurrentWidget(m_pUi->norPage);
    m_pUi->retToNorPshBut->hide();
    if (m_pBlankWnd)
        m_pBlankWnd->hide();
}

void SelCamFrmOrgWnd::slot_retToNorPshBtnClked()
{
    resetSearch();
    // The order matters: the results' picks must be in the dialog's maps before that table is
    // cleared, and before the browse table reloads and may ask for them through getOrgSeltedCam.
    m_pUi->searchRstWgt->saveSeltedCam();
    m_pUi->searchRstWgt->clearSelData();
    m_pUi->addLstWgt->clearSelData();
    m_pUi->addLstWgt->refreshCurPage();
    // While searching, the browse table was told of the changed level without a reload, so the
    // reload is made up for here, once, however often the box was clicked.
    if (m_bLvlChgInSearch) {
        m_bLvlChgInSearch = false;
        m_pUi->addLstWgt->setOnlyCurLevel(m_pUi->OnlyCurLevelChk->isChecked(), true);
    }
}

void SelCamFrmOrgWnd::slot_OnlyCurrentLevelClicked()
{
    const bool only = m_pUi->OnlyCurLevelChk->isChecked();
    if (m_pUi->norAndSearchStkWgt->currentWidget() == m_pUi->norPage) {
        m_pUi->addLstWgt->setOnlyCurLevel(only, true);
        m_pUi->searchRstWgt->setOnlyCurLevel(only, false);
        return;
    }
    // The browse table is out of sight, so its reload is put off until slot_retToNorPshBtnClked.
    // The visible results are searched again at once, or just emptied if there is no text to
    // search for.
    m_bLvlChgInSearch = true;
    m_pUi->addLstWgt->setOnlyCurLevel(only, false);
    m_pUi->searchRstWgt->setOnlyCurLevel(only, false);
    if (m_pUi->searchLneEdit->text().isEmpty())
        m_pUi->searchRstWgt->clearTable();
    else
        slot_searchPshButClk();
}

// ---- confirm and close ----

void SelCamFrmOrgWnd::emitSingle(int nKind)
{
    // Fills only the pair of maps for the given kind and passes the other pair empty. Any other
    // kind, such as the 0 that takeOver starts with, emits nothing.
    if (nKind == 1)
        emit sigConfSelCamInf(m_mapIdxOrgId, m_mapOrgIdCamInf, QMap<int, QString>(),
                              QMap<QString, QMap<int, camera_information>>());
    else if (nKind == 2)
        emit sigConfSelCamInf(QMap<int, int>(), QMap<int, QMap<int, camera_information>>(), m_mapIdxGrpSerl,
                              m_mapGrpSerlCamInf);
}

void SelCamFrmOrgWnd::slot_cfmClked()
{
    hide();
    resetSearch();
    m_pUi->orgGrpWgt->clearTree();

    // Pulls a table's current picks into the dialog through the same slots the signals use, so the
    // same merging rules apply. The starting values 0, -1 and empty mean "nothing shown": a table
    // that leaves them unchanged adds nothing.
    auto takeOver = [this](OrgCamTableWgt* table) {
        int kind = 0;
        int orgId = -1;
        QString serl;
        QMap<int, camera_information> idx;
        QMap<QString, camera_information> keys;
        table->getSeltedCamInf(kind, orgId, serl, idx, keys);
        if (kind == 1 && orgId >= 0)
            slot_chgOrgSvSeltedCam(orgId, idx, keys);
        else if (kind == 2 && !serl.isEmpty())
            slot_chgGrpSvSeltedCam(serl, idx, keys);
        return kind;
    };

    const int browseKind = takeOver(m_pUi->addLstWgt);
    if ((!m_mapOrgIdCamInf.isEmpty() || !m_mapGrpSerlCamInf.isEmpty()) && m_nSelMode == 1)
        emitSingle(browseKind);
    const int searchKind = takeOver(m_pUi->searchRstWgt);
    if (!m_mapOrgIdCamInf.isEmpty() || !m_mapGrpSerlCamInf.isEmpty()) {
        if (m_nSelMode == 0)
            emit sigConfSelCamInf(m_mapIdxOrgId, m_mapOrgIdCamInf, m_mapIdxGrpSerl, m_mapGrpSerlCamInf);
        else if (m_nSelMode == 1)
            emitSingle(searchKind);
    } else {
        CS_LOG(3, "SelCamFrmOrgWnd::slot_cfmClked", "m_mapOrgIdCamInf.size() 0");
        // Confirming without any pick is reported as a plain close, so the receiver gets no empty
        // selection.
        emit sigClsClk();
    }
}

void SelCamFrmOrgWnd::slot_clsBtnClcked()
{
    hide();
    resetSearch();
    if (m_nSelMode == 0)
        m_pUi->orgGrpWgt->clearTree();
    if (m_pMidWnd && m_pMidWnd->isVisible())
        m_pMidWnd->hide();
    // Only the tables are emptied; picks already taken over into the dialog's maps are left for
    // clearSelData.
    m_pUi->addLstWgt->clearSelData();
    m_pUi->searchRstWgt->clearSelData();
    emit sigClsClk();
}
