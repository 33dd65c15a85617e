/*
 * Runs the sign-in window, which switches between a QR code page and an account page. For an
 * account, slot_LoginBtnClicked checks the form, sends the request and locks the form;
 * slot_UserCountLogin then acts on the result code and may open the captcha or the terminal
 * binding window. A successful sign-in asks for the user info, and GetUserInfoSlot finishes with
 * sigLogSuc. The registration window takes a side path: its page sends messages that fill the form
 * and press the same sign-in button. The form's fields are read again at each stage, so they must
 * stay unchanged while a request runs.
 */
#include "loginwnd.h"

#include "capslockstate.h"
#include "captchawnd.h"
#include "customlogo.h"
#include "desktopwindows.h"
#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "loginres.h"
#include "modalmsgwnd.h"
#include "popupshadow.h"
#include "retrpwdwnd.h"
#include "shadow.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "terminalbindwnd.h"
#include "ui_loginwnd.h"
#include "webwnd.h"
#include "windowplace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

// Links the registration window with token refreshes: loadUrl hands it over, and
// slot_UpdateOpenedModuleToken reacts only to results that carry it.
const char kRegisterKey[] = "new-register";
// Also the first step of the animation in slot_LoginingTimerOut, which finds its place by
// comparing the button's text.
const char kLoginText[] = "登 录";
const char kSignInRunningText[] = "上一次登录尚未结束，请稍后再试";

// The sign-in rule for a mobile number.
bool isMobileAccount(const QString &account)
{
    // 12345678901 passes; 22345678901 fails on its first digit and 1234567890 on its length.
    return account.size() == 11 && account.startsWith(QLatin1Char('1'))
        && QRegularExpression(QStringLiteral("^[0-9]+$")).match(account).hasMatch();
}

const char kArrowHidden[] =
    "QComboBox{border:none;background:transparent;font-family:\"Microsoft YaHei\";font-size:14px;color:#4f5466;}"
    "QComboBox::drop-down{width:0px;border:none;}";
const char kArrowShown[] =
    "QComboBox{border:none;background:transparent;font-family:\"Microsoft YaHei\";font-size:14px;color:#4f5466;}"
    "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top right;width:12px;height:12px;"
    "top:6px;right:5px;border:none;}"
    "QComboBox::down-arrow{image:url(:/Skin/LoginWnd/arrow_down.png);width:12px;height:12px;}"
    "QComboBox QAbstractItemView{border:1px solid #e0e0e0;background:#ffffff;outline:0px;"
    "selection-background-color:#eef2ff;selection-color:#6186ff;}";

} // namespace

CLoginWnd::CLoginWnd(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LoginWnd)
{
    // Comes before setupUi so that the images named in the form can be found; InitCtrl comes last
    // because it needs the finished widgets.
    Login_InitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::Dialog);
    setWindowIcon(QIcon(QStringLiteral(":/MainFrame.ico")));
    setAttribute(Qt::WA_TranslucentBackground);
    SetPopupShadow(ui->loginTabWgt);
    InitCtrl();
}

CLoginWnd::~CLoginWnd()
{
    if (m_nHeartTimerId != -1)
        killTimer(m_nHeartTimerId);
    if (m_pWebSocket) {
        // Disconnected first, since abort() can send signals that would otherwise run slots of a
        // window being destroyed.
        m_pWebSocket->disconnect(this);
        m_pWebSocket->abort();
        delete m_pWebSocket;
    }
    // The registration window is created without a parent, so nothing else deletes it. The captcha
    // and binding windows are children of this one and go with it.
    if (m_pRegWnd) {
        m_pRegWnd->disconnect(this);
        delete m_pRegWnd;
    }
    delete m_pLoadingMovie;
    delete m_pLoginHistory;
    delete ui;
}

