#pragma once

#include "addresssigner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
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
        QString validateCode; // the camera's plain verification code
        QString picturePath; // unused: pictures are served under /pictures/alarms/
    };

    // How a picture answers (/__admin/alarmpics): "" normal, "404", "500",
    // "noimage", "huge" (20000x20000 pixels), "large" (8192x8192 in 8 KB), "ico" (an icon around the
    // huge picture), "svgz", "inflating" (3.5 MB inflating to 3.6 GB), "multiscan3", "multiscan4" (8192x8192
    // JPEGs of 3 or 4 components in scans of their own), "redirect" (once), "loop" (always), "noanswer", "slow",
    // "tokenrefused" (401).
    struct PictureKnob
    {
        QString mode;
        int delayMs = 0;
        QByteArray picture; // served as it is, when given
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
    // A new unread alarm of that camera channel at nowMs (alarmType empty: by
    // its id); its record, or an empty object when no such camera is known.
    QJsonObject addOf(const QString &deviceSerial, int channelNo, const QString &alarmType, qint64 nowMs);
    int size() const;

    QJsonObject toJson(const Alarm &alarm) const; // as the platform hands it out

    // The picture's address as the platform hands it out: a plain picture's
    // carries its expiry and a signature of the simulator's own key, so only
    // whom the platform gave it to can fetch it (an encrypted one is fetched
    // with the user's access token instead).
    QString pictureAddress(const Alarm &alarm) const;
    // Whether expires/signature are the ones handed out for the alarm id and
    // have not expired at nowSecs.
    bool pictureAddressValid(quint64 id, const QString &expires, const QString &signature, qint64 nowSecs) const;
    static constexpr qint64 kPictureAddressSecs = 24 * 3600;

    // Pictures and read state of the alarm views.
    bool find(quint64 id, Alarm *out) const;
    bool markRead(quint64 id);
    int markAllRead();
    // Key of the messages' ipcValidateCode (AES-128, PKCS#7, base64); by
    // default the demo company's secretKey.
    void setAesKey(const QString &key);
    static QString encryptCode(const QString &code, const QString &key);
    // ids empty: every picture.
    void setPictureKnob(const PictureKnob &knob, const QVector<quint64> &ids);
    PictureKnob pictureKnob(quint64 id) const;
    // count alarms of cameras synthetic cameras ("BENCH0001"...), a third
    // encrypted, replacing the store (the benchmark).
    void seedSynthetic(qint64 nowMs, int count, int cameras);

private:
    Alarm make(int index, qint64 timeMs) const;

    AddressSigner m_signer; // of the plain pictures' addresses

    mutable std::mutex m_alarmsMutex;
    // guarded by m_alarmsMutex:
    QVector<Alarm> m_alarms; // newest first
    QVector<QJsonObject> m_cameras;
    QString m_baseUrl;
    quint64 m_nextId = 100001;
    QString m_aesKey = QStringLiteral("SimKey20001abcde");
    PictureKnob m_allKnob;
    QMap<quint64, PictureKnob> m_knobs;
};
