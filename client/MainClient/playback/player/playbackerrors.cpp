/*
 * Turns the SDK's play errors and stop codes into the texts shown to the user. Info texts and
 * numeric codes have tables of their own, searched from the top for an exact match. A numeric code
 * may also mean that nothing is to be shown or that the range has ended, which the Outcome tells
 * the caller. Stops in the middle of a playback use a separate, much shorter choice.
 */
#include "playbackerrors.h"

#include <cstring>

namespace {

struct InfoText
{
    const char* info;
    const char* text;
};

const InfoText kInfoTexts[] = {
    {"UE110", "设备不支持该清晰度类型"},
    {"UE001", "accesstoken失效"},
    {"UE101", "设备连接数过大，停止其他连接后再试试"},
    {"UE102", "设备不在线，确认设备上线之后重试"},
    {"UE104", "验证码错误"},
    {"UE105", "视频播放失败"},
    {"UE103", "播放失败,请求连接设备超时，请检查设备网络连接"},
    {"UE106", "当前账号开启了终端绑定，只允许指定设备登录操作"},
    {"UE108", "未查找到录像文件"},
    {"UE109", "取流并发路数受限"},
};

struct CodeText
{
    unsigned int code;
    const char* text;
};

// Several codes may share one text, but a code should stand here once, as the search takes the
// first match.
const CodeText kCodeTexts[] = {
    {502012, "验证码错误"},
    {502021, "流媒体向设备发送或接受信令超时"},
    {525405, "流媒体向设备发送或接受信令超时"},
    {502027, "等待流头超时"},
    {502059, "获取的token为空"},
    {502604, "设备不在线"},
    {503121, "设备不在线"},
    {510121, "设备不在线"},
    {525404, "设备不在线"},
    {550012, "设备不在线"},
    {506499, "认证服务返回错误"},
    {508106, "设备取流失败"},
    {510024, "相同序列号短时间内大量重复请求"},
    {510041, "设备无法响应"},
    {510045, "没有可用资源，设备连接上线"},
    {510046, "设备通道错误"},
    {525415, "设备通道错误"},
    {510053, "设备不支持该码流类型"},
    {525451, "设备不支持该码流类型"},
    {510066, "不支持的回放类型"},
    {510083, "设备资源受限"},
    {510122, "为了保护设备，拒绝请求"},
    {510209, "连接服务器失败"},
    {520037, "中转取流请求超时，网络或设备不推流"},
    {525557, "中转取流请求超时，网络或设备不推流"},
    {525410, "设备达到最大连接数"},
    {525416, "设备达到最大连接数"},
    {525411, "Token无权限访问,请查看设备是否存在"},
    {550017, "Token无权限访问,请查看设备是否存在"},
    {525452, "设备连接预览流媒体服务器失败"},
    {525491, "相同请求正在处理，拒绝本次处理"},
    {525544, "设备返回无视频源"},
    {525546, "中转取流并发2路限制"},
    {525547, "同时观看路数已达到上限"},
};

} // namespace

// On false *text is left untouched, so the caller can go on to exceptionText with the numeric
// code.
bool CPlaybackErrors::infoText(const char* info, QString* text)
{
    if (!info)
        return false;
    for (const InfoText& entry : kInfoTexts) {
        if (std::strcmp(entry.info, info) == 0) {
            *text = QString::fromUtf8(entry.text);
            return true;
        }
    }
    return false;
}

// The two special codes are tested before the table, and *text is cleared first, so Silent and
// RangeEnd come with an empty text. A code missing from the table still gives Outcome::Text, with
// the general text at the end.
CPlaybackErrors::Outcome CPlaybackErrors::exceptionText(unsigned int code, QString* text)
{
    text->clear();
    if (code == 0 || code == 502028)
        return Outcome::Silent;
    if (code == 510425)
        return Outcome::RangeEnd;
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == code) {
            *text = QString::fromUtf8(entry.text);
            return Outcome::Text;
        }
    }
    *text = QStringLiteral("播放异常");
    return Outcome::Text;
}

// An unlisted code gives an empty string here, unlike exceptionText with its general text.
QString CPlaybackErrors::midStopText(unsigned int code)
{
    switch (code) {
    case 3209:
        return QStringLiteral("结束:连接服务器失败");
    case 525416:
        return QStringLiteral("设备达到最大连接数");
    case 23:
        return QStringLiteral("收到异常结束");
    default:
        return QString();
    }
}
