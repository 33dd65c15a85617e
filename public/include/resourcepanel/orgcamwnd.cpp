/*
 * Shows the cameras of the organisation or group chosen in the head's drop-down, and searches
 * among them. A choice becomes a request for page 1 through CCamPageLoader; the reply returns as a
 * signal and the same page goes into the card, table and list views. m_nSelType (1 organisation, 2
 * group) steers later pages, updates and searches, while m_nLoadState decides what the update
 * button does. An organisation search is two requests, for devices and departments, whose outcomes
 * meet in m_search before a result page opens. InitCtrl builds loader and views at once, but the
 * drop-down only a second later.
 */
#include "orgcamwnd.h"
// orgtreeheadwgt.h (pulled in by the form) needs the drop-down's full type.
#include "orggrpwnd.h"
#include "ui_orgcamwnd.h"

#include "cuslistctrl.h"
#include "custablelistctrl.h"
#include "devlistctrl.h"
#include "httpclient.h"
#include "orglistctrl.h"
#include "orgtreeheadwgt.h"
#include "panellog.h"
#include "respanelres.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMovie>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Pages of update_tab_widget.
enum UpdatePage { PageUpdating = 0, PageChanged = 1, PageNetError = 2, PageCards = 3, PageEmpty = 4, PageTable = 5,
                  // These numbers must match the tab order in the form. Only the currentChanged
                  // watcher in InitCtrl compares them; the rest of the code switches these pages
                  // by widget, so a reordered form would upset just the view buttons.
                  PageList = 6 };
// Pages of resource_tab.
enum ResourcePage { PageCameras = 0, PageSearching = 1, PageResults = 2, PageNothingFound = 3, PageSearchNetError = 4,
                    // Unlike the pages above, these are passed straight to setCurrentIndex, so
                    // moving a tab in the form without changing its number here opens the wrong
                    // page.
                    PageEditing = 5 };

// Time between a "changed" reply and m_nLoadState turning 2, unless a newer choice or a failure
// stops the timer first.
const int kChangedWaitMs = 3000;

const char kFont[] = "微软雅黑";

QString searchBoxStyle(bool focused)
{
    // Both places are filled in one pass: with focus the image is search_input_2_pre.png and the
    // text #4f5466, without it search_input_2_default.png and #b8bccc.
    return QStringLiteral("QLineEdit{border:none;border-image:url(:/PubSkin/image/CamListImage/search_input_2_%1.png);"
                          "padding-left:8px;padding-right:1px;font:12px \"Microsoft YaHei\";color:%2;}")
        .arg(focused ? QStringLiteral("pre") : QStringLiteral("default"),
             focused ? QStringLiteral("#4f5466") : QStringLiteral("#b8bccc"));
}

QString cancelButtonStyle(bool active)
{
    return QStringLiteral("QPushButton{font:14px \"%1\";padding-left:6px;padding-right:6px;background-color:%2;"
                          "color:%3;border-radius:4px;border:none;}")
        .arg(QString::fromUtf8(kFont), active ? QStringLiteral("#4c84ff") : QStringLiteral("#ECECEC"),
             active ? QStringLiteral("#000000") : QStringLiteral("#4f5466"));
}

} // namespace

// pOwner may be null and is known here only as a QWidget. Its slot_turnBtnClicked is therefore
// connected by name at run time, so renaming that slot gives no compile error, just a button that
// does nothing.
COrgCamWnd::COrgCamWnd(QWidget *parent, QWidget *pOwner, bool bLiveView)
    : QWidget(parent)
    , ui(new Ui::OrgCamWnd)
    , m_bLiveView(bLiveView)
    , m_pOwner(pOwner)
{
    ResPanel_InitResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    InitCtrl();
}

COrgCamWnd::~COrgCamWnd()
{
    delete ui;
    // The movie is made without a parent and shared by two labels, and QLabel does not own its
    // movie, so it has to be deleted by hand.
    delete m_pLoadMovie;
}

OrgTreeHeadWgt *COrgCamWnd::head() const
{
    return ui->leftTitleWidget;
}

QString COrgCamWnd::camMapKey(const CAMERA_INFORMATION &camera)
{
    // The channel number is part of the key because the channels of one device share its serial:
    // serial "ABC" with channel 2 gives "ABC_2".
    return QString::fromLocal8Bit(camera.deviceSerial.c_str()) + QLatin1Char('_') + QString::number(camera.channelNo);
}

QString COrgCamWnd::searchText() const
{
    return ui->searchline_edit->text();
}

// ---- initialisation ----

void COrgCamWnd::connectCardView(CDevListCtrl *view, bool relayCovers)
{
    connect(view, &CDevListCtrl::sigHdOrgWgt, this, &COrgCamWnd::slot_hideAllSubOrgWgt);
    connect(view, &CDevListCtrl::sigAcesLosEff, this, &COrgCamWnd::slot_AcesLosEff);
    connect(view, &CDevListCtrl::LoadPageCamSig, this, &COrgCamWnd::OnLoadPageCamSlot);
    connect(view, &CDevListCtrl::sig_DevItemDkClicked, this, &COrgCamWnd::OnItemDkClicked);
    // Only the ordinary card view relays cover changes; the search cards use the same wiring
    // without this connection, so their covers do not reach slot_upCldWndBk.
    if (relayCovers)
        connect(view, &CDevListCtrl::sigUpCldWndBk, this, &COrgCamWnd::slot_upCldWndBk);
    connect(view, &CDevListCtrl::signalModifyChannelName, this, &COrgCamWnd::signalModifyChannelName);
    connect(this, &COrgCamWnd::sigPlayingCamState, view, &CDevListCtrl::sigUpdateBigLstPlayingState);
}

