// The alarm clip player against a scripted SDK: the time line built from a
// search reply, seeks, pieces in turn, the end, message and code texts,
// first header and data blocks, the position poll, search refusals, pause;
// pictures and pauses against starts still waiting for the service; the
// player going while its session is still being freed; and the control bar
// driving the player.

#include "clipsdk.h"
#include "cusslider.h"
#include "cussliderwnd.h"
#include "ui_cussliderframe.h"
#include "moduleglobals.h"
#include "playthread.h"
#include "threadkeeper.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

using alertdesk::CPlayThread;

Q_DECLARE_METATYPE(std::string)

namespace {

// Records the calls the player makes; answers as scripted.
class FakeSdk : public CClipSdk
{
public:
    std::string AllocSession(VISTREA_MessageCallBack cb, void* u) override
    {
        messageCallBack = cb;
        user = u;
        return "s1";
    }
    int FreeSession(const std::string&) override
    {
        if (holdFree) {
            freeHeld.release();
            freeReleased.acquire();
        }
        ++freed;
        return 0;
    }
    int SetDataCallBack(const std::string&, VISTREA_DataCallBack, void*) override { return 0; }
    int SetAccessToken(const std::string& token) override { log(QStringLiteral("token %1").arg(token.c_str())); return 0; }
    int StartSearch(const std::string& s, const std::string& serial, int ch, const std::string& a,
                    const std::string& b, int type) override
    {
        log(QStringLiteral("search %1 %2 %3 %4 %5 %6").arg(s.c_str(), serial.c_str()).arg(ch).arg(a.c_str(), b.c_str()).arg(type));
        return searchResult;
    }
    int GetLastErrorCode() override { return searchCode; }
    int StartPlayBackEx(const std::string&, unsigned long, const std::string&, int, const std::string& code,
                        const std::string& a, const std::string& b) override
    {
        log(QStringLiteral("play %1 %2 code=%3").arg(a.c_str(), b.c_str(), code.c_str()));
        if (holdStarts) {
            // A start that waits for the service until the test lets it go.
            held.release();
            released.acquire();
        }
        if (playResult != 0)
            searchCode = playCode.load();
        else if (onStart)
            onStart();
        return playResult;
    }
    int PlayBackPause(const std::string&) override
    {
        log(QStringLiteral("pause"));
        if (onPause)
            onPause();
        return 0;
    }
    int PlayBackResume(const std::string&) override { log(QStringLiteral("resume")); return 0; }
    int StopPlayBackEx(const std::string& s) override
    {
        log(QStringLiteral("stop"));
        // As the SDK does: every stop is reported, whether anything played or not.
        if (reportStops)
            messageCallBack(s.c_str(), INS_PLAY_STOP, 0, nullptr, user);
        return 0;
    }
    int GetOSDTime(const std::string&, VISTREA_OSD_TIME* t) override { *t = osd; return 0; }

    void log(const QString& line) { QMutexLocker lock(&mutex); calls << line; }
    int count(const QString& word) { QMutexLocker lock(&mutex); return calls.filter(word).size(); }
    QStringList take() { QMutexLocker lock(&mutex); QStringList c = calls; calls.clear(); return c; }

    QMutex mutex;
    QStringList calls;
    std::atomic<int> searchResult{0};
    std::atomic<int> searchCode{0};
    std::atomic<int> playResult{0};
    std::atomic<int> playCode{0};
    VISTREA_OSD_TIME osd{0, 0, 0, 0, 0, 0};
    bool reportStops = false;
    std::atomic<bool> holdStarts{false};
    QSemaphore held;     // a start waits
    QSemaphore released; // lets one waiting start go
    std::atomic<bool> holdFree{false};
    std::atomic<int> freed{0};
    QSemaphore freeHeld;     // the session's freeing waits
    QSemaphore freeReleased; // lets it go
    // What the stream delivers as it is started or paused (set before the call).
    std::function<void()> onStart;
    std::function<void()> onPause;
    VISTREA_MessageCallBack messageCallBack = nullptr;
    void* user = nullptr;
};

double msOf(const QString& text)
{
    return double(QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss")).toMSecsSinceEpoch());
}

QByteArray reply(const QList<QPair<QString, QString>>& files)
{
    QByteArray out = "{\"FileSize\":" + QByteArray::number(files.size()) + ",\"FileList\":[";
    for (int i = 0; i < files.size(); ++i)
        out += QStringLiteral("%1{\"StartTime\":\"%2\",\"EndTime\":\"%3\"}")
                   .arg(i ? "," : "", files[i].first, files[i].second).toUtf8();
    return out + "]}";
}

} // namespace

class TestAlarmClip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void timeLine_data();
    void timeLine();
    void searchReplies_data();
    void searchReplies();
    void seeks();
    void piecesInTurnAndEnd();
    void stopEndsAndOtherCodes();
    void staleStopDuringSearch();
    void endTextStaysWithReportedStops_data();
    void endTextStaysWithReportedStops();
    void failureThenReplay_data();
    void failureThenReplay();
    void messageTexts_data();
    void messageTexts();
    void firstHeaderAndBlocks();
    void blockStorm();
    void positionPoll();
    void searchRefused_data();
    void searchRefused();
    void pauseResumeAndToken();
    void pauseTakesEffectBeforeItsSignal_data();
    void pauseTakesEffectBeforeItsSignal();
    void aPictureBelongsToItsStart_data();
    void aPictureBelongsToItsStart();
    void barTexts();
    void barPressAndRelease();
    void barSeekCutsPositionUntilStart();
    void barPlayPause();
    void goesWhileItsSessionIsFreed();

private:
    void message(int type, int code, const char* info, const char* session = "s1");
    // The player's SDK calls run on a thread of their own: waits until they
    // are made and their answers are in.
    void settle();
    QStringList taken();
    void startTwoPieces();

