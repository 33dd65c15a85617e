// MainFrame: pushed alarms and notices, web windows.

#include "mainframe.h"

#include "alarmsound.h"
#include "appitemwnd.h"
#include "bigbannerwnd.h"
#include "corpwnd.h"
#include "globalparam.h"
#include "httpclient.h"
#include "modaltipwnd.h"
#include "pushedmsgwnd.h"
#include "shelllog.h"
#include "ui_mainframe.h"
#include "webwnd.h"
#include "websocketlink.h"
#include "windowmessages.h"

#include <QFontMetrics>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

// Safe to call again: the one link object is kept for later calls and only stopped and
// reconnected, so its signals are wired once and a renewed connection does not deliver an alarm
// twice.
void MainFrame::ConnectPushService()
{
    if (m_pPushLink) {
        m_pPushLink->StopWebSocket();
    } else {
        m_pPushLink = new CWebSocketLink;
        connect(m_pPushLink, &CWebSocketLink::sigGetAlarmMsg, this, &MainFrame::slot_getAlarmMsg,
                Qt::UniqueConnection);
        connect(m_pPushLink, &CWebSocketLink::sigGetPushedMsg, this, &MainFrame::slot_getPushedMsg,
                Qt::UniqueConnection);
    }
    m_pPushLink->ConnectWebSocket();
}

void MainFrame::slot_getAlarmMsg(QVariant strSult)
{
    // During a forced launcher update the alarm is dropped entirely: no sound, no card and no
    // message to the host.
    if (m_nMainFrmForceUp == 1)
        return;
    if (!strSult.canConvert<AlarmInfo>() || !m_pPushMsgWnd) {
        MF_LOG(5, "MainFrame::slot_getAlarmMsg", "alarm not shown");
        return;
    }
    if (m_bAlarmMsic && m_pAlarmPlayer) {
        // A sound still running from the previous alarm is stopped first, so alarms in quick
        // succession do not play over each other.
        if (!m_pAlarmPlayer->isStopped())
            m_pAlarmPlayer->stop();
        m_pAlarmPlayer->play();
    }
    // At the corner of the main window's own screen.
    const QRect area = ownScreen()->availableGeometry();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. With an area from 0
    // to 1919 and a card 300 wide, x is 1620 and the card's last column is 1919.
    m_pPushMsgWnd->move(area.right() + 1 - m_pPushMsgWnd->width(), area.bottom() + 1 - m_pPushMsgWnd->height());
    m_pPushMsgWnd->SetMsgInfo(strSult.value<AlarmInfo>());
    if (m_pTimeShowMsg) {
        // Each alarm restarts the full 5000 ms: one arriving 3 s after another keeps the card up
        // until 8 s after the first.
        m_pTimeShowMsg->stop();
        m_pTimeShowMsg->start(5000);
    }
    const ProcessInfo host = m_pStartedProcMapList.value(1);
    // Application 1 is the host. Its wid is 0 before it reports a window and -1 after a failed
    // start, so only a positive value may be used as a window handle.
    if (m_pStartedProcMapList.contains(1) && host.wid > 0)
        PostMessageW(HWND(host.wid), WM_PROCESS_GETPUSHEDMSG, 0, 0);
}

void MainFrame::slot_tmoutHideMsg()
{
    if (m_pTimeShowMsg && m_pTimeShowMsg->isActive())
        m_pTimeShowMsg->stop();
    if (m_pPushMsgWnd)
        m_pPushMsgWnd->HideMsgSlot();
}

// 1 halts the card's countdown, 2 starts it again with the full 5000 ms rather than the time that
// was left. Other values, and a request for the state already in force, do nothing.
void MainFrame::slot_msgTmSet(int nSttOrStp)
{
    if (!m_pTimeShowMsg)
        return;
    if (nSttOrStp == 1 && m_pTimeShowMsg->isActive())
        m_pTimeShowMsg->stop();
    else if (nSttOrStp == 2 && !m_pTimeShowMsg->isActive())
        m_pTimeShowMsg->start(5000);
}

void MainFrame::slot_getPushedMsg(QVariant strSult)
{
    if (!strSult.canConvert<PushedMsgInfo>()) {
        MF_LOG(5, "MainFrame::slot_getPushedMsg", "not a notice");
        return;
    }
    const PushedMsgInfo info = strSult.value<PushedMsgInfo>();
    MF_LOG(3, "MainFrame::slot_getPushedMsg", "notice of type %d", info.nMsgType);
    // These types end in the sign-in elsewhere handling; they differ in whether the content or the
    // title carries the text to show. Other types are only logged.
    if (info.nMsgType == 20001 || info.nMsgType == 20004)
        slot_anotherLogin(info.pushContent);
    else if (info.nMsgType == 20002)
        slot_anotherLogin(info.pushTitle);
}