// Called once, by the constructor. Connections come before whatever triggers them, and the account
// list is filled only after the edit, the view and the history object exist.
void CLoginWnd::InitCtrl()
{
    m_nHeartTimerId = -1;
    m_nHeartInterval = 5000;
    m_bPressed = false;
    m_ptPress = QPoint(0, 0);
    m_strDownloadUrl.clear();
    m_pCaptchaWnd = nullptr;

    CHttpClient *client = CHttpClient::getInstance();
    setupQrSocket();
    connect(ui->updateCodeBtn, &QPushButton::clicked, this, &CLoginWnd::OnUpdateBtnClicked);
    connect(ui->backBtn, &QPushButton::clicked, this, &CLoginWnd::slot_backClk);
    connect(ui->backQrcBtn, &QPushButton::clicked, this, &CLoginWnd::slot_backClk);
    connect(ui->creatCorpBtn, &QPushButton::clicked, this, [client] {
        // The address is looked up at each click: the configured one if there is one, otherwise
        // the client's server address.
        const QString base =
            CGlobalParam::GetCfgValue(QLatin1String(shell::kCfgServUrl), client->GetServerUrl()).toString();
        QDesktopServices::openUrl(QUrl(base + QStringLiteral("/login")));
    });
    connect(ui->closeBtn, &QPushButton::clicked, this, &CLoginWnd::slot_clsClked);
    connect(ui->closeBtn_2, &QPushButton::clicked, this, &CLoginWnd::slot_clsClked);
    connect(ui->closeBtn_3, &QPushButton::clicked, this, &CLoginWnd::slot_clsClked);
    connect(client, &CHttpClient::GetUserInfoSig, this, &CLoginWnd::GetUserInfoSlot);

    // Acts as a user's click and fetches the first code. It relies on the connection to
    // OnUpdateBtnClicked made above.
    ui->updateCodeBtn->click();

    connect(client, &CHttpClient::sigGetLoginResponse, this, &CLoginWnd::slot_UserCountLogin);
    m_pLoginingTimer = new QTimer(this);
    connect(m_pLoginingTimer, &QTimer::timeout, this, &CLoginWnd::slot_LoginingTimerOut);

    ui->loginTypeTabWgt->setCurrentIndex(0);
    m_pCapsTip = nullptr;
    m_bPasswdFocus = false;
    ui->warninglabel->clear();
    ui->noPwdErrLab->clear();
    m_pTerminalBindWnd = nullptr;

    QLineEdit *accountEdit = ui->usernamecombo->lineEdit();
    // Limits typing to digits, and the next call to eleven of them. The leading 1 is checked only
    // when the user signs in.
    accountEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]+$")), accountEdit));
    accountEdit->setMaxLength(11);
    // Return signs in; it must not add the typed text to the list.
    ui->usernamecombo->setInsertPolicy(QComboBox::NoInsert);
    ui->usernamecombo->installEventFilter(this);
    ui->passwd_edit->installEventFilter(this);
    // textEdited comes from typing only, so a password filled in from the history doesn't clear
    // the error or hide the Caps Lock tip.
    connect(ui->passwd_edit, &QLineEdit::textEdited, this, [this] {
        ui->noPwdErrLab->clear();
        showCapsTip(false);
    });
    connect(ui->usernamecombo, &QComboBox::currentTextChanged, ui->warninglabel, &QLabel::clear);
    connect(ui->usernamecombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CLoginWnd::slot_ChangeUserListCombo);

    connect(ui->loginTypeBtn, &QCheckBox::clicked, this, &CLoginWnd::slot_loginTypeBtnClicked);
    connect(ui->loginTypeCtrl, &QCheckBox::clicked, this, &CLoginWnd::slot_loginTypeCtrlClicked);
    connect(ui->loginbtn, &QPushButton::clicked, this, &CLoginWnd::slot_LoginBtnClicked);
    ui->passwd_edit->setEchoMode(QLineEdit::Password);
    setTabOrder(ui->usernamecombo, ui->passwd_edit);
    auto *accountView = new QListView(ui->usernamecombo);
    ui->usernamecombo->setView(accountView);
    // Has to follow setView. Only then does the view sit in the combo's pop-up, whose flags are
    // meant here; before that, window() would return this sign-in window.
    accountView->window()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    accountEdit->setPlaceholderText(QStringLiteral("请输入手机号"));

    m_pLoginHistory = new CLoginHistory;
    // A copy of its own, kept parallel to the combo's rows; the history object holds its own list
    // in its own order.
    m_lstUser = m_pLoginHistory->getUserHistoryList();
    fillAccountList();

    connect(ui->forgetPasswdBtn, &QPushButton::clicked, this, &CLoginWnd::slot_ForgetPaswdBtnClicked);
    connect(ui->newRegBtn, &QPushButton::clicked, this, &CLoginWnd::slot_newRegClked);
    connect(ui->newRegBtn2, &QPushButton::clicked, this, &CLoginWnd::slot_newRegClked);
    connect(ui->backBtn3, &QPushButton::clicked, this, &CLoginWnd::slot_backClk);
    setupProxyPage();
}

