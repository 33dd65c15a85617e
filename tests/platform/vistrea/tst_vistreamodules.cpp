// Two module libraries in one process share the one SDK: neither module's
// FiniLib stops what the other still plays; the last one's does.

#include "cloudsimprocess.h"
#include "sdkrecorder.h"
#include "testpaths.h"
#include "tavlovistrea.h"

#include <QLibrary>
#include <QTest>

#include <memory>

namespace {

// Loads two shared libraries into the test process and drives each through three resolved C
// functions, while the test program itself plays live from a cloud simulator. An SdkRecorder
// counts the data callbacks, and whether that count keeps growing tells whether the SDK still
// runs. The slots call the modules' init and fini in set orders around one live play. SDK state is
// shared by the process, so a slot that initialises modules also finishes them before the next
// slot begins.
struct Module {
    explicit Module(const char* path)
        : library(QString::fromUtf8(path))
    {
    }
    bool load()
    {
        if (!library.load())
            return false;
        init = reinterpret_cast<int (*)(const char*)>(library.resolve("tavloTestModuleInit"));
        fini = reinterpret_cast<int (*)()>(library.resolve("tavloTestModuleFini"));
        wrapper = reinterpret_cast<void* (*)()>(library.resolve("tavloTestModuleWrapper"));
        // A symbol the library lacks resolves to null, so load() also fails for a library that
        // opened but does not export all three.
        return init && fini && wrapper;
    }

    QLibrary library;
    int (*init)(const char*) = nullptr;
    int (*fini)() = nullptr;
    // Returned as void* because the tests only compare the address.
    void* (*wrapper)() = nullptr;
};

} // namespace

class TstVistreaModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachModuleHasItsOwnWrapper();
    void finishingOneModuleKeepsTheOtherPlaying();
    void oneModuleCannotTakeBackAnothersUse();

private:
    // Starts live play on a new session of the test program's own (not a user of the SDK).
    bool startLive(SdkRecorder* rec);
    bool stillPlaying(SdkRecorder* rec);

    std::unique_ptr<CloudSimProcess> m_sim;
    std::unique_ptr<Module> m_a;
    std::unique_ptr<Module> m_b;
    // Empty until the first startLive(), then the session allocated last.
    std::string m_session;
};

void TstVistreaModules::initTestCase()
{
    m_sim.reset(new CloudSimProcess);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY(!m_sim->issueTokens({{"accessToken", "token-1"}}).isEmpty());
    // Set before either module is loaded or initialised, so the simulator's address is already in
    // the environment.
    qputenv("VISTREA_SERVER", m_sim->httpUrl().toString().toUtf8());
    m_a.reset(new Module(QFile::encodeName(tavloTestDir() + "/libtst_vistrea_module_a.so").constData()));
    m_b.reset(new Module(QFile::encodeName(tavloTestDir() + "/libtst_vistrea_module_b.so").constData()));
    QVERIFY2(m_a->load(), qPrintable(m_a->library.errorString()));
    QVERIFY2(m_b->load(), qPrintable(m_b->library.errorString()));
}

void TstVistreaModules::cleanupTestCase()
{
    if (!m_session.empty())
        VistreaSDK_FreeSession(m_session.c_str());
    m_sim.reset();
}

bool TstVistreaModules::startLive(SdkRecorder* rec)
{
    // An earlier slot's session was given a pointer to that slot's local recorder, so it is freed
    // before a new one is allocated.
    if (!m_session.empty())
        VistreaSDK_FreeSession(m_session.c_str());
    m_session = TavloVistrea::GetInstance()->AllocSession(SdkRecorder::onMessage, rec);
    rec->sessionId = m_session;
    TavloVistrea::GetInstance()->SetDataCallBack(m_session.c_str(), SdkRecorder::onData, rec);
    TavloVistrea::GetInstance()->SetAccessToken("token-1");
    return TavloVistrea::GetInstance()->TavloVideoClient_StartRealPlayEx(m_session.c_str(), 0, "F31640074", 1, "")
        == 0;
}

bool TstVistreaModules::stillPlaying(SdkRecorder* rec)
{
    const int count = rec->dataCount();
    QTest::qWait(700);
    // From a count of 5, at least 9 is needed after the wait; up to three late callbacks still
    // count as stopped.
    return rec->dataCount() > count + 3;
}

void TstVistreaModules::eachModuleHasItsOwnWrapper()
{
    QVERIFY(m_a->wrapper() != nullptr);
    QVERIFY(m_a->wrapper() != m_b->wrapper());
    QVERIFY(m_a->wrapper() != TavloVistrea::GetInstance());
}

void TstVistreaModules::finishingOneModuleKeepsTheOtherPlaying()
{
    QCOMPARE(m_a->init("key-a"), 0);
    QCOMPARE(m_b->init("key-b"), 0);
    SdkRecorder rec;
    QVERIFY(startLive(&rec));
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 5, 10000);

    QCOMPARE(m_a->fini(), 0);
    QVERIFY(stillPlaying(&rec));

    QCOMPARE(m_b->fini(), 0);
    // Lets callbacks already under way finish before stillPlaying() takes its starting count.
    QTest::qWait(200);
    QVERIFY(!stillPlaying(&rec));
    QCOMPARE(rec.messageCount(INS_PLAY_STOP), 0); // a shut-down SDK reports nothing more
    QCOMPARE(TavloVistrea::GetInstance()->TavloVideoClient_StartRealPlayEx(m_session.c_str(), 0, "F31640074", 1, ""),
        -1);
    QCOMPARE(TavloVistrea::GetInstance()->GetLastErrorCode(), 100001);
}

void TstVistreaModules::oneModuleCannotTakeBackAnothersUse()
{
    QCOMPARE(m_a->init("key-a"), 0);
    // A second init counts as a second use, even with another key: a now holds two and b one.
    QCOMPARE(m_a->init("key-a2"), 0);
    QCOMPARE(m_b->init("key-b"), 0);
    SdkRecorder rec;
    QVERIFY(startLive(&rec));
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 5, 10000);

    // A module that finishes more often than it initialised takes back only its own uses.
    QCOMPARE(m_a->fini(), 0);
    QVERIFY(stillPlaying(&rec));
    QCOMPARE(m_a->fini(), 0);
    // With a's two uses gone, this call must fail and leave b's single use alone, or play would
    // stop here.
    QCOMPARE(m_a->fini(), -1);
    QCOMPARE(TavloVistrea::GetInstance()->GetLastErrorCode(), 100001);
    QVERIFY(stillPlaying(&rec));

    QCOMPARE(m_b->fini(), 0);
    QTest::qWait(200);
    QVERIFY(!stillPlaying(&rec));
}

QTEST_MAIN(TstVistreaModules)
#include "tst_vistreamodules.moc"
