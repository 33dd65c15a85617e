// The live play window in a live-view module under the test X server, against
// the service simulator: it plays a camera into its video area, stops and
// frees the decoder, asks for the code of an encrypted camera, restarts or
// waits by the error rules, times out without a first picture, and passes
// snapshot, recording, talk and quality replies on.

#include "childwndplay.h"
#include "coverimgfile.h"
#include "guithreadhold.h"
#include "threadkeeper.h"
#include "liveplayfixture.h"
#include "liveplaytestsupport.h"
#include "promptscript.h"
#include "livewalltestsupport.h"
#include "livewall.h"
#include "playerconstants.h"
#include "playthread.h"
#include "tavlovistrea.h"
#include "windowstartqueue.h"

#include <xlogr.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <memory>

using namespace LivePlayTest;

namespace {

const int kWaitMs = 15000;
const int kIndex = 3;
const char kStallCamera[] = "F31640185"; // a camera of this test alone: its cover is deleted
const char kTourCamera[] = "F31640629";

// A live view whose tour and screen state a test sets.
class TourModule : public CLiveWall
{
public:
    using CLiveWall::CLiveWall;
    enum Tour { NoTour, Running, Paused };
    Tour tour = NoTour;
    int pageCameras = 0; // windows of the current tour page
    int tourTree = -1;   // what getShowOrgOrGrp answers during a tour

    bool IsTurningPlay() const override { return tour != NoTour; }
    bool IsTurningPaused() const override { return tour == Paused; }
    bool IsTurningStopped() const override { return tour == NoTour; }
    bool IsTurningStarted() const override { return false; }
    int GetCurTurningDevNum() const override { return pageCameras; }
    int getShowOrgOrGrp() const override { return tour == NoTour ? -1 : tourTree; }
};

bool fileHolds(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

// Rows of the image that hold text: light pixels on the panel's dark ground,
// grouped into the bands of the lines drawn.
QList<QPair<int, int>> textBands(const QImage& image)
{
    QList<QPair<int, int>> bands;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) > 160;
        if (!ink)
            continue;
        if (!bands.isEmpty() && bands.last().second >= y - 2)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

} // namespace

class TestChildWndPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void formStartsIdle();
    void playsTheCameraIntoItsVideoArea();
    void aGoAsksForEveryStreamAtOnce();
    void encryptedCameraAsksForItsCode();
    void encryptedBoxKeepsToItsFailure();
    void errorsRestartOrWait_data();
    void errorsRestartOrWait();
    void firstFrameTimeoutStopsBeforeEachRestart();
    void snapshotRecordingAndTalkRepliesNameTheWindow();
    void qualityChosenInTheToolBarPlaysAgain();
    void tourAndStallRules_data();
    void tourAndStallRules();
    void coverOfAnEndedPlayNeverShows_data();
    void coverOfAnEndedPlayNeverShows();
    void closingWhileTheEngineIsStuckDoesNotWait();
    void positionAskedAtEveryStart_data();
    void positionAskedAtEveryStart();

private:
    CChildWndPlay* makeWindow();
    bool waitPlaying(CChildWndPlay* wnd);

    ModuleFixture<TourModule> m_fx{QSize(900, 600)};
};

void TestChildWndPlay::initTestCase()
{
    // Long enough that the window's own first-frame time-out comes first.
    QVERIFY2(startService(&m_fx.service, 120000), qPrintable(m_fx.service.error));
}

void TestChildWndPlay::init()
{
    QString why;
    QVERIFY2(m_fx.open(&why), qPrintable(why));
}

void TestChildWndPlay::cleanup()
{
    m_fx.module.reset();
}

void TestChildWndPlay::cleanupTestCase()
{
    m_fx.finish();
}

CChildWndPlay* TestChildWndPlay::makeWindow()
{
    auto* wnd = new CChildWndPlay(m_fx.module.get(), m_fx.module.get());
    wnd->SetWndIndex(kIndex);
    wnd->SetCfgInfo(m_fx.cfg.toStdString());
    wnd->setGeometry(20, 20, 480, 270);
    wnd->show();
    return wnd;
}

bool TestChildWndPlay::waitPlaying(CChildWndPlay* wnd)
{
    return PlayTestSupport::waitFor([wnd] { return wnd->IsVideoStarted(); }, kWaitMs);
}

