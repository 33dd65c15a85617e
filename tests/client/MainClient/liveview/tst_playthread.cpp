// The live play engine without a window, against the service simulator:
// start and stop, the error tables, snapshots, recordings and covers, the
// device detail and quality changes, talk and PTZ replies, and what its
// threads share.

#include "httpclient.h"
#include "liveplaytestsupport.h"
#include "moduleglobals.h"
#include "playerconstants.h"
#include "playerrortexts.h"
#include "playthread.h"
#include "rendx.h"
#include "tavlovistrea.h"
#include "tvsstream.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace LivePlayTest;

namespace {

const int kWaitMs = 15000;

// Records what an engine reports, delivered on the test's thread.
class EngineProbe : public QObject
{
public:
    explicit EngineProbe(CPlayThread* engine)
    {
        connect(engine, &CPlayThread::SetMessageSig, this, [this](int msg, bool) { messages.append(msg); });
        connect(engine, &CPlayThread::SetErrorMsgSignal, this, [this](QString text, bool reload) {
            errors.append(text);
            reloads.append(reload);
        });
        connect(engine, &CPlayThread::sig_UpLoadDcLog, this, [this](QString params, QString kind) {
            if (kind == QLatin1String("saas_pcclient_frmtm"))
                stats.append(params);
        });
        connect(engine, &CPlayThread::CapResponseSig, this,
                [this](int type, QString text) { captures.append(qMakePair(type, text)); });
        connect(engine, &CPlayThread::RecordResponseSig, this,
                [this](int type, QString text) { records.append(qMakePair(type, text)); });
        connect(engine, &CPlayThread::sigRecFileStart, this, [this](bool ok) { recordStarts.append(ok); });
        connect(engine, &CPlayThread::GetDevDetailSignal, this, [this] { ++details; });
        connect(engine, &CPlayThread::UpdateCoverImgSig, this,
                [this](std::string serial, int channel) { covers.append(QString::fromStdString(serial) + QString::number(channel)); });
        connect(engine, &CPlayThread::TalkStateSignal, this, [this](int code) { talkStates.append(code); });
        connect(engine, &CPlayThread::TalkResponseSig, this, [this](int code) { talkErrors.append(code); });
        connect(engine, &CPlayThread::sigPtzErr, this, [this](QString text) { ptzErrors.append(text); });
    }

    int count(int msg) const { return int(messages.count(msg)); }

    QList<int> messages;
    QStringList errors;
    QList<bool> reloads;
    QStringList stats;
    QList<QPair<int, QString>> captures;
    QList<QPair<int, QString>> records;
    QList<bool> recordStarts;
    int details = 0;
    QStringList covers;
    QList<int> talkStates;
    QList<int> talkErrors;
    QStringList ptzErrors;
};

// An engine on a thread of its own, as a window runs it, with its probe.
struct Rig
{
    Rig()
    {
        engine = new CPlayThread;
        probe.reset(new EngineProbe(engine));
        runOnThread(engine, &thread);
    }
    ~Rig() { endThread(&thread); }
    void play(const CAMERA_INFORMATION& cam, const QString& cfg, const std::string& code = std::string(),
              const std::string& appKey = kAppKey)
    {
        engine->SetPlayInfo(cam, 0, cfg.toStdString(), appKey, code);
        emit engine->StartPlaySig(false);
    }

    QThread thread;
    CPlayThread* engine;
    std::unique_ptr<EngineProbe> probe;
};

// The pause put into the display callback before it joins the flow clock:
// it holds the callback until the engine's thread has finished (its engine
// is being deleted), and a little longer.
std::atomic<int> g_joinsPaused{0};
std::atomic<bool> g_engineEnding{false};

void pauseBeforeFlowJoin()
{
    ++g_joinsPaused;
    QElapsedTimer waited;
    waited.start();
    while (!g_engineEnding && waited.elapsed() < 5000)
        QThread::msleep(1);
    QThread::msleep(30);
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

QSize jpegSize(const QString& path)
{
    return QImage(path).size();
}

} // namespace

class TestPlayThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void errorTables_data();
    void errorTables();
    void detailReplies_data();
    void detailReplies();

    void playsAndStopsFreeingThePort();
    void failuresOfTheStream_data();
    void failuresOfTheStream();
    void decoderSetUpFailureIsReported();
    void snapshotsAndCover();
    void firstCoverWaitsForStartingWindows();
    void detailWaitsForStartingWindows();
    void recordingHoldsTheDataBlocks();
    void qualityChangeChoosesOnlyListedPositions();
    void detailRequestTimesOutWithoutBlocking();
    void trustedAndPlainCamerasKeepTheirTokens();
    void opensOverlapAndTheRouteIsTraced();
    void talkAndPtzReplies();
    void flowingPicturesReportedByOneClock();
    void endingWhilePicturesFlowLeavesTheClock();
    void errorOfAReplacedStartIsDropped();

private:
    Service m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cfg;
};

