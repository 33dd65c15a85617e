// The sign-in window's account sign-in against the simulator: input checks,
// what each result code does to the window, the remembered accounts, the
// captcha and terminal-binding questions, pages for members without a
// company, keys, and the messages of the registration page.

#include "captchawnd.h"
#include "globalparam.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "modalmsgwnd.h"
#include "signintestsupport.h"
#include "terminalbindwnd.h"
#include "webview.h"
#include "webwnd.h"

#include <ciphreluserkey.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QJsonObject>
#include <QRegularExpression>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace signintest;

namespace {

QString text(QObject *window, const char *label)
{
    return child<QLabel>(window, label)->text();
}

// Width of the account list's drop-down arrow as the style lays it out.
int arrowWidth(QComboBox *combo)
{
    // initFrom() copies only what all widgets share, so the combo box's own fields are set by
    // hand. The combo itself is passed on too, which lets a style sheet set on it count. A width
    // of 0 means that no arrow is shown.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo).width();
}

// Runs the action on the first visible modal notice as soon as one is up (inside its exec()).
void onNotice(std::function<void(CModalMsgWnd *)> action)
{
    // Call this before the click that opens the notice: exec() blocks the caller, but its inner
    // event loop still runs this timer. The timer is stopped before the action, which may run
    // events itself and would otherwise be entered a second time.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        for (CModalMsgWnd *notice : topLevels<CModalMsgWnd>()) {
            if (notice->isVisible()) {
                poll->stop();
                poll->deleteLater();
                action(notice);
                return;
            }
        }
    });
    poll->start(20);
}

// The result of a script run in the web window's page (invalid after 10 s).
QVariant pageScript(WebWnd *window, const QString &script)
{
    // runJavaScript() answers later through the callback, so the event loop runs here until it
    // does, and other signals and timers are served meanwhile. A script without a value gives an
    // invalid result too; the warning tells a time-out apart.
    QVariant result;
    bool done = false;
    window->findChild<CWebView *>()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning() << "the page gave no answer in 10 s to" << script;
    return result;
}

// The base64 words of every file under the folder that decrypt to a text
// under the key: "path: word" each.
QStringList wordsDecrypting(const QString &folder, const std::string &key)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z0-9+/]{24,}={0,2}"));
    QStringList out;
    // Hidden entries are included because settings often live in dot folders such as .config.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Latin-1 maps each byte to one character, so binary files can be searched as well as text
        // files.
        const QString text = QString::fromLatin1(file.readAll());
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString found = it.next().captured();
            std::string plain;
            if (CiphrelUserKey::decrypt(found.toStdString(), key, &plain))
                out << file.fileName() + ": " + found;
        }
    }
    return out;
}

} // namespace

// One simulator and one HTTP client serve all tests, while each test makes its own window. As the
// client and the global sign-in data outlive a window, init() clears what the last test left and
// cleanup() waits for running requests, so that no late reply reaches the next test's window.
class TestMfLoginWnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void inputChecks_data();
    void inputChecks();
    void resultCodes_data();
    void resultCodes();
    void signsInAndReportsOnce();
    void signInRefusedWhileOneRuns();
    void rememberedAccounts();
    void captchaAskedTwice();
    void wrongCaptchaWithoutDialogRecovers();
    void terminalBindingDeclined();
    void memberWithoutCompany_data();
    void memberWithoutCompany();
    void lateQrCodeKeepsTheCompanyHint_data();
    void lateQrCodeKeepsTheCompanyHint();
    void keysOnTheQrTabAndEsc();
    void registrationMessages_data();
    void registrationMessages();

private:
    CLoginWnd *newWindow();
    void typeAccount(const QString &account, const QString &password);
    void switchToAccountTab();
    // Waits until nothing of a sign-in is in flight.
    void settle();

    // Members are destroyed in reverse order, so the home folder outlasts the window and the
    // simulator declared after it.
    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    // The client's shared instance; not owned here.
    CHttpClient *m_client = nullptr;
    // Owned here and replaced by newWindow(), which makes pointers to the previous window's
    // children invalid.
    std::unique_ptr<CLoginWnd> m_window;
};

void TestMfLoginWnd::initTestCase()
{
    // The home is isolated before the simulator starts, the configuration is written or the client
    // is fetched, so that none of them works with the real one.
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
    m_client = CHttpClient::getInstance();
}

void TestMfLoginWnd::init()
{
    // Drops failure rules left by the last test and starts the request log afresh. The tests count
    // requests from zero and rely on that.
    QVERIFY(m_sim.reset());
    QVERIFY(resetOpenAuth(m_sim));
    // The program's own time-outs: on a loaded machine the simulator may
    // take more than a few seconds to answer a step of the sign-in.
    m_client->setTimeOutLengths(10000, 20000, 10000);
    // These globals are filled by a sign-in and would otherwise carry one test's token and user
    // into the next.
    CGlobalParam::g_TokenInfo = TokenInfo();
    CGlobalParam::g_UserInfo = UserInfo();
    // Removes the remembered accounts, so a new window's account list starts empty.
    QDir(QDir::homePath() + "/QvTavloClient").removeRecursively();
}

