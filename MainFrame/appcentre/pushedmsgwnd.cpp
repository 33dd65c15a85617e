#include "pushedmsgwnd.h"
#include "ui_pushedmsgwnd.h"

#include "appcentreres.h"
#include "desktopwindows.h"
#include "globalparam.h"
#include "httpclient.h"
#include "shelllog.h"
#include "sizedpicturedecoder.h"
#include "tavlovistrea.h"
#include "threadkeeper.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
const char kEncryptedCover[] = "image:url(:/public/include/Image/AlarmWnd/image_encrypted.png);";
const char kFailedCover[] = "image:url(:/public/include/Image/AlarmWnd/image_loading_failed.png);";
const char kDefaultCover[] = ":/public/include/Image/AlarmWnd/image_default_cover.png";
} // namespace

CPushedMsgWnd::CPushedMsgWnd(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PushedMsgWnd)
{
    AppCentre_InitResources();
    qRegisterMetaType<CAlarmPicJob::Input>("CAlarmPicJob::Input");
    ui->setupUi(this);
    // A frameless tool window above the others that never takes the focus
    // from the window the user works in. To a window manager it is a
    // notification: none decorates or tiles one, and it is put where it is
    // put (where one lands elsewhere, PlacedWindows asks it back).
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(ui->frame);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(39, 42, 51, 77));
    shadow->setOffset(0, 0);
    ui->frame->setGraphicsEffect(shadow);
    connect(ui->closeBtn, &QPushButton::clicked, this, &CPushedMsgWnd::OnCloseBtnClicked);
    connect(ui->msgPressBtn, &QPushButton::clicked, this, &CPushedMsgWnd::OnMsgPressBtnClicked);

    // The SDK binding is created on the GUI thread, before the job uses it.
    TavloVistrea::getInstance();
    m_pThread = new QThread;
    m_pJob = new CAlarmPicJob;
    m_pJob->moveToThread(m_pThread);
    connect(m_pThread, &QThread::finished, m_pJob, &QObject::deleteLater);
    connect(this, &CPushedMsgWnd::sigPicRun, m_pJob, &CAlarmPicJob::run);
    connect(m_pJob, &CAlarmPicJob::UpdatePicSignal, this, &CPushedMsgWnd::OnUpdatePicSlot);
    connect(m_pJob, &CAlarmPicJob::sigDismiss, this, &CPushedMsgWnd::OnJobDismiss);
    connect(m_pJob, &CAlarmPicJob::sigDone, this, &CPushedMsgWnd::OnJobDone);
    m_pThread->setObjectName(QStringLiteral("AlarmPicJob"));
    m_pThread->start(QThread::InheritPriority);
}

CPushedMsgWnd::~CPushedMsgWnd()
{
    stopPictureThread();
    delete ui;
}

QString CPushedMsgWnd::pictureName(qint64 alarmId)
{
    return QStringLiteral("alarm:%1").arg(alarmId);
}

void CPushedMsgWnd::SetMsgInfo(AlarmInfo msgInfo)
{
    ui->msgPicLab->clear();
    m_msgInfo = msgInfo;
    ui->timeLab->setText(msgInfo.alarmTime);
    ui->devNameLab->setText(msgInfo.deviceName);
    ui->AlarmTypeLab->setText(msgInfo.alarmType);
    CHttpClient *client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::GetPicContentSig, this, &CPushedMsgWnd::OnGetAlarmPicSlot);
    if (!msgInfo.isEncrypted) {
        // A plain alarm shows the default cover until its picture arrives.
        ui->msgPicLab->setStyleSheet(QString());
        ui->msgPicLab->setPixmap(QPixmap(QString::fromLatin1(kDefaultCover)));
        connect(client, &CHttpClient::GetPicContentSig, this, &CPushedMsgWnd::OnGetAlarmPicSlot);
        if (!msgInfo.picUrl.isEmpty())
            client->HttpGetPicContent(msgInfo.picUrl, pictureName(msgInfo.id), pictureSize());
    } else {
        ui->msgPicLab->setStyleSheet(QString::fromLatin1(kEncryptedCover));
        if (msgInfo.strValidateCode.isEmpty())
            MF_LOG(4, "CPushedMsgWnd::SetMsgInfo", "msgInfo.strValidateCode.isEmpty()");
        else
            startJob(msgInfo);
    }
    belongToTheProgram();
    show();
    raise();
}

