/*
 * Drives one application tile from three pieces of state: the application record, the opened mark
 * and the install state. A click is judged against all three in OnCheckBtnClicked and leaves as
 * signals to the top-level window. The install state sets the badge and starts or stops the shade
 * timer, whose ticks advance the progress step and repaint the logo's shade label. That painting
 * happens in an event filter on the label, which calls ShowInstallProgress again with the painting
 * flag set. Logos arrive through a signal of the shared HTTP client and are matched by name.
 */
#include "appitemwnd.h"
#include "ui_appitemwnd.h"

#include "appcentreres.h"
#include "globalparam.h"
#include "httpclient.h"
#include "namedpixmap.h"
#include "shelllog.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace {

const char kNormalBtnStyle[] = "QPushButton{border:none;background-color: rgba(255, 0, 0, 2);}"
                               "QPushButton::hover{border: 1px solid #6186FF;border-radius: 10px;}";
const char kGreenBadge[] = "background:#52C41B;color:#ffffff;font:12px \"Microsoft YaHei\";border-radius:11px;";
const char kRedBadge[] = "background:#FB4848;color:#ffffff;font:12px \"Microsoft YaHei\";border-radius:11px;";
const int kShadeSide = 60;
const int kShadeRadius = 10;

// Connects a signal of the tile to a slot of the main window when that window has it.
void connectToWindow(QObject *tile, const char *signal, QObject *window, const char *slot)
{
    // SLOT() puts a code digit in front of the signature, hence the + 1. Normalising turns
    // "(AppInfo, int)" into "(AppInfo,int)", the form indexOfSlot looks up. A window without the
    // slot is passed over quietly instead of causing a connect warning.
    const QByteArray normalised = QMetaObject::normalizedSignature(slot + 1);
    if (window->metaObject()->indexOfSlot(normalised.constData()) >= 0)
        QObject::connect(tile, signal, window, slot);
}

} // namespace

CAppItemWnd::CAppItemWnd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AppItemWnd)
{
    // Has to come before setupUi and the pixmap loads, which look up compiled-in pictures.
    AppCentre_InitResources();
    ui->setupUi(this);
    // The form's pixmaps are the 1x ones: the platform marks at the screen's ratio.
    ui->pcLab->setPixmap(NamedPixmap::load(QStringLiteral(":/Skin/MainFrame/icn_pc.png")));
    ui->appLab->setPixmap(NamedPixmap::load(QStringLiteral(":/Skin/MainFrame/icn_phone.png")));
    ui->webLab->setPixmap(NamedPixmap::load(QStringLiteral(":/Skin/MainFrame/icn_web.png")));
    setWindowFlags(Qt::FramelessWindowHint | Qt::SubWindow);
    setAttribute(Qt::WA_StyledBackground);
    ui->frame->setFixedSize(210, 20);
    connect(ui->checkBtn, &QPushButton::clicked, this, &CAppItemWnd::OnCheckBtnClicked);
    // The window is looked up once, here: a tile moved to another window later keeps these
    // connections.
    if (QWidget *top = parent ? parent->window() : nullptr) {
        connectToWindow(this, SIGNAL(AppClickOpenSig(AppInfo, int)), top, SLOT(OnOpenAppSlot(AppInfo, int)));
        connectToWindow(this, SIGNAL(AppCheckedClickedSig(AppInfo, int)), top,
                        SLOT(AppCheckedClickedSlot(AppInfo, int)));
        connectToWindow(this, SIGNAL(sigRetryUp(AppInfo, int)), top, SLOT(slot_appClkRetryUp(AppInfo, int)));
        connectToWindow(this, SIGNAL(NotPCAppSig(int)), top, SLOT(ShowNotPCAppTipWnd(int)));
    }
    SetInstallState(0);
    ui->shadeLab->installEventFilter(this);
}

CAppItemWnd::~CAppItemWnd()
{
    delete ui;
}

QString CAppItemWnd::logoPictureName(int appId)
{
    return QStringLiteral("app:%1").arg(appId);
}