void TestMfLoginWnd::cleanup()
{
    // Runs after a failed test too. Replies still under way are let in while the window exists,
    // and before the next init() resets the simulator.
    settle();
    m_window.reset();
    // The registration page is a top-level window. Deleting it here keeps the count of one that
    // registrationMessages() expects in each row.
    for (WebWnd *page : topLevels<WebWnd>())
        delete page;
}

void TestMfLoginWnd::settle()
{
    // Each kind gets up to 10 s of its own, with events running so that replies are handled. A
    // request kind that a sign-in newly sends has to be added to this list, or a test could end
    // while it is still running. A time-out is recorded as a failure, but returns only from
    // settle().
    for (const char *kind : {"ChkCountOwner", "OpenCountChk", "OpenAuthLogin", "GetSaasToken", "GetUserInfo",
                             "GetWebConfig", "GetQRCode", "GetOpenAuthCaptcha"})
        QTRY_VERIFY_WITH_TIMEOUT(!requestRunning(m_client, kind), 10000);
}

CLoginWnd *TestMfLoginWnd::newWindow()
{
    // The new window is built before the old one is deleted, so both exist for a moment.
    // rememberedAccounts() calls this again within one test to see what a fresh window reads from
    // the history.
    m_window.reset(new CLoginWnd);
    // signsInAndReportsOnce() expects this same version text in the version request.
    m_window->setLocVer("3.2.1.8");
    m_window->setCustomInf(QString(), QString());
    m_window->readLocPrxy();
    m_window->show();
    return m_window.get();
}

void TestMfLoginWnd::switchToAccountTab()
{
    // A new window opens on the QR code, page 0 of loginTypeTabWgt; the account form is page 1.
    // Tests that use the form's button call this once after newWindow().
    child<QCheckBox>(m_window.get(), "loginTypeBtn")->click();
    QCOMPARE(child<QTabWidget>(m_window.get(), "loginTypeTabWgt")->currentIndex(), 1);
    QVERIFY(child<QCheckBox>(m_window.get(), "loginTypeCtrl")->isChecked());
}

void TestMfLoginWnd::typeAccount(const QString &account, const QString &password)
{
    // The text is typed key by key because setting it directly would go past the field's checks on
    // input, which inputChecks() depends on. Key events do not reach disabled widgets, so this
    // works only while the form is enabled.
    auto *combo = child<QComboBox>(m_window.get(), "usernamecombo");
    combo->setEditText(QString());
    QTest::keyClicks(combo->lineEdit(), account);
    auto *edit = child<QLineEdit>(m_window.get(), "passwd_edit");
    edit->clear();
    QTest::keyClicks(edit, password);
}

void TestMfLoginWnd::inputChecks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    // What the account field holds after the typing, which can be less than was typed.
    QTest::addColumn<QString>("accountText");
    QTest::addColumn<QString>("accountError");
    QTest::addColumn<QString>("passwordError");
    QTest::addColumn<bool>("sent");

    QTest::newRow("both empty") << "" << "" << "" << "请输入手机号" << "请输入密码" << false;
    QTest::newRow("no password") << kDemo << "" << kDemo << "" << "请输入密码" << false;
    QTest::newRow("10 digits") << "1380000000" << kPassword << "1380000000" << "手机号错误" << "" << false;
    QTest::newRow("leading 2") << "23800000000" << kPassword << "23800000000" << "手机号错误" << "" << false;
    // None of the letters is accepted, so the field stays empty and the message asks for a number
    // instead of calling it wrong.
    QTest::newRow("letters") << "abc" << kPassword << "" << "请输入手机号" << "" << false;
    // The last digit is not accepted: 138000000001 becomes 13800000000, a valid account, and the
    // sign-in goes out.
    QTest::newRow("a 12th digit") << "138000000001" << kPassword << kDemo << "" << "" << true;
}