    std::shared_ptr<FakeSdk> m_sdk;
    CPlayThread* m_player = nullptr;
};

void TestAlarmClip::initTestCase()
{
    qRegisterMetaType<std::string>("string");
    qRegisterMetaType<std::string>("std::string");
}

void TestAlarmClip::init()
{
    m_sdk = std::make_shared<FakeSdk>();
    m_player = new CPlayThread(nullptr);
    m_player->SetSdk(m_sdk);
    m_player->SetPlayWnd(77);
    m_player->InitSession();
    QCOMPARE(m_player->Session(), std::string("s1"));
}

void TestAlarmClip::cleanup()
{
    delete m_player;
    m_player = nullptr;
}

void TestAlarmClip::message(int type, int code, const char* info, const char* session)
{
    CPlayThread::RecordMessageHandler(session, unsigned(type), unsigned(code), info, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    settle();
}

void TestAlarmClip::settle()
{
    QElapsedTimer waited;
    waited.start();
    while (m_player->CallsPending() && waited.elapsed() < 10000)
        QTest::qWait(1);
    QCoreApplication::sendPostedEvents();
}

QStringList TestAlarmClip::taken()
{
    settle();
    return m_sdk->take();
}

void TestAlarmClip::timeLine_data()
{
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("pieces");   // "start|end|sldStart|len"
    QTest::addColumn<QList<int>>("lengths");    // SetRecordSliderLengthSignal values
    QTest::addColumn<QString>("firstPlay");

    QTest::newRow("one recording over the window: 120 s")
        << "2026-03-10 12:00:00" << reply({{"2026-03-10 11:58:30", "2026-03-10 12:02:00"}})
        << QStringList{"2026-03-10 11:59:00|2026-03-10 12:01:00|0|120"} << QList<int>{120}
        << "play 2026-03-10 11:59:00 2026-03-10 12:01:00 code=CODE";
    QTest::newRow("two recordings: 49 + 54 = 103")
        << "2026-03-10 12:00:00"
        << reply({{"2026-03-10 11:58:30", "2026-03-10 11:59:50"}, {"2026-03-10 12:00:05", "2026-03-10 12:01:40"}})
        << QStringList{"2026-03-10 11:59:00|2026-03-10 11:59:50|0|49", "2026-03-10 12:00:05|2026-03-10 12:01:00|49|54"}
        << QList<int>{103} << "play 2026-03-10 11:59:00 2026-03-10 11:59:50 code=CODE";
    // Across midnight the window still plays (ordered by date and time).
    QTest::newRow("window across midnight")
        << "2026-03-11 00:00:30" << reply({{"2026-03-10 23:59:00", "2026-03-11 00:02:00"}})
        << QStringList{"2026-03-10 23:59:30|2026-03-11 00:01:30|0|120"} << QList<int>{120}
        << "play 2026-03-10 23:59:30 2026-03-11 00:01:30 code=CODE";
    // A one-second recording is dropped; the kept one ends inside the window
    // and is not the last reported: the bar gets its length once the line is built.
    QTest::newRow("one-second recording dropped")
        << "2026-03-10 12:00:00"
        << reply({{"2026-03-10 11:59:10", "2026-03-10 11:59:11"}, {"2026-03-10 11:59:20", "2026-03-10 12:00:30"}})
        << QStringList{"2026-03-10 11:59:20|2026-03-10 12:00:30|0|70"} << QList<int>{70}
        << "play 2026-03-10 11:59:20 2026-03-10 12:00:30 code=CODE";
    // Overlapping recordings: the second plays on from where the first ended.
    QTest::newRow("overlap continues at the cursor")
        << "2026-03-10 12:00:00"
        << reply({{"2026-03-10 11:59:10", "2026-03-10 12:00:00"}, {"2026-03-10 11:59:30", "2026-03-10 12:00:40"}})
        << QStringList{"2026-03-10 11:59:10|2026-03-10 12:00:00|0|49", "2026-03-10 12:00:00|2026-03-10 12:00:40|49|39"}
        << QList<int>{88} << "play 2026-03-10 11:59:10 2026-03-10 12:00:00 code=CODE";
    QTest::newRow("recording before the window: nothing played")
        << "2026-03-10 12:00:00" << reply({{"2026-03-10 11:50:00", "2026-03-10 11:55:00"}}) << QStringList{}
        << QList<int>{} << QString();
    QTest::newRow("entries without times are skipped")
        << "2026-03-10 12:00:00"
        << QByteArray("{\"FileSize\":3,\"FileList\":[{},{\"StartTime\":\"12:00\",\"EndTime\":\"x\"},"
                      "{\"StartTime\":\"2026-03-10 11:59:30\",\"EndTime\":\"2026-03-10 12:00:30\"}]}")
        << QStringList{"2026-03-10 11:59:30|2026-03-10 12:00:30|0|60"} << QList<int>{60}
        << "play 2026-03-10 11:59:30 2026-03-10 12:00:30 code=CODE";
}

void TestAlarmClip::timeLine()
{
    QFETCH(QString, alarm);
    QFETCH(QByteArray, json);
    QFETCH(QStringList, pieces);
    QFETCH(QList<int>, lengths);
    QFETCH(QString, firstPlay);

    QSignalSpy lenSpy(m_player, &CPlayThread::SetRecordSliderLengthSignal);
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    m_player->SetAlarmTime(msOf(alarm), alarm);
    m_player->StartPlay(1, "CAM1", "name", 2, "CODE", 0);
    QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
    const QStringList before = taken();
    const qint64 ms = qint64(msOf(alarm));
    const QString form = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    QVERIFY2(before.contains(QStringLiteral("search s1 CAM1 2 %1 %2 3")
                                 .arg(QDateTime::fromMSecsSinceEpoch(ms - 60000).toString(form),
                                      QDateTime::fromMSecsSinceEpoch(ms + 60000).toString(form))),
             qPrintable(before.join('\n')));

    message(INS_SEARCH_RESULT, 0, json.constData());

    QStringList got;
    for (const auto& e : m_player->TimeLine())
        got << QStringLiteral("%1|%2|%3|%4").arg(e.second.strStar.c_str(), e.second.strEnd.c_str())
                   .arg(e.second.nSldStart).arg(e.second.nSldLen);
    QCOMPARE(got, pieces);
    QList<int> lens;
    for (const auto& args : lenSpy)
        lens << args.at(0).toInt();
    QCOMPARE(lens, lengths);
    QCOMPARE(taken(), firstPlay.isEmpty() ? QStringList{} : QStringList{firstPlay});
    QCOMPARE(m_player->RecordNum(), firstPlay.isEmpty() ? -1 : 0);
    QCOMPARE(errSpy.count(), 0);
}

void TestAlarmClip::searchReplies_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("FileSize 0") << QByteArray("{\"FileSize\":0,\"FileList\":[]}") << "该告警消息无录像";
    QTest::newRow("not JSON") << QByteArray("FileSize=3") << "该告警消息无录像";
    QTest::newRow("FileSize of the wrong type") << QByteArray("{\"FileSize\":\"2\"}") << "该告警消息无录像";
    QTest::newRow("no FileSize") << QByteArray("{\"FileList\":[]}") << QString();
    QTest::newRow("empty text") << QByteArray() << QString();
}

