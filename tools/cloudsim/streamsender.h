#pragma once

#include "clipcache.h"
#include "videostreams.h"

#include <chrono>
#include <memory>
#include <string>

class FailureInjector;
namespace httplib {
class DataSink;
}

// Sends one stream in the SDK's framing (vistreawire.h) on the HTTP thread
// that serves its fetch: the header, then the clip's records looped, each
// re-stamped with the stream's time and, for encrypted cameras, encrypted
// with the camera's verification code; live and playback paced at the clip's
// frame rate (times the speed), downloads from a device's storage at
// kDeviceDownloadSpeed times that (the device's upload), from the cloud as
// fast as the client reads.
// Honours the stream's controls and faults; ends when the client goes away or
// the simulator stops.
class StreamSender
{
public:
    StreamSender(std::shared_ptr<OpenStream> stream, std::shared_ptr<const VideoClip> clip,
                 FailureInjector &stopper, int localPort, int peerPort);

    // The chunked content provider's body: true after a clean end, false to
    // cut the connection.
    bool run(httplib::DataSink &sink);

    static constexpr int kDeviceDownloadSpeed = 16;

private:
    using Clock = std::chrono::steady_clock;

    bool write(httplib::DataSink &sink, uint8_t kind, const void *payload, size_t length);
    bool writeEvent(httplib::DataSink &sink, int code, const QString &info, int type);
    // Waits until the picture at media time `mediaMs` is due; false when the stream must end.
    bool pace(httplib::DataSink &sink, int64_t mediaMs);
    bool gone();

    const std::shared_ptr<OpenStream> m_stream;
    const std::shared_ptr<const VideoClip> m_clip;
    FailureInjector &m_stopper;
    const int m_localPort;
    const int m_peerPort;
    int m_fd = -1;

    // Pacing: the picture at m_anchorMedia was due at m_anchorTime; speed m_scale.
    Clock::time_point m_anchorTime;
    int64_t m_anchorMedia = 0;
    int m_scale = 1;
    double m_baseSpeed = 1.0; // media ms per real ms at speed code 1
    bool m_paused = false;
};
