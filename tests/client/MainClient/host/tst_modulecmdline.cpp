/*
 * Checks the exact text CModuleCmdLine::Build produces from a MODULE_SESSION: "Name:value" items
 * joined by semicolons, in a fixed order. A data-driven test compares one fully filled session
 * against a literal string for each kind listed. Two further tests cover an empty session and
 * values that themselves hold a semicolon, the latter also reading back the log that Build leaves.
 */
#include "modulecmdline.h"
#include "xlogr.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Numbers and strings differ from field to field, so a swapped or dropped item shows up in the
// comparison. The URLs hold colons, which must come through unchanged.
MODULE_SESSION Full()
{
    MODULE_SESSION s;
    s.parentWnd = "4194305";
    s.token = "tk";
    s.refreshToken = "rt";
    s.serverUrl = "https://api.example:8443";
    s.appKey = "ak";
    s.accessToken = "at";
    s.trustAccessToken = "tat";
    s.aesKey = "sk";
    s.cfgPath = "/opt/qv/KVF/default/global_cfg.cfg";
    s.pushedMsgId = 77;
    s.dcLogUrl = "https://dc.example/statistics.do?systemName=";
    s.cmDclogUrl = "Ver=3.2&uid=9";
    s.phone = "13800000000";
    s.userId = "9";
    s.companyId = "20001";
    s.locOrCld = 2;
    s.cldSavePath = "/home/u/cloud";
    return s;
}

// The expected text is cut after AccessToken because some kinds insert TrustAccessToken there,
// before AesKey. Later pieces start with their own semicolon, so they join by plain concatenation.
const char kCommon[] = "ParentWnd:4194305;Token:tk;RefreshToken:rt;ServerUrl:https://api.example:8443;Appkey:ak;"
                       "AccessToken:at";
const char kTail[] = ";AesKey:sk;CfgPath:/opt/qv/KVF/default/global_cfg.cfg;NewWnd:0;PushedMsgId:77;"
                     "DcLogUrl:https://dc.example/statistics.do?systemName=;CmDclogUrl:Ver=3.2&uid=9";

} // namespace

// The construction strings the host writes for its modules.
class TestModuleCmdLine : public QObject
{
    Q_OBJECT
private slots:
    void golden_data();
    void golden();
    void emptyValuesKeepTheirItems();
    void semicolonValueLeftEmpty();
};

void TestModuleCmdLine::golden_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    const QString common = kCommon;
    const QString tail = kTail;
    // Live view and playback alone among these rows end with the account items; playback then adds
    // the two storage items.
    const QString account = ";Phone:13800000000;UserId:9;CompanyId:20001";
    QTest::newRow("live view") << int(CModuleCmdLine::LiveView) << common + ";TrustAccessToken:tat" + tail + account;
    QTest::newRow("playback") << int(CModuleCmdLine::Playback)
                              << common + ";TrustAccessToken:tat" + tail + account
                                     + ";LocOrCld:2;CldSavePath:/home/u/cloud";
    QTest::newRow("alarms by button") << int(CModuleCmdLine::AlarmByButton) << common + ";TrustAccessToken:tat" + tail;
    QTest::newRow("alarms by pushed message") << int(CModuleCmdLine::AlarmByPushedMsg) << common + tail;
    QTest::newRow("LAN devices") << int(CModuleCmdLine::LanDevices) << common + tail;
}

void TestModuleCmdLine::golden()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QCOMPARE(CModuleCmdLine::Build(CModuleCmdLine::Kind(kind), Full()), expected);
}

void TestModuleCmdLine::emptyValuesKeepTheirItems()
{
    // An unset string keeps its name and colon, while PushedMsgId shows -1 when no message was
    // set.
    QCOMPARE(CModuleCmdLine::Build(CModuleCmdLine::LanDevices, MODULE_SESSION()),
             QString("ParentWnd:;Token:;RefreshToken:;ServerUrl:;Appkey:;AccessToken:;AesKey:;CfgPath:;NewWnd:0;"
                     "PushedMsgId:-1;DcLogUrl:;CmDclogUrl:"));
}

void TestModuleCmdLine::semicolonValueLeftEmpty()
{
    QTemporaryDir logDir;
    // Must come before Build, so that its messages land in the temporary directory.
    xlogr_SetLogDir(logDir.path().toUtf8().constData());
    MODULE_SESSION s = Full();
    s.cldSavePath = "/home/u/a;Token:forged";
    s.phone = "138;x";
    // Playback is used because it carries both altered fields, Phone and CldSavePath.
    const QString out = CModuleCmdLine::Build(CModuleCmdLine::Playback, s);
    QVERIFY(out.endsWith(";LocOrCld:2;CldSavePath:"));
    QVERIFY(out.contains(";Phone:;UserId:9;"));
    // The leading semicolon keeps RefreshToken out of the count; an unfiltered path would make it
    // 2.
    QCOMPARE(out.count(";Token:"), 1); // no item smuggled in
    // Pushes pending log lines to the file before it is read.
    xlogr_Flush();
    QFile log(QString::fromUtf8(xlogr_CurrentFile()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("value of CldSavePath holds \";\": left empty"));
    QVERIFY(text.contains("value of Phone holds"));
    // The log names the item but must not repeat its rejected value.
    QVERIFY(!text.contains("forged"));
}

QTEST_GUILESS_MAIN(TestModuleCmdLine)
#include "tst_modulecmdline.moc"
