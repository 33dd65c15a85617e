/*
 * Wraps one map in a mutex; the first code added for a key stays, and find() copies it out while
 * the lock is held.
 */
#include "camencryptcodemap.h"

CCamEncryptCodeMap g_pCamEncryptCodeMap;

bool CCamEncryptCodeMap::find(const std::string& key, std::string* code) const
{
    std::lock_guard<std::mutex> lock(m_codesMutex);
    const auto it = m_codes.find(key);
    if (it == m_codes.end())
        return false;
    *code = it->second;
    return true;
}

bool CCamEncryptCodeMap::insertIfAbsent(const std::string& key, const std::string& code)
{
    std::lock_guard<std::mutex> lock(m_codesMutex);
    return m_codes.emplace(key, code).second;
}
