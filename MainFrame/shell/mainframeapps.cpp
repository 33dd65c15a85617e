// MainFrame: the application list, tiles and what a click opens, companies,
// the portrait, banners, tab changes.

#include "mainframe.h"

#include "appitemwnd.h"
#include "bannerwnd.h"
#include "bigbannerwnd.h"
#include "corpwnd.h"
#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "newversionwnd.h"
#include "plaintooltip.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "tavlovistrea.h"
#include "tipmsg.h"
#include "upctrlwnd.h"
#include "ui_mainframe.h"
#include "webwnd.h"
#include "windowmessages.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QTabBar>

// Fills the workbench page with tiles from the service's application list, and handles tile
// clicks, company switches, banners and tab changes. UpDateAppList or ChangedCorpSlot connects
// OnGetAppListSlot, which disconnects itself when the reply comes and rebuilds labels, grids and
// tiles. It also fills m_pAppPathList, and OnOpenAppSlot later looks there to choose between a
// local program and a web page. The three tile vectors and the counter m_nAppListGen are shared:
// whatever replaces the list raises the counter, so that a handler still busy with an older list
// can tell and stop.
CAppItemWnd *MainFrame::tileOf(int nAppId) const
{
    for (CAppItemWnd *tile : m_vecAppItem)
        if (tile && tile->getAppInfo().appId == nAppId)
            return tile;
    return nullptr;
}

// Frees the tiles, labels, grids and the spacer, but leaves the three vectors at their length with
// null entries. Loops over them therefore test for null, and a second call does no harm. A caller
// that is about to build a new list empties the vectors itself, after this call, because the
// pointers are needed here.
void MainFrame::clearTiles()
{
    for (QGridLayout *grid : qAsConst(m_vecCategoryGrid)) {
        if (!grid)
            continue;
        // removeItem only unhooks the grid from the outer layout and does not free it, so the
        // delete must follow.
        ui->verticalLayout_7->removeItem(grid);
        delete grid;
    }
    for (CAppItemWnd *&tile : m_vecAppItem) {
        delete tile;
        tile = nullptr;
    }
    for (QLabel *&label : m_vecCategoryLabel) {
        delete label;
        label = nullptr;
    }
    for (QGridLayout *&grid : m_vecCategoryGrid)
        grid = nullptr;
    if (m_pBottomSpacer) {
        ui->verticalLayout_7->removeItem(m_pBottomSpacer);
        delete m_pBottomSpacer;
        m_pBottomSpacer = nullptr;
    }
}

void MainFrame::UpDateAppList(int nIfRefeshToken)
{
    // A list handler still waiting in its preload finds the number changed and leaves the page
    // alone.
    ++m_nAppListGen;
    clearTiles();
    ui->tabWidget->setCurrentIndex(0);
    // The pages of resTabWgt as used here: 0 goes with the loading movie, 1 is shown on failure, 2
    // holds the tiles, 3 stands for a list with no tile to show.
    ui->resTabWgt->setCurrentIndex(0);
    m_pLoadingMovie->start();
    CHttpClient *client = CHttpClient::getInstance();
    // Disconnecting first keeps a single connection. Without it, two refreshes before one reply
    // would run the slot twice for that reply.
    disconnect(client, &CHttpClient::GetAppListSig, this, &MainFrame::OnGetAppListSlot);
    connect(client, &CHttpClient::GetAppListSig, this, &MainFrame::OnGetAppListSlot);
    // With 1 only the token refresh is sent from here; the list itself is not requested in this
    // branch.
    if (nIfRefeshToken == 1) {
        m_nIfRefreshAppLst = 1;
        client->HttpRefreshToken(QString());
    } else {
        client->HttpGetAppList();
        client->HttpGetMonitorPermitttion();
    }
}