void TestAlarmClip::searchReplies()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "t");
    message(INS_SEARCH_RESULT, 0, json.constData());
    QCOMPARE(errSpy.count(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty())
        QCOMPARE(errSpy.at(0).at(0).toString(), text);
    QVERIFY(m_player->TimeLine().empty());
}

void TestAlarmClip::startTwoPieces()
{
    m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "2026-03-10 12:00:00");
    m_player->StartPlay(1, "CAM1", "", 2, "CODE", 0);
    QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
    message(INS_SEARCH_RESULT, 0,
            reply({{"2026-03-10 11:58:30", "2026-03-10 11:59:50"}, {"2026-03-10 12:00:05", "2026-03-10 12:01:40"}})
                .constData());
    taken();
}

void TestAlarmClip::seeks()
{
    startTwoPieces();
    QSignalSpy seekSpy(m_player, &CPlayThread::SliderPressOrDrag);
    const struct { int value; const char* play; int piece; } rows[] = {
        {49, "play 2026-03-10 11:59:49 2026-03-10 11:59:50 code=CODE", 0}, // border: the earlier piece
        {60, "play 2026-03-10 12:00:16 2026-03-10 12:01:00 code=CODE", 1},
        {0, "play 2026-03-10 11:59:00 2026-03-10 11:59:50 code=CODE", 0},
        {103, "play 2026-03-10 12:00:59 2026-03-10 12:01:00 code=CODE", 1},
    };
    for (const auto& row : rows) {
        m_player->OnSliderPosClickedSlot(row.value);
        QCOMPARE(taken(), QStringList{row.play});
        QCOMPARE(m_player->RecordNum(), row.piece);
    }
    QCOMPARE(seekSpy.count(), 4);
    m_player->OnSliderPosClickedSlot(104); // beyond the time line
    QCOMPARE(taken(), QStringList{});
    QCOMPARE(seekSpy.count(), 4);
}

void TestAlarmClip::piecesInTurnAndEnd()
{
    startTwoPieces();
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    message(INS_SEGMENT_ENDED, 0, nullptr);
    QCOMPARE(taken(), QStringList{"play 2026-03-10 12:00:05 2026-03-10 12:01:00 code=CODE"});
    QCOMPARE(m_player->RecordNum(), 1);
    message(INS_SEGMENT_ENDED, 0, nullptr);
    QCOMPARE(errSpy.count(), 1);
    QCOMPARE(errSpy.at(0).at(0).toString(), QStringLiteral("回放结束"));
    QCOMPARE(m_player->RecordNum(), -1);
    // The table stays: a click plays again.
    QCOMPARE(int(m_player->TimeLine().size()), 2);
    taken(); // the stop of the failure connection
    m_player->OnSliderPosClickedSlot(10);
    QCOMPARE(taken(), QStringList{"play 2026-03-10 11:59:10 2026-03-10 11:59:50 code=CODE"});
}

void TestAlarmClip::stopEndsAndOtherCodes()
{
    startTwoPieces();
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    // A stop code while a piece plays: a text, nothing reset.
    message(INS_PLAY_STOP, 3209, nullptr);
    QCOMPARE(errSpy.takeFirst().at(0).toString(), QStringLiteral("结束:连接服务器失败"));
    // The failure connection stopped the play and ended it; the SDK's report
    // of that stop leaves the failure text as it is.
    QCOMPARE(taken(), QStringList{"stop"});
    QCOMPARE(int(m_player->TimeLine().size()), 0);
    message(INS_PLAY_STOP, 0, nullptr);
    QCOMPARE(errSpy.count(), 0);
    QVERIFY(!m_player->IsRecordPlaying());

    // 502028 and unlisted codes while a piece plays: nothing.
    startTwoPieces();
    for (int code : {502028, 12345})
        message(INS_PLAY_STOP, code, nullptr);
    QCOMPARE(errSpy.count(), 0);
    QCOMPARE(int(m_player->TimeLine().size()), 2);
}