void TestPlayThread::initTestCase()
{
    QVERIFY2(startService(&m_service, 4000), qPrintable(m_service.error));
}

void TestPlayThread::init()
{
    QVERIFY(m_service.sim->post(QStringLiteral("/__admin/camera/reset"), "{}").status == 200);
    QVERIFY(m_service.sim->reset());
    g_pAccessToken = std::string(kAccessToken);
    g_pTrustAccessToken = std::string(kTrustAccessToken);
    m_dir.reset(new QTemporaryDir);
    m_cfg = writeCfg(*m_dir);
    QVERIFY(!m_cfg.isEmpty());
}

void TestPlayThread::cleanupTestCase()
{
    TavloVistrea::GetInstance()->FiniLib();
}

// ---- tables ----

void TestPlayThread::errorTables_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reload");

    QTest::newRow("start 320001") << "start" << "320001" << "通道不存在" << false;
    QTest::newRow("start 310002") << "start" << "310002" << "accessToken异常或过期" << false;
    QTest::newRow("start 100028") << "start" << "100028" << "流媒体服务器连接超时" << true;
    QTest::newRow("start other") << "start" << "100006" << "预览失败" << true;
    QTest::newRow("info UE104") << "info" << "UE104" << "验证码错误" << false;
    QTest::newRow("info UE105") << "info" << "UE105" << "视频播放失败" << true;
    QTest::newRow("info UE103") << "info" << "UE103" << "播放失败,请求连接设备超时，请检查设备网络连接" << true;
    QTest::newRow("info UE109") << "info" << "UE109" << "取流并发路数受限" << false;
    QTest::newRow("info unknown") << "info" << "UE999" << "" << false;
    QTest::newRow("code 502012") << "code" << "502012" << "验证码错误" << false;
    QTest::newRow("code 502021") << "code" << "502021" << "流媒体向设备发送或接受信令超时" << true;
    QTest::newRow("code 525405") << "code" << "525405" << "流媒体向设备发送或接受信令超时" << true;
    QTest::newRow("code 550012") << "code" << "550012" << "设备不在线" << false;
    QTest::newRow("code 510053") << "code" << "510053" << "设备不支持当前分辨率" << false;
    QTest::newRow("code 525557") << "code" << "525557" << "中转取流请求超时，网络或设备不推流" << true;
    QTest::newRow("code 502059") << "code" << "502059" << "获取的token为空" << false;
    QTest::newRow("code unlisted") << "code" << "599999" << "播放异常" << true;
    QTest::newRow("ptz 510516") << "ptz" << "510516" << "云台到达下限位" << false;
    QTest::newRow("ptz 510459") << "ptz" << "510459" << "云台操作失败" << false;
    QTest::newRow("ptz unlisted") << "ptz" << "510999" << "云台操作失败" << false;
}

void TestPlayThread::errorTables()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(bool, reload);
    PlayErrorText got;
    if (kind == QLatin1String("start")) {
        got = PlayErrorTexts::startError(code.toInt());
    } else if (kind == QLatin1String("info")) {
        QCOMPARE(PlayErrorTexts::infoError(code.toLatin1().constData(), &got), !text.isEmpty());
    } else if (kind == QLatin1String("code")) {
        got = PlayErrorTexts::exceptionError(code.toUInt());
    } else {
        got.text = PlayErrorTexts::ptzError(code.toUInt());
    }
    QCOMPARE(got.text, text);
    QCOMPARE(got.reload, reload);
}

void TestPlayThread::detailReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("talk");
    QTest::addColumn<int>("ptz");
    QTest::addColumn<int>("flag33");
    QTest::addColumn<int>("qualities");

    const auto reply = [](const char* ext, const char* shortExt) {
        return QByteArray(R"({"result":{"code":"200","data":{"camera":{"deviceSerial":"ABC","cameraNo":1,"videoLevel":1,)"
                          R"("videoQualityInfos":[{"videoQualityName":"流畅","videoLevel":0,"streamType":2},)"
                          R"({"videoQualityName":"均衡","videoLevel":1,"streamType":1}]},"device":{"isEncrypt":1,)"
                          R"("supportExt":")") + QByteArray(ext) + R"(","supportExtShort":")" + shortExt + R"("}}}})";
    };
    QByteArray fields34;
    for (int i = 0; i < 34; ++i)
        fields34 += i ? "|0" : "0";
    QByteArray flag1 = fields34;
    flag1.replace(flag1.size() - 1, 1, "1");
    QByteArray flagMinus = fields34;
    flagMinus.replace(flagMinus.size() - 1, 1, "-1");

    QTest::newRow("talk as text") << reply(R"({\"support_talk\":\"1\"})", fields34) << true << 1 << 0 << 0 << 2;
    QTest::newRow("talk missing") << reply("{}", fields34) << true << 0 << 0 << 0 << 2;
    QTest::newRow("ptz by field 33") << reply(R"({\"ptz_left_right\":\"0\",\"ptz_top_bottom\":\"0\"})", flag1) << true
                                     << 0 << 1 << 1 << 2;
    QTest::newRow("field 33 of -1") << reply("{}", flagMinus) << true << 0 << 0 << 0 << 2;
    QTest::newRow("short form too short") << reply("{}", "0|1") << true << 0 << 0 << 0 << 2;
    QTest::newRow("code not 200") << QByteArray(R"({"result":{"code":"10002","msg":"x"}})") << false << 0 << 0 << 0 << 0;
    QTest::newRow("not json") << QByteArray("<html>") << false << 0 << 0 << 0 << 0;
}

