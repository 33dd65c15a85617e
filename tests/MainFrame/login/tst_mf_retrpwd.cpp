// The password-reset wizard against the simulator: the whole flow (after
// which the new password signs in), the resend countdown, the service's
// refusals, the mobile-number checks and the new-password rule.

#include "globalparam.h"
#include "httpclient.h"
#include "retrpwdwnd.h"
#include "signintestsupport.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace signintest;

namespace {

// Used both to look up the sent code and the requests in the simulator and as the path of a fault
// rule, so it must equal the path the client posts to.
const QString kSmsPath = QStringLiteral("/api/user/member/reset/passwd/sms");

} // namespace

// One simulator and one client serve the whole run, while the window is made anew by each test.
// The page index shows how far the wizard has got: 1 asks for the SMS code, 2 for the new
// password, and 3 reports success. init() and cleanup() run around each data row too, so rows
// don't see each other's requests.
class TestMfRetrPwd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void resetAndSignInWithTheNewPassword();
    void resendCountdown();
    void refusals();
    void mobileNumberChecks_data();
    void mobileNumberChecks();
    void passwordRule_data();
    void passwordRule();

private:
    CRetrPwdWnd *newWindow();
    QString label(const char *name) { return child<QLabel>(m_window.data(), name)->text(); }
    int page() { return child<QTabWidget>(m_window.data(), "tabWidget")->currentIndex(); }
    // Page 1 reached for the mobile number, with its SMS code.
    QString toCodePage(const QString &mobile);
    void toPasswordPage();

    // Declared before m_sim and so destroyed after it: the temporary directory outlasts the
    // simulator process.
    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    CHttpClient *m_client = nullptr;
    // Turns null by itself when the window is destroyed. The self-closing test waits for that, and
    // cleanup() relies on it to avoid a second delete.
    QPointer<CRetrPwdWnd> m_window;
};

void TestMfRetrPwd::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    // A failed start returns here, and QtTest then runs none of the tests.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
    m_client = CHttpClient::getInstance();
}

void TestMfRetrPwd::init()
{
    QVERIFY(m_sim.reset());
    QVERIFY(resetOpenAuth(m_sim));
    // refusals() cuts these to 300 ms on the shared client, so they are set again before each
    // test, even if that one stopped halfway.
    m_client->setTimeOutLengths(5000, 5000, 5000);
}

void TestMfRetrPwd::cleanup()
{
    // The client outlives the window. A request still running would deliver its reply into the
    // next test, or reach the simulator after its reset, so the four kinds the wizard can start
    // are waited for first.
    for (const char *kind : {"CountOpenChk", "GetResetPaswdSms", "ResetPaswdChkSms", "ResetPaswdSubmit"})
        QTRY_VERIFY_WITH_TIMEOUT(!requestRunning(m_client, kind), 10000);
    // Does nothing if the window has already closed and deleted itself.
    delete m_window.data();
}

CRetrPwdWnd *TestMfRetrPwd::newWindow()
{
    // QPointer does not own the window: it lives until it deletes itself or cleanup() does.
    m_window = new CRetrPwdWnd(nullptr);
    // Short ticks keep tests quick. Those that measure time or read the countdown set 1000 ms
    // before the code page appears.
    m_window->setTickInterval(10);
    m_window->show();
    return m_window.data();
}

QString TestMfRetrPwd::toCodePage(const QString &mobile)
{
    QTest::keyClicks(child<QLineEdit>(m_window.data(), "phoneLineEdit"), mobile);
    child<QPushButton>(m_window.data(), "phoneStepBtn")->click();
    // Until the SMS reply is in, so that later replies are not overtaken by it.
    const bool sent = QTest::qWaitFor(
        [this, &mobile] {
            // The page changes before the SMS reply, so the page alone is not enough: the code
            // must also exist in the simulator and the request must have ended.
            return page() == 1 && !smsCode(m_sim, kSmsPath, mobile).isEmpty()
                && !requestRunning(m_client, "GetResetPaswdSms");
        },
        10000);
    // QVERIFY needs a function returning void, so a failure is reported as an empty string, which
    // the caller has to check.
    return sent ? smsCode(m_sim, kSmsPath, mobile) : QString();
}

