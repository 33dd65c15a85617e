// The playback engine's controls against a scripted SDK and decoder: speed
// steps by source and their re-application at a new range (also of a speed
// refused while a seek restarts the stream), seeks into
// recordings, gaps and past the end, position reports settling after a seek,
// snapshot and clip file names and their failures, the clip's bytes, and the
// bounded wait for the device detail.

#include "enginetestsupport.h"
#include "fakeplaysdk.h"
#include "recallconstants.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <csignal>

using namespace EngineTest;

namespace {

const QStringList kTwoRecordings{QStringLiteral("2024-03-10 08:00:00|2024-03-10 08:10:00"),
                                 QStringLiteral("2024-03-10 09:00:00|2024-03-10 09:10:00")};

QString writeCfg(const QTemporaryDir& dir, const QString& snap, const QString& rec)
{
    const QString path = dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure>\n"
                              "<snap_folder>%1</snap_folder>\n<rec_folder>%2</rec_folder>\n</Configure>\n")
                   .arg(snap, rec)
                   .toUtf8());
    return path;
}

// The speeds the SDK was asked to deliver at since the last clearCalls,
// once the engine has handled what it queued for itself.
QList<int> streamSpeeds()
{
    QCoreApplication::sendPostedEvents();
    QList<int> speeds;
    for (const std::string& call : fakeplay::calls()) {
        const QString c = QString::fromStdString(call);
        if (c.startsWith(QLatin1String("SetPlayBackScale(")))
            speeds << c.section(QLatin1Char(','), 1, 1).trimmed().toInt();
    }
    return speeds;
}

// An engine playing a recording of two hours from 09:00, its first
// picture's return to normal speed done.
std::unique_ptr<CPlayThread> playingTwoHours(FakePane* pane)
{
    auto engine = engineFor(pane);
    startDay(engine.get(), {QStringLiteral("2024-03-10 09:00:00|2024-03-10 11:00:00")});
    streamStarts();
    fakeplay::deliverDisplay();
    QCoreApplication::sendPostedEvents();
    return engine;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A soft limit on the size of files this process writes, while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

class TstRecallPlayControls : public QObject
{
    Q_OBJECT

private slots:
    void init() { fakeplay::reset(); }

    void decoderStepsBySource_data();
    void decoderStepsBySource();
    void newRangeReappliesTheSpeed();
    void speedRefusedByTheStream_data();
    void speedRefusedByTheStream();
    void speedAskedAsTheNewRangeShows();
    void seekTakesTheRecordOfTheTime_data();
    void seekTakesTheRecordOfTheTime();
    void positionsSettleAfterASeek_data();
    void positionsSettleAfterASeek();
    void snapshotAndClipNames();
    void fileFailuresAreReportedAsFailures();
    void clipHoldsExactlyTheDataBlocks();
    void detailRetriesOnceAndWaitsBriefly();
};

void TstRecallPlayControls::decoderStepsBySource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("fast");
    QTest::addColumn<int>("slow");

    QTest::newRow("device x4 to x1") << 1 << 4 << 1 << 0 << 2;
    QTest::newRow("device x2 to x4") << 1 << 2 << 4 << 1 << 0;
    QTest::newRow("device x1 to x16") << 1 << 1 << 8 << 4 << 0;
    QTest::newRow("device x16 to x2") << 1 << 8 << 2 << 0 << 3;
    QTest::newRow("device x1 to half speed") << 1 << 1 << 3 << 0 << 1;
    QTest::newRow("device half to quarter speed") << 1 << 3 << 5 << 0 << 1;
    QTest::newRow("device quarter speed to x2") << 1 << 5 << 2 << 3 << 0;
    QTest::newRow("cloud x1 to x32") << 2 << 1 << 10 << 0 << 0;
}

