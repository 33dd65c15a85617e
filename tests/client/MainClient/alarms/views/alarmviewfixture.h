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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <vector>

namespace alarmview {

// The longest the GUI thread stood still since the probe started: a 5-ms
// timer measures the gaps between its ticks.
class StallProbe
{
public:
    StallProbe()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_timer.start(5);
    }
    qint64 longest() const { return m_longest; }
    qint64 elapsed() const { return m_clock.elapsed(); }
    void stop() { m_timer.stop(); }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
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
    if (!sim.start())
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