// ---- account list and history ----

void CLoginWnd::setComboArrow(bool visible)
{
    // Replaces the whole style sheet, which is why both texts repeat the rules for font and
    // colour.
    ui->usernamecombo->setStyleSheet(QString::fromUtf8(visible ? kArrowShown : kArrowHidden));
}

// Row i of the combo must stay entry i of m_lstUser, since slot_ChangeUserListCombo uses the row
// as an index into that list.
void CLoginWnd::fillAccountList()
{
    // Adding the first row selects it and would run the slots. They are held back, and the first
    // entry's password is filled in by hand below.
    const QSignalBlocker block(ui->usernamecombo);
    for (int i = 0; i < m_lstUser.size(); ++i) {
        ui->usernamecombo->addItem(m_lstUser.at(i).strUserName);
        if (i == 0) {
            ui->passwd_edit->setText(m_lstUser.at(i).strPasswd);
            ui->rempasswd_ctl->setChecked(!m_lstUser.at(i).strPasswd.isEmpty());
        }
    }
    setComboArrow(m_lstUser.size() > 1);
}

void CLoginWnd::slot_ChangeUserListCombo(int index)
{
    // The index is -1 when nothing is selected.
    if (index < 0 || index >= m_lstUser.size())
        return;
    const QString password = m_lstUser.at(index).strPasswd;
    ui->passwd_edit->setText(password);
    ui->rempasswd_ctl->setChecked(!password.isEmpty());
}

// Runs after a successful sign-in and takes the values from the form. In the file the user moves
// to the front, but here an existing entry keeps its place and a new one is appended, so that the
// combo's rows still match m_lstUser.
void CLoginWnd::saveHistory()
{
    if (!m_pLoginHistory)
        return;
    LoginHistoryItem item;
    item.strUserName = ui->usernamecombo->currentText();
    // With the box unticked an empty password is pushed, which also removes the one saved before.
    item.strPasswd = ui->rempasswd_ctl->isChecked() ? ui->passwd_edit->text() : QString();
    m_pLoginHistory->PushItem(item);
    for (LoginHistoryItem &entry : m_lstUser) {
        if (entry.strUserName == item.strUserName) {
            entry.strPasswd = item.strPasswd;
            return;
        }
    }
    m_lstUser.append(item);
    const QSignalBlocker block(ui->usernamecombo);
    const QString current = ui->usernamecombo->currentText();
    ui->usernamecombo->addItem(item.strUserName);
    // The first row added to an empty combo becomes current and changes the edit, so the typed
    // text is put back.
    ui->usernamecombo->setEditText(current);
    // The arrow is needed from the second entry on. With more entries than that it is already
    // shown.
    if (m_lstUser.size() == 2)
        setComboArrow(true);
}

// ---- branding and version ----

void CLoginWnd::setLocVer(QString version)
{
    m_strCurMainFrmVer = version;
    // UniqueConnection keeps repeated calls from stacking up connections, which would reload the
    // registration page several times for one token.
    connect(CHttpClient::getInstance(), &CHttpClient::sigUpdateToken, this, &CLoginWnd::slot_UpdateOpenedModuleToken,
            Qt::UniqueConnection);
}

void CLoginWnd::setCustomInf(QString logoPath, QString companyName)
{
    // An empty argument leaves that part of the branding as it was. A path whose file doesn't
    // exist is remembered, but the shown logo stays.
    if (!logoPath.isEmpty()) {
        m_strLogoPath = logoPath;
        if (QFileInfo::exists(logoPath)) {
            CCustomLogo::show(ui->label_2, logoPath, QString());
            CCustomLogo::show(ui->label_8, logoPath, QString());
        }
    }
    if (!companyName.isEmpty()) {
        m_strCompanyName = companyName;
        ui->label->setText(QStringLiteral("请使用%1app扫描登录").arg(companyName));
        ui->label_5->setText(companyName);
        ui->label_9->setText(companyName);
    }
}

void CLoginWnd::getMainFrmVerion()
{
    CHttpClient::getInstance()->HttpGetVersion(m_strCurMainFrmVer, 0);
}

// ---- account sign-in ----

