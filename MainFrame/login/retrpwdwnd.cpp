/*
 * Leads the user through four tab pages: mobile number, SMS code, new password, done. Each Send
 * method issues one request on the shared HTTP client, and the matching result slot drops its
 * connection, then shows an error or moves on. The resend countdown lives in m_nCountDown, the
 * timer and the text of getAouthBtn together, and slots compare that text to tell whether a new
 * code may be requested. Later requests read the phone number and the code from the fields again,
 * so both must stay filled in until the submit.
 */
#include "retrpwdwnd.h"

#include "httpclient.h"
#include "jsonparse.h"
#include "loginres.h"
#include "popupshadow.h"
#include "shellconstants.h"
#include "ui_retrievepwdwnd.h"

#include <QFocusEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// The whole body is compared with the timeout text; the result slots ask this before they hand the
// body to a parser.
bool isTimeout(const QByteArray &result)
{
    return result == shell::kTimeoutText;
}

} // namespace

CRetrPwdWnd::CRetrPwdWnd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RetrievePwdWnd)
{
    Login_InitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    SetPopupShadow(ui->widget);
    // InitCtrl reaches into the form's widgets, so it can run only after setupUi.
    InitCtrl();
}

CRetrPwdWnd::~CRetrPwdWnd()
{
    // The form object holds just pointers; the widgets themselves are children of this window and
    // go with it.
    delete ui;
}

void CRetrPwdWnd::InitCtrl()
{
    ui->tabWidget->setCurrentIndex(0);
    ui->phoneNumErrLab->clear();
    ui->aouthErrorLab->clear();
    ui->newPwdErrLab->clear();
    ui->confirmPwdLab->clear();
    m_nCountDown = 90;
    m_bPwdInvalid = false;
    m_pCountDownTimer = new QTimer(this);

    ui->newPasswdEdit->setEchoMode(QLineEdit::Password);
    ui->confirmPasswdEdit->setEchoMode(QLineEdit::Password);
    // An empty field counts as an unfinished match, not a wrong one, so the validator still lets
    // the user clear the field.
    const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    ui->phoneLineEdit->setValidator(new QRegularExpressionValidator(digits, ui->phoneLineEdit));
    ui->phoneLineEdit->setMaxLength(11);
    ui->aouthLineEdit->setValidator(new QRegularExpressionValidator(digits, ui->aouthLineEdit));
    ui->aouthLineEdit->setPlaceholderText(QStringLiteral("4位短信验证码"));
    ui->aouthLineEdit->setMaxLength(4);
    ui->newPasswdEdit->setMaxLength(30);
    // Bars the characters U+4E00 to U+9FA5 and accepts other text, the empty one included.
    ui->newPasswdEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[^\\x{4e00}-\\x{9fa5}]*$")), ui->newPasswdEdit));

    connect(ui->closeBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->phoneLineEdit, &QLineEdit::textEdited, this, &CRetrPwdWnd::slot_PhoneCtrlTextEdited);
    connect(ui->phoneStepBtn, &QPushButton::clicked, this, &CRetrPwdWnd::slot_PhoneStepBtnClicked);
    connect(ui->getAouthBtn, &QPushButton::clicked, this, &CRetrPwdWnd::slot_GetAouthBtnClicked);
    connect(m_pCountDownTimer, &QTimer::timeout, this, &CRetrPwdWnd::slot_AouthTimerOut);
    connect(ui->aouthLineEdit, &QLineEdit::textEdited, this, &CRetrPwdWnd::slot_AouthCtrlTextEdited);
    connect(ui->aouthStepBtn, &QPushButton::clicked, this, &CRetrPwdWnd::slot_AouthStepBtnClicked);
    connect(ui->newPasswdEdit, &QLineEdit::textEdited, this, &CRetrPwdWnd::slot_NewPasswdTextEdited);
    connect(ui->confirmPasswdEdit, &QLineEdit::textEdited, this, &CRetrPwdWnd::slot_ConfirmPasswdTextEdited);
    connect(ui->submitBtn, &QPushButton::clicked, this, &CRetrPwdWnd::slot_SubmitBtnClicked);
    // Without these two filters eventFilter would see nothing of the fields, and the checks made
    // on leaving them would not run.
    ui->phoneLineEdit->installEventFilter(this);
    ui->confirmPasswdEdit->installEventFilter(this);
}

void CRetrPwdWnd::showCountDown()
{
    // Pads the count to two digits, so 9 is shown as 重新发送(09).
    ui->getAouthBtn->setText(QStringLiteral("重新发送(%1)").arg(m_nCountDown, 2, 10, QLatin1Char('0')));
}