void COrgCamWnd::InitCtrl()
{
    // 1. the search box
    ui->searchline_edit->setDragEnabled(false);
    ui->searchline_edit->setAcceptDrops(false);
    ui->searchline_edit->installEventFilter(this);

    // 2. members and the loading animation
    m_nCurOrgId = -1;
    // The -1 set just above means that no organisation has been chosen; OnUpdateBtnClicked and the
    // searches test for it before they use the id.
    m_nPageSize = 20;
    m_nListType = 0;
    m_pLoadMovie = new QMovie(QStringLiteral(":/resourcepanel/Skin/main/icon_loading.gif"));
    ui->updatingLab->setMovie(m_pLoadMovie);
    ui->searchingLab->setMovie(m_pLoadMovie);

    m_pLoader = new CCamPageLoader(CHttpClient::getInstance(), this);
    // The loader has one signal for each kind of request, so a reply reaches its own handler
    // without a check of what was asked.
    connect(m_pLoader, &CCamPageLoader::orgPageArrived, this, &COrgCamWnd::OnGetOrgCamSlot);
    connect(m_pLoader, &CCamPageLoader::groupPageArrived, this, &COrgCamWnd::slot_getGrpCamResult);
    connect(m_pLoader, &CCamPageLoader::camSearchArrived, this, &COrgCamWnd::OnSearchResultSlot);
    connect(m_pLoader, &CCamPageLoader::orgSearchArrived, this, &COrgCamWnd::OnSearchOrgResultSlot);
    connect(m_pLoader, &CCamPageLoader::groupSearchArrived, this, &COrgCamWnd::slot_sechGrpCamRslt);
    m_pChangedTimer = new QTimer(this);
    m_pChangedTimer->setSingleShot(true);
    m_pChangedTimer->setInterval(kChangedWaitMs);
    connect(m_pChangedTimer, &QTimer::timeout, this, &COrgCamWnd::slot_OrgChangedWaitWinFunc);

    // 3.
    connect(ui->resource_tab, &QTabWidget::currentChanged, this, &COrgCamWnd::sigTabChanged);

    // 4. card view
    m_pDevListCtrl = new CDevListCtrl(ui->tree_widget, false);
    m_pDevListCtrl->SetRenameEnable(m_bLiveView);
    if (m_pOwner)
        m_pDevListCtrl->SetOwnerWnd(m_pOwner);
    connectCardView(m_pDevListCtrl, true);
    ui->verticalLayout_11->addWidget(m_pDevListCtrl);

    // 5. list view
    m_pCusListCtrl = new CCusListCtrl(ui->listWgt, false);
    m_pCusListCtrl->SetRenameEnable(m_bLiveView);
    connect(m_pCusListCtrl, &CCusListCtrl::sigHdOrgWgt, this, &COrgCamWnd::slot_hideAllSubOrgWgt);
    connect(m_pCusListCtrl, &CCusListCtrl::LoadPageCamSig, this, &COrgCamWnd::OnLoadPageCamSlot);
    connect(m_pCusListCtrl, &CCusListCtrl::sig_DevItemDkClicked, this, &COrgCamWnd::OnItemDkClicked);
    connect(m_pCusListCtrl, &CCusListCtrl::signalModifyChannelName, this, &COrgCamWnd::signalModifyChannelName);
    connect(this, &COrgCamWnd::sigPlayingCamState, m_pCusListCtrl, &CCusListCtrl::sigUpdateLstPlayingState);
    ui->verticalLayout_9->addWidget(m_pCusListCtrl);

    // 6. table view
    m_pTableListCtrl = new CCusTableListCtrl(ui->tableListWgt, false);
    m_pTableListCtrl->SetRenameEnable(m_bLiveView);
    if (m_pOwner)
        m_pTableListCtrl->SetOwnerWnd(m_pOwner);
    connect(m_pTableListCtrl, &CCusTableListCtrl::sigHdOrgWgt, this, &COrgCamWnd::slot_hideAllSubOrgWgt);
    connect(m_pTableListCtrl, &CCusTableListCtrl::sigAcesLosEff, this, &COrgCamWnd::slot_AcesLosEff);
    connect(m_pTableListCtrl, &CCusTableListCtrl::LoadPageCamSig, this, &COrgCamWnd::OnLoadPageCamSlot);
    connect(m_pTableListCtrl, &CCusTableListCtrl::sig_DevItemDkClicked, this, &COrgCamWnd::OnItemDkClicked);
    connect(m_pTableListCtrl, &CCusTableListCtrl::sigUpCldWndBk, this, &COrgCamWnd::slot_upCldWndBk);
    connect(m_pTableListCtrl, &CCusTableListCtrl::signalModifyChannelName, this, &COrgCamWnd::signalModifyChannelName);
    connect(this, &COrgCamWnd::sigPlayingCamState, m_pTableListCtrl, &CCusTableListCtrl::sigUpdateTablePlayingState);
    ui->verticalLayout_3->addWidget(m_pTableListCtrl);

    // 7. search results: cards
    m_pSearchDevListCtrl = new CDevListCtrl(ui->listwidgetctrl, true);
    m_pSearchDevListCtrl->SetRenameEnable(m_bLiveView);
    connectCardView(m_pSearchDevListCtrl, false);
    auto *searchLayout = new QVBoxLayout(ui->listwidgetctrl);
    searchLayout->setSpacing(0);
    searchLayout->setContentsMargins(12, 0, 3, 0);
    searchLayout->addWidget(m_pSearchDevListCtrl);

    // 8. search results: departments
    m_pOrgListCtrl = new COrgListCtrl(ui->orglistwidgetctl, true);
    connect(m_pOrgListCtrl, &COrgListCtrl::sigHdOrgWgt, this, &COrgCamWnd::slot_hideAllSubOrgWgt);
    connect(m_pOrgListCtrl, &COrgListCtrl::LoadNextPageorgSig, this, &COrgCamWnd::OnLoadNextPageOrgSlot);
    connect(m_pOrgListCtrl, &COrgListCtrl::sig_orgItemDkClicked, this, &COrgCamWnd::OnOrgItemDkClicked);
    auto *orgLayout = new QVBoxLayout(ui->orglistwidgetctl);
    orgLayout->setSpacing(0);
    orgLayout->setContentsMargins(1, 0, 1, 0);
    orgLayout->addWidget(m_pOrgListCtrl);

    // 9. buttons and page watchers
#if !defined(TAVLO_RECALLVIEW_BUILD)
    if (m_pOwner)
        connect(ui->turningBtn, SIGNAL(clicked()), m_pOwner, SLOT(slot_turnBtnClicked()));
#endif
    connect(ui->returnpage0_2, &QPushButton::clicked, this, &COrgCamWnd::OnReturnPage0Clicked);
    connect(ui->returnpage0_3, &QPushButton::clicked, this, &COrgCamWnd::OnReturnPage0Clicked);
    connect(ui->rertySearchBtn, &QPushButton::clicked, this, &COrgCamWnd::OnSearchBtnClicked);
    connect(ui->searchbtn, &QPushButton::clicked, this, &COrgCamWnd::OnSearchBtnClicked);
    connect(ui->update_btn, &QToolButton::clicked, this, &COrgCamWnd::OnUpdateBtnClicked);
    connect(ui->fresh_btn2, &QPushButton::clicked, this, &COrgCamWnd::OnUpdateBtnClicked);
    connect(ui->searchTabCancelBtn, &QPushButton::clicked, this, &COrgCamWnd::OnSearchTabCancelBtnClicked);
    connect(ui->bigListTypeBtn, &QRadioButton::toggled, this, &COrgCamWnd::OnBigLabBtnClicked);
    connect(ui->tableTypeBtn, &QRadioButton::toggled, this, &COrgCamWnd::OnSmallLabBtnClicked);
    connect(ui->listTypeBtn, &QRadioButton::toggled, this, &COrgCamWnd::OnListLabBtnClicked);
    ui->listTypeFrame->hide();
    connect(ui->update_tab_widget, &QTabWidget::currentChanged, this, [this](int index) {
        // The view buttons show only on the three camera pages. Leaving for another page also
        // sends sigWndCreate(0); entering one sends nothing from here, because handlePageReply
        // sends 1 itself once the views are filled.
        if (index == PageCards || index == PageTable || index == PageList) {
            ui->listTypeFrame->show();
        } else {
            ui->listTypeFrame->hide();
            emit sigWndCreate(0);
        }
    });
    connect(ui->resource_tab, &QTabWidget::currentChanged, this,
            [this](int) { emit sigWndCreate(ui->listTypeFrame->isVisibleTo(this) ? 1 : 0); });

    // 10.
    OnReturnPage0Clicked();

    // 11.
    m_pLoadMovie->start();
    head()->setHeadEnabled(false);
    // Both timers have this widget as context, so Qt drops the call if the window is destroyed
    // before they fire.
    QTimer::singleShot(1000, this, [this] {
        // The head's drop-down is built in this turn and asks for the tree in
        // the next: both in one turn held the GUI thread too long.
        head()->prepareWnd(1);
        QTimer::singleShot(0, this, [this] {
            head()->setWndType(1);
            // Placed from the place its owner gave before it was built.
            placeOrgGrpWnd();
            // Asks the head for the tree only after its type and place are set. The first camera
            // page is requested later, when the head reports a selection to OnOrgWndItemClicked or
            // slot_selGrp.
            slot_orginGetOrgnz();
            head()->setTabBtnStyle(1, 1);
            // The first page follows the tree.
            prepareCardView();
        });
    });

    // 12.
    connect(head(), &OrgTreeHeadWgt::sigSelOrg, this, &COrgCamWnd::OnOrgWndItemClicked);
    connect(head(), &OrgTreeHeadWgt::sigIfExpOrg, this, &COrgCamWnd::sigIfExpOrg);
    connect(head(), &OrgTreeHeadWgt::sigSelGrp, this, &COrgCamWnd::slot_selGrp);
    connect(ui->SpreadOneKeyBtn, &QToolButton::clicked, this, &COrgCamWnd::slot_SpreadWithOneKey);
    m_nOwnerFlag = 0;
    ui->devSelectBtn->setChecked(true);
    m_search.reset();
    ui->listwidgetctrl->hide();
    ui->orglistwidgetctl->hide();
    ui->groupBox->hide();
    // clicked, not toggled: setChecked does not emit it, so ticking devSelectBtn from code, as
    // OnSearchBtnClicked does, leaves the result lists as they are.
    connect(ui->devSelectBtn, &QRadioButton::clicked, this, &COrgCamWnd::ondevSelectBtnClicked);
    connect(ui->orgSelectBtn, &QRadioButton::clicked, this, &COrgCamWnd::onorgSelectBtnClicked);
    // The items go in before the signal is connected. The first addItem moves the current index
    // from -1 to 0, which would otherwise run an update during construction.
    ui->selDevChkBox->addItem(QStringLiteral("全部设备"), 0);
    ui->selDevChkBox->addItem(QStringLiteral("在线设备"), 1);
    ui->selDevChkBox->addItem(QStringLiteral("离线设备"), 2);
    connect(ui->selDevChkBox, SIGNAL(currentIndexChanged(int)), this, SLOT(OnSelDevStatusIndexChanged(int)));
    ui->desWidget->hide();
}

