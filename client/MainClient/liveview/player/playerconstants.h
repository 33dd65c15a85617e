#pragma once

// Numbers of the live play window and its engine: play messages, time-outs,
// decoder settings and the names of the files they write.

// Play messages of CChildWndPlay::SetPlayMessage and CPlayThread::SetMessageSig.
enum PlayInfo : int {
    PLAY_INFO_LOADING = 0,
    PLAY_INFO_STOP = 3,
    PLAY_INFO_ISPLAYING = 4,
};

namespace PlayerConstants {

// Window
constexpr int kFirstFrameTimeoutMs = 30000; // start to first picture
constexpr int kFrameWatchdogMs = 500;       // one tick of the picture watchdog
constexpr int kFrameSignalGapMs = 400;      // pictures flowing: at most one report to the window this often
constexpr int kStallCoverTicks = 4;         // ticks that may show the cover picture
constexpr int kStallRestartTicks = 30;      // ticks without a picture before a restart
constexpr int kMaxRetry = 5;                // one start plus four automatic restarts
constexpr int kResizeSettleMs = 2000;       // Qt keeps painting this long after a resize

// Engine
constexpr unsigned kSourceBufferBytes = 4194304; // the decoder's source buffer per port
constexpr int kStreamKeyBytes = 128;             // buffer of the stream key (type 1, 128 bits)
constexpr int kStreamKeyType = 1;
constexpr int kStreamKeyBits = 128;
constexpr int kPrivateDataMask = 63;             // every kind of intelligent-analysis drawing
constexpr int kPtzSpeed = 7;
constexpr int kSoundVolume = 100;
constexpr int kDetailTimeoutMs = 10000;          // the open platform's device detail
constexpr int kCoverFirstWithinMs = 10000;       // first cover only this soon after the first picture
constexpr int kCoverRefreshMs = 30000;
constexpr int kCoverFirstWaitMs = 3000;    // the first cover waits this long at most for other windows' first pictures
constexpr int kCoverFirstWaitStepMs = 50;
constexpr int kCoverReadWaitMs = 1000;     // a loading window's cover read waits this long at most for other windows' first pictures
constexpr int kCoverReadWaitStepMs = 25;
constexpr int kDetailWaitMs = 3000;     // a start's device detail request waits this long at most for other windows' first pictures
constexpr int kCamPosWaitMs = 3000;     // a start's organisation path or groups request waits this long at most, likewise
constexpr int kCamPosWaitStepMs = 50;
constexpr int kDetailWaitStepMs = 50;
constexpr int kJpegErrBufferSmall = 34;          // the decoder's "buffer too small"

// Usage statistics of first frames.
constexpr char kDcLogFirstFrame[] = "saas_pcclient_frmtm";

// Settings keys of global_cfg.cfg.
constexpr char kCfgSnapFolder[] = "snap_folder";
constexpr char kCfgRecFolder[] = "rec_folder";
constexpr char kCfgOpenAi[] = "open_ai";

} // namespace PlayerConstants