void TestAlarmClip::staleStopDuringSearch()
{
    // The stop message of the play a new start replaced comes while the new
    // search runs: it does not end the new play.
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "2026-03-10 12:00:00");
    m_player->StartPlay(1, "CAM1", "", 2, "CODE", 0);
    QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
    message(INS_PLAY_STOP, 0, nullptr);
    QCOMPARE(errSpy.count(), 0);
    message(INS_SEARCH_RESULT, 0, reply({{"2026-03-10 11:58:30", "2026-03-10 12:02:00"}}).constData());
    QVERIFY(taken().contains(QStringLiteral("play 2026-03-10 11:59:00 2026-03-10 12:01:00 code=CODE")));
    // From then on a stop message is this play's again.
    m_player->StopRecordPlay();
    message(INS_PLAY_STOP, 0, nullptr);
    QCOMPARE(errSpy.count(), 1);
    QCOMPARE(errSpy.at(0).at(0).toString(), QStringLiteral("回放结束"));
}

void TestAlarmClip::endTextStaysWithReportedStops_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieces"); // the time line left afterwards
    QTest::newRow("no recording") << "empty search" << "该告警消息无录像" << 0;
    QTest::newRow("last piece played out") << "segments" << "回放结束" << 2;
    QTest::newRow("end of the time line") << "position" << "回放结束" << 0;
    QTest::newRow("stop asked while playing") << "stop" << "回放结束" << 0;
}

void TestAlarmClip::endTextStaysWithReportedStops()
{
    // The SDK reports each stop, also the one the player makes after a text:
    // one text, the player's stops settle, and the time line is kept or
    // emptied as for that end.
    QFETCH(QString, step);
    QFETCH(QString, text);
    QFETCH(int, pieces);
    m_sdk->reportStops = true;
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    if (step == "empty search") {
        m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "2026-03-10 12:00:00");
        m_player->StartPlay(1, "CAM1", "", 2, "CODE", 0);
        QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
        message(INS_SEARCH_RESULT, 0, "{\"FileSize\":0,\"FileList\":[]}");
    } else {
        startTwoPieces();
        if (step == "segments") {
            message(INS_SEGMENT_ENDED, 0, nullptr);
            message(INS_SEGMENT_ENDED, 0, nullptr);
        } else if (step == "position") {
            m_sdk->osd = VISTREA_OSD_TIME{2026, 3, 10, 12, 1, 0};
            m_player->GetPlayTime();
        } else {
            m_player->StopRecordPlay();
        }
    }
    for (int round = 0; round < 20; ++round)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(errSpy.count(), 1);
    QCOMPARE(errSpy.at(0).at(0).toString(), text);
    QVERIFY2(m_sdk->count(QStringLiteral("stop")) <= 2, qPrintable(taken().join('\n')));
    QCOMPARE(int(m_player->TimeLine().size()), pieces);
    QVERIFY(!m_player->IsRecordPlaying());
    // A new start plays and ends again.
    if (pieces) {
        taken();
        m_player->OnSliderPosClickedSlot(10);
        QCOMPARE(taken(), QStringList{"play 2026-03-10 11:59:10 2026-03-10 11:59:50 code=CODE"});
        m_player->StopRecordPlay();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(errSpy.count(), 2);
        QCOMPARE(errSpy.at(1).at(0).toString(), QStringLiteral("回放结束"));
    }
}

void TestAlarmClip::failureThenReplay_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("reconnect failed") << int(INS_RECONNECT_ERROR) << 0 << "重连异常";
    QTest::newRow("play-back broken") << int(INS_PLAYBACK_BROKEN) << 0 << "回放异常结束";
    QTest::newRow("stream error") << int(INS_PLAY_EXCEPTION) << 510041 << "设备无法响应";
    QTest::newRow("stop 3209 while playing") << int(INS_PLAY_STOP) << 3209 << "结束:连接服务器失败";
}

void TestAlarmClip::failureThenReplay()
{
    // A failure while a clip plays ends that play whole, with one text, even
    // though the SDK reports the stop that follows it; the same clip and
    // another one then play again and show their first frame.
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(QString, text);
    m_sdk->reportStops = true;
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    QSignalSpy firstSpy(m_player, &CPlayThread::RealPlayFirstFrameSignal);
    const auto play = [&](const char* serial, const QString& alarm) {
        taken();
        m_player->SetAlarmTime(msOf(alarm), alarm);
        m_player->StartPlay(1, serial, "", 2, "CODE", 0);
        QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
        for (int round = 0; round < 5; ++round)
            QCoreApplication::sendPostedEvents();
        const QDateTime at = QDateTime::fromString(alarm, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QString form = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        message(INS_SEARCH_RESULT, 0,
                reply({{at.addSecs(-90).toString(form), at.addSecs(120).toString(form)}}).constData());
        QCOMPARE(m_sdk->count(QStringLiteral("play ")), 1);
        CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, m_sdk->user);
        QCoreApplication::sendPostedEvents();
    };
    play("CAM1", "2026-03-10 12:00:00");
    QCOMPARE(firstSpy.count(), 1);
    QVERIFY(m_player->IsRecordPlaying());

    message(type, code, nullptr);
    for (int round = 0; round < 20; ++round)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(errSpy.count(), 1);
    QCOMPARE(errSpy.at(0).at(0).toString(), text);
    QVERIFY(!m_player->IsRecordPlaying());
    QVERIFY(!m_player->IsPlayStarted());
    QVERIFY(m_player->TimeLine().empty());
    QCOMPARE(m_player->RecordNum(), -1);

    play("CAM1", "2026-03-10 12:00:00");
    QCOMPARE(firstSpy.count(), 2);
    play("CAM9", "2026-03-10 15:30:00");
    QCOMPARE(firstSpy.count(), 3);
    QCOMPARE(firstSpy.at(2).at(0).value<std::string>(), std::string("CAM92"));
    QCOMPARE(firstSpy.at(2).at(2).toString(), QStringLiteral("2026-03-10 15:30:00"));
    QCOMPARE(errSpy.count(), 1);
}

