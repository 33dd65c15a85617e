#pragma once

// Config::CConfigMgr: the host's one entry to its settings file and owner of
// its login history. File names are taken relative to one configured folder.
// GUI thread only; creation is thread-safe.

#include "loginhistory.h"

#include <string>

namespace Config {

class CConfigMgr
{
public:
    // Created on the first call (which loads the login history), destroyed at
    // program exit.
    static CConfigMgr* GetInstance();

    // Later file names are taken in dir + "/"; until then in the current folder.
    void SetCfgDir(const std::string& dir);

    std::string GetValue(const std::string& fileName, const std::string& key, const std::string& def);
    int GetIntValue(const std::string& fileName, const std::string& key, int def);
    // True when the key was written (SetCfgValue and SetCfgIntValue of cfgfile.h).
    bool SetValue(const std::string& fileName, const std::string& key, const std::string& value);
    bool SetIntValue(const std::string& fileName, const std::string& key, int value);

private:
    CConfigMgr() = default;
    CConfigMgr(const CConfigMgr&) = delete;
    CConfigMgr& operator=(const CConfigMgr&) = delete;

    CLoginHistory m_loginHistory;
};

} // namespace Config
