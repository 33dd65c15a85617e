#include "appitemwnd.h"

#include "globalparam.h"
#include "httpclient.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

bool hasKind(const QString &kinds, const QString &kind)
{
    return kinds.split(QLatin1Char(',')).contains(kind);
}

} // namespace

CAppItemWnd::CAppItemWnd(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(260, 96);
    setCursor(Qt::PointingHandCursor);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pInner = new QWidget(this);
    m_pInner->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_pInner);
    auto *layout = new QVBoxLayout(m_pInner);
    layout->setContentsMargins(12, 8, 12, 8);
    m_pName = new QLabel(m_pInner);
    m_pName->setStyleSheet(QStringLiteral("font:15px \"Microsoft YaHei\";color:#333333;"));
    m_pBrief = new QLabel(m_pInner);
    m_pBrief->setStyleSheet(QStringLiteral("font:12px \"Microsoft YaHei\";color:#8a8f99;"));
    m_pBrief->setWordWrap(true);
    m_pKinds = new QLabel(m_pInner);
    m_pKinds->setStyleSheet(QStringLiteral("font:11px;color:#5b8def;"));
    m_pBadge = new QLabel(m_pInner);
    m_pBadge->hide();
    layout->addWidget(m_pName);
    layout->addWidget(m_pBrief);
    layout->addWidget(m_pKinds);
    layout->addWidget(m_pBadge);
    SetCheckState(0);

    QWidget *top = parent ? parent->window() : nullptr;
    if (top) {
        connect(this, SIGNAL(AppClickOpenSig(AppInfo, int)), top, SLOT(OnOpenAppSlot(AppInfo, int)));
        connect(this, SIGNAL(AppCheckedClickedSig(AppInfo, int)), top, SLOT(AppCheckedClickedSlot(AppInfo, int)));
        connect(this, SIGNAL(NotPCAppSig(int)), top, SLOT(ShowNotPCAppTipWnd(int)));
    }
}

void CAppItemWnd::SetAppInfo(AppInfo appinfo)
{
    m_appInfo = appinfo;
    m_pInner->setObjectName(QString::number(appinfo.appId));
    m_pName->setText(appinfo.appName);
    m_pBrief->setText(appinfo.appBrief);
    QStringList marks;
    const QString &kinds = appinfo.supportClientType;
    if (kinds.isEmpty() || hasKind(kinds, QStringLiteral("4")))
        marks << QStringLiteral("PC");
    if (kinds.isEmpty() || hasKind(kinds, QStringLiteral("2")))
        marks << QStringLiteral("App");
    if (kinds.isEmpty() || hasKind(kinds, QStringLiteral("1")))
        marks << QStringLiteral("Web");
    m_pKinds->setText(marks.join(QStringLiteral(" · ")));
}

bool CAppItemWnd::hasDesktopMark() const
{
    const QString &kinds = m_appInfo.supportClientType;
    return kinds.isEmpty() || hasKind(kinds, QStringLiteral("4"));
}

void CAppItemWnd::SetCheckState(int state)
{
    m_nCheckState = state;
    m_pInner->setStyleSheet(state == 1
        ? QStringLiteral(".QWidget{background:#eaf1ff;border:1px solid #5b8def;border-radius:4px;}")
        : QStringLiteral(".QWidget{background:#ffffff;border:1px solid #e4e7ed;border-radius:4px;}"));
}

QString CAppItemWnd::badgeText() const
{
    switch (m_nInstallState) {
    case 1: return QStringLiteral("有更新");
    case 2: return QStringLiteral("正在下载");
    case 3:
    case 5: return QStringLiteral("正在安装");
    case 4: return QStringLiteral("安装失败");
    default: return QString();
    }
}

void CAppItemWnd::SetInstallState(int state)
{
    m_nInstallState = state;
    m_pBadge->setText(badgeText());
    m_pBadge->setStyleSheet(state == 4 ? QStringLiteral("color:#f04134;") : QStringLiteral("color:#5b8def;"));
    m_pBadge->setVisible(!badgeText().isEmpty());
}

void CAppItemWnd::TriggerOpen()
{
    const int id = m_appInfo.appId;
    if (id == 1)
        CHttpClient::getInstance()->HttpGetMonitorPermitttion();
    if (m_nInstallState == 3)
        return;
    if (m_nCheckState == 1 || !hasDesktopMark()) {
        if (id == 1009 || id == 2) {
            SetCheckState(1);
            emit AppClickOpenSig(m_appInfo, m_nInstallState);
        } else if (!hasDesktopMark()) {
            emit NotPCAppSig(-1);
        } else {
            emit AppCheckedClickedSig(m_appInfo, 0);
        }
        return;
    }
    if (m_nInstallState == 4) {
        emit sigRetryUp(m_appInfo, m_nInstallState);
        SetInstallState(3);
        return;
    }
    if (id == 1) {
        if (CGlobalParam::g_UserInfo.memberType == 1) {
            emit NotPCAppSig(2);
        } else if (CGlobalParam::g_MonitorPermittion.isEmpty()) {
            emit NotPCAppSig(1);
        } else {
            SetCheckState(1);
            emit AppClickOpenSig(m_appInfo, m_nInstallState);
        }
        return;
    }
    if (id > 0)
        SetCheckState(1);
    emit AppClickOpenSig(m_appInfo, m_nInstallState);
}

void CAppItemWnd::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        TriggerOpen();
    QWidget::mouseReleaseEvent(event);
}
