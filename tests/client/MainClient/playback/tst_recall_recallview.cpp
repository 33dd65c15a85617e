// The module widget's session: the construction string's items, the host's
// token update, and the map of playing cameras that panes and engines ask.

#include "moduleglobals.h"
#include "recallglobals.h"
#include "recallview.h"

#include <QTemporaryDir>
#include <QTest>

// Checks how CRecallView takes in its settings, mostly through the process-wide g_p values that
// its constructor and updateToken write. Since those values outlive a module, init() refills them
// before each test and each data row, and a result such as "before" then proves that the module
// left a token alone. The playing map is different: it is asked through the module itself. No test
// shows the widget.
class TstRecallRecallView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void constructionStringItems_data();
    void constructionStringItems();
    void settingsFile();
    void updateTokenReplacesOnlyGivenTokens();
    void playingMap();
};

void TstRecallRecallView::init()
{
    g_pToken = std::string("before");
    g_pRefreshToken = std::string("refresh-before");
    g_pAccessToken = std::string("access-before");
    g_pTrustAccessToken = std::string("trust-before");
    g_pServerUrl = std::string();
    g_pCfgPath = std::string();
}

void TstRecallRecallView::constructionStringItems_data()
{
    QTest::addColumn<QString>("cmdLine");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("source");

    // Only Token has an effect here: the doubled separator and the item without a colon do no
    // harm, and the source stays 1 when no LocOrCld item is given.
    QTest::newRow("five items, three ignored") << "ParentWnd:12345;Token:tok;;Foo:bar;Appkey" << "tok" << "" << 1;
    QTest::newRow("an empty value changes nothing") << "Token:;LocOrCld:2" << "before" << "" << 2;
    // Only the first colon of an item parts key from value, so the port and path stay in the
    // address and "Token:t:1" gives "t:1".
    QTest::newRow("a value with colons") << "ServerUrl:https://a.example:8443/x;Token:t:1" << "t:1"
                                         << "https://a.example:8443/x" << 1;
    QTest::newRow("a trailing separator") << "Token:abc;" << "abc" << "" << 1;
    QTest::newRow("the later item wins") << "Token:one;Token:two" << "two" << "" << 1;
    QTest::newRow("keys are exact") << "token:low;TOKEN:up" << "before" << "" << 1;
}

void TstRecallRecallView::constructionStringItems()
{
    QFETCH(QString, cmdLine);
    QFETCH(QString, token);
    QFETCH(QString, server);
    QFETCH(int, source);
    // The constructor does the parsing, so the results can be read at once, with no event loop.
    CRecallView module(cmdLine);
    QCOMPARE(QString::fromStdString(g_pToken.get()), token);
    QCOMPARE(QString::fromStdString(g_pServerUrl.get()), server);
    QCOMPARE(module.GetLocOrCld(), source);
}

void TstRecallRecallView::settingsFile()
{
    // An empty CfgPath looks for the default file beside the library; there is none here.
    CRecallView noCfg(QStringLiteral("CfgPath:"));
    QVERIFY(g_pCfgPath.get().empty());
    QTemporaryDir dir;
    // The file itself is not created: the test is about the path being stored.
    const std::string cfg = dir.filePath(QStringLiteral("global_cfg.cfg")).toStdString();
    CRecallView withCfg(QStringLiteral("CfgPath:") + QString::fromStdString(cfg));
    QCOMPARE(g_pCfgPath.get(), cfg);
}

void TstRecallRecallView::updateTokenReplacesOnlyGivenTokens()
{
    CRecallView module{QString()};
    // Null strings mean "keep the old one"; only the third argument carries a value.
    module.updateToken(QString(), QString(), QStringLiteral("access-2"), QString());
    QCOMPARE(g_pToken.get(), std::string("before"));
    QCOMPARE(g_pRefreshToken.get(), std::string("refresh-before"));
    QCOMPARE(g_pAccessToken.get(), std::string("access-2"));
    QCOMPARE(g_pTrustAccessToken.get(), std::string("trust-before"));
}

void TstRecallRecallView::playingMap()
{
    CRecallView module{QString()};
    // The first argument is the key that the lookup uses; the third picks the operation, 1 to add
    // and 2 to erase.
    module.chgIsPlayingMap(5, 1, 1, 0);
    module.chgIsPlayingMap(5, 3, 1, 0); // an entry stays as it is
    QVERIFY(module.bIfFindInHasPlayingMap(5));
    module.chgIsPlayingMap(6, 2, 3, 0); // other operations change nothing
    QVERIFY(!module.bIfFindInHasPlayingMap(6));
    module.chgIsPlayingMap(5, 1, 2, 1);
    QVERIFY(!module.bIfFindInHasPlayingMap(5));
    module.chgIsPlayingMap(5, 1, 2, 1); // erasing what is not there is harmless
    QVERIFY(!module.bIfFindInHasPlayingMap(5));
}

QTEST_MAIN(TstRecallRecallView)
#include "tst_recall_recallview.moc"
