// The account sign-in chain of the launcher's REST client against the
// simulator: every outcome the sign-in window can receive, which requests
// each one took, a second sign-in while one runs, the test environment's
// sign-in address, and what the forms carry (encoded values, the password
// digest, the hardware signature, the computer name), with no secret in the log.

#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "signintestsupport.h"

#include <boardmark.h>
#include <xlogr.h>

#include <QCryptographicHash>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace signintest;

// Drives the client without a window. A sign-in starts with the owner check, adds an open-auth
// check for sub-accounts, then posts the sign-in form and last asks for the token; a failing step
// ends it. The tests compare the one reported result with the requests the simulator recorded.
// Client and simulator are shared, so init() restores both before each test and data row.
class TestMfSignInChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void secondSignInWhileOneRuns();
    void testEnvironmentMovesOnlyTheSignInForm();
    void formsCarryTheirValuesIntact();
    void memberRequestCarriesTheNewToken();
    void secretsStayOutOfTheLog();

private:
    // The chain's one result, after the whole chain has ended.
    bool signIn(const QString &account, const QString &password, const QString &captcha, QString *text, int *code);

    // Declared first and so destroyed last, after the simulator has stopped.
    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    CHttpClient *m_client = nullptr;
};

void TestMfSignInChain::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
    m_client = CHttpClient::getInstance();
}

void TestMfSignInChain::init()
{
    QVERIFY(m_sim.reset());
    QVERIFY(resetOpenAuth(m_sim));
    // Written again for each test because the test-environment test changes the configuration and
    // may stop before restoring it.
    writeSimConfig(m_sim);
    // A loaded machine may take seconds for a step.
    m_client->setTimeOutLengths(10000, 10000, 10000);
}

bool TestMfSignInChain::signIn(const QString &account, const QString &password, const QString &captcha,
                               QString *text, int *code)
{
    // The spy lives only for this call, so results of earlier sign-ins are not counted. Four steps
    // at the 10 s set in init() make 40 s, which fits into the 45 s wait.
    QSignalSpy results(m_client, &CHttpClient::sigGetLoginResponse);
    m_client->HttpAccountLogin(account, password, captcha);
    // Up to four steps, each under the client's time-out.
    if (!results.wait(45000))
        return false;
    *text = results.at(0).at(0).toString();
    *code = results.at(0).at(1).toInt();
    // Gives a wrongly repeated result time to arrive, so that true means exactly one. The outputs
    // are filled before this check; use them only if true is returned.
    QTest::qWait(50);
    return results.size() == 1;
}