void TestChildWndPlay::formStartsIdle()
{
    CChildWndPlay* wnd = makeWindow();
    QCOMPARE(wnd->objectName(), QStringLiteral("Wnd"));
    const auto named = [wnd](const char* name) { return wnd->findChild<QWidget*>(QLatin1String(name)); };
    QVERIFY(named("label")->isVisible());
    for (const char* hidden : {"txtFrame", "loadingLabel", "text_label", "videoLevelLabel", "retry_btn", "closebtn"})
        QVERIFY2(!named(hidden)->isVisible(), hidden);
    QCOMPARE(named("label")->size(), QSize(44, 44));
    QCOMPARE(named("retry_btn")->size(), QSize(80, 17));
    QCOMPARE(named("closebtn")->size(), QSize(16, 16));
    QVERIFY(!qobject_cast<QLabel*>(named("label"))->pixmap(Qt::ReturnByValue).isNull());
    QMovie movie(QStringLiteral(":/liveplayer/Skin/main/icon_loading.gif"));
    QVERIFY(movie.isValid());
    QCOMPARE(movie.frameCount() > 1, true);
    // The video area fills the window but a 1-pixel margin.
    QCOMPARE(named("widget")->geometry(), QRect(1, 1, 478, 268));
}

void TestChildWndPlay::playsTheCameraIntoItsVideoArea()
{
    const int port = nextFreePort();
    CChildWndPlay* wnd = makeWindow();
    wnd->SetCameraInfo(camera(kCamera, 1, 101));
    wnd->StartPlay(false);

    // Loading: the text panel with the animation and the close button.
    QVERIFY(wnd->IsPlayStarted());
    QVERIFY(wnd->IsLoadingShown());
    QCOMPARE(wnd->findChild<QLabel*>(QStringLiteral("text_label"))->text(), QStringLiteral("视频载入中"));
    QWidget* const closeBtn = wnd->findChild<QWidget*>(QStringLiteral("closebtn"));
    QVERIFY(closeBtn->isVisible());
    // At the window's top right corner, drawn in the video area: a start makes
    // no X window for it (that would wait on the X server twice a window).
    QCOMPARE(closeBtn->mapTo(wnd, QPoint(0, 0)), QPoint(wnd->width() - 20, 5));
    QVERIFY(!closeBtn->internalWinId());
    QVERIFY(wnd->findChild<QWidget*>(QStringLiteral("widget"))->internalWinId());
    QCOMPARE(m_fx.module->PlayingCams().value(101, -1), kIndex);

    QVERIFY(waitPlaying(wnd));
    QVERIFY(!wnd->IsTxtFrameVisible());
    QVERIFY(!wnd->findChild<QWidget*>(QStringLiteral("closebtn"))->isVisible());
    CPlayThread* engine = wnd->GetPlayThread();
    QVERIFY(engine);

    // The video area shows this camera's picture.
    QTRY_VERIFY_WITH_TIMEOUT(sameColor(dominantColor(PlayTestSupport::grabXWindow(wnd->GetVideoWndId())), cameraColor(kCamera)), 5000);

    // Another camera in the same window: same engine, the other picture.
    wnd->StopPlay(true, true);
    wnd->SetCameraInfo(camera(kHdCamera, 1, 102));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));
    QCOMPARE(wnd->GetPlayThread(), engine);
    QTRY_VERIFY_WITH_TIMEOUT(sameColor(dominantColor(PlayTestSupport::grabXWindow(wnd->GetVideoWndId())), cameraColor(kHdCamera)),
                             5000);
    QVERIFY(!m_fx.module->PlayingCams().contains(101));

    // Stop: the idle look, the port free, nothing plays.
    wnd->StopPlay(true, false);
    QVERIFY(!wnd->IsPlayStarted());
    QVERIFY(!wnd->IsVideoStarted());
    QVERIFY(wnd->findChild<QWidget*>(QStringLiteral("label"))->isVisible());
    QVERIFY(!wnd->IsTxtFrameVisible());
    QVERIFY(m_fx.module->PlayingCams().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(nextFreePort(), port, 5000);
    QTRY_COMPARE(liveStreams(m_fx.service.sim.get()).size(), 0);
}

