#include "handover.h"

#include "desktopwindows.h"
#include "handoverlog.h"
#include "ui_handover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QProcess>
#include <QScreen>
#include <QTimer>

namespace {

const int kReopenDelayMs = 3000;

} // namespace

// The window's images are compiled into its static part.
static void initHandoverResources()
{
    Q_INIT_RESOURCE(handover);
}

Handover::Handover(const QStringList &lstArg, const QString &strOwnDir, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::HandoverClass)
    , m_strOwnDir(strOwnDir)
{
    updateStart(lstArg);
}

Handover::~Handover()
{
    delete ui;
}

void Handover::updateStart(const QStringList &lstArg)
{
    static const bool resources = (initHandoverResources(), true);
    Q_UNUSED(resources)
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/Handover/Handover.ico")));
    auto *shadow = new QGraphicsDropShadowEffect(ui->centralWidget);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 0);
    ui->centralWidget->setGraphicsEffect(shadow);
    // Centred on the screen the user works on, the pointer's (it has no
    // owner: the launcher is ending); left unplaced it opens at the screen's
    // corner, and a window manager keeps a place that was asked for.
    if (const QScreen *screen = DesktopWindows::screenOfPointer()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }

    m_mapVerDcpFleDir.clear();
    ui->percentyLab->hide();
    m_tTskInfo.nNxtStp = 1;
    connect(&m_pilot, &PatchPilot::sigTskStt, this, &Handover::slot_updateStt);

    parseArgLst(lstArg);
    HO_LOG(3, "Handover::updateStart", "updateStart in");

    CHandoverArgs args;
    args.m_tTskInfo = m_tTskInfo;
    args.m_nVerNum = m_nVerNum;
    args.m_mapVerDcpFleDir = m_mapVerDcpFleDir;
    m_strProgramDir = CHandoverArgs::programDirOf(m_strOwnDir);
    const QString refusal = args.refusal(m_strOwnDir, PatchPilot::downloadBaseDir());
    if (!refusal.isEmpty()) {
        showError(refusal, true);
        return;
    }
    // Whatever an earlier, interrupted install left is settled before this one.
    PatchPilot::finishInterruptedInstall(m_strProgramDir);
    m_pilot.startTask(m_tTskInfo, m_mapVerDcpFleDir);
}

void Handover::parseArgLst(const QStringList &lstArg)
{
    CHandoverArgs args;
    args.m_tTskInfo = m_tTskInfo;
    args.parse(lstArg);
    m_tTskInfo = args.m_tTskInfo;
    m_nVerNum = args.m_nVerNum;
    m_mapVerDcpFleDir = args.m_mapVerDcpFleDir;
}

void Handover::slot_updateStt(int nTaskId, taskState tTskStat)
{
    HO_LOG(3, "Handover::slot_updateStt", "slot_updateStt int nTaskId:%d", nTaskId);
    if (nTaskId != m_tTskInfo.nTaskId)
        return;
    if (tTskStat.nProcState == 0) {
        // At once, not with the view: a launcher started after this program
        // was ended must not find the download it installs.
        delLstSaveFile();
        m_tNewestProgress = tTskStat;
        if (!m_bProgressPending) {
            m_bProgressPending = true;
            QMetaObject::invokeMethod(this, &Handover::showProgress, Qt::QueuedConnection);
        }
        return;
    }
    // An end report outranks progress that is still waiting to be shown.
    m_bProgressPending = false;
    HO_LOG(3, "Handover::slot_updateStt", "0 != tTskStat.nProcState");
    // 12 and 13 report one failed attempt; the install tries again.
    const bool final = tTskStat.nProcState != 12 && tTskStat.nProcState != 13;
    showError(tTskStat.strMsg, final && tTskStat.nInsVerIdx == 0 && tTskStat.nInsFleDone == 0);
}

void Handover::showProgress()
{
    if (!m_bProgressPending)
        return;
    m_bProgressPending = false;
    const taskState &t = m_tNewestProgress;
    ui->midNtStkWgt->setCurrentWidget(ui->norUpdatePage);
    const qint64 divisor = qint64(m_nVerNum) * t.nInsFleCnt;
    const int prg = divisor < 1 ? 0 : int(qint64(t.nInsFleDone) * t.nInsVerIdx * 100 / divisor);
    HO_LOG(3, "Handover::showProgress", "0 == tTskStat.nProcState nPrg:%d", prg);
    ui->percentyLab->setText(QString::number(prg) + QLatin1Char('%'));
    ui->progressBar->setValue(prg);
    // Painted with the next frame, never ahead of the events queued behind.
    update();
}

void Handover::showError(const QString &strMsg, bool bFinal)
{
    ui->midNtStkWgt->setCurrentWidget(ui->errUploadPage);
    ui->errorNtLbl->setText(strMsg);
    update();
    if (bFinal && !m_bReopenPlanned) {
        m_bReopenPlanned = true;
        // Precise: a coarse timer may come up to 5 % early.
        QTimer::singleShot(kReopenDelayMs, Qt::PreciseTimer, this, &Handover::reopenMainFrame);
    }
}

void Handover::reopenMainFrame()
{
    HO_LOG(3, "Handover::reopenMainFrame", "0 != tTskStat.nProcState reopen MainFrame");
    delLstSaveFile();
    if (!m_strProgramDir.isEmpty()) {
        const QString launcher = m_strProgramDir + QLatin1Char('/') + QLatin1String(CHandoverArgs::kLauncherName);
        if (!QProcess::startDetached(launcher, {QStringLiteral("reopenWnd")}))
            HO_LOG(5, "Handover::reopenMainFrame", "cannot start %s", local(launcher).constData());
    }
    emit sigEndProgram();
}

void Handover::delLstSaveFile()
{
    HO_LOG(3, "Handover::delLstSaveFile", "delLstSaveFile in");
    if (!QFileInfo::exists(m_tTskInfo.strMainExeDir))
        HO_LOG(3, "Handover::delLstSaveFile", "m_tTskInfo.strMainExeDir !Exist:%s",
               local(m_tTskInfo.strMainExeDir).constData());
    // Only in the launcher's own folder: the program path may have been refused.
    if (m_strProgramDir.isEmpty())
        return;
    const QString confDir = m_strProgramDir + QStringLiteral("/dependConfig");
    if (!QDir(confDir).exists()) {
        HO_LOG(3, "Handover::delLstSaveFile", "strConfDir !Exist:%s", local(confDir).constData());
        return;
    }
    QFile::remove(confDir + QStringLiteral("/MainFrameLstVerInfo.xml"));
}
