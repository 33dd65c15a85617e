#pragma once

// Leases the SDK's access token for the calls made while it lives, on the
// thread that made it (see VistreaSDK_LeaseAccessToken): the one gate of the
// process, shared by every module, so that a call reads the token its caller
// chose whatever another module set. Keep it around the SDK calls alone.

#include "vistreasdk.h"

#include <string>

class VistreaTokenLease
{
public:
    explicit VistreaTokenLease(const std::string& token)
        : m_held(VistreaSDK_LeaseAccessToken(token.c_str()) == 0)
        // One refused for its wait is held as refused (the calls under it
        // fail with the time-out) and ended like a lease.
        , m_ends(m_held || VistreaSDK_GetLastErrorCode() == VISTREA_E_NETWORK)
    {
    }
    ~VistreaTokenLease()
    {
        if (m_ends)
            VistreaSDK_EndAccessTokenLease();
    }
    VistreaTokenLease(const VistreaTokenLease&) = delete;
    VistreaTokenLease& operator=(const VistreaTokenLease&) = delete;

    // False when the thread held a lease of another token (the call would
    // run with that token), or when the lease was not let in in time (the
    // call fails with VISTREA_E_NETWORK).
    bool held() const { return m_held; }

private:
    bool m_held;
    bool m_ends;
};