void CPushedMsgWnd::belongToTheProgram()
{
    // On X the card is transient for the program as a whole (WM_TRANSIENT_FOR
    // the root window: ICCCM's group transient), not for the main window:
    // window managers keep it above every window of the program, in whatever
    // layer they keep those (one that fills the screen is kept above the
    // windows that stay on top), and most do not iconify it with the main
    // window, as they do that window's own transients. One that does (kwin)
    // also maps a new transient iconified while none of its group's own
    // windows is shown: while no window of the program of its own (the main
    // window, the sign-in window) is shown, the card is a group of its own,
    // with nothing to be iconified along with.
    if (!QX11Info::isPlatformX11())
        return;
    static QWindow *const root = QWindow::fromWinId(WId(QX11Info::appRootWindow()));
    winId();
    windowHandle()->setTransientParent(root);
    bool programShown = false;
    for (const QWidget *w : QApplication::topLevelWidgets())
        programShown = programShown
            || (w != this && w->windowType() == Qt::Window && w->isVisible() && !w->isMinimized());
    joinGroup(!programShown);
}

void CPushedMsgWnd::joinGroup(bool ownGroup)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t self = xcb_window_t(winId());
    static const xcb_atom_t leaderAtom = DesktopWindows::atom("WM_CLIENT_LEADER");
    if (m_programLeader == XCB_WINDOW_NONE) {
        // The program's leader, as Qt named it when it made the window.
        xcb_get_property_reply_t *r
            = xcb_get_property_reply(c, xcb_get_property(c, 0, self, leaderAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (r && xcb_get_property_value_length(r) == 4)
            m_programLeader = *static_cast<const xcb_window_t *>(xcb_get_property_value(r));
        free(r);
        if (m_programLeader == XCB_WINDOW_NONE)
            return;
    }
    const xcb_window_t leader = ownGroup ? self : xcb_window_t(m_programLeader);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, leaderAtom, XCB_ATOM_WINDOW, 32, 1, &leader);
    // ICCCM's WM_HINTS: nine words, the window group last (flag bit 6).
    quint32 hints[9] = {};
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, self, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    if (r)
        memcpy(hints, xcb_get_property_value(r), size_t(qMin(xcb_get_property_value_length(r), int(sizeof(hints)))));
    free(r);
    hints[0] |= 1u << 6;
    hints[8] = leader;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
}

void CPushedMsgWnd::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The card is never minimised by the program: a window manager that
    // minimises a window's transients with it (kwin) took it along with the
    // main window. The card shows all the same, from then on as a window of
    // its own.
    if (event->type() == QEvent::WindowStateChange && isVisible() && isMinimized())
        QTimer::singleShot(0, this, &CPushedMsgWnd::showOnItsOwn);
}