void CLoginWnd::slot_loginTypeBtnClicked()
{
    // The two type switches mirror each other. setChecked sends no clicked, so updating the other
    // one doesn't call its slot in return. Going back to the QR page fetches a new code.
    if (ui->loginTypeBtn->isChecked()) {
        ui->loginTypeTabWgt->setCurrentIndex(1);
        ui->loginTypeCtrl->setChecked(true);
    } else {
        ui->loginTypeTabWgt->setCurrentIndex(0);
        ui->loginTypeCtrl->setChecked(false);
        ui->updateCodeBtn->click();
    }
}

void CLoginWnd::slot_loginTypeCtrlClicked()
{
    if (ui->loginTypeCtrl->isChecked()) {
        ui->loginTypeTabWgt->setCurrentIndex(1);
        ui->loginTypeBtn->setChecked(true);
    } else {
        ui->loginTypeTabWgt->setCurrentIndex(0);
        ui->loginTypeBtn->setChecked(false);
        ui->updateCodeBtn->click();
    }
}

void CLoginWnd::slot_LoginBtnClicked()
{
    ui->warninglabel->clear();
    ui->noPwdErrLab->clear();
    const QString account = ui->usernamecombo->currentText();
    const QString password = ui->passwd_edit->text();
    // Both fields are checked before returning, so two empty fields show both messages at once.
    if (account.isEmpty() || password.isEmpty()) {
        if (account.isEmpty())
            ui->warninglabel->setText(QStringLiteral("请输入手机号"));
        if (password.isEmpty())
            ui->noPwdErrLab->setText(QStringLiteral("请输入密码"));
        return;
    }
    if (account.size() != 11 || !account.startsWith(QLatin1Char('1'))) {
        ui->warninglabel->setText(QStringLiteral("手机号错误"));
        return;
    }
    if (!CHttpClient::getInstance()->HttpAccountLogin(account, password, QString())) {
        // A sign-in started earlier still runs and its result comes here;
        // this one was not sent, so the window does not show it as running.
        ui->warninglabel->setText(QString::fromUtf8(kSignInRunningText));
        return;
    }
    // Locked until resetLoginBtn or slot_CaptchaWndClose enables it again. Every result has to end
    // in one of these, or the form stays dead.
    ui->countLoginTab->setEnabled(false);
    ui->loginTypeFrame->setEnabled(false);
    ui->loginbtn->setText(QStringLiteral("登录中."));
    m_pLoginingTimer->start(1000);
}

void CLoginWnd::slot_LoginingTimerOut()
{
    // A form that is enabled again means that the sign-in is over, so the animation stops itself.
    if (ui->countLoginTab->isEnabled()) {
        m_pLoginingTimer->stop();
        return;
    }
    static const QStringList kSteps{QString::fromUtf8(kLoginText), QStringLiteral("登录中."),
                                    QStringLiteral("登录中.."), QStringLiteral("登录中..."), QStringLiteral("登录中")};
    const int at = kSteps.indexOf(ui->loginbtn->text());
    if (at < 0)
        return;
    // After the last step it goes on at index 1, not 0, so the dots run one, two, three, none,
    // one, and the idle text doesn't show up in between.
    ui->loginbtn->setText(at == kSteps.size() - 1 ? kSteps.at(1) : kSteps.at(at + 1));
}

void CLoginWnd::resetLoginBtn()
{
    m_pLoginingTimer->stop();
    ui->countLoginTab->setEnabled(true);
    ui->loginTypeFrame->setEnabled(true);
    ui->loginbtn->setText(QString::fromUtf8(kLoginText));
}

void CLoginWnd::deleteTerminalBindWnd()
{
    delete m_pTerminalBindWnd;
    m_pTerminalBindWnd = nullptr;
}

void CLoginWnd::deleteCaptchaWnd()
{
    delete m_pCaptchaWnd;
    m_pCaptchaWnd = nullptr;
}

