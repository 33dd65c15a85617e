#pragma once

// The texts that the live play engine shows for the SDK's and the service's
// error codes, and whether an automatic restart is worth trying. Stateless;
// any thread.

#include <QString>

struct PlayErrorText
{
    QString text;
    bool reload = false; // an automatic restart may help
};

namespace PlayErrorTexts {

// Texts that the window compares with what the engine reports.
inline constexpr char kWrongVerifyCode[] = "验证码错误";
inline constexpr char kTokenEmpty[] = "获取的token为空";
inline constexpr char kResolutionUnsupported[] = "设备不支持当前分辨率";
inline constexpr char kStreamError[] = "取流异常";
inline constexpr char kLiveViewFailed[] = "预览失败";

// A live play start that the SDK refused at once (its last error code).
PlayErrorText startError(int lastErrorCode);
// A play exception whose info text is one of the service's "UE..." codes;
// false for any other text (or none).
bool infoError(const char* info, PlayErrorText* out);
// A play exception by its error code; unlisted codes give "播放异常" with reload.
PlayErrorText exceptionError(unsigned errorCode);
// A PTZ command that failed on the device.
QString ptzError(unsigned errorCode);

} // namespace PlayErrorTexts