void TestAlarmClip::messageTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("text");
    QTest::newRow("UE104 whatever the code") << 0 << 510041 << QByteArray("UE104") << "s1" << "验证码错误";
    QTest::newRow("UE001") << 0 << 0 << QByteArray("UE001") << "s1" << "accesstoken失效";
    QTest::newRow("code 0, no info") << 0 << 0 << QByteArray() << "s1" << QString();
    QTest::newRow("502012") << 0 << 502012 << QByteArray() << "s1" << "验证码错误";
    QTest::newRow("525410") << 0 << 525410 << QByteArray("x") << "s1" << "设备达到最大连接数";
    QTest::newRow("550017") << 0 << 550017 << QByteArray() << "s1" << "Token无权限访问,请查看设备是否存在";
    QTest::newRow("unlisted code") << 0 << 999999 << QByteArray() << "s1" << "播放异常";
    QTest::newRow("reconnect") << 2 << 0 << QByteArray() << "s1" << "重连异常";
    QTest::newRow("search failed") << 22 << 0 << QByteArray() << "s1" << "查询录像失败";
    QTest::newRow("broken") << 28 << 0 << QByteArray() << "s1" << "回放异常结束";
    QTest::newRow("other session") << 28 << 0 << QByteArray() << "s2" << QString();
    QTest::newRow("unknown type") << 14 << 0 << QByteArray() << "s1" << QString();
}

void TestAlarmClip::messageTexts()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(QByteArray, info);
    QFETCH(QString, session);
    QFETCH(QString, text);
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    message(type, code, info.isNull() ? nullptr : info.constData(), session.toLatin1().constData());
    QCOMPARE(errSpy.count(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty()) {
        QCOMPARE(errSpy.at(0).at(0).toString(), text);
        QVERIFY(taken().contains(QStringLiteral("stop"))); // every text stops the play
    }
}

void TestAlarmClip::firstHeaderAndBlocks()
{
    QSignalSpy firstSpy(m_player, &CPlayThread::RealPlayFirstFrameSignal);
    QSignalSpy frameSpy(m_player, &CPlayThread::HasFrameSignal);
    QSignalSpy startSpy(m_player, &CPlayThread::RecordStartSignal);
    m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "2026-03-10 12:00:00");
    m_player->SetCamInfo("CAM1", 2);

    // Blocks before a header, and a header while paused: ignored.
    CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 10, m_sdk->user);
    m_player->OnRecordPlayOrPauseSlot(false);
    settle();
    frameSpy.clear();
    CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, m_sdk->user);
    CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 10, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(firstSpy.count(), 0);
    QCOMPARE(frameSpy.count(), 0);
    QVERIFY(!m_player->IsRecordPlaying());

    m_player->OnRecordPlayOrPauseSlot(true);
    CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(firstSpy.count(), 1);
    QCOMPARE(firstSpy.at(0).at(0).value<std::string>(), std::string("CAM12"));
    QCOMPARE(firstSpy.at(0).at(2).toString(), QStringLiteral("2026-03-10 12:00:00"));
    QVERIFY(m_player->IsRecordPlaying());
    CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 10, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(frameSpy.count(), 1);
    QCOMPARE(frameSpy.at(0).at(1).toBool(), false);
    // A second header: only a frame notice.
    CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(firstSpy.count(), 1);
    QCOMPARE(frameSpy.count(), 2);
    message(INS_STREAM_STARTED, 0, nullptr);
    QCOMPARE(startSpy.count(), 1);
}

void TestAlarmClip::blockStorm()
{
    // 10,000 blocks from the SDK's thread within a second: the GUI thread
    // sees a few coalesced notices, never one per block, and always a last one.
    QSignalSpy frameSpy(m_player, &CPlayThread::HasFrameSignal);
    CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_player->IsRecordPlaying());
    std::thread sdkThread([p = m_sdk->user] {
        for (int i = 0; i < 10000; ++i)
            CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 100, p);
    });
    while (frameSpy.count() < 3 && sdkThread.joinable()) {
        QCoreApplication::processEvents();
        if (frameSpy.count() >= 1)
            break;
    }
    sdkThread.join();
    QCoreApplication::sendPostedEvents();
    QVERIFY(frameSpy.count() >= 1);
    QVERIFY2(frameSpy.count() < 1000, qPrintable(QString::number(frameSpy.count())));
    const int seen = frameSpy.count();
    CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 100, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(frameSpy.count(), seen + 1);
}