void TstRecallPlayControls::decoderStepsBySource()
{
    QFETCH(int, source);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, fast);
    QFETCH(int, slow);

    FakePane pane;
    auto engine = engineFor(&pane, source);
    startDay(engine.get(), kTwoRecordings);
    streamStarts();
    fakeplay::setPictureTime(2024, 3, 10, 8, 1, 2);
    engine->OnSetPlayBackScale(from);
    fakeplay::clearCalls();
    engine->OnSetPlayBackScale(to);

    QCOMPARE(fakeplay::count("Fast("), fast);
    QCOMPARE(fakeplay::count("Slow("), slow);
    if (source == 1) {
        QCOMPARE(QString::fromStdString(fakeplay::last("SetPlayBackScale(")),
                 QStringLiteral("SetPlayBackScale(S1, %1, null, 0)").arg(to));
        QCOMPARE(fakeplay::count("ResetSourceBuffer("), 0);
    } else {
        // The cloud delivers at the new rate from the picture on screen; the decoder only starts afresh.
        QCOMPARE(QString::fromStdString(fakeplay::last("SetPlayBackScale(")),
                 QStringLiteral("SetPlayBackScale(S1, %1, 20240310T080102Z, 0)").arg(to));
        QCOMPARE(fakeplay::count("ResetSourceBuffer(1)"), 1);
        QCOMPARE(fakeplay::count("Play(1, 77)"), 1);
    }

    // A refused step keeps the speed in force: the next change steps from it.
    if (source == 1 && fast + slow > 0) {
        fakeplay::setResult("Fast", 0);
        fakeplay::setResult("Slow", 0);
        engine->OnSetPlayBackScale(from);
        fakeplay::setResult("Fast", 1);
        fakeplay::setResult("Slow", 1);
        fakeplay::clearCalls();
        engine->OnSetPlayBackScale(to);
        QCOMPARE(fakeplay::count("Fast(") + fakeplay::count("Slow("), 0);
    }
}

void TstRecallPlayControls::newRangeReappliesTheSpeed()
{
    FakePane pane;
    auto engine = engineFor(&pane);
    startDay(engine.get(), kTwoRecordings);
    streamStarts();
    fakeplay::deliverDisplay(); // the first range's own return to normal speed
    QCoreApplication::sendPostedEvents();
    engine->OnSetPlayBackScale(6);
    fakeplay::clearCalls();
    fakeplay::deliverMessage(5, 0); // the next recording is asked for
    fakeplay::deliverMessage(3, 0);
    fakeplay::deliverDisplay();
    fakeplay::deliverDisplay();

    QCOMPARE(streamSpeeds(), (QList<int>{1, 6}));
}

void TstRecallPlayControls::speedRefusedByTheStream_data()
{
    QTest::addColumn<bool>("duringSeek");
    QTest::addColumn<int>("applied"); // the speed the new range runs at
    // The old stream is gone while the new one starts: the asked speed waits for it.
    QTest::newRow("during a seek's restart") << true << 16;
    // A refusal while playing leaves the speed in force as it was.
    QTest::newRow("while playing") << false << 4;
}

void TstRecallPlayControls::speedRefusedByTheStream()
{
    QFETCH(bool, duringSeek);
    QFETCH(int, applied);
    FakePane pane;
    auto engine = playingTwoHours(&pane);
    engine->OnSetPlayBackScale(4);
    QVERIFY(engine->IsPlaying());

    if (duringSeek)
        engine->GoToTimePlay(10 * 3600);
    fakeplay::setResult("SetPlayBackScale", -1);
    engine->OnSetPlayBackScale(16);
    fakeplay::setResult("SetPlayBackScale", 0);
    if (!duringSeek)
        engine->GoToTimePlay(10 * 3600);

    fakeplay::clearCalls();
    fakeplay::deliverMessage(3, 0);
    fakeplay::deliverDisplay();
    QCOMPARE(streamSpeeds(), (QList<int>{1, applied}));
}

