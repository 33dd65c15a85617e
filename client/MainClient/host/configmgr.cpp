/*
 * Forwards reads and writes of settings to the cfgfile functions, putting the configured folder in
 * front of the file name.
 */
#include "configmgr.h"

#include "cfgfile.h"

namespace Config {

namespace {
// Set once at start, before any other call.
std::string g_strCfgDir;
} // namespace

CConfigMgr* CConfigMgr::GetInstance()
{
    // Built on the first call; the language makes concurrent first calls wait for one
    // construction.
    static CConfigMgr s_instance;
    return &s_instance;
}

void CConfigMgr::SetCfgDir(const std::string& dir)
{
    // The slash is stored with the folder, so the methods below simply join the two texts.
    g_strCfgDir = dir + "/";
}

std::string CConfigMgr::GetValue(const std::string& fileName, const std::string& key, const std::string& def)
{
    return GetCfgValue(g_strCfgDir + fileName, key, def);
}

int CConfigMgr::GetIntValue(const std::string& fileName, const std::string& key, int def)
{
    return GetCfgIntValue(g_strCfgDir + fileName, key, def);
}

bool CConfigMgr::SetValue(const std::string& fileName, const std::string& key, const std::string& value)
{
    return SetCfgValue(g_strCfgDir + fileName, key, value);
}

bool CConfigMgr::SetIntValue(const std::string& fileName, const std::string& key, int value)
{
    return SetCfgIntValue(g_strCfgDir + fileName, key, value);
}

} // namespace Config
