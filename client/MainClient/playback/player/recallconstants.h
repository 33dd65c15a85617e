#pragma once

// Numbers of the playback pane and its engine: play messages, timers, decoder
// settings, settings keys and the statistics record type; and how the pane
// turns the texts of its sources into QStrings.

#include <QString>

// A text of the sources (UTF-8).
inline QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Play messages of CPlayThread::SetMessageSig and CChildWndPlay::SetPlayMessage.
enum PlayInfo : int {
    PLAY_INFO_LOADING = 0,
    PLAY_INFO_RETRY = 1,
    PLAY_INFO_FAILURE = 2,
    PLAY_INFO_STOP = 3,
    PLAY_INFO_ISPLAYING = 4,
    PLAY_TO_ENDTIME = 5,
    PLAY_INFO_STOP2 = 6,
};

namespace RecallConstants {

// Record sources (and search types).
constexpr int kDeviceStorage = 1;
constexpr int kCloud = 2;

// Pane
constexpr int kNoFirstFrameMs = 30000;  // StartPlay to the first picture
constexpr int kFrameWatchdogMs = 1500;  // one tick of the picture watchdog
constexpr int kStillPictureTick = 2;    // from this tick the last picture shows under the animation
constexpr int kStallGiveUpTick = 20;    // ticks without a picture before the pane gives up
constexpr int kNamesTimeoutMs = 10000;  // organisation path and group look-ups
constexpr int kClickMs = 500;           // a press becomes a click unless a double click comes first
constexpr int kToastMs = 3000;
constexpr int kSourceSwitchWaitMs = 5000; // longest wait for the stop before a source switch

// Engine
constexpr unsigned kSourceBufferBytes = 4194304;
constexpr int kStreamKeyBytes = 128;
constexpr int kStreamKeyType = 1;
constexpr int kStreamKeyBits = 128;
constexpr int kPrivateDataMask = 63;
constexpr int kPositionReportMs = 1000;
constexpr int kZoomAttempts = 3;
constexpr int kDetailWaitMs = 2000;     // longest the GUI waits for the device detail
constexpr int kDetailRefreshCode = 100028;

// SDK and service codes the engine tells apart.
constexpr int kCodeTokenInvalid = 310002;
constexpr int kCodeNoChannel = 320001;
constexpr int kCodeNoRecord = 200003;
constexpr int kCodeRangeEnd = 510425;
constexpr int kCodeSilent = 502028;

// Usage statistics of playback.
constexpr char kDcLogFrameTime[] = "saas_pcclient_frmtm";

// Settings keys of global_cfg.cfg.
constexpr char kCfgSnapFolder[] = "snap_folder";
constexpr char kCfgRecFolder[] = "rec_folder";
constexpr char kCfgOpenAi[] = "open_ai";

// Menu permissions of the playback controls.
constexpr int kMenuLocalRecord = 14;
constexpr int kMenuSnapshot = 15;

} // namespace RecallConstants