void TestPlayThread::detailReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    DEVICE_DETAIL_INFO detail;
    detail.devSerial = "stale";
    QCOMPARE(CPlayThread::ParseDetailResult(reply, &detail), ok);
    QCOMPARE(detail.devSerial.empty(), !ok);
    QTEST(detail.support_talk, "talk");
    QTEST(detail.support_ptz, "ptz");
    QTEST(detail.ptzExt, "flag33");
    QTEST(int(detail.videoQualityInfos.size()), "qualities");
}

// ---- playing ----

void TestPlayThread::playsAndStopsFreeingThePort()
{
    const int port = nextFreePort();
    Rig rig;
    rig.play(camera(kCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    QVERIFY(rig.engine->IsPlaying());
    QCOMPARE(nextFreePort(), port + 1); // the engine holds the port

    // One success record, ending with a blank after "err=".
    QTRY_COMPARE(rig.probe->stats.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^type=1&dev=QV-C6N&dscl=F31640074_1&t=\\d+&err= $"))
                 .match(rig.probe->stats.first())
                 .hasMatch(),
             qPrintable(rig.probe->stats.first()));

    // The detail comes from the open platform by itself.
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->details, 1, kWaitMs);
    QCOMPARE(rig.engine->GetDevDetail().devSerial, std::string(kCamera));
    QVERIFY(!rig.engine->GetDevDetail().videoQualityInfos.empty());

    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 1, kWaitMs);
    QVERIFY(!rig.engine->IsPlaying());
    QCOMPARE(nextFreePort(), port);
    QTRY_COMPARE(liveStreams(m_service.sim.get()).size(), 0);
    QTest::qWait(300);
    QCOMPARE(rig.probe->count(PLAY_INFO_STOP), 1);
    QVERIFY(rig.probe->errors.isEmpty());
}

void TestPlayThread::failuresOfTheStream_data()
{
    QTest::addColumn<QJsonObject>("knobs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reload");
    QTest::addColumn<QString>("statErr"); // empty: no statistic

    QTest::newRow("signalling time-out")
        << QJsonObject{{"streamErrorCode", 525405}} << "流媒体向设备发送或接受信令超时" << true << "525405";
    QTest::newRow("info code wins")
        << QJsonObject{{"streamErrorCode", 510041}, {"streamErrorInfo", "UE105"}} << "视频播放失败" << true << "UE105";
    QTest::newRow("device offline") << QJsonObject{{"offline", true}} << "设备不在线" << false << "502604";
    QTest::newRow("resolution") << QJsonObject{{"unsupportedLevels", QJsonArray{2}}} << "设备不支持当前分辨率" << false
                                << "510053";
    QTest::newRow("token refused at start") << QJsonObject{{"tokenExpired", true}} << "accessToken异常或过期" << false
                                            << "";
    QTest::newRow("wrong verification code")
        << QJsonObject{{"encrypted", true}, {"verifyCode", "QWERTY"}} << "验证码错误" << false << "502012";
}

void TestPlayThread::failuresOfTheStream()
{
    QFETCH(QJsonObject, knobs);
    QFETCH(QString, text);
    QFETCH(bool, reload);
    QFETCH(QString, statErr);
    QVERIFY(setKnobs(m_service.sim.get(), kCamera, 1, knobs));
    const int port = nextFreePort();
    Rig rig;
    rig.play(camera(kCamera), m_cfg, "ABCDEF");
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->errors.size(), 1, kWaitMs);
    QCOMPARE(rig.probe->errors.first(), text);
    QCOMPARE(rig.probe->reloads.first(), reload);
    QCOMPARE(rig.probe->count(PLAY_INFO_ISPLAYING), 0);
    QCOMPARE(nextFreePort(), port);
    QTest::qWait(200);
    if (statErr.isEmpty()) {
        QVERIFY(rig.probe->stats.isEmpty());
    } else {
        QCOMPARE(rig.probe->stats.size(), 1);
        QVERIFY2(rig.probe->stats.first().startsWith(QStringLiteral("type=0&dev=QV-C6N&dscl=F31640074_1&t=")),
                 qPrintable(rig.probe->stats.first()));
        QVERIFY2(rig.probe->stats.first().endsWith(QStringLiteral("&err=") + statErr), qPrintable(rig.probe->stats.first()));
    }
}