// Takes one of three ways: another company's alarm switches company first, a host that is not
// running is started with the alarm, and a running host gets it as a window message or has it kept
// until its window exists.
void MainFrame::slot_PushedMsgPressed(qlonglong id, int companyId)
{
    if (!m_pCorpWnd)
        return;
    const QMap<int, CorpInfo> corps = m_pCorpWnd->getCorpList();
    if (!corps.contains(companyId))
        return;
    int current = 0;
    QString currentCorpId;
    m_pCorpWnd->getCurCorp(current, currentCorpId);
    const CorpInfo corp = corps.value(companyId);
    if (companyId != current) {
        // The name is shortened to 100 pixels before it is escaped. The other order could cut
        // through an entity such as &amp;amp; and break the HTML of the question.
        const QString name = QFontMetrics(ui->usernamelabel->font())
                                 .elidedText(corp.businessEntity, Qt::ElideRight, 100)
                                 .toHtmlEscaped();
        auto *ask = new CModalTipWnd(QStringLiteral("<html><head/><body><p>是否切换到 <span style=\"font-weight:600;\">")
                                         + name + QStringLiteral("</span>查看消息 ? </p></body></html>"),
                                     1, 0, QStringLiteral("changCorpWnd"), this, QStringLiteral("切换企业"),
                                     QStringLiteral("放弃"));
        if (ask->exec() != 1)
            return;
        bringToFront();
        closeBigBanner();
        // Must be set before the switch, since the host started for the new company takes the
        // waiting alarm from here.
        m_nPushedMsgId = id;
        connect(this, &MainFrame::sigMonitorStarted, this, &MainFrame::slotMonitorStarted, Qt::UniqueConnection);
        m_pCorpWnd->switchToCorp(corp.companyId);
        return;
    }
    bringToFront();
    closeBigBanner();
    if (!m_pStartedProcMapList.contains(1)) {
        // The host is not running: start it for this company with the alarm
        // waiting for it ("MsgId="), as after a company switch, and open its tab.
        if (m_tMonitorAppInfo.appId != 1) {
            MF_LOG(4, "MainFrame::slot_PushedMsgPressed", "no host in this company's list, alarm not opened");
            return;
        }
        // Set only around the start and put back to -1 afterwards, so that a later start of the
        // host does not carry this alarm again.
        m_nPushedMsgId = id;
        PreLoadModuleFunc(m_tMonitorAppInfo);
        m_nPushedMsgId = -1;
        // The start returns no result; whether it worked shows only in the table of started
        // applications.
        if (!m_pStartedProcMapList.contains(1)) {
            MF_LOG(4, "MainFrame::slot_PushedMsgPressed", "the host could not be started for the alarm");
            return;
        }
        openHostTab();
        return;
    }
    openHostTab();
    const ProcessInfo host = m_pStartedProcMapList.value(1);
    if (host.wid > 0) {
        PostMessageW(HWND(host.wid), WM_PUSHED_MSG_PRESSED, WPARAM(quint32(id)), 0);
    } else if (host.wid == 0) {
        // Started but its window not reported yet: the alarm goes to this host
        // once its window is embedded.
        m_nPressedMsgForHost = id;
        // Remembering the process as well as the id lets deliverPressedMsg tell this host from one
        // started later.
        m_pPressedMsgHost = host.process;
        MF_LOG(3, "MainFrame::slot_PushedMsgPressed", "alarm kept until the host's window is embedded");
    }
}

void MainFrame::closeBigBanner()
{
    if (!m_pBigBannerWnd)
        return;
    // Closing it puts the small banner in its place.
    CBigBannerWnd *banner = m_pBigBannerWnd;
    // Cleared before closing, so that code running during the close no longer finds a big banner
    // and cannot close it twice.
    m_pBigBannerWnd = nullptr;
    banner->slot_closeBtnClicked();
}

void MainFrame::deliverPressedMsg()
{
    if (m_nPressedMsgForHost == -1)
        return;
    const ProcessInfo host = m_pStartedProcMapList.value(1);
    const qint64 id = m_nPressedMsgForHost;
    // Meant for the host that was starting; a later one never gets it.
    const bool same = m_pPressedMsgHost && host.process == m_pPressedMsgHost;
    // Cleared whether or not the alarm is posted: it is delivered at most once, and dropped if its
    // host has ended or been replaced.
    m_nPressedMsgForHost = -1;
    m_pPressedMsgHost = nullptr;
    if (same && host.wid > 0)
        PostMessageW(HWND(host.wid), WM_PUSHED_MSG_PRESSED, WPARAM(quint32(id)), 0);
}

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// The session token goes only to the service's own host.
QString withToken(const QString &base, const QUrl &api, const QString &token)
{
    if (!sameOrigin(QUrl(base), api))
        return base;
    QString address = base;
    // A base that already has a query is extended with &, otherwise ? begins one. The token is
    // percent-encoded so that characters such as & or + in it cannot alter the query.
    address += base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    address += QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token))
               + QStringLiteral("&from=pc");
    return address;
}

} // namespace

