// Terminal binding against the simulator: the masked number, the SMS
// countdown, the binding's refusals, and an accepted binding that signs the
// account in from the sign-in window.

#include "globalparam.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "modalmsgwnd.h"
#include "signintestsupport.h"
#include "terminalbindwnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <memory>

using namespace signintest;

namespace {

// Plays the user against CTerminalBindWnd and checks both sides: what the window shows and what
// the simulator's journal recorded for these two paths. Each test starts from a reset simulator,
// fresh time-outs and an empty token, and ends by waiting until the shared client has no request
// running, so counts of requests belong to one test alone. Refusals are scripted as failures on
// the bind path, while the accepted case starts at CLoginWnd and follows the notice, the binding
// and the second sign-in.
const QString kBindSmsPath = QStringLiteral("/openauth/sign/sms");
const QString kBindPath = QStringLiteral("/openauth/sign/add");

} // namespace

class TestMfTerminalBind : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs init and cleanup around each data row too, so the request counts in
    // bindingRefused start from zero for every row.
    void init();
    void cleanup();
    void maskedNumber_data();
    void maskedNumber();
    void smsCountdown();
    void bindingRefused_data();
    void bindingRefused();
    void acceptedBindingSignsIn();

private:
    void settle();

    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    // The process-wide instance, not owned here; settings made on it last until init sets them
    // again.
    CHttpClient *m_client = nullptr;
};

void TestMfTerminalBind::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
    m_client = CHttpClient::getInstance();
}

void TestMfTerminalBind::init()
{
    QVERIFY(m_sim.reset());
    QVERIFY(resetOpenAuth(m_sim));
    // Undoes the 500 ms that the time-out row of bindingRefused leaves on the shared client.
    m_client->setTimeOutLengths(5000, 5000, 5000);
    CGlobalParam::g_TokenInfo = TokenInfo();
}

void TestMfTerminalBind::cleanup()
{
    settle();
}

void TestMfTerminalBind::settle()
{
    // Lists the request kinds that a test here may leave running. One still open would otherwise
    // reach the next test's freshly reset simulator.
    for (const char *kind : {"GetSignSms", "SignAdd", "ChkCountOwner", "OpenAuthLogin", "GetSaasToken", "GetUserInfo",
                             "GetWebConfig", "GetQRCode"})
        QTRY_VERIFY_WITH_TIMEOUT(!requestRunning(m_client, kind), 10000);
}

void TestMfTerminalBind::maskedNumber_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("shown");
    QTest::newRow("11 digits") << kBindAccount << "138****0002";
    // The mask is the first three characters, four stars and the last four, whatever the length.
    // With six characters the parts overlap, so the 3 shows twice; with three, both parts are the
    // whole text.
    QTest::newRow("six characters") << "123456" << "123****3456";
    QTest::newRow("three characters") << "123" << "123****123";
}

void TestMfTerminalBind::maskedNumber()
{
    QFETCH(QString, account);
    QFETCH(QString, shown);
    CTerminalBindWnd window(account, kPassword, nullptr);
    QCOMPARE(child<QLineEdit>(&window, "phoneLineEdit")->text(), shown);
}

void TestMfTerminalBind::smsCountdown()
{
    CTerminalBindWnd window(kBindAccount, kPassword, nullptr);
    // At 15 ms a tick, the 90 steps take about 1.35 s, well within the 10 s allowed below.
    window.setTickInterval(15);
    window.show();
    auto *resend = child<QPushButton>(&window, "getAouthBtn");
    // Gives a request sent on opening time to arrive, so the empty journal shows that only the
    // button asks for an SMS.
    QTest::qWait(100);
    QVERIFY(requestsTo(m_sim, kBindSmsPath).isEmpty());

    resend->click();
    // Compared straight after the click: the first step, 90 to 89, is taken at once and does not
    // wait for a tick or for the answer.
    QCOMPARE(resend->text(), QStringLiteral("重新发送(89)"));
    QVERIFY(!resend->isEnabled());
    QVERIFY(waitForRequests(m_sim, kBindSmsPath, 1));
    const QJsonObject sms = requestsTo(m_sim, kBindSmsPath).first().toObject();
    QCOMPARE(field(sms, "account"), kBindAccount);
    QCOMPARE(field(sms, "password"), CHttpClient::PasswordDigest(kPassword));
    QTRY_COMPARE_WITH_TIMEOUT(resend->text(), QStringLiteral("获取验证码"), 10000);
    QVERIFY(resend->isEnabled());
    // The countdown starts from 90 again.
    resend->click();
    QCOMPARE(resend->text(), QStringLiteral("重新发送(89)"));

    auto *code = child<QLineEdit>(&window, "aouthLineEdit");
    // The letter is dropped and the field stops at four characters: 12a345 becomes 12345 and then
    // 1234.
    QTest::keyClicks(code, "12a345");
    QCOMPARE(code->text(), QStringLiteral("1234"));
}