void TestAlarmClip::positionPoll()
{
    startTwoPieces();
    QSignalSpy posSpy(m_player, &CPlayThread::UpdateRecordTimeSliderSignal);
    const struct { int h, m, s; int value; } rows[] = {
        {11, 58, 59, -1}, // before the first piece
        {11, 59, 0, -1},  // its start itself
        {11, 59, 20, 20},
        {12, 0, 1, -1},   // in the gap
        {12, 0, 15, 59},
    };
    for (const auto& row : rows) {
        posSpy.clear();
        m_sdk->osd = VISTREA_OSD_TIME{2026, 3, 10, row.h, row.m, row.s};
        m_player->GetPlayTime();
        QCOMPARE(posSpy.count(), row.value < 0 ? 0 : 1);
        if (row.value >= 0)
            QCOMPARE(posSpy.at(0).at(0).toInt(), row.value);
    }
    QCOMPARE(taken(), QStringList{});
    // No picture yet (all zero): nothing.
    m_sdk->osd = VISTREA_OSD_TIME{0, 0, 0, 0, 0, 0};
    posSpy.clear();
    m_player->GetPlayTime();
    QCOMPARE(posSpy.count(), 0);
    // The last piece's end: the player stops itself, and the stop message ends the play.
    m_sdk->osd = VISTREA_OSD_TIME{2026, 3, 10, 12, 1, 0};
    m_player->GetPlayTime();
    QCOMPARE(posSpy.at(0).at(0).toInt(), 104);
    QCOMPARE(taken(), QStringList{"stop"});
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    message(INS_PLAY_STOP, 0, nullptr);
    QCOMPARE(errSpy.count(), 1);
    QCOMPARE(errSpy.at(0).at(0).toString(), QStringLiteral("回放结束"));
}

void TestAlarmClip::searchRefused_data()
{
    QTest::addColumn<bool>("atStart"); // the search goes through, the start of the first piece is refused
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("no channel") << false << 320001 << "通道不存在";
    QTest::newRow("search busy") << false << 200004 << "回放异常";
    QTest::newRow("network") << false << 100028 << "回放异常";
    QTest::newRow("start: token refused") << true << 310002 << "回放异常";
    QTest::newRow("start: no channel") << true << 320001 << "通道不存在";
    QTest::newRow("start: device busy") << true << 525410 << "设备达到最大连接数";
}

void TestAlarmClip::searchRefused()
{
    QFETCH(bool, atStart);
    QFETCH(int, code);
    QFETCH(QString, text);
    if (atStart) {
        m_sdk->playResult = -1;
        m_sdk->playCode = code;
    } else {
        m_sdk->searchResult = -1;
        m_sdk->searchCode = code;
    }
    QSignalSpy errSpy(m_player, &CPlayThread::RecordPlayException);
    m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "2026-03-10 12:00:00");
    m_player->StartPlay(1, "CAM1", "", 1, "", 0);
    QVERIFY(m_player->IsPlayStarted());
    if (atStart) {
        QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
        message(INS_SEARCH_RESULT, 0, reply({{"2026-03-10 11:58:30", "2026-03-10 12:02:00"}}).constData());
    } else {
        QVERIFY(errSpy.wait(3000));
    }
    QCOMPARE(errSpy.count(), 1);
    QCOMPARE(errSpy.at(0).at(0).toString(), text);
    QVERIFY(!m_player->IsPlayStarted());
    QVERIFY(taken().contains(QStringLiteral("stop")));
    // A new start asks again from the search on.
    m_sdk->playResult = 0;
    m_sdk->searchResult = 0;
    m_player->StartPlay(1, "CAM1", "", 1, "", 0);
    QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
    message(INS_SEARCH_RESULT, 0, reply({{"2026-03-10 11:58:30", "2026-03-10 12:02:00"}}).constData());
    QCOMPARE(m_sdk->count(QStringLiteral("play ")), 1);
    QCOMPARE(errSpy.count(), 1);
}

void TestAlarmClip::pauseResumeAndToken()
{
    g_pAccessToken.set("acc-token");
    g_pTrustAccessToken.set("trust-token");
    m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "t");
    m_player->StartPlay(1, "CAM1", "", 1, "", 1);
    QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
    QCOMPARE(taken().first(), QStringLiteral("token trust-token"));
    m_player->StartPlay(1, "CAM1", "", 1, "", -1);
    QTRY_VERIFY(m_sdk->count(QStringLiteral("search")) == 1);
    QCOMPARE(taken().first(), QStringLiteral("token acc-token"));

    QSignalSpy frameSpy(m_player, &CPlayThread::HasFrameSignal);
    m_player->OnRecordPlayOrPauseSlot(false);
    QVERIFY(m_player->IsPaused());
    settle();
    QCOMPARE(frameSpy.count(), 1);
    QCOMPARE(frameSpy.at(0).at(1).toBool(), true);
    m_player->OnRecordPlayOrPauseSlot(true);
    QVERIFY(!m_player->IsPaused());
    QCOMPARE(taken(), (QStringList{"pause", "resume"}));
    QCOMPARE(CPlayThread::DaySecsToTimeStr(3661), std::string("01:01:01"));
    QCOMPARE(CPlayThread::DaySecsToTimeStr(360000), std::string("100:00:00"));
}

void TestAlarmClip::pauseTakesEffectBeforeItsSignal_data()
{
    QTest::addColumn<bool>("behindStart");
    QTest::newRow("behind a seek still waiting for the service") << true;
    QTest::newRow("while the clip plays") << false;
}

