// The playback engine on its thread against the service simulator, the real
// SDK and decoder (decoding without a window): a day plays and chains its
// recordings, also when a range ends as an error; a recording across midnight
// ends its day at x16 and starts the next one at midnight; the device detail
// and its retry; recordings by source and day.

#include "iplaypane.h"
#include "playthread.h"
#include "recallconstants.h"
#include "recalltestsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace RecallTest;

namespace {

// Upper limit for each wait on the engine. A wait ends as soon as its condition holds, so only a
// failing run spends the full 20 seconds.
const int kWaitMs = 20000;

// A pane with fixed answers: started, not loading, not closed by the user, every camera in the
// playing map, and 0 as its window so that nothing is drawn.
class RoadPane : public IPlayPane
{
public:
    int PaneIndex() const override { return 1; }
    bool IsVideoStarted() const override { return started; }
    bool IsLoading() const override { return false; }
    bool IsInPlayingMap(int) const override { return true; }
    bool IsClosedByUser() const override { return false; }
    int NoFrameTimedOut() const override { return 0; }
    unsigned long RenderWindow() override { return 0; }
    std::atomic<bool> started{true};
};

// What the engine reports, collected on the test's thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // The lists grow in order of arrival and the recorder never empties them. A test that plays
    // twice on one engine has to clear what it wants to judge afresh.
    QList<int> messages;
    QStringList errors;
    QStringList positions;
    QStringList segments;
    QStringList notes;

    bool hasMessage(int id) const { return messages.contains(id); }
    // Matches by prefix so that a test can leave the last digit of the seconds open: " 14:00:0"
    // accepts 14:00:00 up to 14:00:09.
    bool hasPositionFrom(const QString& prefix) const
    {
        for (const QString& p : positions) {
            if (p.startsWith(prefix))
                return true;
        }
        return false;
    }

public slots:
    void message(int id) { messages << id; }
    void error(QString text) { errors << text; }
    void position(int, std::string time, std::string) { positions << QString::fromStdString(time); }
    // Empty parts are skipped, so segments.last() is the latest list that held something, even if
    // a signal with only a note came after it.
    void segment(int, QString json, std::string, QString note)
    {
        if (!json.isEmpty())
            segments << json;
        if (!note.isEmpty())
            notes << note;
    }
};

// One engine on a thread of its own with the pane and recorder it needs. The destructor waits for
// the thread before the members go, so pane and recorder outlive the engine.
class Road
{
public:
    Road()
    {
        engine = new CPlayThread;
        // Queued, because the engine emits from its own thread. The slots run on the test's thread
        // while a QTRY wait processes events, so the recorder's lists need no lock.
        QObject::connect(engine, &CPlayThread::SetMessageSig, &recorder, &Recorder::message, Qt::QueuedConnection);
        QObject::connect(engine, &CPlayThread::SetErrorMsgSignal, &recorder, &Recorder::error, Qt::QueuedConnection);
        QObject::connect(engine, &CPlayThread::sigSetPlyingPos, &recorder, &Recorder::position, Qt::QueuedConnection);
        QObject::connect(engine, &CPlayThread::sigShowRecordLabl, &recorder, &Recorder::segment, Qt::QueuedConnection);
        // The engine is moved from the thread that created it, and only after its signals are
        // connected, so no report can be missed.
        engine->moveToThread(&thread);
        thread.start();
    }
    ~Road()
    {
        // The engine ends its play as its thread ends (its destructor there).
        QObject::connect(&thread, &QThread::finished, engine, &QObject::deleteLater);
        // Deferred deletions still run after the thread's event loop has stopped, so when wait()
        // returns the engine has been destroyed on its own thread.
        thread.quit();
        thread.wait();
    }

    // Camera, day and source are set by direct calls before the start signal goes out, so they are
    // in place when the engine acts on it. It may be called again on the same engine to go on to
    // another day.
    void play(const char* serial, int dayOffset, int source, int cloudStatus = -1)
    {
        engine->SetPlayParam(camera(serial, 1, cloudStatus), &pane, std::string(), std::string());
        engine->SetPlayDate(day(dayOffset));
        engine->SetLocOrCld(source);
        emit engine->StartPlaySig();
    }

    RoadPane pane;
    Recorder recorder;
    QThread thread;
    // Not owned through a smart pointer: the deleteLater connected in the destructor frees it.
    CPlayThread* engine = nullptr;
};

} // namespace