// Handles the result of a sign-in, whether it was started from the form or from the captcha
// window. Code 200 is success; 1003 and 1005 concern the captcha and 1006 asks for terminal
// binding. 1 shows the upgrade notice, 1002 puts its text under the password, and anything else
// goes under the account.
void CLoginWnd::slot_UserCountLogin(QString result, int code)
{
    const QString account = ui->usernamecombo->currentText();
    const QString password = ui->passwd_edit->text();
    if (code == 200) {
        deleteCaptchaWnd();
        saveHistory();
        // With a company the form stays locked and a binding window stays open until
        // GetUserInfoSlot has the user info. Without one there is nothing to fetch: page 1 is
        // shown and the sign-in ends here.
        if (CGlobalParam::g_TokenInfo.companyId != 0) {
            CHttpClient::getInstance()->HttpGetUserInfo();
        } else {
            ui->loginTabWgt->setCurrentIndex(1);
            resetLoginBtn();
            deleteTerminalBindWnd();
        }
        return;
    }
    deleteTerminalBindWnd();
    // For the two captcha codes the sign-in goes on in the captcha window, so the form stays
    // locked and that window is kept.
    if (code != 1003 && code != 1005) {
        resetLoginBtn();
        deleteCaptchaWnd();
    }
    switch (code) {
    case 1:
        showUpgradeNotice();
        break;
    case 1002:
        ui->noPwdErrLab->setText(result);
        break;
    case 1003:
        if (m_pCaptchaWnd) {
            m_pCaptchaWnd->SetErrText(result);
        } else {
            // Nothing else would end the running state.
            resetLoginBtn();
            ui->warninglabel->setText(result);
        }
        break;
    case 1005:
        if (m_pCaptchaWnd) {
            // The window is used again with the form's present values, and SetErrText enables it
            // after its last attempt.
            m_pCaptchaWnd->SetUserInfo(account, password);
            m_pCaptchaWnd->SetErrText(result);
        } else {
            // The parent is this window and not the locked tab, so the captcha window can be used
            // while the form is disabled.
            m_pCaptchaWnd = new CCaptchaWnd(account, password, this);
            connect(m_pCaptchaWnd, &CCaptchaWnd::sig_Close, this, &CLoginWnd::slot_CaptchaWndClose);
            centreOver(m_pCaptchaWnd);
            m_pCaptchaWnd->show();
            // Asked for after the window exists, because its constructor connects the signal that
            // delivers the picture.
            CHttpClient::getInstance()->HttpGetOpenAuthCaptcha(account);
        }
        break;
    case 1006:
        askTerminalBind();
        break;
    default:
        ui->warninglabel->setText(result);
        break;
    }
}

void CLoginWnd::slot_CaptchaWndClose()
{
    m_pLoginingTimer->stop();
    ui->countLoginTab->setEnabled(true);
    ui->loginTypeFrame->setEnabled(true);
    ui->loginbtn->setText(QString::fromUtf8(kLoginText));
    // This runs inside the captcha window's own close slot, which still calls close() afterwards,
    // so the window may not be deleted on the spot. The pointer is cleared at once, and a late
    // result then finds no window to write to.
    if (m_pCaptchaWnd)
        m_pCaptchaWnd->deleteLater();
    m_pCaptchaWnd = nullptr;
}

void CLoginWnd::centreOver(QWidget *box)
{
    PlaceOverWindow(box, this);
}

void CLoginWnd::showUpgradeNotice()
{
    // The company's name comes from the customisation file: shown as it is.
    const QString app = m_strCompanyName.isEmpty() ? QStringLiteral("澜昕汇景app")
                                                   : QStringLiteral("%1app").arg(m_strCompanyName.toHtmlEscaped());
    const QString text = QStringLiteral("<html><head/><body><p>") + QStringLiteral("账户体系已全面升级，请先前往")
        + QStringLiteral("<span style=\"font-weight:600;\">") + app + QStringLiteral("< / span>")
        + QStringLiteral("完成账户升级") + QStringLiteral("< / p>< / body>< / html>");
    auto *notice = new CModalMsgWnd(text, QStringLiteral("V1.X_CountCheckWnd"), this, QStringLiteral("我知道了"));
    centreOver(notice);
    notice->show();
}

