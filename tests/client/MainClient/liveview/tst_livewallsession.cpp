/*
 * Checks how CLiveWallSession carries tokens and addresses from the construction string and the
 * host into process-wide globals, and how it relays the client's signals. Each test builds a
 * CHttpClient first and hands it to the session, so the session is destroyed before the client it
 * was given. The globals outlive both, so they are reset to a known value before every test.
 * Logging is checked through a file position taken before the parse and the text found after it.
 */
#include "httpclient.h"
#include "livewallsession.h"
#include "moduleglobals.h"

#include <xlogr.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The lines the session logged since `from` (a position in the log file):
// the text after the function name.
QStringList loggedSince(qint64 from)
{
    xlogr_Flush();
    QFile log(QString::fromLocal8Bit(xlogr_CurrentFile()));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return {};
    QStringList lines;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // The marker ends with the comma, so the cut leaves just the message:
        // "...CLiveWall::ParseCmdLine>,---CmdLine Token Is Empty" gives "---CmdLine Token Is
        // Empty". Lines from other functions are dropped.
        const int at = line.indexOf("CLiveWall::ParseCmdLine>,");
        if (at >= 0)
            lines.append(QString::fromUtf8(line.mid(at + int(qstrlen("CLiveWall::ParseCmdLine>,")))));
    }
    return lines;
}

qint64 logSize()
{
    // Without the flush, lines still buffered would reach the file after this position and be
    // counted as output of the next parse.
    xlogr_Flush();
    return QFile(QString::fromLocal8Bit(xlogr_CurrentFile())).size();
}

} // namespace

class TestLiveWallSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void constructionStringRules_data();
    void constructionStringRules();
    void constructionStringFeedsTheSession();
    void emptyItemsKeepTheirValues();
    void hostUpdateReplacesOnlyGivenTokens();
    void refreshedTokensGoToTheHostThenEndThePending();
    void remoteLoginPassesThrough();

private:
    // A member, so the log folder lasts as long as the test object and is removed with it.
    QTemporaryDir m_logDir;
};

// Qt Test runs this once before init() and the tests, so the log file read back lies in the
// temporary folder.
void TestLiveWallSession::initTestCase()
{
    xlogr_SetLogDir(m_logDir.path().toLocal8Bit().constData());
}

// Runs before each test function and again before each data row, so no row sees tokens left by the
// one before. The value "old" makes an untouched global visible.
void TestLiveWallSession::init()
{
    for (CSessionText *value : {&g_pServerUrl, &g_pToken, &g_pRefreshToken, &g_pAccessToken, &g_pTrustAccessToken})
        value->set("old");
}

void TestLiveWallSession::constructionStringFeedsTheSession()
{
    CHttpClient client;
    CLiveWallSession session(&client);
    // Nothing to send before the data-collection addresses are known.
    QCOMPARE(client.HttpUpLoadDcLog(QStringLiteral("x=1"), QStringLiteral("saas_pcclient_frmtm"), 1), quint64(0));
    // Semicolons separate the items; the colons inside the addresses and the "=" and "&" of the
    // last item belong to the values.
    session.ParseCmdLine(QStringLiteral("ParentWnd:4711;Token:tk-1;RefreshToken:rt-1;ServerUrl:http://127.0.0.1:8080;"
                                        "Appkey:key;AccessToken:at-1;TrustAccessToken:tat-1;"
                                        "DcLogUrl:http://127.0.0.1:9/dc/;CmDclogUrl:app=1&ver=2"));
    QCOMPARE(g_pToken.get(), std::string("tk-1"));
    QCOMPARE(g_pRefreshToken.get(), std::string("rt-1"));
    QCOMPARE(g_pServerUrl.get(), std::string("http://127.0.0.1:8080"));
    QCOMPARE(g_pAccessToken.get(), std::string("at-1"));
    QCOMPARE(g_pTrustAccessToken.get(), std::string("tat-1"));
    // A non-zero return is enough here; no reply is awaited.
    QVERIFY(client.HttpUpLoadDcLog(QStringLiteral("x=1"), QStringLiteral("saas_pcclient_frmtm"), 1) != 0);
}

