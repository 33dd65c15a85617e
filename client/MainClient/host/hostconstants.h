#pragma once

// Ids, names and texts of the host window shared by its parts.

namespace HostConst {

// The module word of the host's log lines.
constexpr char kLogModule[] = "MainClient";

// Module types; 0 is the settings page.
constexpr int kSettingsPage = 0;
constexpr int kLiveView = 1;
constexpr int kPlayback = 2;
constexpr int kAlarms = 3;
constexpr int kLanDevices = 4;

// Application id of the host in the launcher.
constexpr int kHostAppId = 1;

// Menu permission ids.
constexpr int kPermPlayback = 8;
constexpr int kPermAlarms = 9;
constexpr int kPermLanDevices = 24;

// Pages of tabWidget from the form.
constexpr int kEmptyPage = 0;
constexpr int kSetupPage = 1;

constexpr int kWatchdogMs = 10000;
// Sign-ins elsewhere reported earlier than this after start are ignored.
constexpr int kAnotherLoginGraceMs = 30000;
constexpr qint64 kOneDayMs = 86400000;
// The close statistic is waited for this long inside the save message.
constexpr int kCloseStatisticWaitMs = 2000;
// Exit code of the watchdog: the launcher vanished without a word.
constexpr int kWatchdogExitCode = 3;
// Largest token record taken from a WM_COPYDATA.
constexpr unsigned long kMaxTokenBytes = 16 * 1024;

constexpr int kDefaultWidth = 1366;
constexpr int kDefaultHeight = 768;

} // namespace HostConst
