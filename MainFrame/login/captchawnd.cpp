/*
 * Collects a captcha code and sends it with the account and password it holds. The picture arrives
 * through a signal of the shared CHttpClient, and OK starts the sign-in and disables the dialog.
 * The result goes to the sign-in window, not here: that window calls SetErrText for another try or
 * disposes of the dialog.
 */
#include "captchawnd.h"

#include "httpclient.h"
#include "loginres.h"
#include "popupshadow.h"
#include "ui_captchawnd.h"

#include <QKeyEvent>

CCaptchaWnd::CCaptchaWnd(QString account, QString password, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CaptchaWnd)
    , m_strAccount(account)
    , m_strPasswd(password)
{
    Login_InitResources();
    ui->setupUi(this);
    SetPopupFrame(this, ui->widget);
    InitCtrl();
}

CCaptchaWnd::~CCaptchaWnd()
{
    delete ui;
}

// Meant to run once, from the constructor after setupUi. A second run would add second
// connections, and one click would then run its slot twice.
void CCaptchaWnd::InitCtrl()
{
    ui->authcode_edit->setMaxLength(4);
    ui->authcode_edit->installEventFilter(this);
    ui->authcode_label->installEventFilter(this);
    ui->aouthWarnLab->clear();
    connect(ui->closeBtn, &QPushButton::clicked, this, &CCaptchaWnd::slot_CloseBtnClicked);
    connect(ui->okBtn, &QPushButton::clicked, this, &CCaptchaWnd::slot_OkBtnClicked);
    // textEdited reports typing only, so text set by code would leave the warning standing.
    connect(ui->authcode_edit, &QLineEdit::textEdited, ui->aouthWarnLab, &QLabel::clear);
    connect(CHttpClient::getInstance(), &CHttpClient::sigGetOpenAuthCaptcha, this,
            &CCaptchaWnd::slot_GetOpenAuthCaptcha);
}

// Replaces the values that the next OK and the next click on the picture will use.
void CCaptchaWnd::SetUserInfo(QString account, QString password)
{
    m_strAccount = account;
    m_strPasswd = password;
}

void CCaptchaWnd::SetErrText(QString text)
{
    ui->aouthWarnLab->setText(text);
    setEnabled(true);
}

void CCaptchaWnd::slot_OkBtnClicked()
{
    const QString captcha = ui->authcode_edit->text();
    if (captcha.isEmpty()) {
        ui->aouthWarnLab->setText(QStringLiteral("请输入验证码"));
        return;
    }
    CHttpClient::getInstance()->HttpAccountLogin(m_strAccount, m_strPasswd, captcha);
    // Stops a second OK while the request runs; SetErrText is what enables the dialog again.
    setEnabled(false);
}

void CCaptchaWnd::slot_CloseBtnClicked()
{
    // The sign-in window answers this signal with deleteLater, not delete, so the object is still
    // alive for close().
    emit sig_Close();
    close();
}

void CCaptchaWnd::slot_GetOpenAuthCaptcha(QPixmap pixmap)
{
    ui->authcode_label->setPixmap(pixmap);
}

bool CCaptchaWnd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->authcode_label && event->type() == QEvent::MouseButtonPress)
        CHttpClient::getInstance()->HttpGetOpenAuthCaptcha(m_strAccount);
    else if (watched == ui->authcode_edit && event->type() == QEvent::FocusIn)
        ui->line_3->setStyleSheet(QStringLiteral("background-color: #6188ff"));
    else if (watched == ui->authcode_edit && event->type() == QEvent::FocusOut)
        ui->line_3->setStyleSheet(QStringLiteral("background-color: #eff2ff"));
    // The events are only watched, not consumed, so the edit still handles its own focus changes.
    return QWidget::eventFilter(watched, event);
}

void CCaptchaWnd::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ui->okBtn->setFocus();
        ui->okBtn->click();
    }
    // Every key is accepted, Esc included, so none is passed on to the parent widget.
    event->accept();
}