void MainFrame::OnGetAppListSlot(QByteArray result)
{
    // Raised as well as read: if this slot runs again while an earlier run waits in the preload,
    // the earlier run sees that it is outdated.
    const int generation = ++m_nAppListGen;
    // -1 stands until the loop below meets the monitoring application, so a list without it leaves
    // no stale entry from the list before.
    m_tMonitorAppInfo.appId = -1;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetAppListSig, this, &MainFrame::OnGetAppListSlot);
    ui->verticalLayout_7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pLoadingMovie->stop();
    ui->tabWidget->setCurrentIndex(0);
    clearTiles();
    m_vecCategoryGrid.clear();
    m_vecAppItem.clear();
    m_vecCategoryLabel.clear();

    // The reply can be a fixed timeout text instead of data, so it is compared before anything is
    // parsed.
    if (result == shell::kTimeoutText) {
        ui->resTabWgt->setCurrentIndex(1);
        ui->label_3->setText(QStringLiteral("服务器开小差了~"));
        return;
    }
    QList<AppInfo> apps;
    int code = 0;
    if (!CJsonParse::ParseAppList(result, apps, code)) {
        ui->resTabWgt->setCurrentIndex(1);
        emit sigMonitorStarted();
        return;
    }
    // Only user type 2 goes without the management entries; any other type gets them if the reply
    // code is 200.
    m_nIfHasAdmRgt = CGlobalParam::g_TokenInfo.userType == 2 ? 0 : 1;
    m_nMemberType = CGlobalParam::g_UserInfo.memberType;

    if (code == 200 && m_nIfHasAdmRgt == 1) {
        const QString base = m_strWebOperateUrl.isEmpty() ? CHttpClient::getInstance()->GetServerUrl()
                                                          : m_strWebOperateUrl;
        struct Entry
        {
            // The ids are negative so that countAppTiles and setAppItemUpStt pass these entries
            // over. They have no program path either, so a click goes by their routeUrl.
            int id;
            const char *name;
            const char *path;
            const char *brief;
        };
        const Entry entries[] = {
            {-1, "应用管理", "/enterprise/basic-info/appManagement", "设置应用的可见范围、开通状态"},
            {-2, "成员管理", "/address-book", "添加、编辑成员和部门信息"},
            {-3, "企业设置", "/enterprise/basic-info/setting", "对企业基础信息进行设置"}};
        QList<AppInfo> management;
        for (const Entry &e : entries) {
            // Member management is offered only for member type 0. With type 1, for instance, the
            // list gets -1 and -3 but not -2.
            if (e.id == -2 && m_nMemberType != 0)
                continue;
            AppInfo app;
            app.appId = e.id;
            app.categoryName = QStringLiteral("企业管理");
            app.appName = QString::fromUtf8(e.name);
            app.appBrief = QString::fromUtf8(e.brief);
            app.devType = 1;
            app.supportClientType = QStringLiteral("1,2,3,4");
            app.routeUrl = base + QString::fromUtf8(e.path);
            management.append(app);
        }
        // Put in front, so that their category heads the page.
        apps = management + apps;
    }

    const QString dir = m_strAppDir;
    QString prevCategory;
    // The host is preloaded once every tile stands: the preload waits for the
    // permission reply, and what runs meanwhile may replace the tiles.
    bool preloadHost = false;
    AppInfo host;
    for (AppInfo app : qAsConst(apps)) {
        // Split at the commas rather than searched as text: "1,2,4" passes, while "1,14" does not,
        // although it contains the digit 4.
        if (!app.supportClientType.split(QLatin1Char(',')).contains(QStringLiteral("4")))
            continue;
        // A new heading starts whenever the category differs from that of the last shown
        // application. The list must therefore keep a category together: A, A, B, A would give
        // three headings, with A twice. Skipped applications do not count, as prevCategory is set
        // only past the filter.
        if (m_vecCategoryGrid.isEmpty() || app.categoryName != prevCategory) {
            auto *label = new QLabel(ui->WorkbenchWnd);
            label->setStyleSheet(QStringLiteral("font:16px \"Microsoft YaHei\";color:#333333;"));
            label->setAlignment(Qt::AlignLeft);
            label->setFixedSize(200, 20);
            label->setTextFormat(Qt::PlainText); // a name from the service, shown as it is
            label->setText(app.categoryName);
            ui->verticalLayout_7->addWidget(label, 0, Qt::AlignLeft | Qt::AlignTop);
            m_vecCategoryLabel.append(label);
            auto *grid = new QGridLayout;
            grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            grid->setHorizontalSpacing(3);
            ui->verticalLayout_7->addLayout(grid);
            m_vecCategoryGrid.append(grid);
        }
        prevCategory = app.categoryName;
        QGridLayout *grid = m_vecCategoryGrid.last();
        // The number of tiles already in the grid gives the next free cell. With 4 columns and n =
        // 5 the tile goes to row 1, column 1, both counted from 0.
        const int n = grid->count();
        auto *tile = new CAppItemWnd(ui->WorkbenchWnd);
        // The tiles are new, so the mark of an application that is already running has to be set
        // again. It is set only if its page sits in a tab after the workbench at index 0 and that
        // tab has a text.
        if (m_pStartedProcMapList.contains(app.appId)) {
            QWidget *page = m_pStartedProcMapList.value(app.appId).tmpWgt;
            const int index = page ? ui->tabWidget->indexOf(page) : -1;
            if (index > 0 && !ui->tabWidget->tabText(index).isEmpty())
                tile->SetCheckState(1);
        }
        if (app.appName == QLatin1String("视频监控应用") || app.appId == 1) {
            app.mainProcessName = QStringLiteral("Dazozid");
            // Inserted only when the id has no path yet, so a path registered earlier stays in
            // force when the list is loaded again.
            if (!m_pAppPathList.contains(app.appId))
                m_pAppPathList.insert(app.appId, dir + QStringLiteral("/module/Dazozid/Dazozid"));
            m_tMonitorAppInfo = app;
            tile->SetAppInfo(app);
            grid->addWidget(tile, n / m_nAppColumn, n % m_nAppColumn, Qt::AlignLeft | Qt::AlignTop);
            m_vecAppItem.append(tile);
            if (!m_pStartedProcMapList.contains(app.appId)) {
                preloadHost = true;
                host = app;
            }
            continue;
        }
        if (app.appName == QLatin1String("云视频会议") || app.appId == 1003) {
            app.mainProcessName = QStringLiteral("Meetlo");
            if (!m_pAppPathList.contains(app.appId))
                m_pAppPathList.insert(app.appId, dir + QStringLiteral("/module/Meetlo/Meetlo"));
        } else if (app.appName == QLatin1String("云直播助手") || app.appId == 1008) {
            // Name and description are fixed here whatever the service sent, also when only the id
            // matched. The path comes from the configuration, with the module folder as default.
            app.appName = QStringLiteral("云直播助手");
            app.appBrief = QStringLiteral("云直播管理配套的推流客户端，用于线上教学、培训等场景直播");
            if (!m_pAppPathList.contains(app.appId))
                m_pAppPathList.insert(
                    app.appId, CGlobalParam::GetCfgValue(QString::fromLatin1(shell::kCfgBrightcastPath),
                                                         dir + QStringLiteral("/module/Brightcast/Brightcast"))
                                   .toString());
        }
        // Any other application opens as a web page: what the server sends never names a program to run.
        tile->SetAppInfo(app);
        grid->addWidget(tile, n / m_nAppColumn, n % m_nAppColumn, Qt::AlignLeft | Qt::AlignTop);
        m_vecAppItem.append(tile);
    }

    if (!m_vecAppItem.isEmpty()) {
        // Takes up the spare height below the last grid, so the categories stay together at the
        // top. clearTiles removes it, or each reload would add another one.
        m_pBottomSpacer = new QSpacerItem(20, 0, QSizePolicy::Fixed, QSizePolicy::Expanding);
        ui->verticalLayout_7->addItem(m_pBottomSpacer);
        ui->resTabWgt->setCurrentIndex(2);
    } else {
        ui->resTabWgt->setCurrentIndex(3);
    }
    if (preloadHost) {
        PreLoadModuleFunc(host);
        // If this run took number 7 and UpDateAppList was called during the preload, the counter
        // is now 8. The tiles built here may be gone by then, so nothing more is done and
        // sigMonitorStarted is not sent from this run.
        if (generation != m_nAppListGen) {
            // A refresh, a company switch or a newer list came meanwhile: it finishes the work.
            MF_LOG(3, "MainFrame::OnGetAppListSlot", "a newer list took over during the host's preload");
            return;
        }
    }
    if (CheckIfNeedToInsatll(2) == 0)
        depLocVerAndGetLtstVerChgStt();
    emit sigMonitorStarted();
}

