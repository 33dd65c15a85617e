#pragma once

// The cloud-video SDK calls of the alarm clip player, forwarding to the
// library's TavloVistrea wrapper. The player holds one through a shared
// pointer so that its short-lived search thread may outlive the player.
// Tests derive a scripted one.
//
// The access token set here is the player's: the SDK's token is one for the
// whole process, shared with the other modules, so the search and the start
// lease it from the SDK around their calls rather than trust what is set.
// Any thread.

#include "vistreasdk.h"

#include <mutex>
#include <string>

class CClipSdk
{
public:
    virtual ~CClipSdk() = default;

    virtual std::string AllocSession(VISTREA_MessageCallBack messageCallBack, void* user);
    virtual int FreeSession(const std::string& sessionId);
    virtual int SetDataCallBack(const std::string& sessionId, VISTREA_DataCallBack dataCallBack, void* user);
    virtual int SetAccessToken(const std::string& token);
    virtual int StartSearch(const std::string& sessionId, const std::string& serial, int channelNo,
                            const std::string& startTime, const std::string& endTime, int searchType);
    virtual int GetLastErrorCode();
    virtual int StartPlayBackEx(const std::string& sessionId, unsigned long hWnd, const std::string& serial,
                                int channelNo, const std::string& verifyCode, const std::string& startTime,
                                const std::string& endTime);
    virtual int PlayBackPause(const std::string& sessionId);
    virtual int PlayBackResume(const std::string& sessionId);
    virtual int StopPlayBackEx(const std::string& sessionId);
    virtual int GetOSDTime(const std::string& sessionId, VISTREA_OSD_TIME* osdTime);

private:
    std::string token() const;

    mutable std::mutex m_tokenMutex;
    std::string m_token;
};
