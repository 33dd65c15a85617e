// MainFrame: window messages from the applications, the messages it sends
// them, token relay and the host's full screen.

#include "mainframe.h"

#include "appitemwnd.h"
#include "bgshadowwnd.h"
#include "desktopwindows.h"
#include "globalparam.h"
#include "httpclient.h"
#include "shelllog.h"
#include "ui_mainframe.h"
#include "webwnd.h"
#include "windowmessages.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QMovie>
#include <QProcess>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QVector>
#include <QWindowStateChangeEvent>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// How long a window manager has to make the window full screen before the
// window makes itself as large as the screen.
const int kFullScreenAnswerMs = 1000;

// Interned once for the process, by the desktop layer.
xcb_atom_t atomNamed(const char *name)
{
    return DesktopWindows::atom(name);
}

QVector<xcb_atom_t> atomList(xcb_connection_t *c, xcb_window_t window, const char *property)
{
    QVector<xcb_atom_t> out;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atomNamed(property), XCB_ATOM_ATOM, 0, 4096), nullptr);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            out << atoms[i];
    }
    free(reply);
    return out;
}

xcb_window_t windowNamedBy(xcb_connection_t *c, xcb_window_t window, const char *property)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atomNamed(property), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t out = XCB_WINDOW_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4)
        out = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    return out;
}

// A window manager runs that makes windows full screen: the root names its
// check window and that window names itself (one that has exited leaves the
// root's properties behind, naming a window that is gone or is another's),
// and the root's _NET_SUPPORTED names _NET_WM_STATE_FULLSCREEN.
bool windowManagerFullScreen()
{
    if (!QX11Info::isPlatformX11())
        return false;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    const xcb_window_t check = windowNamedBy(c, root, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_WINDOW_NONE || windowNamedBy(c, check, "_NET_SUPPORTING_WM_CHECK") != check)
        return false;
    return atomList(c, root, "_NET_SUPPORTED").contains(atomNamed("_NET_WM_STATE_FULLSCREEN"));
}

// The window manager has made the window full screen (its _NET_WM_STATE).
bool fullScreenApplied(const QWidget *window)
{
    if (!QX11Info::isPlatformX11() || !window->internalWinId())
        return false;
    xcb_connection_t *c = QX11Info::connection();
    return atomList(c, xcb_window_t(window->internalWinId()), "_NET_WM_STATE")
        .contains(atomNamed("_NET_WM_STATE_FULLSCREEN"));
}

} // namespace

bool MainFrame::fromTrustedSender() const
{
    const long pid = WinMsg_MessageSenderPid();
    if (pid == long(::getpid()))
        return true;
    for (const ProcessInfo &info : m_pStartedProcMapList)
        if (info.process && info.process->processId() == pid)
            return true;
    return false;
}