class TstRecallPlayRoads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void dayPlaysAndChains_data();
    void dayPlaysAndChains();
    void acrossMidnightAtX16();
    void deviceDetailAndItsRetry();
    void recordingsBySourceAndDay_data();
    void recordingsBySourceAndDay();

private:
    Service m_service;
};

void TstRecallPlayRoads::initTestCase()
{
    // Queued connections copy their arguments through Qt's meta-type system, so std::string has to
    // be registered before the first Road connects its signals.
    qRegisterMetaType<std::string>("std::string");
    QVERIFY2(startService(&m_service), qPrintable(m_service.error));
}

void TstRecallPlayRoads::cleanupTestCase()
{
    // The simulator may be null if the service did not start.
    if (m_service.sim)
        QVERIFY(m_service.sim->stop());
}

// Runs before every test and every data row, so knobs, injected failures and recorded requests of
// one do not reach the next.
void TstRecallPlayRoads::init()
{
    m_service.sim->reset();
    m_service.sim->post(QStringLiteral("/__admin/camera/reset"), QByteArray("{}"));
}

void TstRecallPlayRoads::dayPlaysAndChains_data()
{
    QTest::addColumn<bool>("rangeEndsAsError");
    QTest::newRow("the range ends") << false;
    QTest::newRow("the range ends with 510425") << true;
}

void TstRecallPlayRoads::dayPlaysAndChains()
{
    QFETCH(bool, rangeEndsAsError);
    // Only the way the simulator ends a range differs between the rows. Everything expected below
    // is the same, which shows that 510425 counts as an ordinary end.
    if (rangeEndsAsError)
        QVERIFY(setKnobs(m_service.sim.get(), QLatin1String(kDeviceOnlyCamera),
                         QJsonObject{{QStringLiteral("rangeEndCode"), 510425}}));
    Road road;
    road.play(kDeviceOnlyCamera, -1, RecallConstants::kDeviceStorage);
    QTRY_VERIFY_WITH_TIMEOUT(road.recorder.hasMessage(PLAY_INFO_ISPLAYING), kWaitMs);
    // Seconds since midnight: 28800 to 30600 is 08:00 to 08:30, and 50400 to 51600 is 14:00 to
    // 14:20.
    QCOMPARE(road.recorder.segments,
             QStringList{QStringLiteral(R"([{"startTime":28800,"stopTime":30600,"recdType":1},)"
                                        R"({"startTime":50400,"stopTime":51600,"recdType":1}])")});

    // Seeks to 08:29:57, three seconds before the first recording ends, so that the engine soon
    // runs off its end and has to go on at 14:00 by itself.
    emit road.engine->signalGoToTimePlay(8 * 3600 + 29 * 60 + 57);
    const QString next = QString::fromStdString(day(-1)) + QStringLiteral(" 14:00:0");
    QTRY_VERIFY_WITH_TIMEOUT(road.recorder.hasPositionFrom(next), kWaitMs);
    QVERIFY(road.recorder.errors.isEmpty());
    // Exactly one message: moving on to the second recording neither announces playing again nor
    // reports the end of the day.
    QCOMPARE(road.recorder.messages, QList<int>{PLAY_INFO_ISPLAYING});
}

void TstRecallPlayRoads::acrossMidnightAtX16()
{
    Road road;
    road.play(kMidnightCamera, -2, RecallConstants::kDeviceStorage);
    QTRY_VERIFY_WITH_TIMEOUT(road.recorder.hasMessage(PLAY_INFO_ISPLAYING), kWaitMs);
    // 23:59:00, which leaves one minute of the day to play.
    emit road.engine->signalGoToTimePlay(23 * 3600 + 59 * 60);
    // At normal speed that last minute would outlast the 20-second wait.
    emit road.engine->signalPlayBackScaleChange(8);
    QTRY_VERIFY_WITH_TIMEOUT(road.recorder.hasMessage(PLAY_TO_ENDTIME), kWaitMs);
    QVERIFY2(road.recorder.hasPositionFrom(QString::fromStdString(day(-2)) + QStringLiteral(" 23:59")),
             qPrintable(road.recorder.positions.join(QLatin1Char(','))));

    // The next day begins with the recording's part after midnight.
    road.recorder.positions.clear();
    // The messages are not cleared and still hold the first day's PLAY_INFO_ISPLAYING, so waiting
    // for that would succeed at once. The emptied positions serve as the sign that the second day
    // plays.
    road.recorder.segments.clear();
    road.play(kMidnightCamera, -1, RecallConstants::kDeviceStorage);
    QTRY_VERIFY_WITH_TIMEOUT(!road.recorder.positions.isEmpty(), kWaitMs);
    const QString first = road.recorder.positions.first();
    QVERIFY2(first.startsWith(QString::fromStdString(day(-1)) + QStringLiteral(" 00:00:0")), qPrintable(first));
    // The part after midnight is listed from second 0 to 600, that is until 00:10.
    QVERIFY(road.recorder.segments.last().startsWith(QStringLiteral(R"([{"startTime":0,"stopTime":600,)")));
}