// ---- page 0: mobile number ----

void CRetrPwdWnd::slot_PhoneCtrlTextEdited(const QString &text)
{
    ui->phoneNumErrLab->clear();
    // The text comparison recognises a running countdown: while the button shows a count, even a
    // full 11 digits do not enable it. The literal must stay identical to the one
    // slot_AouthTimerOut sets.
    if (text.size() == 11)
        ui->getAouthBtn->setEnabled(ui->getAouthBtn->text() == QStringLiteral("获取验证码"));
    else
        ui->getAouthBtn->setEnabled(false);
}

// Makes the checks that wait until a field loses the focus. The event is passed on to the base
// class in every case, so the line edits still handle their own focus loss.
bool CRetrPwdWnd::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == ui->phoneLineEdit) {
            const QString phone = ui->phoneLineEdit->text();
            // An 11-digit number starting with 13 passes, one starting with 12 does not.
            static const QRegularExpression pattern(QStringLiteral("^1[3|4|5|7|8][0-9]{9}$"));
            if (!pattern.match(phone).hasMatch()) {
                ui->phoneNumErrLab->setText(phone.isEmpty() ? QStringLiteral("请输入手机号")
                                                            : QStringLiteral("手机号码有误"));
                ui->getAouthBtn->setEnabled(false);
            } else {
                ui->phoneNumErrLab->clear();
                ui->getAouthBtn->setEnabled(true);
            }
        } else if (watched == ui->confirmPasswdEdit) {
            const QString confirm = ui->confirmPasswdEdit->text();
            const QString password = ui->newPasswdEdit->text();
            // Two empty fields are equal as well, so emptiness is tested apart. m_bPwdInvalid
            // carries the verdict slot_NewPasswdTextEdited reached on the password itself.
            if (confirm == password && !confirm.isEmpty() && !m_bPwdInvalid) {
                ui->confirmPwdLab->clear();
                ui->submitBtn->setEnabled(true);
            } else {
                ui->submitBtn->setEnabled(false);
                if (!confirm.isEmpty() && confirm != password)
                    ui->confirmPwdLab->setText(QStringLiteral("密码不一致"));
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CRetrPwdWnd::slot_PhoneStepBtnClicked()
{
    const QString phone = ui->phoneLineEdit->text();
    if (phone.isEmpty()) {
        ui->phoneNumErrLab->setText(QStringLiteral("请输入手机号"));
        return;
    }
    if (phone.size() != 11) {
        ui->phoneNumErrLab->setText(QStringLiteral("手机号错误"));
        return;
    }
    SendCountOpenChk();
}

// Asks the service about the number before any SMS goes out; slot_CountOpenCheckResult continues
// from there. Both the step button and the resend button come through here, so a resend repeats
// the check.
void CRetrPwdWnd::SendCountOpenChk()
{
    ui->phoneNumErrLab->clear();
    CHttpClient *client = CHttpClient::getInstance();
    // Qt calls a slot once per connection, so a second press before the reply would have that
    // reply handled twice. Dropping the old connection first keeps it at one; the other Send
    // methods do the same.
    disconnect(client, &CHttpClient::sigCountOpenCheck, this, &CRetrPwdWnd::slot_CountOpenCheckResult);
    connect(client, &CHttpClient::sigCountOpenCheck, this, &CRetrPwdWnd::slot_CountOpenCheckResult);
    client->HttpCountOpenChk(ui->phoneLineEdit->text(), QStringLiteral("2"), false);
}

void CRetrPwdWnd::slot_CountOpenCheckResult(QByteArray result)
{
    // The client is shared and its signal reaches whoever is connected, so this window listens
    // only between its request and the reply.
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigCountOpenCheck, this,
               &CRetrPwdWnd::slot_CountOpenCheckResult);
    if (isTimeout(result)) {
        ui->phoneNumErrLab->setText(QStringLiteral("服务超时"));
        return;
    }
    bool registered = false;
    if (!CJsonParse::ParseOpenCountChkResult(result, registered)) {
        ui->phoneNumErrLab->setText(QStringLiteral("服务异常"));
        return;
    }
    if (!registered) {
        ui->phoneNumErrLab->setText(QStringLiteral("账号或密码错误"));
        return;
    }
    ui->phoneNumErrLab->clear();
    ui->tabWidget->setCurrentIndex(1);
    SendResetPaswdSms();
}

// ---- page 1: SMS code ----

void CRetrPwdWnd::SendResetPaswdSms()
{
    ui->aouthErrorLab->clear();
    CHttpClient *client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigGetResetPaswdSms, this, &CRetrPwdWnd::slot_GetResetPaswdSmsResult);
    connect(client, &CHttpClient::sigGetResetPaswdSms, this, &CRetrPwdWnd::slot_GetResetPaswdSmsResult);
    client->HttpGetResetPaswdSms(ui->phoneLineEdit->text());
    // The countdown starts with the request, not with the reply: 90 drops to 89 and the button
    // first reads 重新发送(89). The tick length is read at each start, so a changed interval applies
    // from the next start on.
    m_pCountDownTimer->stop();
    m_pCountDownTimer->start(m_nTickMs);
    --m_nCountDown;
    showCountDown();
    ui->getAouthBtn->setEnabled(false);
    ui->aouthLineEdit->setFocus();
}