void TestMfLoginWnd::inputChecks()
{
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(QString, accountText);
    QFETCH(QString, accountError);
    QFETCH(QString, passwordError);
    QFETCH(bool, sent);

    newWindow();
    switchToAccountTab();
    // What each empty field asks for.
    QCOMPARE(child<QComboBox>(m_window.get(), "usernamecombo")->lineEdit()->placeholderText(),
             QStringLiteral("请输入手机号"));
    QCOMPARE(child<QLineEdit>(m_window.get(), "passwd_edit")->placeholderText(), QStringLiteral("请输入密码"));
    typeAccount(typed, password);
    QCOMPARE(child<QComboBox>(m_window.get(), "usernamecombo")->currentText(), accountText);
    QSignalSpy done(m_window.get(), &CLoginWnd::sigLogSuc);
    child<QPushButton>(m_window.get(), "loginbtn")->click();
    QCOMPARE(text(m_window.get(), "warninglabel"), accountError);
    QCOMPARE(text(m_window.get(), "noPwdErrLab"), passwordError);
    // The form is locked as soon as the click returns, before any reply has come. When a check
    // fails it stays open for correction.
    QCOMPARE(child<QWidget>(m_window.get(), "countLoginTab")->isEnabled(), !sent);
    if (sent) {
        QCOMPARE(child<QPushButton>(m_window.get(), "loginbtn")->text(), QStringLiteral("登录中."));
        // The sign-in is allowed to finish, so the count below covers a complete one.
        QVERIFY(done.wait(10000));
    }
    // This path is the first request of a sign-in, so a count of 0 shows that a failed check kept
    // everything from being sent.
    QCOMPARE(requestsTo(m_sim, kOwnerPath).size(), sent ? 1 : 0);
}

void TestMfLoginWnd::resultCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("accountError");
    QTest::addColumn<QString>("passwordError");

    // These codes share one treatment: the text that came with the code is shown at the account
    // field. Each row's text holds its own number, as in 结果1001, so a fixed message of the window
    // could not pass.
    for (int code : {1001, 1004, 1007, 1008, 1025, -1, 1099}) {
        const QString result = QStringLiteral("结果%1").arg(code);
        QTest::addRow("%d", code) << code << result << result << "";
    }
    // The one code here whose text belongs at the password field.
    QTest::newRow("1002") << 1002 << "账号或密码错误" << "" << "账号或密码错误";
    // Shown in neither label: this code opens a notice instead.
    QTest::newRow("1 upgrade") << 1 << "账户体系已全面升级，请先前往澜昕汇景app完成账户升级" << "" << "";
}

void TestMfLoginWnd::resultCodes()
{
    QFETCH(int, code);
    QFETCH(QString, result);
    QFETCH(QString, accountError);
    QFETCH(QString, passwordError);

    newWindow();
    // The second argument is the custom name that the upgrade notice must show.
    m_window->setCustomInf(QString(), "云眸");
    switchToAccountTab();
    typeAccount(kDemo, kPassword);
    // A sign-in whose first reply is held back keeps the window in its running state.
    QVERIFY(m_sim.fail({{"path", kOwnerPath}, {"delayMs", 400}, {"times", 1}}));
    child<QPushButton>(m_window.get(), "loginbtn")->click();
    QVERIFY(!child<QWidget>(m_window.get(), "countLoginTab")->isEnabled());

    // The window's reaction to each code, whichever step of the chain produced it.
    emit m_client->sigGetLoginResponse(result, code);
    // The signal is emitted in the window's own thread, so its slots have run by the time emit
    // returns and no waiting is needed. The real sign-in is still held back and ends during
    // cleanup().
    QCOMPARE(text(m_window.get(), "warninglabel"), accountError);
    QCOMPARE(text(m_window.get(), "noPwdErrLab"), passwordError);
    QVERIFY(child<QWidget>(m_window.get(), "countLoginTab")->isEnabled());
    QVERIFY(child<QWidget>(m_window.get(), "loginTypeFrame")->isEnabled());
    QCOMPARE(child<QPushButton>(m_window.get(), "loginbtn")->text(), QStringLiteral("登 录"));
    const QList<CModalMsgWnd *> notices = m_window->findChildren<CModalMsgWnd *>();
    // The notice for code 1 must not block: these lines run while it is still open.
    QCOMPARE(notices.size(), code == 1 ? 1 : 0);
    if (code == 1) {
        QCOMPARE(notices.first()->objectName(), QStringLiteral("V1.X_CountCheckWndFrm"));
        const QString notice = notices.first()->findChild<QLabel *>("msgtext")->text();
        // The result text names 澜昕汇景app. With the custom name set above, the notice has to say
        // 云眸app in its place, in bold.
        QVERIFY(notice.contains("<span style=\"font-weight:600;\">云眸app"));
        QVERIFY(notices.first()->isVisible());
    }
}

