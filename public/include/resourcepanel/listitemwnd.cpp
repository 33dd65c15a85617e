/*
 * Presents one camera as a slim row with its name, trust and offline marks, cloud state and
 * playing look. SetCamInfo keeps a copy of the record and fills the row from it; GetCamInfo
 * returns that copy, whose cover path may have been set since by the file check or by
 * UpdateCoverImgPath. The row itself draws no cover.
 */
#include "listitemwnd.h"
#include "ui_listitemwnd.h"

#include "camitemstyle.h"
#include "coverimgfile.h"
#include "coverloader.h"
#include "panellog.h"
#include "paneltext.h"
#include "respanelres.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

CListItemWnd::CListItemWnd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ListItemWnd)
{
    ResPanel_InitResources();
    ui->setupUi(this);
    // Qt passes a parent's style sheet down to its children, so the row sets its own rules only
    // when no provider is found for it.
    if (!CCamItemStyle::providedFor(this))
        setStyleSheet(CCamItemStyle::rowRules());
    ui->frame_2->hide();
    ui->cloundStateBtn->setIcon(CCamItemStyle::cloudIcon(1));
    ui->cloundStateBtn->setIconSize(QSize(20, 20));
}

CListItemWnd::~CListItemWnd()
{
    delete ui;
}

void CListItemWnd::SetCamInfo(CAMERA_INFORMATION info)
{
    m_camInfo = info;
    ui->trustLab->setVisible(info.isTrust);

    const bool offline = info.status == 0 || info.status == 2;
    const QString plainName = QString::fromLocal8Bit(info.channelName.c_str());
    // The marks take their room from the name: 130 for an online camera, 30 less when offline and
    // 20 less when trusted, so 80 with both.
    const int width = offline ? (info.isTrust ? 80 : 100) : (info.isTrust ? 110 : 130);
    const QString shownName = CPanelText::elided(ui->devName, plainName, width);

    if (offline) {
        setEnabled(false);
        ui->offlineLabel->show();
    } else {
        ui->offlineLabel->hide();
    }
    CPanelText::setPlainText(ui->devName, shownName);
    // An empty text clears the tooltip a longer name may have left.
    ui->devName->setToolTip(shownName != plainName ? CPanelText::plainToolTip(plainName) : QString());

    const QString coverPath = CCoverImgFile::filePath(info.deviceSerial, info.channelNo);
    RP_LOG(3, "CListItemWnd::SetCamInfo", "strCoverImgPath:%s", coverPath.toLocal8Bit().constData());
    // The file's header is read off this thread; the record takes the path
    // once it is known to hold a picture, unless another camera came since.
    const qint64 asked = ++m_nCoverCheck;
    // If a second SetCamInfo raises the counter from 1 to 2, the first check's late answer still
    // carries 1 and is dropped.
    CCoverLoader::instance()->checkFile(coverPath, this, [this, asked, coverPath](const CCoverLoader::Result &result) {
        if (result.holdsPicture && asked == m_nCoverCheck)
            m_camInfo.strCoverImgPath = coverPath;
    });

    SetCloudBtnStatus(info.cloudStatus);
}

CAMERA_INFORMATION CListItemWnd::GetCamInfo() const
{
    return m_camInfo;
}

void CListItemWnd::SetRenameEnable(bool enable)
{
    m_bRenameEnable = enable;
}

void CListItemWnd::ShowStateLine(bool show)
{
    ui->frame_2->setVisible(show);
}

void CListItemWnd::UpdateCoverImgPath(CAMERA_INFORMATION info)
{
    // An empty path is ignored, so it cannot wipe out one already known.
    if (!info.strCoverImgPath.isEmpty())
        m_camInfo.strCoverImgPath = info.strCoverImgPath;
}

void CListItemWnd::SetCloudBtnStatus(int type)
{
    CCamItemStyle::showCloudState(ui->cloundStateBtn, type);
}

void CListItemWnd::slotUpdateLstPlayingState(int camerId, bool bSert)
{
    if (camerId != m_camInfo.id)
        return;
    RP_LOG(3, "CListItemWnd::slotUpdateLstPlayingState", "bSert:%d", int(bSert));
    SetPlayingState(bSert);
}

void CListItemWnd::SetPlayingState(bool playing)
{
    CCamItemStyle::setState(ui->PlayingCtrl, "playing", playing);
    CCamItemStyle::setState(ui->devName, "playing", playing);
}

void CListItemWnd::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && m_bRenameEnable) {
        CCamItemStyle::execRenameMenu(this, [this] { OnModifyChannelName(); });
        // Returning here keeps the press from QWidget's handler, which ignores it and so lets it
        // travel on to the parent; other presses take that way.
        return;
    }
    QWidget::mousePressEvent(event);
}

void CListItemWnd::OnModifyChannelName()
{
    emit signalModifyChannelName(m_camInfo);
}

void CListItemWnd::paintEvent(QPaintEvent *)
{
    // A QWidget subclass does not paint its style sheet background by itself; drawing PE_Widget
    // does it.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
