/*
 * Swaps a loading animation and a closing text within one row. InitCtrl hands the movie to its
 * label, and setLoadState then picks which of the two shows, letting the movie run only while it
 * can be seen.
 */
#include "loadwnd.h"
#include "ui_loadwnd.h"

#include "respanelres.h"

#include <QMovie>

CLoadWnd::CLoadWnd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LoadWnd)
{
    ResPanel_InitResources();
    ui->setupUi(this);
    InitCtrl();
}

CLoadWnd::~CLoadWnd()
{
    delete ui;
}

void CLoadWnd::InitCtrl()
{
    // This is a public slot and may run again, so the movie is made only once; its parent is this
    // widget, which frees it.
    if (!m_pMovie)
        m_pMovie = new QMovie(QStringLiteral(":/resourcepanel/PubSkin/image/icon_loading.gif"), QByteArray(), this);
    ui->loadLabel->setMovie(m_pMovie);
}

void CLoadWnd::setLoadState(int state)
{
    if (state == 0) {
        ui->textLabel->hide();
        ui->loadLabel->show();
        ui->horizontalSpacer->changeSize(70, 10, QSizePolicy::Fixed, QSizePolicy::Minimum);
        ui->horizontalLayout->invalidate();
        if (m_pMovie->state() != QMovie::Running)
            m_pMovie->start();
    } else if (state == 3) {
        ui->textLabel->setText(QStringLiteral("已加载完成"));
        ui->textLabel->show();
        ui->loadLabel->hide();
        ui->horizontalSpacer->changeSize(50, 10, QSizePolicy::Fixed, QSizePolicy::Minimum);
        ui->horizontalLayout->invalidate();
        if (m_pMovie->state() != QMovie::NotRunning)
            m_pMovie->stop();
    }
}