void TestMfLoginWnd::signsInAndReportsOnce()
{
    newWindow();
    switchToAccountTab();
    typeAccount(kDemo, kPassword);
    QSignalSpy done(m_window.get(), &CLoginWnd::sigLogSuc);
    // Return in the password field has to start the sign-in just as the button does.
    QTest::keyClick(child<QLineEdit>(m_window.get(), "passwd_edit"), Qt::Key_Return);
    QVERIFY(done.wait(10000));
    // Leaves time for a second report, which the count of one would then reveal.
    QTest::qWait(100);
    QCOMPARE(done.size(), 1);
    // The client and the global data must hold the same token after a sign-in.
    QCOMPARE(m_client->GetToken(), CGlobalParam::g_TokenInfo.strToken);
    QCOMPARE(CGlobalParam::g_UserInfo.businessEntity, QStringLiteral("华东智造科技有限公司"));
    QCOMPARE(CGlobalParam::g_UserInfo.userType, 1);
    // The launcher's own version request goes out just before.
    QVERIFY(waitForRequests(m_sim, "/api/operation/ver/upgrade/pc/get", 1));
    const QJsonObject version = jsonBody(requestsTo(m_sim, "/api/operation/ver/upgrade/pc/get").first().toObject());
    // The default of -1 tells a missing or non-numeric appId from a real 0.
    QCOMPARE(version.value("appId").toInt(-1), 0);
    QCOMPARE(version.value("ver").toString(), QStringLiteral("3.2.1.8"));
}

void TestMfLoginWnd::signInRefusedWhileOneRuns()
{
    newWindow();
    switchToAccountTab();
    typeAccount(kDemo, kPassword);
    // The first sign-in's first reply is held back until the simulator is reset.
    QVERIFY(m_sim.fail({{"path", kOwnerPath}, {"silent", true}, {"times", 1}}));
    auto *button = child<QPushButton>(m_window.get(), "loginbtn");
    auto *form = child<QWidget>(m_window.get(), "countLoginTab");
    button->click();
    QVERIFY(waitForRequests(m_sim, kOwnerPath, 1));
    // The window is ready again while that sign-in still runs.
    emit m_client->sigGetLoginResponse("账号或密码错误", 1001);
    QVERIFY(form->isEnabled());

    // A different account is typed, so that the code reported at the end shows which sign-in it
    // belongs to.
    typeAccount(kFrozenAccount, kPassword);
    // Created after the signal emitted by hand above, so it counts only what the client reports
    // itself.
    QSignalSpy results(m_client, &CHttpClient::sigGetLoginResponse);
    button->click();
    // The refusal comes at once and leaves the form usable, with the button back to its idle text.
    QCOMPARE(text(m_window.get(), "warninglabel"), QStringLiteral("上一次登录尚未结束，请稍后再试"));
    QCOMPARE(button->text(), QStringLiteral("登 录"));
    QVERIFY(form->isEnabled());
    QVERIFY(child<QWidget>(m_window.get(), "loginTypeFrame")->isEnabled());

    // The running one still reports, once (the reset lets its request go:
    // failed, or sent again and answered for the first account).
    QVERIFY(m_sim.reset());
    QVERIFY(resetOpenAuth(m_sim));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 30000);
    const int code = results.at(0).at(1).toInt();
    // Both outcomes of the first account are accepted. The frozen account would have given 1004,
    // so that code here would mean the refused sign-in had gone out after all.
    QVERIFY2(code == -1 || code == 200, qPrintable(QString::number(code)));
}