void TestLiveWallSession::emptyItemsKeepTheirValues()
{
    CHttpClient client;
    CLiveWallSession session(&client);
    // The filled RefreshToken stands between empty items to show that an empty one neither clears
    // its global nor ends the parse.
    session.ParseCmdLine(QStringLiteral("Token:;RefreshToken:rt-2;AccessToken:;DcLogUrl:;CmDclogUrl:"));
    QCOMPARE(g_pToken.get(), std::string("old"));
    QCOMPARE(g_pRefreshToken.get(), std::string("rt-2"));
    QCOMPARE(g_pAccessToken.get(), std::string("old"));
    QCOMPARE(client.HttpUpLoadDcLog(QStringLiteral("x=1"), QStringLiteral("saas_pcclient_frmtm"), 1), quint64(0));
}

void TestLiveWallSession::hostUpdateReplacesOnlyGivenTokens()
{
    CHttpClient client;
    CLiveWallSession session(&client);
    // The order is token, refresh, access, trust access. A null string means "not given" and
    // leaves that global at "old".
    session.updateToken(QStringLiteral("t2"), QString(), QStringLiteral("a2"), QString());
    QCOMPARE(g_pToken.get(), std::string("t2"));
    QCOMPARE(g_pRefreshToken.get(), std::string("old"));
    QCOMPARE(g_pAccessToken.get(), std::string("a2"));
    QCOMPARE(g_pTrustAccessToken.get(), std::string("old"));
}

void TestLiveWallSession::refreshedTokensGoToTheHostThenEndThePending()
{
    CHttpClient client;
    CLiveWallSession session(&client);
    QSignalSpy toHost(&session, &CLiveWallSession::sig_UpdateToken);
    QVERIFY(client.startTime(QStringLiteral("RefreshToken"), 20000)); // a refresh in flight
    // Emitted by hand in the same thread, so the spy has its entry as soon as emit returns.
    emit client.sigUpdateToken(QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("x"));
    QCOMPARE(toHost.size(), 1);
    QCOMPARE(toHost.at(0), (QList<QVariant>{"t", "r", "a", "x"}));
    // Against its name, ifRefreshEnd() is true while the refresh is still pending: the host gets
    // the tokens first, and the pending state ends later.
    QVERIFY(client.ifRefreshEnd());
    QElapsedTimer elapsed;
    elapsed.start();
    // The macro runs the event loop, which lets the delayed end happen. Its 5000 ms limit is far
    // below the 20000 given to startTime.
    QTRY_VERIFY_WITH_TIMEOUT(!client.ifRefreshEnd(), 5000);
    // The lower bound catches a pending state that is dropped at once.
    QVERIFY(elapsed.elapsed() >= 900);
}

void TestLiveWallSession::remoteLoginPassesThrough()
{
    CHttpClient client;
    CLiveWallSession session(&client);
    QSignalSpy remote(&session, &CLiveWallSession::sigRemoetLogin);
    emit client.sigRemoteLogin(QStringLiteral("elsewhere"));
    QCOMPARE(remote.size(), 1);
    QCOMPARE(remote.at(0).at(0).toString(), QStringLiteral("elsewhere"));
    emit client.GetUserErrSignal(QStringLiteral("{\"code\":\"20027\"}")); // handled, nothing happens
}