// A stream the decoder cannot take is an error, not a play that never shows.
void TestPlayThread::decoderSetUpFailureIsReported()
{
    std::vector<int> taken;
    for (int port = -1; Rendx_GetPort(&port);)
        taken.push_back(port);
    Rig rig;
    rig.play(camera(kCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->errors.size(), 1, kWaitMs);
    for (int port : taken)
        Rendx_FreePort(port);
    QCOMPARE(rig.probe->errors.first(), QStringLiteral("预览失败"));
    QCOMPARE(rig.probe->reloads.first(), true);
    QVERIFY(!rig.engine->IsPlaying());
    QCOMPARE(rig.probe->count(PLAY_INFO_ISPLAYING), 0);
    QTRY_COMPARE(liveStreams(m_service.sim.get()).size(), 0);
}

// ---- files ----

void TestPlayThread::snapshotsAndCover()
{
    const QString coverFile = QCoreApplication::applicationDirPath() + QStringLiteral("/KVF/CoverImg/F31640074_1.jpg");
    QFile::remove(coverFile);
    const QString snapDir = m_dir->filePath(QStringLiteral("snap"));

    Rig rig;
    // Still loading: nothing is written.
    rig.engine->SetWndLoadingShown(true);
    emit rig.engine->CapturePigureSig();
    QTRY_COMPARE(rig.probe->captures.size(), 1);
    QCOMPARE(rig.probe->captures.first(), qMakePair(1, QStringLiteral("取流异常")));
    rig.engine->SetWndLoadingShown(false);

    // A path the record brings does not name the cover: serial and channel do.
    CAMERA_INFORMATION cam = camera(kCamera);
    cam.strCoverImgPath = m_dir->filePath(QStringLiteral("F316400741.jpg"));
    rig.play(cam, m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);

    // The first cover comes at the second picture, under serial and channel.
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->covers, QStringList{QStringLiteral("F316400741")}, kWaitMs);
    QVERIFY(QFile::exists(coverFile));
    QVERIFY(sameColor(dominantColor(QImage(coverFile)), cameraColor(kCamera)));
    QVERIFY(!QFile::exists(cam.strCoverImgPath));

    // Two snapshots of one second keep two files.
    emit rig.engine->CapturePigureSig();
    emit rig.engine->CapturePigureSig();
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->captures.size(), 3, kWaitMs);
    QCOMPARE(rig.probe->captures.at(1), qMakePair(0, QStringLiteral("抓图成功")));
    QCOMPARE(rig.probe->captures.at(2), qMakePair(0, QStringLiteral("抓图成功")));
    const QStringList files = filesIn(snapDir);
    QCOMPARE(files.size(), 2);
    const QRegularExpression name(QStringLiteral("^F31640074-1-(2\\d{13})(_2)?\\.jpeg$"));
    for (const QString& file : files) {
        QVERIFY2(name.match(file).hasMatch(), qPrintable(file));
        const QImage picture(QDir(snapDir).filePath(file));
        QCOMPARE(picture.size(), QSize(640, 360));
        QVERIFY(sameColor(dominantColor(picture), cameraColor(kCamera)));
    }

    // After the stop no cover is written.
    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 1, kWaitMs);
    QFile::remove(coverFile);
    emit rig.engine->signalGetBkImg(true, true);
    QTest::qWait(200);
    QVERIFY(!QFile::exists(coverFile));
}

void TestPlayThread::firstCoverWaitsForStartingWindows()
{
    using Trace = FirstPictureTrace;
    const int idle = Trace::awaiting();
    {
        // A start counts once, until its first picture or its end.
        Trace a, b, c;
        a.begin();
        a.begin();
        b.begin();
        c.begin();
        QCOMPARE(Trace::awaiting(), idle + 3);
        QVERIFY(a.mark(Trace::FirstPut));
        b.end();
        b.end();
        QCOMPARE(Trace::awaiting(), idle + 1);
        a.end();
        QCOMPARE(Trace::awaiting(), idle + 1);
    } // c goes without an end
    QCOMPARE(Trace::awaiting(), idle);

    const QString coverFile = QCoreApplication::applicationDirPath() + QStringLiteral("/KVF/CoverImg/F31640074_1.jpg");
    QFile::remove(coverFile);
    // Another window of the process still on its way to its first picture.
    Trace other;
    other.begin();
    Rig rig;
    rig.play(camera(kCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Trace::awaiting(), idle + 1, kWaitMs);
    // Pictures come meanwhile (the second asks for the cover): none is made
    // while the other waits, well within the longest wait.
    QTest::qWait(PlayerConstants::kCoverFirstWaitMs / 5);
    QVERIFY(rig.probe->covers.isEmpty());
    QVERIFY(!QFile::exists(coverFile));
    other.end();
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->covers, QStringList{QStringLiteral("F316400741")}, kWaitMs);
    QVERIFY(QFile::exists(coverFile));

    // Nor does it wait for ever for a start that never ends.
    QFile::remove(coverFile);
    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 1, kWaitMs);
    other.begin();
    emit rig.engine->StartPlaySig(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->covers.size(), 2, kWaitMs);
    QVERIFY(QFile::exists(coverFile));
    QCOMPARE(Trace::awaiting(), idle + 1);

    // A start that fails is no longer awaited.
    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 2, kWaitMs);
    other.end();
    QVERIFY(m_service.sim->reset());
    QVERIFY(setKnobs(m_service.sim.get(), kCamera, 1, {{"offline", true}}));
    emit rig.engine->StartPlaySig(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->errors.size(), 1, kWaitMs);
    QCOMPARE(Trace::awaiting(), idle);
}

