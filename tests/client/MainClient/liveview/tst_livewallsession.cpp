#include "httpclient.h"
#include "livewallsession.h"
#include "moduleglobals.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestLiveWallSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void constructionStringFeedsTheSession();
    void emptyItemsKeepTheirValues();
    void hostUpdateReplacesOnlyGivenTokens();
    void refreshedTokensGoToTheHostThenEndThePending();
    void remoteLoginPassesThrough();
};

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
    session.ParseCmdLine(QStringLiteral("ParentWnd:4711;Token:tk-1;RefreshToken:rt-1;ServerUrl:http://127.0.0.1:8080;"
                                        "Appkey:key;AccessToken:at-1;TrustAccessToken:tat-1;"
                                        "DcLogUrl:http://127.0.0.1:9/dc/;CmDclogUrl:app=1&ver=2"));
    QCOMPARE(g_pToken.get(), std::string("tk-1"));
    QCOMPARE(g_pRefreshToken.get(), std::string("rt-1"));
    QCOMPARE(g_pServerUrl.get(), std::string("http://127.0.0.1:8080"));
    QCOMPARE(g_pAccessToken.get(), std::string("at-1"));
    QCOMPARE(g_pTrustAccessToken.get(), std::string("tat-1"));
    QVERIFY(client.HttpUpLoadDcLog(QStringLiteral("x=1"), QStringLiteral("saas_pcclient_frmtm"), 1) != 0);
}

void TestLiveWallSession::emptyItemsKeepTheirValues()
{
    CHttpClient client;
    CLiveWallSession session(&client);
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
    emit client.sigUpdateToken(QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("x"));
    QCOMPARE(toHost.size(), 1);
    QCOMPARE(toHost.at(0), (QList<QVariant>{"t", "r", "a", "x"}));
    QVERIFY(client.ifRefreshEnd());
    QElapsedTimer elapsed;
    elapsed.start();
    QTRY_VERIFY_WITH_TIMEOUT(!client.ifRefreshEnd(), 5000);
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

QTEST_GUILESS_MAIN(TestLiveWallSession)
#include "tst_livewallsession.moc"