void TestChildWndPlay::aGoAsksForEveryStreamAtOnce()
{
    CChildWndPlay* first = makeWindow();
    CChildWndPlay* second = makeWindow();
    CChildWndPlay* third = makeWindow();
    second->SetWndIndex(kIndex + 1);
    third->SetWndIndex(kIndex + 2);
    {
        const CWindowStartQueue::Batch go;
        first->SetCameraInfo(camera(kCamera, 1, 101));
        first->StartPlay(false);
        second->SetCameraInfo(camera(kHdCamera, 1, 102));
        second->StartPlay(false);
        third->SetCameraInfo(camera(kCamera, 1, 103));
        third->StartPlay(false);
        // Every stream asked for before any later turn; the loading views
        // after the first come in later turns.
        for (CChildWndPlay* wnd : {first, second, third})
            QVERIFY(wnd->GetPlayThread()->FirstPicture().has(FirstPictureTrace::OpenRequested));
        QVERIFY(first->IsLoadingShown());
        QVERIFY(!second->IsTxtFrameVisible());
        // What the third window shows before its turn stays (as a first
        // picture or an error would).
        third->ShowTipText(QStringLiteral("tip"));
    }
    QTRY_VERIFY(second->IsLoadingShown() || second->IsVideoStarted());
    QTRY_VERIFY(!CWindowStartQueue::instance()->isWaiting(third));
    QCOMPARE(third->findChild<QLabel*>(QStringLiteral("text_label"))->text(), QStringLiteral("tip"));
    QVERIFY(!third->IsLoadingShown());
    for (CChildWndPlay* wnd : {first, second})
        QVERIFY(waitPlaying(wnd));
    for (CChildWndPlay* wnd : {first, second, third})
        wnd->StopPlay(true, false);
    QTRY_COMPARE(liveStreams(m_fx.service.sim.get()).size(), 0);
}

void TestChildWndPlay::encryptedCameraAsksForItsCode()
{
    g_mapInputEncryptCode.clear();
    CChildWndPlay* wnd = makeWindow();
    // The stored code is not the camera's: the prompt asks, without its error
    // line; a wrong typed code asks again, now with the error line.
    PromptScript prompts({QStringLiteral("BADBAD"), QString::fromLatin1(kEncryptedCode)});
    wnd->SetCameraInfo(camera(kEncryptedCamera, 1, 201, false, "OLDOLD"));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));
    QCOMPARE(prompts.errorLines(), (QList<bool>{false, true}));
    QTRY_VERIFY_WITH_TIMEOUT(
        sameColor(dominantColor(PlayTestSupport::grabXWindow(wnd->GetVideoWndId())), cameraColor(kEncryptedCamera)), 5000);

    // The code that played is kept for this process and sent to the platform once.
    QCOMPARE(g_mapInputEncryptCode[std::string(kEncryptedCamera) + "1"], std::string(kEncryptedCode));
    const QString codePath = QStringLiteral("/api/resource/camera/modify/validatecode");
    QTRY_COMPARE(requestCount(m_fx.service.sim.get(), codePath), 1);

    // A second window starts with the typed code and asks nothing.
    wnd->StopPlay(true, true);
    auto* other = new CChildWndPlay(m_fx.module.get(), m_fx.module.get());
    other->SetWndIndex(kIndex + 1);
    other->setGeometry(520, 20, 320, 180);
    other->show();
    other->SetCameraInfo(camera(kEncryptedCamera, 1, 201, false, "OLDOLD"));
    PromptScript unexpected({});
    other->StartPlay(false);
    QVERIFY(waitPlaying(other));
    QTest::qWait(300);
    QCOMPARE(unexpected.shown(), 0);
    QCOMPARE(requestCount(m_fx.service.sim.get(), codePath), 1);

    // Codes never reach the log.
    xlogr_Flush();
    const QString log = QString::fromLocal8Bit(xlogr_CurrentFile());
    QVERIFY(QFile::exists(log));
    QVERIFY(!fileHolds(log, kEncryptedCode));
    QVERIFY(!fileHolds(log, "BADBAD"));
    QVERIFY(!fileHolds(log, "OLDOLD"));
}