void TestMfRetrPwd::toPasswordPage()
{
    const QString code = toCodePage(kDemo);
    QVERIFY(!code.isEmpty());
    QTest::keyClicks(child<QLineEdit>(m_window.data(), "aouthLineEdit"), code);
    child<QPushButton>(m_window.data(), "aouthStepBtn")->click();
    QTRY_COMPARE(page(), 2);
}

void TestMfRetrPwd::resetAndSignInWithTheNewPassword()
{
    newWindow();
    // Full seconds from here on, so that the closing delay measured at the end is the real one.
    m_window->setTickInterval(1000);
    const QString code = toCodePage(kDemo);
    QCOMPARE(code.size(), 4);
    const QJsonObject check = requestsTo(m_sim, kChkPath).first().toObject();
    QCOMPARE(field(check, "v"), kDemo);
    QCOMPARE(field(check, "t"), QStringLiteral("2"));

    auto *codeEdit = child<QLineEdit>(m_window.data(), "aouthLineEdit");
    QTest::keyClicks(codeEdit, code + "9");          // four digits at most
    QCOMPARE(codeEdit->text(), code);
    child<QPushButton>(m_window.data(), "aouthStepBtn")->click();
    QTRY_COMPARE(page(), 2);

    const QString newPassword = QStringLiteral("Reset#2024a");
    QTest::keyClicks(child<QLineEdit>(m_window.data(), "newPasswdEdit"), newPassword);
    QTest::keyClicks(child<QLineEdit>(m_window.data(), "confirmPasswdEdit"), newPassword);
    auto *submit = child<QPushButton>(m_window.data(), "submitBtn");
    // "Reset#2024a" has 11 characters from four classes and both fields agree, so the button must
    // be on before the click.
    QVERIFY(submit->isEnabled());
    QElapsedTimer clock;
    // Started before the click, so the reply time only adds to the measured span and the lower
    // bound below holds on a slow machine.
    clock.start();
    submit->click();
    QTRY_COMPARE(page(), 3);
    QCOMPARE(label("label_48"), QStringLiteral("修改成功！"));
    // The SMS paths begin with this same text, so the lookup has to match the whole path for
    // first() to be the submit. The submit sends the SMS code again next to the password.
    const QJsonObject sent = jsonBody(requestsTo(m_sim, "/api/user/member/reset/passwd").first().toObject());
    QCOMPARE(sent.value("password").toString(), newPassword);
    QCOMPARE(sent.value("validateCode").toString(), code);

    // It closes itself (and goes) 3 s after the reply; coarse timers may fire up to 5 % early.
    QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), 10000);
    // 3000 ms less 5 % is 2850 ms.
    QVERIFY2(clock.elapsed() >= 2850, qPrintable(QString::number(clock.elapsed())));

    // The spy is attached before the call so that it can't miss the result. Argument 1 of the
    // signal is the code, argument 0 its text.
    QSignalSpy results(m_client, &CHttpClient::sigGetLoginResponse);
    m_client->HttpAccountLogin(kDemo, newPassword, QString());
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
    QCOMPARE(results.at(0).at(1).toInt(), 200);
}

