// The captcha dialog against the simulator: its input, new pictures, a wrong
// and a right captcha through the sign-in window, and closing it.

#include "captchawnd.h"
#include "globalparam.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "signintestsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace signintest;

class TestMfCaptcha : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void inputAndReturn();
    void pictureOnClick();
    void wrongThenRightCaptcha();
    void closingEndsTheSignIn();

private:
    // A sign-in window whose account sign-in has opened the dialog.
    CCaptchaWnd *openDialog();
    // The right answer for the captcha account, read from the simulator's state; empty when it
    // holds none.
    QString captcha() { return openAuthState(m_sim).value("captchas").toObject().value(kCaptchaAccount).toString(); }
    void settle();

    // Declared first and so destroyed last, after the sign-in window and the simulator.
    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    // The shared instance, not owned here.
    CHttpClient *m_client = nullptr;
    std::unique_ptr<CLoginWnd> m_login;
};

void TestMfCaptcha::initTestCase()
{
    // Comes before writeSimConfig() so that the configuration is written with the temporary home
    // in place.
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
    m_client = CHttpClient::getInstance();
}

void TestMfCaptcha::init()
{
    QVERIFY(m_sim.reset());
    QVERIFY(resetOpenAuth(m_sim));
    m_client->setTimeOutLengths(5000, 5000, 5000);
    CGlobalParam::g_TokenInfo = TokenInfo();
}

// Requests must finish before the window goes, so that no late reply or journal entry spills into
// the next test.
void TestMfCaptcha::cleanup()
{
    settle();
    m_login.reset();
}

// Waits up to 10 s for each kind in turn. A failed check leaves only this function, so cleanup()
// still destroys the window.
void TestMfCaptcha::settle()
{
    for (const char *kind : {"GetOpenAuthCaptcha", "ChkCountOwner", "OpenAuthLogin", "GetSaasToken", "GetUserInfo",
                             "GetWebConfig", "GetQRCode"})
        QTRY_VERIFY_WITH_TIMEOUT(!requestRunning(m_client, kind), 10000);
}

// Signs in with the account that demands a captcha and returns the dialog once its picture is
// shown. It gives nullptr when either fails to come within 10 s, so callers must check. Waiting
// for the picture also means that one captcha request is already in the journal.
CCaptchaWnd *TestMfCaptcha::openDialog()
{
    m_login.reset(new CLoginWnd);
    m_login->setLocVer("3.2.1.8");
    m_login->show();
    child<QCheckBox>(m_login.get(), "loginTypeBtn")->click();
    child<QComboBox>(m_login.get(), "usernamecombo")->setEditText(kCaptchaAccount);
    child<QLineEdit>(m_login.get(), "passwd_edit")->setText(kPassword);
    child<QPushButton>(m_login.get(), "loginbtn")->click();
    if (!QTest::qWaitFor([this] { return m_login->findChildren<CCaptchaWnd *>().size() == 1; }, 10000))
        return nullptr;
    CCaptchaWnd *dialog = m_login->findChildren<CCaptchaWnd *>().first();
    // The picture arrives and is shown.
    const bool shown = QTest::qWaitFor(
        [dialog] { return !child<QLabel>(dialog, "authcode_label")->pixmap(Qt::ReturnByValue).isNull(); }, 10000);
    return shown ? dialog : nullptr;
}

void TestMfCaptcha::inputAndReturn()
{
    CCaptchaWnd *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Centred on the sign-in window, not at the screen's corner.
    QVERIFY((dialog->geometry().center() - m_login->geometry().center()).manhattanLength() <= 2);
    auto *edit = child<QLineEdit>(dialog, "authcode_edit");
    auto *warning = child<QLabel>(dialog, "aouthWarnLab");
    QCOMPARE(warning->text(), QString());

    QTest::keyClick(dialog, Qt::Key_Return);
    QCOMPARE(warning->text(), QStringLiteral("请输入验证码"));
    // Gives a request sent by mistake time to reach the journal. The one counted below belongs to
    // the sign-in that opened the dialog.
    QTest::qWait(100);
    QCOMPARE(requestsTo(m_sim, kOwnerPath).size(), 1);
    QVERIFY(dialog->isEnabled());

    // Five keys, four kept; typing also removes the warning.
    QTest::keyClicks(edit, "ABCDE");
    QCOMPARE(edit->text(), QStringLiteral("ABCD"));
    QCOMPARE(warning->text(), QString());
}