// ---- owner operations ----

bool COrgCamWnd::IsListTypeFrameVisible() const
{
    // isVisible is also false while this window or a parent of the frame is hidden, so the answer
    // is about the screen and not just about the frame's own show or hide.
    return ui->listTypeFrame->isVisible();
}

QPoint COrgCamWnd::getTurnBtnGlobalPos() const
{
    return ui->turnFrame->mapToGlobal(QPoint(0, 0));
}

void COrgCamWnd::HideTurnFrame()
{
    ui->turnFrame->hide();
    ui->label->hide();
}

ORGA_INFO COrgCamWnd::getSelOrgInf() const
{
    return head()->getSelOrg();
}

int COrgCamWnd::getSelType() const
{
    return head()->getSelType();
}

void COrgCamWnd::setOrgGrpWndPos(int x, int y)
{
    // The point is kept as given and converted on each placing, so it stays right after the window
    // moves, and it may be set before the drop-down exists.
    m_orgGrpWndAt = QPoint(x, y);
    placeOrgGrpWnd();
}

void COrgCamWnd::moveOrgGrpWnd()
{
    placeOrgGrpWnd();
    head()->moveOrgGrpWnd();
}

void COrgCamWnd::showOrgGrpWnd()
{
    placeOrgGrpWnd();
    head()->showOrgGrpWnd();
}