void CAppItemWnd::SetAppInfo(AppInfo appinfo)
{
    m_tAppInfo = appinfo;
    ui->appName->setText(appinfo.appName);

    CHttpClient *client = CHttpClient::getInstance();
    // Drops the connection of an earlier call, so that setting the record again doesn't connect
    // the slot twice.
    disconnect(client, &CHttpClient::GetPicContentSig, this, &CAppItemWnd::GetPicContentSlot);
    const int id = appinfo.appId;
    if (id == -1 || id == -2 || id == -3) {
        static const char *const icons[] = {":/Skin/MainFrame/icn_yingyongguanli.png",
                                            ":/Skin/MainFrame/icn_chengyuanguanli.png",
                                            ":/Skin/MainFrame/icn_qiyeshezhi.png"};
        ui->appLogo->setStyleSheet(QStringLiteral("background:transparent;"));
        // Ids -1, -2 and -3 map to indexes 0, 1 and 2.
        ui->appLogo->setPixmap(NamedPixmap::load(QString::fromLatin1(icons[-id - 1])));
    } else if (!appinfo.appLogo.isEmpty()) {
        // Connected before the request goes out, so that the answer can't be missed.
        connect(client, &CHttpClient::GetPicContentSig, this, &CAppItemWnd::GetPicContentSlot);
        client->HttpGetPicContent(appinfo.appLogo, logoPictureName(id));
    }

    if (!appinfo.appBrief.isEmpty())
        ui->appInfo->setText(
            QFontMetrics(ui->appInfo->font()).elidedText(appinfo.appBrief, Qt::ElideRight, 380));

    // With no list all three marks show; "4,1" shows the desktop and web marks only.
    if (appinfo.supportClientType.isEmpty()) {
        SetSupportDevType(true, true, true);
    } else {
        const QStringList kinds = appinfo.supportClientType.split(QLatin1Char(','), Qt::SkipEmptyParts);
        SetSupportDevType(kinds.contains(QStringLiteral("4")), kinds.contains(QStringLiteral("2")),
                          kinds.contains(QStringLiteral("1")));
    }
    ui->checkBtn->setObjectName(QString::number(id));
}

void CAppItemWnd::GetPicContentSlot(QPixmap pixmap, QString picName)
{
    // The client's signal reaches each waiting tile, so pictures meant for others are ignored here
    // and the connection stays until the tile's own arrives.
    if (picName != logoPictureName(m_tAppInfo.appId))
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetPicContentSig, this, &CAppItemWnd::GetPicContentSlot);
    ui->appLogo->setStyleSheet(QStringLiteral("background:transparent;"));
    ui->appLogo->setPixmap(pixmap);
}

void CAppItemWnd::SetSupportDevType(bool bPcEn, bool bAppEn, bool bWebEn)
{
    ui->pcLab->setVisible(bPcEn);
    ui->appLab->setVisible(bAppEn);
    ui->webLab->setVisible(bWebEn);
}

bool CAppItemWnd::hasDesktopMark() const
{
    // Visible to its parent: the tile itself may not be shown yet.
    return ui->pcLab->isVisibleTo(this);
}

void CAppItemWnd::SetCheckState(bool bChecked)
{
    m_bOpened = bChecked;
    if (!bChecked)
        ui->checkBtn->setStyleSheet(QString::fromLatin1(kNormalBtnStyle));
}

void CAppItemWnd::TriggerOpen()
{
    OnCheckBtnClicked();
}

// The order of the tests matters: a running install swallows the click, then come tiles that are
// open or have no desktop mark, then a failed install, and only then a normal opening.
void CAppItemWnd::OnCheckBtnClicked()
{
    const int id = m_tAppInfo.appId;
    if (id == 1)
        CHttpClient::getInstance()->HttpGetMonitorPermitttion();
    if (m_nInstallState == 3) {
        MF_LOG(3, "CAppItemWnd::OnCheckBtnClicked", "APP is installing");
        return;
    }
    const bool pcMark = hasDesktopMark();
    // Ids 2 and 1009 are opened even without a desktop mark and again when already open. Other
    // tiles without the mark report -1. An opened tile also asks for its tab to come forward, so
    // one click can send two signals.
    if (m_bOpened || !pcMark) {
        if (id == 2 || id == 1009) {
            m_bOpened = true;
            emit AppClickOpenSig(m_tAppInfo, m_nInstallState);
        } else if (!pcMark) {
            emit NotPCAppSig(-1);
        }
        if (m_bOpened)
            emit AppCheckedClickedSig(m_tAppInfo, 0);
        return;
    }
    if (m_nInstallState == 4) {
        emit sigRetryUp(m_tAppInfo, m_nNewApp);
        // Set after the signal, so a state the receiver sets during a direct call is replaced by
        // 3. From then on clicks are dropped until the state changes.
        SetInstallState(3);
        return;
    }
    if (id == 1) {
        // The host opens only with a non-empty permission value; member type 1 is turned away
        // before that is looked at. Neither refusal marks the tile opened.
        if (CGlobalParam::g_UserInfo.memberType == 1) {
            emit NotPCAppSig(2);
        } else if (!CGlobalParam::g_MonitorPermittion.isEmpty()) {
            m_bOpened = true;
            emit AppClickOpenSig(m_tAppInfo, m_nInstallState);
        } else {
            emit NotPCAppSig(1);
        }
        return;
    }
    // The built-in entries have negative ids and stay unmarked, so each click on them takes this
    // path again.
    if (id > 0)
        m_bOpened = true;
    emit AppClickOpenSig(m_tAppInfo, m_nInstallState);
}

