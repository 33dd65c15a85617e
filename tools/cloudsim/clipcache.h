#pragma once

#include "tvsstream.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// One camera's clip in memory, as the clip maker wrote it: the streams loop it.
struct VideoClip
{
    struct Record
    {
        tvs::TvsRecord head {};
        QByteArray payload;
        int64_t offsetMs = 0; // from the clip's first record
    };

    tvs::TvsHeader header {};
    std::vector<Record> records;
    int64_t durationMs = 0; // one loop, including the last picture's time
};

// The clips of the cameras: one per serial, channel and picture size, encoded
// once (with FFmpeg's libraries, through the clip maker) into the clip folder
// on first request and kept in memory afterwards. Files that an earlier run
// left in the folder are reused. Any thread may ask; a clip being made is made
// once, the other askers wait for it.
class ClipCache
{
public:
    // folder empty: a folder of this user's under the system's temporary one.
    explicit ClipCache(const QString &folder);

    // Null when it cannot be made (logged).
    std::shared_ptr<const VideoClip> clip(const QString &deviceSerial, int channelNo, const QSize &size);

    static const int kFps = 15;
    static const int kSeconds = 10;

private:
    std::shared_ptr<const VideoClip> make(const QString &deviceSerial, int channelNo, const QSize &size) const;

    const QString m_folder;
    std::mutex m_clipsMutex;
    std::map<QString, std::shared_future<std::shared_ptr<const VideoClip>>> m_clips; // guarded by m_clipsMutex
};
