/*
 * Has the user confirm an account by SMS code and then signs in again. The code button requests
 * the SMS and starts a countdown that blocks it; the next button sends the typed code with the
 * account and password given at construction; the reply slot shows an error, or switches to the
 * second page and starts the sign-in. The error label is state as well as display: while it holds
 * text, no code is sent.
 */
#include "terminalbindwnd.h"

#include "httpclient.h"
#include "jsonparse.h"
#include "loginres.h"
#include "popupshadow.h"
#include "shellconstants.h"
#include "ui_terminalbindwnd.h"

#include <QRegularExpressionValidator>
#include <QTimer>

CTerminalBindWnd::CTerminalBindWnd(QString account, QString password, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TerminalBindWnd)
    , m_strAccount(account)
    , m_strPasswd(password)
{
    Login_InitResources();
    ui->setupUi(this);
    SetPopupFrame(this, ui->widget);
    InitCtrl();
}

CTerminalBindWnd::~CTerminalBindWnd()
{
    delete ui;
}

void CTerminalBindWnd::InitCtrl()
{
    m_nCountDown = 90;
    ui->tabWidget->setCurrentIndex(0);
    // Keeps the first three and last four characters: 12345678901 is shown as 123****8901.
    // Requests use m_strAccount, not this masked text.
    ui->phoneLineEdit->setText(m_strAccount.left(3) + QStringLiteral("****") + m_strAccount.right(4));
    ui->aouthLineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]+$")), ui->aouthLineEdit));
    ui->aouthLineEdit->setMaxLength(4);
    ui->aouthErrorLab->clear();

    m_pCountDownTimer = new QTimer(this);
    connect(ui->closeBtn, &QPushButton::clicked, this, &CTerminalBindWnd::slot_CloseBtnClicked);
    connect(ui->getAouthBtn, &QPushButton::clicked, this, &CTerminalBindWnd::slot_GetAouthBtnClicked);
    connect(ui->nextStepBtn, &QPushButton::clicked, this, &CTerminalBindWnd::slot_NextStepBtnClicked);
    connect(ui->aouthLineEdit, &QLineEdit::textEdited, this, &CTerminalBindWnd::slot_AouthCtrlTextEdited);
    // Connected once for the window's life, not per request as in CRetrPwdWnd, so pressing the
    // next button again adds no second call.
    connect(CHttpClient::getInstance(), &CHttpClient::sigAddSignResult, this, &CTerminalBindWnd::slot_AddSignResult);
    connect(m_pCountDownTimer, &QTimer::timeout, this, &CTerminalBindWnd::slot_AouthTimerOut);
}

void CTerminalBindWnd::showCountDown()
{
    ui->getAouthBtn->setText(QStringLiteral("重新发送(%1)").arg(m_nCountDown, 2, 10, QLatin1Char('0')));
}

void CTerminalBindWnd::slot_GetAouthBtnClicked()
{
    CHttpClient::getInstance()->HttpGetSignSms(m_strAccount, m_strPasswd);
    ui->getAouthBtn->setEnabled(false);
    // The countdown does not wait for a reply: 90 becomes 89 at the click, and 89 ticks later the
    // button is released.
    --m_nCountDown;
    showCountDown();
    m_pCountDownTimer->stop();
    m_pCountDownTimer->start(m_nTickMs);
}

void CTerminalBindWnd::slot_AouthTimerOut()
{
    --m_nCountDown;
    if (m_nCountDown <= 0) {
        m_pCountDownTimer->stop();
        ui->getAouthBtn->setText(QStringLiteral("获取验证码"));
        m_nCountDown = 90;
        ui->getAouthBtn->setEnabled(true);
        return;
    }
    showCountDown();
    ui->getAouthBtn->setEnabled(false);
}

void CTerminalBindWnd::slot_AouthCtrlTextEdited(QString)
{
    ui->aouthErrorLab->clear();
}

void CTerminalBindWnd::slot_NextStepBtnClicked()
{
    const QString code = ui->aouthLineEdit->text();
    if (code.isEmpty()) {
        ui->aouthErrorLab->setText(QStringLiteral("请输入验证码"));
        return;
    }
    // A rejected code or a timeout leaves its text in the label, so further presses do nothing
    // until an edit of the code clears it.
    if (!ui->aouthErrorLab->text().isEmpty())
        return;
    CHttpClient::getInstance()->HttpSignAdd(m_strAccount, m_strPasswd, code);
}

void CTerminalBindWnd::slot_AddSignResult(QByteArray result)
{
    if (result == shell::kTimeoutText) {
        ui->aouthErrorLab->setText(QStringLiteral("服务超时"));
        return;
    }
    QString msg;
    // Starts at 0 so that a reply for which the parser sets no code is not taken for -51.
    int retcode = 0;
    if (CJsonParse::ParseSignAddResult(result, msg, retcode)) {
        ui->tabWidget->setCurrentIndex(1);
        CHttpClient::getInstance()->HttpAccountLogin(m_strAccount, m_strPasswd, QString());
        return;
    }
    if (retcode == -51)
        msg = QStringLiteral("验证码错误");
    ui->aouthErrorLab->setText(msg.isEmpty() ? QStringLiteral("服务异常") : msg);
}

void CTerminalBindWnd::slot_CloseBtnClicked()
{
    // Neither the countdown nor the connection to the client is ended here.
    close();
}