void TestMfSignInChain::outcomes_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    // Which of owner check, open-auth check, sign-in form and token request went out.
    QTest::addColumn<QString>("steps");

    // For terminal binding the result's text is no message but the masked mobile number.
    const QString bound = QStringLiteral("138****0002");
    // Completes a rule with its path and limits it to one request. outcomes() signs in again after
    // the row's own sign-in, and that second chain must not meet the fault.
    const auto fail = [](const QString &path, const QJsonObject &rule) {
        QJsonObject out = rule;
        out.insert("path", path);
        out.insert("times", 1);
        return out;
    };

    // The letters stand in the fixed order O, C, L, T, with "-" for a request not sent. "O-LT" is
    // a sign-in without the open-auth check.
    QTest::newRow("signed in") << kDemo << kPassword << QJsonObject() << "操作成功" << 200 << "O-LT";
    QTest::newRow("registered sub-account") << kSubAccount << kPassword << QJsonObject() << "操作成功" << 200
                                            << "OCLT";
    // The check finds the sub-account unregistered and the chain ends there with code 1, before
    // the password goes out in a form.
    QTest::newRow("sub-account not moved") << kUpgradeAccount << kPassword << QJsonObject()
                                           << "账户体系已全面升级，请先前往澜昕汇景app完成账户升级" << 1 << "OC--";
    QTest::newRow("token refused") << kDemo << kPassword
                                   << fail(kCodeLoginPath, {{"code", "20031"}, {"msg", "授权已失效"}})
                                   << "授权已失效" << 20031 << "O-LT";
    // An empty message is replaced by the general text, but the service's code is kept.
    QTest::newRow("token refused without text") << kDemo << kPassword
                                                << fail(kCodeLoginPath, {{"code", "20032"}, {"msg", ""}})
                                                << "服务异常" << 20032 << "O-LT";
    // An unreadable token reply gives code 0, whereas the unreadable replies of the earlier steps
    // give -1.
    QTest::newRow("token unreadable") << kDemo << kPassword << fail(kCodeLoginPath, {{"body", "<html>"}})
                                      << "服务异常" << 0 << "O-LT";
    QTest::newRow("unknown account") << "13900000000" << kPassword << QJsonObject() << "账号或密码错误" << 1001
                                     << "O-L-";
    QTest::newRow("wrong password") << kDemo << "Wrong@12345" << QJsonObject() << "账号或密码错误" << 1002 << "O-L-";
    QTest::newRow("frozen") << kFrozenAccount << kPassword << QJsonObject() << "您的账户已冻结" << 1004 << "O-L-";
    QTest::newRow("captcha wanted") << kCaptchaAccount << kPassword << QJsonObject() << "请输入验证码" << 1005
                                    << "O-L-";
    QTest::newRow("terminal binding") << kBindAccount << kPassword << QJsonObject() << bound << 1006 << "O-L-";
    // A retcode without its own text is passed on as a number with an empty text. One that is not
    // a number, as in the next row, becomes 0.
    QTest::newRow("unknown retcode") << kDemo << kPassword << fail(kDoLoginPath, {{"body", R"({"retcode":"1099"})"}})
                                     << "" << 1099 << "O-L-";
    QTest::newRow("retcode not a number") << kDemo << kPassword
                                          << fail(kDoLoginPath, {{"body", R"({"retcode":"abc"})"}}) << "" << 0
                                          << "O-L-";
    QTest::newRow("open-auth unreadable") << kDemo << kPassword << fail(kDoLoginPath, {{"body", "<html>"}})
                                          << "服务异常" << -1 << "O-L-";
    // Here the service's message is passed on but its code is replaced by -1, unlike a refusal in
    // the token step, which keeps its code.
    QTest::newRow("owner check refused") << kDemo << kPassword
                                         << fail(kOwnerPath, {{"code", "10001"}, {"msg", "参数错误"}}) << "参数错误"
                                         << -1 << "O---";
    QTest::newRow("owner check unreadable") << kDemo << kPassword << fail(kOwnerPath, {{"body", "[1,"}}) << ""
                                            << -1 << "O---";
    // Valid JSON, but with a string in "registered". It is treated like an unreadable reply, and
    // no form is sent.
    QTest::newRow("open-auth check unreadable") << kSubAccount << kPassword
                                                << fail(kChkPath, {{"body", R"({"registered":"yes"})"}})
                                                << "服务异常" << -1 << "OC--";
    // The simulator records the request although it never answers it, so L still appears in the
    // steps.
    QTest::newRow("time-out") << kDemo << kPassword << fail(kDoLoginPath, {{"silent", true}}) << "登录超时" << -1
                              << "O-L-";
    QTest::newRow("network error") << kDemo << kPassword << fail(kOwnerPath, {{"httpStatus", 502}, {"body", "x"}})
                                   << "服务异常" << -1 << "O---";
}

void TestMfSignInChain::outcomes()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QJsonObject, failure);
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, steps);

    if (!failure.isEmpty())
        QVERIFY(m_sim.fail(failure));
    // A short time-out only where the service never answers: elsewhere a
    // loaded machine may take seconds for a step.
    const int timeOutMs = failure.value("silent").toBool() ? 1500 : 10000;
    m_client->setTimeOutLengths(timeOutMs, timeOutMs, timeOutMs);
    // Emptied so that the token checks below can't pass on what an earlier sign-in left behind.
    CGlobalParam::g_TokenInfo = TokenInfo();
    QString gotText;
    int gotCode = 0;
    QVERIFY(signIn(account, password, QString(), &gotText, &gotCode));
    QCOMPARE(gotText, text);
    QCOMPARE(gotCode, code);

    // Rebuilt from the simulator's records in the notation of the table. It shows which requests
    // went out, not in which order: a registered sub-account gives "OCLT".
    QString sent;
    sent += requestsTo(m_sim, kOwnerPath).isEmpty() ? '-' : 'O';
    sent += requestsTo(m_sim, kChkPath).isEmpty() ? '-' : 'C';
    sent += requestsTo(m_sim, kDoLoginPath).isEmpty() ? '-' : 'L';
    sent += requestsTo(m_sim, kCodeLoginPath).isEmpty() ? '-' : 'T';
    QCOMPARE(sent, steps);
    if (steps.contains('C')) {
        const QJsonObject check = requestsTo(m_sim, kChkPath).first().toObject();
        QCOMPARE(field(check, "v"), account);
        QCOMPARE(field(check, "t"), QStringLiteral("2"));
    }
    if (code == 200) {
        QVERIFY(!CGlobalParam::g_TokenInfo.strToken.isEmpty());
        // The token is held in two places, the global token info and the client, and both must
        // have the new one.
        QCOMPARE(m_client->GetToken(), CGlobalParam::g_TokenInfo.strToken);
        QCOMPARE(CGlobalParam::g_TokenInfo.companyId, 20001);
    }
    // The chain has ended: a new sign-in is taken at once.
    QString again;
    int againCode = 0;
    // The frozen account gives 1004, a code no row's own fault produces, so the result must come
    // from this second chain. It runs last because its requests would otherwise be counted in the
    // steps above.
    QVERIFY(signIn(kFrozenAccount, kPassword, QString(), &again, &againCode));
    QCOMPARE(againCode, 1004);
}