// Fits the number of columns to the page width and lays the existing tiles out again. The number
// stays in m_nAppColumn, so the next list is built with it too. After clearTiles the first entry
// is null and nothing happens.
void MainFrame::UpdateAppColum()
{
    if (m_vecCategoryGrid.isEmpty() || m_vecAppItem.isEmpty() || !m_vecAppItem.first())
        return;
    QWidget *page = ui->tabWidget->currentWidget();
    // 40 pixels are kept free and the first tile's width stands for all. A page of 1000 with tiles
    // of 230 gives 960 / 230 = 4 columns.
    const int columns = ((page ? page->width() : width()) - 40) / m_vecAppItem.first()->width();
    // A page narrower than one tile keeps the old number; zero columns would mean a division by
    // zero here and in OnGetAppListSlot.
    if (columns <= 0)
        return;
    m_nAppColumn = columns;
    for (QGridLayout *grid : qAsConst(m_vecCategoryGrid)) {
        if (!grid)
            continue;
        QList<QWidget *> widgets;
        // Taking from the front keeps the tiles in order. Deleting the layout item does not delete
        // its widget, which goes back into the same grid below.
        while (grid->count() > 0) {
            QLayoutItem *item = grid->takeAt(0);
            if (item->widget()) {
                item->widget()->hide();
                widgets.append(item->widget());
            }
            delete item;
        }
        for (int k = 0; k < widgets.size(); ++k) {
            grid->addWidget(widgets[k], k / columns, k % columns, Qt::AlignLeft | Qt::AlignTop);
            widgets[k]->show();
        }
    }
}

