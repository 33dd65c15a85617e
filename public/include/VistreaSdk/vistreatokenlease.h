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
    {
    }
    ~VistreaTokenLease()
    {
        if (m_held)
            VistreaSDK_EndAccessTokenLease();
    }
    VistreaTokenLease(const VistreaTokenLease&) = delete;
    VistreaTokenLease& operator=(const VistreaTokenLease&) = delete;

    // False when the thread held a lease of another token: the call would
    // run with that token.
    bool held() const { return m_held; }

private:
    bool m_held;
};