void CPushedMsgWnd::showOnItsOwn()
{
    if (!isVisible() || !isMinimized())
        return;
    MF_LOG(3, "CPushedMsgWnd::showOnItsOwn", "minimised with the main window, shown on its own");
    if (QX11Info::isPlatformX11()) {
        // Qt writes the transient-for only as a window shows: taken away
        // here, with the group, before the window is asked on the screen again.
        xcb_delete_property(QX11Info::connection(), xcb_window_t(winId()), XCB_ATOM_WM_TRANSIENT_FOR);
        joinGroup(true);
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void CPushedMsgWnd::startJob(const AlarmInfo &alarm)
{
    if (!m_pJob)
        return; // the picture thread was stopped
    if (m_nRunningTicket != 0) {
        // One job at a time: the newest encrypted alarm follows when it ends.
        m_pending = alarm;
        m_bPending = true;
        return;
    }
    CAlarmPicJob::Input input;
    input.alarmId = alarm.id;
    input.picUrl = alarm.picUrl;
    input.deviceSerial = alarm.deviceSerial;
    input.validateCode = alarm.strValidateCode;
    input.accessToken = CGlobalParam::GetAccessToken();
    input.secretKey = CGlobalParam::GetSecretKey();
    m_nRunningTicket = ++m_nLastTicket;
    emit sigPicRun(m_nRunningTicket, input);
}

void CPushedMsgWnd::voidRunningJob()
{
    m_bPending = false;
    m_nVoidedUpTo = m_nLastTicket;
}

bool CPushedMsgWnd::wanted(quint64 ticket, qint64 alarmId) const
{
    return ticket > m_nVoidedUpTo && alarmId == m_msgInfo.id && isVisible();
}

QSize CPushedMsgWnd::pictureSize() const
{
    return ui->msgPicLab->size() * ui->msgPicLab->devicePixelRatioF();
}

void CPushedMsgWnd::OnUpdatePicSlot(quint64 ticket, qint64 alarmId, void *puf, int len)
{
    if (!wanted(ticket, alarmId)) {
        MF_LOG(3, "CPushedMsgWnd::OnUpdatePicSlot", "picture of alarm %lld dropped", alarmId);
        TavloVistrea::getInstance()->Data_Free(puf);
        return;
    }
    // Decoded at the label's size off this thread; the SDK's buffer is freed
    // there once read.
    const QByteArray file = QByteArray::fromRawData(static_cast<const char *>(puf), len);
    CSizedPictureDecoder::decode(
        file, pictureSize(), CSizedPictureDecoder::Stretch, this,
        [this, ticket, alarmId](const QImage &image) { showDecrypted(ticket, alarmId, image); },
        [puf] { TavloVistrea::getInstance()->Data_Free(puf); });
}

void CPushedMsgWnd::showDecrypted(quint64 ticket, qint64 alarmId, const QImage &image)
{
    if (!wanted(ticket, alarmId)) {
        MF_LOG(3, "CPushedMsgWnd::OnUpdatePicSlot", "picture of alarm %lld dropped", alarmId);
        return;
    }
    const bool flag = !image.isNull();
    MF_LOG(3, "CPushedMsgWnd::OnUpdatePicSlot", "flag:%d", flag ? 1 : 0);
    if (flag) {
        ui->msgPicLab->setStyleSheet(QString());
        ui->msgPicLab->setPixmap(QPixmap::fromImage(image));
    } else {
        ui->msgPicLab->clear();
        ui->msgPicLab->setStyleSheet(QString::fromLatin1(kFailedCover));
    }
}

void CPushedMsgWnd::OnJobDismiss(quint64 ticket, qint64 alarmId)
{
    if (wanted(ticket, alarmId))
        HideMsgSlot();
}

void CPushedMsgWnd::OnJobDone(quint64 ticket)
{
    if (ticket != m_nRunningTicket)
        return;
    m_nRunningTicket = 0;
    if (!m_bPending)
        return;
    m_bPending = false;
    if (m_pending.id == m_msgInfo.id && m_msgInfo.isEncrypted && isVisible())
        startJob(m_pending);
}

void CPushedMsgWnd::OnGetAlarmPicSlot(QPixmap pixmap, QString picName)
{
    MF_LOG(3, "CPushedMsgWnd::OnGetAlarmPicSlot", "picName:%s", qPrintable(picName));
    if (picName != pictureName(m_msgInfo.id) || m_msgInfo.isEncrypted)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetPicContentSig, this, &CPushedMsgWnd::OnGetAlarmPicSlot);
    ui->msgPicLab->setStyleSheet(QString());
    ui->msgPicLab->setPixmap(pixmap);
}

void CPushedMsgWnd::HideMsgSlot()
{
    hide();
}

void CPushedMsgWnd::OnCloseBtnClicked()
{
    voidRunningJob();
    emit sigSetMsgTm(1);
    MF_LOG(3, "CPushedMsgWnd::OnCloseBtnClicked", "setWindowOpacity(0)");
    HideMsgSlot();
}

void CPushedMsgWnd::OnMsgPressBtnClicked()
{
    OnCloseBtnClicked();
    emit sigMsgPressed(m_msgInfo.id, m_msgInfo.companyId);
}

void CPushedMsgWnd::stopPictureThread()
{
    voidRunningJob();
    if (!m_pThread)
        return;
    // A picture the job hands on from now on it frees itself; one handed on
    // before is queued here and dropped now, its buffer freed.
    m_pJob->abandon();
    disconnect(m_pJob, nullptr, this, nullptr);
    disconnect(this, nullptr, m_pJob, nullptr);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The job goes as its thread ends, whenever the SDK's call returns.
    CThreadKeeper::adopt(m_pThread);
    m_pThread = nullptr;
    m_pJob = nullptr;
    m_nRunningTicket = 0;
}

void CPushedMsgWnd::enterEvent(QEvent *event)
{
    emit sigSetMsgTm(1);
    QDialog::enterEvent(event);
}

void CPushedMsgWnd::leaveEvent(QEvent *event)
{
    emit sigSetMsgTm(2);
    QDialog::leaveEvent(event);
}