// A registered program path wins over a web address. An application that has neither a path nor a
// route beginning with "http" opens nothing. nCurType 1 passes false on to OpenModule.
void MainFrame::OnOpenAppSlot(AppInfo appinfo, int nCurType)
{
    m_nCurOpenAppId = appinfo.appId;
    const bool bOpenEnb = nCurType != 1;
    if (m_pAppPathList.contains(appinfo.appId))
        OpenModule(m_pAppPathList.value(appinfo.appId), appinfo, bOpenEnb);
    else if (appinfo.routeUrl.left(4) == QLatin1String("http"))
        OpenEmbedBrowseTab(appinfo);
}

// Brings an application that is already started to the front. The started map decides: an
// application not in it gets no tab change here, only the requests at the end for ids 1 and 1008.
void MainFrame::AppCheckedClickedSlot(AppInfo appinfo, int nCurType)
{
    const int appId = appinfo.appId;
    if (m_pStartedProcMapList.contains(appId)) {
        // Without any monitoring permission the page is not shown. ExitToLoginWnd counts the tiles
        // the same way, so the text chosen here fits what it then does: one application means back
        // to sign-in, several mean only this one closes.
        if (appId == 1 && CGlobalParam::g_MonitorPermittion.isEmpty()) {
            // Counted as ExitToLoginWnd counts: the management entries are no applications.
            const int n = countAppTiles();
            if (n == 1)
                ExitToLoginWnd(QStringLiteral("操作无权限，5秒后系统退出，回到登录界面"), 1);
            else if (n > 1)
                ExitToLoginWnd(QStringLiteral("操作无权限，5秒后应用退出，回到工作台"), 1);
            return;
        }
        QWidget *page = m_pStartedProcMapList.value(appId).tmpWgt;
        if (page) {
            ui->tabWidget->setCurrentWidget(page);
            if (nCurType == 1) {
                int nForceUp = 0;
                showNewVerWnd(appinfo.vecIncVerInfo, appinfo.vecFullVerInfo, page, &nForceUp, appinfo.appName,
                              appId);
            }
        }
    }
    if (appId == 1)
        CHttpClient::getInstance()->HttpGetMonitorPermitttion();
    if (appId != 1008)
        return;
    // Not running: only the authorisation code is asked for here, and the program is not started
    // by this slot.
    if (streamProgramPids().isEmpty()) {
        CHttpClient::getInstance()->HttpAuthCode(appId, appinfo.appKey, appinfo.agentId);
        return;
    }
    // It runs: brought forward, never started a second time.
    if (!raiseStreamProgram()) {
        CAppItemWnd *tile = tileOf(1008);
        if (tile)
            tile->SetCheckState(0);
        showTabTip(QStringLiteral("激活%1失败").arg(tile ? tile->getAppInfo().appName : QString()));
    }
}