// Takes one off per tick. When 1 becomes 0, the timer stops and the label, the count of 90 and the
// enabled state are restored together; they must change as one, since other slots read the label
// as the sign that no countdown runs.
void CRetrPwdWnd::slot_AouthTimerOut()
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
}

// On a timeout or a refusal the countdown simply runs on, so the resend button ignores clicks
// until it has run out. The service's own message is preferred to the fixed text.
void CRetrPwdWnd::slot_GetResetPaswdSmsResult(QByteArray result)
{
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetResetPaswdSms, this,
               &CRetrPwdWnd::slot_GetResetPaswdSmsResult);
    if (isTimeout(result)) {
        ui->aouthErrorLab->setText(QStringLiteral("服务超时"));
        return;
    }
    QString code;
    QString msg;
    if (CJsonParse::ParseResetPaswdSmsResult(result, code, msg)) {
        ui->aouthErrorLab->clear();
        m_pCountDownTimer->start(m_nTickMs);
        --m_nCountDown;
        showCountDown();
        ui->getAouthBtn->setEnabled(false);
        ui->aouthLineEdit->setFocus();
        return;
    }
    ui->aouthErrorLab->setText(msg.isEmpty() ? QStringLiteral("获取验证码出错，请稍后重试") : msg);
}

void CRetrPwdWnd::slot_GetAouthBtnClicked()
{
    // The text is tested although the button is disabled during a countdown, because eventFilter
    // enables it again whenever a valid number loses the focus.
    if (ui->getAouthBtn->text() != QStringLiteral("获取验证码") || ui->phoneLineEdit->text().isEmpty())
        return;
    m_pCountDownTimer->stop();
    SendCountOpenChk();
}

void CRetrPwdWnd::slot_AouthCtrlTextEdited(const QString &)
{
    ui->aouthErrorLab->clear();
}

void CRetrPwdWnd::slot_AouthStepBtnClicked()
{
    ui->aouthErrorLab->clear();
    // Only an empty field is stopped here. The validator and the length limit keep the input to at
    // most four digits, and the service decides whether the code is right.
    if (ui->aouthLineEdit->text().isEmpty()) {
        ui->aouthErrorLab->setText(QStringLiteral("请输入验证码"));
        return;
    }
    SendResetPaswdChkSms();
}

void CRetrPwdWnd::SendResetPaswdChkSms()
{
    CHttpClient *client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigResetPaswdChkSmsResult, this, &CRetrPwdWnd::slot_ResetPaswdChkSmsResult);
    connect(client, &CHttpClient::sigResetPaswdChkSmsResult, this, &CRetrPwdWnd::slot_ResetPaswdChkSmsResult);
    client->HttpResetPaswdChkSms(ui->phoneLineEdit->text(), ui->aouthLineEdit->text());
}

void CRetrPwdWnd::slot_ResetPaswdChkSmsResult(QByteArray result)
{
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigResetPaswdChkSmsResult, this,
               &CRetrPwdWnd::slot_ResetPaswdChkSmsResult);
    if (isTimeout(result)) {
        ui->aouthErrorLab->setText(QStringLiteral("服务超时"));
        return;
    }
    QString code;
    QString msg;
    // Once the code is accepted no resend is needed, so the countdown ends before the password
    // page opens.
    if (CJsonParse::ParseChkResetPaswdSmsResult(result, code, msg)) {
        m_pCountDownTimer->stop();
        ui->tabWidget->setCurrentIndex(2);
        return;
    }
    // The parser delivers the code as text here, hence the string comparison. This one code gets a
    // fixed wording; others show the service's message, or a general text if that is empty.
    if (code == QLatin1String("-51"))
        ui->aouthErrorLab->setText(QStringLiteral("验证码错误"));
    else
        ui->aouthErrorLab->setText(msg.isEmpty() ? QStringLiteral("服务异常，请稍后重试") : msg);
}