void COrgCamWnd::placeOrgGrpWnd()
{
    // The stored point is relative to the drop-down's parent. A top-level drop-down needs screen
    // coordinates: with the point at (10, 40) and the parent's origin at (300, 200) on screen, the
    // head gets (310, 240). A drop-down that is an ordinary child, or not built yet, gets (10, 40)
    // unchanged. Without a parent, this widget's own window serves as the base.
    QWidget *dropDown = head()->orgGrpWnd();
    QPoint at = m_orgGrpWndAt;
    if (dropDown && dropDown->isWindow()) {
        // Watched so that the head's own showing places it too.
        dropDown->installEventFilter(this);
        at = (dropDown->parentWidget() ? dropDown->parentWidget() : window())->mapToGlobal(at);
    }
    head()->setOrgGrpWndPos(at.x(), at.y());
}

int COrgCamWnd::hideOrgGrpWnd(int bDestroy)
{
    return head()->hideOrgGrpWnd(bDestroy);
}

void COrgCamWnd::setOrgGrpWndParent(QWidget *parent)
{
    head()->setOrgGrpWndParent(parent);
    // A new parent changes what the stored point is measured from, and may change whether the
    // drop-down is a window, so it is placed again.
    placeOrgGrpWnd();
}

void COrgCamWnd::realPlayDevNmChgdUpdate(QVector<ORGA_INFO>, QVector<GROUP_INFO>)
{
    // The lists passed in are not used. The current choice is simply made again, which empties the
    // views and reloads from page 1; with nothing chosen, nothing happens.
    if (m_nSelType == 1 && m_stCurOrg.id > 0)
        OnOrgWndItemClicked(m_stCurOrg, 0);
    else if (m_nSelType == 2 && !m_stCurGrp.groupSerial.isEmpty())
        slot_selGrp(m_stCurGrp, 0);
}

// ---- choosing an organisation or group ----

void COrgCamWnd::showUpdating()
{
    // The movie is started each time because every page or search reply stops it.
    m_pLoadMovie->start();
    ui->update_tab_widget->setCurrentWidget(ui->updating_widget);
    prepareCardView();
}

void COrgCamWnd::prepareCardView()
{
    // Cards are prepared ahead only when they are the view on show; for table and list this does
    // nothing.
    if (m_nListType == 0)
        m_pDevListCtrl->prepareCards();
}

// nState -1 reports a failure, 1 that loading is under way, and other values a real choice, which
// is what callers in this class pass as 0. While m_nTurning is 1 only the selection type and the
// search hints change; the current organisation, the views and the timer are left alone.
void COrgCamWnd::OnOrgWndItemClicked(org_info tOrgInf, int nState)
{
    m_nSelType = 1;
    ui->searchline_edit->setPlaceholderText(QStringLiteral("设备名/序列号/部门"));
    m_pSearchDevListCtrl->SetPosType(1);
    if (m_nTurning == 1)
        return;
    m_mapCurOrgAllDev.clear();
    // A newer choice (or failure) ends the wait after a "changed" reply.
    if (nState != 1)
        m_pChangedTimer->stop();
    if (nState == -1) {
        RP_LOG(3, "COrgCamWnd::OnOrgWndItemClicked", "108 neterr_widget");
        ui->update_tab_widget->setCurrentWidget(ui->neterr_widget);
        // State 1 makes the next press of the update button fetch the tree again instead of
        // repeating the camera request.
        m_nLoadState = 1;
    } else if (nState == 1) {
        showUpdating();
    } else {
        m_nLoadState = 0;
        // The whole record is kept, not just the id, so that an update or a spread can repeat this
        // choice without asking the head.
        m_stCurOrg = tOrgInf;
        m_nCurOrgId = tOrgInf.id;
        m_pLoader->requestOrgPage(m_nCurOrgId, 1, m_nDevStatus);
        m_pDevListCtrl->ClearAllCam();
        m_pTableListCtrl->ClearAllCam();
        m_pCusListCtrl->ClearAllCam();
        showUpdating();
    }
}