void TstRecallPlayControls::speedAskedAsTheNewRangeShows()
{
    // A speed asked for right after a seek, which the new stream takes,
    // while the new range's first picture is on its way to the screen:
    // the picture's return to normal speed must not undo it.
    FakePane pane;
    auto engine = playingTwoHours(&pane);

    engine->GoToTimePlay(10 * 3600);
    fakeplay::deliverMessage(3, 0);
    fakeplay::deliverDisplay();
    engine->OnSetPlayBackScale(8);
    const QList<int> speeds = streamSpeeds();
    QVERIFY(!speeds.isEmpty());
    QCOMPARE(speeds.last(), 8);
    fakeplay::clearCalls();
    engine->OnSetPlayBackScale(1);
    QCOMPARE(fakeplay::count("Slow("), 4); // the decoder ran at x8 too
}

void TstRecallPlayControls::seekTakesTheRecordOfTheTime_data()
{
    QTest::addColumn<int>("time");
    QTest::addColumn<QString>("request");
    QTest::newRow("inside a recording") << 8 * 3600 + 5 * 60 << "2024-03-10 08:05:00|2024-03-10 08:10:00";
    QTest::newRow("in a gap") << 8 * 3600 + 30 * 60 << "2024-03-10 09:00:00|2024-03-10 09:10:00";
    QTest::newRow("before the first") << 7 * 3600 << "2024-03-10 08:00:00|2024-03-10 08:10:00";
    QTest::newRow("at the last one's end") << 9 * 3600 + 10 * 60 << QString();
    QTest::newRow("past the last") << 23 * 3600 << QString();
}

void TstRecallPlayControls::seekTakesTheRecordOfTheTime()
{
    QFETCH(int, time);
    QFETCH(QString, request);
    FakePane pane;
    auto engine = engineFor(&pane);
    QSignalSpy played(engine.get(), &CPlayThread::SetMessageSig);
    startDay(engine.get(), kTwoRecordings);
    streamStarts();
    fakeplay::clearCalls();
    engine->GoToTimePlay(time);

    QCOMPARE(lastRange(), request);
    QCOMPARE(fakeplay::count("StopPlayBackEx"), 1);
    if (request.isEmpty()) {
        QCOMPARE(played.last().at(0).toInt(), int(PLAY_INFO_STOP));
        QCOMPARE(fakeplay::openPorts(), 0);
    } else {
        QCOMPARE(fakeplay::count("ResetSourceBuffer(1)"), 1);
        QCOMPARE(fakeplay::openPorts(), 1);
    }
}

void TstRecallPlayControls::positionsSettleAfterASeek_data()
{
    QTest::addColumn<int>("from"); // seconds of the day on screen before the seek
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("reported");
    const int ten = 10 * 3600;
    QTest::newRow("forward: before the target") << ten - 600 << ten - 2 << false;
    QTest::newRow("forward: one second short") << ten - 600 << ten - 1 << true;
    QTest::newRow("backward: well after the target") << ten + 300 << ten + 21 << false;
    QTest::newRow("backward: within 20 seconds") << ten + 300 << ten + 20 << true;
}

void TstRecallPlayControls::positionsSettleAfterASeek()
{
    QFETCH(int, from);
    QFETCH(int, shown);
    QFETCH(bool, reported);
    FakePane pane;
    auto engine = engineFor(&pane);
    QSignalSpy positions(engine.get(), &CPlayThread::sigSetPlyingPos);
    startDay(engine.get(), {QStringLiteral("2024-03-10 09:00:00|2024-03-10 11:00:00")});
    streamStarts();
    fakeplay::setPictureTime(2024, 3, 10, from / 3600, from % 3600 / 60, from % 60);
    engine->OnGetPlayTime();
    QCOMPARE(positions.size(), 1);

    engine->GoToTimePlay(10 * 3600);
    fakeplay::deliverMessage(3, 0);
    fakeplay::setPictureTime(2024, 3, 10, shown / 3600, shown % 3600 / 60, shown % 60);
    engine->OnGetPlayTime();
    QCOMPARE(positions.size(), reported ? 2 : 1);
    if (reported) {
        QCOMPARE(positions.last().at(0).toInt(), 2);
        QCOMPARE(positions.last().at(2).value<std::string>(), std::string("S1X1"));
    }

    // Midnight on screen is no position.
    fakeplay::setPictureTime(2024, 3, 10, 0, 0, 0);
    engine->OnGetPlayTime();
    QCOMPARE(positions.size(), reported ? 2 : 1);
}

