/*
 * Switches one overlay between its play button and its picture label, which also carries the
 * loading animation. ShowButton and ShowLabel show the overlay itself; SetLoading changes only its
 * children.
 */
#include "butlblwgt.h"

#include "alarmdialogsres.h"
#include "ui_butlblwgt.h"

#include <QMovie>

ButLblWgt::ButLblWgt(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ButLblWgt)
{
    AlarmDialogs_InitResources();
    // The module's form names the overlay "butLblWgt" after construction.
    ui->setupUi(this);
    m_pMovie = new QMovie(QStringLiteral(":/Skin/main/loading.gif"), QByteArray());
    ui->mvNoteLbl->hide();
    connect(ui->but, &QPushButton::clicked, this, &ButLblWgt::sigButClked);
}

ButLblWgt::~ButLblWgt()
{
    // The movie has no parent, so it is deleted here, once the label has let go of it.
    ui->picLbl->setMovie(nullptr);
    delete m_pMovie;
    delete ui;
}

void ButLblWgt::ShowButton(bool bShow)
{
    show();
    raise();
    ui->but->setVisible(bShow);
    ui->picLbl->setVisible(!bShow);
}

void ButLblWgt::ShowLabel(bool bShow)
{
    ui->picLbl->setVisible(bShow);
    ui->but->setVisible(!bShow);
    raise();
    show();
}

bool ButLblWgt::IsLabelVisible() const
{
    return ui->picLbl->isVisible();
}

void ButLblWgt::SetLoading(bool bLoading, bool)
{
    // Clearing also detaches a movie, so it must come before setMovie.
    ui->picLbl->clear();
    if (bLoading) {
        ui->picLbl->setMovie(m_pMovie);
        m_pMovie->start();
        ui->mvNoteLbl->show();
        ui->picLbl->show();
        ui->but->hide();
    } else {
        ui->picLbl->setMovie(nullptr);
        m_pMovie->stop();
        ui->mvNoteLbl->hide();
        // The button stays hidden after a loading phase until ShowButton(true) or ShowLabel(false)
        // brings it back.
        ui->picLbl->hide();
    }
}