void TestMfSignInChain::secondSignInWhileOneRuns()
{
    // Refused while the first step runs: the running chain keeps its inputs.
    QSignalSpy results(m_client, &CHttpClient::sigGetLoginResponse);
    // The return value says whether the sign-in was taken. No event loop runs between these two
    // calls, so the first chain is certainly still in its first step at the second one.
    QVERIFY(m_client->HttpAccountLogin(kDemo, kPassword, QString()));
    QVERIFY(!m_client->HttpAccountLogin(kFrozenAccount, kPassword, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 45000);
    QCOMPARE(results.at(0).at(1).toInt(), 200);
    const QJsonArray owners = requestsTo(m_sim, kOwnerPath);
    // A refused call sends nothing: the single owner check carries the first account.
    QCOMPARE(owners.size(), 1);
    QCOMPARE(jsonBody(owners.first().toObject()).value("loginName").toString(), kDemo);

    // Refused while the token request, held by the simulator, runs; after
    // the reset lets it go (failed, or sent again and answered) the chain
    // reports once, for its own account.
    QVERIFY(m_sim.fail({{"path", kCodeLoginPath}, {"silent", true}, {"times", 1}}));
    QVERIFY(m_client->HttpAccountLogin(kDemo, kPassword, QString()));
    // Waits until the chain has reached its last step, where the silent rule holds it. This shows
    // that the refusal lasts for the whole chain, not just for its first request.
    QTRY_VERIFY_WITH_TIMEOUT(requestRunning(m_client, "GetSaasToken"), 30000);
    QVERIFY(!m_client->HttpAccountLogin(kFrozenAccount, kPassword, QString()));
    // The reset also empties the simulator's records, so an owner check found at the end could
    // only come from a newly started chain.
    QVERIFY(m_sim.reset());
    // One spy counts both chains of this test, hence 2. The wait after it would expose a third
    // result.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 10000);
    QTest::qWait(300);
    QCOMPARE(results.size(), 2);
    const int code = results.at(1).at(1).toInt();
    QVERIFY2(code == -1 || code == 200, qPrintable(QString::number(code)));
    QVERIFY(requestsTo(m_sim, kOwnerPath).isEmpty());
}

void TestMfSignInChain::testEnvironmentMovesOnlyTheSignInForm()
{
    // A marker that the simulator's address holds, and a test host below it.
    const QString testBase = m_sim.httpUrl().toString() + "/testenv";
    // Normal and test address lead to the same simulator. Only the "/testenv" prefix tells their
    // requests apart.
    writeSimConfig(m_sim, {{"OpenAuth/TestMarker", "127.0.0.1:"}, {"OpenAuth/TestUrl", testBase}});
    QString text;
    int code = 0;
    QVERIFY(signIn(kDemo, kPassword, QString(), &text, &code));
    QCOMPARE(code, 200);
    QVERIFY(requestsTo(m_sim, kDoLoginPath).isEmpty());
    const QJsonArray moved = requestsTo(m_sim, "/testenv/openauth/doLogin");
    QCOMPARE(moved.size(), 1);
    // The test environment has its own client_id. The form sent after the configuration is
    // restored must carry the other one.
    QCOMPARE(field(moved.first().toObject(), "client_id"), QStringLiteral("f31c08de95b4a7e6c20d1f9b84e57a3c"));

    // These three calls also belong to open-auth but must stay on the normal address. Only the
    // arrival of their requests is waited for, not their results.
    m_client->HttpGetOpenAuthCaptcha(kCaptchaAccount);
    m_client->HttpCountOpenChk(kDemo, "2", false);
    m_client->HttpGetSignSms(kBindAccount, kPassword);
    QVERIFY(waitForRequests(m_sim, kCaptchaPath, 1));
    // The demo account signs in without an open-auth check, so this one request comes from the
    // call above.
    QVERIFY(waitForRequests(m_sim, kChkPath, 1));
    QVERIFY(waitForRequests(m_sim, "/openauth/sign/sms", 1));

    // Takes effect on the same client at its next sign-in. No form has reached the normal path
    // before, so the count of 1 below is this one.
    writeSimConfig(m_sim);
    QVERIFY(signIn(kDemo, kPassword, QString(), &text, &code));
    QCOMPARE(requestsTo(m_sim, kDoLoginPath).size(), 1);
    QCOMPARE(field(requestsTo(m_sim, kDoLoginPath).first().toObject(), "client_id"),
             QStringLiteral("a9de4e38822c0f4b503e5438e8ee6733"));
}

void TestMfSignInChain::formsCarryTheirValuesIntact()
{
    // "&", "=", "+" and "%" have a meaning in an encoded form, and the Chinese characters need
    // more than one byte. Unencoded, the account would break into two items at its "&".
    const QString account = QStringLiteral("1380&0000=中+");
    const QString password = QStringLiteral("pa&ss=密码+/ %");
    const QString captcha = QStringLiteral("a&b=");
    QString text;
    int code = 0;
    QVERIFY(signIn(account, password, captcha, &text, &code));
    // No such account exists. That does not matter, as the form has been sent by the time 1001
    // comes back.
    QCOMPARE(code, 1001);

    const QJsonObject form = requestsTo(m_sim, kDoLoginPath).first().toObject();
    QCOMPARE(header(form, "Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    // The form carries the lower-case hex MD5 of the password's UTF-8 bytes in place of the
    // password.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    char sign[128] = {};
    QCOMPARE(HD_GetHDSign(sign, sizeof sign), 0);
    // The expected signature is taken from the same function at run time. An empty one would make
    // the comparison below meaningless.
    QVERIFY(sign[0] != '\0');
    // Lists are compared item by item in order, so a changed order, a missing item or an
    // additional one also fails.
    const QList<QPair<QString, QString>> expected{
        {"account", account}, {"password", digest}, {"client_id", "a9de4e38822c0f4b503e5438e8ee6733"},
        {"from", "d5093627105839264051"}, {"r", "123"}, {"redirect_uri", "default"}, {"response_type", "code"},
        {"returnUrl", "default"}, {"scope", "basic"}, {"sign", QString::fromUtf8(sign)}, {"state", "123"},
        {"captcha", captcha}};
    // The body is split at its separators first and decoded afterwards, so an encoded "&" inside a
    // value stays part of that value.
    const QUrlQuery query(form.value("body").toString());
    QCOMPARE(query.queryItems(QUrl::FullyDecoded), expected);

    // The owner check goes as JSON with the account as typed.
    QCOMPARE(jsonBody(requestsTo(m_sim, kOwnerPath).first().toObject()).value("loginName").toString(), account);

    // Terminal binding: signature and computer name (base64 with "+", "/", "=") arrive whole.
    QSignalSpy added(m_client, &CHttpClient::sigAddSignResult);
    m_client->HttpSignAdd(account, password, "12&4");
    QVERIFY(added.wait(5000));
    const QJsonObject bind = requestsTo(m_sim, "/openauth/sign/add").first().toObject();
    QCOMPARE(field(bind, "account"), account);
    QCOMPARE(field(bind, "password"), digest);
    QCOMPARE(field(bind, "sign"), QString::fromUtf8(sign));
    QCOMPARE(field(bind, "code"), QStringLiteral("12&4"));
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(field(bind, "cname").toLatin1())), QHostInfo::localHostName());
    // Decoding skips characters outside the base64 alphabet, so the encoded text is compared as
    // well.
    QCOMPARE(field(bind, "cname"), QString::fromLatin1(QHostInfo::localHostName().toUtf8().toBase64()));

    // The captcha query.
    m_client->HttpGetOpenAuthCaptcha(account);
    QVERIFY(waitForRequests(m_sim, kCaptchaPath, 1));
    const QJsonObject picture = requestsTo(m_sim, kCaptchaPath).first().toObject();
    QCOMPARE(QUrlQuery(picture.value("query").toString()).queryItemValue("indexcode", QUrl::FullyDecoded), account);
    // The account travels in the query, so no body type may be declared.
    QVERIFY(!picture.value("headers").toObject().contains("Content-Type"));
}

void TestMfSignInChain::memberRequestCarriesTheNewToken()
{
    // Known old tokens are put in first, so that the check below can tell whether the sign-in
    // replaced them.
    m_client->SetTokens("tok-before", "rt-before");
    QString text;
    int code = 0;
    QVERIFY(signIn(kDemo, kPassword, QString(), &text, &code));
    QCOMPARE(code, 200);
    const QString token = m_client->GetToken();
    QVERIFY(token != "tok-before");

    QSignalSpy member(m_client, &CHttpClient::GetUserInfoSig);
    m_client->HttpGetUserInfo();
    QVERIFY(member.wait(5000));
    QCOMPARE(header(requestsTo(m_sim, kMemberPath).first().toObject(), "authorization"), "Bearer " + token);
    UserInfo user;
    QString msg;
    // The signal hands over the raw reply, so parsing it is tested here too.
    QVERIFY(CJsonParse::ParseUserInfo(member.at(0).at(0).toByteArray(), user, msg));
    QCOMPARE(user.mobile, kDemo);
    QCOMPARE(user.userType, 1);
    QCOMPARE(user.memberType, 0);
    QCOMPARE(user.businessEntity, QStringLiteral("华东智造科技有限公司"));
}

void TestMfSignInChain::secretsStayOutOfTheLog()
{
    QString text;
    int code = 0;
    // Refused for want of a captcha, which leaves a form without one at the head of the records.
    // signIn() returns true for a refusal as well, as a result did arrive.
    QVERIFY(signIn(kCaptchaAccount, kPassword, QString(), &text, &code));
    QSignalSpy picture(m_client, &CHttpClient::sigGetOpenAuthCaptcha);
    m_client->HttpGetOpenAuthCaptcha(kCaptchaAccount);
    QVERIFY(picture.wait(5000));
    QVERIFY(!picture.at(0).at(0).value<QPixmap>().isNull());
    // The test can't read the picture, so it takes the text from the simulator's state.
    const QString captcha = openAuthState(m_sim).value("captchas").toObject().value(kCaptchaAccount).toString();
    QCOMPARE(captcha.size(), 4);
    QVERIFY(signIn(kCaptchaAccount, kPassword, captcha, &text, &code));
    QCOMPARE(code, 200);
    // last() picks the second form, the one with the captcha. For the token request first() is
    // right, because only the second sign-in got that far.
    const QString authCode = field(requestsTo(m_sim, kDoLoginPath).last().toObject(), "captcha");
    QCOMPARE(authCode, captcha);
    const QString kq5 = jsonBody(requestsTo(m_sim, kCodeLoginPath).first().toObject()).value("kq5_code").toString();

    QSignalSpy reset(m_client, &CHttpClient::sigResetPaswdChkSmsResult);
    // Only the replies are waited for, not whether they accept the made-up code: the point is that
    // code and new password pass through the client.
    m_client->HttpResetPaswdChkSms(kDemo, "4821");
    QVERIFY(reset.wait(5000));
    QSignalSpy submitted(m_client, &CHttpClient::sigResetPaswdSubmitResult);
    m_client->HttpResetPaswdSubmit(kDemo, "New#Secret99", "4821");
    QVERIFY(submitted.wait(5000));

    // Without the flush, the latest entries might not be in the file when it is read.
    xlogr_Flush();
    QFile log(QString::fromUtf8(xlogr_CurrentFile()));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QString content = QString::fromUtf8(log.readAll());
    // Proves that the sign-in was logged in this file. An empty or wrong file would contain no
    // secrets and pass unnoticed.
    QVERIFY(content.contains("OpenAuthLogin"));
    // The digest is listed too, since it is what the form sends for the password. The tokens are
    // those of the successful sign-in above.
    const QStringList secrets{kPassword, CHttpClient::PasswordDigest(kPassword), captcha, kq5, "4821",
                              "New#Secret99", CGlobalParam::g_TokenInfo.strToken,
                              CGlobalParam::g_TokenInfo.refreshToken};
    for (const QString &secret : secrets) {
        // Every string contains the empty string, so a secret that was never filled in is reported
        // here and not mistaken for a leak.
        QVERIFY(!secret.isEmpty());
        QVERIFY2(!content.contains(secret), qPrintable(secret));
    }
}

// The captcha reply is delivered as a QPixmap, which needs a GUI application object. QTEST_MAIN
// makes one when the build uses Qt's GUI or widgets module.
QTEST_MAIN(TestMfSignInChain)
#include "tst_mf_signinchain.moc"