void TestChildWndPlay::encryptedBoxKeepsToItsFailure()
{
    // An encrypted camera of the high-definition level, opened without its
    // code. The device detail is asked for as the stream opens; here it comes
    // after the wrong code (as it may: both follow the open within
    // milliseconds), while the prompt is up, and after it was turned down.
    g_mapInputEncryptCode.clear();
    const char kHdEncrypted[] = "F31640222";
    QVERIFY(m_fx.service.sim->post(QStringLiteral("/__admin/fail"),
                                    R"({"path":"/api/device/detail","method":"POST","delayMs":400,"times":1})")
                .status
            == 200);
    CChildWndPlay* wnd = makeWindow();
    PromptScript prompts({});
    wnd->SetCameraInfo(camera(kHdEncrypted, 1, 202, false, "OLDOLD"));
    wnd->StartPlay(false);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.shown(), 1, kWaitMs);
    CPlayThread* engine = wnd->GetPlayThread();
    QTRY_VERIFY_WITH_TIMEOUT(engine->HasDevDetail(), kWaitMs);
    QCoreApplication::processEvents();

    // The box says what happened, with the way to try again: no quality line.
    auto* box = wnd->findChild<QWidget*>(QStringLiteral("txtFrame"));
    auto* text = wnd->findChild<QLabel*>(QStringLiteral("text_label"));
    auto* retry = wnd->findChild<QPushButton*>(QStringLiteral("retry_btn"));
    QVERIFY(box->isVisible());
    QCOMPARE(text->text(), QStringLiteral("视频加密"));
    QVERIFY(retry->isVisible());
    QCOMPARE(retry->text(), QStringLiteral("重新加载"));
    QVERIFY(!wnd->findChild<QWidget*>(QStringLiteral("videoLevelLabel"))->isVisible());
    // As drawn: two lines of text, both clear of the panel's rounded edges.
    const QImage drawn = box->grab().toImage();
    const QList<QPair<int, int>> bands = textBands(drawn);
    QCOMPARE(bands.size(), 2);
    const int edge = 4 * int(drawn.devicePixelRatio());
    QVERIFY(bands.first().first >= edge && bands.last().second < drawn.height() - edge);
    wnd->StopPlay(true, true);
}

void TestChildWndPlay::errorsRestartOrWait_data()
{
    QTest::addColumn<QJsonObject>("knobs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("closeButton");

    QTest::newRow("reload: four restarts, then shown")
        << QJsonObject{{"streamErrorCode", 510041}} << "设备无法响应" << 5 << "重新加载" << true;
    QTest::newRow("no reload: shown at once")
        << QJsonObject{{"offline", true}} << "设备不在线" << 1 << "重新加载" << true;
    QTest::newRow("resolution: switch button")
        << QJsonObject{{"unsupportedLevels", QJsonArray{2}}} << "设备不支持当前分辨率" << 1 << "点击切换" << false;
    QTest::newRow("wrong code while batch opening: no prompt")
        << QJsonObject{{"encrypted", true}, {"verifyCode", "QWERTY"}} << "视频加密" << 1 << "重新加载" << true;
}

void TestChildWndPlay::errorsRestartOrWait()
{
    QFETCH(QJsonObject, knobs);
    QFETCH(QString, text);
    QFETCH(int, starts);
    QFETCH(QString, button);
    QFETCH(bool, closeButton);
    QVERIFY(setKnobs(m_fx.service.sim.get(), kCamera, 1, knobs));
    CChildWndPlay* wnd = makeWindow();
    wnd->SetCameraInfoAndPlay(camera(kCamera, 1, 301), true);
    auto* label = wnd->findChild<QLabel*>(QStringLiteral("text_label"));
    auto* retry = wnd->findChild<QPushButton*>(QStringLiteral("retry_btn"));
    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible() && !wnd->IsPlayStarted(), kWaitMs);
    QCOMPARE(label->text(), text);
    QCOMPARE(retry->text(), button);
    QCOMPARE(wnd->findChild<QWidget*>(QStringLiteral("closebtn"))->isVisible(), closeButton);
    QTest::qWait(500);
    QCOMPARE(requestCount(m_fx.service.sim.get(), QStringLiteral("/vistrea/v1/stream/open")), starts);
    QVERIFY(!wnd->HasPasswdInputWndShow());
}