void TestMfLoginWnd::rememberedAccounts()
{
    // Ends with settle() because a sign-in started while another still runs is refused. The checks
    // inside return only from this lambda.
    const auto signIn = [this](const QString &account, bool remember) {
        typeAccount(account, kPassword);
        child<QCheckBox>(m_window.get(), "rempasswd_ctl")->setChecked(remember);
        QSignalSpy done(m_window.get(), &CLoginWnd::sigLogSuc);
        child<QPushButton>(m_window.get(), "loginbtn")->click();
        QVERIFY(done.wait(10000));
        settle();
    };
    const auto items = [this] {
        auto *combo = child<QComboBox>(m_window.get(), "usernamecombo");
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    };

    newWindow();
    switchToAccountTab();
    auto *combo = child<QComboBox>(m_window.get(), "usernamecombo");
    // There is nothing to choose from with no entry or just one, so the arrow has no width. It
    // appears with the second account.
    QCOMPARE(arrowWidth(combo), 0);
    signIn(kDemo, true);
    QCOMPARE(items(), QStringList{kDemo});
    QCOMPARE(arrowWidth(combo), 0);
    signIn(kSubAccount, true);
    // The open window adds a new account at the end of its list. The order by most recent use
    // shows only in a window that reads the history anew.
    QCOMPARE(items(), (QStringList{kDemo, kSubAccount}));
    QVERIFY(arrowWidth(combo) > 0);

    // A new window: most recent first, its password filled in.
    newWindow();
    switchToAccountTab();
    // The pointer from before belongs to the deleted window and has to be fetched again.
    combo = child<QComboBox>(m_window.get(), "usernamecombo");
    auto *password = child<QLineEdit>(m_window.get(), "passwd_edit");
    auto *remember = child<QCheckBox>(m_window.get(), "rempasswd_ctl");
    QCOMPARE(items(), (QStringList{kSubAccount, kDemo}));
    QCOMPARE(password->text(), kPassword);
    QVERIFY(remember->isChecked());
    QVERIFY(arrowWidth(combo) > 0);
    // Choosing the older account fills in the password that was stored with it.
    combo->setCurrentIndex(1);
    QCOMPARE(password->text(), kPassword);

    // Signed in again without remembering: same place in the list, password forgotten.
    signIn(kDemo, false);
    QCOMPARE(items(), (QStringList{kSubAccount, kDemo}));
    // Selecting the current index again changes nothing, so the test goes to the other entry and
    // back to have the password filled in once more.
    combo->setCurrentIndex(0);
    combo->setCurrentIndex(1);
    QCOMPARE(password->text(), QString());
    QVERIFY(!remember->isChecked());

    newWindow();
    // In the history the last sign-in moved to the front, which the earlier window did not show.
    // Its password was stored empty, so the field is empty and the box is unchecked.
    QCOMPARE(items(), (QStringList{kDemo, kSubAccount}));
    QCOMPARE(child<QLineEdit>(m_window.get(), "passwd_edit")->text(), QString());
    QVERIFY(!child<QCheckBox>(m_window.get(), "rempasswd_ctl")->isChecked());

    // The remembered password is kept under the user's own key: nothing in
    // the home decrypts under a key built into earlier versions.
    const QString home = QDir::homePath();
    // This check comes first for a reason: it proves that the search does find stored words,
    // without which the two empty results below would mean nothing.
    QVERIFY(!wordsDecrypting(home, CiphrelUserKey::key(false)).isEmpty());
    QCOMPARE(wordsDecrypting(home, "QuillMoorBerkTx"), QStringList());
    QCOMPARE(wordsDecrypting(home, std::string()), QStringList());
}

void TestMfLoginWnd::captchaAskedTwice()
{
    newWindow();
    switchToAccountTab();
    typeAccount(kCaptchaAccount, kPassword);
    child<QPushButton>(m_window.get(), "loginbtn")->click();
    QTRY_COMPARE(m_window->findChildren<CCaptchaWnd *>().size(), 1);
    // The dialog's own request for a captcha; the count further down must not go beyond it.
    QVERIFY(waitForRequests(m_sim, kCaptchaPath, 1));
    CCaptchaWnd *dialog = m_window->findChildren<CCaptchaWnd *>().first();

    // The form is disabled while the dialog is up: set its texts directly.
    child<QLineEdit>(m_window.get(), "passwd_edit")->setText("Other@12345");
    emit m_client->sigGetLoginResponse("请输入验证码", 1005);
    // A second request for a captcha has to reuse the open dialog and show its message there, not
    // stack another dialog on top.
    QCOMPARE(m_window->findChildren<CCaptchaWnd *>(), QList<CCaptchaWnd *>{dialog});
    QCOMPARE(text(dialog, "aouthWarnLab"), QStringLiteral("请输入验证码"));
    // Gives an unwanted second captcha request time to arrive before the count.
    QTest::qWait(200);
    QCOMPARE(requestsTo(m_sim, kCaptchaPath).size(), 1);
    QVERIFY(!child<QWidget>(m_window.get(), "countLoginTab")->isEnabled());

    // The dialog signs in with the account and password it was given last.
    const QString captcha = openAuthState(m_sim).value("captchas").toObject().value(kCaptchaAccount).toString();
    QTest::keyClicks(child<QLineEdit>(dialog, "authcode_edit"), captcha);
    // Created after the signal emitted by hand, so entry 0 is the dialog's own sign-in.
    QSignalSpy results(m_client, &CHttpClient::sigGetLoginResponse);
    QTest::keyClick(dialog, Qt::Key_Return);
    QVERIFY(results.wait(5000));
    // 1002, a wrong password, proves that the dialog used Other@12345. With the password from the
    // first click and the right captcha this code would not come.
    QCOMPARE(results.at(0).at(1).toInt(), 1002);
    QVERIFY(m_window->findChildren<CCaptchaWnd *>().isEmpty());
    QCOMPARE(text(m_window.get(), "noPwdErrLab"), QStringLiteral("账号或密码错误"));
}