void TestMfTerminalBind::bindingRefused_data()
{
    QTest::addColumn<QJsonObject>("failure");
    QTest::addColumn<QString>("error");

    // An empty object scripts no failure: the simulator itself refuses 0000, as this test never
    // asked for an SMS code.
    QTest::newRow("wrong code") << QJsonObject() << "验证码错误";
    QTest::newRow("-51 whatever the text") << QJsonObject{{"body", R"({"retcode":-51,"msg":"短信验证码过期"})"}}
                                           << "验证码错误";
    QTest::newRow("refused with text") << QJsonObject{{"body", R"({"retcode":1002,"msg":"账号或密码错误"})"}}
                                       << "账号或密码错误";
    QTest::newRow("refused without text") << QJsonObject{{"body", R"({"retcode":7})"}} << "服务异常";
    QTest::newRow("not readable") << QJsonObject{{"body", "<html>"}} << "服务异常";
    QTest::newRow("time-out") << QJsonObject{{"silent", true}} << "服务超时";
}

void TestMfTerminalBind::bindingRefused()
{
    QFETCH(QJsonObject, failure);
    QFETCH(QString, error);

    if (!failure.isEmpty()) {
        failure.insert("path", kBindPath);
        // Only the first binding request gets the scripted answer; the one at the end of the test
        // meets the simulator's own.
        failure.insert("times", 1);
        QVERIFY(m_sim.fail(failure));
    }
    // A short time-out only where the service never answers.
    const int timeOutMs = failure.value("silent").toBool() ? 500 : 5000;
    m_client->setTimeOutLengths(timeOutMs, timeOutMs, timeOutMs);
    CTerminalBindWnd window(kBindAccount, kPassword, nullptr);
    window.show();
    auto *next = child<QPushButton>(&window, "nextStepBtn");
    // Pressed with an empty field, this is refused in the window itself; the count of one request
    // further down covers this press as well.
    next->click();
    QCOMPARE(child<QLabel>(&window, "aouthErrorLab")->text(), QStringLiteral("请输入验证码"));

    auto *code = child<QLineEdit>(&window, "aouthLineEdit");
    QTest::keyClicks(code, "0000");
    QCOMPARE(child<QLabel>(&window, "aouthErrorLab")->text(), QString());
    next->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&window, "aouthErrorLab")->text(), error, 10000);
    QCOMPARE(child<QTabWidget>(&window, "tabWidget")->currentIndex(), 0);
    // The first request has to be over before the next press. Otherwise a press ignored because of
    // a running request would look like one ignored because the code is unchanged.
    QTRY_VERIFY(!requestRunning(m_client, "SignAdd"));

    // Pressed again without editing the code: nothing is sent.
    next->click();
    QTest::qWait(100);
    QCOMPARE(requestsTo(m_sim, kBindPath).size(), 1);
    // Editing clears the text and lets it go again.
    QTest::keyClick(code, Qt::Key_Backspace);
    QCOMPARE(child<QLabel>(&window, "aouthErrorLab")->text(), QString());
    // The code is 0000 once more, so it is the editing, not a different value, that allows another
    // request.
    QTest::keyClicks(code, "0");
    next->click();
    QVERIFY(waitForRequests(m_sim, kBindPath, 2));
}

