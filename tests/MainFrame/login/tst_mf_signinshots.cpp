// Renders the sign-in windows on the X server against the simulator and keeps
// the pictures in <build>/tests/artifacts/ for a look by eye: the QR page with
// its code (which must scan), the account page, the pages after a scan and
// without a company, the upgrade notice, the captcha dialog, terminal binding
// and password reset.

#include "captchawnd.h"
#include "testpaths.h"
#include "globalparam.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "modalmsgwnd.h"
#include "retrpwdwnd.h"
#include "signintestsupport.h"
#include "terminalbindwnd.h"
#include "uifont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace signintest;

namespace {

// Drives the real sign-in windows through child widgets looked up by object name, and saves a grab
// of each state as a PNG. One set of artifact, settle and darkPixels serves both tests: settle
// waits until a window is on screen, artifact names the file, and darkPixels checks that something
// was drawn where a label lies. Both tests share one simulator process and the CHttpClient
// singleton, so each waits at its end for requests still running. Most states are reached by
// clicks; a few pages are set by index or brought up by an emitted signal.
QString artifact(const QString &name)
{
    QDir().mkpath(tavloTestDir() + QStringLiteral("/artifacts"));
    return tavloTestDir() + QStringLiteral("/artifacts/") + name;
}

// A failed QVERIFY returns from this helper only: the failure is recorded, but the caller's next
// lines still run.
void settle(QWidget *widget)
{
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTest::qWait(150);
}

// Pixels clearly darker than white inside the rectangle: drawn text or lines.
int darkPixels(const QImage &image, const QRect &rect)
{
    // QRect's bottom() and right() are the last pixels inside, so <= visits exactly width times
    // height of them. The rectangle is in image coordinates and must lie within the image.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The alpha test leaves out unpainted, transparent pixels, whose zero colour would
            // count as black. Pure red text has a qGray of 255 * 11 / 32 = 87 and counts; a light
            // grey of 200 does not.
            if (c.alpha() > 200 && qGray(c.rgb()) < 160)
                ++count;
        }
    return count;
}

} // namespace

class TestMfSignInShots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void qrAndAccountPages();
    void dialogs();

private:
    // Declared before m_sim and so destroyed after it: the temporary home outlasts the simulator
    // process.
    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
};

void TestMfSignInShots::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == "xcb", "needs the X server (xvfb-run)");
    QVERIFY2(!UiFont_Install().isEmpty(), "no CJK font installed");
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
}

