// The SDK wrapper against a recording stand-in of the SDK: what it refuses,
// what it forwards, in which order, and the default video level.

#include "fakevistreasdk.h"
#include "tavlovistrea.h"

#include <QTest>

#include <functional>
#include <string>
#include <vector>

using Calls = std::vector<std::string>;
using Call = std::function<int(TavloVistrea*)>;
// QTest data columns keep their values in QVariants, so the std::function and the vector must be
// known to Qt's meta-type system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Calls)

namespace {
// A callback that does nothing. The session tests need only its address, which the recorder shows
// as "ptr".
int onMessage(const char*, unsigned int, unsigned int, const char*, void*) { return 0; }
// Passed in the SetDataCallBack refusal so that the null session is the only thing wrong with that
// call.
void onData(int, char*, unsigned int, void*) {}
// The expected texts in forwards_data spell these values out, "S1" and "F1" and both times, so a
// change here needs the same change there.
const char kS[] = "S1";
const char kSerial[] = "F1";
const char kStart[] = "2023-08-20 09:05:00";
const char kEnd[] = "2023-08-20 09:10:00";

// Puts a call list into one text, so that a failed comparison prints the whole sequence and not
// just that two vectors differ. An empty list gives an empty text.
QString joined(const Calls& calls)
{
    QStringList list;
    for (const std::string& c : calls)
        list << QString::fromStdString(c);
    return list.join(QLatin1String(" | "));
}
} // namespace

class TstTavloVistrea : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this before each test function and again before each data row, so the checks of
    // the call list see only the calls of their own row.
    void init() { fakevistrea::reset(); }

    // Must stay the first slot: QTest runs slots in declaration order, and defaultLevel changes
    // the level of the shared instance for good.
    void freshDefaultLevelIsTwo();
    void defaultLevel_data();
    void defaultLevel();
    void refusals_data();
    void refusals();
    void forwards_data();
    void forwards();
    void initConfiguresThenInitialises();
    void allocSessionCopiesAndFreesTheId();
    void allocSessionWithoutIdFreesNothing();
    void lastErrorDescIsCopied();
};

void TstTavloVistrea::freshDefaultLevelIsTwo()
{
    // The starting value, read before any test has set a level.
    QCOMPARE(TavloVistrea::GetInstance()->GetDefVideoLevel(), 2);
    QCOMPARE(TavloVistrea::GetInstance(), TavloVistrea::GetInstance());
}

void TstTavloVistrea::defaultLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("stored");
    // Levels 0 to 3 are accepted. The two outside that range run first, while the instance still
    // holds 2, so 2 is the right answer whether a bad level is ignored or replaced by the default.
    // Behind the row "3" they would tell the two apart.
    QTest::newRow("-1") << -1 << 2;
    QTest::newRow("4") << 4 << 2;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("1") << 1 << 1;
}

void TstTavloVistrea::defaultLevel()
{
    QFETCH(int, level);
    QFETCH(int, stored);
    TavloVistrea::GetInstance()->SetDefVideoLevel(level);
    QCOMPARE(TavloVistrea::GetInstance()->GetDefVideoLevel(), stored);
    // The default level is kept in the wrapper alone; setting it must not reach the SDK.
    QVERIFY(fakevistrea::calls.empty());
}