void TestMfRetrPwd::resendCountdown()
{
    newWindow();
    m_window->setTickInterval(1000);
    auto *resend = child<QPushButton>(m_window.data(), "getAouthBtn");
    // The 300 ms delay leaves time to read the first text and change the tick before the reply.
    // With "times" at 1, the later resend is not delayed.
    QVERIFY(m_sim.fail({{"path", kSmsPath}, {"delayMs", 300}, {"times", 1}}));
    QTest::keyClicks(child<QLineEdit>(m_window.data(), "phoneLineEdit"), kDemo);
    child<QPushButton>(m_window.data(), "phoneStepBtn")->click();
    // Page 1 starts the countdown at once, before the SMS reply.
    QTRY_COMPARE(page(), 1);
    QStringList seen{resend->text()};
    QCOMPARE(seen.first(), QStringLiteral("重新发送(89)"));
    QVERIFY(!resend->isEnabled());
    // The reply restarts the tick, now a short one.
    m_window->setTickInterval(20);
    // Watch every text the button shows until the countdown ends.
    QElapsedTimer clock;
    // From 89 down at 20 ms a tick takes about 1.8 s. The 15 s limit ends the loop if the
    // countdown sticks.
    clock.start();
    while (resend->text() != QStringLiteral("获取验证码") && clock.elapsed() < 15000) {
        // Only changes are stored. The list starts with one text, so last() is valid from the
        // first pass.
        if (resend->text() != seen.last())
            seen << resend->text();
        // qWait runs the event loop, without which the timer could not tick. 2 ms is well below
        // the 20 ms tick, so single numbers are not skipped.
        QTest::qWait(2);
    }
    QCOMPARE(resend->text(), QStringLiteral("获取验证码"));
    QVERIFY(resend->isEnabled());
    QVERIFY(seen.contains("重新发送(88)"));
    // One-digit numbers are padded to two, and after 01 the button goes straight back to its plain
    // text without showing 00.
    QVERIFY(seen.contains("重新发送(09)"));
    QVERIFY(seen.contains("重新发送(01)"));
    QVERIFY(!seen.contains("重新发送(00)"));

    // A resend goes through the account check again and sends a new code.
    resend->click();
    QTRY_COMPARE(requestsTo(m_sim, kSmsPath).size(), 2);
    QCOMPARE(requestsTo(m_sim, kChkPath).size(), 2);
    // Only the beginning is compared, as the number may already have moved on at 20 ms a tick.
    QVERIFY(resend->text().startsWith("重新发送("));
}

void TestMfRetrPwd::refusals()
{
    newWindow();
    m_window->setTickInterval(1000);
    const QString code = toCodePage(kDemo);
    QVERIFY(!code.isEmpty());
    auto *codeEdit = child<QLineEdit>(m_window.data(), "aouthLineEdit");
    // The code differs from run to run, so the wrong one is chosen to differ from it: "2222" if
    // the code is "1111", otherwise "1111".
    const QString wrong = code == "1111" ? "2222" : "1111";
    QTest::keyClicks(codeEdit, wrong);
    child<QPushButton>(m_window.data(), "aouthStepBtn")->click();
    QTRY_COMPARE(label("aouthErrorLab"), QStringLiteral("验证码错误"));
    QCOMPARE(page(), 1);
    // Editing the field clears the old error at once, without a new check.
    QTest::keyClick(codeEdit, Qt::Key_Backspace);
    QCOMPARE(label("aouthErrorLab"), QString());

    codeEdit->clear();
    child<QPushButton>(m_window.data(), "aouthStepBtn")->click();
    QCOMPARE(label("aouthErrorLab"), QStringLiteral("请输入验证码"));

    // A code check that times out.
    m_client->setTimeOutLengths(300, 300, 300);
    // The rule swallows a single request, so the same code, left in the field, passes on the
    // second click below.
    QVERIFY(m_sim.fail({{"path", "/api/user/member/reset/passwd/sms/chk"}, {"silent", true}, {"times", 1}}));
    QTest::keyClicks(codeEdit, code);
    child<QPushButton>(m_window.data(), "aouthStepBtn")->click();
    QTRY_COMPARE(label("aouthErrorLab"), QStringLiteral("服务超时"));

    // A submit the service refuses with its own message.
    m_client->setTimeOutLengths(5000, 5000, 5000);
    child<QPushButton>(m_window.data(), "aouthStepBtn")->click();
    QTRY_COMPARE(page(), 2);
    // The refusal comes from this rule, not from a comparison of passwords. The window must show
    // the message unchanged and stay on page 2.
    QVERIFY(m_sim.fail({{"path", "/api/user/member/reset/passwd"}, {"code", "30010"}, {"msg", "密码不能与旧密码相同"},
                        {"times", 1}}));
    QTest::keyClicks(child<QLineEdit>(m_window.data(), "newPasswdEdit"), kPassword);
    QTest::keyClicks(child<QLineEdit>(m_window.data(), "confirmPasswdEdit"), kPassword);
    child<QPushButton>(m_window.data(), "submitBtn")->click();
    QTRY_COMPARE(label("confirmPwdLab"), QStringLiteral("密码不能与旧密码相同"));
    QCOMPARE(page(), 2);
}