// The owner stops its frame watchdog at the pause's signal and restarts it
// at every frame notice: the pause is made before its signal, after every
// picture its stream brought until then, and a block still coming after it
// is not reported, so a paused clip is never ended as a stalled one.
void TestAlarmClip::pauseTakesEffectBeforeItsSignal()
{
    QFETCH(bool, behindStart);
    startTwoPieces();
    CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_player->IsRecordPlaying());
    // Blocks on the SDK's side: the new stream's as its start is made, one
    // more while the pause is being made.
    void* user = m_sdk->user; // the callbacks' user: the player's calls
    m_sdk->onStart = [user] {
        CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, user);
        CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 10, user);
    };
    m_sdk->onPause = [user] { CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 10, user); };
    QSignalSpy frameSpy(m_player, &CPlayThread::HasFrameSignal);
    if (behindStart) {
        m_sdk->holdStarts = true;
        m_player->OnSliderPosClickedSlot(60);
        QVERIFY(m_sdk->held.tryAcquire(1, 10000));
    }
    m_player->OnRecordPlayOrPauseSlot(false);
    QVERIFY(m_player->IsPaused());
    QCoreApplication::processEvents();
    if (behindStart) {
        QCOMPARE(frameSpy.count(), 0); // not made yet
        m_sdk->released.release();
    }
    settle();
    QVERIFY(frameSpy.count() >= 1);
    QCOMPARE(frameSpy.last().at(1).toBool(), true);
    int pauses = 0;
    for (const QList<QVariant>& notice : frameSpy)
        pauses += notice.at(1).toBool() ? 1 : 0;
    QCOMPARE(pauses, 1);
    QStringList calls = taken();
    QCOMPARE(calls.last(), QStringLiteral("pause"));

    const int seen = frameSpy.count();
    CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 10, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(frameSpy.count(), seen);

    // Resumed: the pictures are reported again.
    m_player->OnRecordPlayOrPauseSlot(true);
    settle();
    CPlayThread::RecordDataHandler(VISTREA_DATA_STREAM, nullptr, 10, m_sdk->user);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(frameSpy.count(), seen + 1);
    QCOMPARE(frameSpy.last().at(1).toBool(), false);
    QCOMPARE(taken(), QStringList{"resume"});
}

void TestAlarmClip::aPictureBelongsToItsStart_data()
{
    QTest::addColumn<bool>("startQueued");
    QTest::newRow("A's start still waits as B is pressed") << true;
    QTest::newRow("A's picture came before B is pressed") << false;
}

// Alarm A's start, then alarm B pressed: A's first picture is reported as
// A's or not at all, never as B's, and B's own is reported as B's.
void TestAlarmClip::aPictureBelongsToItsStart()
{
    QFETCH(bool, startQueued);
    m_sdk->onStart = [user = m_sdk->user] { CPlayThread::RecordDataHandler(VISTREA_DATA_HEADER, nullptr, 48, user); };
    QSignalSpy firstSpy(m_player, &CPlayThread::RealPlayFirstFrameSignal);
    m_sdk->holdStarts = startQueued;
    m_player->SetAlarmTime(msOf("2026-03-10 12:00:00"), "2026-03-10 12:00:00");
    m_player->StartPlay(1, "CAMA", "", 1, "", 0);
    QTRY_VERIFY(m_sdk->count(QStringLiteral("search s1 CAMA")) == 1);
    // Delivered without waiting for the calls: a held start keeps them busy.
    CPlayThread::RecordMessageHandler("s1", INS_SEARCH_RESULT, 0,
                                      reply({{"2026-03-10 11:58:30", "2026-03-10 12:02:00"}}).constData(), m_sdk->user);
    QCoreApplication::sendPostedEvents();
    if (startQueued) {
        QVERIFY(m_sdk->held.tryAcquire(1, 10000));
    } else {
        settle();
        QCOMPARE(firstSpy.count(), 1);
        QCOMPARE(firstSpy.at(0).at(0).value<std::string>(), std::string("CAMA1"));
    }
    m_sdk->take();

    m_player->SetAlarmTime(msOf("2026-03-10 12:10:00"), "2026-03-10 12:10:00");
    m_player->StartPlay(1, "CAMB", "", 1, "", 0);
    m_sdk->holdStarts = false;
    if (startQueued)
        m_sdk->released.release();
    settle();
    QCOMPARE(firstSpy.count(), startQueued ? 0 : 1);
    // A's stream goes before B's search: made and then stopped, or stopped
    // as B was pressed.
    const QStringList calls = taken().filter(QRegularExpression(QStringLiteral("^(stop|search|play)")));
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0), QStringLiteral("stop"));
    QVERIFY2(calls.at(1).startsWith(QStringLiteral("search s1 CAMB")), qPrintable(calls.join(QLatin1Char('|'))));

    message(INS_SEARCH_RESULT, 0, reply({{"2026-03-10 12:08:30", "2026-03-10 12:12:00"}}).constData());
    QCOMPARE(firstSpy.count(), startQueued ? 1 : 2);
    QCOMPARE(firstSpy.last().at(0).value<std::string>(), std::string("CAMB1"));
    QCOMPARE(firstSpy.last().at(2).toString(), QStringLiteral("2026-03-10 12:10:00"));
}

void TestAlarmClip::barTexts()
{
    CusSliderWnd bar(m_player);
    auto* f = bar.Form();
    QCOMPARE(f->videoLengthLab->text(), QStringLiteral("00:12:32"));
    QCOMPARE(f->videolength_slider->maximum(), 752);
    emit m_player->SetRecordSliderLengthSignal(3661);
    QCOMPARE(f->videoLengthLab->text(), QStringLiteral("01:01:01"));
    QCOMPARE(f->videolength_slider->maximum(), 3661);
    emit m_player->UpdateRecordTimeSliderSignal(59);
    QCOMPARE(f->curTimeLab->text(), QStringLiteral("00:00:59"));
    QCOMPARE(f->videolength_slider->value(), 59);
    // Every show starts at 0.
    bar.show();
    QCOMPARE(f->curTimeLab->text(), QStringLiteral("00:00:00"));
    QCOMPARE(f->videolength_slider->value(), 0);
}