void TestMfSignInShots::qrAndAccountPages()
{
    CLoginWnd window;
    window.setLocVer("3.2.1.8");
    window.setCustomInf(QString(), "澜昕汇景");
    window.show();
    settle(&window);
    auto *qr = child<QLabel>(&window, "qrcodeLabel");
    QTRY_VERIFY_WITH_TIMEOUT(!qr->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QTest::qWait(100);
    const QString qrShot = artifact("mf_login_qr.png");
    QVERIFY(window.grab().save(qrShot));
    // The code on the rendered page scans to the download page with the login code.
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", qrShot});
    // Also false when zbarimg could not be started, so a machine without it fails here and not at
    // the comparison.
    QVERIFY(zbar.waitForFinished(10000));
    const QString code = openAuthState(m_sim).value("latestLoginCode").toString();
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(),
             m_sim.httpUrl().toString() + "/app/download?uuid=" + code + "&from=pc");

    child<QCheckBox>(&window, "loginTypeBtn")->click();
    child<QComboBox>(&window, "usernamecombo")->setEditText(kDemo);
    child<QLineEdit>(&window, "passwd_edit")->setText("wrong-password");
    child<QCheckBox>(&window, "rempasswd_ctl")->setChecked(true);
    child<QPushButton>(&window, "loginbtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&window, "noPwdErrLab")->text(), QStringLiteral("账号或密码错误"), 10000);
    QTest::qWait(100);
    const QImage account = window.grab().toImage();
    QVERIFY(account.save(artifact("mf_login_account.png")));
    auto *error = child<QLabel>(&window, "noPwdErrLab");
    // The text comparison above would pass for a hidden label too; dark pixels at its place in the
    // grab show that it was drawn.
    QVERIFY(darkPixels(account, QRect(error->mapTo(&window, QPoint(0, 0)), error->size())) > 0);

    // The upgrade notice with its rich text, over the window.
    emit CHttpClient::getInstance()->sigGetLoginResponse("账户体系已全面升级", 1);
    // Looked up with no wait, so the notice has to exist by the time the emit returns.
    CModalMsgWnd *notice = window.findChild<CModalMsgWnd *>();
    QVERIFY(notice);
    settle(notice);
    const QImage noticeShot = notice->grab().toImage();
    QVERIFY(noticeShot.save(artifact("mf_login_upgrade_notice.png")));
    QVERIFY(!notice->findChild<QLabel *>("msgtext")->text().isEmpty());
    notice->close();

    auto *pages = child<QTabWidget>(&window, "loginTabWgt");
    // The pages are turned to by index, with no scan made on the simulator.
    pages->setCurrentIndex(2);
    QTest::qWait(100);
    QVERIFY(window.grab().save(artifact("mf_login_scanned.png")));
    pages->setCurrentIndex(1);
    QTest::qWait(100);
    QVERIFY(window.grab().save(artifact("mf_login_nocompany.png")));
    pages->setCurrentIndex(0);
    QTRY_VERIFY(!requestRunning(CHttpClient::getInstance(), "GetQRCode"));
}

void TestMfSignInShots::dialogs()
{
    CLoginWnd window;
    window.setLocVer("3.2.1.8");
    window.show();
    settle(&window);
    child<QCheckBox>(&window, "loginTypeBtn")->click();
    child<QComboBox>(&window, "usernamecombo")->setEditText(kCaptchaAccount);
    child<QLineEdit>(&window, "passwd_edit")->setText(kPassword);
    child<QPushButton>(&window, "loginbtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<CCaptchaWnd *>(), 10000);
    CCaptchaWnd *captcha = window.findChild<CCaptchaWnd *>();
    auto *picture = child<QLabel>(captcha, "authcode_label");
    QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QTest::keyClicks(child<QLineEdit>(captcha, "authcode_edit"), "AB");
    settle(captcha);
    const QImage captchaShot = captcha->grab().toImage();
    QVERIFY(captchaShot.save(artifact("mf_login_captcha.png")));
    // The pixmap was already non-null; this asks that the dialog really painted it, with more than
    // a few stray dots.
    QVERIFY(darkPixels(captchaShot, QRect(picture->mapTo(captcha, QPoint(0, 0)), picture->size())) > 20);
    child<QPushButton>(captcha, "closeBtn")->click();

    CTerminalBindWnd binding(kBindAccount, kPassword, nullptr);
    binding.show();
    child<QPushButton>(&binding, "getAouthBtn")->click();
    child<QLineEdit>(&binding, "aouthLineEdit")->setText("12");
    settle(&binding);
    QVERIFY(binding.grab().save(artifact("mf_login_terminalbind.png")));

    // On the heap because close() deletes it, as the guard going null below shows; on the stack it
    // would be destroyed twice.
    auto *reset = new CRetrPwdWnd(nullptr);
    QPointer<CRetrPwdWnd> guard(reset);
    reset->show();
    QTest::keyClicks(child<QLineEdit>(reset, "phoneLineEdit"), "1380000");
    child<QPushButton>(reset, "phoneStepBtn")->click();
    settle(reset);
    QVERIFY(reset->grab().save(artifact("mf_login_reset_phone.png")));
    child<QTabWidget>(reset, "tabWidget")->setCurrentIndex(2);
    QTest::keyClicks(child<QLineEdit>(reset, "newPasswdEdit"), "abc");
    QTest::qWait(100);
    QVERIFY(reset->grab().save(artifact("mf_login_reset_password.png")));
    reset->close();
    QTRY_VERIFY(guard.isNull());
    // The client is a singleton that outlives the windows, so their requests are waited for before
    // the test ends.
    for (const char *kind : {"GetOpenAuthCaptcha", "GetSignSms", "GetWebConfig", "GetQRCode"})
        QTRY_VERIFY_WITH_TIMEOUT(!requestRunning(CHttpClient::getInstance(), kind), 10000);
}

QTEST_MAIN(TestMfSignInShots)
#include "tst_mf_signinshots.moc"
