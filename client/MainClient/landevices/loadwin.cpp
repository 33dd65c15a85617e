/*
 * Shows a window with a loading page and an error page, and runs its animation with the first of
 * them. The owner picks the page; the close button only hides the window, so it can be shown
 * again.
 */
#include "loadwin.h"

#include "ui_loadwin.h"

#include <QGraphicsDropShadowEffect>
#include <QMovie>

LoadWin::LoadWin(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::LoadWin)
{
    m_pUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 0);
    m_pUi->frame->setGraphicsEffect(shadow);

    m_pMovie = new QMovie(QStringLiteral(":/Skin/icon_loading.gif"), QByteArray(), this);
    m_pUi->Load_Label->setMovie(m_pMovie);
    m_pMovie->start();
    m_pUi->stackedWidget->setCurrentIndex(0);

    connect(m_pUi->Close_Btn, &QPushButton::clicked, this, &QWidget::hide);
    // The page goes back to loading before the signal is sent, so a receiver that fails at once
    // can still bring the error page up again.
    connect(m_pUi->Reset_Btn, &QPushButton::clicked, this, [this] {
        ShowLoadingPage();
        emit sendReset_Signal();
    });
}

LoadWin::~LoadWin()
{
    delete m_pUi;
}

void LoadWin::ShowLoadingPage()
{
    m_pMovie->start();
    m_pUi->stackedWidget->setCurrentIndex(0);
}

void LoadWin::ShowErrorPage()
{
    m_pMovie->stop();
    m_pUi->stackedWidget->setCurrentIndex(1);
}

int LoadWin::CurrentPage() const
{
    return m_pUi->stackedWidget->currentIndex();
}