void TestMfRetrPwd::mobileNumberChecks_data()
{
    // "field" is what the line edit holds after typing. An empty "afterNext" means the number is
    // accepted and page 1 follows.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("onFocusOut");
    QTest::addColumn<QString>("afterNext");   // error after "下一步" and its reply

    QTest::newRow("empty") << "" << "" << "请输入手机号" << "请输入手机号";
    QTest::newRow("10 digits") << "1380000000" << "1380000000" << "手机号码有误" << "手机号错误";
    // Letters are dropped while typing and the digits around them close up: "1380000000" and "0"
    // give the 11 digits expected.
    QTest::newRow("letters and a 12th digit") << "a1380000000x0" << "13800000000" << "" << "";
    // The pattern only produces a warning on leaving the field. The number is still sent, and the
    // later text comes from the reply.
    QTest::newRow("off the pattern, still checked") << "16800000000" << "16800000000" << "手机号码有误"
                                                     << "账号或密码错误";
    QTest::newRow("not moved to open-auth") << kUpgradeAccount << kUpgradeAccount << "" << "账号或密码错误";
}

void TestMfRetrPwd::mobileNumberChecks()
{
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(QString, onFocusOut);
    QFETCH(QString, afterNext);

    newWindow();
    auto *phone = child<QLineEdit>(m_window.data(), "phoneLineEdit");
    QTest::keyClicks(phone, typed);
    QCOMPARE(phone->text(), field);
    // Sent directly, so the check does not depend on the test window having the focus. sendEvent
    // returns after handling, so the label can be read right away.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(phone, &out);
    QCOMPARE(label("phoneNumErrLab"), onFocusOut);
    child<QPushButton>(m_window.data(), "phoneStepBtn")->click();
    if (afterNext.isEmpty())
        QTRY_COMPARE(page(), 1);
    else
        QTRY_COMPARE(label("phoneNumErrLab"), afterNext);
}

void TestMfRetrPwd::passwordRule_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");

    // The accepted rows show that three of the four classes (upper, lower, digit, special) are
    // enough. "Ab1!xyz" has all four but only 7 characters, one short of the 8 required.
    const QString rule = QStringLiteral("密码至少8位，需包含大写/小写、数字、特殊符号");
    QTest::newRow("upper, lower, digit") << "Abcd1234" << "";
    QTest::newRow("special, lower, digit") << "abc!1234" << "";
    QTest::newRow("special, upper, lower") << "ABC!defg" << "";
    QTest::newRow("lower and digit only") << "abcd1234" << rule;
    QTest::newRow("special and lower only") << "abcdefg!" << rule;
    QTest::newRow("seven characters") << "Ab1!xyz" << rule;
    // The Chinese character never enters the field. What remains, "Abcd1234", satisfies the rule,
    // so no error is expected.
    QTest::newRow("Chinese refused") << "Abcd1234中" << "";
}

void TestMfRetrPwd::passwordRule()
{
    QFETCH(QString, password);
    QFETCH(QString, error);

    newWindow();
    toPasswordPage();
    auto *edit = child<QLineEdit>(m_window.data(), "newPasswdEdit");
    auto *confirm = child<QLineEdit>(m_window.data(), "confirmPasswdEdit");
    auto *submit = child<QPushButton>(m_window.data(), "submitBtn");
    for (const QChar c : password) {
        // Built by hand with key code 0 and the character as text, because a character such as "中"
        // has no key code of its own.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
    QCOMPARE(edit->text(), QString(password).remove(QStringLiteral("中")));
    QCOMPARE(label("newPwdErrLab"), error);
    // Copied from the field rather than from the row, so that the two entries also match where a
    // character was refused.
    QTest::keyClicks(confirm, edit->text());
    // Matching entries alone do not turn the button on: a password that breaks the rule keeps it
    // off.
    QCOMPARE(submit->isEnabled(), error.isEmpty());
    // A mismatch keeps "完成" off and is named when the confirmation loses focus.
    QTest::keyClick(confirm, Qt::Key_Backspace);
    QVERIFY(!submit->isEnabled());
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(confirm, &out);
    QCOMPARE(label("confirmPwdLab"), QStringLiteral("密码不一致"));
    // Emptying the new password names that.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(label("newPwdErrLab"), QStringLiteral("新密码不得为空"));
    QVERIFY(!submit->isEnabled());
}

// Makes the application object the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMfRetrPwd)
#include "tst_mf_retrpwd.moc"
