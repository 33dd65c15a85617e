#include "scrolltotopwnd.h"
#include "ui_scrolltotopwnd.h"

#include "respanelres.h"

#include <QGraphicsDropShadowEffect>

CScrollToTopWnd::CScrollToTopWnd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ScrollToTopWnd)
{
    ResPanel_InitResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    ui->pageLbel->show();
    ui->topBtn->hide();
    setFixedSize(72, 42);
    connect(ui->topBtn, &QPushButton::clicked, this, &CScrollToTopWnd::OnToTopBtnClicked);

    auto *shadow = new QGraphicsDropShadowEffect(ui->frame);
    shadow->setBlurRadius(6);
    shadow->setColor(QColor(97, 136, 255, 90));
    shadow->setOffset(0, 0);
    ui->frame->setGraphicsEffect(shadow);
}

CScrollToTopWnd::~CScrollToTopWnd()
{
    delete ui;
}

void CScrollToTopWnd::setPageText(const QString &text)
{
    ui->pageLbel->setText(text);
}

QString CScrollToTopWnd::pageText() const
{
    return ui->pageLbel->text();
}

void CScrollToTopWnd::OnToTopBtnClicked()
{
    emit ScrollToTopSignal();
    hide();
}

void CScrollToTopWnd::setFrameBackground(const char *color)
{
    ui->frame->setStyleSheet(QStringLiteral("QFrame#frame{border-radius:15px;background-color:%1;}")
                                 .arg(QLatin1String(color)));
}

void CScrollToTopWnd::enterEvent(QEvent *event)
{
    ui->pageLbel->hide();
    ui->topBtn->show();
    setFrameBackground("#ffffff");
    QWidget::enterEvent(event);
}

void CScrollToTopWnd::leaveEvent(QEvent *event)
{
    ui->pageLbel->show();
    ui->topBtn->hide();
    setFrameBackground("rgba(255, 255, 255, 100)");
    QWidget::leaveEvent(event);
}
