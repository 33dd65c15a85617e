// The playback engine's day against a scripted SDK and decoder: the search
// reply becomes the play list and the time line's segments, recordings chain,
// play errors and stop messages become texts, stream headers open one decoder
// port, statistics records carry what happened, and the day ends in
// "您的录像播完了" however it ends.

#include "enginetestsupport.h"
#include "fakeplaysdk.h"
#include "recallconstants.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace EngineTest;

namespace {

// Collects the first argument of every emission, so that one comparison checks the texts, their
// order and their number.
QStringList errorTexts(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& args : spy)
        texts << args.at(0).toString();
    return texts;
}

QList<int> messages(const QSignalSpy& spy)
{
    QList<int> ids;
    for (const QList<QVariant>& args : spy)
        ids << args.at(0).toInt();
    return ids;
}

} // namespace

// Except in the last test the engine stays on the test's own thread. What the fake SDK delivers
// has therefore taken effect when the call returns, and the checks follow without waiting.
class TstRecallPlayThread : public QObject
{
    Q_OBJECT

private slots:
    // The fake's calls, results and ports are shared by all tests, so each test and data row
    // starts from a clean state.
    void init() { fakeplay::reset(); }

    void searchReplyBecomesPlayListAndSegments_data();
    void searchReplyBecomesPlayListAndSegments();
    void playErrorsBecomeTexts_data();
    void playErrorsBecomeTexts();
    void stopAtTheEndOfARecordIsIgnored();
    void secondHeaderKeepsTheDecoder();
    void headerOfAnUnlistedCameraStops();
    void searchCallFailures_data();
    void searchCallFailures();
    void statisticsRecords();
    void lastRangeEndEndsTheDay();
    void lastSecondStopKeepsPictureUntilTheNextPort();
    void paneGoneWhileTheEngineIsBusy();
};