// What each item of the construction string does, and what it logs.
void TestLiveWallSession::constructionStringRules_data()
{
    QTest::addColumn<QString>("cmdLine");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("serverUrl");
    QTest::addColumn<int>("userId");
    QTest::addColumn<int>("companyId");
    QTest::addColumn<quint64>("parentWnd");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("cfgPath");
    QTest::addColumn<QStringList>("logged");

    const QString cfgFallback = QString::fromStdString(CLiveWallSession::defaultCfgPath());
    // The fallback lies beside the program's folder: for /opt/app/bin the last part is cut, giving
    // /opt/app/KVF/default/global_cfg.cfg.
    QCOMPARE(cfgFallback,
             QCoreApplication::applicationDirPath().section(QLatin1Char('/'), 0, -2) + "/KVF/default/global_cfg.cfg");
    // Values must follow the column order above. "old" in the token or address column means the
    // parse left what init() set.
    QTest::newRow("only the first colon separates")
        << "ServerUrl:http://127.0.0.1:8080/api;Token:t1" << true << "t1" << "http://127.0.0.1:8080/api" << 0 << 0
        << quint64(0) << "" << "" << QStringList();
    // The empty item is logged but does not block the later value.
    QTest::newRow("empty, then a value") << "Token:;Token:t2" << true << "t2" << "old" << 0 << 0 << quint64(0) << ""
                                         << "" << QStringList{"---CmdLine Token Is Empty"};
    QTest::newRow("empty items and a tail without colon")
        << ";;Token:t3;;CompanyId:7;;tail" << true << "t3" << "old" << 0 << 7 << quint64(0) << "" << ""
        << QStringList();
    // Empty items with these other keys log nothing, unlike an empty Token.
    QTest::newRow("keys in another case or unknown are skipped")
        << "token:x;Token:t4;Unknown:1;PushedMsgId:;LocOrCld:;CldSavePath:" << true << "t4" << "old" << 0 << 0
        << quint64(0) << "" << "" << QStringList();
    // The same text converts in two ways: "12ab" gives 0 as the user id but 12 as the window
    // handle, which takes the leading digits.
    QTest::newRow("digits then letters") << "UserId:12ab;ParentWnd:12ab;CompanyId:34" << true << "old" << "old" << 0
                                         << 34 << quint64(12) << "" << "" << QStringList();
    QTest::newRow("the later value wins") << "Phone:13800000001;Phone:13800000002;NewWnd:1" << true << "old"
                                          << "old" << 0 << 0 << quint64(0) << "13800000002" << "" << QStringList();
    // Messages are expected in the order of the items. The fallback path needs a CfgPath item with
    // an empty value; without the item the path stays empty, as in the other rows.
    QTest::newRow("empty settings path") << "CfgPath:;UserId:" << true << "old" << "old" << 0 << 0 << quint64(0)
                                         << "" << cfgFallback
                                         << QStringList{"---CmdLine CfgPath Is Empty,Reset CfgPath=" + cfgFallback,
                                                        "---CmdLine UserId Is Empty"};
    QTest::newRow("empty string") << "" << false << "old" << "old" << 0 << 0 << quint64(0) << "" << ""
                                  << QStringList();
}

void TestLiveWallSession::constructionStringRules()
{
    QFETCH(QString, cmdLine);
    QFETCH(bool, parsed);
    QFETCH(QString, token);
    QFETCH(QString, serverUrl);
    QFETCH(int, userId);
    QFETCH(int, companyId);
    QFETCH(quint64, parentWnd);
    QFETCH(QString, phone);
    QFETCH(QString, cfgPath);
    QFETCH(QStringList, logged);
    CHttpClient client;
    CLiveWallSession session(&client);
    // Must be taken right before the parse, so that earlier log lines stay out of the comparison.
    const qint64 before = logSize();
    QCOMPARE(session.ParseCmdLine(cmdLine), parsed);
    QCOMPARE(QString::fromStdString(g_pToken.get()), token);
    QCOMPARE(QString::fromStdString(g_pServerUrl.get()), serverUrl);
    QCOMPARE(session.userId(), userId);
    QCOMPARE(session.companyId(), companyId);
    QCOMPARE(quint64(session.parentWnd()), parentWnd);
    QCOMPARE(session.phone(), phone);
    QCOMPARE(QString::fromStdString(session.cfgPath()), cfgPath);
    // Compares the whole list, so an extra, missing or reordered message fails the row.
    QCOMPARE(loggedSince(before), logged);
}

// Creates a QCoreApplication without a display; applicationDirPath() in the data function relies
// on that object.
QTEST_GUILESS_MAIN(TestLiveWallSession)
#include "tst_livewallsession.moc"