// A start's device detail request (and with it the window's tool bar) waits
// while another window of the process is still on its way to its first
// picture, for a while at most; a stop drops a waiting one.
void TestPlayThread::detailWaitsForStartingWindows()
{
    using Trace = FirstPictureTrace;
    const auto detailRequests = [this] {
        return m_service.sim->requestsTo(QStringLiteral("/api/device/detail")).size();
    };
    Trace other;
    other.begin();
    Rig rig;
    QElapsedTimer sincePlay;
    sincePlay.start();
    rig.play(camera(kCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    // The window asks too as its first picture shows: it joins the waiting one.
    rig.engine->GetDevDetailInfoAfterStarts();
    QTest::qWait(PlayerConstants::kDetailWaitMs / 5);
    // Nothing asked while the other start is on its way, within the wait the
    // start's own request began (on a loaded machine the picture itself can
    // take longer than that, and the request then rightly goes).
    // Counted before the clock is read: a clock still within the wait says
    // the counts were taken within it too.
    const int asked = detailRequests();
    const int answered = rig.probe->details;
    if (sincePlay.elapsed() < PlayerConstants::kDetailWaitMs) {
        QCOMPARE(asked, 0);
        QCOMPARE(answered, 0);
    } else {
        qInfo("the first picture came after the detail's longest wait: its request was not held back");
    }
    other.end();
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->details, 1, kWaitMs);
    QCOMPARE(detailRequests(), 1);

    // A stop drops the request still waiting.
    other.begin();
    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 1, kWaitMs);
    emit rig.engine->StartPlaySig(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 2, kWaitMs);
    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 2, kWaitMs);
    other.end();
    QTest::qWait(PlayerConstants::kDetailWaitStepMs * 6);
    QCOMPARE(detailRequests(), 1);

    // Nor does it wait for ever for a start that never ends; with no other
    // start on its way it goes at once.
    other.begin();
    QElapsedTimer clock;
    clock.start();
    emit rig.engine->StartPlaySig(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->details, 2, PlayerConstants::kDetailWaitMs + kWaitMs);
    QVERIFY(clock.elapsed() >= PlayerConstants::kDetailWaitMs - 100);
    other.end();
    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 3, kWaitMs);
    emit rig.engine->StartPlaySig(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->details, 3, kWaitMs);
    QCOMPARE(detailRequests(), 3);
}