void TstRecallPlayThread::searchReplyBecomesPlayListAndSegments_data()
{
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<QByteArray>("rawReply");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("next"); // the request after the first range's end

    // A second recording shared by several rows: 08:00 to 08:10, or seconds 28800 to 29400.
    const QString a = QStringLiteral("2024-03-10 08:00:00|2024-03-10 08:10:00");
    QTest::newRow("a recording of the day")
        << QStringList{QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:30:00")} << QByteArray() << 1
        << "2024-03-10 10:00:00|2024-03-10 10:30:00" << R"([{"startTime":36000,"stopTime":37800,"recdType":1}])"
        << QString() << QString();
    // The part before midnight is cut off in both places: the request starts at 00:00:00 and the
    // segment at 0, ending at 1200 for 00:20.
    QTest::newRow("begun the evening before")
        << QStringList{QStringLiteral("2024-03-09 22:00:00|2024-03-10 00:20:00"), a} << QByteArray() << 1
        << "2024-03-10 00:00:00|2024-03-10 00:20:00"
        << R"([{"startTime":0,"stopTime":1200,"recdType":1},{"startTime":28800,"stopTime":29400,"recdType":1}])"
        << QString() << a;
    // One second reaches into the day. It is drawn as a segment from 0 to 1 but not played: the
    // first request is already the 08:00 recording, and nothing follows that.
    QTest::newRow("ended right at midnight")
        << QStringList{QStringLiteral("2024-03-09 23:00:00|2024-03-10 00:00:01"), a} << QByteArray() << 1 << a
        << R"([{"startTime":0,"stopTime":1,"recdType":1},{"startTime":28800,"stopTime":29400,"recdType":1}])"
        << QString() << QString();
    // The two cuts at the day's end differ by a second: the segment runs to 86400, while the
    // request stops at 23:59:59.
    QTest::newRow("the last runs past midnight")
        << QStringList{a, QStringLiteral("2024-03-10 23:50:00|2024-03-11 00:10:00")} << QByteArray() << 1 << a
        << R"([{"startTime":28800,"stopTime":29400,"recdType":1},{"startTime":85800,"stopTime":86400,"recdType":1}])"
        << QString() << "2024-03-10 23:50:00|2024-03-10 23:59:59";
    // Both recordings are drawn, but the one of no length is not requested, and the one after it
    // is asked for from 10:00:01, a second after its listed start.
    QTest::newRow("first of no length")
        << QStringList{QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:00:00"),
                       QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00")}
        << QByteArray() << 1 << "2024-03-10 10:00:01|2024-03-10 10:10:00"
        << R"([{"startTime":36000,"stopTime":36000,"recdType":1},{"startTime":36000,"stopTime":36600,"recdType":1}])"
        << QString() << QString();
    // With no other recording to play, nothing is requested and the user gets a text of its own,
    // different from that for an empty search.
    QTest::newRow("only one, of no length")
        << QStringList{QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:00:00")} << QByteArray() << 1 << QString()
        << QString() << "指定时间段内录像记录不存在" << QString();
    // The recording of the next day is listed with seconds counted from its own midnight, 300 to
    // 600, but it is not played: after the first range ends no request follows.
    QTest::newRow("a last one of the next day")
        << QStringList{QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00"),
                       QStringLiteral("2024-03-11 00:05:00|2024-03-11 00:10:00")}
        << QByteArray() << 1 << "2024-03-10 10:00:00|2024-03-10 10:10:00"
        << R"([{"startTime":36000,"stopTime":36600,"recdType":1},{"startTime":300,"stopTime":600,"recdType":1}])"
        << QString() << QString();
    QTest::newRow("a lone one of the next day")
        << QStringList{QStringLiteral("2024-03-11 00:05:00|2024-03-11 00:10:00")} << QByteArray() << 1
        << "2024-03-10 00:00:00|2024-03-10 23:59:59" << R"([{"startTime":0,"stopTime":600,"recdType":1}])"
        << QString() << QString();
    QTest::newRow("nothing in device storage") << QStringList() << QByteArray() << 1 << QString() << QString()
                                               << "暂未查询到本地录像" << QString();
    QTest::newRow("nothing in the cloud") << QStringList() << QByteArray() << 2 << QString() << QString()
                                          << "暂未查询到云录像" << QString();
    // A reply that cannot be read is treated like one without recordings.
    QTest::newRow("not a search reply") << QStringList() << QByteArray("<html>") << 1 << QString() << QString()
                                        << "暂未查询到本地录像" << QString();
}

void TstRecallPlayThread::searchReplyBecomesPlayListAndSegments()
{
    QFETCH(QStringList, ranges);
    QFETCH(QByteArray, rawReply);
    QFETCH(int, source);
    QFETCH(QString, request);
    QFETCH(QString, json);
    QFETCH(QString, error);
    QFETCH(QString, next);

    FakePane pane;
    auto engine = engineFor(&pane, source);
    QSignalSpy errors(engine.get(), &CPlayThread::SetErrorMsgSignal);
    QSignalSpy segments(engine.get(), &CPlayThread::sigShowRecordLabl);
    engine->StartPlayMedia();
    // The search covers the whole day from 00:00:00 to 23:59:59, whatever the recordings turn out
    // to be, and passes the chosen source on as its last argument.
    QCOMPARE(QString::fromStdString(fakeplay::last("StartSearchExtend(")),
             QStringLiteral("StartSearchExtend(S1, S1X, 1, 2024-03-10 00:00:00, 2024-03-10 23:59:59, %1)").arg(source));
    // A row gives either ranges, from which a reply is built, or raw bytes that are delivered as
    // they stand.
    const std::string text = rawReply.isEmpty() ? reply(ranges) : rawReply.toStdString();
    fakeplay::deliverMessage(20, 0, text.c_str());

    QCOMPARE(lastRange(), request);
    QCOMPARE(errorTexts(errors), error.isEmpty() ? QStringList() : QStringList{error});
    // Rows that end in an error have no stream to start and no segments to compare.
    if (request.isEmpty())
        return;
    streamStarts();
    QCOMPARE(segments.size(), 1);
    QCOMPARE(segments.at(0).at(0).toInt(), 2);
    QCOMPARE(segments.at(0).at(1).toString(), json);
    QCOMPARE(segments.at(0).at(2).value<std::string>(), std::string("S1X1"));

    // Forgets the first request. Otherwise the rows that expect no further request would find the
    // first range again.
    fakeplay::clearCalls();
    // Message 5 ends the running range, upon which the engine asks for the next entry of its play
    // list, if there is one.
    fakeplay::deliverMessage(5, 0);
    QCOMPARE(lastRange(), next);
}

void TstRecallPlayThread::playErrorsBecomeTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("chains");

    // This row and the next share code 510053. A known info decides the text, while an unknown one
    // falls back to the text of the code.
    QTest::newRow("UE104 beats the code") << 0 << 510053 << QByteArray("UE104") << "验证码错误" << false;
    QTest::newRow("an info without a text goes by the code") << 0 << 510053 << QByteArray("UE999")
                                                            << "设备不支持该码流类型" << false;
    QTest::newRow("502028 is silent") << 0 << 502028 << QByteArray() << QString() << false;
    QTest::newRow("code 0 is silent") << 0 << 0 << QByteArray() << QString() << false;
    // A code without a text of its own still gives a general one, unlike 502028 and 0, which stay
    // silent.
    QTest::newRow("a code of no text") << 0 << 123456 << QByteArray() << "播放异常" << false;
    QTest::newRow("510425 ends the range") << 0 << 510425 << QByteArray() << QString() << true;
    // For these last three types the message type alone gives the text. Code 0, silent with type
    // 0, does not silence them.
    QTest::newRow("reconnecting failed") << 2 << 0 << QByteArray() << "重连异常" << false;
    QTest::newRow("playback broke off") << 28 << 0 << QByteArray() << "回放异常结束" << false;
    QTest::newRow("search failed") << 22 << 0 << QByteArray() << "查询录像失败" << false;
}

void TstRecallPlayThread::playErrorsBecomeTexts()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(QByteArray, info);
    QFETCH(QString, text);
    QFETCH(bool, chains);

    FakePane pane;
    auto engine = engineFor(&pane);
    // Two ranges, so that an error taken as the end of a range has a next one to ask for.
    startDay(engine.get(), {QStringLiteral("2024-03-10 08:00:00|2024-03-10 08:10:00"),
                            QStringLiteral("2024-03-10 09:00:00|2024-03-10 09:10:00")});
    // Created after the day has started, so the spy sees only what the message under test causes.
    QSignalSpy errors(engine.get(), &CPlayThread::SetErrorMsgSignal);
    fakeplay::clearCalls();
    // A row without an info passes a null pointer, not an empty string, so the engine has to cope
    // with null here.
    fakeplay::deliverMessage(unsigned(type), unsigned(code), info.isEmpty() ? nullptr : info.constData());

    QCOMPARE(errorTexts(errors), text.isEmpty() ? QStringList() : QStringList{text});
    QCOMPARE(lastRange(), chains ? QStringLiteral("2024-03-10 09:00:00|2024-03-10 09:10:00") : QString());
    // Errors are reported; stopping is the pane's decision.
    QCOMPARE(fakeplay::count("StopPlayBackEx"), 0);
}

void TstRecallPlayThread::stopAtTheEndOfARecordIsIgnored()
{
    FakePane pane;
    auto engine = engineFor(&pane);
    startDay(engine.get(), {QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00"),
                            QStringLiteral("2024-03-10 11:00:00|2024-03-10 11:10:00")});
    streamStarts();
    QSignalSpy errors(engine.get(), &CPlayThread::SetErrorMsgSignal);

    // One second before the recording's end at 10:10:00. OnGetPlayTime lets the engine take note
    // of this position, by which it judges the stop that follows.
    fakeplay::setPictureTime(2024, 3, 10, 10, 9, 59);
    engine->OnGetPlayTime();
    fakeplay::deliverMessage(4, 3209);
    QVERIFY(errors.isEmpty());

    fakeplay::deliverMessage(3, 0);
    // Now five minutes before the end, so a stop counts as a failure. 502028 remains silent even
    // here, while 3209, ignored a moment ago, is reported.
    fakeplay::setPictureTime(2024, 3, 10, 10, 5, 0);
    engine->OnGetPlayTime();
    fakeplay::deliverMessage(4, 502028);
    QVERIFY(errors.isEmpty());
    fakeplay::deliverMessage(4, 3209);
    QCOMPARE(errorTexts(errors), QStringList{QStringLiteral("结束:连接服务器失败")});
}

void TstRecallPlayThread::secondHeaderKeepsTheDecoder()
{
    FakePane pane;
    auto engine = engineFor(&pane);
    // Spies from before the day starts, so the count of playing messages covers both recordings.
    QSignalSpy played(engine.get(), &CPlayThread::SetMessageSig);
    startDay(engine.get(), {QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00"),
                            QStringLiteral("2024-03-10 11:00:00|2024-03-10 11:10:00")});
    streamStarts();
    fakeplay::deliverMessage(5, 0);
    QCOMPARE(lastRange(), QStringLiteral("2024-03-10 11:00:00|2024-03-10 11:10:00"));
    // The second recording brings a stream header of its own. The engine has to keep the port it
    // opened for the first one instead of opening another.
    fakeplay::deliverData(1, std::string(48, 'H'));
    fakeplay::deliverMessage(3, 0);
    fakeplay::deliverPicture(64, 36, 2);
    fakeplay::deliverPicture(64, 36, 3);

    QCOMPARE(fakeplay::count("GetPort"), 1);
    QCOMPARE(fakeplay::count("OpenStream"), 1);
    // The pictures of the second recording do not announce playing again.
    QCOMPARE(messages(played), QList<int>{PLAY_INFO_ISPLAYING});
    QCOMPARE(fakeplay::count("InputData"), 0); // headers are never fed as data
}

void TstRecallPlayThread::headerOfAnUnlistedCameraStops()
{
    FakePane pane;
    // The pane answers that the camera is not in its playing map, which the engine finds out when
    // the stream header arrives.
    pane.mapped = false;
    auto engine = engineFor(&pane);
    startDay(engine.get(), {QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00")});
    fakeplay::clearCalls();
    fakeplay::deliverData(1, std::string(48, 'H'));

    QCOMPARE(fakeplay::count("GetPort"), 0);
    // The stream is stopped once, and no decoder port is taken that would have to be freed.
    QCOMPARE(fakeplay::count("StopPlayBackEx"), 1);
    QVERIFY(!engine->IsPlaying());
}

void TstRecallPlayThread::searchCallFailures_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("token expired") << 310002 << "accessToken异常或过期";
    QTest::newRow("no such channel") << 320001 << "通道不存在";
    // A code without a text of its own gives the general text for a failed search request.
    QTest::newRow("a search already runs") << 200004 << "请求录像失败";
}

void TstRecallPlayThread::searchCallFailures()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    FakePane pane;
    auto engine = engineFor(&pane);
    QSignalSpy errors(engine.get(), &CPlayThread::SetErrorMsgSignal);
    QSignalSpy records(engine.get(), &CPlayThread::sig_UpLoadDcLog);
    // The call itself fails, so no reply will come. The engine has to take the reason from the
    // SDK's last error and report it before StartPlayMedia returns, which is why both spies are
    // set up first.
    fakeplay::setResult("StartSearchExtend", -1);
    fakeplay::setLastError(code);
    engine->StartPlayMedia();

    QCOMPARE(errorTexts(errors), QStringList{text});
    QCOMPARE(records.size(), 1);
    // The record carries t=-1 here and the SDK's code as err. When a search succeeds, t is a
    // number of digits instead, as statisticsRecords expects.
    QCOMPARE(records.at(0).at(0).toString(),
             QStringLiteral("type=2&dev=QV-C6N&dscl=S1X_1&t=-1&err=%1").arg(code));
    QCOMPARE(records.at(0).at(1).toString(), QStringLiteral("saas_pcclient_frmtm"));
}

void TstRecallPlayThread::statisticsRecords()
{
    FakePane pane;
    auto engine = engineFor(&pane);
    QSignalSpy records(engine.get(), &CPlayThread::sig_UpLoadDcLog);
    startDay(engine.get(), {QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00")});
    // Delivered between the search and the first picture, so the three records come in a fixed
    // order: search, error, first frame.
    fakeplay::deliverMessage(0, 0, "UE105");
    streamStarts();

    QCOMPARE(records.size(), 3);
    // The elapsed time differs from run to run, so any digits are accepted. A record without an
    // error carries a single space as err.
    const QRegularExpression search(QStringLiteral("^type=4&dev=QV-C6N&dscl=S1X_1&t=\\d+&err= $"));
    // The info text UE105 goes into the record in place of the message's code 0.
    const QRegularExpression error(QStringLiteral("^type=2&dev=QV-C6N&dscl=S1X_1&t=\\d+&err=UE105$"));
    const QRegularExpression firstFrame(QStringLiteral("^type=3&dev=QV-C6N&dscl=S1X_1&t=\\d+&err= $"));
    QVERIFY2(search.match(records.at(0).at(0).toString()).hasMatch(), qPrintable(records.at(0).at(0).toString()));
    QVERIFY2(error.match(records.at(1).at(0).toString()).hasMatch(), qPrintable(records.at(1).at(0).toString()));
    QVERIFY2(firstFrame.match(records.at(2).at(0).toString()).hasMatch(), qPrintable(records.at(2).at(0).toString()));
}

void TstRecallPlayThread::lastRangeEndEndsTheDay()
{
    FakePane pane;
    auto engine = engineFor(&pane);
    QSignalSpy played(engine.get(), &CPlayThread::SetMessageSig);
    startDay(engine.get(), {QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00")});
    streamStarts();
    // At x16 the last report came seconds before the end.
    fakeplay::setPictureTime(2024, 3, 10, 10, 9, 46);
    engine->OnGetPlayTime();
    fakeplay::deliverMessage(5, 0);

    QCOMPARE(messages(played), (QList<int>{PLAY_INFO_ISPLAYING, PLAY_TO_ENDTIME}));
    // Here the port is freed with the end of the day, unlike after a stop in the last second,
    // where the picture is kept.
    QCOMPARE(fakeplay::openPorts(), 0);
}

void TstRecallPlayThread::lastSecondStopKeepsPictureUntilTheNextPort()
{
    FakePane pane;
    auto engine = engineFor(&pane);
    QSignalSpy played(engine.get(), &CPlayThread::SetMessageSig);
    QSignalSpy segments(engine.get(), &CPlayThread::sigShowRecordLabl);
    startDay(engine.get(), {QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:10:00")});
    streamStarts();
    // From here on the counts cover only what the last second causes.
    fakeplay::clearCalls();

    fakeplay::setPictureTime(2024, 3, 10, 10, 9, 59);
    // Reading a position one second before the end makes the engine stop the stream itself,
    // without waiting for the range to end.
    engine->OnGetPlayTime();
    QCOMPARE(fakeplay::count("StopPlayBackEx"), 1);
    QCOMPARE(fakeplay::count("FreePort"), 0);
    QCOMPARE(fakeplay::openPorts(), 1); // its last picture stays on screen
    // Only the stop message that answers this ends the day, with both the message and the note for
    // the user.
    fakeplay::deliverMessage(4, 0);
    QCOMPARE(messages(played).last(), int(PLAY_TO_ENDTIME));
    QCOMPARE(segments.last().at(3).toString(), QStringLiteral("您的录像播完了"));

    // The next day's port replaces it; the engine's end frees whatever is left.
    fakeplay::clearCalls();
    startDay(engine.get(), {QStringLiteral("2024-03-10 12:00:00|2024-03-10 12:10:00")});
    fakeplay::deliverData(1, std::string(48, 'H'));
    const std::vector<std::string> calls = fakeplay::calls();
    // The order matters: the port that holds the old picture has to be freed before the new one is
    // taken, so that one is open at a time. Both calls must have been found before their places
    // are compared.
    const auto freed = std::find(calls.begin(), calls.end(), std::string("FreePort(1)"));
    const auto opened = std::find(calls.begin(), calls.end(), std::string("GetPort()"));
    QVERIFY(freed != calls.end() && opened != calls.end() && freed < opened);
    QCOMPARE(fakeplay::openPorts(), 1);
    // Destroying the engine frees the port still open and the SDK session, the latter exactly
    // once.
    engine.reset();
    QCOMPARE(fakeplay::openPorts(), 0);
    QCOMPARE(fakeplay::count("FreeSession"), 1);
}

// A pane that notes every question asked after it has gone.
class GonePane : public FakePane
{
public:
    // Every override counts first and then gives the base class's answer, so the engine behaves as
    // with an ordinary pane.
    int PaneIndex() const override { return note(), FakePane::PaneIndex(); }
    bool IsVideoStarted() const override { return note(), FakePane::IsVideoStarted(); }
    bool IsLoading() const override { return note(), FakePane::IsLoading(); }
    bool IsInPlayingMap(int cameraId) const override { return note(), FakePane::IsInPlayingMap(cameraId); }
    bool IsClosedByUser() const override { return note(), FakePane::IsClosedByUser(); }
    int NoFrameTimedOut() const override { return note(), FakePane::NoFrameTimedOut(); }

    // Set on the test's thread and read on the engine's, hence atomic.
    std::atomic<bool> gone{false};
    // Mutable because the questions it counts are const methods.
    mutable std::atomic<int> lateQuestions{0};

private:
    // Questions asked before the pane has gone are legitimate and not counted.
    void note() const
    {
        if (gone)
            ++lateQuestions;
    }
};

void TstRecallPlayThread::paneGoneWhileTheEngineIsBusy()
{
    // A seek hangs in the SDK's stop on the engine's thread, a stop is queued
    // behind it, and the pane goes as it does when its wait for that thread
    // runs out: nothing the engine runs afterwards asks the pane.
    auto* pane = new GonePane;
    // Ownership is given up because the engine is deleted on its own thread once that finishes.
    CPlayThread* engine = engineFor(pane).release();
    startDay(engine, {QStringLiteral("2024-03-10 10:00:00|2024-03-10 10:30:00")});
    streamStarts();
    QVERIFY(engine->IsPlaying());
    QThread thread;
    // Moved only after the stream has started, so the steps before still run directly on the
    // test's thread.
    engine->moveToThread(&thread);
    connect(&thread, &QThread::finished, engine, &QObject::deleteLater);
    thread.start();

    fakeplay::holdNext("StopPlayBackEx");
    // 10:10:00, inside the recording. To seek, the engine first stops the running stream, and that
    // call is the one held.
    emit engine->signalGoToTimePlay(10 * 3600 + 600);
    // The stop signal may go out only once the engine's thread is stuck in the SDK, or it would
    // not be certain to wait behind the seek.
    QTRY_VERIFY(fakeplay::holding());
    emit engine->StopPlaySig(true);

    // Cuts the connections in which the engine is the sender. The thread's finished signal still
    // reaches deleteLater, and the stop already queued stays queued.
    engine->disconnect();
    // Called from the test's thread while the engine's is still held, so it has to return without
    // waiting for that thread.
    engine->Shutdown();
    // Set before the hold is released, so whatever the rest of the seek or the queued stop asks is
    // counted.
    pane->gone = true;
    fakeplay::release();
    thread.quit();
    // The engine is destroyed before the thread has ended, so the count below is final and
    // includes its destructor. Only after that may the pane be deleted.
    QVERIFY(thread.wait(10000));
    QCOMPARE(pane->lateQuestions.load(), 0);
    delete pane;
}

QTEST_GUILESS_MAIN(TstRecallPlayThread)
#include "tst_recall_playthread.moc"