bool MainFrame::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(result)
    if (!message || eventType.isEmpty()
        || (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG"))
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    switch (msg->message) {
    case WM_COPYDATA:
    case WM_CHILDWNDMAX:
    case WM_ACESSTOKEN_LOSS_RELD:
    case WM_SUB_PROC_NOR:
    case WM_MAINFRAME_RAISE:
    case WM_MODULE_STARTED:
    case WM_MONITOR_MSIC:
    case WM_MODULE_FULLSCREEN:
    case WM_MODULE_MOUSE_PRESS:
    case WM_ANOTHER_LOGIN:
    case WM_SUBAPP_LOG_OVERDUE:
        break;
    default:
        return false;
    }
    if (!fromTrustedSender()) {
        MF_LOG(5, "MainFrame::nativeEventFilter", "message %u from process %ld ignored", msg->message,
               WinMsg_MessageSenderPid());
        return true;
    }
    const WPARAM wParam = msg->wParam;
    const LPARAM lParam = msg->lParam;
    switch (msg->message) {
    case WM_COPYDATA: {
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_COPYDATA kind %lu", static_cast<unsigned long>(wParam));
        const auto *record = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        if (wParam > 3 || !record || !record->lpData || record->cbData == 0)
            break;
        const QString text =
            QString::fromUtf8(static_cast<const char *>(record->lpData), int(record->cbData));
        if (text.isEmpty())
            break;
        TokenInfo &token = CGlobalParam::g_TokenInfo;
        CHttpClient *client = CHttpClient::getInstance();
        if (wParam == 0) {
            token.strToken = text;
            client->SetToken(text);
        } else if (wParam == 1) {
            token.refreshToken = text;
            client->SetRefreshToken(text);
        } else if (wParam == 2) {
            CGlobalParam::SetAccessToken(text);
        } else {
            token.trustAccessToken = text;
        }
        MF_LOG(3, "MainFrame::nativeEventFilter", "token of kind %lu taken", static_cast<unsigned long>(wParam));
        break;
    }
    case WM_CHILDWNDMAX:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_CHILDWNDMAX");
        hide();
        break;
    case WM_ACESSTOKEN_LOSS_RELD:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_ACESSTOKEN_LOSS_RELD");
        // Out of the delivery: the exit waits with events running.
        QTimer::singleShot(0, this, [this] { ExitToLoginWnd(QString(), 1); });
        break;
    case WM_SUB_PROC_NOR:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_SUB_PROC_NOR");
        show();
        break;
    case WM_MAINFRAME_RAISE:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_MAINFRAME_RAISE %lu, visible %d",
               static_cast<unsigned long>(wParam), int(isVisible()));
        if (wParam == 1 && m_pStartedProcMapList.contains(1)) {
            if (m_nIfFullScreen == 1) {
                // The host's full screen stays: its frame and flag change only with 2072.
                show();
                raise();
                activateWindow();
            } else {
                bringToFront();
            }
            QTimer::singleShot(0, this, [this] { openHostTab(); });
        }
        break;
    case WM_MODULE_STARTED: {
        const int appId = int(wParam);
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_MODULE_STARTED %d %lld", appId, static_cast<long long>(lParam));
        if (!m_pStartedProcMapList.contains(appId))
            break;
        if (lParam > 0) {
            m_pStartedProcMapList[appId].wid = lParam;
            QTimer::singleShot(0, this, [this, appId] { embedPending(appId); });
        } else if (lParam == -1) {
            m_pStartedProcMapList[appId].wid = -1;
            QTimer::singleShot(0, this, [this, appId] { failPending(appId); });
        }
        break;
    }
    case WM_MONITOR_MSIC:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_MONITOR_MSIC %lu", static_cast<unsigned long>(wParam));
        m_bAlarmMsic = wParam == 1;
        break;
    case WM_MODULE_FULLSCREEN:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_MODULE_FULLSCREEN %lu", static_cast<unsigned long>(wParam));
        slot_FullWinSignal();
        if (wParam == 1)
            enterFullScreen();
        else if (wParam == 0)
            leaveFullScreen();
        break;
    case WM_MODULE_MOUSE_PRESS:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_MODULE_MOUSE_PRESS");
        slotTopLevMousePress();
        break;
    case WM_ANOTHER_LOGIN:
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_ANOTHER_LOGIN");
        QTimer::singleShot(0, this, [this] { slot_anotherLogin(tr("您的账户在其他地方登录客户端")); });
        break;
    case WM_SUBAPP_LOG_OVERDUE: {
        const int appId = int(wParam);
        MF_LOG(3, "MainFrame::nativeEventFilter", "WM_SUBAPP_LOG_OVERDUE %d", appId);
        QTimer::singleShot(0, this, [this, appId] { slot_subAppLogOverdue(appId, 0); });
        break;
    }
    default:
        break;
    }
    return true;
}

void MainFrame::enterFullScreen()
{
    m_nIfFullScreen = 1;
    ui->titleFrame->hide();
    ui->tabWidget->tabBar()->hide();
    m_rectBefFull = geometry();
    const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
    const QList<QScreen *> screens = QGuiApplication::screens();
    QRect area = screens.isEmpty() ? QRect() : screens.last()->geometry();
    for (QScreen *screen : screens)
        if (screen->geometry().contains(centre)) {
            area = screen->geometry();
            break;
        }
    setMinimumSize(0, 0);
    // The window manager's full screen (_NET_WM_STATE_FULLSCREEN), on the
    // screen the window lies on: above its panels and task bars, which a
    // window merely as large as the screen stays under. The window keeps
    // its place until then: the window manager puts it back there when full
    // screen ends, as this window does. Without a window manager that runs
    // (not one that has exited), or where the one that runs does not make it
    // full screen after all, the place is all there is.
    const bool managed = windowManagerFullScreen();
    if (!managed)
        DesktopWindows::setGeometry(this, area);
    showFullScreen();
    if (managed)
        QTimer::singleShot(kFullScreenAnswerMs, this, [this, area] {
            if (m_nIfFullScreen == 1 && !fullScreenApplied(this)) {
                MF_LOG(4, "MainFrame::enterFullScreen", "the window manager left the window as it was");
                DesktopWindows::setGeometry(this, area);
            }
        });
    if (m_pBkShadowWnd)
        m_pBkShadowWnd->hide();
}