// One tip window is made on first use and reused afterwards with a new text. Its place is worked
// out on each call, since the workbench may have been resized: 1000 wide with a tip of 200 gives x
// = 400.
void MainFrame::ShowNotPCAppTipWnd(int type)
{
    QString text;
    if (type == -1)
        text = QStringLiteral("该应用不可在CS客户端使用");
    else if (type == 1)
        text = QStringLiteral("操作无权限");
    else if (type == 2)
        text = QStringLiteral("该服务仅对企业内部成员开放");
    if (!m_pTipMsg)
        m_pTipMsg = new CTipMsg(text, 0, ui->WorkbenchWnd, 3000, false);
    else
        m_pTipMsg->SetTipText(text);
    m_pTipMsg->move((ui->WorkbenchWnd->width() - m_pTipMsg->width()) / 2,
                    (ui->WorkbenchWnd->height() - m_pTipMsg->height()) / 2);
    m_pTipMsg->ShowTip();
}

// Passes the state to the tile of this application. State 0 does more: it takes the version in the
// list as the local one, and it calls slot_noneUp when nothing is left waiting in m_lstNewAppWait.
void MainFrame::setAppItemUpStt(int nAppId, int state)
{
    if (nAppId <= 0 || state < 0)
        return;
    if (state == 0 && m_lstNewAppWait.isEmpty())
        slot_noneUp();
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem)) {
        if (!tile || tile->getAppInfo().appId != nAppId)
            continue;
        tile->SetInstallState(state);
        if (state == 0)
            m_mapAppIdLocVer.insert(nAppId, tile->getAppInfo().ver);
    }
}

// Returns 1 only if compareVer gives exactly 1 for verInt against the version on the tile. An
// unknown id, or an id or version of zero or less, gives 0.
int MainFrame::ifAppHasNewVer(int nAppId, int verInt)
{
    if (nAppId <= 0 || verInt <= 0)
        return 0;
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem))
        if (tile && tile->getAppInfo().appId == nAppId
            && CGlobalParam::compareVer(verInt, tile->getAppInfo().ver) == 1)
            return 1;
    return 0;
}

void MainFrame::stopDwnMovie()
{
    // Does nothing unless the movie runs, so the icon is not overwritten when no download was
    // being shown.
    if (m_pDwnMovie && m_pDwnMovie->state() == QMovie::Running) {
        m_pDwnMovie->stop();
        ui->upManagShwLbl->clear();
        ui->upManagShwLbl->setStyleSheet(QStringLiteral("image: url(:/Skin/Svg/icn_download_nor.svg);"));
    }
}

void MainFrame::GetPicContentSlot(QPixmap pixmap, QString picName)
{
    // The signal can also bring pictures with other names. Those are ignored and the connection
    // stays until the user's own picture arrives; after that later pictures no longer reach this
    // slot.
    if (picName != CGlobalParam::g_UserInfo.userName)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetPicContentSig, this, &MainFrame::GetPicContentSlot);
    ui->headLabel->clear();
    ui->headLabel->setStyleSheet(QString());
    ui->headLabel->setPixmap(CGlobalParam::getMaskPixmap(pixmap, ui->headLabel->width() / 2));
}