void TestMfLoginWnd::wrongCaptchaWithoutDialogRecovers()
{
    newWindow();
    switchToAccountTab();
    typeAccount(kDemo, kPassword);
    // The login step answers once that the captcha is wrong, although none was asked for and no
    // dialog is open. The window must not stay locked waiting for a dialog.
    QVERIFY(m_sim.fail({{"path", kDoLoginPath}, {"body", R"({"retcode":"1003"})"}, {"times", 1}}));
    QSignalSpy results(m_client, &CHttpClient::sigGetLoginResponse);
    child<QPushButton>(m_window.get(), "loginbtn")->click();
    QVERIFY(results.wait(5000));
    QCOMPARE(results.at(0).at(1).toInt(), 1003);
    QVERIFY(child<QWidget>(m_window.get(), "countLoginTab")->isEnabled());
    QVERIFY(child<QWidget>(m_window.get(), "loginTypeFrame")->isEnabled());
    QCOMPARE(child<QPushButton>(m_window.get(), "loginbtn")->text(), QStringLiteral("登 录"));
    // With no dialog to show it in, the message goes to the account field's label.
    QCOMPARE(text(m_window.get(), "warninglabel"), QStringLiteral("验证码错误"));
}

void TestMfLoginWnd::terminalBindingDeclined()
{
    newWindow();
    switchToAccountTab();
    typeAccount(kBindAccount, kPassword);
    QString question;
    // Set up before the click, since the notice runs its own event loop and the test could not
    // reach it from outside. Its text is kept for the checks, and closing it declines the binding.
    onNotice([&question](CModalMsgWnd *notice) {
        question = notice->findChild<QLabel *>("msgtext")->text();
        notice->findChild<QPushButton *>("closebtn")->click();
    });
    child<QPushButton>(m_window.get(), "loginbtn")->click();
    QTRY_VERIFY(!question.isEmpty());
    QVERIFY(question.contains("终端绑定"));
    // Declining has to end the sign-in and unlock the form, as no further reply will do so.
    QTRY_COMPARE(child<QPushButton>(m_window.get(), "loginbtn")->text(), QStringLiteral("登 录"));
    QVERIFY(child<QWidget>(m_window.get(), "countLoginTab")->isEnabled());
    // Leaves time for a binding window or an SMS request that should not come.
    QTest::qWait(100);
    QVERIFY(m_window->findChildren<CTerminalBindWnd *>().isEmpty());
    QVERIFY(requestsTo(m_sim, "/openauth/sign/sms").isEmpty());
}

void TestMfLoginWnd::memberWithoutCompany_data()
{
    QTest::addColumn<QString>("account");
    // A failure rule for the simulator; an empty object means that none is set.
    QTest::addColumn<QJsonObject>("failure");
    // How many member requests the sign-in may send. With a token that already lacks a company,
    // the member data is not asked for (0). Otherwise it is fetched once, and its empty
    // businessEntity leads to the same page (1).
    QTest::addColumn<int>("memberRequests");

    QTest::newRow("token without company") << kNoCompanyAccount << QJsonObject() << 0;
    QTest::newRow("member without company name")
        << kDemo
        << QJsonObject{{"path", kMemberPath}, {"body", R"({"code":"200","msg":"","data":{"businessEntity":""}})"}}
        << 1;
}