// A recording is the stream's data blocks as they came, nothing else, named by
// the decoder's start and stop times.
void TestPlayThread::recordingHoldsTheDataBlocks()
{
    Rig rig;
    emit rig.engine->RecordVideoStartSig();
    QTRY_COMPARE(rig.probe->records.size(), 1);
    QCOMPARE(rig.probe->records.first(), qMakePair(1, QStringLiteral("网络异常")));

    rig.play(camera(kCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);

    // A recording file that cannot be opened leaves no recording behind.
    const QString badCfg = m_dir->filePath(QStringLiteral("bad.cfg"));
    {
        QFile cfg(badCfg);
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure><rec_folder>%1/sub</rec_folder>"
                                 "</Configure>\n")
                      .arg(m_cfg)
                      .toUtf8());
    }
    rig.engine->SetPlayInfo(camera(kCamera), 0, badCfg.toStdString(), kAppKey, std::string());
    emit rig.engine->RecordVideoStartSig();
    QTRY_COMPARE(rig.probe->recordStarts, QList<bool>{false});
    QCOMPARE(rig.probe->records.size(), 2);
    QVERIFY(rig.probe->records.at(1).first > 0);
    QVERIFY(!rig.engine->IsRecording());
    rig.engine->SetPlayInfo(camera(kCamera), 0, m_cfg.toStdString(), kAppKey, std::string());

    emit rig.engine->RecordVideoStartSig();
    QTRY_COMPARE(rig.probe->recordStarts, (QList<bool>{false, true}));
    QVERIFY(rig.engine->IsRecording());
    QTest::qWait(2500);
    emit rig.engine->RecordVideoStopSig();
    QTRY_COMPARE(rig.probe->records.size(), 3);
    QCOMPARE(rig.probe->records.at(2), qMakePair(0, QString()));
    QVERIFY(!rig.engine->IsRecording());

    const QString recDir = m_dir->filePath(QStringLiteral("rec"));
    const QStringList files = filesIn(recDir);
    QCOMPARE(files.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^F31640074-1-(\\d{14})-(\\d{14})\\.mp4$")).match(files.first());
    QVERIFY2(m.hasMatch(), qPrintable(files.first()));
    const QDateTime start = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    const QDateTime stop = QDateTime::fromString(m.captured(2), QStringLiteral("yyyyMMddHHmmss"));
    QVERIFY(start.isValid() && stop.isValid());
    QVERIFY(start.secsTo(stop) >= 1 && start.secsTo(stop) <= 5);

    QFile file(QDir(recDir).filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Whole records from the first byte to the last, none missing in between.
    int offset = 0;
    int records = 0;
    uint32_t lastSequence = 0;
    while (offset < bytes.size()) {
        tvs::TvsRecord head;
        QVERIFY2(tvs::parseRecordHead(bytes.constData() + offset, size_t(bytes.size() - offset), &head),
                 qPrintable(QStringLiteral("no record at %1").arg(offset)));
        if (records > 0)
            QCOMPARE(uint32_t(head.sequence), lastSequence + 1); // packed: compare a copy
        lastSequence = head.sequence;
        offset += int(sizeof head) + int(head.length);
        ++records;
    }
    QCOMPARE(offset, bytes.size());
    QVERIFY2(records >= 15, qPrintable(QString::number(records))); // 15 pictures a second, plus overlays
}

// ---- detail and quality ----

void TestPlayThread::qualityChangeChoosesOnlyListedPositions()
{
    Rig rig;
    rig.play(camera(kHdCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->details, 1, kWaitMs);
    const DEVICE_DETAIL_INFO detail = rig.engine->GetDevDetail();
    QCOMPARE(int(detail.videoQualityInfos.size()), 3);
    QCOMPARE(detail.support_ptz, 1);
    QCOMPARE(liveStreams(m_service.sim.get()).first().toObject().value("height").toInt(), 720);

    const auto switchTo = [&](int position, int expectedHeight, int pictures) {
        emit rig.engine->VideoLevelChangedSig(position, false);
        // The next picture counts as a first picture again.
        QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), pictures, kWaitMs);
        QTRY_COMPARE(liveStreams(m_service.sim.get()).size(), 1);
        QCOMPARE(liveStreams(m_service.sim.get()).first().toObject().value("height").toInt(), expectedHeight);
    };
    switchTo(0, 360, 2);  // "流畅"
    switchTo(1, 720, 3);  // "均衡"
    switchTo(3, 720, 4);  // past the list: restarts at the quality it had
    switchTo(-1, 720, 5); // before the list: the same
    QVERIFY(rig.probe->errors.isEmpty());
    QCOMPARE(rig.probe->count(PLAY_INFO_STOP), 0); // the old streams' stops show nothing
}

// The detail request gives up after 10 s and never blocks its caller; one
// request runs at a time.
void TestPlayThread::detailRequestTimesOutWithoutBlocking()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> accepted;
    connect(&silent, &QTcpServer::newConnection, this, [&] { accepted.append(silent.nextPendingConnection()); });
    CHttpClient::getInstance()->SetOpenApiUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));

    Rig rig;
    rig.engine->SetPlayInfo(camera(kCamera), 0, m_cfg.toStdString(), kAppKey, std::string());
    CHttpClient::getInstance()->SetOpenApiUrl(m_service.sim->httpUrl().toString());

    QElapsedTimer clock;
    clock.start();
    rig.engine->GetDevDetailInfo();
    rig.engine->GetDevDetailInfo();
    // A call that waited for the silent service would take its 10 s.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(accepted.size(), 1);
    QTest::qWait(2000);
    QCOMPARE(accepted.size(), 1);

    // After the time-out a new request may go out.
    QTest::qWait(9000);
    rig.engine->GetDevDetailInfo();
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 2, 3000);
    QCOMPARE(rig.probe->details, 0);
    QVERIFY(!rig.engine->HasDevDetail());
}

