#pragma once

// What the alarm view tests share: the simulator with the SDK pointed at it,
// the session values of the cards, and alarm records as the platform lists
// them. Header only: each test program includes it once.

#include "alarmmsgparser.h"
#include "alarmmsgwnd.h"
#include "alarmrecords.h"
#include "alarmviewsglobals.h"
#include "cloudsimprocess.h"
#include "peakmemory.h"
#include "vistreasdk.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <vector>

#include <time.h>

namespace alarmview {

// The nanoseconds this thread has waited, ready to run, for a CPU.
inline qint64 ThreadRunQueueNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).toLongLong();
}

inline qint64 ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// How long the GUI thread went without handling its events since the probe
// started (a 5-ms timer measures the gaps between its ticks): on the clock
// (longest), on the clock less its wait for a CPU (longestUnqueued: a wait on
// it, such as for memory, but not what a loaded machine takes from it), and
// the most CPU time it spent in one go (longestCpu: work done on it, such as
// a decode).
class StallProbe
{
public:
    StallProbe()
    {
        m_clock.start();
        m_queued = ThreadRunQueueNs();
        m_cpu = ThreadCpuMs();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            const qint64 queued = ThreadRunQueueNs();
            const qint64 cpu = ThreadCpuMs();
            m_longest = qMax(m_longest, now - m_last);
            m_longestUnqueued = qMax(m_longestUnqueued, now - m_last - (queued - m_queued) / 1000000);
            m_longestCpu = qMax(m_longestCpu, cpu - m_cpu);
            m_last = now;
            m_queued = queued;
            m_cpu = cpu;
        });
        m_timer.start(5);
    }
    qint64 longest() const { return m_longest; }
    qint64 longestUnqueued() const { return m_longestUnqueued; }
    qint64 longestCpu() const { return m_longestCpu; }
    qint64 elapsed() const { return m_clock.elapsed(); }
    void stop() { m_timer.stop(); }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_queued = 0;
    qint64 m_cpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestUnqueued = 0;
    qint64 m_longestCpu = 0;
};

// The key of the messages' codes in these tests.
inline const char* AesKey() { return "0123456789abcdef"; }

inline QString ServerUrl(const CloudSimProcess& sim)
{
    QString url = sim.httpUrl().toString();
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Starts the simulator, points the SDK at it and gives the cards their session.
inline bool Start(CloudSimProcess& sim)
{
    // The session's tokens, issued by the simulator as a sign-in would.
    if (!sim.start()
        || sim.issueTokens({{"token", "tk-1"}, {"refreshToken", "rt-1"}, {"accessToken", "at-1"},
                            {"trustAccessToken", "tat-1"}})
               .isEmpty())
        return false;
    qputenv("VISTREA_SERVER", sim.httpUrl().toString().toUtf8());
    VistreaSDK_Init("ak");
    CAlarmMsgWnd::UseSession(ServerUrl(sim).toStdString(), "tk-1", "at-1", "tat-1", AesKey());
    return sim.post("/__admin/alarmpics", QJsonDocument(QJsonObject{{"aesKey", AesKey()}}).toJson()).status == 200;
}

inline bool Reset(CloudSimProcess& sim)
{
    g_DeleteMsgList.clear();
    g_mapTypedCamCode.clear();
    return sim.reset() && sim.post("/__admin/session", R"({"reset":true})").status == 200
        && sim.post("/__admin/session", R"({"menus":[{"id":9,"name":"9","permission":1}]})").status == 200
        && sim.post("/__admin/alarmpics",
                    QJsonDocument(QJsonObject{{"mode", ""}, {"aesKey", AesKey()}, {"width", 640}, {"height", 360}})
                        .toJson())
               .status
        == 200;
}

// A page of the alarm list as the module gets it.
inline std::vector<ALARM_INFO_STRUCT> Records(const CloudSimProcess& sim, const QJsonObject& query)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(ServerUrl(sim) + QStringLiteral("/api/msg/list")));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer tk-1");
    QNetworkReply* reply = manager.post(request, QJsonDocument(query).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    std::vector<ALARM_INFO_STRUCT> records;
    int cur = 0, pages = 0;
    quint64 total = 0;
    CAlarmMsgParser::ParseList(QString::fromUtf8(reply->readAll()).toLocal8Bit().toStdString(), records, cur, pages,
                               total);
    delete reply;
    return records;
}

inline ALARM_INFO_STRUCT FirstOf(const CloudSimProcess& sim, int encrypted)
{
    const std::vector<ALARM_INFO_STRUCT> r =
        Records(sim, QJsonObject{{"pageNo", 1}, {"pageSize", 5}, {"isEncrypt", encrypted}});
    return r.empty() ? ALARM_INFO_STRUCT() : r.front();
}

// The path and query of a record's picture address, signed as the list
// handed it out (a plain picture is served only at that address).
inline QString PicturePath(const ALARM_INFO_STRUCT& r)
{
    const QUrl url(QString::fromStdString(r.picUrl));
    return url.path() + QLatin1Char('?') + url.query(QUrl::FullyEncoded);
}

// A record that loads nothing (neither "0" nor "1").
inline ALARM_INFO_STRUCT Quiet(quint64 id, const char* isRead = "1")
{
    ALARM_INFO_STRUCT r;
    r.id = id;
    r.isRead = isRead;
    r.isEncrypt = "2";
    r.deviceSerial = "Q" + std::to_string(id);
    r.channelNo = 1;
    r.deviceName = "camera";
    r.alarmType = "type";
    r.nTrust = 1;
    return r;
}

} // namespace alarmview