// Refused calls return -1 and reach no SDK function.
void TstTavloVistrea::refusals_data()
{
    // Wrapping each call in a lambda lets methods with quite different parameters share one
    // column. Where a method checks several arguments, the rows break one at a time, so each check
    // is proved by itself.
    QTest::addColumn<Call>("call");
    // The lambda that uses this key copies it, because it runs in refusals(), after this function
    // has returned and its locals are gone.
    const std::string key32(32, 'k');
    // Init makes three configuration calls before the real one, so an empty call list here also
    // shows that the key is checked before any of them.
    QTest::newRow("Init null key") << Call([](TavloVistrea* v) { return v->Init(nullptr); });
    QTest::newRow("FreeSession") << Call([](TavloVistrea* v) { return v->FreeSession(nullptr); });
    QTest::newRow("SetDataCallBack") << Call([](TavloVistrea* v) { return v->SetDataCallBack(nullptr, onData, v); });
    QTest::newRow("SetVideoLevel") << Call([](TavloVistrea* v) { return v->SetVideoLevel(nullptr, 1, 2); });
    QTest::newRow("StartRealPlay session") << Call([](TavloVistrea* v) {
        return v->TavloVideoClient_StartRealPlayEx(nullptr, 0, kSerial, 1, "");
    });
    QTest::newRow("StartRealPlay serial") << Call([](TavloVistrea* v) {
        return v->TavloVideoClient_StartRealPlayEx(kS, 0, nullptr, 1, "");
    });
    QTest::newRow("stopRealPlayEx") << Call([](TavloVistrea* v) { return v->stopRealPlayEx(nullptr); });
    QTest::newRow("StartVoiceTalk session") << Call([](TavloVistrea* v) { return v->StartVoiceTalk(nullptr, kSerial, 1, true); });
    QTest::newRow("StartVoiceTalk serial") << Call([](TavloVistrea* v) { return v->StartVoiceTalk(kS, nullptr, 1, true); });
    QTest::newRow("StopVoiceTalk") << Call([](TavloVistrea* v) { return v->StopVoiceTalk(nullptr); });
    QTest::newRow("PTZ session") << Call([](TavloVistrea* v) {
        return v->PTZCtrlEx(nullptr, kSerial, 1, PTZ_UP, PTZ_ACTION_START, 7);
    });
    QTest::newRow("PTZ serial") << Call([](TavloVistrea* v) { return v->PTZCtrlEx(kS, nullptr, 1, PTZ_UP, PTZ_ACTION_START, 7); });
    QTest::newRow("OpenSound") << Call([](TavloVistrea* v) { return v->OpenSound(nullptr); });
    QTest::newRow("CloseSound") << Call([](TavloVistrea* v) { return v->CloseSound(nullptr); });
    QTest::newRow("SetVolume") << Call([](TavloVistrea* v) { return v->SetVolume(nullptr, 100); });
    QTest::newRow("StartSearch session") << Call([](TavloVistrea* v) { return v->StartSearch(nullptr, kSerial, 1, kStart, kEnd, 1); });
    QTest::newRow("StartSearch serial") << Call([](TavloVistrea* v) { return v->StartSearch(kS, nullptr, 1, kStart, kEnd, 1); });
    QTest::newRow("StartSearch start") << Call([](TavloVistrea* v) { return v->StartSearch(kS, kSerial, 1, nullptr, kEnd, 1); });
    // Uses type 2 where the rows above use 1, so the check of the times is seen for cloud searches
    // too.
    QTest::newRow("StartSearch end") << Call([](TavloVistrea* v) { return v->StartSearch(kS, kSerial, 1, kStart, nullptr, 2); });
    // Types 0 and 4 lie just outside the accepted 1 to 3, which forwards_data covers one by one.
    QTest::newRow("StartSearch type 0") << Call([](TavloVistrea* v) { return v->StartSearch(kS, kSerial, 1, kStart, kEnd, 0); });
    QTest::newRow("StartSearch type 4") << Call([](TavloVistrea* v) { return v->StartSearch(kS, kSerial, 1, kStart, kEnd, 4); });
    // Playback refuses a null code but takes an empty one, unlike live play, which forwards a null
    // code as it is.
    QTest::newRow("PlayBack code") << Call([](TavloVistrea* v) {
        return v->StartPlayBackEx(kS, 0, kSerial, 1, nullptr, kStart, kEnd);
    });
    QTest::newRow("PlayBack end") << Call([](TavloVistrea* v) { return v->StartPlayBackEx(kS, 0, kSerial, 1, "", kStart, nullptr); });
    QTest::newRow("PlayBackPause") << Call([](TavloVistrea* v) { return v->PlayBackPause(nullptr); });
    QTest::newRow("PlayBackResume") << Call([](TavloVistrea* v) { return v->PlayBackResume(nullptr); });
    QTest::newRow("StopPlayBackEx") << Call([](TavloVistrea* v) { return v->StopPlayBackEx(nullptr); });
    // Only the null session is refused here; a null time is allowed, as the row "scale without
    // time" shows.
    QTest::newRow("SetPlayBackScale") << Call([](TavloVistrea* v) { return v->SetPlayBackScale(nullptr, 2, nullptr, 0); });
    QTest::newRow("GetOSDTime") << Call([](TavloVistrea* v) {
        VISTREA_OSD_TIME t;
        return v->GetOSDTime(nullptr, &t);
    });
    QTest::newRow("DownloadCloud serial") << Call([](TavloVistrea* v) {
        return v->StartDownloadCloudFile(kS, nullptr, 1, "", kStart, kEnd);
    });
    QTest::newRow("DownloadEx start") << Call([](TavloVistrea* v) { return v->StartDownloadEx(kS, kSerial, 1, "", nullptr, kEnd); });
    QTest::newRow("StopDownloadCloudFile") << Call([](TavloVistrea* v) { return v->StopDownloadCloudFile(nullptr); });
    QTest::newRow("StopDownloadEx") << Call([](TavloVistrea* v) { return v->StopDownloadEx(nullptr); });
    QTest::newRow("DevDetail") << Call([](TavloVistrea* v) {
        // Real output pointers, so that the null serial alone causes the refusal.
        char* buf = nullptr;
        int len = 0;
        return v->Data_GetDevDetailInfo(nullptr, 1, 0, &buf, &len);
    });
    QTest::newRow("DecryptPicture url") << Call([](TavloVistrea* v) {
        char* buf = nullptr;
        int len = 0;
        return v->DecryptPicture("t", nullptr, kSerial, "code", &buf, &len);
    });
    // 32 characters is the shortest key length shown to be refused; the 31-character key in
    // forwards_data still goes through.
    QTest::newRow("DecryptPicture 32-character key") << Call([key32](TavloVistrea* v) {
        char* buf = nullptr;
        int len = 0;
        return v->DecryptPicture("t", "http://127.0.0.1:1/p", kSerial, key32.c_str(), &buf, &len);
    });
    QTest::newRow("Data_Free") << Call([](TavloVistrea* v) { return v->Data_Free(nullptr); });
}

