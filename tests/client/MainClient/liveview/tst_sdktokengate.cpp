// The live engines' gate against the SDK and the simulator: a call that waits
// for a call of its channel at another quality holds no token lease meanwhile,
// so a hosted camera (the other token) plays beside two windows of one camera
// at different qualities while the first window's open comes slowly; the
// second still sets its quality only once the first has left.

#include "liveplaytestsupport.h"
#include "offguithread.h"
#include "sdkrecorder.h"
#include "sdktokengate.h"
#include "tavlovistrea.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace LivePlayTest;

namespace {

TavloVistrea* sdk()
{
    return TavloVistrea::GetInstance();
}

// One window's live open through the gate, on a thread of its own as an
// engine's; what it did goes to the shared log.
struct Window
{
    SdkTokenGate::Call call;
    std::string session;
    SdkRecorder rec;
    std::atomic<bool> done{false};
    int rc = 0;
    std::thread thread;

    ~Window()
    {
        if (thread.joinable())
            thread.join();
        if (!session.empty())
            OffGuiThread([this] { sdk()->FreeSession(session.c_str()); });
    }
};

} // namespace

class TestSdkTokenGate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void waitForTheChannelHoldsNoLease();

private:
    void open(Window* window, const char* name);
    QStringList events() const;

    Service m_service;
    SdkTokenGate m_gate;
    mutable QMutex m_eventsMutex;
    QStringList m_events; // guarded by m_eventsMutex
};

void TestSdkTokenGate::initTestCase()
{
    QVERIFY2(startService(&m_service, 4000), qPrintable(m_service.error));
}

void TestSdkTokenGate::cleanupTestCase()
{
    sdk()->FiniLib();
}

QStringList TestSdkTokenGate::events() const
{
    QMutexLocker lock(&m_eventsMutex);
    return m_events;
}

void TestSdkTokenGate::open(Window* window, const char* name)
{
    window->session = sdk()->AllocSession(SdkRecorder::onMessage, &window->rec);
    QVERIFY(!window->session.empty());
    sdk()->SetDataCallBack(window->session.c_str(), SdkRecorder::onData, &window->rec);
    const QString who = QString::fromLatin1(name);
    window->thread = std::thread([this, window, who] {
        const bool leased = m_gate.enter(window->call, [this, who](const SdkTokenGate::Call& c) {
            QMutexLocker lock(&m_eventsMutex);
            m_events << QStringLiteral("%1 level %2").arg(who).arg(c.level);
        });
        window->rc = sdk()->TavloVideoClient_StartRealPlayEx(window->session.c_str(), 0, window->call.serial.c_str(),
                                                             window->call.channelNo, "");
        {
            QMutexLocker lock(&m_eventsMutex);
            m_events << who + QStringLiteral(" leaves");
        }
        m_gate.leave(window->call, leased);
        window->done = true;
    });
}

void TestSdkTokenGate::waitForTheChannelHoldsNoLease()
{
    const int requestMs = 10000, leaseMs = 15000; // the SDK's defaults
    // Far under the lease's limit and the request's deadline, either of which
    // a lease kept out waits for.
    const int usualWaitMs = 5000;
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, requestMs), 0);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_LEASE_TIMEOUT, leaseMs), 0);
    // The first open's answer trickles until its deadline; the others' come at once.
    QVERIFY(m_service.sim->fail(
        QJsonObject{{"path", "/vistrea/v1/stream/open"}, {"trickleMs", 3000}, {"times", 1}}));

    Window first, second, hosted;
    first.call = {kAccessToken, kHdCamera, 1, 0};
    second.call = {kAccessToken, kHdCamera, 1, 1};
    hosted.call = {kTrustAccessToken, kTrustedCamera, 1, -1};

    open(&first, "first");
    QTRY_COMPARE_WITH_TIMEOUT(requestCount(m_service.sim.get(), QStringLiteral("/vistrea/v1/stream/open")), 1, 10000);
    open(&second, "second");
    QTRY_COMPARE_WITH_TIMEOUT(m_gate.waiting(), 1, 10000);

    QElapsedTimer clock;
    clock.start();
    open(&hosted, "hosted");
    QTRY_VERIFY_WITH_TIMEOUT(hosted.rec.dataCount() > 0 || (hosted.done && hosted.rc != 0), leaseMs + 5000);
    const qint64 ms = clock.elapsed();
    const bool firstUnderWay = !first.done;
    qInfo("the hosted camera beside the waiting window: %s after %lld ms, the first open %s",
          hosted.rec.dataCount() > 0 ? "picture data" : "failed", ms, firstUnderWay ? "still under way" : "over");
    QVERIFY2(hosted.rec.dataCount() > 0, qPrintable(QString::number(hosted.rc)));
    QVERIFY2(ms < usualWaitMs, qPrintable(QString::number(ms)));
    QVERIFY2(firstUnderWay, "the first open was over before the hosted camera played: nothing was tried beside it");
    QVERIFY(!second.done);

    // The first open fails at its deadline; the second then sets its quality and plays.
    QTRY_VERIFY_WITH_TIMEOUT(first.done.load(), requestMs + 5000);
    QCOMPARE(first.rc, -1);
    QTRY_VERIFY_WITH_TIMEOUT(second.rec.dataCount() > 0, 15000);
    QCOMPARE(second.rc, 0);
    const QStringList seen = events();
    QVERIFY2(seen.indexOf("first leaves") >= 0 && seen.indexOf("first leaves") < seen.indexOf("second level 1"),
             qPrintable(seen.join(", ")));
    QCOMPARE(seen.count("second level 1"), 1);
    QCOMPARE(m_gate.waiting(), 0);
}

QTEST_GUILESS_MAIN(TestSdkTokenGate)
#include "tst_sdktokengate.moc"
