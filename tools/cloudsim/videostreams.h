#pragma once

#include "camerafaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// One stream the SDK opened (POST /vistrea/v1/stream/open) and then fetches
// once (GET /vistrea/v1/stream/<id>): what to send, and the controls the SDK
// changes while it runs (pause, speed).
struct OpenStream
{
    enum Kind { Live, Playback, Download };

    QString id;
    Kind kind = Live;
    QString deviceSerial;
    int channelNo = 1;
    QSize size;
    bool encrypted = false;
    QString verifyCode;    // the key of an encrypted stream
    int64_t startStampMs = 0; // time of the first picture
    int64_t endStampMs = 0;   // playback and download: pictures from here on are not sent
    bool fromDevice = false;  // playback and download: the device's storage, not the cloud's
    int downloadPaceMs = 0;   // download: ms per picture (the camera's "downloadPaceMs"); 0 as fast as read
    CameraFault fault;
    QString accessToken; // the open's: the fetch and the controls come with it

    // Controls; guarded by controlMutex.
    mutable std::mutex controlMutex;
    bool paused = false;
    int scale = 1; // speed code: 1 normal, 2k faster by 2^k, 2k+1 slower by 2^k
    bool taken = false;
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
};

// The open streams by id. Any thread may call any member.
class VideoStreams
{
public:
    // Registers the stream under a new id (written into it) and returns it.
    QString open(std::shared_ptr<OpenStream> stream);
    // The stream for its one fetch with the open's token; null for an unknown
    // id, another token or a second fetch.
    std::shared_ptr<OpenStream> take(const QString &id, const QString &accessToken);
    // {"pause": bool} and/or {"scale": code} with the open's token; false for
    // an unknown id, another token or bad values.
    bool control(const QString &id, const QString &accessToken, const QJsonObject &controls);
    void remove(const QString &id);
    // The open streams, for tests: [{"id", "kind", "deviceSerial", "channelNo", "paused", "scale", "taken"}].
    QJsonArray list() const;

private:
    mutable std::mutex m_streamsMutex;
    std::map<QString, std::shared_ptr<OpenStream>> m_streams; // guarded by m_streamsMutex
    uint64_t m_nextId = 0;                                   // guarded by m_streamsMutex
};