void TstRecallPlayControls::snapshotAndClipNames()
{
    QTemporaryDir dir;
    // A recording folder whose own name holds ".mp4": the end time goes before the suffix.
    const QString snap = dir.filePath(QStringLiteral("snap"));
    const QString rec = dir.filePath(QStringLiteral("rec.mp4s"));
    const QString cfg = writeCfg(dir, snap, rec);
    FakePane pane;
    auto engine = engineFor(&pane, 1, cfg.toStdString());
    QSignalSpy snapshots(engine.get(), &CPlayThread::CapturePicSig);
    QSignalSpy clips(engine.get(), &CPlayThread::RecordResponseSig);
    startDay(engine.get(), kTwoRecordings);
    streamStarts();

    fakeplay::setPictureTime(2024, 3, 10, 8, 1, 2);
    engine->OnCapturePigureSlot(-1);
    engine->OnCapturePigureSlot(-1);
    QCOMPARE(filesIn(snap), (QStringList{QStringLiteral("S1X-1-20240310080102.jpeg"),
                                         QStringLiteral("S1X-1-20240310080102_2.jpeg")}));
    QCOMPARE(snapshots.size(), 2);
    QCOMPARE(snapshots.at(0).at(0).toString(), QStringLiteral("抓图成功"));
    QCOMPARE(snapshots.at(0).at(1).toInt(), 2);

    engine->OnRecordVideoStartSlot();
    fakeplay::setPictureTime(2024, 3, 10, 8, 3, 4);
    engine->OnRecordVideoStopSlot();
    QCOMPARE(filesIn(rec), QStringList{QStringLiteral("S1X-1-20240310080102-20240310080304.mp4")});
    QCOMPARE(clips.size(), 1);
    QCOMPARE(clips.at(0).at(0).toInt(), 0);

    // No decoder time: no snapshot and no message.
    fakeplay::clearPictureTime();
    engine->OnCapturePigureSlot(-1);
    QCOMPARE(snapshots.size(), 2);
}

void TstRecallPlayControls::fileFailuresAreReportedAsFailures()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Folders below a plain file cannot exist.
    const QString cfg = writeCfg(dir, blocker.fileName() + QStringLiteral("/snap"),
                                 blocker.fileName() + QStringLiteral("/rec"));
    FakePane pane;
    auto engine = engineFor(&pane, 1, cfg.toStdString());
    QSignalSpy snapshots(engine.get(), &CPlayThread::CapturePicSig);
    QSignalSpy clips(engine.get(), &CPlayThread::RecordResponseSig);
    QSignalSpy started(engine.get(), &CPlayThread::sigRecFileStart);
    startDay(engine.get(), kTwoRecordings);
    streamStarts(640, 360);
    fakeplay::setPictureTime(2024, 3, 10, 8, 1, 2);

    engine->OnCapturePigureSlot(-1);
    QCOMPARE(snapshots.size(), 1);
    QVERIFY(snapshots.at(0).at(0).toString().startsWith(QStringLiteral("抓图失败:")));
    QVERIFY(started.isEmpty()); // a failed snapshot leaves the record button alone

    engine->OnRecordVideoStartSlot();
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QVERIFY(!engine->IsRecording());
    QCOMPARE(clips.size(), 1);
    QVERIFY(clips.at(0).at(0).toInt() != 0);

    // A full disk: the clip's data no longer fit, the snapshot's JPEG neither.
    const QString cfgOk = writeCfg(dir, dir.filePath(QStringLiteral("snap")), dir.filePath(QStringLiteral("rec")));
    engine->SetPlayParam(camera(), &pane, cfgOk.toStdString(), kCode);
    fakeplay::setJpegSize(64 * 1024);
    clips.clear();
    snapshots.clear();
    {
        FileSizeLimit limit(4096);
        engine->OnRecordVideoStartSlot();
        QVERIFY(engine->IsRecording());
        for (int i = 0; i < 4; ++i)
            fakeplay::deliverData(2, std::string(2000, 'd'));
        engine->OnRecordVideoStopSlot();
        engine->OnCapturePigureSlot(-1);
    }
    QCOMPARE(clips.size(), 1);
    QVERIFY2(clips.at(0).at(0).toInt() != 0, "a clip that did not fit is no success");
    QCOMPARE(snapshots.size(), 1);
    QVERIFY(snapshots.at(0).at(0).toString().startsWith(QStringLiteral("抓图失败:")));
}