void CLoginWnd::askTerminalBind()
{
    const QString text = QStringLiteral("<html><head/><body><p>") + QStringLiteral("您的账户已开启 ")
        + QStringLiteral("< span style = \"font-weight:600;\">") + QStringLiteral("终端绑定")
        // A word joiner keeps "正常" on one line where the text wraps.
        + QStringLiteral("< / span>，") + QStringLiteral("需要验证身份后才能正") + QChar(0x2060)
        + QStringLiteral("常使用，是否现在验证？")
        + QStringLiteral("< / p>< / body>< / html>");
    QPointer<CModalMsgWnd> question = new CModalMsgWnd(text, QStringLiteral("TerminalBindWnd"), this,
                                                       QStringLiteral("马上验证"));
    centreOver(question);
    // exec() runs an event loop of its own, so other slots can run before the user answers. The
    // account and password are read only after that.
    const int answer = question->exec();
    if (answer != QDialog::Accepted)
        return;
    // A second request for binding replaces the window of the first, so at most one exists.
    deleteTerminalBindWnd();
    m_pTerminalBindWnd = new CTerminalBindWnd(ui->usernamecombo->currentText(), ui->passwd_edit->text(), this);
    centreOver(m_pTerminalBindWnd);
    m_pTerminalBindWnd->show();
}

// ---- completion (both ways in) ----

void CLoginWnd::GetUserInfoSlot(QByteArray result)
{
    // Unlocks the form first, whatever the reply was, so that each branch below leaves it usable.
    resetLoginBtn();
    QString msg;
    // A timeout arrives as a fixed text in place of the reply, so it is tested before the JSON is
    // parsed.
    if (result == shell::kTimeoutText) {
        msg = QStringLiteral("获取用户信息超时");
    } else if (CJsonParse::ParseUserInfo(result, CGlobalParam::g_UserInfo, msg)) {
        // An account without a business entity gets page 1, as in slot_UserCountLogin, and
        // sigLogSuc is not sent.
        if (CGlobalParam::g_UserInfo.businessEntity.isEmpty()) {
            ui->loginTabWgt->setCurrentIndex(1);
            return;
        }
        getMainFrmVerion();
        // Its own window would stay mapped over the screen's centre after the
        // sign-in window hides, and a window manager then places the main
        // window clear of it.
        deleteTerminalBindWnd();
        emit sigLogSuc();
        return;
    } else if (msg.isEmpty()) {
        // A transport failure or a reply without a message still needs a word.
        msg = QString::fromUtf8(shell::kServiceErrorText);
    }
    showLoginMessage(msg);
}

void CLoginWnd::showLoginMessage(const QString &text)
{
    // The message goes to the page the user is looking at: the QR page at index 0, the account
    // page otherwise.
    if (ui->loginTypeTabWgt->currentIndex() == 0)
        showQrText(text);
    else
        ui->warninglabel->setText(text);
}

// ---- other pages and windows ----

void CLoginWnd::slot_ForgetPaswdBtnClicked()
{
    auto *reset = new CRetrPwdWnd(this);
    // Centred on the sign-in window's inside by the program: a window
    // manager places a dialog by rules of its own (a third of the way down
    // the owner, or a pixel off the centre).
    const QRect inside = geometry();
    // Half of the spare room on each side: a box of 400 x 300 over a window of 1000 x 600 is moved
    // by (300, 150) from its corner.
    reset->move(inside.topLeft()
                + QPoint((inside.width() - reset->width()) / 2, (inside.height() - reset->height()) / 2));
    reset->show();
}

void CLoginWnd::slot_backClk()
{
    ui->loginTabWgt->setCurrentIndex(0);
    // The code is renewed only if the QR page is what the user returns to.
    if (ui->loginTypeTabWgt->currentIndex() == 0)
        ui->updateCodeBtn->click();
}

void CLoginWnd::slot_clsClked()
{
    // Having no parent, the registration window would stay on the screen after this one has
    // closed.
    if (m_pRegWnd)
        m_pRegWnd->hide();
    close();
}

void CLoginWnd::slot_newRegClked()
{
    // Created on the first click. While it exists, later clicks load the registration page again
    // in the same window, so the bridge is set up just once and before any load.
    if (!m_pRegWnd) {
        m_pRegWnd = new WebWnd;
        m_pRegWnd->initWebChannel();
        connect(m_pRegWnd, &WebWnd::sigRecvWebPageMsg, this, &CLoginWnd::slot_revWebPageMsg);
        connect(m_pRegWnd, &WebWnd::sig_clsClk, this, [this] {
            if (!m_pRegWnd)
                return;
            m_pRegWnd->hide();
            m_pRegWnd->disconnect(this);
            // The lambda runs inside a signal of the window itself, so the deletion is left to the
            // event loop. With the pointer cleared, the next click makes a new window.
            m_pRegWnd->deleteLater();
            m_pRegWnd = nullptr;
        });
    }
    m_pRegWnd->loadUrl(QString::fromLatin1(kRegisterKey),
                       CHttpClient::getInstance()->GetServerUrl() + QStringLiteral("/kq/register/step1"), false);
    m_pRegWnd->showMaxWnd();
    m_pRegWnd->show();
    m_pRegWnd->raise();
}

