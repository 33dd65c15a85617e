/*
 * Keeps one error record per thread, so a failure on one thread leaves what another reads
 * unchanged. fail writes the record and the getters read it without clearing it, so it still holds
 * the old failure after a later call that succeeds without touching it.
 */
#include "lasterror.h"

#include "vistreasdk.h"

namespace vistrea {

namespace {

struct LastError {
    int code = 0;
    std::string desc;
};

thread_local LastError t_lastError;

} // namespace

int fail(int code, const std::string& desc)
{
    t_lastError.code = code;
    // Copied into the record, so desc may be a temporary.
    t_lastError.desc = desc.empty() ? std::string(describe(code)) : desc;
    return -1;
}

int lastErrorCode()
{
    return t_lastError.code;
}

const char* lastErrorDesc()
{
    // Points into this thread's record: the next fail on the thread, or the thread's end, can
    // invalidate it.
    return t_lastError.desc.c_str();
}

// Returns string literals, never null, so fail can build a std::string from any code.
const char* describe(int code)
{
    switch (code) {
    case 0:
        return "";
    case VISTREA_E_NOT_INIT:
        return "SDK未初始化";
    case VISTREA_E_NO_SESSION:
        return "会话不存在";
    case VISTREA_E_NO_MEMORY:
        return "内存不足";
    case VISTREA_E_NOT_SUPPORTED:
        return "不支持的操作";
    case VISTREA_E_STATE:
        return "当前没有可操作的播放";
    case VISTREA_E_NO_SERVER:
        return "未配置服务地址";
    case VISTREA_E_NETWORK:
        return "网络连接超时";
    case VISTREA_E_NO_RECORD:
        return "指定时间段内录像记录不存在";
    case VISTREA_E_SEARCH_BUSY:
        return "录像查询正在进行";
    case VISTREA_E_PICTURE_CODE:
        return "图片解密失败,验证码错误";
    case VISTREA_E_PICTURE_EXPIRED:
        return "图片已过期";
    case VISTREA_E_PARAMETER:
        return "参数错误";
    case VISTREA_E_TOKEN:
        return "accessToken异常或过期";
    case VISTREA_E_NO_CHANNEL:
        return "通道不存在";
    case VISTREA_E_VERIFY_CODE:
        return "验证码错误";
    case VISTREA_E_HEADER_TIMEOUT:
        return "等待流头超时";
    case VISTREA_E_LINK_BROKEN:
        return "链路断开";
    default:
        return "";
    }
}

} // namespace vistrea
