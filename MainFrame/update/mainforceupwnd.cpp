/*
 * Shows the progress of one update download and lets the user restart it after a failure.
 * setVerInfo comes first: it keeps the task and the whole size as text, from which setTskStat
 * works out the downloaded part. Each setTskStat call picks the error page or the progress page by
 * nProcState. The retry button sends the kept task back unchanged through sigRedown, and the close
 * button reports through sigForceUpExit.
 */
#include "mainforceupwnd.h"

#include "customlogo.h"
#include "desktopwindows.h"
#include "globalparam.h"
#include "shelllog.h"
#include "ui_mainforceupwnd.h"
#include "updateres.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>

MainForceUpWnd::MainForceUpWnd(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
    , ui(new Ui::MainForceUpWnd)
{
    UpdateWnds_InitResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setColor(QColor(27, 27, 31, 36));
    shadow->setOffset(0, 4);
    ui->frame->setGraphicsEffect(shadow);
    // The shadow is the card's edge over the white page: drawn over a copy
    // of the page where nothing composites the window.
    DesktopWindows::setVeil(this);
    connect(ui->closeBtn, &QPushButton::clicked, this, &MainForceUpWnd::OnCloseBtnClicked);
    connect(ui->redwnBtn, &QPushButton::clicked, this, &MainForceUpWnd::OnRedownBtnClicked);
}

MainForceUpWnd::~MainForceUpWnd()
{
    delete ui;
}

void MainForceUpWnd::setCustomInfo(QString logoPath, QString companyName)
{
    if (!logoPath.isEmpty() && QFileInfo::exists(logoPath))
        CCustomLogo::show(ui->appLogoLbl, logoPath, QStringLiteral("border:none;"));
    if (!companyName.isEmpty())
        ui->titelLbl->setText(tr("%1CS客户端").arg(companyName));
}

void MainForceUpWnd::resetProgress()
{
    ui->dwnSpdLbl->setText(QStringLiteral("%1Kb/s").arg(0));
    ui->dwnSzLbl->setText(QStringLiteral("%1/%2").arg(0).arg(0));
    ui->progressBar->setValue(0);
}

void MainForceUpWnd::setVerInfo(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp)
{
    resetProgress();
    m_mapVerAndInfo = mapVerAndInfo;
    m_nVerType = nVerType;
    m_nAppId = nAppId;
    m_nForceUp = nForceUp;
    // With an empty map the task is still stored and the progress reset, but the version label and
    // the size texts keep their earlier values.
    if (mapVerAndInfo.isEmpty())
        return;
    // QMap sorts by key, so last() is the entry with the highest version number.
    const versionInfo last = mapVerAndInfo.last();
    ui->verTtLbl->setText(last.strVerCode);
    m_nFileSize = last.nFileSize;
    m_strWholeSz = CGlobalParam::fileSizeToStr(m_nFileSize);
    // The unit is the last two characters, "MB" for "40MB". An empty size text keeps the previous
    // unit.
    if (!m_strWholeSz.isEmpty())
        m_strSzUnit = m_strWholeSz.right(2);
}

void MainForceUpWnd::setTskStat(taskState tTskStat, int nProg)
{
    Q_UNUSED(nProg)
    if (tTskStat.nProcState != 0) {
        ui->stateStkWgt->setCurrentWidget(ui->dwnErrPage);
        ui->appUpNtLbl->setText(tr("下载失败请检查网络后重试，"));
        return;
    }
    ui->stateStkWgt->setCurrentWidget(ui->dwingPage);
    // Without progress or with a negative speed the figures already shown stay, so they do not
    // jump back.
    if (tTskStat.nDownProg <= 0 || tTskStat.nDownSped < 0)
        return;
    ui->progressBar->setValue(tTskStat.nDownProg);
    // The number before the unit is scaled by the percentage: "40MB" at 50 gives c = 2, whole = 40
    // and the text "20.00/40MB". If the unit is not found or nothing precedes it, c is below 1 and
    // the label is hidden until a later call succeeds.
    const int c = m_strWholeSz.indexOf(m_strSzUnit);
    if (c < 1) {
        MF_LOG(3, "MainForceUpWnd::setTskStat", "whole sz unit error hide dwnSzLbl");
        ui->dwnSzLbl->hide();
    } else {
        const float whole = m_strWholeSz.left(c).toFloat();
        const float done = float(tTskStat.nDownProg) * whole / 100.0f;
        ui->dwnSzLbl->setText(QStringLiteral("%1/%2").arg(double(done), 0, 'f', 2).arg(m_strWholeSz));
        ui->dwnSzLbl->show();
    }
    ui->dwnSpdLbl->setText(QStringLiteral("%1Kb/s").arg(tTskStat.nDownSped));
}

void MainForceUpWnd::OnRedownBtnClicked()
{
    // Reset before the signal: a directly connected slot may already report new progress during
    // the emit, which a later reset would wipe out.
    resetProgress();
    ui->stateStkWgt->setCurrentWidget(ui->dwingPage);
    emit sigRedown(m_mapVerAndInfo, m_nVerType, m_nAppId, m_nForceUp);
}

void MainForceUpWnd::OnCloseBtnClicked()
{
    // This only hides the window. Ending the launcher is left to the receiver of the signal.
    hide();
    emit sigForceUpExit(m_nAppId);
}

void MainForceUpWnd::keyPressEvent(QKeyEvent *event)
{
    // Esc would hide the window and leave the launcher without a window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainForceUpWnd::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}
