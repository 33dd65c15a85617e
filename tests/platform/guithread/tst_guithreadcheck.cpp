// The GUI-thread check through the SDK's entry points: with the check on, a
// blocking entry (a request, a search, PTZ, a stream open, a picture, a token
// lease, freeing a session) called on a program's first thread aborts it and
// names the call, and so does the check of a wait for such a thread; on
// another thread it runs; the cheap entries never abort; with the check off
// nothing aborts. Each case runs in a child process of this program.

#include "guithreadcheck.h"
#include "vistreasdk.h"

#include <QProcess>
#include <QTest>

#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

// One entry called as a program would, with arguments that make it fail
// fast once past the check (no session, no service).
bool callEntry(const char* name)
{
    if (!std::strcmp(name, "VistreaSDK_StartSearchEx")) {
        VistreaSDK_StartSearchEx("nosession", "CAM1", 1, "2026-03-10 11:00:00", "2026-03-10 12:00:00");
    } else if (!std::strcmp(name, "VistreaSDK_PTZCtrlEx")) {
        VistreaSDK_PTZCtrlEx("nosession", "CAM1", 1, PTZ_UP, PTZ_ACTION_START, 7);
    } else if (!std::strcmp(name, "VistreaSDK_StartRealPlayEx")) {
        VistreaSDK_StartRealPlayEx("nosession", 0, "CAM1", 1, "");
    } else if (!std::strcmp(name, "VistreaSDK_DecryptPicture")) {
        char* buf = nullptr;
        int length = 0;
        VistreaSDK_DecryptPicture("t", "http://example.invalid/p.jpg", "CAM1", "KEY", &buf, &length);
    } else if (!std::strcmp(name, "TokenGate::lease")) {
        if (VistreaSDK_LeaseAccessToken("token") == 0)
            VistreaSDK_EndAccessTokenLease();
    } else if (!std::strcmp(name, "VistreaSDK_FreeSession")) {
        VistreaSDK_FreeSession("nosession");
    } else if (!std::strcmp(name, "TavloAssertNoGuiWait")) {
        TavloAssertNoGuiWait("the test's thread");
    } else if (!std::strcmp(name, "VistreaSDK_StopRealPlayEx")) {
        VistreaSDK_StopRealPlayEx("nosession");
    } else if (!std::strcmp(name, "VistreaSDK_SetAccessToken")) {
        VistreaSDK_SetAccessToken("token");
    } else {
        return false;
    }
    return true;
}

int childMain(const char* entry, const char* where)
{
    // The abort is expected: no core file for it.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    bool known = false;
    if (!std::strcmp(where, "worker"))
        std::thread([&] { known = callEntry(entry); }).join();
    else
        known = callEntry(entry);
    return known ? 0 : 2;
}

} // namespace

class TestGuiThreadCheck : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
};

void TestGuiThreadCheck::entries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("check");
    QTest::addColumn<bool>("aborts");
    const char* blocking[] = {"VistreaSDK_StartSearchEx", "VistreaSDK_PTZCtrlEx", "VistreaSDK_StartRealPlayEx",
                              "VistreaSDK_DecryptPicture", "TokenGate::lease", "VistreaSDK_FreeSession",
                              "TavloAssertNoGuiWait"};
    for (const char* entry : blocking) {
        QTest::addRow("%s on the first thread", entry) << entry << "main" << "1" << true;
        QTest::addRow("%s on a worker", entry) << entry << "worker" << "1" << false;
        QTest::addRow("%s, check off", entry) << entry << "main" << "0" << false;
    }
    for (const char* entry : {"VistreaSDK_StopRealPlayEx", "VistreaSDK_SetAccessToken"})
        QTest::addRow("%s (cheap) on the first thread", entry) << entry << "main" << "1" << false;
}

void TestGuiThreadCheck::entries()
{
    QFETCH(QString, entry);
    QFETCH(QString, where);
    QFETCH(QString, check);
    QFETCH(bool, aborts);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVLO_ASSERT_OFF_GUI"), check);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), entry, where});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray err = child.readAllStandardError();
    const QByteArray fatal = entry == QLatin1String("TavloAssertNoGuiWait")
        ? QByteArray("FATAL: a wait for the test's thread on the GUI thread")
        : "FATAL: " + entry.toUtf8() + " called on the GUI thread";
    if (aborts) {
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(err.contains(fatal), err.constData());
    } else {
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, err.constData());
        QVERIFY2(!err.contains("FATAL"), err.constData());
    }
}

int main(int argc, char** argv)
{
    if (argc == 4 && !std::strcmp(argv[1], "--child"))
        return childMain(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestGuiThreadCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guithreadcheck.moc"