void TestMfTerminalBind::acceptedBindingSignsIn()
{
    CLoginWnd login;
    login.setLocVer("3.2.1.8");
    login.show();
    child<QCheckBox>(&login, "loginTypeBtn")->click();
    child<QComboBox>(&login, "usernamecombo")->setEditText(kBindAccount);
    child<QLineEdit>(&login, "passwd_edit")->setText(kPassword);
    QSignalSpy done(&login, &CLoginWnd::sigLogSuc);

    // The question is answered "马上验证" from inside its exec().
    QTimer poll;
    // The notice's exec() holds up the test's own sequence until the box closes, so a timer, which
    // keeps firing in the nested event loop, has to press the button.
    connect(&poll, &QTimer::timeout, &poll, [&poll] {
        for (CModalMsgWnd *notice : topLevels<CModalMsgWnd>()) {
            if (notice->isVisible()) {
                // Stopped before the checks, since a failed one returns from this lambda only and
                // the timer would run it again.
                poll.stop();
                QCOMPARE(notice->findChild<QPushButton *>("okbtn")->text(), QStringLiteral("马上验证"));
                // Its text wraps between words: "正常" is not broken over two lines.
                QLabel *text = notice->findChild<QLabel *>("msgtext");
                text->grab(); // its text laid out as drawn
                const QTextDocument *doc = text->findChild<QTextDocument *>();
                QVERIFY(doc);
                QStringList lines;
                // A line's textStart counts from the start of its own block, so each line is cut
                // out of that block's text.
                for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                    for (int i = 0; i < b.layout()->lineCount(); ++i)
                        lines << b.text().mid(b.layout()->lineAt(i).textStart(), b.layout()->lineAt(i).textLength());
                // Text that fitted on one line would pass the check below without showing anything
                // about wrapping.
                QVERIFY2(lines.size() >= 2, qPrintable(lines.join('|')));
                for (const QString &line : lines)
                    QVERIFY2(!line.endsWith(QStringLiteral("正")) && !line.startsWith(QStringLiteral("常")),
                             qPrintable(lines.join('|')));
                notice->findChild<QPushButton *>("okbtn")->click();
                return;
            }
        }
    });
    poll.start(20);
    child<QPushButton>(&login, "loginbtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(login.findChildren<CTerminalBindWnd *>().size(), 1, 10000);
    CTerminalBindWnd *binding = login.findChildren<CTerminalBindWnd *>().first();
    QVERIFY(binding->isVisible());
    // Centred on the sign-in window, not at the screen's corner.
    QVERIFY((binding->geometry().center() - login.geometry().center()).manhattanLength() <= 2);
    QCOMPARE(child<QLineEdit>(binding, "phoneLineEdit")->text(), QStringLiteral("138****0002"));

    child<QPushButton>(binding, "getAouthBtn")->click();
    // The code can be read only once the SMS request has reached the simulator.
    QTRY_VERIFY(!smsCode(m_sim, kBindSmsPath, kBindAccount).isEmpty());
    QTest::keyClicks(child<QLineEdit>(binding, "aouthLineEdit"), smsCode(m_sim, kBindSmsPath, kBindAccount));
    child<QPushButton>(binding, "nextStepBtn")->click();
    QTRY_COMPARE(child<QTabWidget>(binding, "tabWidget")->currentIndex(), 1);
    QCOMPARE(child<QLabel>(binding, "label_6")->text(), QStringLiteral("验证成功，正在登录..."));

    // The sign-in starts again by itself and now gets through; the binding
    // window goes with it (left shown, it would stand where the main window opens).
    QPointer<CTerminalBindWnd> bindingLeft(binding);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    // Either outcome will do, deleted or just hidden; the QPointer turns null in the first case,
    // so the check does not touch a dead window.
    QVERIFY(!bindingLeft || !bindingLeft->isVisible());
    // One owner check for the attempt that led to the binding, and one for the sign-in that
    // followed by itself.
    QCOMPARE(requestsTo(m_sim, kOwnerPath).size(), 2);
    const QJsonObject bind = requestsTo(m_sim, kBindPath).first().toObject();
    QCOMPARE(field(bind, "sign"), CHttpClient::HardwareSign());
    QCOMPARE(field(bind, "cname"), CHttpClient::ComputerName());
    // The SMS code went with the binding request only; the repeated sign-in carries an empty
    // captcha.
    QCOMPARE(field(requestsTo(m_sim, kDoLoginPath).last().toObject(), "captcha"), QString());
}

QTEST_MAIN(TestMfTerminalBind)
#include "tst_mf_terminalbind.moc"