// Clears away all that belongs to the company being left and shows the loading page. The new list
// is not requested here but in ChangedCorpSlot, once the new token has been read.
void MainFrame::CorpChangedSlot(QString strCorpName)
{
    ++m_nAppListGen;
    // Posted before the tabs go, while the current page can still be named.
    postPageFlow(2, ui->tabWidget->currentWidget(), QDateTime::currentSecsSinceEpoch());
    const int n = ui->tabWidget->count();
    // Index 1 each time, because the remaining tabs move down after a removal: 4 tabs take 3
    // passes and leave the workbench. The id is read first, as it goes with the tab.
    for (int i = 0; i < n - 1; ++i) {
        const int id = ui->tabWidget->tabBar()->tabData(1).toInt();
        ui->tabWidget->removeTab(1);
        if (id > 0)
            clsOneTabBefInstall(id, -1);
    }
    // Application 1 is closed even if no tab carried its id, since it may have been preloaded.
    clsOneTabBefInstall(1, -1);
    for (WebWnd *web : qAsConst(m_mapWebWnd))
        web->deleteLater();
    m_mapWebWnd.clear();
    // Kept before it is overwritten; ChangedCorpSlot falls back on it if the switch fails.
    m_strPreCorpName = ui->corpNameLabel->text();
    ui->corpNameLabel->setText(strCorpName);
    clearTiles();
    m_vecCategoryGrid.clear();
    m_vecAppItem.clear();
    m_vecCategoryLabel.clear();
    ui->tabWidget->setCurrentIndex(0);
    ui->resTabWgt->setCurrentIndex(0);
    m_pLoadingMovie->start();
}

// Ends a company switch. The new token must be in g_TokenInfo first, as the SDK is set up from it;
// if it cannot be read, the former company name is put back and the failure page shown.
void MainFrame::ChangedCorpSlot(QByteArray result)
{
    if (CJsonParse::ParseTokenInfo(result, CGlobalParam::g_TokenInfo)) {
        if (m_pCorpWnd)
            m_pCorpWnd->forgetPreviousCorp();
        // The permissions of the former company must not count while the new ones are on their
        // way.
        CGlobalParam::g_MonitorPermittion.clear();
        CHttpClient *client = CHttpClient::getInstance();
        client->HttpGetMonitorPermitttion();
        disconnect(client, &CHttpClient::GetAppListSig, this, &MainFrame::OnGetAppListSlot);
        connect(client, &CHttpClient::GetAppListSig, this, &MainFrame::OnGetAppListSlot);
        client->HttpGetAppList();
        TavloVistrea *sdk = TavloVistrea::getInstance();
        sdk->Init(CGlobalParam::g_TokenInfo.appKey.toUtf8().constData());
        sdk->SetAccessToken(CGlobalParam::GetAccessToken().toUtf8().constData());
        return;
    }
    MF_LOG(5, "MainFrame::ChangedCorpSlot", "the company switch failed");
    // The chooser goes back to the company used before, by its id: two
    // companies may share a name.
    if (m_pCorpWnd && m_pCorpWnd->restorePreviousCorp())
        SetCorpName(m_pCorpWnd->curCorpName());
    else if (!m_strPreCorpName.isEmpty())
        SetCorpName(m_strPreCorpName);
    ++m_nAppListGen;
    ui->verticalLayout_7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pLoadingMovie->stop();
    ui->tabWidget->setCurrentIndex(0);
    clearTiles();
    m_vecCategoryGrid.clear();
    m_vecAppItem.clear();
    m_vecCategoryLabel.clear();
    ui->resTabWgt->setCurrentIndex(1);
}

// Shows the name cut to the label's room and puts the full name in the tooltip only if something
// was cut. The room is at least 190: a label 150 wide counts as 200, less 10.
void MainFrame::SetCorpName(QString corpName)
{
    const QFontMetrics metrics(ui->corpNameLabel->font());
    const int room = qMax(ui->corpNameLabel->width(), 200) - 10;
    const QString shown = metrics.elidedText(corpName, Qt::ElideRight, room);
    ui->corpNameLabel->setText(shown);
    ui->corpNameLabel->setToolTip(shown == corpName ? QString() : PlainTextToolTip(corpName));
}