// The group twin of OnOrgWndItemClicked, with the same states. Groups are identified by their
// serial string instead of a number, and the search hint leaves out departments because a group
// search returns cameras only.
void COrgCamWnd::slot_selGrp(TGrpInf tGrpInf, int nState)
{
    m_nSelType = 2;
    ui->searchline_edit->setPlaceholderText(QStringLiteral("设备名/序列号"));
    m_pSearchDevListCtrl->SetPosType(2);
    if (m_nTurning == 1)
        return;
    m_mapCurOrgAllDev.clear();
    if (nState != 1)
        m_pChangedTimer->stop();
    if (nState == -1) {
        RP_LOG(3, "COrgCamWnd::slot_selGrp", "953 neterr_widget");
        ui->update_tab_widget->setCurrentWidget(ui->neterr_widget);
        m_nLoadState = 1;
    } else if (nState == 1) {
        showUpdating();
    } else {
        m_nLoadState = 0;
        m_stCurGrp = tGrpInf;
        m_strCurGrpSerl = tGrpInf.groupSerial;
        m_pLoader->requestGroupPage(m_strCurGrpSerl, 1, m_nDevStatus);
        m_pDevListCtrl->ClearAllCam();
        m_pTableListCtrl->ClearAllCam();
        m_pCusListCtrl->ClearAllCam();
        showUpdating();
    }
}

// ---- page replies ----

void COrgCamWnd::fillViews(const std::vector<CAMERA_INFORMATION> &cameras, int pageCount, int total)
{
    // Each page goes into all three views, so switching the view later needs no request. The order
    // only decides what the user sees first: with m_nListType 2 the list is filled first, then the
    // cards, then the table.
    auto cards = [&] { m_pDevListCtrl->AddCamPage(cameras, pageCount, QString(), false); };
    auto table = [&] { m_pTableListCtrl->AddCamPage(cameras, pageCount); };
    auto list = [&] { m_pCusListCtrl->AddCamPage(cameras, pageCount, total); };
    // The visible view first.
    switch (m_nListType) {
    case 1:
        ui->update_tab_widget->setCurrentWidget(ui->tableListWgt);
        table();
        cards();
        list();
        break;
    case 2:
        ui->update_tab_widget->setCurrentWidget(ui->listWgt);
        list();
        cards();
        table();
        break;
    default:
        ui->update_tab_widget->setCurrentWidget(ui->tree_widget);
        cards();
        table();
        list();
        break;
    }
}

// Refreshes the tree, shows the notice and starts the wait. If a new choice arrives within it, the
// timer stops and loading goes on as usual; if not, slot_OrgChangedWaitWinFunc sets m_nLoadState
// to 2 and the update button asks for the tree again.
void COrgCamWnd::startChangedWait(bool group)
{
    head()->refreshOrgGrp(1);
    ui->chgLbl->setText(group ? QStringLiteral("您所在的分组发生变动，正在重新获取分组信息，请稍候...")
                              : QStringLiteral("您所在的组织发生变动，正在重新获取组织信息，请稍候..."));
    ui->update_tab_widget->setCurrentWidget(ui->refresh_widget);
    m_bChangedForGroup = group;
    m_pChangedTimer->start();
}

// Common end of both page requests; group picks the wording, the log text and the source mark.
// Closing an open search goes through the cancel button's click, so it takes the same path as the
// user's own cancel, clearing the search text included.
void COrgCamWnd::handlePageReply(const CCamPageLoader::CamReply &reply, bool group)
{
    const char *func = group ? "COrgCamWnd::slot_getGrpCamResult" : "COrgCamWnd::OnGetOrgCamSlot";
    m_pLoadMovie->stop();
    // A page reply ends any search on screen.
    if (ui->searchTabCancelBtn->isVisible())
        ui->searchTabCancelBtn->click();

    // Only a time-out sets state 1, after which the update button reloads the tree. Other failures
    // reach the default branch with state 0, so the button repeats the request for the same
    // organisation or group.
    if (reply.outcome == CCamPageLoader::TimedOut) {
        RP_LOG(3, func, "%s", group ? "998 neterr_widget" : "422 neterr_widget");
        ui->update_tab_widget->setCurrentWidget(ui->neterr_widget);
        m_nLoadState = 1;
        m_mapCurOrgAllDev.clear();
        emit sigWndCreate(0);
        return;
    }
    m_nLoadState = 0;
    switch (reply.outcome) {
    // An empty reply returns early, because the sigWndCreate(1) at the end would contradict the 0
    // sent here.
    case CCamPageLoader::Empty:
        ui->label_11->setText(group ? QStringLiteral("分组下无设备") : QStringLiteral("组织下无设备"));
        ui->update_tab_widget->setCurrentWidget(ui->emptyPage);
        emit sigTabChanged(-1);
        emit sigWndCreate(0);
        return;
    case CCamPageLoader::Cameras: {
        emit sigTabChanged(0);
        // The reply is const and each camera must be marked with its source, 1 for an organisation
        // and 2 for a group, so the marking is done on a copy. The map gathers the cameras of
        // successive pages until a new choice clears it.
        std::vector<CAMERA_INFORMATION> cameras = reply.cameras;
        for (CAMERA_INFORMATION &camera : cameras) {
            m_mapCurOrgAllDev.insert(camMapKey(camera), camera);
            camera.srcType = group ? 2 : 1;
        }
        fillViews(cameras, reply.pageCount, reply.total);
        // Sent after the views are filled, since playing states come back to them through
        // sigPlayingCamState and need rows to land on.
        emit sigEmitPlayingLst();
        break;
    }
    case CCamPageLoader::ReloadCode:
        startChangedWait(group);
        break;
    default:
        RP_LOG(3, func, "%s", group ? "1091 neterr_widget" : "513 neterr_widget");
        ui->update_tab_widget->setCurrentWidget(ui->neterr_widget);
        break;
    }
    update();
    emit sigWndCreate(1);
}

void COrgCamWnd::OnGetOrgCamSlot(const CCamPageLoader::CamReply &reply)
{
    handlePageReply(reply, false);
}

void COrgCamWnd::slot_getGrpCamResult(const CCamPageLoader::CamReply &reply)
{
    handlePageReply(reply, true);
}

void COrgCamWnd::slot_OrgChangedWaitWinFunc()
{
    if (!m_bChangedForGroup)
        RP_LOG(3, "COrgCamWnd::slot_OrgChangedWaitWinFunc", "930 neterr_widget");
    m_nLoadState = 2;
}

