// MainClient: the web console link, the forced-update exit, the permission
// reply, the unread badge and the page-flow statistics.

#include "mainclient.h"

#include "browserpage.h"
#include "hostconstants.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "transportpolicy.h"
#include "ui_mainclient.h"
#include "xlogr.h"

#include <QUrl>

using namespace HostConst;

namespace {
}

void MainClient::slot_webMonitorClicked()
{
    m_pUi->webMonitorChkBx->setChecked(false);
    // The token goes only to the service the launcher signed in at, and only
    // where the host's own requests go: https, or the simulator on 127.0.0.1.
    const QUrl service(g_strServerUrl);
    if (!CTransportPolicy::isAllowed(service) || !service.userInfo().isEmpty()) {
        xlogr_Print(5, kLogModule, "<%d>\t<%s>,console address refused (https, or http to 127.0.0.1 only)", __LINE__,
                    "MainClient::slot_webMonitorClicked");
        ShowMsgBox(1, 2, QStringLiteral("管理控制台的地址不安全，已拒绝打开"));
        return;
    }
    const QString target = g_strServerUrl + QStringLiteral("/monitor/device");
    // Token and target go in as query values: encoded, so neither can add items of its own.
    const QByteArray base = QUrl(g_strServerUrl + QStringLiteral("/mainframe/appredirect")).toEncoded();
    const QByteArray tail = "&from=pc&redirectUrl=" + QUrl::toPercentEncoding(target);
    const QUrl url = QUrl::fromEncoded(base + "?token=" + QUrl::toPercentEncoding(g_LoginRes.strToken) + tail);
    const QByteArray logged = base + "?token=" + QByteArray::fromStdString(xlogr::masked(
                                                      g_LoginRes.strToken.toStdString())) + tail;
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,strRoutUrl:%s", __LINE__, "MainClient::slot_webMonitorClicked",
                logged.constData());
    // The token stays off the browser's command line: it gets a page of the
    // user's that goes on to the address.
    switch (CBrowserPage::open(url)) {
    case CBrowserPage::Opened:
        break;
    case CBrowserPage::NotWritten:
        xlogr_Print(5, kLogModule, "<%d>\t<%s>,the console's page could not be written", __LINE__,
                    "MainClient::slot_webMonitorClicked");
        ShowMsgBox(1, 2, QStringLiteral("管理控制台打开失败"));
        break;
    case CBrowserPage::NoBrowser:
        xlogr_Print(5, kLogModule, "<%d>\t<%s>,no browser to open the console in (xdg-open)", __LINE__,
                    "MainClient::slot_webMonitorClicked");
        ShowMsgBox(1, 2, QStringLiteral("未能打开浏览器，请安装 xdg-utils（xdg-open）后重试"));
        break;
    }
}

void MainClient::slot_forceUpExit()
{
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,force update version exit", __LINE__, "MainClient::slot_forceUpExit");
    slot_quitAllProc();
    close();
}

void MainClient::slot_getPermRst(QString, int)
{
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::GetUserPermissionSignal, this, &MainClient::slot_getPermRst);
    connect(client, &CHttpClient::sigGetUnReadMsgNum, this, &MainClient::slot_getUnReadMsgNum);
    connect(client, &CHttpClient::GetUserPermissionSignal, this, &MainClient::OnPermttionChanged);
    if (HasPermission(kPermAlarms))
        client->HttpGetNotReadMsg();
    else
        setUnReadMsgNum(0);
}

void MainClient::OnPermttionChanged()
{
}

void MainClient::slot_getUnReadMsgNum(QByteArray bytes, int nRet)
{
    if (bytes.isEmpty() || nRet != 0)
        return;
    int total = 0;
    CJsonParse parse;
    if (parse.ParseUnReadMsgTotal(bytes.toStdString(), &total))
        m_nUnReadMsgNum = total;
    setUnReadMsgNum(m_nUnReadMsgNum);
}

void MainClient::setUnReadMsgNum(int n)
{
    if (n < 0)
        return;
    if (n == 0) {
        m_pUi->numLbl->hide();
        return;
    }
    m_pUi->numLbl->setText(n > 99 ? QStringLiteral("99+") : QString::number(n));
    m_pUi->numLbl->show();
}

void MainClient::slot_CurProgChanged(int index)
{
    if (m_nPrevPageIdx == -1)
        return;
    const QString st = QString::number(NowMs() / 1000);
    const QString prefix = QStringLiteral("page=") + objectName() + QLatin1Char('_');
    const QWidget* shown = m_pUi->tabWidget->widget(index);
    const QWidget* previous = m_pUi->tabWidget->widget(m_nPrevPageIdx);
    CHttpClient* client = CHttpClient::getInstance();
    client->HttpUpLoadDcLog(prefix + (shown ? shown->objectName() : QString()) + QStringLiteral("&type=1&st=") + st,
                            QStringLiteral("saas_pcclient_pagflow"), 1);
    client->HttpUpLoadDcLog(prefix + (previous ? previous->objectName() : QString()) + QStringLiteral("&type=2&st=")
                                + st,
                            QStringLiteral("saas_pcclient_pagflow"), 1);
    m_nPrevPageIdx = index;
}