// Without a first picture the window stops the stream, reports, and restarts
// with a fresh time-out; the fifth time-out in a row stays on screen.
void TestChildWndPlay::firstFrameTimeoutStopsBeforeEachRestart()
{
    QVERIFY(setKnobs(m_fx.service.sim.get(), kCamera, 1, {{"headerNeverComes", true}}));
    CChildWndPlay* wnd = makeWindow();
    wnd->SetGetFrameTimeout(1500);
    QSignalSpy stats(wnd, &CChildWndPlay::sig_UpLoadDcLog);
    wnd->SetCameraInfo(camera(kCamera, 1, 401));
    wnd->StartPlay(false);

    // Without a fresh time-out at every restart the window would stay loading.
    auto* retry = wnd->findChild<QPushButton*>(QStringLiteral("retry_btn"));
    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible() && !wnd->IsPlayStarted(), 30000);
    QCOMPARE(wnd->findChild<QLabel*>(QStringLiteral("text_label"))->text(), QStringLiteral("取流异常"));
    QCOMPARE(retry->text(), QStringLiteral("重新加载"));
    QTRY_COMPARE(liveStreams(m_fx.service.sim.get()).size(), 0);
    QCOMPARE(requestCount(m_fx.service.sim.get(), QStringLiteral("/vistrea/v1/stream/open")), 5);
    QCOMPARE(stats.size(), 5);
    for (const QList<QVariant>& record : stats) {
        QCOMPARE(record.at(0).toString(), QStringLiteral("type=0&dev=QV-C6N&dscl=F31640074_1&t=1500&err= "));
        QCOMPARE(record.at(1).toString(), QStringLiteral("saas_pcclient_frmtm"));
    }
}

void TestChildWndPlay::snapshotRecordingAndTalkRepliesNameTheWindow()
{
    QSignalSpy captures(m_fx.module.get(), &CLiveWall::CapResponseSig);
    QSignalSpy records(m_fx.module.get(), &CLiveWall::RecordResponseSig);
    QSignalSpy talks(m_fx.module.get(), &CLiveWall::sig_TalkResponse);
    QSignalSpy covers(m_fx.module.get(), &CLiveWall::UpdateCoverImgTmpSig);
    CChildWndPlay* wnd = makeWindow();
    wnd->SetCameraInfo(camera(kCamera, 1, 501));
    wnd->StartPlay(false);
    CPlayThread* engine = wnd->GetPlayThread();
    // Still loading: the snapshot reports a stream error.
    emit engine->CapturePigureSig();
    QTRY_COMPARE_WITH_TIMEOUT(captures.size(), 1, kWaitMs);
    QCOMPARE(captures.at(0), (QList<QVariant>{1, kIndex, QStringLiteral("取流异常")}));

    QVERIFY(waitPlaying(wnd));
    emit engine->CapturePigureSig();
    QTRY_COMPARE_WITH_TIMEOUT(captures.size(), 2, kWaitMs);
    QCOMPARE(captures.at(1), (QList<QVariant>{0, kIndex, QStringLiteral("抓图成功")}));
    QCOMPARE(QDir(m_fx.dir->filePath(QStringLiteral("snap"))).entryList(QDir::Files).size(), 1);

    emit engine->RecordVideoStartSig();
    QTest::qWait(1200);
    emit engine->RecordVideoStopSig();
    QTRY_COMPARE_WITH_TIMEOUT(records.size(), 1, kWaitMs);
    QCOMPARE(records.at(0), (QList<QVariant>{0, kIndex, QString()}));
    QCOMPARE(QDir(m_fx.dir->filePath(QStringLiteral("rec"))).entryList(QDir::Files).size(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(!covers.isEmpty(), kWaitMs);
    QCOMPARE(covers.at(0).at(1).toInt(), 1);

    QVERIFY(setKnobs(m_fx.service.sim.get(), kCamera, 1, {{"noMicrophone", true}}));
    emit engine->TalkSig(true);
    QTRY_COMPARE_WITH_TIMEOUT(talks.size(), 1, kWaitMs);
    QCOMPARE(talks.at(0), (QList<QVariant>{564001, kIndex}));
}

void TestChildWndPlay::qualityChosenInTheToolBarPlaysAgain()
{
    CChildWndPlay* wnd = makeWindow();
    wnd->SetCameraInfo(camera(kHdCamera, 1, 601));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));
    QTRY_VERIFY_WITH_TIMEOUT(wnd->GetPlayThread()->HasDevDetail(), kWaitMs);
    QSignalSpy states(wnd, &CChildWndPlay::SetMessageSig);
    wnd->transClkChgVdLvl(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(QList<QVariant>{4, true}), kWaitMs);
    QVERIFY(wnd->IsVideoStarted());
    QTRY_COMPARE(liveStreams(m_fx.service.sim.get()).size(), 1);
    QCOMPARE(liveStreams(m_fx.service.sim.get()).first().toObject().value("height").toInt(), 360);
    QTRY_VERIFY_WITH_TIMEOUT(sameColor(dominantColor(PlayTestSupport::grabXWindow(wnd->GetVideoWndId())), cameraColor(kHdCamera)),
                             5000);
}

