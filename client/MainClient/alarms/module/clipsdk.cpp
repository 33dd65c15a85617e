/*
 * Passes the clip player's calls to the shared TavloVistrea instance and hands its results back
 * unchanged. The only state kept here is a mutex-guarded copy of the access token: SetAccessToken
 * stores it, and StartSearch and StartPlayBackEx read it through token() to build their lease. The
 * other calls go through without a lease.
 */
#include "clipsdk.h"

#include "tavlovistrea.h"
#include "vistreatokenlease.h"

std::string CClipSdk::AllocSession(VISTREA_MessageCallBack messageCallBack, void* user)
{
    return TavloVistrea::GetInstance()->AllocSession(messageCallBack, user);
}

int CClipSdk::FreeSession(const std::string& sessionId)
{
    return TavloVistrea::GetInstance()->FreeSession(sessionId.c_str());
}

int CClipSdk::SetDataCallBack(const std::string& sessionId, VISTREA_DataCallBack dataCallBack, void* user)
{
    return TavloVistrea::GetInstance()->SetDataCallBack(sessionId.c_str(), dataCallBack, user);
}

int CClipSdk::SetAccessToken(const std::string& token)
{
    {
        // The inner block drops the mutex before the library call below, so token() in another
        // thread never waits for that call.
        std::lock_guard<std::mutex> lock(m_tokenMutex);
        m_token = token;
    }
    return TavloVistrea::GetInstance()->SetAccessToken(token.c_str());
}

std::string CClipSdk::token() const
{
    // The copy to return is made before the lock is released, so a concurrent SetAccessToken
    // cannot change the string halfway through.
    std::lock_guard<std::mutex> lock(m_tokenMutex);
    return m_token;
}

int CClipSdk::StartSearch(const std::string& sessionId, const std::string& serial, int channelNo,
                          const std::string& startTime, const std::string& endTime, int searchType)
{
    // The lease must be a named local: it is then destroyed after the call in the return statement
    // has finished. An unnamed temporary would end at its own semicolon, before the search starts.
    VistreaTokenLease lease(token());
    return TavloVistrea::GetInstance()->StartSearch(sessionId.c_str(), serial.c_str(), channelNo, startTime.c_str(),
                                                    endTime.c_str(), searchType);
}

int CClipSdk::GetLastErrorCode()
{
    return TavloVistrea::GetInstance()->GetLastErrorCode();
}

int CClipSdk::StartPlayBackEx(const std::string& sessionId, unsigned long hWnd, const std::string& serial,
                              int channelNo, const std::string& verifyCode, const std::string& startTime,
                              const std::string& endTime)
{
    // The lease covers the start call only and ends when this method returns, while playback may
    // go on.
    VistreaTokenLease lease(token());
    return TavloVistrea::GetInstance()->StartPlayBackEx(sessionId.c_str(), hWnd, serial.c_str(), channelNo,
                                                        verifyCode.c_str(), startTime.c_str(), endTime.c_str());
}

int CClipSdk::PlayBackPause(const std::string& sessionId)
{
    return TavloVistrea::GetInstance()->PlayBackPause(sessionId.c_str());
}

int CClipSdk::PlayBackResume(const std::string& sessionId)
{
    return TavloVistrea::GetInstance()->PlayBackResume(sessionId.c_str());
}

int CClipSdk::StopPlayBackEx(const std::string& sessionId)
{
    return TavloVistrea::GetInstance()->StopPlayBackEx(sessionId.c_str());
}

int CClipSdk::GetOSDTime(const std::string& sessionId, VISTREA_OSD_TIME* osdTime)
{
    return TavloVistrea::GetInstance()->GetOSDTime(sessionId.c_str(), osdTime);
}
