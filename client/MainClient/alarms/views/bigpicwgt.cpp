#include "bigpicwgt.h"

#include "alarmdialogsres.h"
#include "ui_bigpicwgt.h"
#include "windowmessages.h"
#include "winmsg.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>

BigPicWgt::BigPicWgt(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::BigPicWgt)
{
    AlarmDialogs_InitResources();
    ui->setupUi(this);
    setAutoFillBackground(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositing manager the veil is laid over a copy of what is
    // behind (OpaqueWindows) rather than cut away.
    setProperty("opaqueWindowsVeil", true);
    // X11 window managers draw no shadow under a frameless window: nothing to clear.
    connect(ui->clsBtn, &QPushButton::clicked, this, &BigPicWgt::slot_clkClsBtn);
}

BigPicWgt::~BigPicWgt()
{
    delete ui;
}

void BigPicWgt::SetPixmap(QPixmap pixmap)
{
    ui->midWgt->setCurrentWidget(ui->picWgtPage);
    ui->picLbl->setPixmap(pixmap);
}

void BigPicWgt::ShowStyledPic(QString styleSheet)
{
    ui->midWgt->setCurrentWidget(ui->errNotePage);
    ui->errNoteLbl->setStyleSheet(styleSheet);
}

void BigPicWgt::slot_clkClsBtn()
{
    // A handle of 0 names no window: the message goes nowhere.
    if (m_hParentWnd)
        SendMessage(HWND(quintptr(quint32(m_hParentWnd))), WM_MODAL_DLG_STATE, 10, 1);
    hide();
}

void BigPicWgt::keyPressEvent(QKeyEvent* event)
{
    // No key closes the viewer: only its close button does.
    Q_UNUSED(event->key());
}

void BigPicWgt::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