// The SDK's access token is one for the process: engines starting at the same
// moment must each start with their own camera's token.
void TestPlayThread::trustedAndPlainCamerasKeepTheirTokens()
{
    // Each camera refuses the other camera's token.
    QVERIFY(setKnobs(m_service.sim.get(), kCamera, 1, {{"tokenExpired", true}, {"expiredToken", kTrustAccessToken}}));
    QVERIFY(setKnobs(m_service.sim.get(), kTrustedCamera, 1, {{"tokenExpired", true}, {"expiredToken", kAccessToken}}));

    Rig plain;
    Rig trusted;
    plain.engine->SetPlayInfo(camera(kCamera), 0, m_cfg.toStdString(), std::string(), std::string());
    trusted.engine->SetPlayInfo(camera(kTrustedCamera, 1, 2, true), 0, m_cfg.toStdString(), std::string(),
                                std::string());
    for (int round = 1; round <= 16; ++round) {
        emit plain.engine->StartPlaySig(false);
        emit trusted.engine->StartPlaySig(false);
        QTRY_COMPARE_WITH_TIMEOUT(plain.probe->count(PLAY_INFO_ISPLAYING) + plain.probe->errors.size(), round, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(trusted.probe->count(PLAY_INFO_ISPLAYING) + trusted.probe->errors.size(), round,
                                  kWaitMs);
        emit plain.engine->StopPlaySig(true);
        emit trusted.engine->StopPlaySig(true);
        QTRY_COMPARE_WITH_TIMEOUT(plain.probe->count(PLAY_INFO_STOP), round, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(trusted.probe->count(PLAY_INFO_STOP), round, kWaitMs);
    }
    QCOMPARE(plain.probe->errors, QStringList());
    QCOMPARE(trusted.probe->errors, QStringList());
}

void TestPlayThread::opensOverlapAndTheRouteIsTraced()
{
    // Every open takes this long at the service: one after the other, the
    // second reply would come a whole open after the first.
    const int slowOpenMs = 1500;
    QVERIFY(m_service.sim->fail(QJsonObject{{"path", "/vistrea/v1/stream/open"}, {"delayMs", slowOpenMs}}));

    Rig first;
    Rig second;
    first.play(camera(kCamera), m_cfg);
    second.play(camera(kHdCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(first.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(second.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);

    using Trace = FirstPictureTrace;
    const Trace& a = first.engine->FirstPicture();
    const Trace& b = second.engine->FirstPicture();
    QVERIFY(a.sinceRequest(Trace::OpenReply) >= slowOpenMs - 50);
    QVERIFY(b.sinceRequest(Trace::OpenReply) >= slowOpenMs - 50);
    const int64_t replyGap = std::abs(a.wallMs(Trace::OpenReply) - b.wallMs(Trace::OpenReply));
    QVERIFY2(replyGap < slowOpenMs, qPrintable(QStringLiteral("replies %1 ms apart").arg(replyGap)));

    // Each stage of the route in its order, the window's report last.
    first.engine->FirstPictureReported();
    const Trace::Stage route[] = {Trace::Header, Trace::FirstRecord, Trace::FirstInput, Trace::FirstPut,
                                  Trace::WindowReport};
    double before = 0;
    for (Trace::Stage stage : route) {
        const double at = a.sinceRequest(stage);
        QVERIFY2(at >= before, Trace::stageName(stage));
        before = at;
    }
    QVERIFY(!b.has(Trace::WindowReport));

    // A new start traces anew.
    emit first.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(first.probe->count(PLAY_INFO_STOP), 1, kWaitMs);
    QVERIFY(m_service.sim->reset());
    QVERIFY(setKnobs(m_service.sim.get(), kCamera, 1, {{"offline", true}}));
    emit first.engine->StartPlaySig(false);
    QTRY_COMPARE_WITH_TIMEOUT(first.probe->errors.size(), 1, kWaitMs);
    QVERIFY(!a.has(Trace::FirstPut));
    QVERIFY(!a.has(Trace::WindowReport));
}

void TestPlayThread::talkAndPtzReplies()
{
    Rig rig;
    rig.engine->SetPlayInfo(camera(kCamera), 0, m_cfg.toStdString(), std::string(), std::string());

    emit rig.engine->TalkSig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->talkStates, QList<int>{0}, kWaitMs);
    emit rig.engine->TalkSig(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->talkStates, (QList<int>{0, -1}), kWaitMs);
    QVERIFY(rig.probe->talkErrors.isEmpty());

    QVERIFY(setKnobs(m_service.sim.get(), kCamera, 1, {{"noMicrophone", true}, {"ptzLimitCode", 510516}}));
    emit rig.engine->TalkSig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->talkErrors, QList<int>{564001}, kWaitMs);
    QTRY_COMPARE(rig.probe->talkStates, (QList<int>{0, -1, -1}));

    emit rig.engine->PTZCtrlStartSig(PTZ_DOWN, PTZ_ACTION_START);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->ptzErrors, QStringList{QStringLiteral("云台到达下限位")}, kWaitMs);
    emit rig.engine->PTZCtrlStopSig(PTZ_DOWN, PTZ_ACTION_STOP);
    QTest::qWait(300);
    QCOMPARE(rig.probe->ptzErrors.size(), 1);

    // A command for a channel the service does not know.
    QVERIFY(setKnobs(m_service.sim.get(), kCamera, 1, {{"ptzLimitCode", 0}}));
    rig.engine->SetPlayInfo(camera("NOSUCHCAM"), 0, m_cfg.toStdString(), std::string(), std::string());
    emit rig.engine->PTZCtrlStartSig(PTZ_UP, PTZ_ACTION_START);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->ptzErrors.size(), 2, kWaitMs);
    QCOMPARE(rig.probe->ptzErrors.at(1), QStringLiteral("云台操作失败"));
}

// After the first report, engines whose pictures keep coming are reported to
// their windows by one clock on the GUI thread, each at most every report gap,
// and a stopped engine no longer.
void TestPlayThread::flowingPicturesReportedByOneClock()
{
    struct Report {
        bool onGuiThread;
        qint64 atMs;
    };
    QElapsedTimer clock;
    clock.start();
    Rig a, b;
    std::mutex mutex;
    std::vector<Report> reports[2];
    for (int i = 0; i < 2; ++i) {
        CPlayThread* engine = i == 0 ? a.engine : b.engine;
        // Direct: taken on the thread that reports, as the window takes it then.
        connect(engine, &CPlayThread::hasVideoFrameSignal, engine, [&, i, engine] {
            std::lock_guard<std::mutex> lock(mutex);
            reports[i].push_back({QThread::currentThread() == QCoreApplication::instance()->thread(), clock.elapsed()});
            engine->VideoFrameSeen();
        }, Qt::DirectConnection);
    }
    const auto count = [&](int i) {
        std::lock_guard<std::mutex> lock(mutex);
        return int(reports[i].size());
    };
    a.play(camera(kCamera), m_cfg);
    b.play(camera(kHdCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(a.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(b.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(count(0) >= 4 && count(1) >= 4, kWaitMs);

    emit a.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(a.probe->count(PLAY_INFO_STOP), 1, kWaitMs);
    const int stoppedAt = count(0);
    const int otherAt = count(1);
    QTRY_VERIFY_WITH_TIMEOUT(count(1) >= otherAt + 2, kWaitMs);
    QCOMPARE(count(0), stoppedAt);

    std::lock_guard<std::mutex> lock(mutex);
    for (const std::vector<Report>& r : reports) {
        QVERIFY(!r.front().onGuiThread); // the first at once, from the decoder's thread
        for (size_t k = 1; k < r.size(); ++k)
            QVERIFY2(r[k].onGuiThread, qPrintable(QStringLiteral("report %1").arg(k)));
        // Not one per picture: the clock's reports lie a report gap apart on
        // average (a late tick may be followed by an early one).
        const qint64 span = r.back().atMs - r[1].atMs;
        QVERIFY2(span >= qint64(r.size() - 3) * PlayerConstants::kFrameSignalGapMs * 9 / 10,
                 qPrintable(QStringLiteral("%1 reports in %2 ms").arg(r.size() - 1).arg(span)));
    }
}

// An engine deleted while its first flowing pictures join the report clock:
// the clock never keeps it, so its next tick cannot reach a freed engine.
void TestPlayThread::endingWhilePicturesFlowLeavesTheClock()
{
    CPlayThread::SetBeforeFlowJoinHook(&pauseBeforeFlowJoin);
    struct Unhook {
        ~Unhook() { CPlayThread::SetBeforeFlowJoinHook(nullptr); }
    } unhook;
    for (int round = 0; round < 8; ++round) {
        g_joinsPaused = 0;
        g_engineEnding = false;
        const CPlayThread* engine = nullptr;
        {
            Rig rig;
            engine = rig.engine;
            // On the engine's thread, right before the engine is deleted there.
            connect(&rig.thread, &QThread::finished, &rig.thread, [] { g_engineEnding = true; },
                    Qt::DirectConnection);
            rig.play(camera(kCamera), m_cfg);
            QTRY_VERIFY_WITH_TIMEOUT(g_joinsPaused.load() == 1, kWaitMs);
        }
        QVERIFY2(!CPlayThread::OnFlowClock(engine), qPrintable(QStringLiteral("round %1").arg(round)));
        // Ticks that would reach a freed engine (seen by the sanitizers).
        QTest::qWait(3 * PlayerConstants::kFrameSignalGapMs);
    }
}

// A start that fails after the window asked for the next one: its error
// does not reach the window, which shows the next start (and would restart
// it, or ask for a code, on the earlier camera's error).
void TestPlayThread::errorOfAReplacedStartIsDropped()
{
    const QString openPath = QStringLiteral("/vistrea/v1/stream/open");
    QVERIFY(m_service.sim->fail({{"path", openPath}, {"delayMs", 1500}, {"httpStatus", 500}, {"times", 1}}));
    Rig rig;
    rig.play(camera(kCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_service.sim.get(), openPath), 1, kWaitMs);
    rig.play(camera(kHdCamera), m_cfg);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_ISPLAYING), 1, kWaitMs);
    QCOMPARE(requestCount(m_service.sim.get(), openPath), 2);
    QCOMPARE(rig.probe->errors, QStringList());
    emit rig.engine->StopPlaySig(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe->count(PLAY_INFO_STOP), 1, kWaitMs);
}

QTEST_GUILESS_MAIN(TestPlayThread)
#include "tst_playthread.moc"
