#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <mutex>

class SimData;

// The company's alarm messages: a seeded week of alarms of the demo cameras
// (six types, a third unread, encrypted pictures for encrypted cameras),
// newest first. Lists filter and page them as the alarm list of the platform
// does; deletes remove them. Any thread may call (one lock inside).
class SimAlarms
{
public:
    struct Alarm
    {
        quint64 id = 0;
        QString alarmType;
        QString deviceSerial;
        int channelNo = 0;
        QString deviceName;
        qint64 alarmTime = 0; // ms since the epoch
        bool read = false;
        bool encrypted = false;
        QString validateCode;
        QString picturePath; // the camera's labelled frame, on the simulator
    };

    // count alarms over the seven days before nowMs, from the cameras of data.
    void seed(const SimData &data, qint64 nowMs, int count, const QString &baseUrl);

    // The list query of the alarm module: {"pageNo", "pageSize", "isRead",
    // "isEncrypt", "deviceSerial", "channelNo", "alarmType", "startTime",
    // "endTime"}; absent keys match everything. Fills the matching page and
    // the number of matches. False (with a message) for values of the wrong type.
    bool list(const QJsonObject &query, QJsonArray *page, int *total, QString *error) const;
    // Removes the ids it holds; the number removed.
    int remove(const QVector<quint64> &ids);

    // Makes exactly n alarms unread (the newest ones), adding alarms when
    // there are fewer than n.
    void setUnreadCount(int n);
    int unreadCount() const;
    // A new unread alarm of the camera at index (modulo the cameras), now; its record.
    QJsonObject add(qint64 nowMs);
    int size() const;

    QJsonObject toJson(const Alarm &alarm) const; // as the platform hands it out

private:
    Alarm make(int index, qint64 timeMs) const;

    mutable std::mutex m_alarmsMutex;
    // guarded by m_alarmsMutex:
    QVector<Alarm> m_alarms; // newest first
    QVector<QJsonObject> m_cameras;
    QString m_baseUrl;
    quint64 m_nextId = 100001;
};