// The picture watchdog and the error rules by the module's tour state, and
// the tour's own steps into a window.
void TestChildWndPlay::tourAndStallRules_data()
{
    QTest::addColumn<int>("tour");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("opens");       // streams opened in all
    QTest::addColumn<bool>("asksPlace");  // the camera's organisation path was asked for (tours: tree 1)
    QTest::addColumn<QString>("serial");  // the window's camera at the end

    const QString a = QString::fromLatin1(kStallCamera);
    const QString b = QString::fromLatin1(kTourCamera);
    QTest::newRow("stall, no tour: the cover, then a restart") << int(TourModule::NoTour) << "stall" << 2 << false << a;
    QTest::newRow("stall, running tour: waits") << int(TourModule::Running) << "stall" << 1 << false << a;
    QTest::newRow("stall, paused tour: restarts") << int(TourModule::Paused) << "stall" << 2 << false << a;
    QTest::newRow("reload error, running tour: shown at once") << int(TourModule::Running) << "error" << 1 << true << a;
    QTest::newRow("reload error, paused tour: restarts") << int(TourModule::Paused) << "error" << 5 << true << a;
    QTest::newRow("tour step on a playing window") << int(TourModule::Running) << "step" << 2 << true << b;
    QTest::newRow("tour store on an idle window") << int(TourModule::Running) << "store" << 0 << true << b;
    QTest::newRow("tour step arriving during a step") << int(TourModule::Running) << "reenter" << 1 << true << b;
    QTest::newRow("stop arriving during a step") << int(TourModule::Running) << "stopped" << 0 << false << a;
    QTest::newRow("window deleted during a step") << int(TourModule::Running) << "deleted" << 0 << false << QString();
}