void TstRecallPlayControls::clipHoldsExactlyTheDataBlocks()
{
    QTemporaryDir dir;
    const QString cfg = writeCfg(dir, dir.filePath(QStringLiteral("snap")), dir.filePath(QStringLiteral("rec")));
    FakePane pane;
    auto engine = engineFor(&pane, 1, cfg.toStdString());
    startDay(engine.get(), kTwoRecordings);
    streamStarts();
    fakeplay::setPictureTime(2024, 3, 10, 8, 1, 2);

    fakeplay::deliverData(2, "before");
    engine->OnRecordVideoStartSlot();
    fakeplay::deliverData(2, "AAA");
    fakeplay::deliverData(1, std::string(48, 'H'));
    fakeplay::deliverData(2, "BBBB");
    engine->OnRecordVideoStopSlot();
    fakeplay::deliverData(2, "after");

    const QStringList files = filesIn(dir.filePath(QStringLiteral("rec")));
    QCOMPARE(files.size(), 1);
    QFile clip(QDir(dir.filePath(QStringLiteral("rec"))).filePath(files.first()));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    QCOMPARE(clip.readAll(), QByteArray("AAABBBB"));
}

void TstRecallPlayControls::detailRetriesOnceAndWaitsBriefly()
{
    FakePane pane;
    auto engine = engineFor(&pane);
    fakeplay::setDetail(R"({"support_quickplay_way": 0})");
    fakeplay::setResults("Data_GetDevDetailInfo", {-1, 0});
    fakeplay::setLastError(RecallConstants::kDetailRefreshCode);
    bool fast = true;
    QCOMPARE(engine->GetFastPlayAbility(&fast), 0);
    QCOMPARE(fast, false);
    QCOMPARE(fakeplay::count("Data_GetDevDetailInfo(S1X, 1, 0)"), 1);
    QCOMPARE(fakeplay::count("Data_GetDevDetailInfo(S1X, 1, 1)"), 1);

    // A busy engine thread holds the caller no longer than the detail's wait
    // (2 s), not until the engine is free (5 s).
    QThread thread;
    auto engine2 = engineFor(&pane);
    engine2->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(engine2.get(), [] { QThread::msleep(5000); }, Qt::QueuedConnection);
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(engine2->GetFastPlayAbility(&fast), -1);
    QVERIFY2(waited.elapsed() < RecallConstants::kDetailWaitMs + 1500, qPrintable(QString::number(waited.elapsed())));
    QThread* home = QThread::currentThread();
    CPlayThread* moved = engine2.get();
    QMetaObject::invokeMethod(moved, [moved, home] { moved->moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

QTEST_GUILESS_MAIN(TstRecallPlayControls)
#include "tst_recall_playcontrols.moc"