bool CLoginWnd::regPageOnCloudHost() const
{
    if (!m_pRegWnd)
        return false;
    const QUrl page = m_pRegWnd->pageUrl();
    const QUrl cloud(CHttpClient::getInstance()->GetServerUrl());
    // Scheme, host and port must all match, and only the host ignores case. port() is -1 when the
    // address names none, so an address that spells out its default port doesn't match one that
    // leaves it out.
    return page.isValid() && !page.host().isEmpty() && page.scheme() == cloud.scheme()
        && page.host().compare(cloud.host(), Qt::CaseInsensitive) == 0 && page.port() == cloud.port();
}

void CLoginWnd::slot_revWebPageMsg(QString strMsg)
{
    // Only the registration page itself may fill the form or start a sign-in.
    if (!regPageOnCloudHost()) {
        MF_LOG(4, "CLoginWnd::slot_revWebPageMsg", "message from a page off the cloud API host ignored");
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strMsg.toUtf8(), &error);
    if (doc.isNull() || error.error != QJsonParseError::NoError) {
        MF_LOG(4, "CLoginWnd::slot_revWebPageMsg", "page message is no JSON, ignored");
        return;
    }
    const QJsonObject message = doc.object();
    const QString url = message.value(QLatin1String("url")).toString();
    const QJsonValue idValue = message.value(QLatin1String("id"));
    // The page may send its id as text or as a number; without a usable id it is 0. The reply
    // repeats it.
    const qlonglong id = idValue.isString() ? idValue.toString().toLongLong() : idValue.toVariant().toLongLong();
    const QString done = QStringLiteral("{\"code\":204,\"id\":%1}").arg(id);
    const QString unknown = QStringLiteral("{\"code\":404,\"id\":%1}").arg(id);
    // Cut to 32 characters, since the text comes from the page and could be of any length.
    MF_LOG(3, "CLoginWnd::slot_revWebPageMsg", "page message \"%s\"", url.left(32).toUtf8().constData());

    if (url == QLatin1String("register")) {
        const QJsonValue body = message.value(QLatin1String("body"));
        // Without a body object the message is dropped without a reply, whereas a malformed
        // account is answered with the 404 reply.
        if (!body.isObject())
            return;
        const QString account = body.toObject().value(QLatin1String("account")).toString();
        if (!isMobileAccount(account)) {
            m_pRegWnd->sendMsgToWebPage(unknown);
            return;
        }
        ui->usernamecombo->setEditText(account);
        ui->passwd_edit->setText(body.toObject().value(QLatin1String("password")).toString());
        // Brings up the account page and sets both switches to match, since changing the page by
        // code doesn't touch them.
        ui->loginTabWgt->setCurrentIndex(0);
        ui->loginTypeTabWgt->setCurrentIndex(1);
        ui->loginTypeBtn->setChecked(true);
        ui->loginTypeCtrl->setChecked(true);
        m_pRegWnd->sendMsgToWebPage(done);
        m_pRegWnd->hide();
        // The window may be deleted within the 2800 ms, and the guarded pointer is then null. The
        // plain member could by then point to a newer window.
        QPointer<WebWnd> page = m_pRegWnd;
        QTimer::singleShot(2800, this, [page] {
            if (page)
                page->hide();
        });
        // Goes through the same checks as a click on the button, so an empty password from the
        // page ends in the usual message.
        slot_LoginBtnClicked();
    } else if (url == QLatin1String("close")) {
        m_pRegWnd->sendMsgToWebPage(done);
        m_pRegWnd->hide();
        // Signs in with whatever the form holds at this moment; empty fields only bring up their
        // messages.
        slot_LoginBtnClicked();
    } else {
        m_pRegWnd->sendMsgToWebPage(unknown);
    }
}

void CLoginWnd::slot_UpdateOpenedModuleToken(int nErr, QString, QString strWebRefreshKey)
{
    if (strWebRefreshKey != QLatin1String(kRegisterKey) || !isVisible() || !m_pRegWnd)
        return;
    // A failed refresh shows page 2 of the web window; a new token runs the reload step.
    m_pRegWnd->showPageOrReload(nErr != 0 ? 2 : 0);
}

