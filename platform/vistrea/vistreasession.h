#pragma once

// One SDK session: its callbacks (through its callback thread), the stream it
// runs (live, playback or download; one at a time), record searches, voice
// talk, PTZ commands and sound. Created by VistreaCore; the C functions reach
// it by id. Any thread may call any member; close() is final.

#include "callbackdispatcher.h"
#include "cloudclient.h"
#include "serialworker.h"
#include "streamreader.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vistrea {

class WindowPlayer;

class VistreaSession
{
public:
    enum Source { DeviceStorage = 1, Cloud = 2 };

    struct StreamRequest {
        StreamKind kind = StreamKind::Live;
        VISTREA_HWND window = 0;
        std::string deviceSerial;
        int channelNo = 0;
        std::string verifyCode;
        int videoLevel = 2;       // live
        Source source = DeviceStorage; // playback and download
        std::string startTime;    // playback and download, "yyyy-MM-dd hh:mm:ss"
        std::string endTime;
    };

    VistreaSession(std::string id, VISTREA_MessageCallBack messageCallBack, void* user);
    ~VistreaSession();

    VistreaSession(const VistreaSession&) = delete;
    VistreaSession& operator=(const VistreaSession&) = delete;

    const std::string& id() const { return m_id; }
    void setDataCallBack(VISTREA_DataCallBack callBack, void* user);
    void setConfig(int item, int value);

    // Results: 0, or the error code the C function fails with.
    int startStream(const ServiceEndpoint& endpoint, int headerTimeoutMs, StreamRequest request);
    // Ends the running stream; reports stopMessage (generation 0) unless it is negative.
    void stopStream(int stopMessage);
    // Act on the running stream with the access token it was opened with.
    int pause(const ServiceEndpoint& endpoint, bool paused);
    int setScale(const ServiceEndpoint& endpoint, int scale);
    int osdTime(VISTREA_OSD_TIME* time) const;
    Source playbackSource() const { return m_playbackSource; }

    int search(const ServiceEndpoint& endpoint, const std::string& deviceSerial, int channelNo,
        const std::string& startTime, const std::string& endTime, int searchType);

    int startTalk(const ServiceEndpoint& endpoint, const std::string& deviceSerial, int channelNo);
    // With the access token the talk was started with.
    int stopTalk(const ServiceEndpoint& endpoint);
    int ptz(const ServiceEndpoint& endpoint, const std::string& deviceSerial, int channelNo, int command, int action,
        int speed);

    int openSound(bool on);
    int setVolume(int volume);
    int volume() const { return m_volume; }

    // The SDK shut down: the stream ends without a message, talk is forgotten.
    void halt();
    // FreeSession: halt, then no callback after return (unless called from one).
    void close();

private:
    // Under m_streamMutex: moves the running stream aside, cancelled.
    void retireStreamLocked();
    void reapRetired(bool all);
    std::string runningStreamId() const;

    const std::string m_id;
    CallbackDispatcher m_dispatcher;
    SerialWorker m_control; // talk and PTZ requests, in order

    std::mutex m_startMutex; // one start at a time; held across the service's answer
    mutable std::mutex m_streamMutex; // guards the members up to m_stopEpoch
    std::unique_ptr<StreamReader> m_stream;
    std::vector<std::unique_ptr<StreamReader>> m_retired;
    std::shared_ptr<WindowPlayer> m_player;
    std::string m_streamToken; // the access token the running stream was opened with
    uint64_t m_nextGeneration = 0;
    uint64_t m_stopEpoch = 0; // counts stops, so a start that a stop overtook stays stopped

    std::atomic<Source> m_playbackSource{DeviceStorage};
    // The service said that stops of the running stream go unconfirmed (a test knob).
    std::atomic<bool> m_stopUnconfirmed{false};
    std::atomic<bool> m_searching{false};
    std::atomic<bool> m_talkWanted{false};
    std::mutex m_talkMutex; // guards the talk's camera and token
    std::string m_talkSerial;
    std::string m_talkToken;
    int m_talkChannel = 0;
    std::atomic<int> m_nvrTalk{0};
    std::atomic<bool> m_soundOn{false};
    std::atomic<int> m_volume{50};
    std::atomic<bool> m_closed{false};
};

} // namespace vistrea