void COrgCamWnd::OnLoadPageCamSlot(int page, int listType, bool bSearchType)
{
    // Later pages of a search follow the selection type, not the view buttons. An organisation
    // search needs a chosen organisation, so with the id still -1 the request is dropped.
    if (bSearchType) {
        if (m_nSelType == 1) {
            if (m_nCurOrgId != -1)
                m_pLoader->requestCamSearch(m_nCurOrgId, page, searchText());
        } else {
            m_pLoader->requestGroupSearch(m_strCurGrpSerl, page, searchText());
        }
        return;
    }
    // All three views hold the same pages, and each can ask for the next one. Only the view whose
    // button is checked is heard; otherwise one page could be requested and added several times.
    // With the cards chosen, a request from the table (listType 1) ends here.
    if ((listType == 0 && !ui->bigListTypeBtn->isChecked()) || (listType == 1 && !ui->tableTypeBtn->isChecked())
        || (listType == 2 && !ui->listTypeBtn->isChecked()))
        return;
    if (m_nSelType == 1)
        m_pLoader->requestOrgPage(m_nCurOrgId, page, m_nDevStatus);
    else
        m_pLoader->requestGroupPage(m_strCurGrpSerl, page, m_nDevStatus);
}

// ---- filter, update, views ----

void COrgCamWnd::OnSelDevStatusIndexChanged(int index)
{
    // The position in the box is not the status value: 0 (all) gives -1, 1 (online) gives 1 and 2
    // (offline) gives 0. The update below then requests page 1 again with the new filter.
    if (index == 0)
        m_nDevStatus = -1;
    else if (index == 1)
        m_nDevStatus = 1;
    else if (index == 2)
        m_nDevStatus = 0;
    OnUpdateBtnClicked();
}

void COrgCamWnd::OnUpdateBtnClicked()
{
    slot_hideAllSubOrgWgt();
    // The checks run from the least known to the most. With nothing chosen the tree has to come
    // first; after a time-out or an expired "changed" wait the tree is asked for again; only in
    // state 0 is the current choice repeated and its entry in the head updated.
    if ((m_nSelType == 1 && m_nCurOrgId == -1) || (m_nSelType == 2 && m_strCurGrpSerl.isEmpty())) {
        showUpdating();
        head()->refreshOrgGrp(0);
        return;
    }
    if (m_nLoadState == 1) {
        head()->refreshOrgGrp(0);
        return;
    }
    if (m_nLoadState == 2) {
        head()->refreshOrgGrp(1);
        return;
    }
    if (m_nSelType == 1) {
        OnOrgWndItemClicked(m_stCurOrg, 0);
        const int nRet = head()->updateSomeOrgInfo(m_nCurOrgId);
        if (nRet != 0)
            RP_LOG(3, "COrgCamWnd::OnUpdateBtnClicked", "updateSomeOrgInfo nRet:%d", nRet);
    } else {
        slot_selGrp(m_stCurGrp, 0);
        const int nRet = head()->updateSomeGrpInfo(m_strCurGrpSerl);
        if (nRet != 0)
            RP_LOG(3, "COrgCamWnd::OnUpdateBtnClicked", "updateSomeOrgInfo nRet:%d", nRet);
    }
}

void COrgCamWnd::slot_orginGetOrgnz()
{
    head()->refreshOrgGrp(0);
}

// toggled fires for the button that goes off as well as for the one that goes on, so the three
// handlers change the view only when checked; otherwise one click would switch twice.
void COrgCamWnd::OnBigLabBtnClicked(bool bChecked)
{
    slot_hideAllSubOrgWgt();
    if (bChecked)
        ChangedListType(0);
}

void COrgCamWnd::OnSmallLabBtnClicked(bool bChecked)
{
    slot_hideAllSubOrgWgt();
    if (bChecked)
        ChangedListType(1);
}

void COrgCamWnd::OnListLabBtnClicked(bool bChecked)
{
    slot_hideAllSubOrgWgt();
    if (bChecked)
        ChangedListType(2);
}

void COrgCamWnd::ChangedListType(int type)
{
    bool empty = false;
    switch (type) {
    case 0:
        ui->update_tab_widget->setCurrentWidget(ui->tree_widget);
        empty = m_pDevListCtrl->count() == 0;
        break;
    case 1:
        ui->update_tab_widget->setCurrentWidget(ui->tableListWgt);
        empty = m_pTableListCtrl->rowCount() == 0;
        break;
    case 2:
        ui->update_tab_widget->setCurrentWidget(ui->listWgt);
        empty = m_pCusListCtrl->count() == 0;
        break;
    default:
        return;
    }
    // Set before the request below, because fillViews reads it to pick the page to show when the
    // reply comes. An unknown type has already returned, so the old value stays.
    m_nListType = type;
    // Views are normally filled together, so page 1 is requested only when this one holds nothing.
    // The request passes the check in OnLoadPageCamSlot because the matching button is already
    // checked when toggled arrives.
    if (empty)
        OnLoadPageCamSlot(1, type, false);
}

void COrgCamWnd::slot_hideAllSubOrgWgt()
{
    head()->hideOrgGrpWnd(0);
    emit sigIfExpOrg(0);
}

void COrgCamWnd::slot_AcesLosEff()
{
    RP_LOG(3, "COrgCamWnd::slot_AcesLosEff", "WM_ACESSTOKEN_LOSS_RELD");
    // Only the token is renewed here; the request that found it lost is not repeated from this
    // place.
    CHttpClient::getInstance()->RefreshToken();
}

