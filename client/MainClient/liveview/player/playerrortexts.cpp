/*
 * Turns error codes and info texts into a PlayErrorText: the text to show and whether an automatic
 * restart may help. Three constant tables hold the rows, and each lookup walks its table from the
 * top and returns at the first match. Start errors go through a switch instead. infoError can
 * report that it knows no answer, while the other lookups end in a general text, so a caller tries
 * infoError first and exceptionError after it.
 */
#include "playerrortexts.h"

#include <cstring>

namespace {

struct InfoRow
{
    const char* info;
    const char* text;
    bool reload;
};

struct CodeRow
{
    unsigned code;
    const char* text;
    bool reload;
};

// Each code stands here once, so the order of the rows has no effect. A text shared with the
// window must come from its PlayErrorTexts constant, because the window compares it.
const InfoRow kInfoRows[] = {
    {"UE001", "accesstoken失效", false},
    {"UE101", "设备连接数过大，停止其他连接后再试试", false},
    {"UE102", "设备不在线，确认设备上线之后重试", false},
    {"UE104", PlayErrorTexts::kWrongVerifyCode, false},
    {"UE105", "视频播放失败", true},
    {"UE103", "播放失败,请求连接设备超时，请检查设备网络连接", true},
    {"UE106", "当前账号开启了终端绑定，只允许指定设备登录操作", false},
    {"UE108", "未查找到录像文件", false},
    {"UE109", "取流并发路数受限", false},
};

const CodeRow kCodeRows[] = {
    {502012, PlayErrorTexts::kWrongVerifyCode, false},
    {502021, "流媒体向设备发送或接受信令超时", true},
    {525405, "流媒体向设备发送或接受信令超时", true},
    {502027, "等待流头超时", true},
    {502059, PlayErrorTexts::kTokenEmpty, false},
    {502604, "设备不在线", false},
    {503121, "设备不在线", false},
    {510121, "设备不在线", false},
    {525404, "设备不在线", false},
    {550012, "设备不在线", false},
    {506499, "认证服务返回错误", false},
    {508106, "设备取流失败", false},
    {510024, "相同序列号短时间内大量重复请求", false},
    {510041, "设备无法响应", true},
    {510045, "没有可用资源，设备连接上线", false},
    {510046, "设备通道错误", false},
    {525415, "设备通道错误", false},
    {510053, PlayErrorTexts::kResolutionUnsupported, false},
    {525451, PlayErrorTexts::kResolutionUnsupported, false},
    {510066, "不支持的回放类型", false},
    {510083, "设备资源受限", false},
    {510122, "为了保护设备，拒绝请求", false},
    {510127, "设备开启隐私保护", false},
    {525409, "设备开启隐私保护", false},
    {510209, "连接服务器失败", true},
    {510290, "连接服务器或设备失败", false},
    {520027, "链路断开", false},
    {520037, "中转取流请求超时，网络或设备不推流", true},
    {525557, "中转取流请求超时，网络或设备不推流", true},
    {525410, "设备达到最大连接数", false},
    {525416, "设备达到最大连接数", false},
    {525411, "Token无权限访问,请查看设备是否存在", false},
    {550017, "Token无权限访问,请查看设备是否存在", false},
    {525452, "设备连接预览流媒体服务器失败", true},
    {525491, "相同请求正在处理，拒绝本次处理", false},
    {525544, "设备返回无视频源", false},
    {525546, "中转取流并发2路限制", false},
    {525547, "同时观看路数已达到上限", false},
};

const CodeRow kPtzRows[] = {
    {510004, "系统内部错误", false},
    {510459, "云台操作失败", false},
    {510515, "云台到达上限位", false},
    {510516, "云台到达下限位", false},
    {510517, "云台到达左限位", false},
    {510518, "云台到达右限位", false},
};

// The literals hold Chinese text and are decoded as UTF-8, whatever the system's code page is.
PlayErrorText make(const char* text, bool reload)
{
    PlayErrorText out;
    out.text = QString::fromUtf8(text);
    out.reload = reload;
    return out;
}

} // namespace

namespace PlayErrorTexts {

PlayErrorText startError(int lastErrorCode)
{
    switch (lastErrorCode) {
    case 320001:
        return make("通道不存在", false);
    case 310001:
        return make("参数错误", false);
    case 100028:
        return make("流媒体服务器连接超时", true);
    case 310002:
        return make("accessToken异常或过期", false);
    default:
        return make(kLiveViewFailed, true);
    }
}

// On false, out keeps what it held. A null out is allowed and makes this a plain test for a listed
// code.
bool infoError(const char* info, PlayErrorText* out)
{
    if (!info)
        return false;
    for (const InfoRow& row : kInfoRows) {
        // The whole text must match: "UE104" is found, while "UE104 " or "ue104" is not.
        if (std::strcmp(info, row.info) == 0) {
            if (out)
                *out = make(row.text, row.reload);
            return true;
        }
    }
    return false;
}

// For example, 510041 gives "设备无法响应" with reload, 510046 gives "设备通道错误" without it, and 1 reaches
// the end and gets the general text.
PlayErrorText exceptionError(unsigned errorCode)
{
    for (const CodeRow& row : kCodeRows) {
        if (row.code == errorCode)
            return make(row.text, row.reload);
    }
    return make("播放异常", true);
}

QString ptzError(unsigned errorCode)
{
    for (const CodeRow& row : kPtzRows) {
        if (row.code == errorCode)
            return QString::fromUtf8(row.text);
    }
    return QString::fromUtf8("云台操作失败");
}

} // namespace PlayErrorTexts