void TstTavloVistrea::refusals()
{
    QFETCH(Call, call);
    fakevistrea::result = 0;
    QCOMPARE(call(TavloVistrea::GetInstance()), -1);
    QVERIFY2(fakevistrea::calls.empty(), qPrintable(joined(fakevistrea::calls)));
}

// Accepted calls reach the SDK with their arguments, in order, and return its result.
void TstTavloVistrea::forwards_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<Calls>("expected");
    // One character below the refused length. The lambda below captures it by value for the same
    // reason as the 32-character key.
    const std::string key31(31, 'k');
    // A null token is not refused: it is passed on, and the recorder writes it as null without
    // quotes.
    QTest::newRow("SetAccessToken null") << Call([](TavloVistrea* v) { return v->SetAccessToken(nullptr); })
                                         << Calls{"SetAccessToken(null)"};
    QTest::newRow("FiniLib") << Call([](TavloVistrea* v) { return v->FiniLib(); }) << Calls{"FiniLib()"};
    QTest::newRow("SetVideoLevel") << Call([](TavloVistrea* v) { return v->SetVideoLevel(kSerial, 3, 1); })
                                   << Calls{"SetVideoLevel(\"F1\", 3, 1)"};
    QTest::newRow("StartRealPlay, no window")
        << Call([](TavloVistrea* v) { return v->TavloVideoClient_StartRealPlayEx(kS, 0, kSerial, 2, "ABCDEF"); })
        << Calls{"StartRealPlayEx(\"S1\", 0, \"F1\", 2, \"ABCDEF\")"};
    QTest::newRow("StartRealPlay, null code")
        << Call([](TavloVistrea* v) { return v->TavloVideoClient_StartRealPlayEx(kS, 0, kSerial, 2, nullptr); })
        << Calls{"StartRealPlayEx(\"S1\", 0, \"F1\", 2, null)"};
    QTest::newRow("talk to an NVR channel") << Call([](TavloVistrea* v) { return v->StartVoiceTalk(kS, kSerial, 3, true); })
                                            << Calls{"SetSessionConfig(\"S1\", 10, 1)", "StartVoiceTalkEx(\"S1\", \"F1\", 3)"};
    // With the flag false the setting is left out and the talk call is the only one.
    QTest::newRow("talk to a camera") << Call([](TavloVistrea* v) { return v->StartVoiceTalk(kS, kSerial, 1, false); })
                                      << Calls{"StartVoiceTalkEx(\"S1\", \"F1\", 1)"};
    // The recorder writes the enum values as numbers: PTZ_ZOOMOUT appears as 9 and PTZ_ACTION_STOP
    // as 1.
    QTest::newRow("PTZ") << Call([](TavloVistrea* v) { return v->PTZCtrlEx(kS, kSerial, 1, PTZ_ZOOMOUT, PTZ_ACTION_STOP, 7); })
                         << Calls{"PTZCtrlEx(\"S1\", \"F1\", 1, 9, 1, 7)"};
    QTest::newRow("SetVolume") << Call([](TavloVistrea* v) { return v->SetVolume(kS, 100); })
                               << Calls{"SetVolume(\"S1\", 100)"};
    // Types 1 and 2 go to StartSearchExtend, which gets the type as its last argument. Type 3
    // below goes to StartSearchEx, which gets no type.
    QTest::newRow("search device storage") << Call([](TavloVistrea* v) { return v->StartSearch(kS, kSerial, 1, kStart, kEnd, 1); })
                                           << Calls{"StartSearchExtend(\"S1\", \"F1\", 1, \"2023-08-20 09:05:00\", \"2023-08-20 09:10:00\", 1)"};
    QTest::newRow("search cloud") << Call([](TavloVistrea* v) { return v->StartSearch(kS, kSerial, 1, kStart, kEnd, 2); })
                                  << Calls{"StartSearchExtend(\"S1\", \"F1\", 1, \"2023-08-20 09:05:00\", \"2023-08-20 09:10:00\", 2)"};
    QTest::newRow("plain search") << Call([](TavloVistrea* v) { return v->StartSearch(kS, kSerial, 1, kStart, kEnd, 3); })
                                  << Calls{"StartSearchEx(\"S1\", \"F1\", 1, \"2023-08-20 09:05:00\", \"2023-08-20 09:10:00\")"};
    QTest::newRow("playback, empty code")
        << Call([](TavloVistrea* v) { return v->StartPlayBackEx(kS, 77, kSerial, 1, "", kStart, kEnd); })
        << Calls{"StartPlayBackEx(\"S1\", 77, \"F1\", 1, \"\", \"2023-08-20 09:05:00\", \"2023-08-20 09:10:00\")"};
    QTest::newRow("scale without time") << Call([](TavloVistrea* v) { return v->SetPlayBackScale(kS, 4, nullptr, 0); })
                                        << Calls{"SetPlayBackScale(\"S1\", 4, null, 0)"};
    QTest::newRow("cloud download")
        << Call([](TavloVistrea* v) { return v->StartDownloadCloudFile(kS, kSerial, 1, "C", kStart, kEnd); })
        << Calls{"StartDownloadCloudFile(\"S1\", \"F1\", 1, \"C\", \"2023-08-20 09:05:00\", \"2023-08-20 09:10:00\")"};
    QTest::newRow("device download")
        << Call([](TavloVistrea* v) { return v->StartDownloadEx(kS, kSerial, 1, "C", kStart, kEnd); })
        << Calls{"StartDownloadEx(\"S1\", \"F1\", 1, \"C\", \"2023-08-20 09:05:00\", \"2023-08-20 09:10:00\")"};
    // The refresh flag is the third argument. The two output addresses change from run to run, so
    // the recorder writes just "ptr" for them.
    QTest::newRow("detail, refresh") << Call([](TavloVistrea* v) {
        char* buf = nullptr;
        int len = 0;
        return v->Data_GetDevDetailInfo(kSerial, 1, 1, &buf, &len);
    }) << Calls{"Data_GetDevDetailInfo(\"F1\", 1, 1, ptr, ptr)"};
    QTest::newRow("picture, 31-character key") << Call([key31](TavloVistrea* v) {
        char* buf = nullptr;
        int len = 0;
        return v->DecryptPicture("t", "u", kSerial, key31.c_str(), &buf, &len);
    }) << Calls{"DecryptPicture(\"t\", \"u\", \"F1\", \"" + key31 + "\", ptr, ptr)"};
    QTest::newRow("FreeSession") << Call([](TavloVistrea* v) { return v->FreeSession(kS); }) << Calls{"FreeSession(\"S1\")"};
}