void TestMfLoginWnd::memberWithoutCompany()
{
    QFETCH(QString, account);
    QFETCH(QJsonObject, failure);
    QFETCH(int, memberRequests);

    // Set before the window exists, so the rule is in place for the whole sign-in.
    if (!failure.isEmpty())
        QVERIFY(m_sim.fail(failure));
    newWindow();
    switchToAccountTab();
    typeAccount(account, kPassword);
    QSignalSpy done(m_window.get(), &CLoginWnd::sigLogSuc);
    child<QPushButton>(m_window.get(), "loginbtn")->click();
    // The outer pages of the window: 0 holds the sign-in, 1 the hint about the company. The inner
    // loginTypeTabWgt, which switches between QR code and account form, is a different widget.
    auto *pages = child<QTabWidget>(m_window.get(), "loginTabWgt");
    // Up to four requests one after another, each under the client's own
    // time-out (set above): the wait outlasts them all, and a sign-in that
    // ends elsewhere says where.
    const auto where = [&] {
        QStringList paths;
        for (const QJsonValue &entry : m_sim.requests())
            paths << entry.toObject().value("path").toString();
        return QStringLiteral("page %1, texts \"%2\" \"%3\", button \"%4\", requests %5")
            .arg(pages->currentIndex())
            .arg(text(m_window.get(), "warninglabel"), text(m_window.get(), "noPwdErrLab"),
                 child<QPushButton>(m_window.get(), "loginbtn")->text(), paths.join(' '));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(pages->currentIndex() == 1, qPrintable(where()), 45000);
    // Requests are finished before the checks, so a late success signal or another member request
    // would still be counted.
    settle();
    QCOMPARE(done.size(), 0);
    QCOMPARE(requestsTo(m_sim, kMemberPath).size(), memberRequests);
    QCOMPARE(child<QPushButton>(m_window.get(), "loginbtn")->text(), QStringLiteral("登 录"));
    // The back button leads from the hint to the sign-in page, where the button has its idle text
    // again.
    child<QPushButton>(m_window.get(), "backBtn")->click();
    QCOMPARE(pages->currentIndex(), 0);
}

void TestMfLoginWnd::lateQrCodeKeepsTheCompanyHint_data()
{
    QTest::addColumn<QString>("heldPath");
    QTest::addColumn<QByteArray>("reply");  // handed to the window while the request is held; empty: none
    QTest::addColumn<QString>("qrText");    // the QR label's text afterwards; empty: a picture

    QTest::newRow("QR code") << kQrCodePath << QByteArray(R"({"code":"200","msg":"","data":{"loginCode":"late"}})")
                             << "";
    QTest::newRow("QR code failed") << kQrCodePath << QByteArray() << "二维码获取失败";
    QTest::newRow("web configuration failed") << kWebConfigPath << QByteArray() << "二维码获取失败";
}

// The QR code the window fetches as it opens may come after an account
// sign-in has already ended on the hint to create a company first.
void TestMfLoginWnd::lateQrCodeKeepsTheCompanyHint()
{
    QFETCH(QString, heldPath);
    QFETCH(QByteArray, reply);
    QFETCH(QString, qrText);

    // Set before the window is made, because the window starts fetching its QR code as it opens.
    // The request stays unanswered until the simulator is reset.
    QVERIFY(m_sim.fail({{"path", heldPath}, {"silent", true}}));
    newWindow();
    // The client's own name for the request whose path is held.
    const char *kind = heldPath == kQrCodePath ? "GetQRCode" : "GetWebConfig";
    QTRY_VERIFY(requestRunning(m_client, kind));
    switchToAccountTab();
    typeAccount(kNoCompanyAccount, kPassword);
    child<QPushButton>(m_window.get(), "loginbtn")->click();
    auto *pages = child<QTabWidget>(m_window.get(), "loginTabWgt");
    // The account sign-in must reach the hint although the other request is still unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), 1, 45000);

    if (!reply.isEmpty())
        emit m_client->GetQRCodeSig(reply);
    // The reset lets the held request fail.
    QVERIFY(m_sim.reset());
    QTRY_VERIFY_WITH_TIMEOUT(!requestRunning(m_client, kind), 10000);
    // Neither a late code nor a late failure may take the user away from the hint.
    QCOMPARE(pages->currentIndex(), 1);
    auto *label = child<QLabel>(m_window.get(), "qrcodeLabel");
    // A label shows either a picture or a text. In the first row the picture has to remain even
    // after the held request has ended.
    if (qrText.isEmpty())
        QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
    else
        QCOMPARE(label->text(), qrText);
    child<QPushButton>(m_window.get(), "backBtn")->click();
    QCOMPARE(pages->currentIndex(), 0);
}

void TestMfLoginWnd::keysOnTheQrTabAndEsc()
{
    newWindow();
    // The hidden form is filled in with a valid account, so only the visible page can be the
    // reason why Return sends nothing.
    typeAccount(kDemo, kPassword);
    QSignalSpy closed(m_window.get(), &CLoginWnd::sigClsClkd);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    // Gives a sign-in or a closing that should not happen time to show.
    QTest::qWait(200);
    QVERIFY(requestsTo(m_sim, kOwnerPath).isEmpty());
    QVERIFY(m_window->isVisible());
    QCOMPARE(closed.size(), 0);

    // Escape must be ignored on the account page as well.
    switchToAccountTab();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(m_window->isVisible());
    // Shows that the closing signal does work: the button reports once and hides the window, so
    // the count of 0 above is meaningful.
    child<QPushButton>(m_window.get(), "closeBtn")->click();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!m_window->isVisible());
}