void COrgCamWnd::slot_upCldWndBk(camera_information tCam)
{
    // The list view does not report covers itself, so a change from the cards or the table is
    // passed to it before going on to the owner.
    m_pCusListCtrl->UpdateCamCoverPath(tCam);
    emit sigUpCldWndBk(tCam);
}

void COrgCamWnd::slot_SpreadWithOneKey()
{
    // The flag says which record counts: true for the organisation, false for the group, with the
    // other one default-built. Without a choice no signal is sent.
    if (m_nSelType == 1 && m_nCurOrgId != -1)
        emit signalSpreadWithOneKey(true, m_stCurOrg, GROUP_INFO());
    else if (m_nSelType == 2 && !m_strCurGrpSerl.isEmpty())
        emit signalSpreadWithOneKey(false, ORGA_INFO(), m_stCurGrp);
}

// ---- search ----

bool COrgCamWnd::eventFilter(QObject *watched, QEvent *event)
{
    // The head can show the drop-down without going through showOrgGrpWnd, so its place is set on
    // the Show event too. Returning false lets the event carry on.
    if (event->type() == QEvent::Show && watched == head()->orgGrpWnd()) {
        moveOrgGrpWnd();
        return false;
    }
    if (watched != ui->searchline_edit)
        return QWidget::eventFilter(watched, event);
    QLineEdit *box = ui->searchline_edit;
    switch (event->type()) {
    case QEvent::FocusIn:
        box->deselect();
        box->setCursorPosition(0);
        box->setStyleSheet(searchBoxStyle(true));
        ui->searchbtn->setStyleSheet(
            QStringLiteral("QPushButton{border:none;border-image:url(:/PubSkin/image/CamListImage/search_input_1_pre.png);}"));
        // Taking focus opens the editing page and hides the update and spread controls. Losing
        // focus restores only the styles; the rest comes back through OnSearchTabCancelBtnClicked.
        ui->resource_tab->setCurrentIndex(PageEditing);
        setCancelButtonActive(true);
        ui->update_btn->hide();
        ui->SpreadOneKeyBtn->hide();
        ui->SpreadGroupBox->hide();
        slot_hideAllSubOrgWgt();
        break;
    case QEvent::FocusOut:
        box->setStyleSheet(searchBoxStyle(false));
        ui->searchbtn->setStyleSheet(QStringLiteral(
            "QPushButton{border:none;border-image:url(:/PubSkin/image/CamListImage/search_input_1_default.png);}"
            "QPushButton:hover{border-image:url(:/PubSkin/image/CamListImage/search_input_1_pre.png);}"));
        box->clearFocus();
        break;
    case QEvent::MouseButtonDblClick:
        // The event is consumed, or the line edit would go on to select just the word under the
        // mouse.
        box->selectAll();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void COrgCamWnd::keyPressEvent(QKeyEvent *event)
{
    // QLineEdit leaves Enter unaccepted, so the key arrives here from the box. The focus check
    // keeps Enter pressed elsewhere from searching, and clearFocus afterwards returns the box to
    // its idle style through eventFilter.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && ui->searchline_edit->hasFocus()) {
        OnSearchBtnClicked();
        ui->searchline_edit->clearFocus();
    }
    QWidget::keyPressEvent(event);
}

void COrgCamWnd::setCancelButtonActive(bool active)
{
    ui->searchTabCancelBtn->setStyleSheet(cancelButtonStyle(active));
    // The button is shown in either state; active only changes its colours.
    ui->searchTabCancelBtn->show();
}

void COrgCamWnd::OnSearchBtnClicked()
{
    const QString text = searchText().trimmed();
    if (text.isEmpty())
        return;
    // Both result lists are emptied before the pending check, so a repeated press clears old
    // results even when no new request goes out.
    m_pSearchDevListCtrl->ClearAllCam();
    m_pOrgListCtrl->ClearAllOrg();
    if (m_nSelType == 1) {
        if (!m_search.canStart())
            return; // the pending replies fill the emptied views
        ui->groupBox->show();
        ui->devSelectBtn->setChecked(true);
        ui->listwidgetctrl->hide();
        ui->orglistwidgetctl->hide();
        ui->desWidget->hide();
        // Without an organisation neither half of the search is marked as started, so no reply is
        // waited for and the page can change at once.
        if (m_nCurOrgId == -1) {
            // No organisation chosen yet: nothing to search in.
            ui->resource_tab->setCurrentIndex(PageNothingFound);
            return;
        }
        // Each half is marked as started before its request is sent, because showSearchOutcome
        // holds the searching page until m_search reports both complete.
        m_search.startDevices();
        m_pLoader->requestCamSearch(m_nCurOrgId, 1, text);
        m_search.startDepartments();
        m_pLoader->requestOrgSearch(m_nCurOrgId, 1, text);
    } else {
        // A group search is a single request with no department half, so the device and department
        // switch is hidden and m_search is not involved.
        ui->groupBox->hide();
        ui->listwidgetctrl->show();
        m_pLoader->requestGroupSearch(m_strCurGrpSerl, 1, text);
    }
    ui->resource_tab->setCurrentIndex(PageSearching);
    m_pLoadMovie->start();
}

void COrgCamWnd::OnSearchResultSlot(const CCamPageLoader::CamReply &reply)
{
    m_pLoadMovie->stop();
    // Empty counts as a good answer with a total of 0. Time-outs, failures and the reload code are
    // all recorded as a failed half, and m_search decides what that means for the page.
    const bool parsed = reply.outcome == CCamPageLoader::Cameras || reply.outcome == CCamPageLoader::Empty;
    if (!parsed) {
        m_search.devicesDone(false, 0);
        showSearchOutcome();
        return;
    }
    if (reply.total != 0) {
        std::vector<CAMERA_INFORMATION> cameras = reply.cameras;
        for (CAMERA_INFORMATION &camera : cameras)
            camera.srcType = 1;
        m_pSearchDevListCtrl->AddCamPage(cameras, reply.pageCount, searchText(), true);
        emit sigEmitPlayingLst();
    }
    // The count is the reply's total and not the number of cameras on this page: a total of 45
    // reads "设备(45)" even after the first page alone.
    ui->devSelectBtn->setText(QStringLiteral("设备(%1)").arg(reply.total));
    m_search.devicesDone(true, reply.total);
    showSearchOutcome();
}

void COrgCamWnd::OnSearchOrgResultSlot(const CCamPageLoader::OrgReply &reply)
{
    m_pLoadMovie->stop();
    const bool parsed = reply.outcome == CCamPageLoader::Cameras || reply.outcome == CCamPageLoader::Empty;
    if (!parsed) {
        m_search.departmentsDone(false, 0);
        showSearchOutcome();
        return;
    }
    // With a total of 0 nothing is added, but the button text and the mark below are still set, so
    // an empty half does not hold up the outcome.
    if (reply.total != 0)
        m_pOrgListCtrl->AddOnePageOrg(reply.organisations, reply.pageCount, searchText(), 1);
    ui->orgSelectBtn->setText(QStringLiteral("部门(%1)").arg(reply.total));
    m_search.departmentsDone(true, reply.total);
    showSearchOutcome();
}

void COrgCamWnd::showSearchOutcome()
{
    // Both reply handlers end here. Until m_search is complete the current page stays, so it is
    // the later reply that opens the results or the error page.
    if (!m_search.complete())
        return;
    if (m_search.outcomePage() == CSearchMarks::NetworkErrorPage) {
        ui->resource_tab->setCurrentIndex(PageSearchNetError);
        return;
    }
    ui->resource_tab->setCurrentIndex(PageResults);
    // The radio button decides which list appears, so a reply for a further page does not throw
    // the user back to the devices.
    applyKindView(ui->orgSelectBtn->isChecked() ? CSearchMarks::Departments : CSearchMarks::Devices);
}

void COrgCamWnd::applyKindView(int kind)
{
    // The lists and the summary are shown or hidden together from one KindView, so they cannot
    // disagree; the summary text is replaced only when it is visible.
    const CSearchMarks::KindView view = m_search.kindView(CSearchMarks::Kind(kind));
    ui->listwidgetctrl->setVisible(view.devListShown);
    ui->orglistwidgetctl->setVisible(view.orgListShown);
    ui->desWidget->setVisible(view.summaryShown);
    if (view.summaryShown)
        ui->descriptionLab->setText(view.summary);
}

void COrgCamWnd::ondevSelectBtnClicked()
{
    applyKindView(CSearchMarks::Devices);
}

void COrgCamWnd::onorgSelectBtnClicked()
{
    applyKindView(CSearchMarks::Departments);
}

// One reply decides the page here, without m_search. The list and the summary are shown directly,
// because applyKindView is not used for groups.
void COrgCamWnd::slot_sechGrpCamRslt(const CCamPageLoader::CamReply &reply)
{
    m_pLoadMovie->stop();
    switch (reply.outcome) {
    case CCamPageLoader::TimedOut:
    case CCamPageLoader::Failed:
        ui->resource_tab->setCurrentIndex(PageSearchNetError);
        break;
    case CCamPageLoader::Cameras: {
        std::vector<CAMERA_INFORMATION> cameras = reply.cameras;
        for (CAMERA_INFORMATION &camera : cameras)
            camera.srcType = 2;
        m_pSearchDevListCtrl->AddCamPage(cameras, reply.pageCount, searchText(), true);
        ui->listwidgetctrl->show();
        ui->desWidget->show();
        ui->descriptionLab->setText(QStringLiteral("共%1条搜素结果").arg(reply.total));
        ui->resource_tab->setCurrentIndex(PageResults);
        emit sigEmitPlayingLst();
        break;
    }
    case CCamPageLoader::Empty:
        ui->resource_tab->setCurrentIndex(PageNothingFound);
        break;
    case CCamPageLoader::ReloadCode:
        // The searching page stays, its animation stopped; the search words it its own way.
        startChangedWait(true);
        // Must follow startChangedWait, which writes its own text into the same label.
        ui->chgLbl->setText(QStringLiteral("您所在的分组发生变动，正在重新获分组信息，请稍候..."));
        break;
    }
}

void COrgCamWnd::OnLoadNextPageOrgSlot(int page)
{
    if (m_nCurOrgId == -1)
        return;
    // A further page marks the department half as started again, so that its reply is matched by
    // departmentsDone like the first.
    m_search.startDepartments();
    m_pLoader->requestOrgSearch(m_nCurOrgId, page, searchText());
}

void COrgCamWnd::OnOrgItemDkClicked(org_info orgInfo)
{
    // The head is told first so that its selection agrees with the cameras about to load. The
    // search closes later, when the page reply arrives in handlePageReply.
    head()->setSelOrgInf(orgInfo);
    OnOrgWndItemClicked(orgInfo, 0);
}

void COrgCamWnd::OnSearchTabCancelBtnClicked()
{
    setCancelButtonActive(false);
    ui->update_btn->show();
    ui->SpreadOneKeyBtn->show();
    ui->SpreadGroupBox->show();
    ui->resource_tab->setCurrentIndex(PageCameras);
    ui->searchline_edit->clear();
    // The results themselves stay until the next search empties them; only their scroll position
    // goes back to the top.
    m_pSearchDevListCtrl->scrollToTop();
    m_pOrgListCtrl->scrollToTop();
}

void COrgCamWnd::OnReturnPage0Clicked()
{
    // Both return buttons, and InitCtrl at start-up, use the cancel path, so the first state of
    // the window equals the one after a cancelled search.
    OnSearchTabCancelBtnClicked();
}