// The order matters: m_nCurAppTabIndex holds the old tab until it is set below. The leave message,
// the hidden button and the hidden prompt belong to the old tab; the enter message and the shown
// prompt to the new one.
void MainFrame::OmCurTabBarChangedSlot(int index)
{
    if (m_pTipMsg && index != 0)
        m_pTipMsg->close();
    const int left = getCurTabIdxMapAppIdAndSendMsg(WM_MODULE_TAB_LEAVE);
    if (QWidget *btn = ui->tabWidget->tabBar()->tabButton(m_nCurAppTabIndex, QTabBar::RightSide))
        if (m_nCurAppTabIndex != 0)
            btn->hide();
    // Hidden, not deleted, so the prompt comes back when its tab is entered again. An id without a
    // prompt yields null.
    if (CNewVersionWnd *prompt = m_mapNewVerWnd.value(left))
        if (prompt->isVisible())
            prompt->hide();
    if (QWidget *btn = ui->tabWidget->tabBar()->tabButton(index, QTabBar::RightSide))
        btn->show();
    m_nCurAppTabIndex = index;
    const int entered = getCurTabIdxMapAppIdAndSendMsg(WM_MODULE_TAB_ENTER);
    if (CNewVersionWnd *prompt = m_mapNewVerWnd.value(entered))
        prompt->show();
    getCurTabIdxMapAppIdAndSendMsg(WM_MAINFRAME_MOVEEVENT);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    postPageFlow(1, ui->tabWidget->widget(index), now);
    // -1 means no tab was entered before. The previous index may also lie past the end by now, if
    // tabs were removed since.
    if (m_nPreTabIndex != -1 && m_nPreTabIndex != index && m_nPreTabIndex < ui->tabWidget->count())
        postPageFlow(2, ui->tabWidget->widget(m_nPreTabIndex), now);
    m_nPreTabIndex = index;
}

void MainFrame::slot_getBannerLst(QByteArray result)
{
    // No banner while the launcher's own new-version window exists. An unreadable or empty list
    // shows nothing either.
    if (m_pMainNewVerWnd)
        return;
    QVector<BannerInfo> banners;
    if (!CJsonParse::ParseBannerList(result, banners) || banners.isEmpty())
        return;
    m_pBigBannerWnd = new CBigBannerWnd(banners, this);
    m_pBigBannerWnd->resize(size());
    m_pBigBannerWnd->move(0, 0);
    m_pBigBannerWnd->show();
    connect(m_pBigBannerWnd, &CBigBannerWnd::sig_OpenBannerWeb, this, &MainFrame::OpenBannerBrowseTab);
    connect(m_pBigBannerWnd, &CBigBannerWnd::sig_bigBannerClose, this, &MainFrame::slot_BigBannerWndClose);
}

void MainFrame::slot_BigBannerWndClose(QPixmap pixmap, QString strUrl, QString strLogoUrl)
{
    m_pBigBannerWnd = nullptr;
    // At most one small banner stands: the former one goes before the new one is made, 30 pixels
    // from the right and lower edges.
    delete m_pBannerWnd;
    m_pBannerWnd = new CBannerWnd(ui->workTab);
    m_pBannerWnd->setBannerInfo(pixmap, strUrl, strLogoUrl);
    m_pBannerWnd->move(ui->workTab->width() - m_pBannerWnd->width() - 30,
                       ui->workTab->height() - m_pBannerWnd->height() - 30);
    m_pBannerWnd->show();
    connect(m_pBannerWnd, &CBannerWnd::sig_bannerBtnClicked, this, &MainFrame::OpenBannerBrowseTab);
    connect(m_pBannerWnd, &CBannerWnd::sig_closeBtnClicked, this, [this] {
        // The banner is still sending its signal at this point, so it is deleted later and not at
        // once.
        m_pBannerWnd->deleteLater();
        m_pBannerWnd = nullptr;
    });
}