void TestMfCaptcha::pictureOnClick()
{
    CCaptchaWnd *dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(requestsTo(m_sim, kCaptchaPath).size(), 1);
    // Delays the next captcha reply by 300 ms, so the first click's request is still in flight
    // when the second click comes.
    QVERIFY(m_sim.fail({{"path", kCaptchaPath}, {"delayMs", 300}, {"times", 1}}));
    auto *picture = child<QLabel>(dialog, "authcode_label");
    QTest::mouseClick(picture, Qt::LeftButton);
    QTest::mouseClick(picture, Qt::LeftButton);   // the first is still pending
    QTRY_VERIFY(!requestRunning(m_client, "GetOpenAuthCaptcha"));
    // One from opening the dialog and one from the first click; the second click must neither send
    // nor queue another.
    QCOMPARE(requestsTo(m_sim, kCaptchaPath).size(), 2);
    const QString sent = requestsTo(m_sim, kCaptchaPath).last().toObject().value("query").toString();
    QCOMPARE(sent, "indexcode=" + kCaptchaAccount);
}

void TestMfCaptcha::wrongThenRightCaptcha()
{
    CCaptchaWnd *dialog = openDialog();
    QVERIFY(dialog);
    auto *edit = child<QLineEdit>(dialog, "authcode_edit");
    const QString right = captcha();
    QCOMPARE(right.size(), 4);
    const QPixmap shown = child<QLabel>(dialog, "authcode_label")->pixmap(Qt::ReturnByValue);

    // Picks a text that is certain to differ from the right answer, even if that happens to be
    // ZZZZ.
    QTest::keyClicks(edit, right == "ZZZZ" ? "YYYY" : "ZZZZ");
    child<QPushButton>(dialog, "okBtn")->click();
    // The dialog is locked as soon as the check starts and opened again with the error.
    QVERIFY(!dialog->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(dialog, "aouthWarnLab")->text(), QStringLiteral("验证码错误"), 10000);
    QVERIFY(dialog->isEnabled());
    // A wrong captcha keeps the same picture: no further request, and identical pixels in the
    // label.
    QCOMPARE(requestsTo(m_sim, kCaptchaPath).size(), 1);
    QCOMPARE(child<QLabel>(dialog, "authcode_label")->pixmap(Qt::ReturnByValue).toImage(), shown.toImage());
    QVERIFY(!child<QWidget>(m_login.get(), "countLoginTab")->isEnabled());

    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(child<QLabel>(dialog, "aouthWarnLab")->text(), QString());
    edit->clear();
    // Lower case on purpose: the sign-in must succeed whatever the case, and the last check shows
    // that the text was sent as typed.
    QTest::keyClicks(edit, right.toLower());
    QSignalSpy done(m_login.get(), &CLoginWnd::sigLogSuc);
    // The keypad's Enter, where inputAndReturn() uses Return; both must submit.
    QTest::keyClick(dialog, Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    QVERIFY(m_login->findChildren<CCaptchaWnd *>().isEmpty());
    QCOMPARE(field(requestsTo(m_sim, kDoLoginPath).last().toObject(), "captcha"), right.toLower());
}

void TestMfCaptcha::closingEndsTheSignIn()
{
    CCaptchaWnd *dialog = openDialog();
    QVERIFY(dialog);
    QSignalSpy closed(dialog, &CCaptchaWnd::sig_Close);
    child<QPushButton>(dialog, "closeBtn")->click();
    QCOMPARE(closed.size(), 1);
    // The dialog is hidden at once but still exists here, as its removal is only awaited at the
    // end.
    QVERIFY(!dialog->isVisible());
    // Closing gives the form back immediately, with its button text restored, so the user can sign
    // in again.
    QVERIFY(child<QWidget>(m_login.get(), "countLoginTab")->isEnabled());
    QCOMPARE(child<QPushButton>(m_login.get(), "loginbtn")->text(), QStringLiteral("登 录"));
    QTRY_VERIFY(m_login->findChildren<CCaptchaWnd *>().isEmpty());
}

QTEST_MAIN(TestMfCaptcha)
#include "tst_mf_captcha.moc"
