/*
 * Builds a frameless message box from its form and reports the user's choice by signal instead of
 * a dialog result. The constructor settles the buttons for the life of the box, while icon and
 * text can be replaced before it is shown again. Both answer slots hide the box and then emit
 * sigClsMsgBx.
 */
#include "alarmmsgbox.h"

#include "alarmdialogsres.h"
#include "ui_alarmmsgbox.h"

#include <QGraphicsDropShadowEffect>

namespace alertdesk {

CMsgBox::CMsgBox(QWidget* parent, int nBtnType, int nIconType, QString text)
    : QDialog(parent)
    , ui(new Ui::MsgBox)
{
    // Must come before the icon is set, whose style sheet refers to a path inside these resources.
    AlarmDialogs_InitResources();
    ui->setupUi(this);
    setWindowOpacity(1.0);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    if (nBtnType == 1) {
        // Shifts OK from its place in the form towards the room Cancel leaves: an x of 60 becomes
        // 140.
        const QRect ok = ui->okbtn->geometry();
        ui->okbtn->setGeometry(ok.x() + 80, ok.y(), ok.width(), ok.height());
        ui->cancelbtn->hide();
    }
    SetMsgInfo(nIconType, text);
    connect(ui->closebtn, &QPushButton::clicked, this, &CMsgBox::OnCloseBtnClicked);
    connect(ui->okbtn, &QPushButton::clicked, this, &CMsgBox::OnOkBtnClicked);
    connect(ui->cancelbtn, &QPushButton::clicked, this, &CMsgBox::OnCloseBtnClicked);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(97, 134, 255, 127));
    shadow->setOffset(0, 4);
    // The widget takes ownership of the effect.
    ui->widget->setGraphicsEffect(shadow);
}

CMsgBox::~CMsgBox()
{
    delete ui;
}

void CMsgBox::SetMsgInfo(int nIconType, QString text)
{
    switch (nIconType) {
    case 0:
    case 1:
        ui->piclabel->setStyleSheet(QStringLiteral("border-image: url(:/alarmdialogs/Skin/msgbox/icon_hint.png);"));
        break;
    case 2:
        ui->piclabel->setStyleSheet(QStringLiteral("border-image: url(:/alarmdialogs/Skin/msgbox/icon_error.png);"));
        break;
    default:
        break;
    }
    ui->msgtext->setText(text);
}

void CMsgBox::SetMsgText(QString text)
{
    ui->msgtext->setText(text);
}

void CMsgBox::OnCloseBtnClicked()
{
    // Hidden before the signal, so that a slot which shows the box again is not undone on return.
    hide();
    emit sigClsMsgBx(1);
}

void CMsgBox::OnOkBtnClicked()
{
    hide();
    emit sigClsMsgBx(2);
}

// The box stays where its owner centred it: dragging does not move it.
void CMsgBox::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
}

void CMsgBox::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
}

void CMsgBox::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
}

} // namespace alertdesk