void TestChildWndPlay::tourAndStallRules()
{
    QFETCH(int, tour);
    QFETCH(QString, event);
    QFETCH(int, opens);
    QFETCH(bool, asksPlace);
    QFETCH(QString, serial);
    const QString openPath = QStringLiteral("/vistrea/v1/stream/open");
    const QString placePath = QStringLiteral("/api/org/parent");
    CAMERA_INFORMATION first = camera(kStallCamera, 1, 701);
    first.orgId = 1111;
    CAMERA_INFORMATION second = camera(kTourCamera, 1, 702);
    second.orgId = 1213;
    m_fx.module->tourTree = 1;
    m_fx.module->pageCameras = 16;
    QPointer<CChildWndPlay> wnd = makeWindow();
    wnd->SetStallRestartTicks(4);

    if (event == QLatin1String("stall") || event == QLatin1String("error")) {
        const QString cover = CCoverImgFile::filePath(kStallCamera, 1);
        QFile::remove(cover);
        QSignalSpy covers(m_fx.module.get(), &CLiveWall::UpdateCoverImgTmpSig);
        const QJsonObject knobs = event == QLatin1String("stall")
                                      ? QJsonObject{{"stopAfterRecords", 150}, {"stopMode", "stall"}}
                                      : QJsonObject{{"streamErrorCode", 510041}};
        QVERIFY(setKnobs(m_fx.service.sim.get(), kStallCamera, 1, knobs));
        // Errors come at once, so the tour is on from the start; a stall comes
        // later, once the engine (which takes no early cover in tours) wrote its cover.
        if (event == QLatin1String("error"))
            m_fx.module->tour = TourModule::Tour(tour);
        wnd->SetCameraInfo(first);
        wnd->StartPlay(false);
        auto* video = wnd->findChild<QLabel*>(QStringLiteral("widget"));
        if (event == QLatin1String("stall")) {
            QVERIFY(waitPlaying(wnd));
            QTRY_VERIFY_WITH_TIMEOUT(!covers.isEmpty(), kWaitMs);
            QVERIFY(QFile::exists(cover));
            // On a busy machine a picture may come more than a watchdog tick
            // late, and the cover shows for that moment: it is the stall's
            // cover that counts here.
            video->clear();
            m_fx.module->tour = TourModule::Tour(tour);
            // Pictures stop: the watchdog shows the cover the engine wrote.
            QTRY_VERIFY_WITH_TIMEOUT(!video->pixmap(Qt::ReturnByValue).isNull(), kWaitMs);
            QVERIFY(sameColor(dominantColor(video->pixmap(Qt::ReturnByValue).toImage()), cameraColor(kStallCamera)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!wnd->IsPlayStarted() && wnd->IsTxtFrameVisible(), kWaitMs);
            QCOMPARE(wnd->findChild<QLabel*>(QStringLiteral("text_label"))->text(), QStringLiteral("设备无法响应"));
        }
        if (opens > 1)
            QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_fx.service.sim.get(), openPath), opens, kWaitMs);
        else
            QTest::qWait(event == QLatin1String("stall") ? 2500 : 1000); // past four watchdog ticks
        QCOMPARE(requestCount(m_fx.service.sim.get(), openPath), opens);
    } else {
        m_fx.module->tour = TourModule::Tour(tour);
        if (event == QLatin1String("step")) {
            wnd->TurningPlayCam(first, 1);
            QVERIFY(waitPlaying(wnd));
            QVERIFY(m_fx.service.sim->reset());
            // The engine's stop comes back as the stopped state, which starts the stored camera.
            wnd->TurningPlayCam(second, 1);
            QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_fx.service.sim.get(), openPath), 1, kWaitMs);
            QVERIFY(waitPlaying(wnd));
            opens -= 1; // counted since the reset
        } else if (event == QLatin1String("store")) {
            wnd->TurningPlayCam(second, 0);
        } else if (event == QLatin1String("reenter")) {
            // The first step lets events run; the second, arriving then, follows it.
            QTimer::singleShot(0, wnd, [&] { wnd->TurningPlayCam(second, 1); });
            wnd->TurningPlayCam(first, 0);
            QVERIFY(waitPlaying(wnd));
        } else if (event == QLatin1String("stopped")) {
            QTimer::singleShot(0, wnd, [&] { wnd->StopPlay(true, false); });
            wnd->TurningPlayCam(first, 1);
        } else if (event == QLatin1String("deleted")) {
            QTimer::singleShot(0, wnd, [&] { delete wnd.data(); });
            wnd->TurningPlayCam(first, 1);
            QVERIFY(!wnd);
        }
        QTest::qWait(500);
        QCOMPARE(requestCount(m_fx.service.sim.get(), openPath), opens);
        if (wnd && event != QLatin1String("step"))
            QCOMPARE(wnd->IsPlayStarted(), opens > 0);
    }
    QTRY_COMPARE(requestCount(m_fx.service.sim.get(), placePath) > 0, asksPlace);
    if (wnd)
        QCOMPARE(QString::fromStdString(wnd->GetCameraInfo().deviceSerial), serial);
    m_fx.module->tour = TourModule::NoTour;
}

// A stall's cover is read on the pool: when the window was stopped, cleared
// or given another camera before the read came back, the old camera's cover
// shows neither on the closed window nor over the new camera's loading view.
void TestChildWndPlay::coverOfAnEndedPlayNeverShows_data()
{
    QTest::addColumn<QString>("after");
    QTest::newRow("nothing: the cover shows") << QString();
    QTest::newRow("stopped") << "stop";
    QTest::newRow("cleared") << "clear";
    QTest::newRow("another camera started") << "start";
}

void TestChildWndPlay::coverOfAnEndedPlayNeverShows()
{
    QFETCH(QString, after);
    // A colour no camera of the simulator draws: a picture of it can only
    // be this cover.
    const QRgb mark = qRgb(230, 20, 230);
    const QString cover = CCoverImgFile::filePath(kStallCamera, 1);
    QVERIFY(QDir().mkpath(QFileInfo(cover).path()));
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(mark);
    QVERIFY(picture.save(cover, "JPG"));
    QFile::remove(CCoverImgFile::filePath(kTourCamera, 1));

    CChildWndPlay* wnd = makeWindow();
    wnd->SetCameraInfo(camera(kStallCamera, 1, 711));
    auto* video = wnd->findChild<QLabel*>(QStringLiteral("widget"));
    const auto markShown = [video, mark] {
        const QPixmap shown = video->pixmap(Qt::ReturnByValue);
        return !shown.isNull() && sameColor(dominantColor(shown.toImage()), mark);
    };
    wnd->ShowStallCover();
    // In the same turn of the GUI thread: the read is still on the pool.
    if (after == QLatin1String("stop")) {
        wnd->StopPlay(true, false);
    } else if (after == QLatin1String("clear")) {
        wnd->ClearTipText();
    } else if (after == QLatin1String("start")) {
        wnd->SetCameraInfo(camera(kTourCamera, 1, 712));
        wnd->StartPlay(false);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(markShown(), kWaitMs);
        return;
    }
    // The read done and its answer delivered.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!markShown());
    if (after == QLatin1String("start")) {
        // The new camera plays, and the old cover never came over it.
        QVERIFY(waitPlaying(wnd));
        QVERIFY(!markShown());
        wnd->StopPlay(true, false);
    }
}