// ---- page 2: new password ----

void CRetrPwdWnd::slot_NewPasswdTextEdited(const QString &password)
{
    // The match is judged again on edits of the first field too, because they can break or restore
    // a match with a confirmation already typed.
    const QString confirm = ui->confirmPasswdEdit->text();
    if (!confirm.isEmpty() && confirm != password)
        ui->confirmPwdLab->setText(QStringLiteral("密码不一致"));
    else
        ui->confirmPwdLab->clear();

    const QString rule = QStringLiteral("密码至少8位，需包含大写/小写、数字、特殊符号");
    if (password.isEmpty()) {
        ui->newPwdErrLab->setText(QStringLiteral("新密码不得为空"));
        ui->submitBtn->setEnabled(false);
        return;
    }
    if (password.size() < 8) {
        ui->newPwdErrLab->setText(rule);
        m_bPwdInvalid = true;
        ui->submitBtn->setEnabled(false);
        return;
    }
    static const QRegularExpression special(QStringLiteral("[^0-9A-Za-z]+"));
    static const QRegularExpression digit(QStringLiteral("[0-9]+"));
    static const QRegularExpression upper(QStringLiteral("[A-Z]+"));
    static const QRegularExpression lower(QStringLiteral("[a-z]+"));
    const int others = int(digit.match(password).hasMatch()) + int(upper.match(password).hasMatch())
        + int(lower.match(password).hasMatch());
    // With a special character, two of digit, upper case and lower case are enough; without one,
    // all three are needed. So "abcd123!" passes with 2 and "Abcd1234" with 3, while "abcd1234"
    // has only 2 and fails.
    const bool passes = special.match(password).hasMatch() ? others >= 2 : others == 3;
    if (passes) {
        ui->newPwdErrLab->clear();
        m_bPwdInvalid = false;
    } else {
        ui->newPwdErrLab->setText(rule);
        m_bPwdInvalid = true;
        ui->submitBtn->setEnabled(false);
    }
    // Has the last word on the button: a password that passes the rule is not enough while the
    // confirmation is empty or different.
    ui->submitBtn->setEnabled(!confirm.isEmpty() && ui->confirmPwdLab->text().isEmpty() && confirm == password
                              && !m_bPwdInvalid);
}

void CRetrPwdWnd::slot_ConfirmPasswdTextEdited(const QString &confirm)
{
    // No mismatch text appears while typing, since a half-typed confirmation naturally differs;
    // eventFilter shows it when the field loses the focus.
    ui->confirmPwdLab->clear();
    const QString password = ui->newPasswdEdit->text();
    // The empty password needs its own test: slot_NewPasswdTextEdited leaves m_bPwdInvalid as it
    // was for one, and two empty fields compare equal.
    ui->submitBtn->setEnabled(confirm == password && !password.isEmpty() && !m_bPwdInvalid);
}

void CRetrPwdWnd::slot_SubmitBtnClicked()
{
    SendResetPaswdSubmit();
}

void CRetrPwdWnd::SendResetPaswdSubmit()
{
    CHttpClient *client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigResetPaswdSubmitResult, this, &CRetrPwdWnd::slot_ResetPaswdSubmitResult);
    connect(client, &CHttpClient::sigResetPaswdSubmitResult, this, &CRetrPwdWnd::slot_ResetPaswdSubmitResult);
    // All three arguments are strings, so a swapped order would still compile: number, new
    // password, SMS code.
    client->HttpResetPaswdSubmit(ui->phoneLineEdit->text(), ui->newPasswdEdit->text(), ui->aouthLineEdit->text());
}

void CRetrPwdWnd::slot_ResetPaswdSubmitResult(QByteArray result)
{
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigResetPaswdSubmitResult, this,
               &CRetrPwdWnd::slot_ResetPaswdSubmitResult);
    // Failures stay on the password page and use the confirmation's label; the submit button is
    // left as it is, so the user can press it again.
    if (isTimeout(result)) {
        ui->confirmPwdLab->setText(QStringLiteral("操作超时"));
        return;
    }
    QString code;
    QString msg;
    if (CJsonParse::ParseResetPaswdSubmitResult(result, code, msg)) {
        m_pCountDownTimer->stop();
        ui->tabWidget->setCurrentIndex(3);
        // With this window as the context, the pending call is dropped if the user closes the
        // window first and it is destroyed.
        QTimer::singleShot(m_nCloseDelayMs, this, &QWidget::close);
        return;
    }
    ui->confirmPwdLab->setText(msg.isEmpty() ? QStringLiteral("服务异常,操作失败") : msg);
}