void TstTavloVistrea::forwards()
{
    QFETCH(Call, call);
    QFETCH(Calls, expected);
    // 42 is neither the 0 of a success nor the -1 of a refusal, so getting it back shows that the
    // wrapper returns the SDK's own result.
    fakevistrea::result = 42;
    QCOMPARE(call(TavloVistrea::GetInstance()), 42);
    QCOMPARE(joined(fakevistrea::calls), joined(expected));
}

void TstTavloVistrea::initConfiguresThenInitialises()
{
    fakevistrea::result = 5;
    QCOMPARE(TavloVistrea::GetInstance()->Init("appkey"), 5);
    // The order counts: the three settings have to be made before the library is initialised.
    QCOMPARE(joined(fakevistrea::calls),
        QStringLiteral("SetConfigInfo(4, 3) | SetConfigInfo(2, 1) | SetConfigInfo(3, 1) | Init(\"appkey\")"));
}

void TstTavloVistrea::allocSessionCopiesAndFreesTheId()
{
    fakevistrea::sessionIdToGive = "vs-1";
    fakevistrea::result = 0;
    // The SDK hands out a pointer that has to be given back through Data_Free. The wrapper returns
    // a std::string, so the text must be copied before the pointer is freed.
    const std::string id = TavloVistrea::GetInstance()->AllocSession(onMessage, this);
    QCOMPARE(id, std::string("vs-1"));
    // One call to allocate and one to free; the free must be the last.
    QCOMPARE(fakevistrea::calls.size(), size_t(2));
    QCOMPARE(fakevistrea::calls.back(), std::string("Data_Free(ptr)"));
    QVERIFY(fakevistrea::lastFreed != nullptr);
}

void TstTavloVistrea::allocSessionWithoutIdFreesNothing()
{
    fakevistrea::result = -1;
    QVERIFY(TavloVistrea::GetInstance()->AllocSession(onMessage, this).empty());
    QCOMPARE(joined(fakevistrea::calls), QStringLiteral("AllocSessionEx(ptr, ptr)"));
}

void TstTavloVistrea::lastErrorDescIsCopied()
{
    fakevistrea::lastErrorCode = 310002;
    fakevistrea::lastErrorDesc = "expired";
    QCOMPARE(TavloVistrea::GetInstance()->GetLastErrorCode(), 310002);
    QCOMPARE(TavloVistrea::GetInstance()->GetLastErrorDesc(), std::string("expired"));
    // Building a std::string from a null pointer is undefined, so the wrapper has to test for null
    // and return an empty text.
    fakevistrea::lastErrorDesc = nullptr;
    QVERIFY(TavloVistrea::GetInstance()->GetLastErrorDesc().empty());
}

// No application object is created, as these tests need neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TstTavloVistrea)
#include "tst_tavlovistrea.moc"