void TestAlarmClip::barPressAndRelease()
{
    startTwoPieces();
    CusSliderWnd bar(m_player);
    bar.resize(1000, 60);
    bar.show();
    emit m_player->SetRecordSliderLengthSignal(103);
    CusSlider* slider = bar.Form()->videolength_slider;
    QVERIFY(slider->width() > 100);
    QSignalSpy endSpy(slider, &CusSlider::SliderEndPosSignal);
    QSignalSpy seekSpy(slider, &CusSlider::SliderPosClickedSignal);

    // x = 0: the minimum; the release seeks there.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(0, 30));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(0, 30));
    QCOMPARE(seekSpy.count(), 1);
    QCOMPARE(seekSpy.at(0).at(0).toInt(), 0);
    QCOMPARE(taken(), QStringList{"play 2026-03-10 11:59:00 2026-03-10 11:59:50 code=CODE"});

    // Half way: 103 * 0.5 truncated = 51, in piece 1.
    const int half = slider->width() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(half, 30));
    QCOMPARE(slider->value(), int(103.0 * (double(half) / slider->width())));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(half, 30));
    QCOMPARE(seekSpy.last().at(0).toInt(), 51);
    QCOMPARE(taken(), QStringList{"play 2026-03-10 12:00:07 2026-03-10 12:01:00 code=CODE"});

    // x = width: the maximum; the end is asked on press and on release and stops the clip.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width(), 30));
    QCOMPARE(endSpy.count(), 1);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width(), 30));
    QCOMPARE(endSpy.count(), 2);
    QCOMPARE(seekSpy.count(), 2);
    QCOMPARE(taken(), (QStringList{"stop", "stop"}));
    QVERIFY(!m_player->IsPlayStarted());
}

void TestAlarmClip::barSeekCutsPositionUntilStart()
{
    startTwoPieces();
    CusSliderWnd bar(m_player);
    CusSlider* slider = bar.Form()->videolength_slider;
    emit m_player->SetRecordSliderLengthSignal(103);
    QVERIFY(bar.FollowsPosition());
    emit slider->SliderPosClickedSignal(60);
    QVERIFY(!bar.FollowsPosition());
    slider->setValue(60);
    emit m_player->UpdateRecordTimeSliderSignal(20);
    QCOMPARE(slider->value(), 60);
    // Two record starts in a row leave exactly one connection.
    message(INS_STREAM_STARTED, 0, nullptr);
    message(INS_STREAM_STARTED, 0, nullptr);
    QVERIFY(bar.FollowsPosition());
    int updates = 0;
    connect(slider, &QSlider::valueChanged, this, [&updates] { ++updates; });
    emit m_player->UpdateRecordTimeSliderSignal(61);
    QCOMPARE(slider->value(), 61);
    QCOMPARE(updates, 1);
    QCOMPARE(bar.Form()->curTimeLab->text(), QStringLiteral("00:01:01"));
}

void TestAlarmClip::barPlayPause()
{
    CusSliderWnd bar(m_player);
    bar.show();
    QCheckBox* btn = bar.Form()->playOrPauseBtn;
    QSignalSpy plySpy(&bar, &CusSliderWnd::sigSetPlyPause);
    bar.SetPlyPauseChecked(true);
    QCOMPARE(plySpy.count(), 0);
    btn->click(); // checked -> unchecked: pause
    QCOMPARE(btn->toolTip(), QStringLiteral("播放"));
    QCOMPARE(plySpy.last().at(0).toBool(), false);
    QVERIFY(m_player->IsPaused());
    btn->click();
    QCOMPARE(btn->toolTip(), QStringLiteral("暂停"));
    QCOMPARE(plySpy.last().at(0).toBool(), true);
    QVERIFY(!m_player->IsPaused());
    QCOMPARE(taken(), (QStringList{"pause", "resume"}));
    // After a seek the button is checked without asking the player anything.
    bar.SetPlyPauseChecked(false);
    bar.OnSliderPressOrDrag();
    QVERIFY(btn->isChecked());
    QCOMPARE(plySpy.count(), 2);
    btn->click(); // the click handler is still connected once
    QCOMPARE(plySpy.count(), 3);
    // Full screen: the tool tip follows the state; Escape leaves it, and the
    // button shows "full screen" again; Escape outside full screen asks nothing.
    QSignalSpy fsSpy(&bar, &CusSliderWnd::sigFullScrClk);
    bar.Form()->fullscreenOtNotBtn->click();
    QCOMPARE(bar.Form()->fullscreenOtNotBtn->toolTip(), QStringLiteral("取消全屏"));
    QTest::keyClick(&bar, Qt::Key_Escape);
    QCOMPARE(fsSpy.count(), 2);
    QVERIFY(!bar.Form()->fullscreenOtNotBtn->isChecked());
    QCOMPARE(bar.Form()->fullscreenOtNotBtn->toolTip(), QStringLiteral("全屏显示"));
    QTest::keyClick(&bar, Qt::Key_Escape);
    QCOMPARE(fsSpy.count(), 2);
    QVERIFY(bar.isVisible());
    bar.SetFullScrBtnChecked(false);
    QCOMPARE(bar.Form()->fullscreenOtNotBtn->toolTip(), QStringLiteral("全屏显示"));
}

// The player goes at once while its session is still being freed at the
// service: the freeing runs on the calls' thread, which the keeper owns from
// then on and deletes once it has ended.
void TestAlarmClip::goesWhileItsSessionIsFreed()
{
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 10000); // the earlier players' calls threads
    m_sdk->holdFree = true;
    delete m_player;
    m_player = nullptr;
    QVERIFY(m_sdk->freeHeld.tryAcquire(1, 10000));
    QCOMPARE(CThreadKeeper::count(), 1);
    m_sdk->freeReleased.release();
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 10000);
    QCOMPARE(m_sdk->freed.load(), 1);
}

QTEST_MAIN(TestAlarmClip)
#include "tst_alarm_clip.moc"
