#pragma once

// The SDK's access token is one value for the whole process, read by the
// call that follows it: whoever sets a camera's token and makes the call
// (the playback engines, the download workers) holds this lock across both,
// so that no other caller swaps the token in between.

#include <mutex>

inline std::mutex& recallSdkTokenLock()
{
    static std::mutex s_lock;
    return s_lock;
}
