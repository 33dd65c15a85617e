#pragma once

// Module-wide state and constants of the alarm library shared by the module and its views.
// GUI thread only.

#include <QtGlobal>

// The views are part of the library's interface to its tests and tools.
#ifndef ALARMVIEWS_EXPORT
#define ALARMVIEWS_EXPORT __attribute__((visibility("default")))
#endif

#include <map>
#include <string>
#include <vector>

// Ids of the messages checked for batch deletion, at most 100.
extern ALARMVIEWS_EXPORT std::vector<quint64> g_DeleteMsgList;
// Verification codes typed by the user, by serial followed by the decimal
// channel number.
extern ALARMVIEWS_EXPORT std::map<std::string, std::string> g_mapTypedCamCode;
// The same map under the name the list rows know it by.
#define g_mapDevVerifyCode g_mapTypedCamCode

constexpr int kMaxDeleteMsgs = 100;

// The module word of the library's log lines.
constexpr char kAlertDeskLogModule[] = "AlertDesk";
// The SDK's answer to a picture whose stored time is over.
constexpr int kSdkPictureExpired = 200008;