// ---- focus lines, keys, dragging, painting, closing ----

void CLoginWnd::showCapsTip(bool show)
{
    if (!show) {
        if (m_pCapsTip)
            m_pCapsTip->hide();
        return;
    }
    // Built on first use and kept from then on; as a child of the account tab it is shown only
    // with that tab.
    if (!m_pCapsTip) {
        m_pCapsTip = new QLabel(QStringLiteral("大写锁定已打开"), ui->countLoginTab);
        m_pCapsTip->setAlignment(Qt::AlignCenter);
        m_pCapsTip->setStyleSheet(QStringLiteral(
            "background-color:white;font:14px \"Microsoft YaHei\";color:#4F5466;border-radius:4px;border: 1px solid #CFD4E5;"));
        m_pCapsTip->resize(140, 45);
        // Converts a point of the line below the password into the tab's coordinates, as the two
        // may have different parents.
        m_pCapsTip->move(ui->line_2->mapTo(ui->countLoginTab, QPoint(0, 1)));
        auto *shadow = new CShadow(m_pCapsTip);
        shadow->setBlurRadius(18);
        shadow->setDistance(1);
        shadow->setColor(QColor(27, 27, 31, 36));
        m_pCapsTip->setGraphicsEffect(shadow);
    }
    m_pCapsTip->show();
    m_pCapsTip->raise();
}

bool CLoginWnd::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        const bool in = type == QEvent::FocusIn;
        const QString line = in ? QStringLiteral("background-color: #6188ff") : QStringLiteral("background-color: #cfd4e5");
        if (watched == ui->usernamecombo) {
            ui->line1->setStyleSheet(line);
            ui->userlabel_ctl->setChecked(in);
        } else if (watched == ui->passwd_edit) {
            ui->line_2->setStyleSheet(line);
            ui->viewpasswdlabel_ctl->setChecked(in);
            m_bPasswdFocus = in;
            // Caps Lock is read only when the password field gains focus; losing it hides the tip.
            showCapsTip(in && capsLockOn());
        }
    }
    // The fields must still get their focus events, so nothing is consumed here.
    return QDialog::eventFilter(watched, event);
}

void CLoginWnd::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Return signs in only on the account page. click() does nothing while the button is
        // disabled.
        if (ui->loginTabWgt->currentIndex() == 0 && ui->loginTypeTabWgt->currentIndex() == 1) {
            ui->loginbtn->click();
            ui->loginbtn->setFocus();
        }
        return;
    }
    // Caps Lock can change while the password field has focus, so the tip is brought up to date
    // without waiting for another focus change.
    if (key == Qt::Key_CapsLock && m_bPasswdFocus)
        showCapsTip(capsLockOn());
    // Every other key, Esc included, stops here: the dialog must not close on Esc.
}

void CLoginWnd::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && ui->topFrm->geometry().contains(event->pos())) {
        m_bPressed = true;
        // Kept in window coordinates, so that subtracting it from the cursor's global position
        // gives the new top left corner.
        m_ptPress = event->pos();
    }
    QDialog::mousePressEvent(event);
}

void CLoginWnd::mouseReleaseEvent(QMouseEvent *event)
{
    m_bPressed = false;
    QDialog::mouseReleaseEvent(event);
}

void CLoginWnd::mouseMoveEvent(QMouseEvent *event)
{
    if (m_bPressed) {
        // dragTo turns the wanted corner into the one that is used; the size is passed through
        // unchanged.
        const QPoint target = DesktopWindows::dragTo(this, event->globalPos() - m_ptPress, size());
        DesktopWindows::setGeometryByUser(this, QRect(target, size()));
    }
    QDialog::mouseMoveEvent(event);
}

void CLoginWnd::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // Lets the style draw the window's own background, so that one set by a style sheet shows.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CLoginWnd::showEvent(QShowEvent *event)
{
    // Opened, not restored from the task bar: centred on the screen.
    if (!event->spontaneous())
        CentreOverOwner(this);
    QDialog::showEvent(event);
}

void CLoginWnd::closeEvent(QCloseEvent *event)
{
    // Sent for every close event, so closing through the window manager is reported just like the
    // close buttons. Merely hiding the window doesn't send it.
    emit sigClsClkd();
    QDialog::closeEvent(event);
}
