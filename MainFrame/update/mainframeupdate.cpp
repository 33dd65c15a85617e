// MainFrame: what the update window does inside the main window: local
// versions, closing one application before an install, tips, the shade.
// The version check, downloads and prompts are left to the update window.

#include "mainframe.h"

#include "appitemwnd.h"
#include "bgshadowwnd.h"
#include "httpclient.h"
#include "newversionwnd.h"
#include "shelllog.h"
#include "tipmsg.h"
#include "ui_mainframe.h"
#include "upctrlwnd.h"
#include "windowmessages.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTabBar>
#include <QXmlStreamReader>

namespace {

QString versionFile(const QString &dir)
{
    return dir + QStringLiteral("/dependConfig/Version.xml");
}

} // namespace

void MainFrame::readLocaVerInfo()
{
    m_strAppDir = QCoreApplication::applicationDirPath();
    QFile file(versionFile(m_strAppDir));
    if (!file.open(QIODevice::ReadOnly)) {
        MF_LOG(5, "MainFrame::readLocaVerInfo", "no %s", file.fileName().toUtf8().constData());
        return;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("mainframe"))
            m_strCurMainFrmVer = a.value(QLatin1String("appver")).toString();
        else if (a.hasAttribute(QLatin1String("app_id")))
            m_mapAppIdLocVer.insert(a.value(QLatin1String("app_id")).toInt(), a.value(QLatin1String("appver")).toString());
    }
    if (xml.hasError())
        MF_LOG(5, "MainFrame::readLocaVerInfo", "Version.xml: %s at line %lld", xml.errorString().toUtf8().constData(),
               xml.lineNumber());
}

bool MainFrame::chgVerXmlFile(int nAppId, QString ver)
{
    const QString path = versionFile(m_strAppDir);
    QDomDocument doc;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        doc.setContent(&in);
        in.close();
    }
    QDomElement root = doc.documentElement();
    if (root.isNull()) {
        root = doc.createElement(QStringLiteral("version"));
        doc.appendChild(root);
    }
    QDomElement target;
    if (nAppId == 0) {
        target = root.firstChildElement(QStringLiteral("mainframe"));
        if (target.isNull()) {
            target = doc.createElement(QStringLiteral("mainframe"));
            root.appendChild(target);
        }
    } else {
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            if (e.attribute(QStringLiteral("app_id")).toInt() == nAppId && e.hasAttribute(QStringLiteral("app_id")))
                target = e;
        if (target.isNull()) {
            target = doc.createElement(QStringLiteral("app"));
            target.setAttribute(QStringLiteral("app_id"), nAppId);
            root.appendChild(target);
        }
    }
    target.setAttribute(QStringLiteral("appver"), ver);
    // Whole or not at all: a crash leaves the old file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(doc.toByteArray(2)) < 0 || !out.commit()) {
        MF_LOG(5, "MainFrame::chgVerXmlFile", "cannot write %s", path.toUtf8().constData());
        return false;
    }
    if (nAppId == 0)
        m_strCurMainFrmVer = ver;
    else
        m_mapAppIdLocVer.insert(nAppId, ver);
    return true;
}

int MainFrame::CheckIfNeedToInsatll(int nType)
{
    Q_UNUSED(nType)
    return 0;
}

void MainFrame::depLocVerAndGetLtstVerChgStt()
{
}

void MainFrame::showNewVerWnd(QVector<versionInfo> inc, QVector<versionInfo> full, QWidget *parent, int *nForceUp,
                              QString appName, int nAppId)
{
    Q_UNUSED(inc)
    Q_UNUSED(full)
    Q_UNUSED(parent)
    Q_UNUSED(appName)
    Q_UNUSED(nAppId)
    if (nForceUp)
        *nForceUp = 0;
}

void MainFrame::slot_getVer(QByteArray bytarrRes, int nAppId, int nErr)
{
    Q_UNUSED(bytarrRes)
    Q_UNUSED(nErr)
    MF_LOG(3, "MainFrame::slot_getVer", "versions of application %d", nAppId);
    if (!m_bBannersAsked) {
        m_bBannersAsked = true;
        CHttpClient::getInstance()->HttpGetBannerList();
    }
}

void MainFrame::clsOneTabBefInstall(int nAppId, int nReserved)
{
    Q_UNUSED(nReserved)
    if (CNewVersionWnd *prompt = m_mapNewVerWnd.value(nAppId))
        if (prompt->isVisible() && prompt->appId() == nAppId)
            prompt->close();
    if (!m_pStartedProcMapList.contains(nAppId)) {
        if (CAppItemWnd *tile = [this, nAppId] {
                for (CAppItemWnd *t : qAsConst(m_vecAppItem))
                    if (t && t->getAppInfo().appId == nAppId)
                        return t;
                return static_cast<CAppItemWnd *>(nullptr);
            }())
            tile->SetCheckState(0);
        return;
    }
    const ProcessInfo info = m_pStartedProcMapList.take(nAppId);
    m_mapPendingOpen.remove(nAppId);
    if (info.tmpWgt) {
        const int index = ui->tabWidget->indexOf(info.tmpWgt);
        if (index > 0)
            ui->tabWidget->removeTab(index);
        info.tmpWgt->hide();
        info.tmpWgt->deleteLater();
    }
    saveAndEnd(nAppId, info);
    for (CAppItemWnd *tile : qAsConst(m_vecAppItem))
        if (tile && tile->getAppInfo().appId == nAppId)
            tile->SetCheckState(0);
}

bool MainFrame::isProcRunning(const QString &exeName) const
{
    // Only what this launcher started counts.
    for (const ProcessInfo &info : m_pStartedProcMapList)
        if (info.process && info.process->state() != QProcess::NotRunning
            && QFileInfo(info.process->program()).fileName() == exeName)
            return true;
    return false;
}

void MainFrame::showTabTip(QString text)
{
    QWidget *page = ui->tabWidget->widget(0);
    if (!m_pTipMsg)
        m_pTipMsg = new CTipMsg(text, 0, page, 3000, false);
    else
        m_pTipMsg->SetTipText(text);
    m_pTipMsg->adjustSize();
    m_pTipMsg->move((page->width() - m_pTipMsg->width()) / 2, (page->height() - m_pTipMsg->height()) / 2);
    m_pTipMsg->ShowTip();
    MF_LOG(3, "MainFrame::showTabTip", "%s", text.toUtf8().constData());
}

void MainFrame::showBkShadAndChgPos()
{
    if (!m_pBkShadowWnd)
        return;
    m_pBkShadowWnd->show();
    m_pBkShadowWnd->setGeometry(geometry().adjusted(-10, -10, 10, 10));
    m_pBkShadowWnd->stackUnder(this);
}

void MainFrame::slot_showUpCtrlWnd()
{
    if (!m_pUpCtrlWnd)
        return;
    const QRect f = frameGeometry();
    m_pUpCtrlWnd->move(f.right() - m_pUpCtrlWnd->width(), f.y() + ui->titleFrame->height());
    m_pUpCtrlWnd->show();
    m_pUpCtrlWnd->raise();
}

void MainFrame::slot_noneUp()
{
    ui->ntRedLbl->hide();
}