void CAppItemWnd::setGreenBadge()
{
    ui->newLab->setStyleSheet(QString::fromLatin1(kGreenBadge));
}

QString CAppItemWnd::badgeText() const
{
    return ui->newLab->isVisibleTo(this) ? ui->newLab->text() : QString();
}

void CAppItemWnd::stopShadeTimer()
{
    if (m_nShadeTimerId != -1)
        killTimer(m_nShadeTimerId);
    m_nShadeTimerId = -1;
}

void CAppItemWnd::SetInstallState(int state)
{
    m_nInstallState = state;
    // Takes back the red of an earlier failure; state 4 sets it again below.
    setGreenBadge();
    switch (state) {
    case 0:
        ui->newLab->hide();
        ui->newDotLab->hide();
        // Step 8 hides the shade, resets the step and stops the timer.
        ShowInstallProgress(8);
        break;
    case 1:
    case 2:
        ui->newLab->setText(state == 1 ? tr("有更新") : tr("正在下载"));
        ui->newLab->show();
        ui->newDotLab->show();
        ui->shadeLab->hide();
        break;
    case 3:
    case 5:
        ui->newLab->setText(tr("正在安装"));
        ui->newLab->show();
        ui->newDotLab->hide();
        m_nProgress = 0;
        ui->shadeLab->show();
        ui->shadeLab->repaint();
        if (state == 3) {
            // Without this, entering state 3 twice would lose the first timer's id and leave that
            // timer running. Seven ticks of 1.5 seconds bring the step from 0 to 7 in about 10.5
            // seconds.
            stopShadeTimer();
            m_nShadeTimerId = startTimer(1500, Qt::CoarseTimer);
        }
        break;
    case 4:
        ui->newLab->setText(tr("安装失败"));
        ui->newLab->setStyleSheet(QString::fromLatin1(kRedBadge));
        ui->newLab->show();
        ui->newDotLab->hide();
        ShowInstallProgress(8);
        break;
    default:
        break;
    }
}

// Serves two callers. Outside a paint event it stores the step and schedules a repaint; from the
// event filter it draws the stored step. Values below 0 or above 8 change nothing.
void CAppItemWnd::ShowInstallProgress(int progress)
{
    if (progress > 8)
        return;
    if (progress == 8) {
        ui->shadeLab->hide();
        m_nProgress = 0;
        stopShadeTimer();
        return;
    }
    if (progress < 0)
        return;
    if (progress == 7)
        stopShadeTimer();
    m_nProgress = progress;
    // Painting is possible only inside the label's own paint event.
    if (!m_bPainting) {
        ui->shadeLab->update();
        return;
    }
    QPainter painter(ui->shadeLab);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, kShadeSide, kShadeSide), kShadeRadius, kShadeRadius);
    painter.setClipPath(square);
    painter.setBrush(QColor(0, 0, 0, 120));
    if (progress == 0) {
        painter.drawPath(square);
        return;
    }
    // The part swept clockwise from 12 o'clock stays clear; the rest is shaded.
    const QRectF around(-kShadeSide / 2.0, -kShadeSide / 2.0, 2.0 * kShadeSide, 2.0 * kShadeSide);
    // Each step clears 45 degrees. Qt counts in sixteenths of a degree from 3 o'clock, negative
    // being clockwise: step 2 sweeps 90, so the pie starts at 0 and spans -270 * 16, leaving the
    // quarter from 12 to 3 o'clock clear. The circle's radius of 60 reaches beyond the corners,
    // about 42 from the centre, and the clip path gives the outline.
    const int swept = progress * 45;
    painter.drawPie(around, (90 - swept) * 16, -(360 - swept) * 16);
}

bool CAppItemWnd::eventFilter(QObject *watched, QEvent *event)
{
    // The flag is set only for the length of this call. The event is passed on, so the label still
    // does its own painting afterwards.
    if (watched == ui->shadeLab && event->type() == QEvent::Paint) {
        m_bPainting = true;
        ShowInstallProgress(m_nProgress);
        m_bPainting = false;
    }
    return QWidget::eventFilter(watched, event);
}

void CAppItemWnd::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_nShadeTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    ++m_nProgress;
    // Holds at 7 once reached, whether or not the label was painted meanwhile.
    if (m_nProgress >= 7) {
        m_nProgress = 7;
        stopShadeTimer();
    }
    // Paints at once through the event filter, which reads the step just set.
    ui->shadeLab->repaint();
}