void TestMfLoginWnd::registrationMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("foreignPage");
    QTest::addColumn<QString>("answer");     // empty: none
    QTest::addColumn<QString>("account");    // the form's account afterwards
    QTest::addColumn<bool>("signsIn");

    // A piece of JSON without outer braces. The rows join it as {"url":"register","id":12,
    // followed by this text and a closing brace.
    const QString body = R"("body":{"account":"13800000000","password":"Demo@12345"})";
    QTest::newRow("register, id a number") << R"({"url":"register","id":12,)" + body + "}" << false
                                           << R"({"code":204,"id":12})" << kDemo << true;
    // The id may come as a text, but the answer carries it as a number: "12" goes back as 12.
    QTest::newRow("register, id a text") << R"({"url":"register","id":"12",)" + body + "}" << false
                                         << R"({"code":204,"id":12})" << kDemo << true;
    // Carries no account, so the sign-in uses what the form already holds and the window stays on
    // its current page.
    QTest::newRow("close") << R"({"url":"close","id":3})" << false << R"({"code":204,"id":3})" << kFrozenAccount
                           << true;
    // An unknown word is answered with 404 and the message's id, and nothing else changes.
    QTest::newRow("other word") << R"({"url":"open","id":5})" << false << R"({"code":404,"id":5})"
                                << kFrozenAccount << false;
    // An id that is no number goes back as 0.
    QTest::newRow("id not a number") << R"({"url":"open","id":"x5"})" << false << R"({"code":404,"id":0})"
                                     << kFrozenAccount << false;
    // Not answered at all, unlike the bad account below, which has a proper body and gets a 404.
    QTest::newRow("register without body object") << R"({"url":"register","id":4,"body":"x"})" << false << ""
                                                   << kFrozenAccount << false;
    QTest::newRow("register, bad account")
        << R"({"url":"register","id":6,"body":{"account":"23800000000","password":"x"}})" << false
        << R"({"code":404,"id":6})" << kFrozenAccount << false;
    QTest::newRow("not JSON") << "register" << false << "" << kFrozenAccount << false;
    QTest::newRow("foreign page") << R"({"url":"register","id":12,)" + body + "}" << true << "" << kFrozenAccount
                                  << false;
}

void TestMfLoginWnd::registrationMessages()
{
    QFETCH(QString, message);
    QFETCH(bool, foreignPage);
    QFETCH(QString, answer);
    QFETCH(QString, account);
    QFETCH(bool, signsIn);

    newWindow();
    // Another account than the one in the messages, so a change of the form by a register message
    // can be seen.
    typeAccount(kFrozenAccount, kPassword);
    child<QPushButton>(m_window.get(), "newRegBtn")->click();
    const QList<WebWnd *> pages = topLevels<WebWnd>();
    // Relies on cleanup() having deleted the page of the previous row.
    QCOMPARE(pages.size(), 1);
    WebWnd *page = pages.first();
    QVERIFY(page->isVisible());
    QCOMPARE(page->key(), QStringLiteral("new-register"));
    QTRY_COMPARE_WITH_TIMEOUT(page->pageUrl().toString(), m_sim.httpUrl().toString() + "/kq/register/step1", 20000);
    QString bridge = "ready";
    if (foreignPage) {
        // The same path on another address that the simulator offers, so the two pages differ by
        // where they come from.
        const QString foreign = m_sim.get("/__admin/web").json().value("data").toObject().value("foreignUrl").toString();
        page->loadUrl("new-register", foreign + "/kq/register/step1", false);
        bridge = "absent";
    }
    // Where it does not come, the document the window holds says why (an
    // error page of the engine for a load that failed, or the page itself).
    QTRY_VERIFY2_WITH_TIMEOUT(pageScript(page, "window.bridgeState").toString() == bridge,
                              qPrintable(QStringLiteral("the bridge is not %1 in the document %2").arg(bridge, pageScript(page, "location.href + ' (' + document.title + ', ' + document.readyState + ')'").toString())),
                              20000);

    // Connected before the message is sent, as the sign-in starts while that signal is being
    // handled.
    QSignalSpy results(m_client, &CHttpClient::sigGetLoginResponse);
    // Emitted by hand, so the message arrives even from the foreign page, where the bridge is
    // absent. The window itself therefore has to turn it away.
    emit page->sigRecvWebPageMsg(message);
    QCOMPARE(child<QComboBox>(m_window.get(), "usernamecombo")->currentText(), account);
    // Once a sign-in starts the page is hidden; after a refused message it stays open.
    QCOMPARE(page->isVisible(), !signsIn);
    QCOMPARE(!child<QWidget>(m_window.get(), "countLoginTab")->isEnabled(), signsIn);
    // Scripts run in the order they were sent: the answer, if any, is in by now.
    QCOMPARE(pageScript(page, "window.received").toStringList(), answer.isEmpty() ? QStringList() : QStringList{answer});
    if (signsIn) {
        // A register message brings up the account form, page 1, while close leaves the QR code
        // page, 0.
        QCOMPARE(child<QTabWidget>(m_window.get(), "loginTypeTabWgt")->currentIndex(),
                 message.contains("register") ? 1 : 0);
        // The result may already be in before this line, in which case waiting for another would
        // time out.
        QVERIFY(!results.isEmpty() || results.wait(15000));
        // The registered account gets in with 200. The frozen one left in the form gives 1004,
        // which shows that close used the form's account.
        QCOMPARE(results.at(0).at(1).toInt(), account == kDemo ? 200 : 1004);
    }
    QCOMPARE(requestsTo(m_sim, kOwnerPath).size(), signsIn ? 1 : 0);
}

QTEST_MAIN(TestMfLoginWnd)
#include "tst_mf_loginwnd.moc"