// A window closed while its engine waits for the service to open a stream:
// the GUI thread goes on at once, and the engine, its thread and the stream
// end on their own once the answer came.
void TestChildWndPlay::closingWhileTheEngineIsStuckDoesNotWait()
{
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, kWaitMs); // earlier tests' windows
    const QString openPath = QStringLiteral("/vistrea/v1/stream/open");
    QVERIFY(m_fx.service.sim->fail({{"path", openPath}, {"delayMs", 3000}, {"times", 1}}));
    CChildWndPlay* wnd = makeWindow();
    wnd->SetCameraInfo(camera(kCamera, 1, 101));
    wnd->StartPlay(false);
    QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_fx.service.sim.get(), openPath), 1, kWaitMs);

    GuiThreadHold held;
    held.start();
    delete wnd;
    const qint64 heldMs = held.elapsedMs();
    // A close that waited for the open would hold the GUI thread some 3 s.
    QVERIFY2(heldMs < 1500, qPrintable(QStringLiteral("the close held the GUI thread %1 ms").arg(heldMs)));
    QCOMPARE(CThreadKeeper::count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(liveStreams(m_fx.service.sim.get()).size(), 0, kWaitMs);
}

void TestChildWndPlay::positionAskedAtEveryStart_data()
{
    QTest::addColumn<QString>("first"); // what the window shows before its loading view's turn

    QTest::newRow("loading view") << QString();
    QTest::newRow("picture first") << "picture";
    QTest::newRow("error first") << "error";
    QTest::newRow("stop first") << "stop";
}

// The camera's organisation path is asked for at every start, also when the
// loading view of the start is left out.
void TestChildWndPlay::positionAskedAtEveryStart()
{
    QFETCH(QString, first);
    const QString orgPath = QStringLiteral("/api/org/parent");
    CChildWndPlay* lead = makeWindow();
    CChildWndPlay* wnd = makeWindow();
    wnd->SetWndIndex(kIndex + 1);
    CAMERA_INFORMATION leadCam = camera(kHdCamera, 1, 102);
    leadCam.srcType = 0; // asks for nothing
    CAMERA_INFORMATION cam = camera(kCamera, 1, 101);
    cam.srcType = 1; // its organisation path, not known yet
    cam.strOrgPath.clear();
    {
        std::unique_ptr<CWindowStartQueue::Batch> go;
        if (!first.isEmpty())
            go.reset(new CWindowStartQueue::Batch);
        lead->SetCameraInfo(leadCam);
        lead->StartPlay(false);
        wnd->SetCameraInfo(cam);
        wnd->StartPlay(false);
        QCOMPARE(CWindowStartQueue::instance()->isWaiting(wnd), !first.isEmpty());
        if (first == QLatin1String("picture"))
            wnd->SetPlayMessage(PLAY_INFO_ISPLAYING, true);
        else if (first == QLatin1String("error"))
            wnd->ShowErrorText(QStringLiteral("设备不在线"));
        else if (first == QLatin1String("stop"))
            wnd->StopPlay(true, true);
    }
    QTRY_VERIFY(!CWindowStartQueue::instance()->isWaiting(wnd));
    QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_fx.service.sim.get(), orgPath), 1, 5000);
    for (CChildWndPlay* w : {lead, wnd})
        w->StopPlay(true, false);
    QTRY_COMPARE_WITH_TIMEOUT(liveStreams(m_fx.service.sim.get()).size(), 0, kWaitMs);
}

QTEST_MAIN(TestChildWndPlay)
#include "tst_childwndplay.moc"