bool MainFrame::isAllowedWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
}

QString MainFrame::webAppAddress(const AppInfo &appinfo, const QString &apiUrl, const QString &token)
{
    const QStringList kinds = appinfo.supportClientType.split(QLatin1Char(','));
    const QUrl api(apiUrl);
    QString address;
    // Types "1,3" go through the service's redirect page, with the route as an encoded parameter;
    // "1,4" or a list without 1 loads the route itself. The redirect parameter can start with &
    // because withToken has already opened the query.
    if (kinds.contains(QStringLiteral("1")) && !kinds.contains(QStringLiteral("4")))
        address = withToken(apiUrl + QStringLiteral("/workbench/appredirect"), api, token)
                  + QStringLiteral("&redirectUrl=")
                  + QString::fromLatin1(QUrl::toPercentEncoding(appinfo.routeUrl));
    else
        address = withToken(appinfo.routeUrl, api, token);
    return isAllowedWebAddress(address) ? address : QString();
}

void MainFrame::OpenEmbedBrowseTab(AppInfo appinfo)
{
    const QString apiUrl = CHttpClient::getInstance()->GetServerUrl();
    const QString address = webAppAddress(appinfo, apiUrl, CGlobalParam::g_TokenInfo.strToken);
    if (address.isEmpty()) {
        MF_LOG(5, "MainFrame::OpenEmbedBrowseTab", "application %d: not a page this client opens", appinfo.appId);
        return;
    }
    const bool onApiHost = sameOrigin(QUrl(address), QUrl(apiUrl));
    auto *web = new WebWnd(nullptr);
    connect(web, &WebWnd::sig_clsClk, this, &MainFrame::slot_webWndCls);
    // The running number keeps two windows of one application apart: application 12 may have
    // "0-12" and "3-12" at once.
    const QString key = QStringLiteral("%1-%2").arg(m_nWebWndSeq++).arg(appinfo.appId);
    m_mapWebWnd.insert(key, web);
    web->loadUrl(key, address, !onApiHost);
    web->showMaxWnd();
    web->show();
    web->raise();
}

void MainFrame::OpenBannerBrowseTab(QString strUrl)
{
    if (!isAllowedWebAddress(strUrl)) {
        const QUrl url(strUrl);
        MF_LOG(5, "MainFrame::OpenBannerBrowseTab",
               "banner address refused (https, or http to 127.0.0.1 only): %s://%s", url.scheme().toUtf8().constData(),
               url.host().toUtf8().constData());
        return;
    }
    auto *web = new WebWnd(nullptr);
    connect(web, &WebWnd::sig_clsClk, this, &MainFrame::slot_webWndCls);
    // Banners share the numbering but carry -4 in place of an application id, giving keys such as
    // "5--4".
    const QString key = QStringLiteral("%1--4").arg(m_nWebWndSeq++);
    m_mapWebWnd.insert(key, web);
    web->loadUrl(key, strUrl, true);
    web->showMaxWnd();
    web->show();
    web->raise();
}

void MainFrame::slot_webWndCls(QString strKey)
{
    if (strKey.isEmpty() || !m_mapWebWnd.contains(strKey))
        return;
    // Taken out of the map first, so a repeated close for the same key ends at the check above.
    // deleteLater is needed because the window may still be emitting the signal that led here.
    WebWnd *web = m_mapWebWnd.take(strKey);
    disconnect(web, &WebWnd::sig_clsClk, this, &MainFrame::slot_webWndCls);
    web->hide();
    web->deleteLater();
    // The tile of a web application counts as opened while its window is
    // open: once the last one closes, the next click opens it again.
    const QString app = strKey.section(QLatin1Char('-'), 1, -1);
    bool stillOpen = false;
    for (const QString &key : m_mapWebWnd.keys())
        stillOpen = stillOpen || key.section(QLatin1Char('-'), 1, -1) == app;
    const int appId = app.toInt();
    if (!stillOpen && appId > 0)
        if (CAppItemWnd *tile = tileOf(appId))
            tile->SetCheckState(0);
}
