/*
 * Presents the state of a version check as one of four pages, which the owner selects through
 * setCurState. The version lists given to setNewVerLst are only kept here and go back unchanged in
 * sigAbtClkRgtUp when the user clicks the update button. A retry asks the HTTP client again with
 * the string setCurVer stored, so setCurVer has to run before a retry can send a version.
 */
#include "curverwnd.h"

#include "customlogo.h"
#include "httpclient.h"
#include "shelllog.h"
#include "ui_curverwnd.h"
#include "updateres.h"

#include <QFileInfo>
#include <QPainter>
#include <QStyleOption>

CCurVerWnd::CCurVerWnd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(new Ui::CurVerWnd)
{
    UpdateWnds_InitResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(ui->closebtn, &QPushButton::clicked, this, &CCurVerWnd::OnCloseBtnClicked);
    connect(ui->newVerBtn, &QPushButton::clicked, this, &CCurVerWnd::OnNewVerBtnClicked);
    connect(ui->retryVerBtn, &QPushButton::clicked, this, &CCurVerWnd::OnRetryBtnClicked);
    ShowNewVerTip(false);
}

CCurVerWnd::~CCurVerWnd()
{
    delete ui;
}

void CCurVerWnd::setCustomInfo(QString strLogoPath, QString strName)
{
    // An empty or missing logo path, like an empty name below, leaves what is already shown.
    if (!strLogoPath.isEmpty() && QFileInfo::exists(strLogoPath))
        CCustomLogo::show(ui->logoLab, strLogoPath, QString());
    if (!strName.isEmpty())
        ui->label_5->setText(strName);
}

void CCurVerWnd::setCurVer(QString strCurVer)
{
    MF_LOG(3, "CCurVerWnd::setCurVer", "strCurVer:%s", strCurVer.toLocal8Bit().constData());
    m_strCurMainFrmVer = strCurVer;
    ui->curVerLab->setText(QStringLiteral("V%1").arg(strCurVer));
}

void CCurVerWnd::setCurState(int nState)
{
    MF_LOG(3, "CCurVerWnd::setCurState", "setCurState:%d", nState);
    if (nState < 1 || nState > 4)
        return;
    // States count from 1 and pages from 0: state 2 shows page 1 with the update button, state 4
    // shows page 3 without it.
    ui->stackedWidget->setCurrentIndex(nState - 1);
    ShowNewVerTip(nState == 2);
}

int CCurVerWnd::curPage() const
{
    return ui->stackedWidget->currentIndex();
}

void CCurVerWnd::setNewVerLst(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo, int nGetNew)
{
    m_vecIncVerInfo = vecIncVerInfo;
    m_vecFullVerInfo = vecFullVerInfo;
    m_nGetNew = nGetNew;
}

void CCurVerWnd::ShowNewVerTip(bool isShow)
{
    MF_LOG(3, "CCurVerWnd::ShowNewVerTip", "ShowNewVerTip isShow:%d", int(isShow));
    ui->newVerTip->setVisible(isShow);
    ui->newVerBtn->setVisible(isShow);
}

void CCurVerWnd::OnCloseBtnClicked()
{
    close();
}

void CCurVerWnd::OnNewVerBtnClicked()
{
    MF_LOG(3, "CCurVerWnd::OnNewVerBtnClicked", "OnNewVerBtnClicked m_nGetNew:%d", m_nGetNew);
    // Hidden before the signal, because directly connected slots run inside the emit and may open
    // windows of their own.
    hide();
    emit sigAbtClkRgtUp(m_vecIncVerInfo, m_vecFullVerInfo, m_nGetNew);
}

void CCurVerWnd::OnRetryBtnClicked()
{
    // Back to the page of state 1. The answer has to arrive through setCurState.
    ui->stackedWidget->setCurrentIndex(0);
    MF_LOG(3, "CCurVerWnd::OnRetryBtnClicked", "CCurVerWnd HttpGetVersion m_strCurMainFrmVer:%s",
           m_strCurMainFrmVer.toLocal8Bit().constData());
    CHttpClient::getInstance()->HttpGetVersion(m_strCurMainFrmVer, 0);
}

void CCurVerWnd::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}