void TstRecallPlayRoads::deviceDetailAndItsRetry()
{
    // Cameras whose detail the SDK has not fetched (and kept) yet in this run.
    QVERIFY(setKnobs(m_service.sim.get(), QLatin1String(kCloudOnlyCamera),
                     QJsonObject{{QStringLiteral("quickplayWay"), 0}}));
    Road slow;
    slow.engine->SetPlayParam(camera(kCloudOnlyCamera, 1), &slow.pane, std::string(), std::string());
    // Starts as the opposite of the expected answer, so the comparison also proves that the call
    // wrote the value. The second call below gains the same from the false left here.
    bool fast = true;
    QCOMPARE(slow.engine->GetFastPlayAbility(&fast), 0);
    QCOMPARE(fast, false);

    // The first ask of another camera fails as unreachable: asked once more, afresh.
    QVERIFY(m_service.sim->fail(QJsonObject{{QStringLiteral("path"), QStringLiteral("/vistrea/v1/device/detail")},
                                            {QStringLiteral("code"), QStringLiteral("100028")},
                                            {QStringLiteral("times"), 1}}));
    Road retried;
    retried.engine->SetPlayParam(camera(kGapDayCamera, 2), &retried.pane, std::string(), std::string());
    QCOMPARE(retried.engine->GetFastPlayAbility(&fast), 0);
    QCOMPARE(fast, true);
    // Counts the detail requests whose query names this camera, adding 1 for each match. The first
    // camera's request stays out, and 2 means the failed ask plus one retry.
    int asks = 0;
    for (const QJsonObject& r : requestsTo(m_service.sim.get(), QStringLiteral("/vistrea/v1/device/detail")))
        asks += r.value(QLatin1String("query")).toString().contains(QLatin1String(kGapDayCamera));
    QCOMPARE(asks, 2);
}

void TstRecallPlayRoads::recordingsBySourceAndDay_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("cloudStatus");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QString>("error"); // empty: it plays

    // In these rows source 1 is device storage and 2 is the cloud, and the expected text names the
    // storage that was searched.
    QTest::newRow("device-only camera in the cloud") << kDeviceOnlyCamera << -1 << 2 << -1 << "暂未查询到云录像";
    QTest::newRow("cloud-only camera in device storage") << kCloudOnlyCamera << 1 << 1 << -1 << "暂未查询到本地录像";
    QTest::newRow("cloud-only camera in the cloud") << kCloudOnlyCamera << 1 << 2 << -1 << QString();
    // This row and the next differ only in the day: the same camera and source give an error for
    // yesterday and play the day before.
    QTest::newRow("a day without recordings") << kGapDayCamera << -1 << 1 << -1 << "暂未查询到本地录像";
    QTest::newRow("the day before it") << kGapDayCamera << -1 << 1 << -2 << QString();
}

void TstRecallPlayRoads::recordingsBySourceAndDay()
{
    QFETCH(QString, serial);
    QFETCH(int, cloudStatus);
    QFETCH(int, source);
    QFETCH(int, dayOffset);
    QFETCH(QString, error);
    Road road;
    // A named variable, since play() receives a bare pointer into these bytes.
    const QByteArray serial8 = serial.toLatin1();
    road.play(serial8.constData(), dayOffset, source, cloudStatus);
    if (error.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(road.recorder.hasMessage(PLAY_INFO_ISPLAYING), kWaitMs);
        QVERIFY(road.recorder.errors.isEmpty());
    } else {
        // Compares the whole list, so a second error would fail the test as well as a wrong text.
        // No message may have come either, neither playing nor end of day.
        QTRY_COMPARE_WITH_TIMEOUT(road.recorder.errors, QStringList{error}, kWaitMs);
        QVERIFY(road.recorder.messages.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TstRecallPlayRoads)
#include "tst_recall_playroads.moc"