void MainFrame::leaveFullScreen()
{
    m_nIfFullScreen = 0;
    ui->titleFrame->show();
    ui->tabWidget->tabBar()->show();
    showNormal();
    // Its inside where it was (PlacedWindows keeps a frame a window manager
    // draws round it all the same, such as a title bar, outside), in one
    // ask: a window manager may show a move before the resize that follows.
    QRect back = geometry();
    if (m_rectBefFull.left() >= 0 && m_rectBefFull.top() >= 0)
        back.moveTopLeft(m_rectBefFull.topLeft());
    if (!m_rectBefFull.isNull())
        back.setSize(m_rectBefFull.size());
    DesktopWindows::setGeometry(this, back);
    setMinimumSize(normalSize());
    m_rectBefFull = QRect();
    MF_LOG(3, "MainFrame::leaveFullScreen", "back to %dx%d", width(), height());
    showBkShadAndChgPos();
}

void MainFrame::slot_FullWinSignal()
{
    const ProcessInfo host = m_pStartedProcMapList.value(1);
    if (m_pStartedProcMapList.contains(1) && host.wid > 0)
        SendMessageW(HWND(host.wid), WM_FULLSCREEN_TO_LIVE, 0, 0);
}

void MainFrame::changeEvent(QEvent *event)
{
    MF_LOG(3, "MainFrame::changeEvent", "state %d", int(windowState()));
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized) {
            getCurTabIdxMapAppIdAndSendMsg(WM_MAINFRAME_MINIMIZED);
            m_nIfMin = 1;
            if (m_pBkShadowWnd)
                m_pBkShadowWnd->hide();
        } else if (m_nIfMin == 1) {
            m_nIfMin = 0;
            getCurTabIdxMapAppIdAndSendMsg(WM_MAINFRAME_RESTORED);
            if (!ui->maxbtn->isChecked() && m_nIfFullScreen == 0)
                showBkShadAndChgPos();
        }
    }
    if (qApp->applicationState() == Qt::ApplicationActive && isActiveWindow() && !ui->maxbtn->isChecked()
        && m_nIfMin == 0 && m_nIfFullScreen == 0 && m_pBkShadowWnd && isVisible())
        showBkShadAndChgPos();
}

int MainFrame::getCurTabIdxMapAppIdAndSendMsg(int nMsgType)
{
    QWidget *page = ui->tabWidget->widget(m_nCurAppTabIndex);
    if (!page)
        return -1;
    for (auto it = m_pStartedProcMapList.cbegin(); it != m_pStartedProcMapList.cend(); ++it) {
        if (it->tmpWgt != page)
            continue;
        if (nMsgType > 0 && it.key() > 0 && it->wid > 0)
            SendMessageW(HWND(it->wid), UINT(nMsgType), 0, 0);
        return it.key();
    }
    return -1;
}

void MainFrame::relayTokens(qint64 wid)
{
    const TokenInfo &token = CGlobalParam::g_TokenInfo;
    const QString texts[4] = {token.strToken, token.refreshToken, CGlobalParam::GetAccessToken(),
                              token.trustAccessToken};
    for (WPARAM kind = 0; kind < 4; ++kind) {
        QByteArray bytes = texts[kind].toUtf8();
        COPYDATASTRUCT record{COPYDATA_TOKEN_TAG, static_cast<unsigned long>(bytes.size()), bytes.data()};
        if (bytes.isEmpty()) {
            // The layer sends no record without bytes; an empty token is ignored by the receiver anyway.
            continue;
        }
        SendMessageW(HWND(wid), WM_COPYDATA, kind, reinterpret_cast<LPARAM>(&record));
    }
}

void MainFrame::slot_UpdateOpenedModuleToken(int nErr, QString strErr, QString strWebRefreshKey)
{
    if (nErr != 0 && !strErr.isEmpty() && m_nIfRefreshAppLst == 1) {
        m_nIfRefreshAppLst = 0;
        m_pLoadingMovie->stop();
        if (strErr == tr("网络异常"))
            ui->resTabWgt->setCurrentIndex(1);
        return;
    }
    if (!strWebRefreshKey.isEmpty() && m_mapWebWnd.contains(strWebRefreshKey)) {
        m_mapWebWnd.value(strWebRefreshKey)->showPageOrReload(nErr != 0 ? 2 : 0);
    } else if (ui->tabWidget->currentIndex() == 0 && m_nIfRefreshAppLst == 1) {
        connect(CHttpClient::getInstance(), &CHttpClient::GetAppListSig, this, &MainFrame::OnGetAppListSlot,
                Qt::UniqueConnection);
        CHttpClient::getInstance()->HttpGetAppList();
        CHttpClient::getInstance()->HttpGetMonitorPermitttion();
        m_nIfRefreshAppLst = 0;
    }
    for (const ProcessInfo &info : qAsConst(m_pStartedProcMapList))
        if (info.wid > 0)
            relayTokens(info.wid);
}

void MainFrame::bringToFront()
{
    showNormal();
    if (ui->titleFrame->isHidden() || ui->tabWidget->tabBar()->isHidden()) {
        ui->titleFrame->show();
        ui->tabWidget->tabBar()->show();
    }
    raise();
    activateWindow();
}
