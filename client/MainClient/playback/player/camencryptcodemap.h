#pragma once

// CCamEncryptCodeMap: the verification codes that a user typed and that then
// played, by camera key (device serial followed by the channel number). Held
// in memory only, for the life of the library, never saved or logged. The
// panes read and add to it; the cloud download reads it. Any thread.

#include <map>
#include <mutex>
#include <string>

class CCamEncryptCodeMap
{
public:
    // The code of the key; false when there is none.
    bool find(const std::string& key, std::string* code) const;
    // Adds the code unless the key has one; true when it was added.
    bool insertIfAbsent(const std::string& key, const std::string& code);

private:
    mutable std::mutex m_codesMutex;
    std::map<std::string, std::string> m_codes; // guarded by m_codesMutex
};

extern CCamEncryptCodeMap g_pCamEncryptCodeMap;
